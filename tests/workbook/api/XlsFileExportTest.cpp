// The file object's exports of a range: delimited text as the text save writes it, fixed-width
// text with given or measured field widths, and the hashing save, which must tell workbooks apart
// by the macro project and the kept parts of a package too.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xlsx/package/__VzXmlWriter.h"

namespace {

/// A4:D6 of a statement: a header, two bookings with dates and amounts, a hidden column C and
/// a note with a line break.
void FillBookingsForExport(TXlsFile& file) {
  file.NewFile(1);
  file.SetCellFromString(1, 1, u"Kontoauszug");
  file.SetCellFromString(4, 1, u"Datum");
  file.SetCellFromString(4, 2, u"Empfänger");
  file.SetCellFromString(4, 3, u"intern");
  file.SetCellFromString(4, 4, u"Betrag");
  file.SetCellValue(5, 1, UString(u"2024-03-01"));
  file.SetCellFromString(5, 2, u"Miete \"Mai\"");
  file.SetCellFromString(5, 3, u"x");
  file.SetCellValue(5, 4, -850.5);
  file.SetCellValue(6, 1, UString(u"2024-03-02"));
  file.SetCellValue(6, 2, UString(u"Zeile\nzwei"));
  file.SetCellValue(6, 4, 12.0);
  file.SetColHidden(3, true);
}

template <typename Write>
std::string Exported(const Write& write) {
  rtl::TMemoryStream stream;
  {
    TXmlStreamWriter writer(stream, TEncoding::UTF8(), 4096, false);
    write(writer);
  }
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

TEST(XlsFileExport, DelimitedRangeIsTheTextSaveOfThoseCells) {
  TXlsFile file;
  FillBookingsForExport(file);
  const TXlsCellRange range = TXlsCellRange::Create(4, 1, 6, 4);
  const std::string all = Exported([&](TXmlStreamWriter& w) { file.Export(w, range, u';', true); });
  EXPECT_EQ(all,
            "Datum;Empfänger;intern;Betrag\n"
            "2024-03-01;\"Miete \"\"Mai\"\"\";x;-850.5\n"
            "2024-03-02;\"Zeile\nzwei\";;12\n");
  const std::string shown =
      Exported([&](TXmlStreamWriter& w) { file.Export(w, range, u';', false); });
  // A hidden column gives no field.
  EXPECT_EQ(shown.substr(0, shown.find('\n')), "Datum;Empfänger;Betrag");
}

struct TFixedCase {
  const char* what;
  std::vector<int32_t> widths;
  bool exportHidden;
  const char* expected;
};

TEST(XlsFileExport, FixedWidthFieldsAreGivenOrMeasured) {
  TXlsFile file;
  FillBookingsForExport(file);
  const TXlsCellRange range = TXlsCellRange::Create(4, 1, 6, 4);
  const TFixedCase cases[] = {
      {"measured, hidden column left out",
       {},
       false,
       "Datum      Empfänger   Betrag\n"
       "2024-03-01 Miete \"Mai\"  -850.5\n"
       "2024-03-02 Zeile zwei       12\n"},
      {"given widths cut, the last measured",
       {6, 5, 0},
       true,
       "Datum EmpfäBetrag\n"
       "2024-0Miete -850.5\n"
       "2024-0Zeile     12\n"},
      {"hidden column kept with its measured width",
       {-1, 4},
       true,
       "Datum      Empfintern Betrag\n"
       "2024-03-01 Mietx       -850.5\n"
       "2024-03-02 Zeil            12\n"},
  };
  for (const TFixedCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Exported([&](TXmlStreamWriter& w) {
                file.Export(w, range, std::span<const int32_t>(c.widths), c.exportHidden);
              }),
              c.expected);
  }
}

TEST(XlsFileExport, FixedWidthOfTheWholeSheetFollowsItsValues) {
  TXlsFile file;
  file.NewFile(1);
  file.SetCellValue(1, 1, UString(u"a"));
  file.SetCellValue(3, 3, 7.0);
  // A value far out in the grid adds one line per row, not a field per empty column.
  file.SetCellValue(2000, 16384, UString(u"z"));
  const std::string text = Exported([&](TXmlStreamWriter& w) {
    file.Export(w, TXlsCellRange::Null(), std::span<const int32_t>(), false);
  });
  EXPECT_EQ(text.substr(0, 9), "a\n\n   7\n\n");
  EXPECT_EQ(text.size(), 2000u + 10u);
  EXPECT_EQ(text.substr(text.size() - 6), "    z\n");

  TXlsFile closed;
  EXPECT_THROW(Exported([&](TXmlStreamWriter& w) {
                 closed.Export(w, TXlsCellRange::Null(), std::span<const int32_t>(), false);
               }),
               EVivuZedCoreException);
}

std::vector<uint8_t> HashingBytes(TXlsFile& file) {
  rtl::TMemoryStream out;
  file.SaveForHashing(out);
  return out.Bytes();
}

TEST(XlsFileExport, HashingSaveTellsPackagesApartByTheirMacroProject) {
  auto make = [](std::vector<uint8_t> macros) {
    auto file = std::make_unique<TXlsFile>();
    file->NewFile(1);
    file->SetCellValue(1, 1, 3.0);
    file->Get_Workbook().Get_Globals().XlsxMacros = std::move(macros);
    return file;
  };
  auto plain = make({});
  auto macro = make({0xCC, 0x61, 0x01});
  auto same = make({0xCC, 0x61, 0x01});
  auto other = make({0xCC, 0x61, 0x02});
  EXPECT_EQ(HashingBytes(*macro), HashingBytes(*same));
  EXPECT_NE(HashingBytes(*macro), HashingBytes(*other));
  EXPECT_NE(HashingBytes(*macro), HashingBytes(*plain));
}

/// A package of one sheet with a value, a custom XML item the workbook relates and a drawing
/// the sheet relates; neither is read by the model, both are kept.
std::vector<uint8_t> PackageWithKeptParts(const std::string& customXml,
                                          const std::string& drawing) {
  using namespace xlsxtest;
  return Package(R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets>)",
                 Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml") +
                     Rel("rId2", RelType("customXml"), "customXml/item1.xml"),
                 {{"worksheets/sheet1.xml",
                   Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>)"
                             R"(<drawing r:id="rId1"/>)")},
                  {"worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId1", RelType("drawing"), "../drawings/drawing1.xml"))},
                  {"drawings/drawing1.xml", drawing},
                  {"customXml/item1.xml", customXml}});
}

