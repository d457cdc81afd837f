// Sheet data read into a cell list: every value type, formulas of the four kinds with their cached
// results, row options, and the refusals that keep hostile sheets from running away.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "rtl/Streams.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/CellValue.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/xlsx/sheets/XlsxCellReader.h"

namespace {

// A cell list with its own string table, filled from one `sheetData` element.
struct TSheetFixture {
  TFakeExcelFile workbook;
  TSST sst;
  TCellList cells{sst, &workbook, false};
  TXlsxSheetDataTarget target;

  TSheetFixture() {
    target.Cells = &cells;
    target.SST = &sst;
    target.Workbook = &workbook;
  }

  void Read(const std::string& sheetData) {
    // A lone stream has no main namespace: elements without one read under their plain names.
    const std::string xml = "<worksheet>" + sheetData + "</worksheet>";
    rtl::TMemoryStream stream(std::vector<uint8_t>(xml.begin(), xml.end()));
    auto reader = TOpenXmlReader::CreateFromSimpleStream(stream, false);
    reader->NextTag();  // worksheet
    ForEachChild(*reader, [&] {
      if (reader->RecordName() == u"sheetData")
        TXlsxCellReader::ReadSheetData(*reader, target);
      else
        reader->FinishTagAndIgnoreChildren();
    });
  }

  // The cell as "kind:value" (formulas as "=text -> result"), or "-" for no cell.
  std::string Describe(int32_t row, int32_t col) const {
    const TCell cell = cells.GetCell(row, col);
    if (cell.Get_IsEmpty()) return "-";
    if (const TFormulaRecord* f = cell.Get_AsFormula()) {
      std::ostringstream os;
      int32_t anchorRow = 0, anchorCol = 0;
      if (f->GetData().IsExp(anchorRow, anchorCol) || f->GetData().IsTable(anchorRow, anchorCol))
        os << "member of " << anchorRow << "," << anchorCol;
      else
        os << "="
           << rtl::ToUtf8(TFormulaConvertInternalToText::AsString(f->GetData(), false, row, col));
      os << " -> "
         << rtl::ToUtf8(
                VzConvert::ToString(TCellValue::FromSingleFormulaValue(f->Get_FormulaResult())));
      return os.str();
    }
    int32_t xf = 0;
    const TCellValue v = cells.GetValue(row, col, -1, xf);
    switch (v.Kind) {
      case TCellValueKind::Empty:
        return "blank xf" + std::to_string(xf);
      case TCellValueKind::Number:
        return "n:" + rtl::ToUtf8(VzConvert::ToString(v));
      case TCellValueKind::StringValue:
        return "s:" + rtl::ToUtf8(v.RichText.Value);
      case TCellValueKind::Boolean:
        return std::string("b:") + (v.AsBoolean() ? "1" : "0");
      case TCellValueKind::Error:
        return "e:" + rtl::ToUtf8(VzConvert::ToString(v));
      default:
        return "?:" + rtl::ToUtf8(VzConvert::ToString(v));
    }
  }
};

int32_t XlsCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return 1000 + e.ErrorCode();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  }
  return -1;
}

