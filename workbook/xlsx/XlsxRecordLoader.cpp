/*
 * Loads an xlsx package into a workbook. LoadPackage opens the reader, empties the workbook and
 * passes it a loader, whose methods each read one piece of the package through that shared reader
 * into the globals or a sheet. ReadWorkbook leaves link ids and name definitions in read_ for
 * ReadExternalLinks and LoadNameDefinitions, so it has to run before them; styles and shared
 * strings have to be in the globals before ReadSheet binds a sheet to them. Related parts the
 * model does not write itself are sorted by type into lists of kept parts.
 */
#include "workbook/xlsx/XlsxRecordLoader.h"

#include <memory>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsXml.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/kept/XlsxPartMembers.h"
#include "workbook/xlsx/sheets/XlsxExternalLinks.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"
#include "workbook/xlsx/sheets/XlsxTables.h"
#include "workbook/xlsx/styles/XlsxStylesReader.h"
#include "workbook/xlsx/styles/XlsxThemeReader.h"

namespace {

constexpr int32_t kErrFileInvalid = 4;

// The type words of the kinds of kept parts the globals hold in lists of their own.
bool IsCustomXmlWord(UStringView word) { return word == u"customXml"; }
// Matches by its beginning, so a longer word such as customDataProperties belongs to the same
// list.
bool IsCustomDataWord(UStringView word) { return word.starts_with(u"customData"); }
bool IsUserCustomizationWord(UStringView word) {
  return word == u"extensibility" || word == u"customUI" || word == u"userCustomization";
}
bool IsWebAddinTaskPanesWord(UStringView word) { return word == u"webextensiontaskpanes"; }
bool IsPivotCacheWord(UStringView word) { return word == u"pivotCacheDefinition"; }
bool IsConnectionsWord(UStringView word) { return word == u"connections"; }
bool IsXmlMapsWord(UStringView word) { return word == u"xmlMaps"; }

}  // namespace

// Reads into `into` the parts related to the main part that `keep` accepts. `keep` is given the
// type word cut from the relationship type, not the whole type, so the word tests above can be
// passed as they are.
template <class F>
void TXlsxRecordLoader::KeepWorkbookParts(F&& keep, TKeptPartList& into) {
  TXlsxKeptParts::Read(
      reader_, reader_.MainPartName(),
      [&](UStringView type) { return keep(TXlsxKeptParts::TypeWord(type)); }, into);
}

void TXlsxRecordLoader::ReadCustomXMLData(TWorkbookGlobals& globals) {
  KeepWorkbookParts(IsCustomXmlWord, globals.CustomXmlData);
}

void TXlsxRecordLoader::ReadCustomData(TWorkbookGlobals& globals) {
  KeepWorkbookParts(IsCustomDataWord, globals.CustomData);
}

void TXlsxRecordLoader::ReadUserCustomization(TWorkbookGlobals& globals) {
  // The empty part name asks for the relationships of the package itself, where KeepWorkbookParts
  // asks for those of the main part.
  TXlsxKeptParts::Read(
      reader_, u"",
      [](UStringView type) { return IsUserCustomizationWord(TXlsxKeptParts::TypeWord(type)); },
      globals.UserCustomizations);
}

void TXlsxRecordLoader::ReadWebAddinTaskPanes(TWorkbookGlobals& globals) {
  // Has to come before the read: run after it, this would take the new panes away too.
  globals.DestroyWebAddinTaskPanes();
  TXlsxKeptParts::Read(
      reader_, u"",
      [](UStringView type) { return IsWebAddinTaskPanesWord(TXlsxKeptParts::TypeWord(type)); },
      globals.WebAddinTaskPanes);
}

