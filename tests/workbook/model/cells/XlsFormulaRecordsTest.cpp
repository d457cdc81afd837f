// Formula cells: cached results as read and written, STRING records split at their limit,
// shared formulas expanded per cell, ARRAY and TABLE records, and formula cells in a sheet.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

void Add16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A FORMULA body for (row, col) with the 8 result bytes, options and tokens.
TBytes FormulaBody(int32_t row, int32_t col, const TBytes& result, uint16_t options,
                   const TBytes& tokens, const TBytes& chn = {9, 9, 9, 9}) {
  TBytes body;
  Add16(body, static_cast<uint32_t>(row));
  Add16(body, static_cast<uint32_t>(col));
  Add16(body, 15);
  body.insert(body.end(), result.begin(), result.end());
  Add16(body, options);
  body.insert(body.end(), chn.begin(), chn.end());
  Add16(body, static_cast<uint32_t>(tokens.size()));
  body.insert(body.end(), tokens.begin(), tokens.end());
  return body;
}

const TBytes kIntOne{0x1E, 1, 0};  // =1
const TBytes kNumberResult{0, 0, 0, 0, 0, 0, 0xF0, 0x3F};

TBytes ExpTokens(int32_t row, int32_t col) {
  TBytes t{0x01};
  Add16(t, static_cast<uint32_t>(row));
  Add16(t, static_cast<uint32_t>(col));
  return t;
}

std::unique_ptr<TFormulaRecord> Read(const TBytes& body) {
  return std::unique_ptr<TFormulaRecord>(TFormulaRecord::CreateFromBiff8({}, body));
}

std::unique_ptr<TParsedTokenList> Tokens(const TBytes& bytes) {
  return std::make_unique<TParsedTokenList>(
      TFormulaConvertBiff8ToInternal::ParseRPN(bytes, 0, static_cast<int32_t>(bytes.size())));
}

// The formula written as a packed cell would write it (header, row, column, XF, then the rest),
// checked against its TotalSize.
TBytes Written(TFormulaRecord& formula, int32_t row = 0, TSaveData saveData = TestSaveData()) {
  return SaveChecked(formula.TotalSize(), [&](IDataStream& s) {
    TCell::Create(formula.Get_Col(), 0, &formula).SaveToStream(s, saveData, 1, row);
  });
}

}  // namespace

