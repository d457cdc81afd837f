#include "workbook/xlsx/sheets/XlsxSheetReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>

#include "workbook/core/ConvertErrors.h"
#include "workbook/core/VzConsts.h"
#include "workbook/kit/ExcelMetrics.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/model/sheet/XlsWindowRecords.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptEntryPlaces.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/package/XlsxExtensionUris.h"
#include "workbook/xlsx/sheets/XlsxSheetPrintReader.h"
#include "workbook/xlsx/sheets/XlsxTables.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

// Children of a sheet's root that carry nothing the model or a save needs.
constexpr std::array<UStringView, 12> kDroppedElements = {
    u"cellWatches", u"customProperties", u"customSheetViews", u"dataConsolidate",
    u"dimension",   u"ignoredErrors",    u"phoneticPr",       u"scenarios",
    u"sheetCalcPr", u"smartTags",        u"sortState",        u"webPublishItems"};

// The widest a column can be, in characters; larger base widths are taken as this.
constexpr double kMaxColumnChars = 255;

constexpr UStringView kOleObjects = u"oleObjects";

// Kept sheet elements that hold no cell positions, or whose positions the sheet reads and moves
// with its cells (TXlsxKeptAnchorsXml): the sheet's structural edits need not refuse them.
constexpr std::array<UStringView, 10> kPositionFreeElements = {
    u"legacyDrawingHF", u"drawingHF",     u"picture",         u"hyperlinks",
    u"drawing",         u"legacyDrawing", u"dataValidations", u"conditionalFormatting",
    u"autoFilter",      u"controls"};

/// Whether XML text carries a range, a formula or a related part (a drawing's anchors).
bool HoldsCellMarks(std::string_view xml) {
  const UString text = rtl::FromUtf8(xml);
  return TXlsxKeptElements::NamesCells(text) || text.find(u"r:id") != UString::npos;
}

/// Whether each of `refs` (separated by spaces, or by commas in a formula) is a cell or a range
/// of the sheet itself, absolute or not, and there is one at least. In a formula a reference may
/// name the sheet itself (`ownName`, when not empty): a copy's save writes the copy's name there.
bool PlainRefs(std::string_view refs, bool formula, UStringView ownName = {}) {
  bool any = false;
  size_t at = 0;
  while (at < refs.size()) {
    const size_t end = xml_text::NextSeparator(refs, at, formula ? ", " : " ");
    if (end > at) {
      std::string_view text = refs.substr(at, end - at);
      if (const size_t bang = text.rfind('!'); formula && bang != std::string_view::npos) {
        if (!xml_text::QualifierNamesSheet(text.substr(0, bang), ownName)) return false;
        text.remove_prefix(bang + 1);
      }
      UString ref;
      for (const char c : text)
        if (c != '$') ref.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
      if (xml_text::RangeOfRef(ref).IsNull()) return false;
      any = true;
    }
    at = end + 1;
  }
  return any;
}

/// The type of each relationship of the sheet's part, by its id (empty when there is none).
using TRelationshipTypes = std::function<UString(UStringView id)>;