TEST(XlsxCellReader, ReadsEveryValueType) {
  struct Case {
    std::string cell;
    std::string expected;
  } cases[] = {
      {R"(<c r="A1"><v>1.5</v></c>)", "n:1.5"},
      {R"(<c r="A1" t="n"><v>1E+300</v></c>)", "n:1E300"},
      {R"(<c r="A1"><v>123456789.123</v></c>)", "n:123456789.123"},
      {R"(<c r="A1" t="b"><v>1</v></c>)", "b:1"},
      {R"(<c r="A1" t="b"><v>false</v></c>)", "b:0"},
      {R"(<c r="A1" t="e"><v>#DIV/0!</v></c>)", "e:#DIV/0!"},
      {R"(<c r="A1" t="str"><v>plain</v></c>)", "s:plain"},
      {R"(<c r="A1" t="inlineStr"><is><t><![CDATA[a<b]]></t></is></c>)", "s:a<b"},
      {R"(<c r="A1" t="inlineStr"><is><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></is></c>)",
       "s:rich"},
      {R"(<c r="A1" t="inlineStr"/>)", "blank xf0"},
      {R"(<c r="A1" t="inlineStr"></c>)", "s:"},
      {R"(<c r="A1" t="d"><v>2024-03-01T12:00:00</v></c>)", "n:45352.5"},
      {R"(<c r="A1" s="3"/>)", "blank xf3"},
      {R"(<c r="A1"><v></v></c>)", "blank xf0"},
      {R"(<c r="A1" t="s"><v></v></c>)", "blank xf0"},
      {R"(<c r="A1" t="zz"><v>7</v></c>)", "n:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    TSheetFixture f;
    f.Read("<sheetData><row r=\"1\">" + c.cell + "</row></sheetData>");
    EXPECT_EQ(f.Describe(0, 0), c.expected);
  }
}

TEST(XlsxCellReader, StrTextStaysOutOfTheStringTableAndInlineTextEntersIt) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row r="1"><c r="A1" t="str"><v>x</v></c>)"
         R"(<c r="B1" t="inlineStr"><is><t>y</t></is></c></row></sheetData>)");
  EXPECT_EQ(f.sst.Get_Count(), 1);
}

TEST(XlsxCellReader, SharedStringsResolveByIndexAndAnIndexPastTheTableIsRefused) {
  TSheetFixture f;
  for (const char16_t* text : {u"zero", u"one"}) f.sst.LoadXml(nullptr, text, {});
  f.Read(R"(<sheetData><row r="1"><c r="A1" t="s"><v>1</v></c><c r="B1" t="s"><v>0</v></c>)"
         R"(</row></sheetData>)");
  EXPECT_EQ(f.Describe(0, 0), "s:one");
  EXPECT_EQ(f.Describe(0, 1), "s:zero");

  TSheetFixture g;
  g.sst.LoadXml(nullptr, u"only", {});
  EXPECT_EQ(XlsCode([&] { g.Read(R"(<sheetData><row><c t="s"><v>1</v></c></row></sheetData>)"); }),
            1004);
}

TEST(XlsxCellReader, RowsAndCellsWithoutReferencesFollowThePreviousOnes) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row><c><v>1</v></c><c><v>2</v></c><c r="E7"><v>3</v></c><c><v>4</v></c>)"
         R"(</row><row><c><v>5</v></c></row><row r="10"><c r="b99"><v>6</v></c></row>)"
         R"(<row><c r="$C$1"><v>7</v></c></row></sheetData>)");
  EXPECT_EQ(f.Describe(0, 0), "n:1");
  EXPECT_EQ(f.Describe(0, 1), "n:2");
  EXPECT_EQ(f.Describe(0, 4), "n:3");  // the row comes from the row element, not from "E7"
  EXPECT_EQ(f.Describe(0, 5), "n:4");
  EXPECT_EQ(f.Describe(1, 0), "n:5");
  EXPECT_EQ(f.Describe(9, 1), "n:6");
  EXPECT_EQ(f.Describe(10, 2), "n:7");
}