std::vector<uint8_t> HashingBytesOfPackage(const std::vector<uint8_t>& package) {
  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  return HashingBytes(file);
}

// Parts of a package that the model keeps unread go into the hashing bytes after the macro
// project: the same package hashes the same each time it is opened, one differing only in such a
// part (whether the workbook or a sheet relates it) hashes apart.
TEST(XlsFileExport, HashingSaveTellsPackagesApartByTheirKeptParts) {
  const std::string item = R"(<root xmlns="urn:example"><v>1</v></root>)";
  const std::string drawing =
      R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
      R"(spreadsheetDrawing"/>)";
  const std::vector<uint8_t> base = HashingBytesOfPackage(PackageWithKeptParts(item, drawing));
  EXPECT_EQ(HashingBytesOfPackage(PackageWithKeptParts(item, drawing)), base);
  const std::string text(base.begin(), base.end());
  const size_t itemAt = text.find("*/xl/customXml/item1.xml*");
  const size_t drawingAt = text.find("*/xl/drawings/drawing1.xml*");
  ASSERT_NE(itemAt, std::string::npos);
  ASSERT_NE(drawingAt, std::string::npos);
  // Sorted by part name, with the bytes after each, all before the workbook's records.
  EXPECT_LT(itemAt, drawingAt);
  EXPECT_NE(text.find(item, itemAt), std::string::npos);
  EXPECT_LT(text.find(drawing), text.find("*VZWORKBOOK*"));

  const struct {
    const char* what;
    std::string item;
    std::string drawing;
  } changed[] = {
      {"custom XML", R"(<root xmlns="urn:example"><v>2</v></root>)", drawing},
      {"sheet drawing", item,
       R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/)"
       R"(spreadsheetDrawing"></xdr:wsDr>)"},
  };
  for (const auto& c : changed) {
    SCOPED_TRACE(c.what);
    EXPECT_NE(HashingBytesOfPackage(PackageWithKeptParts(c.item, c.drawing)), base);
  }
  // A workbook with no kept part writes none: the bytes of a new one go straight on.
  TXlsFile plain;
  plain.NewFile(1);
  const std::vector<uint8_t> plainBytes = HashingBytes(plain);
  EXPECT_EQ(std::string(plainBytes.begin(), plainBytes.end()).find("*/"), std::string::npos);
}

// Real packages carry many kept parts (drawings, comments, pivot caches, custom XML): opened
// twice, each gives the same hashing bytes.
TEST(XlsFileExport, CorpusPackagesHashTheSameWhenOpenedTwice) {
  QUORVEX_REQUIRE_CORPUS();
  int32_t seen = 0;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(testing_paths::CorpusDir())) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".xlsx" && extension != ".xlsm") continue;
    if (testing_paths::TooSlowUnoptimised(entry.path())) continue;
    SCOPED_TRACE(entry.path().string());
    TXlsFile first;
    TXlsFile second;
    try {
      first.Open(rtl::FromPath(entry.path()));
      second.Open(rtl::FromPath(entry.path()));
    } catch (const std::exception&) {
      continue;  // a package the reader refuses (encrypted, damaged) has nothing to hash
    }
    EXPECT_EQ(HashingBytes(first), HashingBytes(second));
    ++seen;
  }
  if (seen == 0) GTEST_SKIP() << "no XLSX or XLSM file of the corpus opens";
}

}  // namespace