/// Whether a copy of the sheet into another workbook can take kept XML text along as it stands:
/// the cells it names are places on its own sheet written as plain references (lists of ranges,
/// formulas that are references and nothing more), or formulas that the copy reads and makes
/// the other workbook's (added to `needs`, named by `what`); the parts it relates belong to the
/// sheet alone, so that the copy takes copies of them, which its save writes under ids of their
/// own. A reference naming the sheet itself by `ownName` names the copy once its save writes the
/// copy's name there. Text that is not well formed, a range off the sheet, or a part of the whole
/// workbook (a slicer's, threaded comments') cannot go.
bool CopyCanTake(std::string_view xml, UStringView what, UStringView ownName,
                 const TRelationshipTypes& types, std::vector<TKeptXmlFormula>& needs) {
  size_t pos = 0;
  xml_text::TTag tag;
  std::vector<TKeptXmlFormula> found;
  for (;;) {
    // The walk stops at the end of the text, or short of it where the text is not well formed.
    if (!xml_text::NextTag(xml, pos, tag)) {
      if (pos < xml.size()) return false;
      break;
    }
    if (tag.IsEnd) continue;
    for (const xml_text::TAttributeSpan& a : tag.Attributes) {
      const std::string_view local = a.Name.substr(a.Name.find(':') + 1);
      const std::string_view value = xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin);
      // An id is written anew only when it is written plainly (TXlsxKeptElements).
      if (local == "id" && a.Name.find(':') != std::string_view::npos &&
          (value.find('&') != std::string_view::npos ||
           !TKeptPart::GoesWithSheetCopy(types(rtl::FromUtf8(value)))))
        return false;
      if ((local == "sqref" || local == "ref") && !PlainRefs(value, false)) return false;
    }
    if (tag.IsEmpty) continue;
    if (tag.LocalName == "f") {
      const std::string_view formula = xml_text::TextAfter(xml, tag);
      if (!PlainRefs(formula, true, ownName))
        found.push_back({UString(what), rtl::FromUtf8(xml_text::UnescapedAttributeValue(formula))});
    }
    if (tag.LocalName == "sqref" && !PlainRefs(xml_text::TextAfter(xml, tag), false)) return false;
  }
  for (TKeptXmlFormula& f : found) needs.push_back(std::move(f));
  return true;
}

/// What of a kept sheet element names cells that do not follow edits, as an edit's refusal names
/// it; empty when nothing does. Of an extension list, the first entry that carries a range, a
/// formula or a related part, named by its address. With `copy`, only what a copy of the sheet
/// into another workbook could not take along (CopyCanTake; `ownName` is the sheet's name), and
/// the formulas of what it takes that the copy reads go into `copy`. With `notFollowing`, each
/// piece that names cells that do not follow (the element, or an entry of an extension list) goes
/// into it with what a refusal names it.
UString CellsNamedBy(UStringView name, const TFutureStorageRecord& kept,
                     std::vector<TKeptXmlFormula>* copy = nullptr, UStringView ownName = {},
                     const TRelationshipTypes& types = {},
                     std::vector<TKeptXmlFormula>* notFollowing = nullptr) {
  if (std::find(kPositionFreeElements.begin(), kPositionFreeElements.end(), name) !=
      kPositionFreeElements.end()) {
    return {};
  }
  // OLE objects follow their cells by their anchors (TXlsxKeptAnchorsXml), which refuse edits
  // where they do not read; a copy into another workbook still looks at what they relate.
  if (name == kOleObjects && !copy) return {};
  // A linked OLE object's link goes along with a copy (TSheet::TakeOleLinksAlong).
  const std::string xml = rtl::ToUtf8(kept.Xml());
  auto named = [&](std::string_view text, UStringView what) {
    return !copy || !CopyCanTake(text, what, ownName, types, *copy);
  };
  // `what` standing for `text`, listed when asked for.
  auto found = [&](UStringView what, std::string_view text) {
    if (notFollowing) notFollowing->push_back({UString(what), rtl::FromUtf8(text)});
    return UString(what);
  };
  const std::string root = rtl::ToUtf8(name);
  if (!TXlsxEntryPlaces::ListsEntries(root)) return named(xml, name) ? found(name, xml) : UString();
  size_t pos = 0;
  xml_text::TTag tag;
  if (!xml_text::NextTag(xml, pos, tag) || tag.IsEnd)
    return HoldsCellMarks(xml) ? found(name, xml) : UString();
  if (tag.IsEmpty) return {};
  UString first;
  while (xml_text::NextTag(xml, pos, tag) && !tag.IsEnd) {
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) {
      // The rest of the list does not read: it stands as one piece.
      found(name, std::string_view(xml).substr(tag.Begin));
      return first.empty() ? UString(name) : first;
    }
    const UString uri = rtl::FromUtf8(tag.Attribute(xml, "uri").value_or(""));
    pos = end;
    // Entries that name no cells, or whose cells follow edits: the sheet's timelines (they name
    // the timeline parts, the sheet's members, written with their relationships whatever an edit
    // does; a timeline stands where its drawing anchors it and shows what its cache filters),
    // the newer forms of conditional formats and validations, and sparkline groups
    // (TXlsxKeptAnchorsXml); any other whose lists of ranges and formulas read
    // (TXlsxEntryPlaces), which follow edits and go along with copies as the rules' do. The
    // slicers of pivot tables and of tables name no cells either (a slicer stands where its
    // drawing anchors it), and their parts and caches belong to the whole workbook: a copy into
    // another one leaves them with the original (TSheet::SlicerListsLeftBehind).
    // Allow-edit ranges the model cannot hold follow by their `sqref` as such entries do.
    const bool isExt = root == "extLst" && tag.LocalName == "ext";
    TXlsxEntryPlaces places;
    const bool follows = TXlsxEntryPlaces::IsEntryOf(root, tag.LocalName) &&
                         ((isExt && (xlsx_extension_uris::IsFollowedOnItsOwn(uri) ||
                                     xlsx_extension_uris::IsSlicerList(uri))) ||
                          TXlsxEntryPlaces::Read(xml, tag.Begin, end, places));
    const std::string_view entry = std::string_view(xml).substr(tag.Begin, end - tag.Begin);
    const UString what = isExt ? u"extension list entry " + uri : UString(name);
    if (follows || !HoldsCellMarks(entry) || !named(entry, what)) continue;
    found(what, entry);
    if (first.empty()) first = what;
    if (!notFollowing) break;
  }
  return first;
}

