#include "workbook/model/XlsWorkbook.h"

#include <algorithm>
#include <set>

#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/model/XlsWorkbookTableFormulas.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsVirtualReader.h"
#include "workbook/model/globals/XlsPivotSources.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/sheet/XlsCondFormat.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

constexpr int32_t kInvalidFile = 4;
constexpr int32_t kHiddenSheetSelected = 41;
constexpr int32_t kNoVisibleSheet = 42;

// Whether the sheet may hold objects with formulas whose name references the model does not read;
// such a sheet counts as using every name, so no name it may need is deleted. The formulas of
// conditional formats and validations are read (and renumbered) when they can be.
bool MayUseNamesUnread(const TSheet& sheet) {
  return sheet.CondFormats.MayUseNamesUnread() || sheet.DataValidations.MayUseNamesUnread() ||
         !sheet.Drawing.IsEmpty() || !sheet.PivotViews.IsEmpty() ||
         !sheet.XlsxPivotTables.IsEmpty() || !sheet.Features.IsEmpty() ||
         !sheet.Unknown.IsEmpty() || !sheet.SortAndFilter.IsEmpty();
}

// "0" for an empty run; leading zeros dropped.
UString IncrementDecimal(UStringView digits) {
  size_t first = 0;
  while (first < digits.size() && digits[first] == u'0') ++first;
  UString number(digits.substr(first));
  if (number.empty()) number = u"0";
  for (size_t i = number.size(); i-- > 0;) {
    if (number[i] != u'9') {
      ++number[i];
      return number;
    }
    number[i] = u'0';
  }
  return u"1" + number;
}

TSheet* SheetOf(const TSheetList* list, int32_t index) {
  if (!list || index < 0 || index >= list->Get_Count()) return nullptr;
  return list->Get_Item(index);
}

}  // namespace

// The copy context of sheets named by their positions in sheet lists; it lives with the list,
// which the context's own unit sits below.
TSheetInfo::TSheetInfo(int32_t insSheet, int32_t sourceFormulaSheet, int32_t destFormulaSheet,
                       TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
                       const TSheetList* sourceList, const TSheetList* destList, bool semiAbsolute)
    : TSheetInfo(insSheet, sourceFormulaSheet, destFormulaSheet, sourceGlobals, destGlobals,
                 SheetOf(sourceList, sourceFormulaSheet), SheetOf(destList, destFormulaSheet),
                 semiAbsolute) {}

TSheet* TSheetList::Get_Item(int32_t index) const {
  if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
  return items_[static_cast<size_t>(index)].get();
}

int32_t TSheetList::Add(std::unique_ptr<TSheet> sheet) {
  items_.push_back(std::move(sheet));
  return Get_Count() - 1;
}

void TSheetList::Insert(int32_t index, std::unique_ptr<TSheet> sheet) {
  if (index < 0 || index > Get_Count()) XlsMessages::ThrowException(0);
  items_.insert(items_.begin() + index, std::move(sheet));
}

void TSheetList::Set_Item(int32_t index, std::unique_ptr<TSheet> sheet) {
  if (index < 0 || index >= Get_Count()) XlsMessages::ThrowException(0);
  items_[static_cast<size_t>(index)] = std::move(sheet);
}

void TSheetList::DeleteSheets(int32_t index, int32_t count) {
  if (index < 0 || count <= 0 || index >= Get_Count()) return;
  const int32_t last = std::min(Get_Count(), index + count);
  items_.erase(items_.begin() + index, items_.begin() + last);
}

int32_t TSheetList::FindSheetID(const TSheetGuid& guid) const {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (items_[static_cast<size_t>(i)]->Get_Guid() == guid) return i;
  return -1;
}

void TSheetList::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  for (const auto& sheet : items_) {
    saveData.CurrentSheet = sheet.get();
    sheet->SaveToStream(dataStream, saveData);
  }
}

void TSheetList::SaveToPxl(TPxlStream& pxlStream, TPxlSaveData& saveData) {
  for (const auto& sheet : items_) sheet->SaveToPxl(pxlStream, saveData);
}

