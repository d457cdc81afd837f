#include "workbook/xlsx/XlsxRecordWriter.h"

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/core/VzNumberFormat.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xlsx/XlsxStylesWriter.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsXml.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxPartMembers.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/pivots/XlsxBiffParts.h"
#include "workbook/xlsx/sheets/XlsxCondFormatWriter.h"
#include "workbook/xlsx/sheets/XlsxExternalLinks.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"
#include "workbook/xlsx/sheets/XlsxTables.h"
#include "workbook/xlsx/styles/XlsxDocProps.h"
#include "workbook/xlsx/styles/XlsxThemePackage.h"

namespace {

/// "There are not visible sheets on the file", as the XLS save says it.
constexpr int32_t kNoSheetToWrite = 42;
constexpr int32_t kInvalidFile = 4;
constexpr UStringView kVbaProjectRel =
    u"http://schemas.microsoft.com/office/2006/relationships/vbaProject";

// Relationship numbers of the workbook part's own parts, after one per sheet.
int32_t SharedStringsNumber(int32_t sheetCount) { return sheetCount + 1; }
int32_t StylesNumber(int32_t sheetCount) { return sheetCount + 2; }
int32_t VbaProjectNumber(int32_t sheetCount) { return sheetCount + 4; }

constexpr int32_t kFileSharingNameOffset = TFileSharingRecord::kUserNameOffset;

// The names of the four attributes that give a password as a salted hash.
struct THashAttributes {
  UStringView AlgorithmName, HashValue, SaltValue, SpinCount;
};

// A password a package gave by its hash, when there is one.
void WritePasswordHash(TOpenXmlWriter& w, const TPackagePasswordHash& hash,
                       const THashAttributes& names) {
  if (hash.IsEmpty()) return;
  w.WriteAtt(names.AlgorithmName, hash.AlgorithmName);
  w.WriteAtt(names.HashValue, hash.HashValue);
  w.WriteAtt(names.SaltValue, hash.SaltValue);
  w.WriteAtt(names.SpinCount, hash.SpinCount, 0);
}

constexpr int32_t kPackageWorkbookNumber = 1;
constexpr int32_t kPackageCoreNumber = 2;
constexpr int32_t kPackageAppNumber = 3;
constexpr int32_t kPackageCustomNumber = 4;

// The workbook's pivot table references with only the entries whose relationships (to pivot
// tables' parts) the package still holds: a pivot table that went took its relationship along.
// A list left naming none goes; an entry that does not read is kept as read (the writer of kept
// elements leaves out a fragment naming a relationship it does not hold).
std::unique_ptr<TFutureStorage> HeldPivotTableReferences(const TFutureStorage* storage,
                                                         const TXlsxRelationshipIds& ids) {
  std::unique_ptr<TFutureStorage> held;
  if (!storage) return held;
  for (int32_t i = 0; i < storage->Get_Count(); ++i) {
    const std::string xml = rtl::ToUtf8(storage->Get_Item(i).Xml());
    const std::optional<std::string> kept = xml_text::WithoutElements(
        xml,
        [&](const xml_text::TTag& tag, const xml_text::TTag*) {
          if (tag.LocalName != "pivotTableReference") return false;
          for (const xml_text::TAttributeSpan& attribute : tag.Attributes) {
            // The relationship id, in whatever prefix the part gives its namespace.
            if (!attribute.Name.ends_with(":id")) continue;
            const std::string id(
                xml.substr(attribute.ValueBegin, attribute.ValueEnd - attribute.ValueBegin));
            if (ids.count(rtl::FromUtf8(id)) == 0) return true;
          }
          return false;
        },
        {"pivotTableReferences", "ext"});
    if (kept && kept->empty()) continue;
    TFutureStorage::Add(held, TRecordPtr<TBaseRecord>(new TFutureStorageRecord(
                                  kept ? rtl::FromUtf8(*kept) : storage->Get_Item(i).Xml())));
  }
  return held;
}

}  // namespace

TXlsxRecordWriter::TXlsxRecordWriter(TOpenXmlWriter& writer, TWorkbook& workbook, TFileProps& props,
                                     const TXlsxSaveSettings& settings)
    : writer_(&writer), workbook_(&workbook), props_(&props), settings_(&settings) {
  drawing_ =
      std::make_unique<TXlsxDrawingWriter>(writer, SheetCount(), workbook.FullDrawingCount());
}