// The charts the sheet's drawing parts relate to. Only counted: a drawing that cannot be looked
// into counts none rather than failing the sheet.
int32_t CountCharts(TOpenXmlReader& r) {
  int32_t count = 0;
  try {
    for (const UString& drawing : r.GetUrisForCurrentPartRelationship(r.Namespaces().DrawingRel))
      count +=
          static_cast<int32_t>(r.GetAllPartsInclusive(drawing, r.Namespaces().ChartRel).size());
  } catch (const std::exception&) {
    return 0;
  }
  return count;
}

int32_t CheckedXF(const TXlsxSheetDataTarget& data, int32_t xf) {
  if (data.CellXFCount >= 0 && (xf < 0 || xf >= data.CellXFCount)) return 0;
  return std::max(xf, 0);
}

void ReadOutlinePr(TOpenXmlReader& r, TWsBool& flags) {
  flags.ApplyStyles = r.GetAttributeAsBool(u"applyStyles", false);
  flags.RowSumsBelow = r.GetAttributeAsBool(u"summaryBelow", true);
  flags.ColSumsRight = r.GetAttributeAsBool(u"summaryRight", true);
  flags.DisplayGuts = r.GetAttributeAsBool(u"showOutlineSymbols", true);
  r.FinishTagAndIgnoreChildren();
}

void ReadSetupPr(TOpenXmlReader& r, TWsBool& flags) {
  flags.ShowAutoBreaks = r.GetAttributeAsBool(u"autoPageBreaks", true);
  flags.FitToPage = r.GetAttributeAsBool(u"fitToPage", false);
  r.FinishTagAndIgnoreChildren();
}