void TSheetList::MergeFromPxlSheets(TSheetList& other, int32_t xfOffset) {
  if (other.Get_Count() != Get_Count()) XlsMessages::ThrowException(0);
  for (int32_t i = 0; i < Get_Count(); ++i)
    Get_Item(i)->MergeFromPxlSheet(*other.Get_Item(i), xfOffset);
}

void TWorkbookTables::Gather() const {
  directory_ = TTableDirectory();
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    if (const TSheet* sheet = sheets_.Get_Item(i)) sheet->XlsxTables.AddTableInfos(i, directory_);
}

const TTableInfo* TWorkbookTables::FindTable(UStringView name) const {
  Gather();
  return directory_.FindTable(name);
}

const TTableInfo* TWorkbookTables::TableAt(int32_t sheet, int32_t row, int32_t col) const {
  Gather();
  return directory_.TableAt(sheet, row, col);
}

const TTableInfo* TWorkbookTables::FindTableById(int32_t id) const {
  Gather();
  return directory_.FindTableById(id);
}

TWorkbook::TWorkbook(TExcelFile* owner)
    : owner_(owner), globals_(std::make_unique<TWorkbookGlobals>(owner)) {
  globals_->Tables = &tables_;
}

void TWorkbook::NewFile() {
  sheets_ = TSheetList();
  globals_ = std::make_unique<TWorkbookGlobals>(owner_);
  globals_->Tables = &tables_;
  loaded_ = false;
}

void TWorkbook::LoadFromXlsx(TBaseXlsxRecordLoader& loader) {
  loaded_ = false;
  TWorkbookGlobals& globals = *globals_;
  loader.ReadTheme(globals);
  loader.ReadWorkbook(globals);
  loader.ReadDocumentProperties();
  globals.References.EnsureLocalSupBook(globals.BoundSheets.Get_Count());
  loader.ReadCustomXMLData(globals);
  loader.ReadCustomData(globals);
  loader.ReadUserCustomization(globals);
  loader.ReadWebAddinTaskPanes(globals);
  loader.ReadUnknownParts(globals);
  loader.ReadExternalLinks(globals);
  loader.LoadNameDefinitions(globals);
  loader.ReadStyles(globals);
  loader.ReadConnections(globals);
  loader.ReadXmlMap(globals);
  globals.EnsureRequiredRecords(true);
  globals.MakeXFUnique();
  const int32_t sheetCount = globals.BoundSheets.Get_Count();
  if (sheetCount == 0) XlsMessages::ThrowException(kInvalidFile);
  loader.ReadSST(globals);
  // In virtual mode the events choose the sheets whose cells are read; the loader reads the
  // others without their cells, so every sheet is there.
  TVirtualReader* reader = globals.VirtualReader;
  int32_t wanted = -1;
  if (reader) {
    std::vector<UString> names;
    const TBoundSheetRecordList& list = globals.BoundSheets.Get_BoundSheets();
    for (int32_t i = 0; i < list.Get_Count(); ++i) names.push_back(list.GetSheetName(i));
    reader->StartReading(std::move(names));
  }
  loader.SwitchSheets();
  if (reader) wanted = reader->NextSheetIndex();
  // Sheets follow the workbook part's order, whatever the order of their parts.
  for (int32_t index = sheets_.Get_Count(); index < sheetCount; ++index) {
    const bool readCells = reader && index == wanted;
    if (readCells) reader->BeginSheet(index);
    loader.ReadSheet(index, globals, sheets_);
    if (readCells) wanted = reader->NextSheetIndex();
    if (sheets_.Get_Count() != index + 1) TVzMessages::ThrowException(VzErr::InternalError);
    TSheet& sheet = *sheets_.Get_Item(index);
    sheet.EnsureRequiredRecords();
    // A package keeps the calculation settings once, for the workbook; an XLS save writes them
    // with every sheet, so each sheet takes them (else the iteration settings would be lost).
    sheet.CalcOptions = globals.CalcOptions;
    if (sheet.CalcOptions.CalcMode == 2) sheet.CalcOptions.CalcMode = 0xFFFF;  // except tables
  }
  loader.ReadMacros(globals);
  globals.Formats.Fills.EnsureRequiredFills();
  EndLoading();
}

