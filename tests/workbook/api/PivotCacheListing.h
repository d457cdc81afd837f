#pragma once
// The pivot cache records an XLS file's workbook lists, as text the tests of this layer compare.

#include <cstdio>
#include <string>

#include "rtl/UString.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsPivotSources.h"

/// The records of the caches `book` lists, each as its id, a DCONREF's with the sheet it names
/// (another workbook's file in brackets before it), a DCONNAME's with the name and a DCONBIN's
/// with its code, each with the sheet whose name it is:
/// "D5 E3 51:Sheet2 51:[Preise]Lager 52:PivotSource 1B5:6@Sheet2".
inline std::string CacheRecordListing(const TXlsFile& book) {
  std::string listed;
  const TMiscRecordList& list = book.Get_Workbook().Get_Globals().PivotAndConsolidation;
  for (int32_t i = 0; i < list.Get_Count(); ++i) {
    const auto* r = dynamic_cast<const TxBaseRecord*>(list.Get_Item(i));
    if (!r) continue;
    char id[8];
    std::snprintf(id, sizeof id, "%X", static_cast<unsigned>(r->Id));
    listed += (listed.empty() ? "" : " ") + std::string(id);
    if (r->Id == 0x0051)
      if (const auto ref = TXlsPivotSources::ReadSourceRef(r->Data)) {
        const auto book = TXlsPivotSources::ReadOtherBook(ref->File);
        listed += ":" + (book ? rtl::ToUtf8(u"[" + book->FileName + u"]" + book->Sheet)
                              : rtl::ToUtf8(ref->Sheet));
      }
    if (const auto name = TXlsPivotSources::ReadNamedSource(*r)) {
      // A built-in name by its code; the sheet a name is of after it.
      listed += ":" + (name->Name.size() == 1 && name->Name[0] < 14
                           ? std::to_string(static_cast<int>(name->Name[0]))
                           : rtl::ToUtf8(name->Name));
      if (!name->File.empty() && name->File[0] == 0x02)
        listed += "@" + rtl::ToUtf8(name->File.substr(1));
    }
  }
  return listed;
}
