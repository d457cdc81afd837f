#pragma once
// The theme package an XLS file embeds in its THEME record: a small OPC package holding the
// theme-manager part and the theme part, written from the workbook's live theme model. An XLS save
// rebuilds the THEME record through it whenever the theme changed or came from an XLSX file.

#include "workbook/model/formats/XlsThemeRecord.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

/// The unread XML a theme record keeps beside its model, for writing back at its place.
TThemeKeptXml ThemeKeptXmlOf(const TThemeRecord& record);

/// Writes the theme package of a THEME record (IThemePackageWriter for TWorkbook::PrepareToSave).
class TXlsxThemePackageWriter : public IThemePackageWriter {
 public:
  /// `extraCompatibility` is the file's setting for relationship ids (see TOpenXmlWriter).
  explicit TXlsxThemePackageWriter(bool extraCompatibility = true)
      : extraCompatibility_(extraCompatibility) {}
  /// The zip bytes of the package; the record's theme must not be null (XLS error 0). Errors of
  /// the theme writer pass through.
  TBytes WriteThemePackage(const TThemeRecord& record) override;

 private:
  bool extraCompatibility_;
};
