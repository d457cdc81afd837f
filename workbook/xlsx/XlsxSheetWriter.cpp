#include "workbook/xlsx/XlsxSheetWriter.h"

#include <algorithm>

#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsFormulaRecords.h"
#include "workbook/model/XlsRowRecord.h"
#include "workbook/model/XlsWindowRecords.h"
#include "workbook/xlsx/XlsxSharedStrings.h"

namespace {

constexpr UStringView kMacroSheetNamespace = u"http://schemas.microsoft.com/office/excel/2006/main";
/// Rows are never written taller than this (twips).
constexpr int32_t kMaxRowHeight = 8192;
/// Column widths above this many characters are not valid in a package.
constexpr double kMaxColumnWidth = 255;
constexpr int32_t kMaxColumns = 16384;
/// The standard width of a column that has no information of its own: 8.43 characters.
constexpr int32_t kStandardDefaultColWidth = 2340;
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

// The first WINDOW2 of the sheet's window records, read into its typed form.
std::unique_ptr<TWindow2Record> FindWindow2(const TSheet& sheet) {
  for (int32_t i = 0; i < sheet.Window.Get_Count(); ++i) {
    const TxBaseRecord* record = sheet.Window.Get_Item(i);
    if (record && record->Id == BiffId::kWindow2)
      return std::make_unique<TWindow2Record>(record->Id, record->Data);
  }
  return nullptr;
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

void WriteSheetPr(TOpenXmlWriter& w, const TSheet& sheet) {
  w.WriteStartElement(u"sheetPr");
  const TSheetGlobals* globals = sheet.SheetGlobals.get();
  if (globals && globals->Sync)
    w.WriteAtt(u"syncRef", CellRef(globals->Sync->Row, globals->Sync->Col));
  if (globals) {
    w.WriteAtt(u"syncHorizontal", globals->WsBool.SyncHoriz, false);
    w.WriteAtt(u"syncVertical", globals->WsBool.SyncVert, false);
    w.WriteAtt(u"transitionEntry", globals->WsBool.AltFormulaEntries, false);
    w.WriteAtt(u"transitionEvaluation", globals->WsBool.AltExprEval, false);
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

void WriteSheetViews(TOpenXmlWriter& w, const TSheet& sheet, const TXlsxSheetSaveContext& context,
                     int32_t kind) {
  w.WriteStartElement(u"sheetViews");
  w.WriteStartElement(u"sheetView", false);
  w.WriteAtt(u"windowProtection", context.WindowProtect, false);
  if (const std::unique_ptr<TWindow2Record> window = FindWindow2(sheet)) {
    const int32_t options = window->Get_Flags();
    w.WriteAtt(u"showFormulas", window->Get_ShowFormulaText(), false);
    w.WriteAtt(u"showGridLines", window->Get_ShowGridLines(), true);
    w.WriteAtt(u"showRowColHeaders", (options & 0x0004) != 0, true);
    w.WriteAtt(u"showZeros", (options & 0x0010) != 0, true);
    w.WriteAtt(u"rightToLeft", (options & 0x0040) != 0, false);
    w.WriteAtt(u"tabSelected", window->Get_Selected(), false);
    w.WriteAtt(u"showOutlineSymbols", (options & 0x0080) != 0, true);
    w.WriteAtt(u"defaultGridColor", (options & 0x0020) != 0, true);
    if (options & 0x0800) w.WriteAtt(u"view", u"pageBreakPreview");
    if (kind != 1)
      w.WriteAtt(u"topLeftCell", CellRef(window->Get_FirstRow(), window->Get_FirstCol()));
    const int32_t colorId =
        window->GetGridLinesColor().GetBiff8ColorIndex(nullptr, TAutomaticColor::DefaultForeground);
    if (colorId != TWindow2Record::kAutomaticColorIndex) w.WriteAtt(u"colorId", colorId);
    w.WriteAtt(u"zoomScaleNormal", window->Get_SheetZoomNormalView(), 0);
    w.WriteAtt(u"zoomScaleSheetLayoutView", window->Get_SheetZoomPageBreakPreview(), 0);
  }
  w.WriteAtt(u"workbookViewId", 0);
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
  int32_t rowLevel = source.Cells ? source.Cells->CalcRowGuts() : 0;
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

void WriteSetup(TOpenXmlWriter& w, TSetupRecord& setup, int32_t printerSettingsNumber) {
  const bool initialised = !setup.Get_PrintOptionsNotInit();
  const int32_t options = setup.GetPrintOptions(true);
  w.WriteStartElement(u"pageSetup");
  if (initialised) {
    w.WriteAtt(u"paperSize", setup.Get_PaperSize(), 1);
    w.WriteAtt(u"scale", setup.Get_Scale(), 100);
  }
  if (const std::optional<int32_t> start = setup.Get_PageStart())
    w.WriteAtt(u"firstPageNumber", *start);
  w.WriteAtt(u"fitToWidth", setup.Get_FitWidth(), 1);
  w.WriteAtt(u"fitToHeight", setup.Get_FitHeight(), 1);
  if (options & 0x0001) w.WriteAtt(u"pageOrder", u"overThenDown");
  if (!initialised) w.WriteAtt(u"usePrinterDefaults", false);
  w.WriteAtt(u"blackAndWhite", (options & 0x0008) != 0, false);
  w.WriteAtt(u"draft", (options & 0x0010) != 0, false);
  if (initialised) w.WriteAtt(u"orientation", (options & 0x0002) ? u"portrait" : u"landscape");
  w.WriteAtt(u"useFirstPageNumber", (options & 0x0080) != 0, false);
  if (options & 0x0020) w.WriteAtt(u"cellComments", (options & 0x0200) ? u"atEnd" : u"asDisplayed");
  switch ((options >> 10) & 3) {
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
  const TSheetRelationship rel =
      writer.GetSheetRelationship(kind, source.Sheet->Get_International());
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
  WriteActualSheet(writer, source, context);
  writer.WriteEndDocument();
  // Related parts, numbered from the sheet's first relationship on (no hyperlinks are written).
  const std::vector<uint8_t> printerSettings = PrinterSettingsBytes(source.PageSetup);
  if (!printerSettings.empty()) {
    const UString name =
        u"/xl/printerSettings/printerSettings" + rtl::IntToStr(sheetNumber) + u".bin";
    writer.WritePart(name, kPrinterSettingsContentType, printerSettings);
    writer.CreateRelationshipToUri(rel.PartName,
                                   TOpenXmlWriter::MakeRelativeUri(rel.PartName, name), 0,
                                   writer.Namespaces().PrinterSettingsRel, writer.GetRId(1));
  }
}

void TXlsxSheetWriter::WriteActualSheet(TOpenXmlWriter& writer, const TXlsxSheetSource& source,
                                        const TXlsxSheetSaveContext& context) {
  TSheet& sheet = *source.Sheet;
  const int32_t kind = SheetKind(sheet);
  WriteSheetPr(writer, sheet);
  if (kind != 1 && kind != 2 && source.Cells) WriteDimension(writer, *source.Cells);
  WriteSheetViews(writer, sheet, context, kind);
  if (kind != 1) WriteSheetFormatPr(writer, sheet, source);
  if (kind != 1 && kind != 2) WriteCols(writer, source.Columns);
  WriteSheetData(writer, source.Cells, context, DefaultRowHeight(sheet));
  if (kind != 1 && kind != 2) WriteMergeCells(writer, sheet.MergedCells);
  WritePageSetup(writer, sheet, source.PageSetup,
                 PrinterSettingsBytes(source.PageSetup).empty() ? 0 : 1);
  writer.WriteFutureStorage(sheet.Get_FutureStorage());
}

void TXlsxSheetWriter::WritePageSetup(TOpenXmlWriter& w, const TSheet& sheet,
                                      const TPageSetup* setup, int32_t printerSettingsNumber) {
  const TSheetGlobals* globals = sheet.SheetGlobals.get();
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
  if (!setup) return;
  TSetupRecord* record = setup->Setup.get();
  const double header = record ? record->Get_HeaderMargin() : TPageSetup::kUnsetMargin;
  const double footer = record ? record->Get_FooterMargin() : TPageSetup::kUnsetMargin;
  // A margin the model holds as unset (negative) leaves all of them to the reader's defaults.
  if (setup->LeftMargin >= 0 && setup->RightMargin >= 0 && setup->TopMargin >= 0 &&
      setup->BottomMargin >= 0 && header >= 0 && footer >= 0) {
    w.WriteStartElement(u"pageMargins", false);
    w.WriteAtt(u"left", setup->LeftMargin);
    w.WriteAtt(u"right", setup->RightMargin);
    w.WriteAtt(u"top", setup->TopMargin);
    w.WriteAtt(u"bottom", setup->BottomMargin);
    w.WriteAtt(u"header", header);
    w.WriteAtt(u"footer", footer);
    w.WriteEndElement();
  }
  if (record) WriteSetup(w, *record, printerSettingsNumber);
  WriteHeaderFooter(w, setup->HeaderAndFooter);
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
    for (int32_t row = 0; row < cells->Get_Count(); ++row)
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
  if (cell.IsRK()) {
    WriteNumberValue(w, RKNumber::Decode(cell.Get_RK()), isDate, context);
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
  w.WriteEndElement();
}