namespace {

/// Hands a sheet only the EOF of its section, reading past everything before it (embedded
/// substreams counted): a sheet the virtual-mode events pass over is added empty.
class TPassOverSection : public TBaseRecordLoader {
 public:
  explicit TPassOverSection(TBaseRecordLoader& records) : records_(records) {}
  TRecordPtr<TxBaseRecord> NextRecord() override {
    int32_t nested = 0;
    for (;;) {
      TRecordPtr<TxBaseRecord> record = records_.NextRecord();
      if (!record) return record;
      if (record->Id == BiffId::kBof) ++nested;
      if (record->Id == BiffId::kEof && nested-- == 0) return record;
    }
  }

 private:
  TBaseRecordLoader& records_;
};

}  // namespace

void TWorkbook::LoadSheetVirtually(TBaseRecordLoader& records, TSheet& sheet,
                                   TRecordPtr<TBOFRecord> bof, int32_t& wanted) {
  TVirtualReader& reader = *globals_->VirtualReader;
  const int32_t index = sheets_.Get_Count();
  if (wanted == kNotStarted) {
    std::vector<UString> names;
    const TBoundSheetRecordList& list = globals_->BoundSheets.Get_BoundSheets();
    for (int32_t i = 0; i < list.Get_Count(); ++i) names.push_back(list.GetSheetName(i));
    reader.StartReading(std::move(names));
    wanted = reader.NextSheetIndex();
  }
  if (index != wanted) {
    TPassOverSection passOver(records);
    sheet.LoadFromStream(passOver, std::move(bof));
    return;
  }
  reader.BeginSheet(index);
  sheet.LoadFromStream(records, std::move(bof));
  wanted = reader.NextSheetIndex();
}

void TWorkbook::LoadFromStream(TBaseRecordLoader& records) {
  loaded_ = false;
  globals_->Formats.Fills.EnsureRequiredFills();
  int32_t wanted = kNotStarted;
  bool lastWasEof = false;
  for (;;) {
    TRecordPtr<TxBaseRecord> first = records.NextRecord();
    if (!first || first->Id == 0) break;
    if (first->Id == BiffId::kEof) {
      // An EOF between sections is passed over; the source answers EOFs once the stream is
      // exhausted, so a second one in a row ends the load.
      if (lastWasEof) break;
      lastWasEof = true;
      continue;
    }
    lastWasEof = false;
    if (first->Id != BiffId::kBof) XlsMessages::ThrowException(kInvalidFile);
    TRecordPtr<TBOFRecord> bof(new TBOFRecord(first->Id, std::move(first->Data), first->Continue));
    const int32_t type = bof->Get_BOFType();
    if (type == 0x0005 && !globals_->Get_BOF()) {
      globals_->LoadFromStream(records, std::move(bof));
      loaded_ = true;
    } else {
      std::unique_ptr<TSheet> sheet = CreateSheetForBofType(*globals_, type);
      if (globals_->VirtualReader)
        LoadSheetVirtually(records, *sheet, std::move(bof), wanted);
      else
        sheet->LoadFromStream(records, std::move(bof));
      sheets_.Add(std::move(sheet));
    }
    if (globals_->BoundSheets.Get_Count() > 0 &&
        sheets_.Get_Count() >= globals_->BoundSheets.Get_Count())
      break;
  }
  globals_->DestroyBiff8X();
  EndLoading();
  FixStructRefs();
  ReadTableFormulas();
}

TTableDirectory TWorkbook::TableDirectory() const {
  TTableDirectory directory;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    if (const TSheet* sheet = sheets_.Get_Item(i)) sheet->XlsxTables.AddTableInfos(i, directory);
  return directory;
}

