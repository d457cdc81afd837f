#pragma once
// Small workbook packages built in memory for the XLSX reader tests: parts given as text, zipped
// with their content types and relationships.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xlsx/package/Zippy.h"

namespace xlsxtest {

struct TEntry {
  std::string name;
  std::string text;
};

inline std::vector<uint8_t> Zip(const std::vector<TEntry>& entries) {
  rtl::TMemoryStream out;
  {
    TZippyWriter zip;
    zip.CreateZip(out);
    for (const TEntry& e : entries) {
      rtl::TStream& s = zip.Add(rtl::FromUtf8(e.name), 8);
      s.Write(std::span(reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size()));
    }
    zip.Close();
  }
  return out.Bytes();
}

inline const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline const std::string kStrictMain = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline const std::string kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline const std::string kStrictRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline const std::string kWorkbookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
inline const std::string kMacroWorkbookType =
    "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
// The namespaces of a sheet drawing's parts.
inline const std::string kXdr =
    "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
inline const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";
// A PNG image of one pixel, for the pictures of drawings (it holds zero bytes).
inline const std::string kOnePixelPng = [] {
  static const char bytes[] =
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
      "\x01\x08\x02\x00\x00\x00\x90\x77\x53\xDE\x00\x00\x00\x0C\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF"
      "\xC0\x00\x00\x03\x01\x01\x00\xC9\xFE\x92\xEF\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60"
      "\x82";
  return std::string(bytes, sizeof bytes - 1);
}();

inline std::string Types(const std::string& mainType) {
  return kDecl +
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType=")" +
         mainType + R"("/></Types>)";
}

/// The content-type entry that gives part `part` ("/xl/...") its own type.
inline std::string Override(const std::string& part, const std::string& type) {
  return R"(<Override PartName=")" + part + R"(" ContentType=")" + type + R"("/>)";
}

inline std::string Rels(const std::string& body) {
  return kDecl +
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" +
         body + "</Relationships>";
}

inline std::string Rel(const std::string& id, const std::string& type, const std::string& target) {
  return R"(<Relationship Id=")" + id + R"(" Type=")" + type + R"(" Target=")" + target + R"("/>)";
}

/// A relationship type of the transitional (or strict) flavour: "worksheet", "styles"...
inline std::string RelType(const std::string& kind, bool strict = false) {
  return (strict ? kStrictRelNs : kRelNs) + "/" + kind;
}

/// A package of a workbook part with `workbookBody` inside `workbook`, the parts `extra` (name
/// under xl/ and text) and the workbook relationships `workbookRels`.
inline std::vector<uint8_t> Package(const std::string& workbookBody,
                                    const std::string& workbookRels,
                                    const std::vector<TEntry>& extra,
                                    const std::string& mainType = kWorkbookType,
                                    bool strict = false) {
  const std::string& main = strict ? kStrictMain : kMain;
  const std::string& relNs = strict ? kStrictRelNs : kRelNs;
  std::vector<TEntry> entries = {
      {"[Content_Types].xml", Types(mainType)},
      {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument", strict), "xl/workbook.xml"))},
      {"xl/workbook.xml", kDecl + R"(<workbook xmlns=")" + main + R"(" xmlns:r=")" + relNs +
                              R"(">)" + workbookBody + "</workbook>"},
      {"xl/_rels/workbook.xml.rels", Rels(workbookRels)},
  };
  for (const TEntry& e : extra) entries.push_back({"xl/" + e.name, e.text});
  return Zip(entries);
}

/// A styles part with one font, the two required fills, one border, the Normal style and one
/// cell format, followed by `more` (differential formats, table styles).
inline std::string StylesPart(const std::string& more) {
  return kDecl +
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
         R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
         R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
         R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
         R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border>)"
         R"(</borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0")"
         R"( borderId="0"/></cellStyleXfs><cellXfs count="1"><xf numFmtId="0" fontId="0")"
         R"( fillId="0" borderId="0" xfId="0"/></cellXfs><cellStyles count="1">)"
         R"(<cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)" +
         more + "</styleSheet>";
}

/// A worksheet part around `body`.
inline std::string Worksheet(const std::string& body, bool strict = false) {
  return kDecl + R"(<worksheet xmlns=")" + (strict ? kStrictMain : kMain) + R"(" xmlns:r=")" +
         (strict ? kStrictRelNs : kRelNs) + R"(">)" + body + "</worksheet>";
}

}  // namespace xlsxtest
