#pragma once
// The top of the XLSX reader: loads a workbook package (transitional or strict, XLSX or XLSM) into
// the workbook model part by part, in the order the workbook asks for them: workbook part, defined
// names, styles, shared strings, every sheet in the order the workbook part lists them, macros.

#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xlsx/XlsxWorkbookReader.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/sheets/XlsxSheetReader.h"
#include "workbook/xlsx/styles/XlsxDocProps.h"

class TExcelFile;

/// What a load tells the opener beside the model.
struct TXlsxLoadResult {
  /// The package uses the strict namespaces (a save should write them again).
  bool IsStrict = false;
  /// The workbook part's content type is a macro-enabled workbook or template.
  bool MacroEnabled = false;
  /// Probing only: the stream does not start as a zip archive; nothing was read or changed.
  bool NotXlsx = false;
};

/// Reads the parts of one package for one load. The reader and the file object outlive it.
class TXlsxRecordLoader : public TBaseXlsxRecordLoader {
 public:
  /// Relationship type of the macro project part.
  static constexpr UStringView kVbaProjectRel =
      u"http://schemas.microsoft.com/office/2006/relationships/vbaProject";

  /// `file` (may be null) resolves fonts of rich strings and receives nothing else;
  /// `virtualReader` (may be null) is the one the workbook's load drives.
  TXlsxRecordLoader(TOpenXmlReader& reader, TExcelFile* file, UString fileName,
                    TVirtualReader* virtualReader = nullptr);

  /// Opens the package in `stream` and loads it into `workbook`, which is emptied first.
  /// XLS message 4 for a package without a workbook part, a workbook part listing no sheet or
  /// damaged parts; an encrypted package is decrypted with the passwords of `encryption` (XLS
  /// message 52 when none opens it, or when `encryption` is null); the zip and package layers'
  /// errors for a stream that is no package. The workbook is emptied again when the load fails,
  /// so a half-read workbook is never left behind. With `probing`, a stream that does not start
  /// with the zip signature gives NotXlsx, its position and the workbook left as they were.
  /// `props`, when given, receives the package's document properties (TXlsxDocProps::
  /// ReadFileProperties) once the workbook has loaded; it is not touched when the load fails.
  /// `virtualReader`, when given, reads the cells in virtual mode (TVirtualReader); the workbook
  /// holds it only during the load. A part a relationship names but the package lacks raises
  /// XLS message 88 when `errorActions` holds MissingPartIsError and `ignoreMissingParts` is
  /// off; otherwise it reads as empty.
  static TXlsxLoadResult LoadPackage(rtl::TStream& stream, const UString& fileName,
                                     TWorkbook& workbook, TExcelFile* file, bool probing = false,
                                     TEncryptionData* encryption = nullptr,
                                     TFileProps* props = nullptr,
                                     TVirtualReader* virtualReader = nullptr,
                                     TExcelFileErrorActions errorActions = {},
                                     bool ignoreMissingParts = false);

  bool Get_MacroEnabled() const { return read_.MacroEnabled; }

  /// A theme part that does not parse leaves the default theme (see TXlsxThemeReader).
  void ReadTheme(TWorkbookGlobals& globals) override;
  void ReadWorkbook(TWorkbookGlobals& globals) override;
  /// Whether ReadDocumentProperties reads them (off: a load whose caller does not want them).
  void Set_ReadsDocumentProperties(bool value) { readsProps_ = value; }
  /// Reads the document properties into DocumentProperties, as TXlsxDocProps::
  /// ReadFileProperties does, when the loader was asked to.
  void ReadDocumentProperties() override;
  /// The document properties ReadDocumentProperties read.
  TFileProps& DocumentProperties() { return props_; }
  void SwitchSheets() override;
  void ReadCustomXMLData(TWorkbookGlobals& globals) override;
  void ReadCustomData(TWorkbookGlobals& globals) override;
  void ReadUserCustomization(TWorkbookGlobals& globals) override;
  void ReadWebAddinTaskPanes(TWorkbookGlobals& globals) override;
  /// The pivot caches and every other part of the workbook part and of the package that no
  /// other operation reads or keeps.
  void ReadUnknownParts(TWorkbookGlobals& globals) override;
  void ReadExternalLinks(TWorkbookGlobals& globals) override;
  void ReadConnections(TWorkbookGlobals& globals) override;
  void ReadXmlMap(TWorkbookGlobals& globals) override;
  void LoadNameDefinitions(TWorkbookGlobals& globals) override;
  void ReadStyles(TWorkbookGlobals& globals) override;
  void ReadSST(TWorkbookGlobals& globals) override;
  void ReadSheet(int32_t index, TWorkbookGlobals& globals, TSheetList& sheets) override;
  void ReadMacros(TWorkbookGlobals& globals) override;

 private:
  /// Keeps the parts of the workbook part's relationships whose type word `keep` accepts.
  template <class F>
  void KeepWorkbookParts(F&& keep, TKeptPartList& into);
  /// Keeps what the sheet part `partName` relates beyond what the model reads.
  void KeepSheetParts(const UString& partName, TSheet& sheet);
  /// Where sheet `index`'s content goes and what its cells need of the workbook.
  TXlsxSheetTarget BindSheet(TSheet& sheet, int32_t index, TWorkbookGlobals& globals) const;

  TOpenXmlReader& reader_;
  TExcelFile* file_;
  UString fileName_;
  TVirtualReader* virtualReader_;
  TXlsxWorkbookRead read_;
  bool readsProps_ = false;
  TFileProps props_;
};

/// The XLSX layer's loader factory: loaders for single parts, and the reading of the theme
/// package an XLS file's THEME record carries (TXlsxThemeReader::LoadThemePackage).
class TXlsxRecordLoaderFactory : public TBaseXlsxRecordLoaderFactory {
 public:
  /// The process-wide factory: made on first use, kept until the process ends. It holds no
  /// state, so every load may share it.
  static TXlsxRecordLoaderFactory& Instance();

  std::unique_ptr<TBaseXlsxRecordLoader> CreateClass(TOpenXmlReader& reader,
                                                     TExcelFile* file) override;
  void ReadTheme(TByteSpan package, TThemeRecord& target) override;
};