// Fills the pivot caches and then the two lists for whatever no other reader claims. A type word
// given a list of its own has to be refused here as well, or its parts would be held in two lists.
void TXlsxRecordLoader::ReadUnknownParts(TWorkbookGlobals& globals) {
  KeepWorkbookParts(IsPivotCacheWord, globals.PivotCaches);
  // Is given the globals and no reader, so the cache parts have to be in them by now.
  TXlsxPartMembers::ReadPivotCacheSources(globals);
  KeepWorkbookParts(
      [](UStringView word) {
        // A connections part, for example, is refused here because ReadConnections puts it into
        // Connections.
        return !TXlsxKeptParts::IsWorkbookTypeWritten(word) && !IsCustomXmlWord(word) &&
               !IsCustomDataWord(word) && !IsPivotCacheWord(word) && !IsConnectionsWord(word) &&
               !IsXmlMapsWord(word);
      },
      globals.UnknownWorkbookParts);
  TXlsxKeptParts::Read(
      reader_, u"",
      [](UStringView type) {
        const UStringView word = TXlsxKeptParts::TypeWord(type);
        // The same split for the package's own relationships: user customizations and task panes
        // have their readers above.
        return !TXlsxKeptParts::IsPackageTypeWritten(word) && !IsUserCustomizationWord(word) &&
               !IsWebAddinTaskPanesWord(word);
      },
      globals.UnknownPackageParts);
}

void TXlsxRecordLoader::ReadConnections(TWorkbookGlobals& globals) {
  KeepWorkbookParts(IsConnectionsWord, globals.Connections);
  // Works from the globals alone, so it follows the read that fills Connections.
  TXlsxPartMembers::ReadConnectionIds(globals);
}

void TXlsxRecordLoader::ReadXmlMap(TWorkbookGlobals& globals) {
  KeepWorkbookParts(IsXmlMapsWord, globals.XmlMaps);
}

void TXlsxRecordLoader::KeepSheetParts(const UString& partName, TSheet& sheet) {
  // Unlike the workbook and package tests, IsSheetTypeWritten is given the whole type, not its
  // word.
  TXlsxKeptParts::Read(
      reader_, partName, [](UStringView type) { return !TXlsxKeptParts::IsSheetTypeWritten(type); },
      sheet.KeptParts);
}

TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, TExcelFile* file, UString fileName,
                                     TVirtualReader* virtualReader)
    : reader_(reader), file_(file), fileName_(std::move(fileName)), virtualReader_(virtualReader) {}

TXlsxRecordLoaderFactory& TXlsxRecordLoaderFactory::Instance() {
  static TXlsxRecordLoaderFactory instance;
  return instance;
}

std::unique_ptr<TBaseXlsxRecordLoader> TXlsxRecordLoaderFactory::CreateClass(TOpenXmlReader& reader,
                                                                             TExcelFile* file) {
  return std::make_unique<TXlsxRecordLoader>(reader, file, UString());
}

void TXlsxRecordLoaderFactory::ReadTheme(TByteSpan package, TThemeRecord& target) {
  TXlsxThemeReader::LoadThemePackage(package, target);
}

// Replaces the content of `workbook` with the package in `stream`. A stream that is not xlsx is
// reported in the result, not raised, and leaves the workbook as it was; any exception, even one
// from opening the reader, empties the workbook and is passed on.
TXlsxLoadResult TXlsxRecordLoader::LoadPackage(rtl::TStream& stream, const UString& fileName,
                                               TWorkbook& workbook, TExcelFile* file, bool probing,
                                               TEncryptionData* encryption, TFileProps* props,
                                               TVirtualReader* virtualReader,
                                               TExcelFileErrorActions errorActions,
                                               bool ignoreMissingParts) {
  TXlsxLoadResult result;
  try {
    TOpenXmlReader reader(stream, probing, fileName, errorActions, ignoreMissingParts, true,
                          result.IsStrict, encryption);
    if (reader.NotXlsx()) {
      result.NotXlsx = true;
      return result;
    }
    // Stays after the NotXlsx test, so that the caller still has its old workbook when the stream
    // is of another format.
    workbook.NewFile();
    TXlsxRecordLoader loader(reader, file, fileName, virtualReader);
    // Without a place to put them the document properties are not read at all:
    // ReadDocumentProperties tests this flag.
    loader.Set_ReadsDocumentProperties(props != nullptr);
    // Set only for the length of the load: BindSheet looks here to decide whether a sheet's cells
    // go to the virtual reader.
    workbook.Get_Globals().VirtualReader = virtualReader;
    workbook.LoadFromXlsx(loader);
    // Turned off before FixStructRefs, so that step runs without the strictness ReadExternalLinks
    // may have switched on.
    workbook.Get_Globals().References.SetRaiseOnInvalidLinks(false);
    workbook.FixStructRefs();
    workbook.Get_Globals().VirtualReader = nullptr;
    result.MacroEnabled = loader.Get_MacroEnabled();
    // Read in their place of the load, handed over only now that it has succeeded.
    if (props) *props = std::move(loader.DocumentProperties());
  } catch (...) {
    workbook.NewFile();
    throw;
  }
  return result;
}