TEST(XlsxCellReader, RowRecordsCarryHeightFlagsAndStyle) {
  TSheetFixture f;
  f.target.CellXFCount = 5;
  f.target.DefaultRowHeight = 300;
  f.Read(R"(<sheetData><row r="1" ht="15" customHeight="1" hidden="1" outlineLevel="2" s="4")"
         R"( customFormat="1" spans="1:3"/><row r="2"/><row r="3" s="9" customFormat="1"/>)"
         R"(<row r="4" ht="20" s="4"/></sheetData>)");
  const TRowRecord* first = f.cells.RowRecord(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(f.cells.RowHeight(0, false), 300);
  EXPECT_EQ(f.cells.RowHeight(0, true), 0);
  EXPECT_EQ(first->Get_XF(), 4);
  EXPECT_EQ(f.cells.RowHeight(1, false), 300);  // the sheet's default height
  // A style past the cell XFs reads as XF 0.
  EXPECT_EQ(f.cells.RowRecord(2)->Get_XF(), 0);
  // A row with nothing but its height (a style without customFormat does not apply) costs no
  // record object until one is asked for; one with flags has its record.
  EXPECT_TRUE(f.cells.Cells(3)->HasDefaultRowRecord());
  EXPECT_TRUE(f.cells.Cells(1)->HasDefaultRowRecord());
  EXPECT_FALSE(f.cells.Cells(0)->HasDefaultRowRecord());
  EXPECT_EQ(f.cells.RowHeight(3, false), 400);
  EXPECT_EQ(f.cells.RowRecord(3)->Get_XF(), 0);
  EXPECT_FALSE(f.cells.RowRecord(3)->IsFormatted());
}

// A row's attributes are gathered in one pass: by local name whatever their prefix, the first of
// a name counting, those past the reader's fixed slots too, and an empty one as absent.
TEST(XlsxCellReader, RowAttributesAreFoundByLocalNameWhereverTheyStand) {
  TSheetFixture f;
  f.target.CellXFCount = 5;
  f.target.DefaultRowHeight = 300;
  f.Read(R"(<sheetData xmlns:x="urn:x"><row r="3" x:hidden="1" hidden="0" s="2" customFormat="1"/>)"
         R"(<row r="" a1="" a2="" a3="" a4="" a5="" a6="" a7="" a8="" a9="" a10="" a11="" ht="30")"
         R"( customHeight="1"/><x:row r="9"/><row spans="1:2"><c><v>1</v></c></row></sheetData>)");
  ASSERT_NE(f.cells.RowRecord(2), nullptr);
  EXPECT_TRUE(f.cells.RowRecord(2)->IsHidden());
  EXPECT_EQ(f.cells.RowRecord(2)->Get_XF(), 2);
  // An empty `r` follows the previous row; `ht` stands past the first eleven attributes.
  EXPECT_EQ(f.cells.RowHeight(3, false), 600);
  // A row element of another namespace is no row: the next one follows row 4, not row 9.
  EXPECT_EQ(f.Describe(4, 0), "n:1");
  EXPECT_EQ(f.cells.Get_Count(), 5);
}

TEST(XlsxCellReader, CellStylesPastTheCellFormatsReadAsTheDefault) {
  TSheetFixture f;
  f.target.CellXFCount = 3;
  f.Read(R"(<sheetData><row r="1"><c r="A1" s="2"><v>1</v></c><c r="B1" s="3"><v>1</v></c>)"
         R"(<c r="C1" s="70000"/></row></sheetData>)");
  EXPECT_EQ(f.cells.GetXFFormat(0, 0), 2);
  EXPECT_EQ(f.cells.GetXFFormat(0, 1), 0);
  EXPECT_EQ(f.cells.GetXFFormat(0, 2), 0);
}

TEST(XlsxCellReader, FormulasKeepTheirTextAndCachedResults) {
  struct Case {
    std::string cell;
    std::string expected;
  } cases[] = {
      {R"(<c r="B1"><f>A1*2</f><v>4</v></c>)", "=A1*2 -> 4"},
      {R"(<c r="B1"><f>=A1*2</f></c>)", "=A1*2 -> "},
      {R"(<c r="B1" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>)", "=\"a\"&\"b\" -> ab"},
      {R"(<c r="B1" t="b"><f>A1&gt;0</f><v>1</v></c>)", "=A1>0 -> TRUE"},
      {R"(<c r="B1" t="e"><f>1/0</f><v>#DIV/0!</v></c>)", "=1/0 -> #DIV/0!"},
      {R"(<c r="B1"><f>A1</f><v></v></c>)", "=A1 -> 0"},
      // Streaming writers put a text result inline; it is the cached result, runs and all.
      {R"(<c r="B1" t="inlineStr"><f>CONCATENATE(A1,"c")</f><is><t>abc</t></is></c>)",
       "=CONCATENATE(A1,\"c\") -> abc"},
      {R"(<c r="B1" t="inlineStr"><f>A1</f><is><r><t>ri</t></r><r><rPr><b/></rPr><t>ch</t></r></is></c>)",
       "=A1 -> rich"},
      {R"(<c r="B1" t="inlineStr"><is><t>x</t></is><f>A1</f></c>)", "=A1 -> x"},
      {R"(<c r="B1" t="inlineStr"><f>A1</f></c>)", "=A1 -> "},
      // References past BIFF8's 65536 rows and 256 columns.
      {R"(<c r="B1"><f>SUM(A2:A100000)</f><v>0</v></c>)", "=SUM(A2:A100000) -> 0"},
      {R"(<c r="B1"><f>IW1+1</f><v>1</v></c>)", "=IW1+1 -> 1"},
      {R"(<c r="B1"><f>XFD1048576+SUM(A:A,5:5)</f></c>)", "=XFD1048576+SUM(A:A,5:5) -> "},
      // An empty formula text: the cell is read as a value.
      {R"(<c r="B1"><f></f><v>9</v></c>)", "n:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    TSheetFixture f;
    f.Read("<sheetData><row r=\"1\">" + c.cell + "</row></sheetData>");
    EXPECT_EQ(f.Describe(0, 1), c.expected);
  }
}

TEST(XlsxCellReader, SharedFormulasAreRebasedOnEveryMember) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row r="1"><c r="B1"><f t="shared" ref="B1:B3" si="0">A1+$A$1</f>)"
         R"(<v>2</v></c></row><row r="2"><c r="B2"><f t="shared" si="0"/><v>3</v></c></row>)"
         R"(<row r="3"><c r="B3"><f t="shared" si="0"/></c>)"
         R"(<c r="C3"><f t="shared" si="7">A3</f></c></row></sheetData>)");
  EXPECT_EQ(f.Describe(0, 1), "=A1+$A$1 -> 2");
  EXPECT_EQ(f.Describe(1, 1), "=A2+$A$1 -> 3");
  EXPECT_EQ(f.Describe(2, 1), "=A3+$A$1 -> ");
  // A member of a group never defined is read from its own text as a new master.
  EXPECT_EQ(f.Describe(2, 2), "=A3 -> ");
}