TEST(TFormulaRecord, ReadsCachedResultsOfEveryKind) {
  struct TCase {
    const char* Name;
    TBytes Result;
    TSingleFormulaValueKind Kind;
    double Number;
  };
  const TCase cases[] = {
      {"number", kNumberResult, TSingleFormulaValueKind::Number, 1},
      {"true", {1, 0, 1, 0, 0, 0, 0xFF, 0xFF}, TSingleFormulaValueKind::Boolean, 1},
      {"byte 2 is not true", {1, 0, 2, 0, 0, 0, 0xFF, 0xFF}, TSingleFormulaValueKind::Boolean, 0},
      {"#DIV/0!", {2, 0, 7, 0, 0, 0, 0xFF, 0xFF}, TSingleFormulaValueKind::Error, 7},
      {"unknown error", {2, 0, 0x2C, 0, 0, 0, 0xFF, 0xFF}, TSingleFormulaValueKind::Empty, 0},
      {"empty string", {3, 0, 0, 0, 0, 0, 0xFF, 0xFF}, TSingleFormulaValueKind::StringValue, 0},
      {"string to follow", {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, TSingleFormulaValueKind::StringValue, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto formula = Read(FormulaBody(2, 3, c.Result, 0, kIntOne));
    const TSingleFormulaValue& r = formula->Get_FormulaResult();
    ASSERT_EQ(r.Kind, c.Kind);
    if (c.Kind == TSingleFormulaValueKind::Number) {
      EXPECT_EQ(r.AsNumber(), c.Number);
    }
    if (c.Kind == TSingleFormulaValueKind::Boolean) {
      EXPECT_EQ(r.AsBoolean(), c.Number != 0);
    }
    if (c.Kind == TSingleFormulaValueKind::Error) {
      EXPECT_EQ(static_cast<int32_t>(r.AsError()), static_cast<int32_t>(c.Number));
    }
    EXPECT_EQ(formula->Get_Row(), 2);
    EXPECT_EQ(formula->Get_Col(), 3);
  }
  EXPECT_THROW(Read(TBytes(10, 0)), EVivuZedXlsAdapterException);
}

TEST(TFormulaRecord, WritesResultsWithTheirStringRecord) {
  struct TCase {
    const char* Name;
    TSingleFormulaValue Result;
    TBytes Bytes;
    bool StringRecord;
  };
  const TCase cases[] = {
      {"text", TSingleFormulaValue::Create(u"abc"), {0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, true},
      {"empty text", TSingleFormulaValue::Create(u""), {3, 0, 0, 0, 0, 0, 0xFF, 0xFF}, false},
      {"false", TSingleFormulaValue::Create(false), {1, 0, 0, 0, 0, 0, 0xFF, 0xFF}, false},
      {"#REF!",
       TSingleFormulaValue::Create(TVzFormulaErrorValue::ErrRef),
       {2, 0, 23, 0, 0, 0, 0xFF, 0xFF},
       false},
      // A date-time is its serial, not #N/A.
      {"date-time", TSingleFormulaValue::CreateDateTime(45000.25), BitConverter::GetBytes(45000.25),
       false},
      // A formula read without a value writes the empty text, not #N/A.
      {"no value yet", TSingleFormulaValue::Empty(), {3, 0, 0, 0, 0, 0, 0xFF, 0xFF}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto formula =
        Read(FormulaBody(0, 1, kNumberResult, TFormulaRecord::kCalcOnLoad | 1, kIntOne));
    formula->SetCachedResult(c.Result);
    const auto records = SplitRecords(Written(*formula));
    ASSERT_EQ(records.size(), c.StringRecord ? 2u : 1u);
    EXPECT_EQ(records[0].first, BiffId::kFormula);
    const TBytes& body = records[0].second;
    EXPECT_EQ(TBytes(body.begin() + 6, body.begin() + 14), c.Bytes);
    EXPECT_EQ(body[14] | (body[15] << 8), 1) << "calculate-on-load is not written";
    EXPECT_EQ(TBytes(body.begin() + 16, body.begin() + 20), (TBytes{9, 9, 9, 9}));
    if (c.StringRecord) {
      EXPECT_EQ(records[1].first, BiffId::kString);
      EXPECT_EQ(records[1].second, (TBytes{3, 0, 0, 'a', 'b', 'c'}));
    }
    formula.get()->Set_Recalculated(true);
    const TBytes again = Written(*formula);
    EXPECT_EQ(TBytes(again.begin() + 20, again.begin() + 24), TBytes(4, 0))
        << "a recalculated formula has no cache bytes of its own";
  }
  // In a workbook of the 1904 date system the same moment has a serial 1,462 days smaller.
  TFakeExcelFile book1904;
  book1904.Dates1904 = true;
  const auto formula =
      Read(FormulaBody(0, 1, kNumberResult, TFormulaRecord::kCalcOnLoad | 1, kIntOne));
  formula->SetCachedResult(TSingleFormulaValue::CreateDateTime(45000.25));
  const TBytes body =
      SplitRecords(Written(*formula, 0, TSaveData(&book1904, nullptr, nullptr, 0, 0x10)))[0].second;
  EXPECT_EQ(TBytes(body.begin() + 6, body.begin() + 14), BitConverter::GetBytes(45000.25 - 1462));
}

TEST(TStringRecordData, SplitsLongTextsAtTheRecordLimit) {
  struct TCase {
    size_t Chars;
    std::vector<size_t> RecordSizes;  // whole records, headers included
  };
  const TCase cases[] = {{8216, {8223}},
                         {8217, {8223, 6}},
                         {8216 + 8218, {8223, 8223}},
                         {8216 + 8219, {8223, 8223, 6}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Chars);
    UString text(c.Chars, u'x');
    text.back() = u'y';
    const TStringRecordData data(text);
    std::vector<size_t> sizes;
    for (const TBytes& r : data.Records()) sizes.push_back(r.size());
    EXPECT_EQ(sizes, c.RecordSizes);
    const TBytes written =
        SaveChecked(data.Get_Length(), [&](IDataStream& s) { data.SaveToStream(s); });
    // What was written reads back as the same text.
    auto head = RecordFromImage(written);
    TStringRecord string(head->Id, head->Data, head->Continue);
    EXPECT_EQ(string.Value(), text);
  }
  // A wide text never splits a character: CONTINUE records repeat the option byte.
  const TStringRecordData wide(UString(5000, u'\u20AC'));
  ASSERT_EQ(wide.Records().size(), 2u);
  EXPECT_EQ(wide.Records()[1][4], 1);
}

TEST(TSharedFormula, ExpandsAcrossA1ToA3WithTokensForEachRow) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  TShrFmlaRecordList shared;
  // =B1 relative in every part, as SHRFMLA holds it: ptgRefN with row offset 0, column
  // offset +1.
  TBytes shrfmla{0, 0, 2, 0, 0, 0, 0, 3};
  const TBytes refN{0x2C, 0, 0, 0x01, 0xC0};
  Add16(shrfmla, static_cast<uint32_t>(refN.size()));
  shrfmla.insert(shrfmla.end(), refN.begin(), refN.end());
  for (int32_t row = 0; row < 3; ++row) {
    auto* formula = TFormulaRecord::CreateFromBiff8(
        {}, FormulaBody(row, 0, kNumberResult, 0x0008, ExpTokens(0, 0)));
    int64_t key = 0;
    ASSERT_TRUE(formula->IsExp(key));
    if (const TSharedFormula* found = shared.TryGetValue(key)) formula->MixShared(*found->Tokens);
    list.AddRecord(TCell::Create(0, 0, formula), row);
    if (row == 0) LoadSharedFormula({}, shrfmla, formula, shared);
  }
  for (int32_t row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    const TFormulaRecord* formula = list.GetCell(row, 0).Get_AsFormula();
    ASSERT_NE(formula, nullptr);
    ASSERT_EQ(formula->GetData().Get_Count(), 1);
    const TBaseParsedToken& t = formula->GetData()[0];
    EXPECT_EQ(t.Ptg, ptg::Ref);
    EXPECT_EQ(t.Row(), row);
    EXPECT_EQ(t.Col(), 1);
    EXPECT_TRUE(t.RowRel() && t.ColRel());
    EXPECT_EQ(formula->Get_Options() & TFormulaRecord::kShared, 0);
  }
  // SHRFMLA needs a formula cell before it that names its anchor.
  EXPECT_EQ(XlsErrorOf([&] { LoadSharedFormula({}, shrfmla, nullptr, shared); }), 4);
  const auto plain = Read(FormulaBody(0, 0, kNumberResult, 0, kIntOne));
  EXPECT_EQ(XlsErrorOf([&] { LoadSharedFormula({}, shrfmla, plain.get(), shared); }), 4);
}

TEST(TArrayRecord, IsWrittenAtItsAnchorWithItsSize) {
  TFormulaRecord formula(5, 3, Tokens(ExpTokens(5, 3)), TSingleFormulaValue::Create(2.0), 0,
                         Tokens(kIntOne), TXlsCellRange::Create(0, 0, 1, 2), 0, false);
  const auto records = SplitRecords(Written(formula, 5));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].first, BiffId::kArray);
  const TBytes& a = records[1].second;
  EXPECT_EQ((std::vector<int>{a[0] | (a[1] << 8), a[2] | (a[3] << 8), a[4], a[5]}),
            (std::vector<int>{5, 6, 3, 5}));
  EXPECT_EQ(TBytes(a.begin() + 8, a.begin() + 12), TBytes(4, 0));
  EXPECT_EQ(TBytes(a.begin() + 12, a.end()), (TBytes{3, 0, 0x1E, 1, 0}));
  // Read back, the array keeps the cache bytes it was read with.
  const TBytes body{0, 0, 1, 0, 0, 2, 0, 0, 7, 7, 7, 7, 3, 0, 0x1E, 1, 0};
  std::unique_ptr<TArrayRecord> read(TArrayRecord::CreateFromBiff8({}, BiffId::kArray, body));
  EXPECT_EQ(read->Get_RowCount(), 2);
  EXPECT_EQ(read->Get_ColCount(), 3);
  const TBytes again =
      SaveChecked(read->TotalSize(), [&](IDataStream& s) { read->SaveToStream(s, 0, 0); });
  EXPECT_EQ(TBytes(again.begin() + 4, again.end()), body);
}

TEST(TTableRecord, InputsThatDoNotFitAreDeletedWithoutError) {
  const TBytes body{1, 0, 4, 0, 1, 2, 0x06, 0, 0, 0, 0x2C, 0x01, 3, 0, 4, 0};
  std::unique_ptr<TTableRecord> read(TTableRecord::CreateFromBiff8(BiffId::kTable, body));
  EXPECT_TRUE(read->Get_IsDeleted1());  // column 300
  EXPECT_EQ(read->Input1Row(), -1);
  EXPECT_EQ(read->Get_Options(), 0x04 | TTableRecord::kDeleted1);  // bit 0x0002 cleared
  EXPECT_EQ(read->Input2Row(), 3);

  TTableRecord table(BiffId::kTable, TTableRecord::kTwoInputs, 1, 1, 3, 2, 0, 0, 70000, 4);
  TSaveData saveData = TestSaveData();
  const TBytes written =
      SaveChecked(table.TotalSize(), [&](IDataStream& s) { table.SaveToStream(s, saveData, 0); });
  EXPECT_EQ(TBytes(written.begin() + 10, written.end()),
            (TBytes{0x28, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(table.Input2Row(), 70000);
  EXPECT_EQ(table.Get_Options(), TTableRecord::kTwoInputs);

  // Copied two rows down and one right: an input pushed off the sheet is deleted.
  TTableRecord edge(BiffId::kTable, TTableRecord::kTwoInputs, 1, 1, 3, 2, 2, 5,
                    TVzConsts::Get_Max_Rows() - 1, 0);
  edge.ArrangeCopyRange(2, 1);
  EXPECT_EQ(edge.Range(), TXlsCellRange::Create(3, 2, 5, 3));
  EXPECT_EQ(edge.Input1Row(), 4);
  EXPECT_EQ(edge.Input1Col(), 6);
  EXPECT_TRUE(edge.Get_IsDeleted2());
  // Three rows inserted above move the range and the inputs; a move of part of it fails.
  edge.ArrangeInsertRange(TXlsCellRange::Create(0, 0, 2, TVzConsts::Get_Max_Columns()), 1, 0);
  EXPECT_EQ(edge.Range(), TXlsCellRange::Create(6, 2, 8, 3));
  EXPECT_EQ(edge.Input1Row(), 7);
  EXPECT_EQ(XlsErrorOf([&] { edge.ArrangeMoveRange(TXlsCellRange::Create(0, 2, 100, 2), 0, 5); }),
            70);
}

TEST(TCellList, WhatIfTablesAndArraysAreFoundFromTheirCells) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  const TCellAddress b1 = TCellAddress::Create(1, 2);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 1, 4, 2), &a1, &b1, 4);
  for (int32_t row = 2; row <= 4; ++row) {
    for (int32_t col = 1; col <= 2; ++col) {
      const TCell cell = list.GetCell(row, col);
      ASSERT_NE(cell.Get_AsFormula(), nullptr) << row << "," << col;
      EXPECT_EQ(cell.Get_XF(), 4);
      EXPECT_EQ(cell.Get_AsFormula()->Get_Table() != nullptr, row == 2 && col == 1);
    }
  }
  TCellAddress in1, in2;
  EXPECT_EQ(list.GetTable(2, 1, in1, in2), TXlsCellRange::Create(3, 2, 5, 3));
  EXPECT_EQ(in1.Col, 1);
  EXPECT_EQ(in2.Col, 2);
  EXPECT_TRUE(list.GetTable(3, 1, in1, in2).IsNull());
  int32_t xf = 0;
  const TCellValue value = list.GetValue(3, 2, -1, xf);
  ASSERT_TRUE(value.IsFormula());
  EXPECT_EQ(value.FormulaSpan, TFormulaSpan::Create(3, 2, false));

  struct TFlagsCase {
    const TCellAddress* In1;
    const TCellAddress* In2;
    int32_t Flags, Row1, Col1;
  };
  const TFlagsCase flagCases[] = {{&a1, &b1, 0x08, 0, 0},
                                  {&a1, nullptr, 0x04, 0, 0},
                                  {nullptr, &b1, 0, 0, 1},
                                  {nullptr, nullptr, 0x34, -1, -1}};
  for (const TFlagsCase& c : flagCases) {
    int32_t flags = 0, r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    TCellList::CalcTableFlags(c.In1, c.In2, flags, r1, c1, r2, c2);
    EXPECT_EQ((std::vector<int32_t>{flags, r1, c1}),
              (std::vector<int32_t>{c.Flags, c.Row1, c.Col1}));
  }

  EXPECT_EQ(list.FoundArrayFormula(900, 0), nullptr);
  EXPECT_EQ(XlsErrorOf([&] { list.ArrayFormula(900, 0); }), 37);
  list.SetValue(0, 0, 1.0, -1);
  EXPECT_EQ(XlsErrorOf([&] { list.ArrayFormula(0, 0); }), 40);
  EXPECT_EQ(XlsErrorOf([&] { list.ArrayFormula(2, 1); }), 8);
}

TEST(TCellList, LoadedValuesMeetFormulasAndLeftoverFormulaTextsBecomeTexts) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  list.SetFormula(0, 0, *Tokens(kIntOne), 2);
  list.AddRecord(TCell::Create(0, 3, new TxLabelRecord(u"cached")), 0, true);
  list.SetFormula(1, 0, *Tokens(kIntOne), -1);
  list.AddRecord(TCell::Create(0, 5, new TxLabelRecord(u"result")), 1, true);
  list.AddRecord(TCell::Create(0, 0, new TxLabelRecord(u"no formula")), 2, true);
  list.FinishLoading();
  const TFormulaRecord* first = list.GetCell(0, 0).Get_AsFormula();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Get_FormulaResult().AsString(), u"cached");
  EXPECT_EQ(list.GetCell(0, 0).Get_XF(), 3);
  EXPECT_EQ(list.GetCell(1, 0).Get_AsFormula()->Get_FormulaResult().AsString(), u"result");
  ASSERT_NE(list.GetCell(2, 0).Get_AsLabel(), nullptr);
  int32_t xf = 0;
  EXPECT_EQ(static_cast<UString>(list.GetValue(2, 0, -1, xf)), u"no formula");
  // Saving the sheet no longer meets a text without a file form.
  list.FixRows();
  TSaveData saveData = TestSaveData();
  SaveChecked(list.TotalSizeAll(),
              [&](IDataStream& s) { list.SaveToStream(s, saveData, TXlsCellRange::Null()); });
}

