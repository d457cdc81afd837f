#pragma once
// Pieces of the small packages the drawing tests of this layer build: the drawing part around
// its anchors, cell-anchored boxes, the style a spreadsheet gives a shape it draws, and the
// content-types and workbook parts such a package starts with.

#include <string>

#include "tests/workbook/xlsx/XlsxTestPackages.h"

namespace package_drawing {

/// The drawing part of a sheet holding `anchors`, with the drawing, DrawingML and relationship
/// namespaces declared.
inline std::string DrawingPart(const std::string& anchors) {
  return xlsxtest::kDecl + R"(<xdr:wsDr xmlns:xdr=")" + xlsxtest::kXdr + R"(" xmlns:a=")" +
         xlsxtest::kA + R"(" xmlns:r=")" + xlsxtest::kRelNs + R"(">)" + anchors + "</xdr:wsDr>";
}

/// The corner `name` ("from" or "to") of an anchor at the top left of cell (`col`, `row`).
inline std::string CellCorner(const char* name, int col, int row) {
  return "<xdr:" + std::string(name) + "><xdr:col>" + std::to_string(col) +
         "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" + std::to_string(row) +
         "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + name + ">";
}

/// A two-cell anchor from the top left of (`fromCol`, `fromRow`) to the top left of (`toCol`,
/// `toRow`) holding `object`.
inline std::string TwoCellAnchor(int fromCol, int fromRow, int toCol, int toRow,
                                 const std::string& object) {
  return "<xdr:twoCellAnchor>" + CellCorner("from", fromCol, fromRow) +
         CellCorner("to", toCol, toRow) + object + "<xdr:clientData/></xdr:twoCellAnchor>";
}

/// An anchor over columns B:D of rows `row` to `row` + 2 holding `object`.
inline std::string Anchor(int row, const std::string& object) {
  return TwoCellAnchor(1, row, 3, row + 2, object);
}

/// The style a spreadsheet gives a shape it draws: filled with accent 1, lined with it darker,
/// its text in light 1 in the theme's minor font.
inline const std::string kDefaultShapeStyle =
    R"(<xdr:style><a:lnRef idx="2"><a:schemeClr val="accent1"><a:shade val="50000"/>)"
    R"(</a:schemeClr></a:lnRef><a:fillRef idx="1"><a:schemeClr val="accent1"/></a:fillRef>)"
    R"(<a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef>)"
    R"(<a:fontRef idx="minor"><a:schemeClr val="lt1"/></a:fontRef></xdr:style>)";

/// The content-types part of a package: the defaults for relationships and XML, then `entries`
/// (more defaults and the overrides).
inline std::string ContentTypes(const std::string& entries) {
  return xlsxtest::kDecl +
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)" +
         entries + "</Types>";
}

/// The workbook part of a package whose first sheet is Data (relationship rId1), then the sheet
/// elements `moreSheets`.
inline std::string DataWorkbookPart(const std::string& moreSheets = "") {
  return xlsxtest::kDecl + R"(<workbook xmlns=")" + xlsxtest::kMain + R"(" xmlns:r=")" +
         xlsxtest::kRelNs + R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)" +
         moreSheets + "</sheets></workbook>";
}

}  // namespace package_drawing
