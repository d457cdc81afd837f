#include "workbook/xlsx/XlsxObjectsInXls.h"

#include <set>
#include <tuple>

#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/sheets/XlsxKeptHyperlinks.h"

struct TXlsxObjectsInXls::TSaved {
  TSheet* Sheet = nullptr;
  THLinkList Links;
};

namespace {

using TCells = std::tuple<int32_t, int32_t, int32_t, int32_t>;

TCells CellsOf(const TXlsCellRange& r) { return {r.Top, r.Left, r.Bottom, r.Right}; }

/// The cells an HLINK or HLINKTOOLTIP record starts with (the tooltip after its repeated id).
bool RecordCells(const TxBaseRecord& record, TCells& cells) {
  const size_t at = record.Id == BiffId::kHLinkTooltip ? 2 : 0;
  if (record.Data.size() < at + 8) return false;
  const TByteSpan d(record.Data);
  cells = {BitOps::GetWord(d, static_cast<int64_t>(at)),
           BitOps::GetWord(d, static_cast<int64_t>(at + 4)),
           BitOps::GetWord(d, static_cast<int64_t>(at + 2)),
           BitOps::GetWord(d, static_cast<int64_t>(at + 6))};
  return true;
}

/// The kept links join the sheet's: a cell a kept link covers keeps it, so a link of the model
/// over the same cells (with its tooltip) is left out, as a package save does.
void AddLinks(TSheet& sheet, const std::vector<THyperlinkInfo>& kept) {
  std::set<TCells> keptCells;
  for (const THyperlinkInfo& link : kept) keptCells.insert(CellsOf(link.Range));
  THLinkList& list = sheet.HLinks;
  bool dropping = false;
  for (int32_t i = 0; i < list.Get_Count();) {
    const TxBaseRecord* record = list.Get_Item(i);
    TCells cells;
    if (record && record->Id == BiffId::kHLink)
      dropping = RecordCells(*record, cells) && keptCells.count(cells) > 0;
    if (record && (record->Id == BiffId::kHLink || record->Id == BiffId::kHLinkTooltip) && dropping)
      list.RemoveAt(i);
    else
      ++i;
  }
  for (const THyperlinkInfo& link : kept)
    for (auto& record : THyperlinkWriter::Records(link)) list.Add(std::move(record));
}

}  // namespace

TXlsxObjectsInXls::TXlsxObjectsInXls(TWorkbook& workbook) : workbook_(workbook) {
  try {
    AddAll();
  } catch (...) {
    Restore();
    throw;
  }
}

void TXlsxObjectsInXls::AddAll() {
  TSheetList& sheets = workbook_.Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    TSheet* sheet = sheets.Get_Item(i);
    if (!sheet) continue;
    const std::vector<THyperlinkInfo> links = TXlsxKeptHyperlinks::Read(*sheet);
    if (links.empty()) continue;
    auto saved = std::make_unique<TSaved>();
    saved->Sheet = sheet;
    saved->Links.CopyFrom(sheet->HLinks, nullptr);
    saved_.push_back(std::move(saved));
    AddLinks(*sheet, links);
  }
}

TXlsxObjectsInXls::~TXlsxObjectsInXls() { Restore(); }

void TXlsxObjectsInXls::Restore() noexcept {
  for (const auto& saved : saved_) saved->Sheet->HLinks.CopyFrom(saved->Links, nullptr);
  saved_.clear();
}