TEST(TCellList, WhatIfFormulaTextsLayOutTheirTable) {
  struct TCase {
    const char16_t* Text;
    bool WhatIf;
    int32_t In1Row, In1Col, In2Row, In2Col;  // 1-based, 0 for a null input
  };
  const TCase cases[] = {
      {u"{=TABLE(A1,B1)}", true, 1, 1, 1, 2},       {u" { = table ( $C$3 , ) } ", true, 3, 3, 0, 0},
      {u"{=TABLE(,B7)}", true, 0, 0, 7, 2},         {u"{=TABLE(A1)}", false, 0, 0, 0, 0},
      {u"{=TABLE(A1,B1,C1)}", false, 0, 0, 0, 0},   {u"{=SUM(A1,B1)}", false, 0, 0, 0, 0},
      {u"{=TABLE(nonsense,B1)}", true, 0, 0, 1, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    TCellAddress in1, in2;
    ASSERT_EQ(TCellList::IsWhatIf(c.Text, in1, in2), c.WhatIf);
    if (!c.WhatIf) continue;
    EXPECT_EQ(in1.IsNull() ? 0 : in1.Row, c.In1Row);
    EXPECT_EQ(in1.IsNull() ? 0 : in1.Col, c.In1Col);
    EXPECT_EQ(in2.IsNull() ? 0 : in2.Row, c.In2Row);
    EXPECT_EQ(in2.IsNull() ? 0 : in2.Col, c.In2Col);
  }

  TSST sst;
  TCellList list(sst, nullptr, false);
  TCellValue table(TFormula::Create(u"{=TABLE(,B1)}", TSingleFormulaValue::Empty(),
                                    TFormulaSpan::Create(3, 2, true)));
  list.SetValueWithArrays(4, 4, table, 6);
  const TTableRecord* record = list.FoundTableFormula(4, 4);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Range(), TXlsCellRange::Create(4, 4, 6, 5));
  EXPECT_EQ(record->Get_Options(), 0);  // the second input alone is stored as the first
  EXPECT_EQ(record->Input1Col(), 1);
  TCellValue member = table;
  member.FormulaSpan = TFormulaSpan::Create(3, 2, false);
  list.SetValueWithArrays(9, 9, member, 7);
  EXPECT_TRUE(list.GetCell(9, 9).Get_IsBlank());
  EXPECT_EQ(list.GetCell(9, 9).Get_XF(), 7);
  // A formula text the parser rejects changes nothing, not even the row.
  TCellValue broken(TFormula::Create(u"=1+"));
  EXPECT_THROW(list.SetValueWithArrays(20, 0, broken, -1), ETokenException);
  EXPECT_EQ(list.Get_Count(), 10);
}