TTableDirectory TWorkbook::TableDirectoryWithKept(int32_t skipFrom, int32_t skipCount) const {
  TTableDirectory directory;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    const TSheet* sheet = sheets_.Get_Item(i);
    if (!sheet || (i >= skipFrom && i < skipFrom + skipCount)) continue;
    sheet->XlsxTables.AddTableInfos(i, directory);
    sheet->TableFeatures.AddTableInfos(i, directory);
  }
  return directory;
}

void TWorkbook::FixStructRefs() {
  // References read from the file name tables by id: those of tables kept as their records too,
  // whose cells they stand for as well. (Only here: saves name by name only the tables they
  // write.)
  const TTableDirectory directory = TableDirectoryWithKept();
  TReferences& references = globals_->References;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TSheet* sheet = sheets_.Get_Item(i);
    if (!sheet) continue;
    if (sheet->Cells) sheet->Cells->ResolveStructRefs(directory, &references, i);
    // A chart's series formula, and the formula of another object kept as read (a control, a
    // sparkline group's axis, an extension entry), reads like a name's: 3-D, with no row of its
    // own. Left pending, it would know no cells, and a save after an edit would write none.
    // One naming a table or column the workbook lacks would stand for "#REF!" and be written
    // so once an edit reached it: it is kept as its text, as a formula that does not read.
    TXlsxKeptAnchors& kept = sheet->KeptAnchors;
    for (std::vector<TKeptFormula>* list :
         {&kept.ChartFormulas, &kept.ControlFormulas, &kept.ControlShapeFormulas,
          &kept.ActiveXFormulas, &kept.AxisFormulas, &kept.EntryFormulas}) {
      for (TKeptFormula& f : *list) {
        if (!f.Tokens || !TStructRefs::HasPending(*f.Tokens)) continue;
        bool resolved = true;
        TStructRefs::ResolvePending(*f.Tokens, directory, &references, i, -1, -1, true, &resolved);
        if (!resolved) f.Tokens.reset();
      }
    }
  }
  for (int32_t i = 0; i < globals_->Names.Get_Count(); ++i) {
    TNameRecord* name = globals_->Names.Get_Item(i);
    if (!name || !name->HasFormulaData() || !TStructRefs::HasPending(name->Get_FormulaData()))
      continue;
    auto tokens = std::make_unique<TParsedTokenList>(name->Get_FormulaData().Clone());
    TStructRefs::ResolvePending(*tokens, directory, &references, name->SheetIndex, -1, -1, true);
    name->Set_FormulaData(std::move(tokens));
  }
}

void TWorkbook::EndLoading() {
  globals_->SST.ClearIndexData();
  FixSheetPositions();
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TSheet& sheet = *sheets_.Get_Item(i);
    // Rows a file gives cells but no ROW record keep their cells: they get a default record
    // before the empty ones are dropped, as the used range and the writers only see rows that
    // have one.
    sheet.Cells->FixRows(0);
    sheet.DeleteEmptyRowRecords();
  }
  loaded_ = true;
}

void TWorkbook::FixBoundSheetsOffset(const TOle2EncryptionData* encryption, bool hashingFlag) {
  globals_->SST.FixRefs();
  int64_t offset = globals_->TotalSize(encryption, hashingFlag);
  TBoundSheetRecordList& records = globals_->BoundSheets.Get_BoundSheets();
  if (records.Get_Count() != sheets_.Get_Count()) XlsMessages::ThrowException(kInvalidFile);
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    records.Get_Item(i)->SetOffset(offset);
    offset += sheets_.Get_Item(i)->TotalSize(encryption, hashingFlag);
  }
}

void TWorkbook::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  PrepareToSave(saveData.ThemeWriter);
  // Before any size is taken: the table formulas may add EXTERNSHEET entries to the globals.
  PrepareTableFormulasForXls();
  try {
    FixBoundSheetsOffset(&dataStream.Get_Encryption(), saveData.Hashing);
    globals_->SaveToStream(dataStream, saveData);
    sheets_.SaveToStream(dataStream, saveData);
  } catch (...) {
    ForgetTableFormulasForXls();
    throw;
  }
  ForgetTableFormulasForXls();
}