void TXlsxRecordLoader::ReadTheme(TWorkbookGlobals& globals) {
  TXlsxThemeReader::LoadTheme(reader_, *globals.Theme, fileName_);
}

void TXlsxRecordLoader::ReadWorkbook(TWorkbookGlobals& globals) {
  TXlsxWorkbookReader::ReadWorkbook(reader_, globals, read_);
}

void TXlsxRecordLoader::ReadDocumentProperties() {
  // The result stays in the loader until LoadPackage moves it out, so a load that fails later
  // leaves the caller's properties alone.
  if (readsProps_) TXlsxDocProps::ReadFileProperties(reader_, props_);
}

void TXlsxRecordLoader::SwitchSheets() {
  if (virtualReader_) virtualReader_->ClearSheet();
}

void TXlsxRecordLoader::ReadExternalLinks(TWorkbookGlobals& globals) {
  // From here on names and cells are read; LoadPackage turns this off again.
  globals.References.SetRaiseOnInvalidLinks(
      reader_.Get_ErrorActions().Contains(TExcelFileErrorActions::InvalidLinkIsError));
  // The order of the ids matters: formulas in the package name another workbook by its place, as
  // [2]Sheet1!A1 does the second link.
  for (const UString& id : read_.ExternalLinkIds)
    TXlsxExternalLinks::ReadExternalLink(reader_, id, globals.References);
}

void TXlsxRecordLoader::LoadNameDefinitions(TWorkbookGlobals& globals) {
  // Moved out and cleared, so that a second call would not define the same names again.
  std::vector<UString> definitions = std::move(read_.NameDefinitions);
  read_.NameDefinitions.clear();
  TXlsxWorkbookReader::LoadNameDefinitions(globals, definitions, false);
}

void TXlsxRecordLoader::ReadStyles(TWorkbookGlobals& globals) {
  reader_.SelectStyles();
  // With no styles to read the formats in the globals stay as they are.
  if (reader_.Get_Eof()) return;
  TXlsxStylesReader::ReadStyles(reader_, globals.Formats, globals.StylesKept, false, fileName_);
}

// Reads the shared strings in one of two ways: with a file object the full reader takes texts and
// formatting, without one the loop below walks the part itself.
void TXlsxRecordLoader::ReadSST(TWorkbookGlobals& globals) {
  if (file_) {
    TXlsxSharedStrings::ReadSST(reader_, globals.SST, *file_);
    return;
  }
  // Without a file object rich runs cannot be given fonts: only the texts are taken.
  reader_.SelectSST();
  while (!reader_.Get_Eof() && reader_.NextTag()) {
    if (reader_.AtEndElement()) continue;
    if (reader_.RecordLocalName() != u"sst") {
      reader_.FinishTagAndIgnoreChildren();
      continue;
    }
    TxSSTRecord record;
    ForEachChild(reader_, [&] {
      if (reader_.RecordLocalName() == u"si") {
        TxSSTRecord::LoadFromXml(reader_, record);
        // Called for an empty string too: cells name a shared string by its place, so leaving one
        // out would shift those after it.
        globals.SST.LoadXml(nullptr, record.Text, {});
      } else {
        reader_.FinishTagAndIgnoreChildren();
      }
    });
  }
}

// Collects what reading the cells of `sheet` needs. The target points into the sheet, the globals
// and the file without owning them, so it must not outlive them.
TXlsxSheetTarget TXlsxRecordLoader::BindSheet(TSheet& sheet, int32_t index,
                                              TWorkbookGlobals& globals) const {
  TXlsxSheetTarget target;
  target.Columns = sheet.Columns.get();
  if (file_) target.Font0 = file_->GetFont(0);
  target.Data.SST = &globals.SST;
  target.Data.Workbook = file_;
  target.Data.Formulas = TFormulaContext{&globals.Names, &globals.References};
  target.Data.SheetIndex = index;
  target.Data.Dates1904 = globals.Dates1904;
  // A number taken now, not a link to the list: formats added later are not counted, so the styles
  // have to be read first.
  target.Data.CellXFCount = globals.Formats.CellXFs.Get_Count();
  // With Get_Sheet() at 1, the sheet at index 1 gets Virtual, and those at 0 and 2 get SkipCells.
  // Without a virtual reader neither is set.
  if (TVirtualReader* reader = globals.VirtualReader) {
    // The workbook load has begun the sheet the events want; any other is passed over.
    if (reader->Get_Sheet() == index)
      target.Data.Virtual = reader;
    else
      target.Data.SkipCells = true;
  }
  return target;
}