TEST(TCellList, FormulaTextsAreParsedForTheirCellAndReadBack) {
  struct TCase {
    int32_t Row, Col;
    const char16_t* Text;
    const char16_t* ReadBack;
  };
  const TCase cases[] = {
      {2, 1, u"=A1*2+SUM($B$1:B2)", u"=A1*2+SUM($B$1:B2)"},
      {0, 5, u"IF(A1>0,\"yes\",\"no\")", u"=IF(A1>0,\"yes\",\"no\")"},
      {300, 3, u"=D1+1", u"=D1+1"},
  };
  TSST sst;
  TCellList list(sst, nullptr, false);
  for (const TCase& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    list.SetValue(c.Row, c.Col, TCellValue(TFormula::Create(c.Text)), -1);
    int32_t xf = 0;
    const TCellValue value = list.GetValue(c.Row, c.Col, -1, xf);
    ASSERT_TRUE(value.IsFormula());
    EXPECT_EQ(value.RichText.Value, c.ReadBack);
    // A formula set from text has no result yet: it reads as 0 until calculated.
    EXPECT_EQ(value.FormulaResult.AsNumber(), 0.0);
  }
  // The cached result given with the text is kept.
  list.SetValue(
      1, 1,
      TCellValue(TFormula::Create(u"=\"a\"&\"b\"", TSingleFormulaValue::Create(UString(u"ab")))),
      -1);
  int32_t xf = 0;
  EXPECT_EQ(list.GetValue(1, 1, -1, xf).FormulaResult.AsString(), u"ab");
  EXPECT_TRUE(list.GetValue(1, 1, -1, xf, kValueSkipFormulaText).RichText.Value.empty());

  // An array formula lays one formula over its span; every cell shows the braced formula and
  // the anchor holds the ARRAY record.
  TCellValue array(TFormula::Create(u"{=A1:B2*2}", TSingleFormulaValue::Empty(),
                                    TFormulaSpan::Create(2, 2, true)));
  list.SetValueWithArrays(4, 4, array, 3);
  for (int32_t row = 4; row <= 5; ++row) {
    for (int32_t col = 4; col <= 5; ++col) {
      SCOPED_TRACE(testing::Message() << row << "," << col);
      const TCellValue value = list.GetValue(row, col, -1, xf);
      EXPECT_EQ(value.RichText.Value, u"{=A1:B2*2}");
      EXPECT_EQ(value.FormulaSpan, TFormulaSpan::Create(2, 2, row == 4 && col == 4));
      EXPECT_EQ(xf, 3);
    }
  }
  const TArrayRecord* record = list.FoundArrayFormula(4, 4);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->Tokens().IsArrayFormula());
  // What-if tables read back as the text that lays them out again.
  const TCellAddress b1 = TCellAddress::Create(1, 2);
  list.AddWhatIfTable(TXlsCellRange::Create(10, 1, 11, 1), nullptr, &b1, -1);
  EXPECT_EQ(list.GetValue(11, 1, -1, xf).RichText.Value, u"{=TABLE(,B1)}");

  // The sheet with all of them is written with its ARRAY and TABLE records, at the size given.
  list.FixRows();
  TSaveData saveData = TestSaveData();
  const TBytes written = SaveChecked(list.TotalSizeAll(), [&](IDataStream& s) {
    list.SaveToStream(s, saveData, TXlsCellRange::Null());
  });
  const std::vector<uint16_t> ids = RecordIds(written);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), BiffId::kArray), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), BiffId::kTable), 1);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), BiffId::kString), 1);
}