// Shared formulas of a package are placed on the package's grid: offsets past BIFF8's rows and
// columns neither wrap nor get cut.
TEST(XlsxCellReader, SharedFormulasReachPastTheBiff8Grid) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row r="70000"><c r="IZ70000"><f t="shared" ref="IZ70000:IZ70001" si="0">)"
         R"(IW69999+A1+$B$100000</f></c></row><row r="70001"><c r="IZ70001"><f t="shared" si="0"/>)"
         R"(</c></row></sheetData>)");
  EXPECT_EQ(f.Describe(69999, 259), "=IW69999+A1+$B$100000 -> ");
  EXPECT_EQ(f.Describe(70000, 259), "=IW70000+A2+$B$100000 -> ");
}

TEST(XlsxCellReader, ArrayFormulaCellsTakeTheirValuesAsCachedResults) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row r="1"><c r="A1" s="2"><f t="array" ref="A1:B3">{1,2;3,4;5,6}</f>)"
         R"(<v>1</v></c><c r="B1"><v>2</v></c></row><row r="2"><c r="A2"><v>3</v></c>)"
         R"(<c r="B2" s="1"><v>4</v></c></row></sheetData>)");
  EXPECT_EQ(f.Describe(0, 0), "member of 0,0 -> 1");
  EXPECT_EQ(f.Describe(0, 1), "member of 0,0 -> 2");
  EXPECT_EQ(f.Describe(1, 0), "member of 0,0 -> 3");
  EXPECT_EQ(f.Describe(1, 1), "member of 0,0 -> 4");
  EXPECT_EQ(f.Describe(2, 1), "member of 0,0 -> ");
  EXPECT_EQ(f.cells.GetXFFormat(1, 1), 1);  // a cell the file lists keeps its own format
  EXPECT_EQ(f.cells.GetXFFormat(2, 1), 2);  // one it does not takes the anchor's
  EXPECT_EQ(f.cells.GetCell(0, 0).Get_AsFormula()->Get_Array()->Get_RowCount(), 3);
}