void TWorkbook::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData,
                          const IPxlFormulaConverter* formulas) {
  // Leaving out a sheet the format cannot hold would lose it while the save reported success:
  // the save is refused before anything is written.
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    if (!sheets_.Get_Item(i)->Get_WrittenToPxl()) TBOFRecord::RaiseNotValidOnPxl();
  // The same per-sheet clean-up as an XLS save; the pivot caches found in use only matter to
  // the formats that write pivot tables.
  FixSheets();
  FixSheetVisible();
  std::vector<bool> written;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
    written.push_back(sheets_.Get_Item(i)->Get_WrittenToPxl());
  TPxlSaveData pxlSaveData(saveData, written);
  pxlSaveData.PxlFormulas = formulas;
  // A file without a sheet cannot be opened again.
  if (!pxlSaveData.AnySheet()) TBOFRecord::RaiseNotValidOnPxl();
  globals_->SaveToPxl(pxlStream, pxlSaveData);
  sheets_.SaveToPxl(pxlStream, pxlSaveData);
}

void TWorkbook::MergeFromPxlWorkbook(TWorkbook& other) {
  // Counted before the globals append the file's XFs behind this workbook's.
  const int32_t xfOffset = globals_->Formats.CellXFs.Get_Count();
  if (other.sheets_.Get_Count() != sheets_.Get_Count()) XlsMessages::ThrowException(0);
  globals_->MergeFromPxlGlobals(*other.globals_);
  sheets_.MergeFromPxlSheets(other.sheets_, xfOffset);
}

int32_t TWorkbook::Get_ActiveSheet() const {
  return globals_->Window1.empty() ? 0 : globals_->Window1[0]->Get_ActiveSheet();
}

void TSheetList::UpdateDeletedRanges(int32_t index, int32_t count, TDeletedRanges& deletedRanges) {
  for (int32_t i = Get_Count() - 1; i >= 0; --i) {
    if (count > 0 && i >= index && i < static_cast<int64_t>(index) + count) continue;
    TSheet& sheet = *items_[static_cast<size_t>(i)];
    sheet.UpdateDeletedRanges(deletedRanges);
    // Objects of the sheet are kept as read: a sheet whose objects may use names marks them all.
    if (!deletedRanges.Update && MayUseNamesUnread(sheet))
      for (int32_t n = 0; n < deletedRanges.Get_Count(); ++n) deletedRanges.Reference(n);
  }
}

std::unique_ptr<TDeletedRanges> TWorkbook::FindUnreferencedRanges(int32_t sheetIndex,
                                                                  int32_t count) {
  auto deleted = std::make_unique<TDeletedRanges>(globals_->Names.Get_Count(),
                                                  &globals_->References, &globals_->Names);
  UpdateDeletedRanges(sheetIndex, count, *deleted);
  deleted->Update = true;
  return deleted;
}

void TWorkbook::UpdateDeletedRanges(int32_t sheetIndex, int32_t count,
                                    TDeletedRanges& deletedRanges) {
  globals_->Names.UpdateDeletedRanges(sheetIndex, count, deletedRanges);
  sheets_.UpdateDeletedRanges(sheetIndex, count, deletedRanges);
  // While sheets are deleted their tables' formulas are held as tokens, read before: the names
  // deleted with the sheets renumber the names those tokens hold, as cells' formulas are.
  if (deletingTableFormulas_ && deletedRanges.Update) {
    deletingTableFormulas_->Arrange([&](TParsedTokenList& tokens, int32_t) {
      TTokenManipulator::UpdateDeletedRanges(tokens, deletedRanges);
    });
    return;
  }
  // The tables' own formulas (a calculated column's, a totals cell's) name defined names by
  // their text: nothing in them is renumbered, but a name they use is in use, and stays when
  // deleted as one a cell uses does. Those of the tables of the sheets going do not count.
  if (deletedRanges.Update) return;
  TTableFormulaEdit tableFormulas(*this);
  tableFormulas.Arrange([&](TParsedTokenList& tokens, int32_t sheet) {
    if (count > 0 && sheet >= sheetIndex && sheet < static_cast<int64_t>(sheetIndex) + count)
      return;
    TTokenManipulator::UpdateDeletedRanges(tokens, deletedRanges);
  });
}

