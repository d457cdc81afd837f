#include "workbook/xlsx/XlsxSheetWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "rtl/Streams.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsCell.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/globals/XlsExtensionRecords.h"
#include "workbook/model/globals/XlsProtectionRecords.h"
#include "workbook/model/sheet/XlsComment.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsSecurityDescriptor.h"
#include "workbook/model/sheet/XlsSelection.h"
#include "workbook/model/sheet/XlsSheetProtection.h"
#include "workbook/model/sheet/XlsWindowRecords.h"
#include "workbook/xlsx/drawings/XlsxActiveXControls.h"
#include "workbook/xlsx/drawings/XlsxFormControls.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsXml.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/drawings/XlsxShapeLook.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/kept/XlsxKeptSheetNames.h"
#include "workbook/xlsx/kept/XlsxPartMembers.h"
#include "workbook/xlsx/package/__VzXmlReader.h"
#include "workbook/xlsx/pivots/XlsxBiffParts.h"
#include "workbook/xlsx/sheets/XlsxCondFormatWriter.h"
#include "workbook/xlsx/sheets/XlsxFilterColumns.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"
#include "workbook/xlsx/sheets/XlsxTables.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

/// The children of a worksheet in the order a package holds them.
constexpr std::array<UStringView, 39> kWorksheetOrder = {u"sheetPr",
                                                         u"dimension",
                                                         u"sheetViews",
                                                         u"sheetFormatPr",
                                                         u"cols",
                                                         u"sheetData",
                                                         u"sheetCalcPr",
                                                         u"sheetProtection",
                                                         u"protectedRanges",
                                                         u"scenarios",
                                                         u"autoFilter",
                                                         u"sortState",
                                                         u"dataConsolidate",
                                                         u"customSheetViews",
                                                         u"mergeCells",
                                                         u"phoneticPr",
                                                         u"conditionalFormatting",
                                                         u"dataValidations",
                                                         u"hyperlinks",
                                                         u"printOptions",
                                                         u"pageMargins",
                                                         u"pageSetup",
                                                         u"headerFooter",
                                                         u"rowBreaks",
                                                         u"colBreaks",
                                                         u"customProperties",
                                                         u"cellWatches",
                                                         u"ignoredErrors",
                                                         u"smartTags",
                                                         u"drawing",
                                                         u"legacyDrawing",
                                                         u"legacyDrawingHF",
                                                         u"drawingHF",
                                                         u"picture",
                                                         u"oleObjects",
                                                         u"controls",
                                                         u"webPublishItems",
                                                         u"tableParts",
                                                         u"extLst"};

constexpr UStringView kMacroSheetNamespace = u"http://schemas.microsoft.com/office/excel/2006/main";
/// Rows are never written taller than this (twips).
constexpr int32_t kMaxRowHeight = 8192;
/// Column widths above this many characters are not valid in a package.
constexpr double kMaxColumnWidth = 255;
constexpr int32_t kMaxColumns = 16384;
/// The standard width of a column that has no information of its own: 8.43 characters.
constexpr int32_t kStandardDefaultColWidth = 2340;
constexpr UStringView kCommentsContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr UStringView kVmlDrawingContentType =
    u"application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr UStringView kPrinterSettingsContentType =
    u"application/vnd.openxmlformats-officedocument.spreadsheetml.printerSettings";

// The kind number of a sheet part; 4 for sheets that have no part of their own.
int32_t SheetKind(const TSheet& sheet) {
  if (dynamic_cast<const TVzUnsupportedSheet*>(&sheet)) return 4;
  return static_cast<int32_t>(sheet.Get_SheetType());
}

UString CellRef(int32_t row, int32_t col) {
  return TCellAddress::EncodeColumn(col + 1) + rtl::IntToStr(static_cast<int64_t>(row) + 1);
}

UString RangeRef(int32_t top, int32_t left, int32_t bottom, int32_t right) {
  if (top == bottom && left == right) return CellRef(top, left);
  return CellRef(top, left) + u":" + CellRef(bottom, right);
}

UStringView PaneName(int32_t pane) {
  switch (pane) {
    case TPaneRecord::kBottomRight:
      return u"bottomRight";
    case TPaneRecord::kTopRight:
      return u"topRight";
    case TPaneRecord::kBottomLeft:
      return u"bottomLeft";
    default:
      return u"topLeft";
  }
}

int32_t DefaultRowHeight(const TSheet& sheet) {
  if (sheet.SheetGlobals && sheet.SheetGlobals->DefRowHeight)
    return sheet.SheetGlobals->DefRowHeight->Get_Height();
  return TCellList::kDefaultRowHeight;
}

int32_t DefaultRowHeightFlags(const TSheet& sheet) {
  if (sheet.SheetGlobals && sheet.SheetGlobals->DefRowHeight)
    return sheet.SheetGlobals->DefRowHeight->Get_Flags();
  return 0;
}