void ReadSheetPr(TOpenXmlReader& r, TSheet& sheet) {
  TSheetGlobals& globals = *sheet.SheetGlobals;
  const UString syncRef = r.GetAttribute(u"syncRef");
  if (!syncRef.empty()) {
    const TCellAddress cell = TCellAddress::Create(syncRef);
    globals.Sync.reset(new TSyncRecord(cell.Row - 1, cell.Col - 1));
  }
  globals.WsBool.SyncHoriz = r.GetAttributeAsBool(u"syncHorizontal", false);
  globals.WsBool.SyncVert = r.GetAttributeAsBool(u"syncVertical", false);
  globals.WsBool.AltExprEval = r.GetAttributeAsBool(u"transitionEvaluation", false);
  globals.WsBool.AltFormulaEntries = r.GetAttributeAsBool(u"transitionEntry", false);
  if (!r.GetAttributeAsBool(u"published", true)) sheet.EnsureSheetExt().Set_Published(false);
  if (!r.GetAttributeAsBool(u"enableFormatConditionsCalculation", true))
    sheet.EnsureSheetExt().Set_CondFmtCalc(false);
  const UString codeName = r.GetAttribute(u"codeName");
  if (!codeName.empty()) sheet.CodeName.reset(new TCodeNameRecord(codeName));
  sheet.FilterMode = r.GetAttributeAsBool(u"filterMode", false);
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"tabColor") {
      sheet.EnsureSheetExt().SetTabColor(TXlsxColorReaderWriter::GetColor(r, TAutomaticColor::None),
                                         sheet.Get_Globals().Get_Owner());
      r.FinishTagAndIgnoreChildren();
    } else if (name == u"outlinePr") {
      ReadOutlinePr(r, globals.WsBool);
    } else if (name == u"pageSetUpPr") {
      ReadSetupPr(r, globals.WsBool);
    } else {
      r.FinishTagAndIgnoreChildren();
    }
  });
}