void TWorkbook::Set_ActiveSheet(int32_t index) {
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) SetSheetSelected(*sheets_.Get_Item(i), false);
  if (globals_->Window1.empty()) globals_->AddNewWindow1();
  globals_->Window1[0]->Set_ActiveSheet(index);
  if (index >= 0 && index < sheets_.Get_Count()) SetSheetSelected(*sheets_.Get_Item(index), true);
}

bool TWorkbook::GetSheetSelected(const TSheet& sheet) {
  return sheet.Window.Window2 && sheet.Window.Window2->Get_Selected();
}

void TWorkbook::SetSheetSelected(TSheet& sheet, bool value) {
  // A selected tab is also the one shown in the window.
  if (sheet.Window.Window2) sheet.Window.Window2->Set_Selected(value);
}

UString TWorkbook::GetSheetCodeName(const TSheet& sheet) {
  if (!sheet.CodeName) return UString();
  std::unique_ptr<TContinueRecord> none;
  return TCodeNameRecord(sheet.CodeName->Id, sheet.CodeName->Data, none).Get_SheetName();
}

void TWorkbook::SetSheetCodeName(TSheet& sheet, UStringView name) {
  sheet.CodeName = TRecordPtr<TxBaseRecord>(new TCodeNameRecord(name));
}

void TWorkbook::FixSheetVisible() {
  const TBoundSheetRecordList& directory = globals_->BoundSheets.Get_BoundSheets();
  const int32_t count = std::min(directory.Get_Count(), sheets_.Get_Count());
  int32_t lowestVisible = -1;
  for (int32_t i = count - 1; i >= 0; --i) {
    if (directory.GetSheetVisible(i) == TXlsSheetVisible::Visible)
      lowestVisible = i;
    else if (GetSheetSelected(*sheets_.Get_Item(i)))
      XlsMessages::ThrowException(kHiddenSheetSelected);
  }
  if (lowestVisible < 0) XlsMessages::ThrowException(kNoVisibleSheet);
  if (globals_->Window1.empty()) return;
  TWindow1Record& window = *globals_->Window1[0];
  const int32_t firstTab = window.Get_FirstSheetVisible();
  if (firstTab >= count || directory.GetSheetVisible(firstTab) != TXlsSheetVisible::Visible)
    window.Set_FirstSheetVisible(lowestVisible);
}

void TWorkbook::FixCodeNames() {
  if (!globals_->Get_HasMacro()) return;
  std::set<UString> inUse;
  const UString bookCodeName = globals_->Get_CodeName();
  if (!bookCodeName.empty()) inUse.insert(rtl::UpperCaseUnicode(bookCodeName));
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    const UString codeName = GetSheetCodeName(*sheets_.Get_Item(i));
    if (!codeName.empty()) inUse.insert(rtl::UpperCaseUnicode(codeName));
  }
  const TBoundSheetRecordList& directory = globals_->BoundSheets.Get_BoundSheets();
  const int32_t count = std::min(directory.Get_Count(), sheets_.Get_Count());
  for (int32_t i = 0; i < count; ++i) {
    TSheet& sheet = *sheets_.Get_Item(i);
    if (!GetSheetCodeName(sheet).empty()) continue;
    const UString sheetName = directory.GetSheetName(i);
    size_t split = sheetName.size();
    while (split > 0 && sheetName[split - 1] >= u'0' && sheetName[split - 1] <= u'9') --split;
    const UString prefix = sheetName.substr(0, split);
    const UString upperPrefix = rtl::UpperCaseUnicode(prefix);
    UString digits = sheetName.substr(split);
    while (inUse.count(upperPrefix + digits) > 0) digits = IncrementDecimal(digits);
    inUse.insert(upperPrefix + digits);
    SetSheetCodeName(sheet, prefix + digits);
  }
}