TEST(TFormulaRecord, XlsxFormOfResultsAndFormulas) {
  struct TValueCase {
    const char* Name;
    TSingleFormulaValue Result;
    bool DateFormat;
    const char16_t* Type;
    bool HasValue;
    const char16_t* Text;  // null: a number
    double Number;
  };
  const TValueCase valueCases[] = {
      {"number", TSingleFormulaValue::Create(2.5), false, u"", true, nullptr, 2.5},
      {"number as date", TSingleFormulaValue::Create(1.5), true, u"d", true,
       u"1900-01-01T12:00:00.000", 0},
      {"text", TSingleFormulaValue::Create(UString(u"x<y")), false, u"str", true, u"x<y", 0},
      {"true", TSingleFormulaValue::Create(true), false, u"b", true, u"1", 0},
      {"error", TSingleFormulaValue::Create(TVzFormulaErrorValue::ErrDiv0), false, u"e", true,
       u"#DIV/0!", 0},
      {"empty", TSingleFormulaValue::Empty(), false, u"", false, nullptr, 0},
  };
  for (const TValueCase& c : valueCases) {
    SCOPED_TRACE(c.Name);
    TFormulaRecord formula(0, 0, Tokens(kIntOne), TSingleFormulaValue::Create(0.0), 0, nullptr,
                           TXlsCellRange::Null(), 0, false);
    formula.SetCachedResult(c.Result);
    TXlsxCellForm value;
    TXlsxFormulaForm f;
    formula.XlsxForm(nullptr, {}, false, c.DateFormat, value, f);
    EXPECT_EQ(value.Type, c.Type);
    EXPECT_EQ(value.HasValue, c.HasValue);
    if (c.Text) {
      EXPECT_EQ(value.Text, c.Text);
    } else if (c.HasValue) {
      EXPECT_TRUE(value.IsNumber);
      EXPECT_EQ(value.Number, c.Number);
    }
    EXPECT_TRUE(f.Write);
    EXPECT_EQ(f.Text, u"1");
  }

  TSST sst;
  TCellList list(sst, nullptr, false);
  list.SetValue(0, 0, TCellValue(TFormula::Create(u"=SUM(B1:B3)")), -1);
  list.AddArrayFmla(2, 0, -1,
                    TCellValue(TFormula::Create(u"{=B1:B2*2}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(2, 1, true))));
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  const TCellAddress b1 = TCellAddress::Create(1, 2);
  list.AddWhatIfTable(TXlsCellRange::Create(5, 2, 6, 3), &a1, &b1, -1);
  struct TFormulaCase {
    int32_t Row, Col;
    bool Write;
    const char16_t* Type;
    const char16_t* Ref;
    const char16_t* Text;
  };
  const TFormulaCase formulaCases[] = {
      {0, 0, true, u"", u"", u"SUM(B1:B3)"}, {2, 0, true, u"array", u"A3:A4", u"B1:B2*2"},
      {3, 0, false, u"", u"", u""},          {5, 2, true, u"dataTable", u"C6:D7", u""},
      {6, 3, false, u"", u"", u""},
  };
  for (const TFormulaCase& c : formulaCases) {
    SCOPED_TRACE(testing::Message() << c.Row << "," << c.Col);
    TXlsxCellForm value;
    TXlsxFormulaForm f;
    list.GetCell(c.Row, c.Col).Get_AsFormula()->XlsxForm(&list, {}, false, false, value, f);
    EXPECT_EQ(f.Write, c.Write);
    EXPECT_EQ(f.Type, c.Type);
    EXPECT_EQ(f.Ref, c.Ref);
    EXPECT_EQ(f.Text, c.Text);
  }
  TXlsxCellForm value;
  TXlsxFormulaForm table;
  list.GetCell(5, 2).Get_AsFormula()->XlsxForm(&list, {}, false, false, value, table);
  EXPECT_TRUE(table.Dt2D);
  EXPECT_FALSE(table.Dtr || table.Del1 || table.Del2);
  EXPECT_EQ(table.R1, u"A1");
  EXPECT_EQ(table.R2, u"B1");
}

TEST(TCellList, DependentFormulasRecalculate) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  auto formula = [&](int32_t row, int32_t col, const char16_t* text) {
    list.SetValue(row, col, TCellValue(TFormula::Create(text)), -1);
  };
  auto result = [&](int32_t row, int32_t col) {
    return list.GetCell(row, col).Get_AsFormula()->Get_FormulaResult();
  };
  // B1 reads formulas that are set after it, so the order of the cache is not the order of
  // calculation.
  formula(0, 1, u"=SUM(A1:A3)");
  list.SetValue(0, 0, 2.0, -1);
  formula(2, 0, u"=A2+A1");
  formula(1, 0, u"=A1*3");
  list.AddArrayFmla(0, 3, -1,
                    TCellValue(TFormula::Create(u"{=A1:A3*2}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(3, 1, true))));
  EXPECT_EQ(list.Get_FormulaCache().Count(), 6);
  list.Recalc();
  EXPECT_EQ(result(1, 0).AsNumber(), 6);
  EXPECT_EQ(result(2, 0).AsNumber(), 8);
  EXPECT_EQ(result(0, 1).AsNumber(), 16);
  EXPECT_EQ(result(2, 3).AsNumber(), 16);

  // A changed input is seen by the next calculation; a cleared formula leaves the cache.
  list.SetValue(0, 0, 5.0, -1);
  list.ClearCell(1, 0);
  EXPECT_EQ(list.Get_FormulaCache().Count(), 5);
  list.Recalc();
  EXPECT_EQ(result(2, 0).AsNumber(), 5);
  EXPECT_EQ(result(0, 1).AsNumber(), 10);
  EXPECT_EQ(result(0, 3).AsNumber(), 10);

  // A circular reference gives #REF! and a notice; a replaced formula leaves the cache.
  formula(5, 0, u"=A7");
  formula(6, 0, u"=A6+1");
  formula(6, 0, u"=A6+2");
  EXPECT_EQ(list.Get_FormulaCache().Count(), 7);
  TUnsupportedFormulaList notices;
  list.Recalc(&notices);
  EXPECT_EQ(result(5, 0).AsError(), TVzFormulaErrorValue::ErrRef);
  ASSERT_FALSE(notices.empty());
  EXPECT_EQ(notices[0].Kind, TUnsupportedKind::CircularReference);
  // Copied into another list, the formulas join that list's cache.
  TCellList other(sst, nullptr, false);
  other.CopyCell(list, 2, 0, 2, 0, 0, nullptr);
  EXPECT_EQ(other.Get_FormulaCache().Count(), 1);
  EXPECT_EQ(list.Get_FormulaCache().Count(), 7);
}

// A sheet's cell list with formulas set from text and their results read back.
class WhatIfTables : public ::testing::Test {
 protected:
  void formula(int32_t row, int32_t col, const UString& text) {
    list.SetValue(row, col, TCellValue(TFormula::Create(text)), -1);
  }
  TSingleFormulaValue result(int32_t row, int32_t col) {
    return list.GetCell(row, col).Get_AsFormula()->Get_FormulaResult();
  }

  TSST sst;
  TCellList list{sst, nullptr, false};
};

// Each kind of what-if table: the formula on the edge calculated again for every edge value, its
// cached result and those of the formulas it reads left as they were.
TEST_F(WhatIfTables, CalculateTheirFormulaForEveryEdgeValue) {
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  const TCellAddress b1 = TCellAddress::Create(1, 2);
  list.SetValue(0, 0, 1.0, -1);
  list.SetValue(0, 1, 0.0, -1);
  // Column input A1: values down A3:A5, formulas along row 2 (C2 reads B2, which reads A1).
  formula(1, 1, u"=A1*2");
  formula(1, 2, u"=B2+1");
  for (int32_t i = 0; i < 3; ++i) list.SetValue(2 + i, 0, 10.0 * (i + 1), -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 1, 4, 2), nullptr, &a1, -1);
  // Row input A1: values along G7:H7, the formula in F8.
  list.SetValue(6, 6, 3.0, -1);
  list.SetValue(6, 7, 4.0, -1);
  formula(7, 5, u"=A1*A1");
  list.AddWhatIfTable(TXlsCellRange::Create(7, 6, 7, 7), &a1, nullptr, -1);
  // Two inputs: A1 takes B11:C11, B1 takes A12:A13, the formula in A11.
  formula(10, 0, u"=A1*10+B1");
  list.SetValue(10, 1, 1.0, -1);
  list.SetValue(10, 2, 2.0, -1);
  list.SetValue(11, 0, 3.0, -1);
  list.SetValue(12, 0, 4.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(11, 1, 12, 2), &a1, &b1, -1);
  // No input at all: nothing to substitute.
  list.AddWhatIfTable(TXlsCellRange::Create(15, 1, 15, 1), nullptr, nullptr, -1);

  TUnsupportedFormulaList notices;
  list.Recalc(&notices);
  EXPECT_TRUE(notices.empty()) << "first notice for row " << (notices.empty() ? 0 : notices[0].Row);
  struct TCase {
    int32_t Row, Col;
    double Expected;
  };
  const TCase cases[] = {{1, 1, 2},   {1, 2, 3},   {2, 1, 20},  {2, 2, 21}, {3, 1, 40}, {3, 2, 41},
                         {4, 1, 60},  {4, 2, 61},  {7, 5, 1},   {7, 6, 9},  {7, 7, 16}, {10, 0, 10},
                         {11, 1, 13}, {11, 2, 23}, {12, 1, 14}, {12, 2, 24}};
  for (const TCase& c : cases)
    EXPECT_EQ(result(c.Row, c.Col).AsNumber(), c.Expected) << "row " << c.Row << " col " << c.Col;
  EXPECT_EQ(result(15, 1).AsError(), TVzFormulaErrorValue::ErrRef);
  for (const TCase& c : cases)
    EXPECT_EQ(list.GetCell(c.Row, c.Col).Get_AsFormula()->Get_WhatIfData(), nullptr)
        << "what-if data left on row " << c.Row << " col " << c.Col;

  // A changed edge value is seen by the next calculation.
  list.SetValue(3, 0, 5.0, -1);
  list.Recalc();
  EXPECT_EQ(result(3, 1).AsNumber(), 10);
  EXPECT_EQ(result(3, 2).AsNumber(), 11);
  EXPECT_EQ(result(1, 1).AsNumber(), 2);
}

// What a table's formula reads is calculated on an explicit stack, so a long chain needs no deep
// native stack; a table read from another table's formula is calculated inside it, its own input
// standing over the outer one; a circular reference under the substitution reads as #REF!, and
// the circle gets its notice from the ordinary run.
TEST_F(WhatIfTables, LongChainsNestedTablesAndCircles) {
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  constexpr int32_t kChain = 20000;
  list.SetValue(0, 0, 0.0, -1);
  // D1 = A1 + 1, D2 = D1 + 1, ... D20000 = A1 + 20000.
  formula(0, 3, u"=A1+1");
  for (int32_t r = 1; r < kChain; ++r)
    formula(r, 3, u"=D" + rtl::FromUtf8(std::to_string(r)) + u"+1");
  formula(1, 5, u"=D" + rtl::FromUtf8(std::to_string(kChain)));
  list.SetValue(2, 4, 7.0, -1);
  list.SetValue(3, 4, 8.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 5, 3, 5), nullptr, &a1, -1);

  // H2 reads a cell of the first table: a table inside a table.
  formula(1, 7, u"=F3*2");
  list.SetValue(2, 6, 1.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 7, 2, 7), nullptr, &a1, -1);

  // K2 and L2 read each other.
  formula(1, 10, u"=L2+A1");
  formula(1, 11, u"=K2");
  list.SetValue(2, 9, 1.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 10, 2, 10), nullptr, &a1, -1);

  TUnsupportedFormulaList notices;
  list.Recalc(&notices);
  EXPECT_EQ(result(kChain - 1, 3).AsNumber(), kChain);
  EXPECT_EQ(result(2, 5).AsNumber(), kChain + 7);
  EXPECT_EQ(result(3, 5).AsNumber(), kChain + 8);
  EXPECT_EQ(result(1, 7).AsNumber(), 2 * (kChain + 7)) << "the first table's own result is read";
  // H3: A1 = 1 for H2 = F3 * 2, and F3 is F2 again with A1 = 7 (its own input stands over).
  EXPECT_EQ(result(2, 7).AsNumber(), 2 * (kChain + 7)) << "the nested table is calculated";
  EXPECT_EQ(result(2, 10).AsError(), TVzFormulaErrorValue::ErrRef) << "the circle under the table";
  for (const auto& n : notices) {
    EXPECT_EQ(n.Kind, TUnsupportedKind::CircularReference) << "row " << n.Row << " col " << n.Col;
    EXPECT_EQ(n.Row, 1) << "only K2 and L2 themselves";
  }
  EXPECT_FALSE(notices.empty());
}

// A table whose formula reads another table's cell calculates that cell under both
// substitutions, the inner table's input standing over the outer one; a table that reads itself
// gets no further than the nesting bound and keeps its cached result with a notice.
TEST_F(WhatIfTables, TablesReadingTablesSeeBothSubstitutions) {
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  const TCellAddress b1 = TCellAddress::Create(1, 2);
  list.SetValue(0, 0, 0.0, -1);
  list.SetValue(0, 1, 0.0, -1);
  // Inner: D2 = A1*10 + B1, A1 taking C3:C4 into D3:D4.
  formula(1, 3, u"=A1*10+B1");
  list.SetValue(2, 2, 1.0, -1);
  list.SetValue(3, 2, 2.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 3, 3, 3), nullptr, &a1, -1);
  // Outer: G2 = D4, B1 taking F3 into G3.
  formula(1, 6, u"=D4");
  list.SetValue(2, 5, 5.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 6, 2, 6), nullptr, &b1, -1);
  // J2 = J3 + A1 with J3 its own table's cell.
  formula(1, 9, u"=J3+A1");
  list.SetValue(2, 8, 1.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 9, 2, 9), nullptr, &a1, -1);

  TUnsupportedFormulaList notices;
  list.Recalc(&notices);
  EXPECT_EQ(result(2, 3).AsNumber(), 10);
  EXPECT_EQ(result(3, 3).AsNumber(), 20);
  EXPECT_EQ(result(1, 6).AsNumber(), 20);
  EXPECT_EQ(result(2, 6).AsNumber(), 25) << "A1 = 2 from the inner table, B1 = 5 from the outer";
  EXPECT_TRUE(result(2, 9).IsEmpty()) << "the table reading itself keeps its cached result";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].Row, 2);
  EXPECT_EQ(notices[0].Col, 9);
  EXPECT_EQ(rtl::ToUtf8(notices[0].Text), "nested what-if table");
}