// A cell reference of a view, 0-based and inside the sheet; nothing for a missing or unreadable
// one (a display setting is not worth refusing the file over).
std::optional<TCellAddress> ViewCell(TOpenXmlReader& r, UStringView name) {
  const UString text = r.GetAttribute(name);
  if (text.empty()) return std::nullopt;
  try {
    TCellAddress cell = TCellAddress::Create(text);
    cell.Row = std::clamp(cell.Row - 1, 0, TVzConsts::Get_Max_Rows());
    cell.Col = std::clamp(cell.Col - 1, 0, TVzConsts::Get_Max_Columns());
    return cell;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A zoom attribute as a percentage the window records hold: 0 (unset) or 10..400.
int32_t ViewZoom(TOpenXmlReader& r, UStringView name, int32_t defaultValue) {
  return ClampSheetZoom(r.GetAttributeAsInt(name, defaultValue));
}

int32_t GetPanePosition(UStringView name) {
  if (name == u"bottomRight") return TPaneRecord::kBottomRight;
  if (name == u"topRight") return TPaneRecord::kTopRight;
  if (name == u"bottomLeft") return TPaneRecord::kBottomLeft;
  return TPaneRecord::kTopLeft;
}

// A split of the pane: the count of rows or columns (frozen) or twips (split), kept in 16 bits
// as the window record holds it.
int32_t PaneSplit(TOpenXmlReader& r, UStringView name) {
  const double value = r.GetAttributeAsDouble(name, 0);
  if (!(value > 0)) return 0;
  return static_cast<int32_t>(std::min(value, 65535.0));
}

void ReadPane(TOpenXmlReader& r, TWindow& window) {
  auto pane = TRecordPtr<TPaneRecord>(new TPaneRecord());
  pane->Set_ColSplit(PaneSplit(r, u"xSplit"));
  pane->Set_RowSplit(PaneSplit(r, u"ySplit"));
  if (const std::optional<TCellAddress> cell = ViewCell(r, u"topLeftCell")) {
    pane->Set_FirstVisibleRow(cell->Row);
    pane->Set_FirstVisibleCol(cell->Col);
  }
  pane->Set_ActivePane(GetPanePosition(r.GetAttribute(u"activePane")));
  const UString state = r.GetAttribute(u"state");
  TWindow2Record& window2 = *window.Window2;
  window2.Set_IsFrozen(state == u"frozen" || state == u"frozenSplit");
  window2.Set_IsFrozenButNoSplit(state == u"frozen");
  window.Pane = std::move(pane);
  r.FinishTagAndIgnoreChildren();
}

void ReadSelection(TOpenXmlReader& r, TWindow& window) {
  int32_t row = -1;
  int32_t col = -1;
  if (const std::optional<TCellAddress> cell = ViewCell(r, u"activeCell")) {
    row = cell->Row;
    col = cell->Col;
  }
  std::vector<TXlsCellRange> ranges;
  try {
    ranges = r.GetAttributeAsSeriesOfRanges(u"sqref", false);
  } catch (const std::exception&) {
    ranges.clear();  // an unreadable selection: the pane keeps none
  }
  // Ranges are kept inside the sheet, so no save meets a selection it cannot write.
  std::erase_if(ranges, [](const TXlsCellRange& range) {
    return range.Top < 0 || range.Left < 0 || range.Bottom > TVzConsts::Get_Max_Rows() ||
           range.Right > TVzConsts::Get_Max_Columns() || range.Top > range.Bottom ||
           range.Left > range.Right;
  });
  window.Selection->Select(GetPanePosition(r.GetAttribute(u"pane")), ranges, row, col,
                           std::max(r.GetAttributeAsInt(u"activeCellId", 0), 0));
  r.FinishTagAndIgnoreChildren();
}

void ReadSheetView(TOpenXmlReader& r, TWindow& window) {
  auto window2 = TRecordPtr<TWindow2Record>(new TWindow2Record(false));
  int32_t options = 0;
  if (r.GetAttributeAsBool(u"showFormulas", false)) options |= TWindow2Record::kShowFormulaText;
  if (r.GetAttributeAsBool(u"showGridLines", true)) options |= TWindow2Record::kShowGridLines;
  if (r.GetAttributeAsBool(u"showRowColHeaders", true))
    options |= TWindow2Record::kShowGridHeadings;
  if (r.GetAttributeAsBool(u"showZeros", true)) options |= TWindow2Record::kShowZeros;
  if (r.GetAttributeAsBool(u"defaultGridColor", true))
    options |= TWindow2Record::kAutomaticGridColor;
  if (r.GetAttributeAsBool(u"rightToLeft", false)) options |= TWindow2Record::kRightToLeft;
  if (r.GetAttributeAsBool(u"showOutlineSymbols", true))
    options |= TWindow2Record::kShowOutlineSymbols;
  const UString view = r.GetAttribute(u"view");
  if (view == u"pageBreakPreview") options |= TWindow2Record::kPageBreakPreview;
  window2->Set_Options(options);
  window2->Set_IsFrozen(false);
  window2->Set_IsFrozenButNoSplit(false);
  window2->Set_Selected(r.GetAttributeAsBool(u"tabSelected", false));
  // The grid colour is a palette index; it counts only while the automatic colour is off.
  const bool automaticGrid = (options & TWindow2Record::kAutomaticGridColor) != 0;
  const int32_t colorId = r.GetAttributeAsInt(u"colorId", TWindow2Record::kAutomaticColorIndex);
  if (!automaticGrid && colorId >= 0 && colorId < TWindow2Record::kAutomaticColorIndex)
    window2->SetGridLinesColor(TExcelColor::FromBiff8ColorIndex(colorId));
  if (const std::optional<TCellAddress> cell = ViewCell(r, u"topLeftCell")) {
    window2->Set_FirstRow(cell->Row);
    window2->Set_FirstCol(cell->Col);
  }
  window.Plv.reset(new TPlvRecord(ViewZoom(r, u"zoomScalePageLayoutView", 0), view == u"pageLayout",
                                  r.GetAttributeAsBool(u"showRuler", true),
                                  !r.GetAttributeAsBool(u"showWhiteSpace", true)));
  if (r.HasAttribute(u"zoomScale"))
    window.Scl.reset(new TSCLRecord(r.GetAttributeAsInt(u"zoomScale", 100)));
  window.ZoomToFit = r.GetAttributeAsBool(u"zoomToFit", false);
  window2->Set_SheetZoomNormalView(ViewZoom(r, u"zoomScaleNormal", 0));
  window2->Set_SheetZoomPageBreakPreview(ViewZoom(r, u"zoomScaleSheetLayoutView", 0));
  window.Window2 = std::move(window2);
  // A later view replaces the panes and selections of an earlier one.
  window.Pane.reset();
  window.Selection = std::make_unique<TSheetSelection>();
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"pane")
      ReadPane(r, window);
    else if (name == u"selection")
      ReadSelection(r, window);
    else
      window.AddFutureStorage(KeepWholeElement(r));
  });
}