TEST(XlsxCellReader, DataTableAnchorsCarryTheirTableRecord) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row r="2"><c r="B2"><f t="dataTable" ref="B2:C3" dt2D="1" dtr="1")"
         R"( r1="A1" r2="A2"/><v>5</v></c></row></sheetData>)");
  const TFormulaRecord* anchor = f.cells.GetCell(1, 1).Get_AsFormula();
  ASSERT_NE(anchor, nullptr);
  const TTableRecord* table = anchor->Get_Table();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Get_Options(), TTableRecord::kInputIsRow | TTableRecord::kTwoInputs);
  EXPECT_EQ(table->Input1Row(), 0);
  EXPECT_EQ(table->Input1Col(), 0);
  EXPECT_EQ(table->Input2Row(), 1);
  EXPECT_EQ(f.Describe(2, 2), "member of 1,1 -> ");
}

TEST(XlsxCellReader, HostileSheetsAreRefusedWithTheEnginesMessages) {
  struct Case {
    std::string sheetData;
    int32_t code;  // core message, or 1000 + XLS message
  } cases[] = {
      {R"(<row r="2147483647"><c><v>1</v></c></row>)", 1037},
      {R"(<row r="0"/>)", 1037},
      {R"(<row r="1048577"/>)", 1037},
      {R"(<row r="1"><c r="A1"><f t="array" ref="A1:A1048577">1</f></c></row>)", 26},
      {R"(<row r="1"><c r="A1"><f t="array" ref="A1:XFD1048576">1</f></c></row>)", 1004},
      {R"(<row r="1"><c r="A1"><f t="array" ref="A1:B1048576">1</f></c></row>)", 1004},
      {R"(<row r="1"><c r="A1"><f t="array" ref="Other!A1:B2">1</f></c></row>)", 1004},
      {R"(<row r="1"><c r="A1"><f t="dataTable" ref="A1:XFD1048576"/></c></row>)", 1004},
      {R"(<row r="1"><c r="A1"><f t="array">1</f></c></row>)", 1004},
      {R"(<row r="1"><c r="A1" t="s"><f>1</f><v>0</v></c></row>)", 1004},
      {R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)", 26},
      {R"(<row r="1"><c r="12"><v>1</v></c></row>)", 26},
      {R"(<row r="1"><c r="ABCD1"><v>1</v></c></row>)", 26},
      {R"(<row r="1"><c r="A1" t="b"><v>TRUE</v></c></row>)", 1},
      {R"(<row r="1" hidden="yes"/>)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheetData);
    TSheetFixture f;
    EXPECT_EQ(XlsCode([&] { f.Read("<sheetData>" + c.sheetData + "</sheetData>"); }), c.code);
  }
}

TEST(XlsxCellReader, AnArrayAcrossAWholeRowIsLaidOut) {
  TSheetFixture f;
  f.Read(R"(<sheetData><row r="1"><c r="A1"><f t="array" ref="A1:XFD1">1</f></c></row>)"
         R"(</sheetData>)");
  EXPECT_EQ(f.Describe(0, 16383), "member of 0,0 -> ");
}

}  // namespace

// Names are told apart by their whole text: a name whose characters share the low byte of each
// character of a listed one ("Ųow" and "row", "ţ" and "c"), as a switch on packed low bytes would
// confuse them, is an unknown element and is passed over.
TEST(XlsxCellReader, NamesThatOnlyShareLowBytesWithListedOnesAreUnknown) {
  TSheetFixture f;
  f.Read(R"(<sheetData><Ųow r="1"><c r="A1"><v>1</v></c></Ųow>)"
         R"(<row r="2"><ţ r="A2"><v>2</v></ţ><c r="B2"><Ŷ>3</Ŷ></c>)"
         R"(<c r="C2"><Ŧ>1+1</Ŧ><v>4</v></c></row></sheetData>)");
  EXPECT_EQ(f.Describe(0, 0), "-");
  EXPECT_EQ(f.Describe(1, 0), "-");
  EXPECT_EQ(f.Describe(1, 1), "blank xf0");
  EXPECT_EQ(f.Describe(1, 2), "n:4");
}

