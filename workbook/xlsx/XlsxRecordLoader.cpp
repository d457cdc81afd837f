#include "workbook/xlsx/XlsxRecordLoader.h"

#include <memory>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xlsx/XlsxExternalLinks.h"
#include "workbook/xlsx/XlsxSharedStrings.h"
#include "workbook/xlsx/XlsxStylesReader.h"
#include "workbook/xlsx/XlsxTables.h"
#include "workbook/xlsx/XlsxThemeReader.h"

namespace {

constexpr int32_t kErrFileInvalid = 4;

}  // namespace

TXlsxRecordLoader::TXlsxRecordLoader(TOpenXmlReader& reader, TExcelFile* file, UString fileName)
    : reader_(reader), file_(file), fileName_(std::move(fileName)) {}

TXlsxLoadResult TXlsxRecordLoader::LoadPackage(rtl::TStream& stream, const UString& fileName,
                                               TWorkbook& workbook, TExcelFile* file, bool probing,
                                               TEncryptionData* encryption, TFileProps* props,
                                               TVirtualReader* virtualReader) {
  TXlsxLoadResult result;
  try {
    TOpenXmlReader reader(stream, probing, fileName, TExcelFileErrorActions{}, false, true,
                          result.IsStrict, encryption);
    if (reader.NotXlsx()) {
      result.NotXlsx = true;
      return result;
    }
    workbook.NewFile();
    TXlsxRecordLoader loader(reader, file, fileName);
    workbook.Get_Globals().VirtualReader = virtualReader;
    workbook.LoadFromXlsx(loader);
    TXlsxTables::FixStructRefs(workbook);
    workbook.Get_Globals().VirtualReader = nullptr;
    result.MacroEnabled = loader.Get_MacroEnabled();
    if (props) {
      TFileProps read;
      TXlsxDocProps::ReadFileProperties(reader, read);
      *props = std::move(read);
    }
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

void TXlsxRecordLoader::ReadExternalLinks(TWorkbookGlobals& globals) {
  for (const UString& id : read_.ExternalLinkIds)
    TXlsxExternalLinks::ReadExternalLink(reader_, id, globals.References);
}

void TXlsxRecordLoader::LoadNameDefinitions(TWorkbookGlobals& globals) {
  std::vector<UString> definitions = std::move(read_.NameDefinitions);
  read_.NameDefinitions.clear();
  TXlsxWorkbookReader::LoadNameDefinitions(globals, definitions, false);
}

void TXlsxRecordLoader::ReadStyles(TWorkbookGlobals& globals) {
  reader_.SelectStyles();
  if (reader_.Get_Eof()) return;
  TXlsxStylesReader::ReadStyles(reader_, globals.Formats, globals.StylesKept, false, fileName_);
}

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
        globals.SST.LoadXml(nullptr, record.Text, {});
      } else {
        reader_.FinishTagAndIgnoreChildren();
      }
    });
  }
}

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
  target.Data.CellXFCount = globals.Formats.CellXFs.Get_Count();
  if (TVirtualReader* reader = globals.VirtualReader) {
    // The workbook load has begun the sheet the events want; any other is passed over.
    if (reader->Get_Sheet() == index)
      target.Data.Virtual = reader;
    else
      target.Data.SkipCells = true;
  }
  return target;
}

void TXlsxRecordLoader::ReadSheet(int32_t index, TWorkbookGlobals& globals, TSheetList& sheets) {
  const UString relationshipId =
      rtl::Trim(globals.BoundSheets.Get_BoundSheets().Get_Item(index)->RelationshipId);
  std::unique_ptr<TSheet> sheet;
  if (!relationshipId.empty()) {
    reader_.SelectSheet(relationshipId);
    while (!reader_.Get_Eof() && reader_.NextTag()) {
      if (reader_.AtEndElement()) continue;
      if (sheet) {
        reader_.FinishTagAndIgnoreChildren();  // a second root: not part of the sheet
        continue;
      }
      sheet = TXlsxSheetReader::CreateSheetForRoot(reader_, globals);
      TXlsxSheetReader::ReadSheet(reader_, *sheet, BindSheet(*sheet, index, globals));
    }
  }
  // No part, or a part without a root element: the sheet is there, empty.
  if (!sheet) sheet = std::make_unique<TWorkSheet>(globals);
  // The workbook part names no sheet kinds, but an XLS save writes the kind into the sheet's
  // directory entry, and a macro sheet listed as a worksheet opens as neither.
  if (sheet->Get_SheetType() == TSheetType::Macro)
    globals.BoundSheets.Get_BoundSheets().Get_Item(index)->Set_OptionFlags2(
        TBoundSheetRecord::kMacroSheetType);
  sheets.Add(std::move(sheet));
}

void TXlsxRecordLoader::ReadMacros(TWorkbookGlobals& globals) {
  UString contentType;
  std::vector<uint8_t> data;
  reader_.GetPartFromWorkbook(kVbaProjectRel, 0, 0, contentType, data);
  if (data.empty()) return;
  globals.XlsxMacros = std::move(data);
  globals.Set_HasMacro(true);
}