// With circles allowed, a circle met under a substitution goes round in passes as the ordinary
// run does: each table cell converges for its own edge value instead of reading the circle's
// result in the workbook as it stands.
TEST_F(WhatIfTables, AllowedCirclesGoRoundUnderTheSubstitution) {
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  list.SetAllowCircularReferences(true);
  list.SetValue(0, 0, 0.0, -1);
  // B2 = C2 / 2 + A1 and C2 = B2: B2 settles at 2 * A1.
  formula(1, 1, u"=C2/2+A1");
  formula(1, 2, u"=B2");
  list.SetValue(2, 0, 2.0, -1);
  list.SetValue(3, 0, 4.0, -1);
  list.AddWhatIfTable(TXlsCellRange::Create(2, 1, 3, 2), nullptr, &a1, -1);
  TUnsupportedFormulaList notices;
  list.Recalc(&notices);
  EXPECT_TRUE(notices.empty());
  const struct {
    int32_t Row, Col;
    double Expected;
  } cases[] = {{1, 1, 0}, {1, 2, 0}, {2, 1, 4}, {2, 2, 4}, {3, 1, 8}, {3, 2, 8}};
  // Passes stop once no result moves by more than 0.001.
  for (const auto& c : cases)
    EXPECT_NEAR(result(c.Row, c.Col).AsNumber(), c.Expected, 0.002)
        << "row " << c.Row << " col " << c.Col;
}