void ReadSheetViews(TOpenXmlReader& r, TWindow& window) {
  ForEachChild(r, [&] {
    if (r.RecordName() == u"sheetView")
      ReadSheetView(r, window);
    else
      window.AddFutureStorage(KeepWholeElement(r));
  });
}

void ReadSheetFormatPr(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetTarget& target,
                       int32_t& defaultRowHeight) {
  double baseWidth = r.GetAttributeAsDouble(u"baseColWidth", 8);
  if (!(baseWidth > 0)) baseWidth = 8;
  baseWidth = std::min(baseWidth, kMaxColumnChars);
  const double chars =
      r.HasAttribute(u"defaultColWidth")
          ? std::clamp(r.GetAttributeAsDouble(u"defaultColWidth", 0), 0.0, kMaxColumnChars)
          : TXlsxSheetReader::GetDefColWidth(baseWidth, TExcelMetrics::GetFont0Width(target.Font0));
  if (target.Columns) {
    target.Columns->Set_DefColWidthChars(static_cast<int32_t>(std::nearbyint(baseWidth)));
    target.Columns->Set_StandardWidth(static_cast<int32_t>(chars * 256));
  }

  const double points =
      r.HasAttribute(u"defaultRowHeight")
          ? r.GetAttributeAsDouble(u"defaultRowHeight", 0)
          : static_cast<double>(TExcelMetrics::GetRowHeightInPixels(target.Font0));
  const double twips = points * 20;
  defaultRowHeight = !(twips > 0)                            ? 0
                     : twips > TVzConsts::Get_MaxRowHeight() ? TVzConsts::Get_MaxRowHeight()
                                                             : static_cast<int32_t>(twips);
  int32_t flags = 0;
  if (r.GetAttributeAsBool(u"customHeight", false)) flags |= 0x01;
  if (r.GetAttributeAsBool(u"zeroHeight", false)) flags |= 0x02;
  if (r.GetAttributeAsBool(u"thickTop", false)) flags |= 0x04;
  if (r.GetAttributeAsBool(u"thickBottom", false)) flags |= 0x08;
  auto record = TRecordPtr<TDefaultRowHeightRecord>(new TDefaultRowHeightRecord());
  record->Set_Flags(flags);
  record->Set_Height(defaultRowHeight);
  sheet.SheetGlobals->DefRowHeight = std::move(record);
  r.FinishTagAndIgnoreChildren();
}

