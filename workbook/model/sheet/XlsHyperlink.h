#pragma once
// What a hyperlink of a sheet points at, read from its HLINK record (and the HLINKTOOLTIP after
// it) so that writers of other formats can state it in their own terms, and the records that
// state a link given so (links of other formats joining a sheet saved as BIFF8).

#include <functional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/sheet/XlsHyperlinkInfo.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsxKeptAnchors.h"

struct THyperlinkReader {
  /// The links of `list` in stored order. A record that cannot be read (too short, a moniker
  /// of a kind that holds no plain path or URL) is left out; the rest still come. Never raises.
  static std::vector<THyperlinkInfo> ReadAll(const THLinkList& list);
  /// One HLINK record's data; false when it cannot be read (then `info` is unspecified). With
  /// `locationAt`, the offset of the location's counted string (0 when it has none).
  static bool ReadLink(TByteSpan data, THyperlinkInfo& info, size_t* locationAt = nullptr);
  /// A link object as a shape's link property holds it: an HLINK record's data from its class
  /// id on (the class id may be missing). Reads its target, location and display text into
  /// `info` (not its range); false when it cannot be read. Never raises.
  static bool ReadLinkObject(TByteSpan data, THyperlinkInfo& info);
  /// States a package link's single target (the relationship a shape's link names) as a target
  /// and a location: "#place" is a place inside this workbook, a file's name may carry a place
  /// in that file after '#' ("book.xlsx#Sheet1!A1"); a URL keeps its '#' part.
  static void ReadPackageTarget(UStringView target, THyperlinkInfo& info);
  /// The target a link of the model holds for the target a package names (its place already
  /// split off): a URL ("https:", "mailto:", "file:") as written; a file's name with its percent
  /// escapes decoded ("My%20Docs/a.xlsx" is "My Docs\a.xlsx") and backslashes, as a file
  /// moniker holds it.
  static UString LinkTargetOfPackage(UStringView target);
  /// The text of one HLINKTOOLTIP record's data; false when it has none.
  static bool ReadTooltip(TByteSpan data, UString& tooltip);
};

/// The marks of the links of a sheet that point inside the workbook (no target), read as the
/// cells they name so that they follow edits, renames and copies of the sheet they name as a
/// cell's formula does. A mark that is a defined name or other text, and the mark of a link to
/// another file (which names that file's sheets), stay as read.
struct THyperlinkMarks {
  struct TMark {
    TxBaseRecord* Record = nullptr;
    TKeptFormula Place;
  };
  /// The marks of `list` that read as a reference to cells, as read for sheet `sheetIndex`.
  static std::vector<TMark> Read(const THLinkList& list, const TFormulaContext& formulas,
                                 int32_t sheetIndex);
  /// Writes the text of every mark an edit reached into its record (one that would not fit in
  /// a record stays as it was).
  static void Write(const std::vector<TMark>& marks, const TFormulaContext& formulas);
  /// Reads the marks, gives each to `edit` and writes back those it changed.
  static void Edit(const THLinkList& list, const TFormulaContext& formulas, int32_t sheetIndex,
                   const std::function<void(TParsedTokenList&)>& edit);
};

struct THyperlinkWriter {
  /// The largest record data a link may take: an HLINK has no continuations.
  static constexpr size_t kMaxRecordData = 8224;
  /// The HLINK record of `link`, then its HLINKTOOLTIP when it has a tooltip, as
  /// THyperlinkReader reads them back. A target with a scheme ("https:", "mailto:", "file:")
  /// becomes a URL moniker; any other target a file moniker, its leading "..\" (or "../") as
  /// levels up. None for a link without a place (no target, no location, a null range) or one
  /// whose record would not fit in kMaxRecordData; a tooltip that would not fit is left out.
  static std::vector<TRecordPtr<TxBaseRecord>> Records(const THyperlinkInfo& link);
  /// The link object of `link` as an HLINK record holds it after its range (its class id, the
  /// flags, display text, target and location), which a shape's link property holds too; empty
  /// for a link without a place.
  static TBytes LinkObject(const THyperlinkInfo& link);
  /// The single target a package's shape link names: the target with "#location" after it, or
  /// "#location" alone for a place inside this workbook; empty for a link without a place.
  static UString PackageTarget(const THyperlinkInfo& link);
  /// The target a package names for the target of a link of the model (its place not
  /// included): a URL as it is; a file's name with its characters that a URI cannot hold
  /// percent-escaped, a relative one with '/' between its folders. An absolute Windows path
  /// ("C:\data\a.xls", "\\server\share\a.xls") keeps its backslashes. LinkTargetOfPackage
  /// reads it back as it was.
  static UString PackageLinkTarget(UStringView target);
};