// A formula calculated inside a what-if table keeps its value and flags in its what-if data,
// apart from its cached result and its own flags; the data lives as long as the calculation
// the three numbers name.
TEST(TFormulaRecord, WhatIfDataKeepsTheTableCalculationApart) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  list.SetValue(0, 0, TCellValue(TFormula::Create(u"=1+1")), -1);
  TFormulaRecord& f = *list.GetCell(0, 0).Get_AsFormula();
  f.SetCachedResult(TSingleFormulaValue::Create(5.0));
  f.Set_Recalculated(false);
  const auto numeric = [&] {
    TCellValueKind kind{};
    int32_t error = 0;
    return f.GetNumericValue(kind, error);
  };

  EXPECT_TRUE(f.SetWhatIf(1, 1, 1)) << "new data";
  f.Set_IsRecalculated(true);
  f.SetWhatIfFormulaResult(TSingleFormulaValue::Create(7.0));
  EXPECT_FALSE(f.Get_Recalculated());
  EXPECT_EQ(f.Get_FormulaResult().AsNumber(), 5);
  EXPECT_EQ(f.Get_WhatIfFormulaValue().AsNumber(), 7);
  EXPECT_EQ(numeric(), 7);

  EXPECT_FALSE(f.SetWhatIf(1, 1, 1)) << "the same calculation keeps its data";
  EXPECT_TRUE(f.Get_IsRecalculated());
  EXPECT_EQ(f.Get_WhatIfFormulaValue().AsNumber(), 7);

  EXPECT_FALSE(f.SetWhatIf(1, 1, 2)) << "another calculation: data of its own";
  EXPECT_FALSE(f.Get_IsRecalculated());
  EXPECT_TRUE(f.Get_WhatIfFormulaValue().IsEmpty());

  for (const auto& [a, b] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 4}}) {
    f.SetWhatIf(2, 2, 2);
    f.SetWhatIf(a, b, 1);
    EXPECT_EQ(f.Get_WhatIfData(), nullptr) << a << ", " << b;
  }
  EXPECT_EQ(numeric(), 5);
  f.SetWhatIfFormulaResult(TSingleFormulaValue::Create(9.0));
  EXPECT_EQ(f.Get_FormulaResult().AsNumber(), 9) << "without data the result is the cell's";
  EXPECT_FALSE(f.Get_IsRecalculated());
}