void ReadCol(TOpenXmlReader& r, TColInfoList& columns, const TXlsxSheetDataTarget& data) {
  const int32_t first = r.GetAttributeAsInt(u"min", -1);
  // Columns past the sheet are cut off: a `max` of two billion must not reach the column list.
  const int32_t last = std::min(r.GetAttributeAsInt(u"max", -1), TVzConsts::Get_MaxColCount());
  if (first <= 0 || last <= 0 || first > last) {
    r.FinishTagAndIgnoreChildren();
    return;
  }
  const bool hasWidth = r.HasAttribute(u"width");
  const double width = std::nearbyint(r.GetAttributeAsDouble(u"width", 8.43) * 256);
  if (!(width >= INT32_MIN && width <= INT32_MAX))
    throw ERangeError(u"Column width out of range: " + r.GetAttribute(u"width"));
  int32_t options = 0;
  if (r.GetAttributeAsBool(u"hidden", false)) options |= TColInfo::kHidden;
  if (r.GetAttributeAsBool(u"customWidth", false) && hasWidth) options |= TColInfo::kCustomWidth;
  if (r.GetAttributeAsBool(u"bestFit", false)) options |= TColInfo::kBestFit;
  if (r.GetAttributeAsBool(u"phonetic", false)) options |= TColInfo::kPhonetic;
  options |= (r.GetAttributeAsInt(u"outlineLevel", 0) & 0x7) << 8;
  if (r.GetAttributeAsBool(u"collapsed", false)) options |= TColInfo::kCollapsed;
  const int32_t xf = CheckedXF(data, r.GetAttributeAsInt(u"style", 0));
  columns.AddCol(std::make_unique<TColInfo>(first - 1, last - 1, static_cast<int32_t>(width), xf,
                                            options, true));
  r.FinishTagAndIgnoreChildren();
}

void ReadMergeCells(TOpenXmlReader& r, TSheet& sheet) {
  ForEachChild(r, [&] {
    if (r.RecordName() == u"mergeCell") {
      const TXlsCellRange range = r.GetAttributeAsRange(u"ref", false);
      if (!range.IsNull()) sheet.MergedCells.AddFromXlsxFile(range);
    }
    r.FinishTagAndIgnoreChildren();
  });
}

void ReadContent(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetTarget& target) {
  TXlsxSheetDataTarget data = target.Data;
  data.Cells = sheet.Cells.get();
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"sheetPr") {
      ReadSheetPr(r, sheet);
    } else if (name == u"sheetViews") {
      ReadSheetViews(r, sheet.Window);
    } else if (name == u"sheetFormatPr") {
      ReadSheetFormatPr(r, sheet, target, data.DefaultRowHeight);
      if (data.Cells) data.Cells->SetDefRowHeightVisual(data.DefaultRowHeight);
    } else if (name == u"cols" && target.Columns) {
      ForEachChild(r, [&] {
        if (r.RecordName() == u"col")
          ReadCol(r, *target.Columns, data);
        else
          r.FinishTagAndIgnoreChildren();
      });
    } else if (name == u"sheetData" && data.Cells) {
      TXlsxCellReader::ReadSheetData(r, data);
    } else if (name == u"mergeCells") {
      ReadMergeCells(r, sheet);
    } else if (name == u"printOptions") {
      TXlsxSheetPrintReader::ReadPrintOptions(r, sheet);
    } else if (name == u"pageMargins") {
      TXlsxSheetPrintReader::ReadPageMargins(r, sheet);
    } else if (name == u"pageSetup") {
      TXlsxSheetPrintReader::ReadPageSetup(r, sheet);
    } else if (name == u"headerFooter") {
      TXlsxSheetPrintReader::ReadHeaderFooter(r, sheet);
    } else if (name == u"rowBreaks" || name == u"colBreaks") {
      TXlsxSheetPrintReader::ReadPageBreaks(r, sheet, name == u"rowBreaks");
    } else if (name == u"sheetProtection") {
      TXlsxSheetPrintReader::ReadSheetProtection(r, sheet);
    } else if (name == u"tableParts") {
      TXlsxTables::ReadTableParts(r, sheet);
    } else if (std::find(kDroppedElements.begin(), kDroppedElements.end(), name) !=
               kDroppedElements.end()) {
      r.FinishTagAndIgnoreChildren();
    } else {
      // Drawings, hyperlinks, validations, extensions, what newer versions add, and allow-edit
      // ranges the model cannot hold: kept whole and written back as read.
      if (name == u"drawing") sheet.PackageChartCount += CountCharts(r);
      // OLE objects keep their newer form too: only it carries their place and preview; so do
      // controls, whose every control stands inside a choice (its fallback, if any, holds none).
      TRecordPtr<TBaseRecord> kept =
          name == kOleObjects || name == u"controls"
              ? TRecordPtr<TBaseRecord>(new TFutureStorageWithChoicesRecord(r.GetXml()))
              : KeepWholeElement(r);
      const auto& xml = static_cast<const TFutureStorageRecord&>(*kept);
      if (name == u"protectedRanges" &&
          TXlsxSheetPrintReader::ReadProtectedRanges(xml.Xml(), sheet))
        return;
      const UString notFollowing =
          CellsNamedBy(name, xml, nullptr, {}, {}, &sheet.KeptXmlNotFollowing);
      if (sheet.KeptXmlNamingCells.empty()) sheet.KeptXmlNamingCells = notFollowing;
      const auto types = [&](UStringView id) {
        try {
          return r.GetRelationshipType(id);
        } catch (const std::exception&) {
          return UString();
        }
      };
      const UString refused =
          CellsNamedBy(name, xml, &sheet.KeptXmlFormulas, sheet.KeptXmlSheetName, types);
      if (sheet.KeptXmlNamingCellsElsewhere.empty()) sheet.KeptXmlNamingCellsElsewhere = refused;
      sheet.AddFutureStorage(std::move(kept));
    }
  });
}

}  // namespace