// Each array stays within one column's worth of cells, but repeating one must not multiply the
// formula records without end: the sheet's arrays and tables share one budget of laid-out cells.
TEST(XlsxCellReader, ArraysAndTablesShareOneBudgetOfLaidOutCells) {
  const std::string twoByTwo = R"(<c><f t="array" ref="A1:B2">1</f></c>)";
  const std::string table = R"(<c r="D1"><f t="dataTable" ref="D1:D4" r1="A1"/></c>)";
  TSheetFixture f;
  f.target.MaxLaidOutCells = 8;
  EXPECT_EQ(XlsCode([&] {
              f.Read("<sheetData><row r=\"1\">" + twoByTwo + table + "</row></sheetData>");
            }),
            -1);
  EXPECT_EQ(f.Describe(1, 1), "member of 0,0 -> ");
  EXPECT_EQ(f.Describe(3, 3), "member of 0,3 -> ");

  TSheetFixture g;
  g.target.MaxLaidOutCells = 8;
  EXPECT_EQ(XlsCode([&] {
              g.Read("<sheetData><row r=\"1\">" + twoByTwo + table + R"(<c r="F1">)" +
                     R"(<f t="array" ref="F1">1</f></c></row></sheetData>)");
            }),
            1004);
}

// A workbook with macros calls its own functions by name; the engine does not know them, and the
// file must still open with the call kept and its cached result.
TEST(XlsxCellReader, FunctionsOfTheWorkbooksMacrosAreKeptAsTheirOwnCalls) {
  TSheetFixture f;
  TReferences references;
  f.target.Formulas.References = &references;
  f.Read(R"(<sheetData><row r="1"><c r="A1" t="str"><f>NumFmt(B1)</f><v>0.00</v></c>)"
         R"(<c r="B1" t="str"><f>MyLib.Total(B1,2)+NumFmt(C1)</f><v>x</v></c></row></sheetData>)");
  auto text = [&](int32_t col) {
    const TFormulaRecord* formula = f.cells.GetCell(0, col).Get_AsFormula();
    if (!formula) return std::string("no formula");
    return rtl::ToUtf8(TFormulaConvertInternalToText::AsString(formula->GetData(),
                                                               f.target.Formulas, false, 0, col)) +
           " -> " +
           rtl::ToUtf8(VzConvert::ToString(
               TCellValue::FromSingleFormulaValue(formula->Get_FormulaResult())));
  };
  // A name keeps the case it was first written with; later calls in another case share it.
  EXPECT_EQ(text(0), "NumFmt(B1) -> 0.00");
  EXPECT_EQ(text(1), "MyLib.Total(B1,2)+NumFmt(C1) -> x");
}

// ---- blank rows read again

// Every row of the list as its ROW record (height, options, format) and its first cells, for
// comparing whole sheets.
std::string DumpRows(const TSheetFixture& f) {
  std::ostringstream os;
  for (int32_t row = 0; row < f.cells.Get_Count(); ++row) {
    if (!f.cells.HasRow(row) && f.Describe(row, 0) == "-" && f.Describe(row, 1) == "-") continue;
    TRowRecord scratch(0);
    const TRowRecord* record = f.cells.PeekRow(row, scratch);
    os << "row " << row;
    if (record)
      os << " h" << record->Get_Height() << " o" << record->GetOptions() << " x"
         << record->Get_XF();
    os << " | " << f.Describe(row, 0) << " | " << f.Describe(row, 1) << "\n";
  }
  os << "rows " << f.cells.Get_Count();
  return os.str();
}