// An array formula keeps its result on its ARRAY record: its cells take their items from there
// until the anchor is to be calculated again.
TEST(TArrayRecord, KeepsItsResultUntilItsAnchorIsCalculatedAgain) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  list.SetValue(0, 0, 2.0, -1);
  list.SetValue(1, 0, 3.0, -1);
  list.AddArrayFmla(0, 2, -1,
                    TCellValue(TFormula::Create(u"{=A1:A2*2}", TSingleFormulaValue::Empty(),
                                                TFormulaSpan::Create(2, 1, true))));
  list.Recalc();
  TFormulaRecord& anchor = *list.GetCell(0, 2).Get_AsFormula();
  TFormulaRecord& second = *list.GetCell(1, 2).Get_AsFormula();
  TArrayRecord& array = *anchor.Get_Array();
  ASSERT_TRUE(array.Get_Recalculated());
  ASSERT_NE(array.Get_Result(), nullptr);
  EXPECT_EQ(array.Get_Result()->Rows, 2);
  EXPECT_EQ(second.Get_FormulaResult().AsNumber(), 6);

  // A cell calculated again while the array stands reads the array's stored result.
  array.SetArrResult(TVzFormulaErrorValue::ErrDiv0);
  second.Set_Recalculated(false);
  TCalcState state;
  TFormulaCalc::RecalcCell(second, 0, list, state);
  EXPECT_EQ(second.Get_FormulaResult().AsError(), TVzFormulaErrorValue::ErrDiv0);

  // Marking the anchor calculated does not vouch for the array; marking it not calculated
  // calculates the array again.
  anchor.Set_Recalculated(false);
  EXPECT_FALSE(array.Get_Recalculated());
  anchor.Set_Recalculated(true);
  EXPECT_FALSE(array.Get_Recalculated());
  list.SetValue(1, 0, 4.0, -1);
  list.Recalc();
  EXPECT_EQ(second.Get_FormulaResult().AsNumber(), 8);
  EXPECT_EQ(anchor.Get_FormulaResult().AsNumber(), 4);
}

TEST(TCellList, FormulasKnowTheirPlaceAfterRowsAndColumnsMove) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  list.SetFormula(5, 2, *Tokens(kIntOne), -1);
  list.AddWhatIfTable(TXlsCellRange::Create(8, 1, 9, 2), nullptr, nullptr, -1);
  const TXlsCellRange rows1to2 = TXlsCellRange::Create(1, 0, 2, TVzConsts::Get_Max_Columns());
  list.InsertAndCopyRange(rows1to2, 1, 0, 2, 1, 0, 2, nullptr);
  EXPECT_EQ(list.GetCell(7, 2).Get_AsFormula()->Get_Row(), 7);
  EXPECT_EQ(list.FoundTableFormula(10, 1)->Range(), TXlsCellRange::Create(10, 1, 11, 2));
  list.DeleteRange(rows1to2, 1, 0, nullptr);
  EXPECT_EQ(list.GetCell(5, 2).Get_AsFormula()->Get_Row(), 5);
  // Two columns inserted left of column C in rows 0..9.
  const TXlsCellRange colsAtoB = TXlsCellRange::Create(0, 0, 9, 1);
  list.InsertAndCopyRange(colsAtoB, 0, 0, 3, 0, 1, 2, nullptr);
  const TFormulaRecord* moved = list.GetCell(5, 4).Get_AsFormula();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->Get_Col(), 4);
  // A moved anchor keeps its span top-left.
  list.MoveRange(TXlsCellRange::Create(5, 4, 5, 4), 20, 7, nullptr);
  EXPECT_EQ(list.GetCell(20, 7).Get_AsFormula()->Get_Row(), 20);
  EXPECT_EQ(list.GetCell(20, 7).Get_AsFormula()->Get_Col(), 7);
}

TEST(TCellList, FormulaTextsOfNoCellAreEvaluatedMovedAndResolved) {
  TSST sst;
  TCellList list(sst, nullptr, false);
  list.SetValue(1, 0, 5.0, -1);
  list.SetValue(0, 1, TCellValue(TFormula::Create(u"=A2+1")), -1);
  list.CleanFlags();  // B1 waits to be calculated: the expression must calculate it first

  struct TValueCase {
    const char16_t* Text;
    TCellValue Expected;
  };
  const TValueCase values[] = {
      {u"=B1*2", TCellValue(12.0)},
      {u"SUM(A1:A3)&\"!\"", TCellValue(UString(u"5!"))},
      {u"", TCellValue()},
      {u"=1+", TCellValue(TVzFormulaErrorValue::ErrName)},
      {u"=1/0", TCellValue(TVzFormulaErrorValue::ErrDiv0)},
  };
  for (const TValueCase& c : values) {
    SCOPED_TRACE(rtl::ToUtf8(c.Text));
    const TCellValue value = list.CalcExpression(3, 3, c.Text);
    EXPECT_EQ(value.Kind, c.Expected.Kind);
    EXPECT_EQ(value.ToSingleFormulaValue(), c.Expected.ToSingleFormulaValue());
  }
  EXPECT_EQ(list.GetCell(0, 1).Get_AsFormula()->Get_FormulaResult().AsNumber(), 6);

  struct TTextCase {
    int32_t Row, Col;
    const char16_t* Text;
    const char16_t* Moved;
  };
  const TTextCase moves[] = {
      {2, 1, u"=A1+$A$1", u"=B3+$A$1"},
      {1, 1, u"=SUM(A1:B2)*A$1", u"=SUM(B2:C3)*B$1"},
      {0, 0, u"A1", u"A1"},
      {4, 0, u"=1+", u""},
      {4, 0, u"", u""},
  };
  for (const TTextCase& c : moves) {
    EXPECT_EQ(list.OffsetRelativeFormula(c.Row, c.Col, c.Text), c.Moved) << rtl::ToUtf8(c.Text);
  }

  struct TRangeCase {
    const char16_t* Text;
    std::vector<std::array<int32_t, 4>> Ranges;  // 1-based top, left, bottom, right
  };
  const TRangeCase ranges[] = {
      {u"=B2:C4", {{2, 2, 4, 3}}},
      {u"=A1", {{1, 1, 1, 1}}},
      {u"=(A1,C2:D3)", {{1, 1, 1, 1}, {2, 3, 3, 4}}},
      {u"=1+1", {}},
      {u"=B2:", {}},
      {u"", {}},
  };
  for (const TRangeCase& c : ranges) {
    std::vector<std::array<int32_t, 4>> got;
    for (const TCellAddressRange& r : list.CalcRange(0, 0, c.Text)) {
      got.push_back({r.TopLeft.Row, r.TopLeft.Col, r.BottomRight.Row, r.BottomRight.Col});
    }
    EXPECT_EQ(got, c.Ranges) << rtl::ToUtf8(c.Text);
  }
}