// Reads the sheet at `index` of the bound sheets. Each call that succeeds adds exactly one sheet,
// even for a missing part, so calls in index order keep the sheet list in step with the bound
// sheets.
void TXlsxRecordLoader::ReadSheet(int32_t index, TWorkbookGlobals& globals, TSheetList& sheets) {
  const UString relationshipId =
      rtl::Trim(globals.BoundSheets.Get_BoundSheets().Get_Item(index)->RelationshipId);
  std::unique_ptr<TSheet> sheet;
  UString partName;
  if (!relationshipId.empty()) {
    reader_.SelectSheet(relationshipId);
    // Taken while the sheet's part is the selected one; the steps after the loop need the name to
    // find what the part relates to.
    partName = reader_.Get_CurrentUri();
    while (!reader_.Get_Eof() && reader_.NextTag()) {
      if (reader_.AtEndElement()) continue;
      if (sheet) {
        reader_.FinishTagAndIgnoreChildren();  // a second root: not part of the sheet
        continue;
      }
      // The root element decides the kind of sheet, so the object can be made only here, and
      // BindSheet needs it made.
      sheet = TXlsxSheetReader::CreateSheetForRoot(reader_, globals);
      TXlsxSheetReader::ReadSheet(reader_, *sheet, BindSheet(*sheet, index, globals));
    }
  }
  // No part, or a part without a root element: the sheet is there, empty.
  if (!sheet) sheet = std::make_unique<TWorkSheet>(globals);
  if (!partName.empty()) {
    if (dynamic_cast<TVzUnsupportedSheet*>(sheet.get())) {
      // A sheet the model does not read (a chart sheet) goes back whole, with what it relates.
      auto own = reader_.GetPartsWhere(
          reader_.MainPartName(), [&](const TRelationship& r) { return r.Id == relationshipId; });
      // Only one part is expected, as a relationship id is unique within its source part.
      if (!own.empty()) sheet->KeptSheetPart = std::move(own.front());
      if (static_cast<const TVzUnsupportedSheet&>(*sheet).FollowsEdits())
        TXlsxKeptAnchorsXml::Read(*sheet, TFormulaContext{&globals.Names, &globals.References},
                                  index);
    } else {
      TXlsxPartMembers::ReadSheetMembers(reader_, partName, *sheet);
      KeepSheetParts(partName, *sheet);
      // This call and the next get no reader and work from what the sheet holds, so the members
      // and kept parts have to be read before them.
      TXlsxHeaderImages::ReadPackagePictures(*sheet);
      TXlsxKeptAnchorsXml::Read(*sheet, TFormulaContext{&globals.Names, &globals.References},
                                index);
    }
  }
  // The workbook part names no sheet kinds, but an XLS save writes the kind into the sheet's
  // directory entry, and a macro sheet listed as a worksheet opens as neither.
  if (sheet->Get_SheetType() == TSheetType::Macro)
    globals.BoundSheets.Get_BoundSheets().Get_Item(index)->Set_OptionFlags2(
        TBoundSheetRecord::kMacroSheetType);
  // Comes last, as the move leaves `sheet` null.
  sheets.Add(std::move(sheet));
}

void TXlsxRecordLoader::ReadMacros(TWorkbookGlobals& globals) {
  UString contentType;
  std::vector<uint8_t> data;
  reader_.GetPartFromWorkbook(kVbaProjectRel, 0, 0, contentType, data);
  // Without a VBA project neither the bytes nor the macro flag in the globals are touched.
  if (data.empty()) return;
  // The project is kept as the bytes of its part; nothing in it is parsed here.
  globals.XlsxMacros = std::move(data);
  globals.Set_HasMacro(true);
}