std::unique_ptr<TSheet> TXlsxSheetReader::CreateSheetForRoot(TOpenXmlReader& r,
                                                             TWorkbookGlobals& globals) {
  const UString name = r.RecordName();
  if (name == u"worksheet") return std::make_unique<TWorkSheet>(globals);
  if (name == u"dialogsheet") {
    auto sheet = std::make_unique<TWorkSheet>(globals);
    sheet->SheetGlobals->WsBool.Dialog = true;
    return sheet;
  }
  if (r.RecordLocalName() == u"macrosheet" && r.RecordNamespace() == kMacroSheetNamespace) {
    auto sheet = std::make_unique<TMacroSheet>(globals);
    // Only the part's content type tells an international macro sheet from a plain one.
    sheet->Set_International(r.Get_CurrentContentType() == openxml_content_types::IntlMacroSheet);
    return sheet;
  }
  return std::make_unique<TVzUnsupportedSheet>(globals);
}

void TXlsxSheetReader::ReadSheet(TOpenXmlReader& r, TSheet& sheet, const TXlsxSheetTarget& target) {
  sheet.InitXlsx();
  if (dynamic_cast<TVzUnsupportedSheet*>(&sheet)) {
    sheet.AddFutureStorage(KeepWholeElement(r));
    return;
  }
  const TWorkbookGlobals& globals = sheet.Get_Globals();
  if (target.Data.SheetIndex >= 0 && target.Data.SheetIndex < globals.Get_SheetCount())
    sheet.KeptXmlSheetName = globals.GetSheetName(target.Data.SheetIndex);
  // Choices that need the 2010 and 2013 namespaces are read in place of their fallbacks.
  r.PushAlternateContent(TExcelFileFormat::v2013);
  try {
    ReadContent(r, sheet, target);
  } catch (...) {
    r.PopAlternateContent();
    throw;
  }
  r.PopAlternateContent();
}

double TXlsxSheetReader::GetDefColWidth(double baseWidth, double digitWidth) {
  const double b = baseWidth;
  const double w = digitWidth > 0 ? digitWidth : 7;
  const double p = (std::trunc((w + 3) / 16) + 1) * 8;
  const double q = 4 - std::fmod(std::nearbyint(w) + 4, 8);
  double x = p + std::fmod(std::nearbyint(b), 8) * q;
  const double hi = std::trunc((w - 1) / 4) * 2 + 10;
  const double lo = hi - 7;
  // Steps of 8 into [lo, hi], counted instead of looped so no input can make it run long.
  if (x < lo) x += std::ceil((lo - x) / 8) * 8;
  if (x > hi) x -= std::ceil((x - hi) / 8) * 8;
  return std::trunc((b * w + x) / w * 256) / 256;
}