UStringView TXlsxRecordWriter::WorkbookContentType(bool isMacroEnabled, bool isTemplate) {
  if (isMacroEnabled)
    return isTemplate ? u"application/vnd.ms-excel.template.macroEnabled.main+xml"
                      : u"application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  return isTemplate
             ? u"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml"
             : u"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

void TXlsxRecordWriter::Save(bool isMacroEnabled, bool isTemplate) {
  if (!settings_->File) XlsMessages::ThrowException(0);
  TWorkbookGlobals& globals = Get_Globals();
  // A damaged file can load fewer sheet sections than its sheet list names (one sheet swallowing
  // the next); the sheet parts would then be numbered against the wrong entries and the package
  // would not open again. The XLS save refuses such a workbook too.
  if (globals.BoundSheets.Get_Count() != workbook_->Get_Sheets().Get_Count())
    XlsMessages::ThrowException(kInvalidFile);
  // A package must list at least one sheet; one without any cannot be opened again, so a
  // workbook with none to write (none read, or only kinds kept as records) fails here as the XLS
  // save fails, instead of writing an unreadable file.
  bool anySheet = false;
  for (int32_t i = 0; i < globals.BoundSheets.Get_Count() && !anySheet; ++i)
    anySheet = IsWritable(i);
  if (!anySheet) XlsMessages::ThrowException(kNoSheetToWrite);
  // The model is made sound as for any save: unused names dropped, code names given to the sheets
  // of a macro workbook, empty rows and notes fixed, unused pictures dropped, and a visible sheet
  // checked for. The theme part is written on its own below, so no theme record is computed.
  workbook_->PrepareToSave();
  globals.SST.FixRefs();
  // The kept parts take the relationship numbers after every number the model's parts use.
  TXlsxKeptWorkbookParts kept(*writer_, globals,
                              TXlsxExternalLinks::RelationshipNumber(
                                  SheetCount(), TXlsxExternalLinks::LinkCount(globals.References)) +
                                  1,
                              kPackageCustomNumber + 1);
  kept_ = &kept;
  // The pivot tables, query tables and connections of an XLS file, with the numbers after the
  // kept parts' in the workbook part.
  TXlsxBiffParts biff(*workbook_, settings_->OleStorages,
                      [this](int32_t sheet) { return IsWritable(sheet); });
  int32_t nextWorkbookNumber = kept.NextWorkbookNumber();
  biff.NumberWorkbookRelationships(nextWorkbookNumber);
  biff_ = &biff;
  WriteWorkbook(isMacroEnabled, isTemplate);
  kept.WriteCustomXml(*writer_);
  TXlsxSharedStrings::WriteSST(*writer_, globals.SST, *settings_->File,
                               SharedStringsNumber(SheetCount()));
  const TThemeRecord* theme = globals.Theme.get();
  // An unchanged theme goes back as read: a rewrite from the model would lose its formatting and
  // whatever the model does not hold word for word.
  if (const TBytes* original = theme ? theme->GetOriginalPart(settings_->StrictOpenXml) : nullptr)
    drawing_->WriteThemeBytes(*original);
  else
    WriteThemeFromModel(theme);
  kept.WritePivotCaches(*writer_);
  biff.WritePivotCacheParts(*writer_);
  WriteStyles();
  WriteSheetParts();
  TXlsxExternalLinks::WriteExternalLinkParts(*writer_, globals.References, SheetCount());
  kept.WriteConnectionsAndXmlMaps(*writer_, biff.AddedConnections(writer_->Namespaces()));
  biff.WriteConnectionsPart(*writer_);
  if (isMacroEnabled) WriteMacroProject();
  WriteDocProps();
  kept.WriteRest(*writer_);
  kept_ = nullptr;
  biff_ = nullptr;
}

void TXlsxRecordWriter::WriteThemeFromModel(const TThemeRecord* theme) {
  const ITheme standard = theme ? nullptr : TTheme_Create();
  const TThemeKeptXml kept = theme ? ThemeKeptXmlOf(*theme) : TThemeKeptXml{};
  drawing_->WriteTheme(theme ? *theme->Get_Theme() : *standard, kept, false);
}

// ---- the workbook part ---------------------------------------------------------------------

void TXlsxRecordWriter::WriteWorkbook(bool isMacroEnabled, bool isTemplate) {
  TOpenXmlWriter& w = *writer_;
  w.CreatePart(TOpenXmlManager::WorkbookPartUri().Text,
               WorkbookContentType(isMacroEnabled, isTemplate));
  w.CreateRelationshipFromUri(u"", w.Namespaces().OfficeDocumentRel, kPackageWorkbookNumber);
  w.WriteStartDocument(u"workbook", true);
  if (settings_->StrictOpenXml) w.WriteAtt(u"conformance", u"strict");
  WriteFileVersion();
  WriteFileSharing();
  WriteWorkbookPr();
  WriteWorkbookProtection();
  WriteBookViews();
  WriteSheets();
  TXlsxExternalLinks::WriteExternalReferences(w, Get_Globals().References, SheetCount());
  WriteDefinedNames();
  WriteCalcPr();
  // What a loaded workbook part held beyond these elements goes back at its end, naming the kept
  // parts by the ids they are written with; the pivot caches' list among them.
  static constexpr std::array<UStringView, 8> kAfterCalcPr = {
      u"oleSize",       u"customWorkbookViews", u"pivotCaches",    u"smartTagPr",
      u"smartTagTypes", u"webPublishing",       u"fileRecoveryPr", u"webPublishObjects"};
  TXlsxKeptElements rest(Get_Globals().Get_FutureStorage(), kAfterCalcPr, &kept_->WorkbookIds());
  rest.WriteBefore(w, u"pivotCaches");
  rest.Discard(u"pivotCaches");  // the caches' list is the model's
  std::function<void(TOpenXmlWriter&)> biffCaches;
  if (biff_->HasPivotCaches())
    biffCaches = [this](TOpenXmlWriter& writer) { biff_->WritePivotCacheEntries(writer); };
  TXlsxPartMembers::WritePivotCachesElement(w, Get_Globals(), kept_->WorkbookIds(), biffCaches);
  rest.WriteRest(w);
  WriteExtLst();
  w.WriteEndDocument();
}

void TXlsxRecordWriter::WriteFileVersion() {
  TOpenXmlWriter& w = *writer_;
  w.WriteStartElement(u"fileVersion");
  w.WriteAtt(u"appName", u"xl");
  w.WriteAtt(u"rupBuild", u"4506");
  w.WriteAtt(u"lastEdited", u"4");
  w.WriteAtt(u"lowestEdited", u"4");
  w.WriteAtt(u"codeName", settings_->FileVersionCodeName);
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteFileSharing() {
  const TxBaseRecord* sharing = Get_Globals().FileEncryption.Get_FileSharing();
  if (!sharing || sharing->Data.size() < static_cast<size_t>(kFileSharingNameOffset)) return;
  TOpenXmlWriter& w = *writer_;
  w.WriteStartElement(u"fileSharing");
  w.WriteAtt(u"readOnlyRecommended", sharing->GetWord(0) == 1, false);
  UString user;
  // Read leniently: a name cut by the end of the record keeps what is there.
  if (sharing->Data.size() > static_cast<size_t>(kFileSharingNameOffset))
    StrOps::GetSimpleString(true, sharing->Data, kFileSharingNameOffset, false, 0, user);
  w.WriteAtt(u"userName", user);
  if (sharing->GetWord(2) != 0) w.WriteAttHex(u"reservationPassword", 4, sharing->GetWord(2));
  if (const auto* read = dynamic_cast<const TFileSharingRecord*>(sharing))
    WritePasswordHash(w, read->PackageHash,
                      {u"algorithmName", u"hashValue", u"saltValue", u"spinCount"});
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteWorkbookPr() {
  TOpenXmlWriter& w = *writer_;
  TWorkbookGlobals& g = Get_Globals();
  w.WriteStartElement(u"workbookPr", false);
  w.WriteAtt(u"autoCompressPictures", g.Get_AutoCompressPictures(), true);
  w.WriteAtt(u"backupFile", g.Backup, false);
  w.WriteAtt(u"checkCompatibility", g.Get_CheckCompatibility(), false);
  w.WriteAtt(u"codeName", g.Get_CodeName());
  w.WriteAtt(u"date1904", g.Dates1904, false);
  if (g.Theme && g.Theme->Get_Theme()) {
    const int32_t version = g.Theme->Get_Theme()->Get_ThemeVersion();
    if (version != 0) w.WriteAtt(u"defaultThemeVersion", version);
  }
  const TBookExtRecord* bookExt = g.Get_BookExt();
  if (bookExt) {
    w.WriteAtt(u"filterPrivacy", bookExt->Get_FilterPrivacy(), false);
    w.WriteAtt(u"hidePivotFieldList", bookExt->Get_HidePivotList(), false);
    w.WriteAtt(u"promptedSolutions", bookExt->Get_BuggedUserAboutSolution(), false);
    w.WriteAtt(u"publishItems", bookExt->Get_PublishedBookItems(), false);
  }
  w.WriteAtt(u"refreshAllConnections", g.RefreshAll, false);
  w.WriteAtt(u"saveExternalLinkValues", g.Get_SaveExternalLinkValues(), true);
  w.WriteAtt(u"showBorderUnselectedTables", !g.Get_HideBorderUnselLists(), true);
  if (bookExt) w.WriteAtt(u"showInkAnnotation", bookExt->Get_ShowInkAnnotation(), true);
  if (g.HideObj == 1) w.WriteAtt(u"showObjects", u"placeholders");
  if (g.HideObj == 2) w.WriteAtt(u"showObjects", u"none");
  if (bookExt) w.WriteAtt(u"showPivotChartFilter", bookExt->Get_ShowPivotChartFilter(), false);
  const int32_t updateLinks = static_cast<int32_t>(g.Get_UpdateLinks());
  if (updateLinks == 1) w.WriteAtt(u"updateLinks", u"never");
  if (updateLinks == 2) w.WriteAtt(u"updateLinks", u"always");
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteWorkbookProtection() {
  TOpenXmlWriter& w = *writer_;
  const TWorkbookProtection& p = Get_Globals().WorkbookProtection;
  const bool structure = p.Protect && p.Protect->Get_Protected();
  const bool windows = p.WindowProtect && p.WindowProtect->Get_Protected();
  const bool revisions = p.Prot4Rev && p.Prot4Rev->Get_Protected();
  const TPasswordRecord* password = p.Password.get();
  const uint16_t revisionsHash = p.Prot4RevPass ? p.Prot4RevPass->GetHash() : 0;
  const TPackagePasswordHash noHash;
  const TPackagePasswordHash& revisionsPackageHash =
      p.Prot4RevPass ? p.Prot4RevPass->PackageHash : noHash;
  if (!structure && !windows && !revisions && !(password && password->Get_HasAnyValue()) &&
      revisionsHash == 0 && revisionsPackageHash.IsEmpty())
    return;
  w.WriteStartElement(u"workbookProtection", false);
  // A password read with both a verifier and a hash keeps both.
  if (password && password->Get_HasXlsValue())
    w.WriteAttHex(u"workbookPassword", 4, password->GetHash());
  if (revisionsHash != 0) w.WriteAttHex(u"revisionsPassword", 4, revisionsHash);
  w.WriteAtt(u"lockStructure", structure, false);
  w.WriteAtt(u"lockWindows", windows, false);
  w.WriteAtt(u"lockRevision", revisions, false);
  WritePasswordHash(w, revisionsPackageHash,
                    {u"revisionsAlgorithmName", u"revisionsHashValue", u"revisionsSaltValue",
                     u"revisionsSpinCount"});
  if (password && password->Get_HasXlsxValue())
    WritePasswordHash(
        w, {password->AlgorithmName, password->HashValue, password->SaltValue, password->SpinCount},
        {u"workbookAlgorithmName", u"workbookHashValue", u"workbookSaltValue",
         u"workbookSpinCount"});
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteBookViews() {
  TOpenXmlWriter& w = *writer_;
  w.WriteStartElement(u"bookViews");
  for (const TRecordPtr<TWindow1Record>& window : Get_Globals().Window1) {
    if (!window) continue;
    const int32_t options = window->Get_Options();
    w.WriteStartElement(u"workbookView", false);
    if (window->Get_ActiveSheet() > 0) w.WriteAtt(u"activeTab", window->Get_ActiveSheet());
    if (window->Get_FirstSheetVisible() > 0)
      w.WriteAtt(u"firstSheet", window->Get_FirstSheetVisible());
    w.WriteAtt(u"xWindow", window->Get_xWin());
    w.WriteAtt(u"yWindow", window->Get_yWin());
    w.WriteAtt(u"windowWidth", window->Get_dxWin());
    w.WriteAtt(u"windowHeight", window->Get_dyWin());
    w.WriteAtt(u"tabRatio", window->Get_TabRatio(), 600);
    w.WriteAtt(u"minimized", (options & 0x02) != 0, false);
    w.WriteAtt(u"showHorizontalScroll", (options & 0x08) != 0, true);
    w.WriteAtt(u"showVerticalScroll", (options & 0x10) != 0, true);
    w.WriteAtt(u"showSheetTabs", (options & 0x20) != 0, true);
    w.WriteAtt(u"autoFilterDateGrouping", (options & 0x40) == 0, true);
    if (options & 0x04)
      w.WriteAtt(u"visibility", u"veryHidden");
    else if (options & 0x01)
      w.WriteAtt(u"visibility", u"hidden");
    w.WriteFutureStorage(window->Get_FutureStorage());
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

bool TXlsxRecordWriter::IsWritable(int32_t sheetIndex) {
  TSheetList& sheets = workbook_->Get_Sheets();
  if (sheetIndex >= sheets.Get_Count()) return false;
  const TSheet* sheet = sheets.Get_Item(sheetIndex);
  // A sheet kept as records (an unsupported kind, or a chart sheet whose chart cannot be read)
  // has nothing its part could be written from, unless its part was kept as read.
  if (dynamic_cast<const TVzUnsupportedSheet*>(sheet) == nullptr || sheet->KeptSheetPart)
    return true;
  TChartInfo chart;
  return TXlsxChartWriter::ReadSheetChart(*sheet, chart);
}

void TXlsxRecordWriter::WriteSheets() {
  TOpenXmlWriter& w = *writer_;
  TBoundSheetList& bound = Get_Globals().BoundSheets;
  w.WriteStartElement(u"sheets");
  for (int32_t i = 0; i < bound.Get_Count(); ++i) {
    if (!IsWritable(i)) continue;
    const TBoundSheetRecord* record = bound.Get_BoundSheets().Get_Item(i);
    w.WriteStartElement(u"sheet", false);
    w.WriteAtt(u"name", record->Get_SheetName(), false);
    w.WriteAtt(u"sheetId", static_cast<int64_t>(bound.GetTabId(i)));
    const int32_t options = record->Get_OptionFlags();
    if (options & 0x02)
      w.WriteAtt(u"state", u"veryHidden");
    else if (options & 0x01)
      w.WriteAtt(u"state", u"hidden");
    w.WriteRelationship(u"id", i + 1);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteDefinedNames() {
  TOpenXmlWriter& w = *writer_;
  TWorkbookGlobals& g = Get_Globals();
  // Other workbooks are named by their link numbers.
  const TPackageFormulaContext packageContext(*workbook_);
  const TFormulaContext& context = packageContext.Get();
  w.WriteStartElement(u"definedNames");
  for (int32_t i = 0; i < g.Names.Get_Count(); ++i) {
    const TNameRecord* name = g.Names.Get_Item(i);
    if (!name) continue;
    const UString& text = name->Get_Name();
    // A filter-database name stays after its filter is removed, as the spreadsheet keeps it; one
    // for a sheet that does not exist has nothing to stand for.
    if (text.size() == 1 && text[0] == TBuiltInNames::FilterDatabase) {
      const int32_t sheet = name->SheetIndex;
      if (sheet < 0 || sheet >= workbook_->Get_Sheets().Get_Count()) continue;
    }
    UString formula = name->HasFormulaData() ? TFormulaConvertInternalToText::AsXlsxString(
                                                   name->Get_FormulaData(), context, -1, -1)
                                             : UString();
    // A built-in or function name may have no formula (the Database name of the oldest files,
    // the functions of a workbook's macros): it is kept with an empty definition rather than
    // lost. A user's name without one stands for nothing.
    if (formula.empty() && !name->Get_StandsWithoutFormula()) continue;
    // A definition the package reader would refuse (too long, nested too deeply) is not written:
    // the name stays, pointing nowhere, so the formulas that use it still read and the copy opens.
    if (!TFormulaConvertTextToInternal::FitsLimits(formula)) formula = u"#REF!";
    w.WriteStartElement(u"definedName", false);
    w.WriteAtt(u"name", TBuiltInNames::IsBuiltIn(text)
                            ? UString(TBuiltInNames::XlsxName(static_cast<int32_t>(text[0])))
                            : text);
    const int32_t options = name->OptionFlags;
    w.WriteAtt(u"hidden", (options & 0x0001) != 0, false);
    w.WriteAtt(u"function", (options & 0x0002) != 0, false);
    w.WriteAtt(u"vbProcedure", (options & 0x0004) != 0, false);
    w.WriteAtt(u"xlm", (options & 0x0008) != 0, false);
    const int32_t functionGroup = (options >> 6) & 0x3F;
    if (functionGroup > 0) w.WriteAtt(u"functionGroupId", functionGroup);
    w.WriteAtt(u"publishToServer", (options & 0x2000) != 0, false);
    w.WriteAtt(u"workbookParameter", (options & 0x4000) != 0, false);
    w.WriteAtt(u"shortcutKey", name->KeyboardShortcut);
    if (name->SheetIndex >= 0) w.WriteAtt(u"localSheetId", name->SheetIndex);
    w.WriteAtt(u"customMenu", name->Menu);
    w.WriteAtt(u"description", name->Description);
    w.WriteAtt(u"help", name->HelpTopic);
    w.WriteAtt(u"statusBar", name->StatusText);
    w.WriteAtt(u"comment", name->Comment);
    w.WriteString(formula);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteExtLst() {
  TOpenXmlWriter& w = *writer_;
  const TWorkbookGlobals& g = Get_Globals();
  if (!g.HasExtLst()) return;
  w.WriteStartElement(u"extLst");
  const std::unique_ptr<TFutureStorage> pivotTableReferences =
      HeldPivotTableReferences(g.Get_PivotTableReferencesExtLst(), kept_->WorkbookIds());
  for (const TFutureStorage* storage :
       {g.Get_WorkbookPrExtLst(), static_cast<const TFutureStorage*>(pivotTableReferences.get()),
        g.Get_PivotCachesExtLst(false), g.Get_PivotCachesExtLst(true), g.Get_UnknownExtLst()}) {
    // An empty list kept whole adds nothing; an extension that names a relationship (slicer and
    // timeline caches) names it by the id its kept part is written with.
    static constexpr std::array<UStringView, 2> kExt = {u"ext", u"extLst"};
    TXlsxKeptElements kept(storage, kExt, &kept_->WorkbookIds());
    kept.Discard(u"extLst");
    kept.WriteRest(w);
  }
  w.WriteEndElement();
}

void TXlsxRecordWriter::WriteCalcPr() {
  TOpenXmlWriter& w = *writer_;
  TWorkbookGlobals& g = Get_Globals();
  const TCalcOptions& calc = g.CalcOptions;
  w.WriteStartElement(u"calcPr");
  const int32_t version = g.RecalcVersion;
  if (version == 1) {
    const TRecalcIdRecord* recalcId = g.Get_RecalcId();
    if (recalcId && recalcId->Get_RecalcId() != 0) w.WriteAtt(u"calcId", recalcId->Get_RecalcId());
  } else if (version != 0) {
    w.WriteAtt(u"calcId", TRecalcIdRecord::GetBuildId(version));
  }
  // CALCMODE stores "automatic except tables" as -1 (0xFFFF).
  if (calc.CalcMode == 0) w.WriteAtt(u"calcMode", u"manual");
  if (calc.CalcMode == 0xFFFF || calc.CalcMode == 2) w.WriteAtt(u"calcMode", u"autoNoTable");
  const bool fullCalcOnLoad =
      settings_->CalcOnLoadMode == 1 ||
      (settings_->CalcOnLoadMode == 0 && settings_->NeedsRecalc && settings_->KeptFullCalcOnLoad);
  if (fullCalcOnLoad) w.WriteAtt(u"fullCalcOnLoad", true);
  if (!calc.A1) w.WriteAtt(u"refMode", u"R1C1");
  w.WriteAtt(u"iterate", calc.Iteration, false);
  w.WriteAtt(u"iterateCount", calc.CalcCount, 100);
  if (std::fabs(calc.Delta - 0.001) > 1e-19) w.WriteAtt(u"iterateDelta", calc.Delta);
  w.WriteAtt(u"fullPrecision", !g.PrecisionAsDisplayed, true);
  w.WriteAtt(u"calcOnSave", calc.SaveRecalc, true);
  const int32_t threads = g.Get_MultithreadRecalc();
  w.WriteAtt(u"concurrentCalc", threads != 0, true);
  if (threads > 0) w.WriteAtt(u"concurrentManualCount", threads);
  w.WriteAtt(u"forceFullCalc", g.Get_ForceFullRecalc(), false);
  w.WriteEndElement();
}

// ---- the other parts -----------------------------------------------------------------------

void TXlsxRecordWriter::WriteStyles() {
  TOpenXmlWriter& w = *writer_;
  w.CreatePart(TOpenXmlManager::StylesPartUri().Text, kStylesContentType);
  w.CreateRelationshipFromUri(TOpenXmlManager::WorkbookPartUri().Text, w.Namespaces().StylesRel,
                              StylesNumber(SheetCount()));
  static const TXlsxStylesKept kNothingKept;
  const TXlsxStylesKept& kept = settings_->StylesKept ? *settings_->StylesKept : kNothingKept;
  // The formats of the sheets' conditional formatting rules follow the workbook's own, sheet by
  // sheet in the order WriteSheetParts numbers them.
  firstCondFormatDxf_ = static_cast<int32_t>(Get_Globals().Formats.XlsxDxfs.size());
  TXlsxExtraDxfs extra;
  TSheetList& sheets = workbook_->Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count() && i < SheetCount(); ++i)
    if (IsWritable(i)) extra.Count += TXlsxCondFormatWriter::DxfCount(*sheets.Get_Item(i));
  // Those of the pivot tables' formats of an XLS file after them.
  if (biff_) {
    biff_->SetFirstPivotDxf(firstCondFormatDxf_ + extra.Count);
    extra.Count += biff_->PivotDxfCount();
  }
  TDxfNumberFormats numberFormats(Get_Globals().Formats.Formats);
  extra.Write = [&](TOpenXmlWriter& writer) {
    for (int32_t i = 0; i < sheets.Get_Count() && i < SheetCount(); ++i)
      if (IsWritable(i))
        TXlsxCondFormatWriter::WriteDxfs(writer, *sheets.Get_Item(i), numberFormats);
    if (biff_) biff_->WritePivotDxfs(writer, numberFormats);
  };
  TXlsxStylesWriter::WriteStyles(w, Get_Globals().Formats, kept, &extra);
}

void TXlsxRecordWriter::WriteSheetParts() {
  TWorkbookGlobals& g = Get_Globals();
  TXlsxSheetSaveContext context;
  context.Dates1904 = g.Dates1904;
  context.WindowProtect =
      g.WorkbookProtection.WindowProtect && g.WorkbookProtection.WindowProtect->Get_Protected();
  const TPackageFormulaContext packageContext(*workbook_);
  context.FormulaContext = packageContext.Get();
  if (settings_->StrictOpenXml) {
    const TXFRecordList& xfs = g.Formats.CellXFs;
    context.DateFlags.resize(static_cast<size_t>(xfs.Get_Count()));
    for (int32_t i = 0; i < xfs.Get_Count(); ++i) {
      const TXFRecord* xf = xfs.Get_Item(i);
      context.DateFlags[static_cast<size_t>(i)] =
          xf && TVzNumberFormat::HasDateOrTime(g.Formats.Formats.Format(xf->Get_FormatIndex()));
    }
  }
  TXlsxSheetDrawingWriter drawings(g);
  drawings.SetChartFormulas(&context.FormulaContext, g.Dates1904);
  const auto pivotChartSource = [&](const UString& view, const TXlsCellRange& cells) {
    return biff_ ? biff_->PivotChartSource(view, cells, settings_->FileName) : UString();
  };
  drawings.SetPivotChartSources(pivotChartSource);
  context.Drawings = &drawings;
  context.Fonts = &g.Formats.Fonts;
  context.Strict = settings_->StrictOpenXml;
  context.OleStorages = settings_->OleStorages;
  context.References = &g.References;
  context.BiffParts = biff_;
  TSheetList& sheets = workbook_->Get_Sheets();
  int32_t nextDxf = firstCondFormatDxf_;
  for (int32_t i = 0; i < sheets.Get_Count() && i < SheetCount(); ++i) {
    if (!IsWritable(i)) continue;
    if (const TKeptPart* whole = sheets.Get_Item(i)->KeptSheetPart.get()) {
      // Its charts' formulas are written into the kept chart parts as edits left them.
      TXlsxKeptAnchorsXml::Commit(*sheets.Get_Item(i), context.FormulaContext);
      WriteKeptSheet(*whole, i);
      continue;
    }
    if (TChartInfo chart; TXlsxChartWriter::ReadSheetChart(*sheets.Get_Item(i), chart)) {
      if (!chart.PivotView.empty())
        chart.PivotSource = pivotChartSource(chart.PivotView, chart.PivotViewCells);
      // The text boxes, shapes, pictures and charts drawn on the chart join its anchor in the
      // sheet's drawing part.
      const std::unique_ptr<TSheet> page =
          TXlsxSheetDrawingWriter::ChartSheetObjects(*sheets.Get_Item(i));
      const std::vector<TDrawingShapeInfo> objects =
          page ? drawings.Shapes(*page) : std::vector<TDrawingShapeInfo>();
      TXlsxChartWriter::TChartPageWriter writePage;
      if (!objects.empty())
        writePage = [&](const UString& drawingName, int64_t cx, int64_t cy,
                        const std::function<void()>& writeChartAnchor) {
          drawings.WriteChartPage(*writer_, drawingName, *page, objects, cx, cy, writeChartAnchor);
        };
      TXlsxSheetWriter::WriteChartSheet(
          *writer_, *sheets.Get_Item(i), context, i + 1, i + 1, chart.SizedWithWindow,
          [&](const UString& sheetPart, int32_t drawingNumber) {
            TXlsxChartWriter::WriteChartSheetDrawing(
                *writer_, sheetPart, drawingNumber, i + 1, chart, context.FormulaContext,
                &g.Formats, g.Dates1904, writePage, drawings.ChartPictures(*writer_));
          });
      continue;
    }
    TXlsxSheetSource source;
    source.Sheet = sheets.Get_Item(i);
    if (i < g.Get_SheetCount()) source.Name = g.GetSheetName(i);
    source.FirstCondFormatDxf = nextDxf;
    nextDxf += TXlsxCondFormatWriter::DxfCount(*source.Sheet);
    const auto index = static_cast<size_t>(i);
    source.Columns = index < settings_->SheetColumns.size() ? settings_->SheetColumns[index]
                                                            : source.Sheet->Columns.get();
    if (index < settings_->SheetPageSetups.size())
      source.PageSetup = settings_->SheetPageSetups[index];
    context.FormulaContext.Sheet = i;
    TXlsxSheetWriter::WriteSheet(*writer_, source, context, i + 1, i + 1);
    context.FormulaContext.Sheet = -1;
  }
}

void TXlsxRecordWriter::WriteKeptSheet(const TKeptPart& part, int32_t sheetIndex) {
  TOpenXmlWriter& w = *writer_;
  w.WriteAllParts(w.GetRId(sheetIndex + 1), TOpenXmlManager::WorkbookPartUri().Text, part);
}

void TXlsxRecordWriter::WriteMacroProject() {
  if (settings_->VbaProject.empty()) return;
  TOpenXmlWriter& w = *writer_;
  w.WritePart(TOpenXmlManager::VbaProjectPartUri().Text, kVbaProjectContentType,
              settings_->VbaProject);
  const UString& workbook = TOpenXmlManager::WorkbookPartUri().Text;
  w.CreateRelationshipToUri(
      workbook,
      TOpenXmlWriter::MakeRelativeUri(workbook, TOpenXmlManager::VbaProjectPartUri().Text), 0,
      kVbaProjectRel, w.GetRId(VbaProjectNumber(SheetCount())));
}

void TXlsxRecordWriter::WriteDocProps() {
  TOpenXmlWriter& w = *writer_;
  TXlsxAppPropsInfo info;
  TBoundSheetList& bound = Get_Globals().BoundSheets;
  for (int32_t i = 0; i < bound.Get_Count(); ++i) {
    if (bound.Get_BoundSheets().GetSheetVisible(i) == TXlsSheetVisible::Visible)
      info.VisibleSheetNames.push_back(bound.Get_BoundSheets().GetSheetName(i));
  }
  info.HasWorkbookPassword = settings_->HasWorkbookPassword;
  info.ReadOnlyRecommended = settings_->ReadOnlyRecommended;
  info.SharedWorkbookHasPassword = settings_->SharedWorkbookHasPassword;
  TXlsxDocProps::WriteCoreFileProperties(w, *props_, settings_->OleSource, kPackageCoreNumber);
  TXlsxDocProps::WriteExtendedFileProperties(w, *props_, settings_->OleSource, info,
                                             kPackageAppNumber);
  TXlsxDocProps::WriteCustomFileProperties(w, *props_, kPackageCustomNumber);
}

void SaveWorkbookAsXlsx(rtl::TStream& stream, TWorkbook& workbook, TFileProps& props,
                        const TXlsxSaveSettings& settings, bool isMacroEnabled, bool isTemplate) {
  TOpenXmlWriter writer(&stream, settings.XlsxExtraCompatibility,
                        TOpenXmlNamespaces::GetNamespaces(settings.StrictOpenXml));
  {
    TXlsxRecordWriter records(writer, workbook, props, settings);
    records.Save(isMacroEnabled, isTemplate);
  }
  writer.Close();
}