// Copies of blank rows are passed over by their text once one was read. The result must be what
// reading every copy gives: each copy here is also read with an attribute of its own, which no
// reading ignores and which makes every copy new text.
TEST(XlsxCellReader, CopiesOfBlankRowsGiveWhatReadingEachCopyGives) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;  // written in turn, each `copies` times
    std::string after;              // then once
  } cases[] = {
      {"numbered", {R"(<row r="1"/>)"}, R"(<row r="3"><c r="B3"><v>7</v></c></row>)"},
      {"with settings",
       {R"(<row r="2" ht="30" customHeight="1" hidden="1" s="2" customFormat="1"/>)",
        R"(<row r="4" collapsed="1" outlineLevel="2" spans="1:3"/>)"},
       R"(<row r="5"><c><v>1</v></c></row>)"},
      {"later settings of a row stay unread",
       {R"(<row r="2"/>)", R"(<row r="2" hidden="1" ht="40" customHeight="1"/>)"},
       R"(<row r="2"><c r="A2"><v>2</v></c></row>)"},
      {"alternating numbers",
       {R"(<row r="7"/>)", R"(<row r="3"/>)"},
       R"(<row><c><v>3</v></c></row>)"},
      {"unnumbered rows follow the last",
       {R"(<row r="2"/>)", R"(<row/>)", R"(<row r=""/>)"},
       R"(<row><c r="A1"><v>4</v></c></row>)"},
      {"end tags, text, comments and instructions between",
       {R"(<row r="6" ht="20"></row>)", "\n  ", R"(<row r="6">text &amp; more</row>)",
        "<!-- a - b -->", R"(<?pi x?>)"},
       R"(<row r="8"><c r="A8" t="str"><v>x</v></c></row>)"},
      {"markup characters inside values",
       {R"(<row r="9" x="a>b/>" y='"'/>)", R"(<row  r = '10' />)"},
       R"(<row r="11"><c r="B11"><v>5</v></c></row>)"},
      {"the same number with cells after",
       {R"(<row r="12"/>)"},
       R"(<row r="12"><c r="A12"><v>6</v></c></row><row/>)"},
  };
  // Enough copies that rows straddle the reader's blocks of decoded text.
  constexpr int kCopies = 4000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string copies, distinct;
    int unique = 0;
    for (int i = 0; i < kCopies; ++i) {
      for (const std::string& row : c.rows) {
        copies += row;
        // An attribute of its own after the element name; text and markup stay as they are.
        if (row.rfind("<row", 0) == 0)
          distinct += "<row q=\"" + std::to_string(++unique) + "\"" + row.substr(4);
        else
          distinct += row;
      }
    }
    TSheetFixture passed, read;
    passed.target.CellXFCount = read.target.CellXFCount = 5;
    passed.Read("<sheetData>" + copies + c.after + "</sheetData>");
    read.Read("<sheetData>" + distinct + c.after + "</sheetData>");
    EXPECT_EQ(DumpRows(passed), DumpRows(read));
  }
}

// Passing over known rows keeps every refusal: the row past the sheet's last still fails, and a
// damaged copy is read, not taken for the known text it starts like.
TEST(XlsxCellReader, CopiesOfBlankRowsKeepTheRefusals) {
  std::string rows;
  for (int i = 0; i < 3000; ++i) rows += R"(<row r="1048575"/><row/>)";
  TSheetFixture past;
  EXPECT_EQ(XlsCode([&] { past.Read("<sheetData>" + rows + "<row/></sheetData>"); }), 1037);

  std::string copies;
  for (int i = 0; i < 3000; ++i) copies += R"(<row r="2"/>)";
  TSheetFixture damaged;
  EXPECT_ANY_THROW(
      damaged.Read("<sheetData>" + copies + R"(<row r="2"/ ><row r="3"/></sheetData>)"));
  TSheetFixture cut;
  EXPECT_ANY_THROW(cut.Read("<sheetData>" + copies + R"(<row r="2")"));
}

// A known row's text means another thing where other namespaces are in scope: inside this block
// `<row r="5"/>` is no row of the sheet, and the unnumbered row after it follows row 2.
TEST(XlsxCellReader, KnownBlankRowsAreReadAgainUnderOtherNamespaces) {
  std::string rows;
  for (int i = 0; i < 3000; ++i) rows += R"(<row r="5"/>)";
  TSheetFixture f;
  f.Read("<sheetData>" + rows +
         R"(<mc:AlternateContent xmlns:mc="http://schemas.openxmlformats.org/)"
         R"(markup-compatibility/2006"><mc:Fallback xmlns="urn:other"><row xmlns="" r="2"/>)" +
         rows + R"(</mc:Fallback></mc:AlternateContent><row><c><v>1</v></c></row></sheetData>)");
  EXPECT_EQ(f.Describe(2, 0), "n:1");
  EXPECT_EQ(f.cells.Get_Count(), 5);
}