// A chart sheet's properties hold its publishing flag, code name and tab colour only: it has no
// cells to synchronise, filter or outline.
void WriteSheetPr(TOpenXmlWriter& w, const TSheet& sheet, int32_t kind) {
  w.WriteStartElement(u"sheetPr");
  const TSheetGlobals* globals = kind == 1 ? nullptr : sheet.SheetGlobals.get();
  if (globals && globals->Sync)
    w.WriteAtt(u"syncRef", CellRef(globals->Sync->Row, globals->Sync->Col));
  if (globals) {
    w.WriteAtt(u"syncHorizontal", globals->WsBool.SyncHoriz, false);
    w.WriteAtt(u"syncVertical", globals->WsBool.SyncVert, false);
    w.WriteAtt(u"transitionEntry", globals->WsBool.AltFormulaEntries, false);
    w.WriteAtt(u"transitionEvaluation", globals->WsBool.AltExprEval, false);
  }
  if (const TSheetExtRecord* ext = sheet.SheetExt.get()) {
    w.WriteAtt(u"published", ext->Get_Published(), true);
    if (kind != 1) w.WriteAtt(u"enableFormatConditionsCalculation", ext->Get_CondFmtCalc(), true);
  }
  if (const TxBaseRecord* codeName = sheet.CodeName.get();
      codeName && !(globals && globals->WsBool.Dialog)) {
    std::unique_ptr<TContinueRecord> none;
    w.WriteAtt(u"codeName", TCodeNameRecord(codeName->Id, codeName->Data, none).Get_SheetName());
  }
  if (kind != 1) w.WriteAtt(u"filterMode", sheet.HasFilterMode(), false);
  if (const TExcelColor tab = sheet.GetSheetTabColor(); !tab.Get_IsAutomatic()) {
    w.WriteStartElement(u"tabColor", false);
    TXlsxColorReaderWriter::WriteColor(w, tab);
    w.WriteEndElement();
  }
  if (globals) {
    w.WriteStartElement(u"outlinePr");
    w.WriteAtt(u"applyStyles", globals->WsBool.ApplyStyles, false);
    w.WriteAtt(u"summaryBelow", globals->WsBool.RowSumsBelow, true);
    w.WriteAtt(u"summaryRight", globals->WsBool.ColSumsRight, true);
    w.WriteAtt(u"showOutlineSymbols", globals->WsBool.DisplayGuts, true);
    w.WriteEndElement();
    w.WriteStartElement(u"pageSetUpPr");
    w.WriteAtt(u"autoPageBreaks", globals->WsBool.ShowAutoBreaks, true);
    w.WriteAtt(u"fitToPage", globals->WsBool.FitToPage, false);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WritePane(TOpenXmlWriter& w, const TWindow2Record& window2, const TPaneRecord& pane) {
  w.WriteStartElement(u"pane", false);
  w.WriteAtt(u"xSplit", pane.Get_ColSplit(), 0);
  w.WriteAtt(u"ySplit", pane.Get_RowSplit(), 0);
  w.WriteAtt(u"topLeftCell", CellRef(pane.Get_FirstVisibleRow(), pane.Get_FirstVisibleCol()));
  if (pane.Get_ActivePane() != TPaneRecord::kTopLeft && pane.Get_ActivePane() >= 0 &&
      pane.Get_ActivePane() < TPaneRecord::kTopLeft)
    w.WriteAtt(u"activePane", PaneName(pane.Get_ActivePane()));
  if (window2.Get_IsFrozen())
    w.WriteAtt(u"state", window2.Get_IsFrozenButNoSplit() ? u"frozen" : u"frozenSplit");
  w.WriteEndElement();
}

void WriteSelections(TOpenXmlWriter& w, const TWindow& window) {
  const TSheetSelection& selection = *window.Selection;
  for (int32_t pane = 0; pane < TSheetSelection::kPaneCount; ++pane) {
    if (!selection.MustSavePane(pane, &window)) continue;
    const std::vector<TXlsCellRange> ranges = selection.GetSelection(pane);
    if (ranges.empty()) continue;
    w.WriteStartElement(u"selection", false);
    if (pane != TPaneRecord::kTopLeft) w.WriteAtt(u"pane", PaneName(pane));
    w.WriteAttAsAddress(u"activeCell", selection.GetActiveCellBase1(pane));
    w.WriteAtt(u"activeCellId", selection.ActiveCellId(pane), 0);
    w.WriteAttAsSeriesOfRanges(u"sqref", &ranges, false);
    w.WriteEndElement();
  }
}

void WriteSheetView(TOpenXmlWriter& w, const TWindow& window, int32_t kind) {
  const TWindow2Record& window2 = *window.Window2;
  const TPlvRecord* plv = window.Plv.get();
  const int32_t options = window2.Get_Flags();
  if (kind == 1) {
    // A chart sheet shows no cells: its view is whether it is selected and how far it is zoomed.
    w.WriteAtt(u"tabSelected", window2.Get_Selected(), false);
    if (window.Scl) w.WriteAtt(u"zoomScale", window.Scl->Get_Zoom(), 100);
    w.WriteAtt(u"zoomToFit", window.ZoomToFit, false);
    return;
  }
  w.WriteAtt(u"showFormulas", window2.Get_ShowFormulaText(), false);
  w.WriteAtt(u"showGridLines", window2.Get_ShowGridLines(), true);
  w.WriteAtt(u"showRowColHeaders", (options & 0x0004) != 0, true);
  w.WriteAtt(u"showZeros", (options & 0x0010) != 0, true);
  w.WriteAtt(u"rightToLeft", (options & 0x0040) != 0, false);
  w.WriteAtt(u"tabSelected", window2.Get_Selected(), false);
  if (plv) w.WriteAtt(u"showRuler", plv->Get_ShowRuler(), true);
  w.WriteAtt(u"showOutlineSymbols", (options & 0x0080) != 0, true);
  w.WriteAtt(u"defaultGridColor", (options & 0x0020) != 0, true);
  if (plv) w.WriteAtt(u"showWhiteSpace", plv->Get_ShowWhitespace(), true);
  if (options & 0x0800)
    w.WriteAtt(u"view", u"pageBreakPreview");
  else if (plv && plv->Get_PageLayoutPreview())
    w.WriteAtt(u"view", u"pageLayout");
  w.WriteAtt(u"topLeftCell", CellRef(window2.Get_FirstRow(), window2.Get_FirstCol()));
  const int32_t colorId =
      window2.GetGridLinesColor().GetBiff8ColorIndex(nullptr, TAutomaticColor::DefaultForeground);
  if (colorId != TWindow2Record::kAutomaticColorIndex) w.WriteAtt(u"colorId", colorId);
  if (window.Scl) w.WriteAtt(u"zoomScale", window.Scl->Get_Zoom(), 100);
  w.WriteAtt(u"zoomScaleNormal", window2.Get_SheetZoomNormalView(), 0);
  if (plv) w.WriteAtt(u"zoomScalePageLayoutView", plv->Get_ZoomPageLayout(), 0);
  w.WriteAtt(u"zoomScaleSheetLayoutView", window2.Get_SheetZoomPageBreakPreview(), 0);
}

/// The children of a sheet view in the order a package holds them.
constexpr std::array<UStringView, 4> kSheetViewOrder = {u"pane", u"selection", u"pivotSelection",
                                                        u"extLst"};

// One view of the sheet from its window; a sheet without WINDOW2 writes the bare view.
void WriteSheetViews(TOpenXmlWriter& w, const TWindow* window, const TXlsxSheetSaveContext& context,
                     int32_t kind) {
  w.WriteStartElement(u"sheetViews");
  w.WriteStartElement(u"sheetView", false);
  if (kind != 1) w.WriteAtt(u"windowProtection", context.WindowProtect, false);
  if (window) WriteSheetView(w, *window, kind);
  w.WriteAtt(u"workbookViewId", 0);
  if (window && window->Pane && kind != 1) WritePane(w, *window->Window2, *window->Pane);
  if (window && kind != 1) WriteSelections(w, *window);
  if (window) {
    TXlsxKeptElements kept(window->Get_FutureStorage(), kSheetViewOrder);
    kept.WriteRest(w);
  }
  w.WriteEndElement();
  w.WriteEndElement();
}

void WriteSheetFormatPr(TOpenXmlWriter& w, const TSheet& sheet, const TXlsxSheetSource& source) {
  w.WriteStartElement(u"sheetFormatPr");
  const int32_t defColWidth =
      source.Columns ? source.Columns->Get_DefColWidth() : kStandardDefaultColWidth;
  w.WriteAtt(u"defaultColWidth", defColWidth / 256.0);
  w.WriteAtt(u"defaultRowHeight", DefaultRowHeight(sheet) / 20.0);
  const int32_t flags = DefaultRowHeightFlags(sheet);
  w.WriteAtt(u"customHeight", (flags & 0x01) != 0, false);
  w.WriteAtt(u"zeroHeight", (flags & 0x02) != 0, false);
  w.WriteAtt(u"thickTop", (flags & 0x04) != 0, false);
  w.WriteAtt(u"thickBottom", (flags & 0x08) != 0, false);
  int32_t rowLevel = sheet.Cells->CalcRowGuts();
  int32_t colLevel = source.Columns ? source.Columns->MaxOutlineLevel() : 0;
  if (rowLevel > 0) w.WriteAtt(u"outlineLevelRow", rowLevel);
  if (colLevel > 0) w.WriteAtt(u"outlineLevelCol", colLevel);
  w.WriteEndElement();
}

void WriteCols(TOpenXmlWriter& w, const TColInfoList* columns) {
  if (!columns) return;
  w.WriteStartElement(u"cols");
  const int32_t defaultWidth = columns->Get_DefColWidth();
  for (int32_t i = 0; i < columns->Get_Count(); ++i) {
    const TColInfo* info = columns->ColumnAtPos(i);
    if (!info) continue;
    const int32_t min = info->FirstCol + 1;
    const int32_t max = std::min(info->LastCol + 1, kMaxColumns);
    if (max < min) continue;
    w.WriteStartElement(u"col", false);
    w.WriteAtt(u"min", min);
    w.WriteAtt(u"max", max);
    const int32_t width = info->IsDefW() ? defaultWidth : info->Width;
    w.WriteAtt(u"width", std::min(width / 256.0, kMaxColumnWidth));
    w.WriteAtt(u"style", info->XF, 0);
    w.WriteAtt(u"hidden", (info->Options & TColInfo::kHidden) != 0, false);
    w.WriteAtt(u"bestFit", (info->Options & TColInfo::kBestFit) != 0, false);
    w.WriteAtt(u"customWidth", (info->Options & TColInfo::kCustomWidth) != 0, false);
    w.WriteAtt(u"phonetic", (info->Options & TColInfo::kPhonetic) != 0, false);
    w.WriteAtt(u"outlineLevel", info->GetColOutlineLevel(), 0);
    w.WriteAtt(u"collapsed", (info->Options & TColInfo::kCollapsed) != 0, false);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteMergeCells(TOpenXmlWriter& w, const TMergedCellList& merged) {
  w.WriteStartElement(u"mergeCells");
  for (int32_t i = 0; i < merged.CellMergedListCount(); ++i) {
    const TXlsCellRange r = merged.CellMergedList(i);  // 1-based
    w.WriteStartElement(u"mergeCell", false);
    w.WriteAtt(u"ref", RangeRef(r.Top - 1, r.Left - 1, r.Bottom - 1, r.Right - 1));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// The printer settings as one block: the PLS data and its continuations.
std::vector<uint8_t> PrinterSettingsBytes(const TPageSetup* setup) {
  std::vector<uint8_t> bytes;
  if (!setup || !setup->PrinterSettings) return bytes;
  for (const TxBaseRecord* r = setup->PrinterSettings.get(); r; r = r->Continue.get())
    bytes.insert(bytes.end(), r->Data.begin(), r->Data.end());
  return bytes;
}

void WriteHeaderFooter(TOpenXmlWriter& w, const THeaderAndFooter& hf) {
  w.WriteStartElement(u"headerFooter");
  w.WriteAtt(u"differentOddEven", hf.DiffEvenPages, false);
  w.WriteAtt(u"differentFirst", hf.DiffFirstPage, false);
  w.WriteAtt(u"scaleWithDoc", hf.ScaleWithDoc, true);
  w.WriteAtt(u"alignWithMargins", hf.AlignMargins, true);
  auto text = [&](UStringView name, const UString& value) {
    if (!value.empty()) w.WriteElement(name, value);
  };
  text(u"oddHeader", hf.DefaultHeader);
  text(u"oddFooter", hf.DefaultFooter);
  if (hf.DiffEvenPages) {
    text(u"evenHeader", hf.EvenHeader);
    text(u"evenFooter", hf.EvenFooter);
  }
  if (hf.DiffFirstPage) {
    text(u"firstHeader", hf.FirstHeader);
    text(u"firstFooter", hf.FirstFooter);
  }
  w.WriteEndElement();
}

// A chart sheet prints one page of its chart: it has no scale, fitting, page order, comments or
// error display to set.
void WriteSetup(TOpenXmlWriter& w, TSetupRecord& setup, int32_t printerSettingsNumber,
                int32_t kind) {
  const bool initialised = !setup.Get_PrintOptionsNotInit();
  const bool cells = kind != 1;
  const int32_t options = setup.GetPrintOptions(true);
  w.WriteStartElement(u"pageSetup");
  if (initialised) {
    w.WriteAtt(u"paperSize", setup.Get_PaperSize(), 1);
    if (cells) w.WriteAtt(u"scale", setup.Get_Scale(), 100);
  }
  if (const std::optional<int32_t> start = setup.Get_PageStart())
    w.WriteAtt(u"firstPageNumber", *start);
  if (cells) {
    w.WriteAtt(u"fitToWidth", setup.Get_FitWidth(), 1);
    w.WriteAtt(u"fitToHeight", setup.Get_FitHeight(), 1);
    if (options & 0x0001) w.WriteAtt(u"pageOrder", u"overThenDown");
  }
  if (!initialised) w.WriteAtt(u"usePrinterDefaults", false);
  w.WriteAtt(u"blackAndWhite", (options & 0x0008) != 0, false);
  w.WriteAtt(u"draft", (options & 0x0010) != 0, false);
  if (initialised) w.WriteAtt(u"orientation", (options & 0x0002) ? u"portrait" : u"landscape");
  w.WriteAtt(u"useFirstPageNumber", (options & 0x0080) != 0, false);
  if (cells && (options & 0x0020))
    w.WriteAtt(u"cellComments", (options & 0x0200) ? u"atEnd" : u"asDisplayed");
  switch (cells ? (options >> 10) & 3 : 0) {
    case 1:
      w.WriteAtt(u"errors", u"blank");
      break;
    case 2:
      w.WriteAtt(u"errors", u"dash");
      break;
    case 3:
      w.WriteAtt(u"errors", u"NA");
      break;
    default:
      break;
  }
  if (initialised) {
    w.WriteAtt(u"horizontalDpi", setup.Get_HPrintRes(), 600);
    w.WriteAtt(u"verticalDpi", setup.Get_VPrintRes(), 600);
    w.WriteAtt(u"copies", setup.Get_Copies(), 1);
  }
  if (printerSettingsNumber > 0) w.WriteRelationship(u"id", printerSettingsNumber);
  w.WriteEndElement();
}

// Whether page-setup records hold more than the centring (which printOptions writes): margins,
// headers and footers, printer settings or a SETUP.
bool HoldsPrintedPage(const TSheetObjectRecords& records) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const int32_t id = records.Get_Item(i)->Id;
    if (id != BiffId::kHCenter && id != BiffId::kVCenter) return true;
  }
  return false;
}

// `pageMargins`, `pageSetup` and `headerFooter` of a sheet of `kind` from its page setup.
void WritePrintedPage(TOpenXmlWriter& w, const TPageSetup& setup, int32_t printerSettingsNumber,
                      int32_t kind) {
  // A sheet without any margin prints with the reader's defaults. An XLS sheet may hold some
  // margin records and lack others, and the element has all six or none: the ones the sheet
  // lacks are written as the defaults it prints with, so the ones it holds are not lost.
  if (setup.HasMargins()) {
    const TXlsMargins margins = setup.MarginsOrDefaults();
    w.WriteStartElement(u"pageMargins", false);
    w.WriteAtt(u"left", margins.Left);
    w.WriteAtt(u"right", margins.Right);
    w.WriteAtt(u"top", margins.Top);
    w.WriteAtt(u"bottom", margins.Bottom);
    w.WriteAtt(u"header", margins.Header);
    w.WriteAtt(u"footer", margins.Footer);
    w.WriteEndElement();
  }
  if (TSetupRecord* record = setup.Setup.get()) WriteSetup(w, *record, printerSettingsNumber, kind);
  WriteHeaderFooter(w, setup.HeaderAndFooter);
}

/// The actions a protected sheet still allows, by bit of the SHEETPROTECTION option word, and
/// the attribute that locks each (an attribute of true locks the action).
struct TProtectedAction {
  int32_t Bit;
  UStringView Attribute;
  bool LockedByDefault;
};
constexpr std::array<TProtectedAction, 13> kProtectedActions = {{
    {2, u"formatCells", true},
    {3, u"formatColumns", true},
    {4, u"formatRows", true},
    {5, u"insertColumns", true},
    {6, u"insertRows", true},
    {7, u"insertHyperlinks", true},
    {8, u"deleteColumns", true},
    {9, u"deleteRows", true},
    {10, u"selectLockedCells", false},
    {11, u"sort", true},
    {12, u"autoFilter", true},
    {13, u"pivotTables", true},
    {14, u"selectUnlockedCells", false},
}};

// `sheetProtection` from the sheet's protection records, when its contents are protected.
// Returns false when the records say nothing (the sheet is not protected). A chart sheet locks
// its chart (`content`) and its objects only.
bool WriteSheetProtection(TOpenXmlWriter& w, const TSheet& sheet, int32_t kind) {
  const TSheetProtection& p = *sheet.Protection;
  const bool cells = p.Protect && p.Protect->Get_Protected();
  const bool objects = p.ObjProtect && p.ObjProtect->Get_Protected();
  const bool scenarios = p.ScenProtect && p.ScenProtect->Get_Protected();
  const TPasswordRecord* password = p.Password.get();
  const bool hasPassword =
      password && (password->Get_HasXlsxValue() || password->Get_HasXlsValue());
  // Objects or scenarios locked, or a password kept, without the cells locked are protection too:
  // a package can say so, and leaving the element out would lose it.
  if (!cells && !objects && !scenarios && !hasPassword) return false;
  w.WriteStartElement(u"sheetProtection", false);
  if (password) {
    if (password->Get_HasXlsxValue()) {
      w.WriteAtt(u"algorithmName", password->AlgorithmName);
      w.WriteAtt(u"hashValue", password->HashValue);
      w.WriteAtt(u"saltValue", password->SaltValue);
      w.WriteAtt(u"spinCount", password->SpinCount, 0);
    } else if (password->Get_HasXlsValue()) {
      w.WriteAttHex(u"password", 4, password->GetHash());
    }
  }
  if (kind == 1) {
    w.WriteAtt(u"content", cells, false);
    w.WriteAtt(u"objects", objects, false);
    w.WriteEndElement();
    return true;
  }
  w.WriteAtt(u"sheet", cells, false);
  w.WriteAtt(u"objects", objects, false);
  w.WriteAtt(u"scenarios", scenarios, false);
  if (p.SheetProtect) {
    for (const TProtectedAction& action : kProtectedActions) {
      const bool locked = !p.SheetProtect->GetProtect(action.Bit);
      w.WriteAtt(action.Attribute, locked, action.LockedByDefault);
    }
  }
  w.WriteEndElement();
  return true;
}

// The text of a range's security descriptor: as a package spelled it, else made from the bytes
// an XLS file gave. Empty when there is none, or when the bytes hold what the text cannot say:
// the range then only asks for its password, which lets no one in that the descriptor did not.
UString SecurityDescriptorTextOf(const TProtectedRange& range) {
  if (!range.SecurityDescriptorText.empty() || range.SecurityDescriptor.empty())
    return range.SecurityDescriptorText;
  return TSecurityDescriptor::ToText(range.SecurityDescriptor).value_or(UString());
}

// `protectedRanges` from the ranges a protected sheet lets be edited; false when it has none.
bool WriteProtectedRanges(TOpenXmlWriter& w, const TSheet& sheet) {
  const TProtectedRangeList& ranges = sheet.Protection->AllowEditRanges;
  if (ranges.empty()) return false;
  w.WriteStartElement(u"protectedRanges");
  for (const TProtectedRange& range : ranges) {
    w.WriteStartElement(u"protectedRange", false);
    if (range.PasswordHash != 0) w.WriteAttHex(u"password", 4, range.PasswordHash);
    UString sqref;
    for (const TXlsCellRange& r : range.Ranges) {
      if (!sqref.empty()) sqref += u' ';
      sqref += RangeRef(r.Top, r.Left, r.Bottom, r.Right);
    }
    w.WriteAtt(u"sqref", sqref);
    w.WriteAtt(u"name", range.Name);
    const UString descriptor = SecurityDescriptorTextOf(range);
    if (!descriptor.empty()) {
      if (range.SecurityDescriptorAttribute)
        w.WriteAtt(u"securityDescriptor", descriptor);
      else
        w.WriteElement(u"securityDescriptor", descriptor, false);
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
  return true;
}

// `autoFilter` over the cells of the sheet's own autofilter (its filter-database name); false
// when the model has none. Its criteria are kept as records only, so the package carries the
// filter's cells and arrows, not what it filtered by.
/// The relationship type of a legacy (VML) drawing, in the namespace the comments use.
UString VmlDrawingRel(const TOpenXmlWriter& w) {
  const UString& comments = w.Namespaces().CommentsRel;
  constexpr size_t kCommentsWord = 8;  // "comments"
  return comments.substr(0, comments.size() - kCommentsWord) + u"vmlDrawing";
}

/// The x:Anchor text of a comment's box: column, offset, row, offset of each corner, offsets in
/// pixels. Where the drawing does not place the box, it stands right of the cell, two columns
/// wide and four rows high, as a new comment's box does.
std::string VmlAnchor(const TCommentInfo& c, const TSheet& sheet, const TColInfoList* columns) {
  if (!c.HasBox)
    return std::to_string(c.Col + 1) + ", 15, " + std::to_string(c.Row) + ", 10, " +
           std::to_string(c.Col + 3) + ", 15, " + std::to_string(c.Row + 4) + ", 4";
  const TCommentBox& b = c.Box;
  return TXlsxFormControls::VmlAnchor(sheet, columns, b.Col1, b.Dx1, b.Row1, b.Dy1, b.Col2, b.Dx2,
                                      b.Row2, b.Dy2);
}

/// A colour of the legacy drawing: "#" and six hexadecimal digits.
std::string VmlColor(int64_t rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (int shift = 20; shift >= 0; shift -= 4) text += kDigits[(rgb >> shift) & 0xF];
  return text;
}

/// A length of the legacy drawing in points (to a hundredth) from EMU.
std::string VmlPoints(int64_t emu) {
  const int64_t hundredths = std::llround(static_cast<double>(emu) / 127);
  const int64_t whole = std::abs(hundredths);
  std::string text = (hundredths < 0 ? "-" : "") + std::to_string(whole / 100);
  if (whole % 100 != 0) text += (whole % 100 < 10 ? ".0" : ".") + std::to_string(whole % 100);
  return text + "pt";
}

/// A 16.16 number as the legacy drawing writes it: whole ones as they are, others in 65,536ths
/// ("32768f").
std::string VmlFixed(int64_t value) {
  return value % 0x10000 == 0 && value != 0 ? std::to_string(value / 0x10000)
                                            : std::to_string(value) + "f";
}

/// The attributes of a shadow of another kind than a single one: a double one with its second
/// colour and offset, a perspective one (of the shape or the drawing too, which the legacy drawing
/// has no names for) with its matrix and origin, an embossed one with its second colour.
std::string VmlShadowKind(const TDrawingShapeInfo& s) {
  std::string out;
  const auto fixed = [](int64_t value) { return value == 0 ? std::string("0") : VmlFixed(value); };
  if (s.ShadowType == static_cast<int32_t>(TXlsxShapeLook::kDoubleShadow)) {
    out += " type=\"double\"";
    if (s.ShadowHighlight >= 0) out += " color2=\"" + VmlColor(s.ShadowHighlight) + "\"";
    out += " offset2=\"" + VmlPoints(s.ShadowSecondOffsetX) + "," +
           VmlPoints(s.ShadowSecondOffsetY) + "\"";
  } else if (s.ShadowType >= 2 && s.ShadowType <= 4) {
    out += " type=\"perspective\"";
    if (s.ShadowMatrix != std::array<int32_t, 6>{0x10000, 0, 0, 0x10000, 0, 0}) {
      out += " matrix=\"";
      for (size_t i = 0; i < s.ShadowMatrix.size(); ++i)
        out += (i ? "," : "") + fixed(s.ShadowMatrix[i]);
      out += "\"";
    }
    if (s.ShadowOriginX != 0 || s.ShadowOriginY != 0)
      out += " origin=\"" + fixed(s.ShadowOriginX) + "," + fixed(s.ShadowOriginY) + "\"";
  } else if (s.ShadowType == static_cast<int32_t>(TXlsxShapeLook::kEmbossedShadow)) {
    out += " type=\"emboss\"";
    if (s.ShadowHighlight >= 0) out += " color2=\"" + VmlColor(s.ShadowHighlight) + "\"";
  }
  return out;
}

/// The attributes and elements of a note shape that say how its box is drawn, as its shape in
/// the drawing holds it: fill (its colour or none, a gradient's second colour, angle, focus,
/// box and stops, its opacity), line (colour, weight, dash or none), shadow and text margins.
/// A box the drawing does not place has a new note's look: the fill given, a black shadow.
struct TVmlNoteLook {
  std::string Attributes, Fill, Stroke, Shadow, Textbox;
};

TVmlNoteLook VmlNoteLook(const TCommentInfo& c) {
  TVmlNoteLook v;
  const TDrawingShapeInfo& s = c.Look;
  const std::string fill = c.FillColor >= 0 ? VmlColor(c.FillColor) : "#ffffe1";
  v.Attributes = " fillcolor=\"" + fill + "\"";
  if (c.HasBox && s.NoFill) v.Attributes += " filled=\"f\"";
  if (c.HasBox && s.LineColor >= 0)
    v.Attributes += " strokecolor=\"" + VmlColor(s.LineColor) + "\"";
  if (c.HasBox && s.LineWidth > 0)
    v.Attributes += " strokeweight=\"" + VmlPoints(s.LineWidth) + "\"";
  if (c.HasBox && s.NoLine) v.Attributes += " stroked=\"f\"";
  const bool ownMargins = c.HasBox && !s.AutoTextMargins &&
                          s.TextMargins != std::array<int32_t, 4>{91440, 45720, 91440, 45720};
  v.Attributes += ownMargins ? " o:insetmode=\"custom\"" : " o:insetmode=\"auto\"";
  const std::string back = c.HasBox && s.FillBackColor >= 0 ? VmlColor(s.FillBackColor) : fill;
  v.Fill = "<v:fill color2=\"" + back + "\"";
  if (c.HasBox && s.FillOpacity < 0x10000) v.Fill += " opacity=\"" + VmlFixed(s.FillOpacity) + "\"";
  const bool linear = s.FillType == 4 || s.FillType == TXlsxShapeLook::kShadeScale;
  const bool radial =
      s.FillType == TXlsxShapeLook::kShadeCenter || s.FillType == TXlsxShapeLook::kShadeShape;
  if (c.HasBox && (linear || radial)) {
    if (s.FillAngle != 0) v.Fill += " angle=\"" + VmlFixed(s.FillAngle) + "\"";
    if (s.FillFocus != 0) v.Fill += " focus=\"" + std::to_string(s.FillFocus) + "%\"";
    if (s.FillBackOpacity < 0x10000) v.Fill += " opacity2=\"" + VmlFixed(s.FillBackOpacity) + "\"";
    if (radial) {
      const auto [l, t, r, b] = s.FillToBox;
      v.Fill += " focusposition=\"" + VmlFixed(l) + "," + VmlFixed(t) + "\" focussize=\"" +
                VmlFixed(int64_t{r} - l) + "," + VmlFixed(int64_t{b} - t) + "\"";
    }
    std::string colors;
    for (const auto& [colour, at] : s.ShadeColors)
      if (colour >= 0)
        colors += (colors.empty() ? "" : ";") + VmlFixed(at) + " " + VmlColor(colour);
    if (s.ShadeColors.size() > 2 && !colors.empty()) v.Fill += " colors=\"" + colors + "\"";
    v.Fill += radial ? " type=\"gradientRadial\"" : " type=\"gradient\"";
  }
  v.Fill += "/>";
  if (const std::string_view dash =
          TXlsxShapeLook::VmlDashName(static_cast<uint32_t>(s.LineDashing));
      c.HasBox && !dash.empty())
    v.Stroke = "<v:stroke dashstyle=\"" + std::string(dash) + "\"/>";
  if (!c.HasBox) {
    v.Shadow = "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>";
  } else if (s.Shadowed) {
    v.Shadow = "<v:shadow on=\"t\" color=\"" +
               (s.ShadowColor > 0 ? VmlColor(s.ShadowColor) : std::string("black")) + "\"";
    if (s.ShadowObscured) v.Shadow += " obscured=\"t\"";
    if (s.ShadowOffsetX != TXlsxShapeLook::kShadowOffset ||
        s.ShadowOffsetY != TXlsxShapeLook::kShadowOffset)
      v.Shadow +=
          " offset=\"" + VmlPoints(s.ShadowOffsetX) + "," + VmlPoints(s.ShadowOffsetY) + "\"";
    if (s.ShadowOpacity < 0x10000) v.Shadow += " opacity=\"" + VmlFixed(s.ShadowOpacity) + "\"";
    v.Shadow += VmlShadowKind(s);
    v.Shadow += "/>";
  }
  v.Textbox = "<v:textbox";
  if (ownMargins) {
    v.Textbox += " inset=\"";
    for (size_t i = 0; i < s.TextMargins.size(); ++i)
      v.Textbox += (i ? "," : "") + VmlPoints(s.TextMargins[i]);
    v.Textbox += "\"";
  }
  v.Textbox += "/>";
  return v;
}

constexpr std::string_view kVmlNoteShapeType =
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
    "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/>"
    "<v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";
constexpr std::string_view kVmlShapeIdStem = "_x0000_s";
/// The first shape id of the legacy drawing's own id block.
constexpr int64_t kFirstVmlShapeId = 1025;

/// One note shape per comment, anchored where the sheet's drawing places it, in its fill and
/// with its text's alignment, the shape ids from `firstId` on. Only numbers and fixed names go
/// into it, so it is built as text.
std::string VmlNoteShapes(const std::vector<TCommentInfo>& comments, const TSheet& sheet,
                          const TColInfoList* columns, int64_t firstId) {
  std::string vml;
  int64_t shape = firstId;
  for (const TCommentInfo& c : comments) {
    const std::string row = std::to_string(c.Row);
    const std::string col = std::to_string(c.Col);
    const TVmlNoteLook look = VmlNoteLook(c);
    vml +=
        "<v:shape id=\"" + std::string(kVmlShapeIdStem) + std::to_string(shape) +
        "\" type=\"#_x0000_t202\" style=\"position:absolute;width:108pt;height:59.25pt;z-index:" +
        std::to_string(shape - firstId + 1) + (c.Shown ? "" : ";visibility:hidden") + "\"" +
        look.Attributes + ">" + look.Fill + look.Stroke + look.Shadow +
        "<v:path o:connecttype=\"none\"/>" + look.Textbox +
        "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/>"
        "<x:Anchor>" +
        VmlAnchor(c, sheet, columns) + "</x:Anchor><x:AutoFill>False</x:AutoFill>" +
        TXlsxFormControls::VmlTextAlignment(c.HorizontalAlignment, c.VerticalAlignment, 1, 1) +
        "<x:Row>" + row + "</x:Row><x:Column>" + col + "</x:Column>" +
        (c.Shown ? "<x:Visible/>" : "") + "</x:ClientData></v:shape>";
    ++shape;
  }
  return vml;
}

/// The first shape id after the largest a kept legacy drawing holds.
int64_t FirstFreeVmlId(const TKeptBytes& kept) {
  const std::string text(kept.begin(), kept.end());
  int64_t largest = kFirstVmlShapeId - 1;
  for (size_t at = text.find(kVmlShapeIdStem); at != std::string::npos;
       at = text.find(kVmlShapeIdStem, at + 1)) {
    int64_t id = 0;
    size_t digit = at + kVmlShapeIdStem.size();
    for (; digit < text.size() && text[digit] >= '0' && text[digit] <= '9' && id < (1 << 30);
         ++digit)
      id = id * 10 + (text[digit] - '0');
    largest = std::max(largest, id);
  }
  return largest + 1;
}

/// The legacy drawing that shows `shapes` (comments' boxes and form controls).
std::string VmlOf(const std::string& shapes) {
  return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
         "xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
         "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
         "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>" +
         shapes + "</xml>";
}

/// A kept legacy drawing with the note shapes and other shapes added before its end, the note
/// shape type with them when the drawing lacks one. As kept when it has no end to add them
/// before. The added text is UTF-8, as the text of a package's legacy drawing is.
std::vector<uint8_t> VmlWithShapes(const TKeptBytes& kept, const std::string& noteShapes,
                                   const std::string& otherShapes) {
  std::string text(kept.begin(), kept.end());
  size_t end = text.rfind("</xml>");
  if (end == std::string::npos) {
    // An empty drawing may close its root in its start tag: open it.
    const size_t root = text.find("<xml");
    const size_t close = root == std::string::npos ? root : text.find('>', root);
    if (close == std::string::npos || close == 0 || text[close - 1] != '/') return kept.Get();
    text.replace(close - 1, 2, "></xml>");
    end = close;
  }
  std::string added;
  if (!noteShapes.empty() && text.find("\"_x0000_t202\"") == std::string::npos)
    added = kVmlNoteShapeType;
  added += noteShapes + otherShapes;
  text.insert(end, added);
  return std::vector<uint8_t>(text.begin(), text.end());
}

/// The comments a loaded package kept for a sheet: its authors in order, and each comment
/// element as read with the cell it names.
struct TKeptComments {
  std::vector<UString> Authors;
  std::vector<UString> Comments;
  std::set<UString> Cells;
};

/// Reads the kept comments part `part`; nothing when it cannot be read.
std::optional<TKeptComments> ReadKeptComments(const TKeptPart& part) {
  try {
    rtl::TMemoryStream in(std::vector<uint8_t>(part.Data.begin(), part.Data.end()));
    TXmlReader r(in, part.PartName);
    TKeptComments kept;
    bool more = r.Read();
    while (more) {
      if (r.IsEndElement()) {
        more = r.Read();
      } else if (r.LocalName() == u"author") {
        kept.Authors.push_back(r.ReadElementContentAsString());
        more = r.Read();
      } else if (r.LocalName() == u"comment") {
        kept.Cells.insert(rtl::UpperCaseAscii(r.GetAttribute(u"ref")));
        kept.Comments.push_back(r.ReadOuterXml());
        more = !r.InputEnded();
      } else {
        more = r.Read();
      }
    }
    return kept;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// The comments part of a sheet: its authors once each, then each comment's cell and text. The
/// comments a loaded package kept (`kept`, may be null) come first, with their authors first
/// in their order, so that what they name stays right.
void WriteCommentsPart(TOpenXmlWriter& w, const UString& partName,
                       const std::vector<TCommentInfo>& comments, const TFontRecordList* fonts,
                       const TKeptComments* kept) {
  w.CreatePart(partName, kCommentsContentType);
  w.WriteStartDocument(u"comments", false);
  // Authors once each, numbered in order of first use.
  std::vector<const UString*> authors;
  std::unordered_map<UString, int32_t> authorIds;
  if (kept) {
    for (const UString& a : kept->Authors) {
      authorIds.emplace(a, static_cast<int32_t>(authors.size()));
      authors.push_back(&a);
    }
  }
  for (const TCommentInfo& c : comments)
    if (authorIds.emplace(c.Author, static_cast<int32_t>(authors.size())).second)
      authors.push_back(&c.Author);
  w.WriteStartElement(u"authors", false);
  for (const UString* a : authors) w.WriteElement(u"author", *a);
  w.WriteEndElement();
  w.WriteStartElement(u"commentList", false);
  if (kept)
    for (const UString& xml : kept->Comments) w.WriteRaw(xml);
  for (const TCommentInfo& c : comments) {
    w.WriteStartElement(u"comment", false);
    w.WriteAtt(u"ref", CellRef(c.Row, c.Col));
    w.WriteAtt(u"authorId", rtl::IntToStr(static_cast<int64_t>(authorIds.at(c.Author))));
    std::vector<TRTFRun> runs;
    if (fonts)
      for (const TCommentRun& run : c.Runs)
        runs.push_back(TRTFRun::Create(run.FirstChar, fonts->GetFont(run.FontIndex)));
    w.WriteStartElement(u"text", false);
    TXlsxRichStringWriter::WriteRichOrPlainText(w, c.Text, runs);
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
  w.WriteEndDocument();
}

/// The `hyperlink` elements of kept `hyperlinks` fragments, each as read (with the declarations
/// of the prefixes it uses), with the cells they name in `cells`; a fragment that cannot be read
/// gives none.
std::vector<UString> KeptHyperlinks(const std::vector<UString>& fragments,
                                    std::set<UString>& cells) {
  std::vector<UString> links;
  for (const UString& fragment : fragments) {
    try {
      const std::string utf8 = rtl::ToUtf8(fragment);
      rtl::TMemoryStream in(std::vector<uint8_t>(utf8.begin(), utf8.end()));
      TXmlReader r(in, u"hyperlinks");
      std::vector<UString> found;
      std::set<UString> refs;
      bool more = r.Read();
      while (more) {
        if (!r.IsEndElement() && r.LocalName() == u"hyperlink") {
          refs.insert(rtl::UpperCaseAscii(r.GetAttribute(u"ref")));
          found.push_back(r.ReadOuterXml());
          more = !r.InputEnded();
        } else {
          more = r.Read();
        }
      }
      links.insert(links.end(), found.begin(), found.end());
      cells.insert(refs.begin(), refs.end());
    } catch (const std::exception&) {
      // A kept fragment that does not read is left out, as one naming a missing relationship.
    }
  }
  return links;
}

/// `hyperlinks` with the sheet's links and those a loaded package kept (`kept`: the `hyperlink`
/// elements of its kept fragments); false (nothing written) when there are none. Link i (from
/// 1) owns sheet relationship i, made for links that leave the workbook; links inside it only
/// name a location, so their numbers stay unused. A cell a kept link covers keeps it: a link of
/// the model over the same cells is left out, as a cell keeps the comment it has.
bool WriteHyperlinks(TOpenXmlWriter& w, const UString& sheetPart,
                     const std::vector<THyperlinkInfo>& links,
                     const std::vector<UString>& keptLinks, const std::set<UString>& keptCells) {
  if (links.empty() && keptLinks.empty()) return false;
  w.WriteStartElement(u"hyperlinks");
  int32_t number = 0;
  for (const THyperlinkInfo& link : links) {
    ++number;
    const TXlsCellRange& r = link.Range;
    const UString ref = RangeRef(r.Top, r.Left, r.Bottom, r.Right);
    if (keptCells.count(ref) != 0) continue;
    w.WriteStartElement(u"hyperlink", false);
    w.WriteAtt(u"ref", ref);
    if (!link.Target.empty()) {
      const UString id = w.GetRId(number);
      w.CreateRelationshipToUri(sheetPart, THyperlinkWriter::PackageLinkTarget(link.Target),
                                tmExternal, w.Namespaces().HyperlinkRel, id);
      w.WriteRelationship(u"id", number);
    }
    w.WriteAtt(u"location", link.Location, true);
    w.WriteAtt(u"tooltip", link.Tooltip, true);
    w.WriteAtt(u"display", link.Display, true);
    w.WriteEndElement();
  }
  for (const UString& xml : keptLinks) w.WriteRaw(xml);
  w.WriteEndElement();
  return true;
}

/// The first kept part of `sheet` whose relationship is of the kind `word` ("comments"), or
/// null.
const TKeptPart* KeptPartOf(const TSheet& sheet, UStringView word) {
  for (const auto& part : sheet.KeptParts)
    if (TXlsxKeptParts::TypeWord(part->Relationship.Type) == word) return part.get();
  return nullptr;
}

/// The kept legacy drawing the sheet's kept `legacyDrawing` element names, or null. A sheet may
/// keep another legacy drawing, its header and footer pictures', which shows no cell's shapes.
const TKeptPart* KeptLegacyDrawingOf(const TSheet& sheet) {
  const UString id =
      TXlsxKeptElements::RelationshipIdOf(sheet.Get_FutureStorage(), u"legacyDrawing");
  if (id.empty()) return nullptr;
  for (const auto& part : sheet.KeptParts)
    if (part->Relationship.Id == id &&
        TXlsxKeptParts::TypeWord(part->Relationship.Type) == u"vmlDrawing")
      return part.get();
  return nullptr;
}

/// The pictures and shapes a sheet part relates a drawing for: those of worksheets and macro
/// sheets, but the OLE objects the legacy drawing shows. They join the drawing a loaded package
/// kept for the sheet (read into `kept`, when given); a kept drawing that cannot be read stays as
/// read and the model's shapes are left out, as a sheet shows one drawing.
std::vector<TDrawingShapeInfo> SheetShapes(const TSheet& sheet, int32_t kind,
                                           const TXlsxSheetSaveContext& context,
                                           const std::vector<TXlsxOleObject>& oleObjects,
                                           const std::vector<TXlsxActiveXControl>& activeX,
                                           const TOpenXmlWriter& w,
                                           std::optional<TXlsxKeptDrawing>* kept = nullptr) {
  if (!context.Drawings || kind == 1 || kind == 2) return {};
  std::vector<TDrawingShapeInfo> shapes = context.Drawings->Shapes(sheet);
  // OLE objects and controls are shown by the legacy drawing.
  std::erase_if(shapes, [&](const TDrawingShapeInfo& s) {
    return std::any_of(
               oleObjects.begin(), oleObjects.end(),
               [&](const TXlsxOleObject& o) { return o.Object.Shape.ShapeId == s.ShapeId; }) ||
           std::any_of(activeX.begin(), activeX.end(), [&](const TXlsxActiveXControl& c) {
             return c.Object.Shape.ShapeId == s.ShapeId;
           });
  });
  if (shapes.empty()) return shapes;
  if (const TKeptPart* part = KeptPartOf(sheet, u"drawing")) {
    std::optional<TXlsxKeptDrawing> read = TXlsxKeptDrawing::Read(*part, w);
    if (!read) return {};
    if (kept) *kept = std::move(read);
  }
  return shapes;
}

/// The sheet's background picture (its BITMAP record, continuations joined) as an image part
/// holds it, with the part name's extension; nothing when the sheet has none or its image cannot
/// be read. The record holds a format word (9: a device-independent bitmap, 0x0E: an image file
/// of its own format), an environment word, the image's byte count and the image.
struct TBackgroundPicture {
  UString ContentType, Extension;
  TBytes Bytes;
};
TBackgroundPicture BackgroundPictureOf(const TSheet& sheet, int32_t kind) {
  constexpr size_t kImageOffset = 8;
  constexpr uint16_t kBitmapFormat = 0x0009;
  constexpr uint16_t kNativeFormat = 0x000E;
  if (!sheet.BgPic || kind == 2) return {};
  TBytes data = sheet.BgPic->Data;
  for (const TxBaseRecord* next = sheet.BgPic->Continue.get(); next; next = next->Continue.get())
    data.insert(data.end(), next->Data.begin(), next->Data.end());
  if (data.size() <= kImageOffset) return {};
  const uint16_t format = static_cast<uint16_t>(data[0] | (data[1] << 8));
  const uint64_t declared =
      data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<uint64_t>(data[7]) << 24);
  // A count past the record's end keeps what is there.
  const size_t size = static_cast<size_t>(std::min<uint64_t>(declared, data.size() - kImageOffset));
  TBytes image(data.begin() + kImageOffset,
               data.begin() + static_cast<std::ptrdiff_t>(kImageOffset + size));
  if (format == kBitmapFormat) {
    TBytes file = TXlsxSheetDrawingWriter::BmpFile(image);
    if (file.empty()) return {};
    return {u"image/bmp", u"bmp", std::move(file)};
  }
  if (format != kNativeFormat) return {};
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
  if (image.size() > 4 && std::equal(std::begin(kPng), std::end(kPng), image.begin()))
    return {u"image/png", u"png", std::move(image)};
  if (image.size() > 2 && image[0] == 0xFF && image[1] == 0xD8)
    return {u"image/jpeg", u"jpeg", std::move(image)};
  return {};
}

/// `rowBreaks` or `colBreaks` from the manual page breaks of one direction; false (nothing
/// written) without breaks. A break stands before its row or column, which the element names
/// as the last one before it (1-based), the same number.
bool WritePageBreaks(TOpenXmlWriter& w, UStringView name, const TPageBreakList& breaks) {
  if (breaks.Get_Count() == 0) return false;
  w.WriteStartElement(name, false);
  w.WriteAtt(u"count", breaks.Get_Count());
  w.WriteAtt(u"manualBreakCount", breaks.Get_Count());
  for (int32_t i = 0; i < breaks.Get_Count(); ++i) {
    const TPageBreak& b = breaks.Get_Item(i);
    w.WriteStartElement(u"brk", false);
    w.WriteAtt(u"id", b.Pos);
    w.WriteAtt(u"min", b.From, 0);
    w.WriteAtt(u"max", b.To, 0);
    w.WriteAtt(u"man", true);
    w.WriteEndElement();
  }
  w.WriteEndElement();
  return true;
}

/// The sheet's autofilter with its criteria (AUTOFILTER and AUTOFILTER12 records) and its sort
/// state.
bool WriteAutoFilter(TOpenXmlWriter& w, const TSheet& sheet, int32_t firstColorDxf) {
  const TXlsCellRange filter = sheet.GetAutoFilterRange();
  if (filter.IsNull()) return false;
  w.WriteStartElement(u"autoFilter", false);
  w.WriteAtt(u"ref", RangeRef(filter.Top, filter.Left, filter.Bottom, filter.Right));
  TXlsxFilterColumns::Write(w, sheet.SortAndFilter, firstColorDxf);
  w.WriteEndElement();
  return true;
}

/// The header and footer pictures the model writes a legacy drawing of its own for: not in
/// strict packages (which have no legacy drawing) nor where the sheet keeps one from a loaded
/// package.
std::vector<TDrawingShapeInfo> HeaderPicturesOf(const TSheet& sheet,
                                                const TXlsxSheetSaveContext& context) {
  if (context.Strict || !context.Drawings ||
      !TXlsxKeptElements::RelationshipIdOf(sheet.Get_FutureStorage(), u"legacyDrawingHF").empty())
    return {};
  return TXlsxHeaderImages::Read(sheet, *context.Drawings);
}

/// Whether a part kept from a loaded package is written back as it is: all are, except the
/// comments when the model has comments to write (the comments part it writes holds the kept
/// ones too), and the drawing when the model has shapes (the drawing part it writes holds the
/// kept one's too). A kept legacy drawing is written with the model's note boxes added.
bool IsKeptPartWritten(const TKeptPart& part, bool modelComments, bool modelDrawing) {
  const UStringView word = TXlsxKeptParts::TypeWord(part.Relationship.Type);
  if (modelDrawing && word == u"drawing") return false;
  return !modelComments || word != u"comments";
}

/// What a sheet part shows through its comments and legacy drawing: the model's comments, form
/// controls and OLE objects, and what a loaded package kept of them.
struct TLegacyShapes {
  /// The model's comments, but those on cells a kept comment names (the cell keeps it).
  std::vector<TCommentInfo> Comments;
  /// The kept comments part, read, when the model has comments to add to it.
  std::optional<TKeptComments> Kept;
  /// Form controls of worksheets and macro sheets (not in strict packages, which have no
  /// legacy drawing to show them).
  std::vector<TFormControlInfo> Controls;
  /// OLE objects (embedded and linked) of worksheets and macro sheets (not in strict packages,
  /// whose drawing shows their previews instead).
  std::vector<TXlsxOleObject> OleObjects;
  /// ActiveX controls kept in the controls stream (not in strict packages, nor beside a kept
  /// legacy drawing).
  std::vector<TXlsxActiveXControl> ActiveX;
  /// The kept legacy drawing the model's shapes join (not in strict packages).
  const TKeptPart* KeptVml = nullptr;
  /// The legacy drawing's shape id of the first note; the controls' follow the notes', the OLE
  /// objects' the controls', the ActiveX controls' the OLE objects'.
  int64_t FirstId = kFirstVmlShapeId;

  bool HasShapes() const {
    return !Comments.empty() || !Controls.empty() || !OleObjects.empty() || !ActiveX.empty();
  }
  /// Whether the model writes a legacy drawing of its own.
  bool NewVml(bool strict) const { return !strict && HasShapes() && !KeptVml; }
  int64_t FirstControlId() const { return FirstId + static_cast<int64_t>(Comments.size()); }
  int64_t FirstOleId() const { return FirstControlId() + static_cast<int64_t>(Controls.size()); }
  int64_t FirstActiveXId() const { return FirstOleId() + static_cast<int64_t>(OleObjects.size()); }
};

TLegacyShapes LegacyShapesOf(const TSheet& sheet, int32_t kind,
                             const TXlsxSheetSaveContext& context) {
  const bool strict = context.Strict;
  TLegacyShapes c;
  // A dialog sheet's legacy drawing holds its frame and controls, and nothing else.
  if (kind == 2) {
    if (!strict) c.Controls = TXlsxFormControls::Read(sheet);
    if (!strict && c.HasShapes()) c.KeptVml = KeptLegacyDrawingOf(sheet);
    if (c.KeptVml) c.FirstId = FirstFreeVmlId(c.KeptVml->Data);
    return c;
  }
  if (!strict) {
    c.Controls = TXlsxFormControls::Read(sheet);
    c.OleObjects = TXlsxOleObjects::Read(sheet, context.OleStorages, context.References,
                                         context.Drawings, &context.FormulaContext);
    c.ActiveX = TXlsxActiveXControls::Read(sheet, context.OleStorages, context.Drawings);
  }
  c.Comments = TCommentReader::ReadAll(sheet);
  if (!c.Comments.empty())
    if (const TKeptPart* part = KeptPartOf(sheet, u"comments")) c.Kept = ReadKeptComments(*part);
  if (c.Kept)
    std::erase_if(c.Comments, [&](const TCommentInfo& m) {
      return c.Kept->Cells.count(CellRef(m.Row, m.Col)) != 0;
    });
  if (c.Comments.empty()) c.Kept.reset();
  if (!strict && c.HasShapes()) c.KeptVml = KeptLegacyDrawingOf(sheet);
  if (c.KeptVml) c.FirstId = FirstFreeVmlId(c.KeptVml->Data);
  // A kept legacy drawing relates no previews of the model's: such a sheet was read from a
  // package, whose controls its kept parts hold.
  if (c.KeptVml) c.ActiveX.clear();
  return c;
}

/// The printer driver's settings of sheet `sheetNumber` as a part of their own, related from
/// the sheet part as `number`; nothing without settings.
void WritePrinterSettingsPart(TOpenXmlWriter& w, const UString& sheetPart, int32_t sheetNumber,
                              const std::vector<uint8_t>& bytes, int32_t number) {
  if (bytes.empty()) return;
  const UString name = w.CreateUniqueUri(u"/xl/printerSettings/printerSettings" +
                                         rtl::IntToStr(sheetNumber) + u".bin");
  w.WritePart(name, kPrinterSettingsContentType, bytes);
  w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                            w.Namespaces().PrinterSettingsRel, w.GetRId(number));
}

/// The background picture of sheet `sheetNumber` as an image part related as `number`.
void WriteBackgroundPart(TOpenXmlWriter& w, const UString& sheetPart, int32_t sheetNumber,
                         const TBackgroundPicture& background, int32_t number) {
  const UString name = w.CreateUniqueUri(u"/xl/media/background" + rtl::IntToStr(sheetNumber) +
                                         u"." + background.Extension);
  w.WritePart(name, background.ContentType, background.Bytes);
  w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, name), 0,
                            w.Namespaces().ImageRel, w.GetRId(number));
}

/// The legacy drawing of the header and footer pictures of sheet `sheetNumber`, related as
/// `number`, with their images.
void WriteHeaderPicturesPart(TOpenXmlWriter& w, const UString& sheetPart, int32_t sheetNumber,
                             const std::vector<TDrawingShapeInfo>& pictures,
                             const TXlsxSheetSaveContext& context, int32_t number) {
  const UString vmlName =
      w.CreateUniqueUri(u"/xl/drawings/vmlDrawingHF" + rtl::IntToStr(sheetNumber) + u".vml");
  const std::string vml = VmlOf(TXlsxHeaderImages::VmlShapes(pictures, *context.Drawings, w, 1));
  w.WritePart(vmlName, kVmlDrawingContentType,
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(vml.data()), vml.size()));
  w.CreateRelationshipToUri(sheetPart, TOpenXmlWriter::MakeRelativeUri(sheetPart, vmlName), 0,
                            VmlDrawingRel(w), w.GetRId(number));
  TXlsxHeaderImages::RelateImages(w, vmlName, pictures, 1, *context.Drawings);
}

/// An element that only names a related part: `name` with the relationship id of `number`.
void WriteRelationshipElement(TOpenXmlWriter& w, UStringView name, int32_t number) {
  w.WriteStartElement(name, false);
  w.WriteRelationship(u"id", number);
  w.WriteEndElement();
}

/// The records a chart sheet keeps unread that say how it is shown and printed (page setup,
/// background picture, protection, window, code name, tab colour, header and footer pictures),
/// placed in a sheet of their own, so the element writers of every sheet read them as they read
/// a worksheet's. The records of its chart's description and of substreams nested in it stay
/// out; a record that does not read as its layout says is left out, and with it its element.
/// What the sheet holds in its own members (set through the workbook since it was read) wins.
std::unique_ptr<TSheet> ChartSheetSettings(const TSheet& sheet) {
  using M = TSheetMember;
  auto settings = std::make_unique<TVzUnsupportedSheet>(sheet.Get_Globals());
  int32_t depth = 0;
  for (int32_t i = 0; i < sheet.Unknown.Get_Count(); ++i) {
    TxBaseRecord* record = sheet.Unknown.Get_Item(i);
    const auto id = static_cast<uint16_t>(record->Id);
    if (id == BiffId::kBof) ++depth;
    if (id == BiffId::kEof) --depth;
    if (depth != 0 || id == BiffId::kBof || id == BiffId::kEof) continue;
    switch (SheetMemberOf(id)) {
      case M::PageSetup:
      case M::BgPic:
      case M::Protection:
      case M::Window:
      case M::CodeName:
      case M::SheetExt:
      case M::HeaderImages:
        break;
      default:
        continue;
    }
    TRecordPtr<TxBaseRecord> copy(static_cast<TxBaseRecord*>(TBaseRecord::Clone(record, nullptr)));
    try {
      settings->PlaceRecord(std::move(copy));
    } catch (const EVivuZedException&) {
      // too damaged to read: the element it would give is left out
    }
  }
  if (sheet.CodeName)
    settings->CodeName.reset(
        static_cast<TxBaseRecord*>(TBaseRecord::Clone(sheet.CodeName.get(), nullptr)));
  if (sheet.SheetExt)
    settings->SheetExt.reset(
        static_cast<TSheetExtRecord*>(TBaseRecord::Clone(sheet.SheetExt.get(), nullptr)));
  if (sheet.Window.Window2) settings->Window.CopyFrom(sheet.Window);
  return settings;
}

void WriteFormulaCell(TOpenXmlWriter& w, const TFormulaRecord& formula, bool isDate,
                      TCellList* cells, const TXlsxSheetSaveContext& context) {
  TXlsxCellForm value;
  TXlsxFormulaForm f;
  formula.XlsxForm(cells, context.FormulaContext, context.Dates1904, isDate, value, f);
  // The type attribute belongs to the cell, before the formula and the value.
  w.WriteAtt(u"t", value.Type, true);
  if (f.Write) {
    w.WriteStartElement(u"f", false);
    w.WriteAtt(u"t", f.Type, true);
    w.WriteAtt(u"ref", f.Ref, true);
    w.WriteAtt(u"aca", f.Aca, false);
    w.WriteAtt(u"dt2D", f.Dt2D, false);
    w.WriteAtt(u"dtr", f.Dtr, false);
    w.WriteAtt(u"del1", f.Del1, false);
    w.WriteAtt(u"del2", f.Del2, false);
    w.WriteAtt(u"r1", f.R1, true);
    w.WriteAtt(u"r2", f.R2, true);
    w.WriteAtt(u"ca", f.Ca, false);
    w.WriteAtt(u"bx", f.Bx, false);
    if (!f.Text.empty()) w.WriteString(f.Text);
    w.WriteEndElement();
  }
  if (!value.HasValue) return;
  if (value.IsNumber) {
    w.WriteElement(u"v", value.Number);
  } else {
    w.WriteElement(u"v", value.Text);
  }
}

void WriteNumberValue(TOpenXmlWriter& w, double value, bool isDate,
                      const TXlsxSheetSaveContext& context) {
  if (isDate) {
    w.WriteAtt(u"t", u"d");
    w.WriteElement(u"v", TVzDateTime::ToISO8601Local(context.Dates1904, value));
  } else {
    w.WriteElement(u"v", value);
  }
}

}  // namespace

void TXlsxSheetWriter::WriteSheet(TOpenXmlWriter& writer, const TXlsxSheetSource& source,
                                  const TXlsxSheetSaveContext& context, int32_t relationshipNumber,
                                  int32_t sheetNumber) {
  const int32_t kind = SheetKind(*source.Sheet);
  if (kind == 4 || kind == 1) return;  // no part of its own can be made of records kept raw
  // The kept XML names the sheets by the names they have now, then what it names is written
  // into it as edits of the cells left it.
  TXlsxKeptSheetNames::Commit(*source.Sheet, source.Name);
  TXlsxKeptAnchorsXml::Commit(*source.Sheet, context.FormulaContext);
  TSheetRelationship rel = writer.GetSheetRelationship(kind, source.Sheet->Get_International());
  // A sheet part kept as read (a chart sheet) may hold the name this one would take.
  rel.PartName = writer.CreateUniqueUri(rel.PartName);
  writer.CreatePart(rel.PartName, rel.ContentType);
  writer.CreateRelationshipFromUri(TOpenXmlManager::WorkbookPartUri().Text, rel.RelationshipType,
                                   relationshipNumber);
  if (kind == 3) {
    writer.WriteStartDocument(rel.RootElement, u"xm", kMacroSheetNamespace);
    writer.WriteAttRaw(u"", u"", u"xmlns", writer.Namespaces().MainNamespace);
    writer.WriteAttRaw(u"xmlns", u"", u"r", writer.Namespaces().RelationshipsNamespace);
  } else {
    writer.WriteStartDocument(rel.RootElement, true);
  }
  // Without a page setup beside it, the sheet's own page-setup records give it: those it was
  // read with or given, not the defaults every sheet holds for XLS.
  TXlsxSheetSource withSetup = source;
  std::unique_ptr<TPageSetup> ownSetup;
  if (!withSetup.PageSetup) {
    const std::unique_ptr<TSheetObjectRecords> asRead = source.Sheet->PageSetupAsRead();
    ownSetup = TPageSetup::FromRecords(*asRead);
    if (!ownSetup && HoldsPrintedPage(*asRead)) {
      // Margins, headers or printer settings without a SETUP (a package sheet read without a
      // pageSetup, or given a header since): written from the model, with no pageSetup of
      // defaults beside them.
      ownSetup = TPageSetup::FromRecordsOrDefaults(*asRead, 0, asRead->Get_Count(), TViewGuid{});
      ownSetup->Setup.reset();
    }
    withSetup.PageSetup = ownSetup.get();
  }
  // Related parts, numbered after the relationships the hyperlinks own.
  const int32_t linkNumbers =
      kind == 2 ? 0 : static_cast<int32_t>(THyperlinkReader::ReadAll(source.Sheet->HLinks).size());
  const std::vector<uint8_t> printerSettings = PrinterSettingsBytes(withSetup.PageSetup);
  const TLegacyShapes legacy = LegacyShapesOf(*source.Sheet, kind, context);
  const std::vector<TCommentInfo>& comments = legacy.Comments;
  std::optional<TXlsxKeptDrawing> keptDrawing;
  const std::vector<TDrawingShapeInfo> shapes = SheetShapes(
      *source.Sheet, kind, context, legacy.OleObjects, legacy.ActiveX, writer, &keptDrawing);
  // The parts kept from a loaded package take the numbers after the model's: the drawing, the
  // legacy drawing of the comments' boxes and the controls (but in strict packages, or when a
  // kept one takes them), the comments, the controls' properties, the tables, the timelines and
  // the pivot tables. The model's shapes and comments join the kept drawing and comments (a sheet
  // has one of each), written with the model's.
  const TKeptPartList& keptParts = source.Sheet->KeptParts;
  TXlsxRelationshipIds keptIds;
  const int32_t legacyNumbers = (legacy.NewVml(context.Strict) ? 1 : 0) +
                                (comments.empty() ? 0 : 1) +
                                static_cast<int32_t>(legacy.Controls.size()) +
                                TXlsxOleObjects::RelationshipCount(legacy.OleObjects) +
                                TXlsxActiveXControls::RelationshipCount(legacy.ActiveX);
  const int32_t tableNumbers = kind == 2 ? 0 : source.Sheet->XlsxTables.Get_Count();
  const TBackgroundPicture background = BackgroundPictureOf(*source.Sheet, kind);
  const std::vector<TDrawingShapeInfo> headerPictures = HeaderPicturesOf(*source.Sheet, context);
  int32_t nextKept = linkNumbers + (printerSettings.empty() ? 0 : 1) + (shapes.empty() ? 0 : 1) +
                     legacyNumbers + (background.Bytes.empty() ? 0 : 1) +
                     (headerPictures.empty() ? 0 : 1) + tableNumbers + 1;
  if (kind != 2) TXlsxPartMembers::Number(writer, *source.Sheet, nextKept, keptIds);
  TXlsxKeptParts::Number(writer, keptParts, nextKept, keptIds, [&](const TKeptPart& part) {
    return IsKeptPartWritten(part, !comments.empty(), !shapes.empty());
  });
  withSetup.KeptIds = &keptIds;
  WriteActualSheet(writer, withSetup, context);
  writer.WriteEndDocument();
  WritePrinterSettingsPart(writer, rel.PartName, sheetNumber, printerSettings, linkNumbers + 1);
  int32_t number = linkNumbers + (printerSettings.empty() ? 0 : 1);
  if (!shapes.empty()) {
    const UString drawingName =
        writer.CreateUniqueUri(u"/xl/drawings/drawing" + rtl::IntToStr(sheetNumber) + u".xml");
    context.Drawings->WriteDrawingPart(writer, drawingName, *source.Sheet, source.Columns, shapes,
                                       keptDrawing ? &*keptDrawing : nullptr);
    writer.CreateRelationshipToUri(rel.PartName,
                                   TOpenXmlWriter::MakeRelativeUri(rel.PartName, drawingName), 0,
                                   writer.Namespaces().DrawingRel, writer.GetRId(++number));
  }
  // The shapes of the legacy drawing: comments' boxes, then the controls.
  const std::string noteShapes =
      context.Strict ? std::string()
                     : VmlNoteShapes(comments, *source.Sheet, source.Columns, legacy.FirstId);
  // A kept legacy drawing may define the controls' shape type already: one definition per id.
  const bool controlTypeKept =
      legacy.KeptVml && std::string(legacy.KeptVml->Data.begin(), legacy.KeptVml->Data.end())
                                .find("\"_x0000_t201\"") != std::string::npos;
  const std::string controlShapes = TXlsxFormControls::VmlShapes(
      legacy.Controls, *source.Sheet, source.Columns, legacy.FirstControlId(),
      context.FormulaContext, !controlTypeKept);
  // The OLE objects' previews are related from a legacy drawing of the model's only.
  const bool oleTypeKept =
      legacy.KeptVml && std::string(legacy.KeptVml->Data.begin(), legacy.KeptVml->Data.end())
                                .find("\"_x0000_t75\"") != std::string::npos;
  const std::string oleShapes = TXlsxOleObjects::VmlShapes(
      legacy.OleObjects, *source.Sheet, source.Columns, legacy.FirstOleId(), !oleTypeKept,
      legacy.KeptVml ? nullptr : &writer, 1);
  int32_t olePreviews = 0;
  for (const TXlsxOleObject& o : legacy.OleObjects) olePreviews += o.HasPreview ? 1 : 0;
  const std::string activeXShapes = TXlsxActiveXControls::VmlShapes(
      legacy.ActiveX, *source.Sheet, source.Columns, legacy.FirstActiveXId(),
      legacy.Controls.empty() && !controlTypeKept, writer, 1 + olePreviews);
  if (legacy.NewVml(context.Strict)) {
    const UString vmlName =
        writer.CreateUniqueUri(u"/xl/drawings/vmlDrawing" + rtl::IntToStr(sheetNumber) + u".vml");
    const std::string vml =
        VmlOf((comments.empty() ? std::string() : std::string(kVmlNoteShapeType)) + noteShapes +
              controlShapes + oleShapes + activeXShapes);
    writer.WritePart(
        vmlName, kVmlDrawingContentType,
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(vml.data()), vml.size()));
    writer.CreateRelationshipToUri(rel.PartName,
                                   TOpenXmlWriter::MakeRelativeUri(rel.PartName, vmlName), 0,
                                   VmlDrawingRel(writer), writer.GetRId(++number));
    TXlsxOleObjects::RelateVmlImages(writer, vmlName, legacy.OleObjects, 1, context.Drawings);
    TXlsxOleObjects::RelateVmlImages(writer, vmlName, legacy.ActiveX, 1 + olePreviews,
                                     context.Drawings);
  }
  if (!comments.empty()) {
    const UString commentsName =
        writer.CreateUniqueUri(u"/xl/comments" + rtl::IntToStr(sheetNumber) + u".xml");
    WriteCommentsPart(writer, commentsName, comments, context.Fonts,
                      legacy.Kept ? &*legacy.Kept : nullptr);
    writer.CreateRelationshipToUri(rel.PartName,
                                   TOpenXmlWriter::MakeRelativeUri(rel.PartName, commentsName), 0,
                                   writer.Namespaces().CommentsRel, writer.GetRId(++number));
  }
  TXlsxFormControls::WritePropertyParts(writer, rel.PartName, legacy.Controls, number + 1,
                                        context.ControlParts, context.FormulaContext);
  number += static_cast<int32_t>(legacy.Controls.size());
  TXlsxOleObjects::WriteParts(writer, rel.PartName, legacy.OleObjects, number + 1,
                              context.Drawings);
  number += TXlsxOleObjects::RelationshipCount(legacy.OleObjects);
  TXlsxActiveXControls::WriteParts(writer, rel.PartName, legacy.ActiveX, number + 1,
                                   context.Drawings);
  number += TXlsxActiveXControls::RelationshipCount(legacy.ActiveX);
  if (!background.Bytes.empty())
    WriteBackgroundPart(writer, rel.PartName, sheetNumber, background, ++number);
  if (!headerPictures.empty())
    WriteHeaderPicturesPart(writer, rel.PartName, sheetNumber, headerPictures, context, ++number);
  if (kind != 2) {
    TXlsxTables::WriteTableParts(
        writer, *source.Sheet, rel.PartName, number + 1,
        TXlsxCondFormatWriter::FirstTableDxf(*source.Sheet, source.FirstCondFormatDxf));
    TXlsxPartMembers::WriteSheetMembers(writer, *source.Sheet, rel.PartName, keptIds);
  }
  if (legacy.KeptVml) {
    // The kept legacy drawing shows the model's comments' boxes and controls too.
    TKeptPartList withShapes = keptParts.Clone();
    for (const auto& part : withShapes)
      if (part->Relationship.Id == legacy.KeptVml->Relationship.Id)
        part->Data = VmlWithShapes(part->Data, noteShapes, controlShapes + oleShapes);
    TXlsxKeptParts::Write(writer, rel.PartName, withShapes, keptIds);
  } else {
    TXlsxKeptParts::Write(writer, rel.PartName, keptParts, keptIds);
  }
  // No element of the sheet names them: they take the numbers after everything else.
  if (kind == 0 && context.BiffParts)
    context.BiffParts->WriteSheetParts(writer, *source.Sheet, rel.PartName, nextKept);
}

void TXlsxSheetWriter::WriteChartSheet(
    TOpenXmlWriter& writer, const TSheet& sheet, const TXlsxSheetSaveContext& context,
    int32_t relationshipNumber, int32_t sheetNumber, bool zoomToFit,
    const std::function<void(const UString&, int32_t)>& writeDrawing) {
  constexpr int32_t kind = 1;
  const std::unique_ptr<TSheet> settings = ChartSheetSettings(sheet);
  settings->Window.ZoomToFit = zoomToFit;
  const std::unique_ptr<TPageSetup> setup = TPageSetup::FromRecords(settings->PageSetup);
  const std::vector<uint8_t> printerSettings = PrinterSettingsBytes(setup.get());
  const TBackgroundPicture background = BackgroundPictureOf(*settings, kind);
  const std::vector<TDrawingShapeInfo> headerPictures = HeaderPicturesOf(*settings, context);
  // The sheet's relationships: printer settings, the chart's drawing, the background picture,
  // the header and footer pictures.
  const int32_t printerNumber = printerSettings.empty() ? 0 : 1;
  const int32_t drawingNumber = printerNumber + 1;
  const int32_t backgroundNumber = background.Bytes.empty() ? 0 : drawingNumber + 1;
  const int32_t headerNumber =
      headerPictures.empty() ? 0 : std::max(drawingNumber, backgroundNumber) + 1;

  TSheetRelationship rel = writer.GetSheetRelationship(kind, false);
  rel.PartName = writer.CreateUniqueUri(rel.PartName);
  writer.CreatePart(rel.PartName, rel.ContentType);
  writer.CreateRelationshipFromUri(TOpenXmlManager::WorkbookPartUri().Text, rel.RelationshipType,
                                   relationshipNumber);
  writer.WriteStartDocument(rel.RootElement, true);
  WriteSheetPr(writer, *settings, kind);
  WriteSheetViews(writer, settings->Window.Window2 ? &settings->Window : nullptr, context, kind);
  WriteSheetProtection(writer, *settings, kind);
  if (setup) WritePrintedPage(writer, *setup, printerNumber, kind);
  WriteRelationshipElement(writer, u"drawing", drawingNumber);
  if (headerNumber > 0) WriteRelationshipElement(writer, u"legacyDrawingHF", headerNumber);
  if (backgroundNumber > 0) WriteRelationshipElement(writer, u"picture", backgroundNumber);
  writer.WriteEndDocument();

  WritePrinterSettingsPart(writer, rel.PartName, sheetNumber, printerSettings, printerNumber);
  writeDrawing(rel.PartName, drawingNumber);
  if (backgroundNumber > 0)
    WriteBackgroundPart(writer, rel.PartName, sheetNumber, background, backgroundNumber);
  if (headerNumber > 0)
    WriteHeaderPicturesPart(writer, rel.PartName, sheetNumber, headerPictures, context,
                            headerNumber);
}

void TXlsxSheetWriter::WriteActualSheet(TOpenXmlWriter& writer, const TXlsxSheetSource& source,
                                        const TXlsxSheetSaveContext& context) {
  TSheet& sheet = *source.Sheet;
  const int32_t kind = SheetKind(sheet);
  const bool hasCellArea = kind != 1 && kind != 2;
  TXlsxKeptElements kept(sheet.Get_FutureStorage(), kWorksheetOrder, source.KeptIds);
  const TWindow* window = sheet.Window.Window2 ? &sheet.Window : nullptr;

  WriteSheetPr(writer, sheet, kind);
  kept.Discard(u"sheetPr");
  kept.WriteBefore(writer, u"dimension");
  if (hasCellArea) WriteDimension(writer, *sheet.Cells);
  kept.WriteBefore(writer, u"sheetViews");
  kept.Discard(u"sheetViews");
  WriteSheetViews(writer, window, context, kind);
  kept.WriteBefore(writer, u"sheetFormatPr");
  if (kind != 1) {
    kept.Discard(u"sheetFormatPr");
    WriteSheetFormatPr(writer, sheet, source);
  }
  kept.WriteBefore(writer, u"cols");
  if (hasCellArea && source.Columns) {
    kept.Discard(u"cols");
    WriteCols(writer, source.Columns);
  }
  // A dialog sheet's part has no cell table at all (strict readers reject one, even empty).
  if (kind != 2) {
    kept.WriteBefore(writer, u"sheetData");
    kept.Discard(u"sheetData");
    WriteSheetData(writer, sheet.Cells.get(), context, DefaultRowHeight(sheet));
  }
  kept.WriteBefore(writer, u"sheetProtection");
  // Protection the model holds replaces what a loaded package kept of it.
  if (WriteSheetProtection(writer, sheet, kind)) kept.Discard(u"sheetProtection");
  kept.WriteBefore(writer, u"protectedRanges");
  if (hasCellArea && WriteProtectedRanges(writer, sheet)) kept.Discard(u"protectedRanges");
  kept.WriteBefore(writer, u"autoFilter");
  // The colours the filter shows or sorts by take the differential formats after the conditional
  // formats'.
  const int32_t firstColorDxf =
      source.FirstCondFormatDxf + TCondFormatReader::RuleCount(sheet.CondFormats);
  if (hasCellArea && WriteAutoFilter(writer, sheet, firstColorDxf)) kept.Discard(u"autoFilter");
  kept.WriteBefore(writer, u"sortState");
  // The sort state of the sheet's own cells (that of its autofilter is inside the filter).
  if (hasCellArea &&
      TXlsxFilterColumns::WriteSheetSortState(writer, sheet.SortAndFilter, firstColorDxf))
    kept.Discard(u"sortState");
  kept.WriteBefore(writer, u"mergeCells");
  if (hasCellArea) {
    kept.Discard(u"mergeCells");
    WriteMergeCells(writer, sheet.MergedCells);
  }
  // Formats and validations the model holds as records (added to a loaded package, or read
  // from an XLS file) join what a loaded package kept: the file's own formats as read, the
  // model's numbered after their priorities, and one element holding both sets of validations.
  kept.WriteBefore(writer, u"conditionalFormatting");
  kept.Write(writer, u"conditionalFormatting");
  if (hasCellArea)
    TXlsxCondFormatWriter::WriteConditionalFormatting(
        writer, sheet, source.FirstCondFormatDxf, context.FormulaContext,
        TXlsxKeptElements::HighestCondFormatPriority(sheet.Get_FutureStorage()));
  kept.WriteBefore(writer, u"dataValidations");
  if (hasCellArea && sheet.DataValidations.Get_Count() > 0)
    TXlsxCondFormatWriter::WriteDataValidations(writer, sheet, context.FormulaContext,
                                                kept.Take(u"dataValidations"));
  // Links the model holds join those a loaded package kept, in one element.
  const std::vector<THyperlinkInfo> links = THyperlinkReader::ReadAll(sheet.HLinks);
  kept.WriteBefore(writer, u"hyperlinks");
  if (hasCellArea && !links.empty()) {
    std::set<UString> keptCells;
    const std::vector<UString> keptLinks = KeptHyperlinks(kept.Take(u"hyperlinks"), keptCells);
    WriteHyperlinks(writer, writer.Get_CurrentUri(), links, keptLinks, keptCells);
  }
  kept.WriteBefore(writer, u"printOptions");
  const int32_t linkNumbers = hasCellArea ? static_cast<int32_t>(links.size()) : 0;
  WritePageSetup(writer, sheet, source.PageSetup,
                 PrinterSettingsBytes(source.PageSetup).empty() ? 0 : linkNumbers + 1, kept);
  // Breaks the model holds (read from an XLS file or set through it) replace the kept ones.
  if (hasCellArea && sheet.SheetGlobals) {
    for (const auto& [name, breaks] : {std::pair<UStringView, const TPageBreakList*>{
                                           u"rowBreaks", &sheet.SheetGlobals->HPageBreaks},
                                       std::pair<UStringView, const TPageBreakList*>{
                                           u"colBreaks", &sheet.SheetGlobals->VPageBreaks}}) {
      kept.WriteBefore(writer, name);
      if (WritePageBreaks(writer, name, *breaks)) kept.Discard(name);
    }
  }
  // The drawing of pictures and shapes, then the comments' legacy drawing, come after the links'
  // and printer settings' relationships.
  int32_t number = linkNumbers + (PrinterSettingsBytes(source.PageSetup).empty() ? 0 : 1);
  const TLegacyShapes legacy = LegacyShapesOf(sheet, kind, context);
  if (!SheetShapes(sheet, kind, context, legacy.OleObjects, legacy.ActiveX, writer).empty()) {
    kept.WriteBefore(writer, u"drawing");
    kept.Discard(u"drawing");
    WriteRelationshipElement(writer, u"drawing", ++number);
  }
  // A kept legacy drawing takes the model's comments' boxes and controls: its element stays.
  if ((hasCellArea || kind == 2) && legacy.NewVml(context.Strict)) {
    kept.WriteBefore(writer, u"legacyDrawing");
    kept.Discard(u"legacyDrawing");
    WriteRelationshipElement(writer, u"legacyDrawing", ++number);
  }
  // The comments part's own relationship, then the controls' and the tables' (numbered as
  // WriteSheet writes them).
  if (!legacy.Comments.empty()) ++number;
  // The OLE objects' relationships follow the controls', their element comes before; the
  // background picture's follows theirs.
  const int32_t controlNumbers = static_cast<int32_t>(legacy.Controls.size());
  // The ActiveX controls' follow the OLE objects'.
  const int32_t oleNumbers = TXlsxOleObjects::RelationshipCount(legacy.OleObjects) +
                             TXlsxActiveXControls::RelationshipCount(legacy.ActiveX);
  const int32_t backgroundNumber =
      BackgroundPictureOf(sheet, kind).Bytes.empty() ? 0 : number + controlNumbers + oleNumbers + 1;
  // The header and footer pictures' legacy drawing is related after the background picture.
  const int32_t headerNumber =
      HeaderPicturesOf(sheet, context).empty()
          ? 0
          : number + controlNumbers + oleNumbers + (backgroundNumber > 0 ? 1 : 0) + 1;
  if (headerNumber > 0) {
    kept.WriteBefore(writer, u"legacyDrawingHF");
    WriteRelationshipElement(writer, u"legacyDrawingHF", headerNumber);
  }
  if (backgroundNumber > 0) {
    kept.WriteBefore(writer, u"picture");
    kept.Discard(u"picture");
    WriteRelationshipElement(writer, u"picture", backgroundNumber);
  }
  if (hasCellArea && !legacy.OleObjects.empty()) {
    kept.WriteBefore(writer, u"oleObjects");
    kept.Discard(u"oleObjects");  // a sheet read from a package has no OLE objects in its model
    TXlsxOleObjects::WriteOleObjectsElement(writer, legacy.OleObjects, sheet, source.Columns,
                                            legacy.FirstOleId(), number + controlNumbers + 1);
  }
  if (hasCellArea && !legacy.ActiveX.empty()) {
    // ActiveX controls have a plain form for older readers, so the element stands unwrapped,
    // each form control in its own block for newer readers.
    kept.WriteBefore(writer, u"controls");
    writer.WriteStartElement(u"controls", false);
    TXlsxFormControls::WriteControlElements(writer, legacy.Controls, sheet, source.Columns,
                                            legacy.FirstControlId(), number + 1);
    TXlsxActiveXControls::WriteControlElements(
        writer, legacy.ActiveX, sheet, source.Columns, legacy.FirstActiveXId(),
        number + controlNumbers + TXlsxOleObjects::RelationshipCount(legacy.OleObjects) + 1,
        context.FormulaContext);
    writer.WriteEndElement();  // controls
  } else if ((hasCellArea || kind == 2) && !legacy.Controls.empty()) {
    kept.WriteBefore(writer, u"controls");
    TXlsxFormControls::WriteControlsElement(writer, legacy.Controls, sheet, source.Columns,
                                            legacy.FirstControlId(), number + 1);
  }
  number +=
      controlNumbers + oleNumbers + (backgroundNumber > 0 ? 1 : 0) + (headerNumber > 0 ? 1 : 0);
  kept.WriteBefore(writer, u"tableParts");
  if (hasCellArea && !sheet.XlsxTables.IsEmpty()) {
    kept.Discard(u"tableParts");
    TXlsxTables::WriteTablePartsElement(writer, sheet, number + 1);
  }
  kept.WriteBefore(writer, u"extLst");
  WriteExtLst(writer, sheet, kept, source.KeptIds);
  kept.WriteRest(writer);
}

void TXlsxSheetWriter::WriteExtLst(TOpenXmlWriter& w, const TSheet& sheet, TXlsxKeptElements& kept,
                                   const TXlsxRelationshipIds* keptIds) {
  // An entry naming a relationship whose part is not written again is left out, and the list
  // with it when nothing else is in it.
  static constexpr std::array<UStringView, 1> kExt = {u"ext"};
  TXlsxKeptElements entries(sheet.Get_UnknownExtLst(), kExt, keptIds);
  if (!entries.HasWaiting()) return;
  // The entries join a list the package gave, which is kept whole as read (an empty one adds
  // nothing): one sheet may hold one list only.
  UStringView whole;
  if (const TFutureStorage* storage = sheet.Get_FutureStorage()) {
    for (int32_t i = 0; i < storage->Get_Count() && whole.empty(); ++i) {
      const UString& xml = storage->Get_Item(i).Xml();
      UString root;
      bool namesRelationship = false;
      if (TXlsxKeptElements::Inspect(xml, root, namesRelationship) && root == u"extLst" &&
          !namesRelationship)
        whole = xml;
    }
  }
  kept.Discard(u"extLst");
  const size_t close = whole.rfind(u"</");
  if (close == UStringView::npos) {
    w.WriteStartElement(u"extLst");
    entries.WriteRest(w);
    w.WriteEndElement();
    return;
  }
  w.WriteRaw(whole.substr(0, close));
  entries.WriteRest(w);
  w.WriteRaw(whole.substr(close));
}

void TXlsxSheetWriter::WritePageSetup(TOpenXmlWriter& w, const TSheet& sheet,
                                      const TPageSetup* setup, int32_t printerSettingsNumber,
                                      TXlsxKeptElements& kept) {
  const TSheetGlobals* globals = sheet.SheetGlobals.get();
  const bool modelPrintOptions =
      (setup && (setup->HCenter || setup->VCenter)) ||
      (globals && (globals->PrintHeaders || globals->PrintGridLines || !globals->GridSet));
  // Print options kept from a loaded package stand unless the model says more than the defaults.
  if (modelPrintOptions || !kept.Has(u"printOptions")) {
    kept.Discard(u"printOptions");
    w.WriteStartElement(u"printOptions");
    if (setup) {
      w.WriteAtt(u"horizontalCentered", setup->HCenter, false);
      w.WriteAtt(u"verticalCentered", setup->VCenter, false);
    }
    if (globals) {
      w.WriteAtt(u"headings", globals->PrintHeaders, false);
      w.WriteAtt(u"gridLines", globals->PrintGridLines, false);
      w.WriteAtt(u"gridLinesSet", globals->GridSet, true);
    }
    w.WriteEndElement();
  }
  kept.Write(w, u"printOptions");
  // Without a page setup in the model, the margins, setup and headers kept from a loaded package
  // are written as read.
  if (!setup) {
    kept.WriteBefore(w, u"rowBreaks");
    return;
  }
  kept.Discard(u"pageMargins");
  kept.Discard(u"pageSetup");
  kept.Discard(u"headerFooter");
  WritePrintedPage(w, *setup, printerSettingsNumber, 0);
}

void TXlsxSheetWriter::WriteDimension(TOpenXmlWriter& writer, TCellList& cells) {
  TXlsCellRange range;
  cells.UsedRange(range);
  const int32_t bottom = std::max(range.Bottom, 0);
  if (bottom < range.Top || range.Right < range.Left) return;
  writer.WriteStartElement(u"dimension");
  writer.WriteAtt(u"ref", RangeRef(range.Top, range.Left, bottom, range.Right));
  writer.WriteEndElement();
}

void TXlsxSheetWriter::WriteSheetData(TOpenXmlWriter& writer, TCellList* cells,
                                      const TXlsxSheetSaveContext& context,
                                      int32_t defaultRowHeight) {
  writer.WriteStartElement(u"sheetData", false);
  if (cells) {
    for (int32_t row = cells->NextRow(0); row < cells->Get_Count(); row = cells->NextRow(row + 1))
      TXlsxCellWriter::WriteRow(writer, *cells, row, context, defaultRowHeight);
  }
  writer.WriteEndElement();
}

void TXlsxCellWriter::WriteRow(TOpenXmlWriter& w, TCellList& cells, int32_t row,
                               const TXlsxSheetSaveContext& context, int32_t defaultRowHeight) {
  const TCellAndRowRecordList* entry = cells.Cells(row);
  if (!entry) return;
  TRowRecord scratch(0);
  const TRowRecord* rowRecord = entry->PeekRowRecord(scratch);
  if (!rowRecord) return;
  w.WriteStartElement(u"row", false);
  w.WriteAtt(u"r", static_cast<int64_t>(row) + 1);
  w.WriteAtt(u"s", rowRecord->Get_XF(), 0);
  w.WriteAtt(u"customFormat", rowRecord->IsFormatted(), false);
  const int32_t height = std::min<int32_t>(rowRecord->Get_Height(), kMaxRowHeight);
  if (height != defaultRowHeight) w.WriteAtt(u"ht", height / 20.0);
  w.WriteAtt(u"customHeight", !rowRecord->IsAutoHeight(), false);
  w.WriteAtt(u"collapsed", rowRecord->IsCollapsed(), false);
  w.WriteAtt(u"hidden", rowRecord->IsHidden(), false);
  w.WriteAtt(u"outlineLevel", rowRecord->GetRowOutlineLevel(), 0);
  w.WriteAtt(u"ph", rowRecord->Get_Phonetic(), false);
  w.WriteAtt(u"thickTop", rowRecord->Get_ThickTop(), false);
  w.WriteAtt(u"thickBot", rowRecord->Get_ThickBottom(), false);
  for (const TCell& cell : entry->Items()) WriteCell(w, cell, row, context, &cells);
  w.WriteFutureStorage(cells.KeptXml(row, -1));
  w.WriteEndElement();
}

void TXlsxCellWriter::WriteCell(TOpenXmlWriter& w, const TCell& cell, int32_t row,
                                const TXlsxSheetSaveContext& context, TCellList* cells) {
  if (cell.Get_IsEmpty()) return;
  const int32_t col = cell.Get_Col();
  const int32_t xf = cell.Get_XF();
  w.WriteStartElement(u"c", false);
  w.WriteAtt(u"r", CellRef(row, col));
  w.WriteAtt(u"s", xf, 0);
  const bool isDate = xf > 0 && static_cast<size_t>(xf) < context.DateFlags.size() &&
                      context.DateFlags[static_cast<size_t>(xf)];
  if (double number = 0; cell.GetInlineNumber(number)) {
    WriteNumberValue(w, number, isDate, context);
  } else if (TFormulaRecord* formula = cell.Get_AsFormula()) {
    WriteFormulaCell(w, *formula, isDate, cells, context);
  } else if (TCellRecord* record = cell.Get_AsCell()) {
    const TXlsxCellForm form = XlsxCellForm(*record, context.Dates1904, isDate);
    if (form.IsInlineString) {
      if (form.Text.size() > static_cast<size_t>(TXlsxSharedStrings::kMaxStringLength))
        XlsMessages::ThrowException(62, {form.Text, TXlsxSharedStrings::kMaxStringLength});
      w.WriteAtt(u"t", form.Type);
      w.WriteStartElement(u"is", false);
      TXlsxRichStringWriter::WriteRichOrPlainText(w, form.Text, {});
      w.WriteEndElement();
    } else if (form.HasValue) {
      w.WriteAtt(u"t", form.Type);
      if (form.IsNumber)
        w.WriteElement(u"v", form.Number);
      else
        w.WriteElement(u"v", form.Text);
    }
  }
  if (cells) w.WriteFutureStorage(cells->KeptXml(row, col));
  w.WriteEndElement();
}