void TWorkbook::PrepareToSave(IThemePackageWriter* themeWriter) {
  if (themeWriter && globals_->Theme) globals_->Theme->CalcData(*themeWriter);
  globals_->Names.CleanUnusedNames(*this);
  FixCodeNames();
  DropUnusedPivotCaches(FixSheets());
  // Styles read from a file stay in its order; a save writes them in name order, as the
  // list keeps them once sorted.
  TStyleRecordList& styles = globals_->Formats.Styles;
  if (!styles.Get_Sorted()) styles.Sort();
  FixBSEPositions();
  FixSheetVisible();
}

void TWorkbook::DropUnusedPivotCaches(const TPivotCachesInUse& inUse) {
  TWorkbookGlobals& g = *globals_;
  if (!inUse.AllXls) {
    const std::vector<int32_t> places =
        TXlsPivotCacheList::DropUnused(g.PivotAndConsolidation, inUse.XlsPlaces);
    for (int32_t i = 0; i < sheets_.Get_Count(); ++i)
      sheets_.Get_Item(i)->PivotViews.RenumberCaches(places);
  }
  if (g.XlsxPivotCaches.IsEmpty() || inUse.AllXlsx) return;
  // Slicers and timelines read pivot caches through caches of their own, which the model keeps
  // unread, and so do the caches of the workbook's extension lists: with any of those, every
  // pivot cache stays.
  if (g.Get_PivotCachesExtLst(false) || g.Get_PivotCachesExtLst(true)) return;
  for (const auto& part : g.UnknownWorkbookParts) {
    const UString& type = part->Relationship.Type;
    if (type.find(u"slicerCache") != UString::npos || type.find(u"timelineCache") != UString::npos)
      return;
  }
  // A cache the workbook lists that no pivot table shows any more (their sheets deleted or
  // cleared) goes, with its part; one related but not listed is kept as read.
  for (int32_t i = g.XlsxPivotCaches.Get_Count() - 1; i >= 0; --i) {
    const TXlsxPivotCache& cache = g.XlsxPivotCaches.Get_Item(i);
    if (cache.CacheId < 0 || inUse.XlsxIds.count(cache.CacheId) > 0) continue;
    g.PivotCaches.RemoveWithId(cache.RelationshipId);
    g.XlsxPivotCaches.Delete(i);
  }
}

void TWorkbook::FixBSEPositions() {
  constexpr int32_t kGelFrame = 0x1066;  // a chart area's fill, which may show a stored picture
  std::vector<TDrawing*> drawings, headerImages;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TSheet& sheet = *sheets_.Get_Item(i);
    if (dynamic_cast<const TVzUnsupportedSheet*>(&sheet)) return;
    for (const TSheetObjectRecords* records : {static_cast<TSheetObjectRecords*>(&sheet.Drawing),
                                               static_cast<TSheetObjectRecords*>(&sheet.Unknown)}) {
      for (int32_t r = 0; r < records->Get_Count(); ++r)
        if (records->Get_Item(r)->Id == kGelFrame) return;
    }
    drawings.push_back(&sheet.Drawing);
    headerImages.push_back(&sheet.HeaderImages);
  }
  TDrawing::DropUnusedPictures(globals_->DrawingGroup, false, drawings);
  TDrawing::DropUnusedPictures(globals_->HeaderImageGroup, true, headerImages);
}

TPivotCachesInUse TWorkbook::FixSheets() {
  TPivotCachesInUse inUse;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) {
    TSheet& sheet = *sheets_.Get_Item(i);
    sheet.DeleteEmptyRowRecords();
    sheet.FixNotes();
    sheet.FixRadioButtons();
    TCondFormatPriorities::Fix(sheet.CondFormats);
    MarkPivotCachesInUse(sheet, inUse);
  }
  return inUse;
}

void TWorkbook::MarkPivotCachesInUse(const TSheet& sheet, TPivotCachesInUse& inUse) {
  // A sheet kept unread may hold pivot tables the model does not see.
  if (dynamic_cast<const TVzUnsupportedSheet*>(&sheet)) {
    inUse.AllXls = inUse.AllXlsx = true;
    return;
  }
  if (!sheet.PivotViews.MarkCachesInUse(inUse.XlsPlaces)) inUse.AllXls = true;
  for (const auto& table : sheet.XlsxPivotTables) {
    if (table->CacheId < 0) inUse.AllXlsx = true;  // a pivot table whose cache could not be told
    inUse.XlsxIds.insert(table->CacheId);
  }
}

void TWorkbook::FixRangeBoundSheetsOffset(int32_t sheetIndex, const TXlsCellRange& range,
                                          const TOle2EncryptionData* encryption, bool hashingFlag) {
  globals_->SST.FixRefs();
  TBoundSheetRecordList& records = globals_->BoundSheets.Get_BoundSheets();
  if (records.Get_Count() != sheets_.Get_Count()) XlsMessages::ThrowException(kInvalidFile);
  records.Get_Item(sheetIndex)
      ->SetOffset(globals_->TotalRangeSize(sheetIndex, range, encryption, hashingFlag));
}

void TWorkbook::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData, int32_t sheetIndex,
                                  const TXlsCellRange& range) {
  TSheet* sheet = sheets_.Get_Item(sheetIndex);
  globals_->Names.CleanUnusedNames(*this);
  FixCodeNames();
  FixSheets();
  FixRangeBoundSheetsOffset(sheetIndex, range, &dataStream.Get_Encryption(), saveData.Hashing);
  globals_->SaveRangeToStream(dataStream, saveData, sheetIndex, range);
  saveData.CurrentSheet = sheet;
  sheet->SaveRangeToStream(dataStream, saveData, sheetIndex, range);
}

void TWorkbook::AddEmptySheets(int32_t count) {
  while (sheets_.Get_Count() < count) {
    auto sheet = std::make_unique<TWorkSheet>(*globals_);
    sheet->EnsureRequiredRecords();
    sheets_.Add(std::move(sheet));
  }
  FixSheetPositions();
}

std::unique_ptr<TSheet> TWorkbook::NewEmptyWorksheet() {
  if (sheetTemplate_) return sheetTemplate_->CreateFromData(*globals_);
  auto sheet = std::make_unique<TWorkSheet>(*globals_);
  sheet->EnsureRequiredRecords();
  return sheet;
}

std::unique_ptr<TSheet> TWorkbook::CopySheetMisc(TSheetInfo& sheetInfo) {
  return sheetInfo.SourceSheet ? sheetInfo.SourceSheet->CopyMiscData(&sheetInfo) : nullptr;
}

int32_t TWorkbook::FullDrawingCount() const {
  return TDrawingGroup::PictureCount(globals_->DrawingGroup, false) +
         TDrawingGroup::PictureCount(globals_->HeaderImageGroup, true);
}

bool TWorkbook::IsWorkSheet(int32_t index) const {
  return dynamic_cast<const TWorkSheet*>(sheets_.Get_Item(index)) != nullptr;
}

TSheetType TWorkbook::SheetType(int32_t index) const {
  return sheets_.Get_Item(index)->Get_SheetType();
}

bool TWorkbook::FindSheet(UStringView name, int32_t& index) const {
  index = globals_->BoundSheets.Get_SheetNames().Get_Item(name);
  return index >= 0;
}

void TWorkbook::Set_R1C1(bool value) {
  globals_->CalcOptions.A1 = !value;
  for (int32_t i = 0; i < sheets_.Get_Count(); ++i) sheets_.Get_Item(i)->CalcOptions.A1 = !value;
}
