/*
 * Cell value records are checked from their BIFF8 bytes to the value they report, the bytes they
 * write and the form they take in XLSX. A body is turned into a record, packed into a cell,
 * queried or saved, and then released by hand, since the cells here do not free their records
 * themselves. Multi-cell records are split into single cells and joined again to prove that both
 * directions agree. What a record keeps and what it reports can differ: odd bytes are preserved on
 * saving but read as normal values.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsValueCellRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kRow = 3;
constexpr int32_t kCol = 2;
constexpr int32_t kXF = 20;  // with no style XFs a cell XF other than 0 keeps its number

// Cell records begin with three little-endian words, row, column and XF, and the value bytes
// follow from offset 6.
TBytes Body(std::initializer_list<uint8_t> value) {
  TBytes body{kRow, 0, kCol, 0, kXF, 0};
  body.insert(body.end(), value.begin(), value.end());
  return body;
}

// Builds the record a loader would build for `id`, as the cell list would pack it.
TCell PackedFromBody(uint16_t id, const TBytes& body) {
  TCellRecord* record = nullptr;
  switch (id) {
    case BiffId::kNumber:
      record = new TNumberRecord(body);
      break;
    case BiffId::kRk:
      record = new TRKRecord(body);
      break;
    case BiffId::kBoolErr:
      record = new TBoolErrRecord(body);
      break;
    case BiffId::kLabel:
      record = new TLabelRecord(body);
      break;
    case BiffId::kRString:
      record = new TRStringRecord(body);
      break;
    case BiffId::kBlank:
      // A blank has no value to keep, so it needs no record of its own and returns before Create.
      return CreateBlankCell(kCol, kXF);
  }
  // The row from the body is not passed on; a cell carries just column and XF. The caller has to
  // release the result with FreeRec.
  return TCell::Create(kCol, kXF, record);
}

TBytes Saved(const TCell& cell) {
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  // The row is supplied at save time, and kRow must match the one in Body for the bytes to agree.
  cell.SaveToStream(out, saveData, 1, kRow);
  return out.Bytes;
}

int32_t XlsErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  // -1 means that no error was raised. Exceptions of other types are not caught and end the test.
  return -1;
}

TEST(ValueCellRecords, RecordsWriteBackTheBytesTheyWereReadFrom) {
  struct TCase {
    const char* name;
    uint16_t id;
    TBytes body;
  };
  // Unusual content must survive unchanged, such as NaN bits, a boolean byte of 2 or an unknown
  // error code. A loader that normalised these would still report plausible values but would alter
  // the file.
  const TCase cases[] = {
      {"number 1.5", BiffId::kNumber, Body({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      {"number NaN bits", BiffId::kNumber, Body({1, 2, 3, 4, 5, 6, 0xF8, 0x7F})},
      {"rk 1.23", BiffId::kRk, Body({0x01, 0xC0, 0x5E, 0x40})},
      {"boolean true", BiffId::kBoolErr, Body({1, 0})},
      {"boolean byte 2", BiffId::kBoolErr, Body({2, 0})},
      {"unknown error code", BiffId::kBoolErr, Body({0x99, 1})},
      {"blank", BiffId::kBlank, Body({})},
      {"label 8-bit", BiffId::kLabel, Body({3, 0, 0, 'a', 'b', 'c'})},
      {"label wide", BiffId::kLabel, Body({1, 0, 1, 0xAC, 0x20})},
      {"rstring with runs", BiffId::kRString, Body({2, 0, 0, 'h', 'i', 1, 0, 1, 0, 5, 0})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TCell cell = PackedFromBody(c.id, c.body);
    EXPECT_EQ(Saved(cell), RecordImage(c.id, c.body));
    // The extra four bytes are the record header of id and length.
    EXPECT_EQ(cell.TotalSize(), static_cast<int32_t>(c.body.size()) + 4);
    cell.FreeRec();
  }
}

TEST(ValueCellRecords, ReportTheirValues) {
  struct TCase {
    const char* name;
    uint16_t id;
    TBytes body;
    TCellValueKind kind;
    double numeric;
    int32_t errorCode;
  };
  // Text counts as 1 when it is not empty and as 0 otherwise, and an errorCode of 0xFF means no
  // error. The RK integer 0xE290CBAE has its low bits set to 10, which marks a whole number
  // without division by 100; shifted right by two with its sign it is -123456789.
  const TCase cases[] = {
      {"number", BiffId::kNumber, Body({0, 0, 0, 0, 0, 0, 0xF8, 0xBF}), TCellValueKind::Number,
       -1.5, 0xFF},
      {"rk integer", BiffId::kRk, Body({0xAE, 0xCB, 0x90, 0xE2}), TCellValueKind::Number,
       -123456789, 0xFF},
      {"boolean byte 2 is true", BiffId::kBoolErr, Body({2, 0}), TCellValueKind::Boolean, 1, 0xFF},
      {"boolean false", BiffId::kBoolErr, Body({0, 0}), TCellValueKind::Boolean, 0, 0xFF},
      {"#DIV/0!", BiffId::kBoolErr, Body({7, 1}), TCellValueKind::Error, 0, 7},
      {"unknown code reads #N/A", BiffId::kBoolErr, Body({0x99, 1}), TCellValueKind::Error, 0, 42},
      {"blank", BiffId::kBlank, Body({}), TCellValueKind::Empty, 0, 0xFF},
      {"label", BiffId::kLabel, Body({2, 0, 0, 'o', 'k'}), TCellValueKind::StringValue, 1, 0xFF},
      {"empty label without option byte", BiffId::kLabel, Body({0, 0}), TCellValueKind::StringValue,
       0, 0xFF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TCell cell = PackedFromBody(c.id, c.body);
    TCellValueKind kind{};
    // Starting from 0 shows that the call itself stores 0xFF when there is no error.
    int32_t errorCode = 0;
    EXPECT_EQ(cell.GetNumericValue(kind, errorCode), c.numeric);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(errorCode, c.errorCode);
    TCellValue value;
    cell.GetValue(nullptr, 0, value);
    EXPECT_EQ(value.Kind, c.kind);
    cell.FreeRec();
  }
  TCellValue text;
  // The count is in characters, not bytes: option byte 1 means two bytes each, so a count of 3
  // covers the six bytes that follow.
  TLabelRecord label(Body({3, 0, 1, 'a', 0, 0xAC, 0x20, 'c', 0}));
  label.GetValue(nullptr, 0, text);
  EXPECT_EQ(static_cast<UString>(text), u"a\u20ACc");
}

TEST(ValueCellRecords, ShortOrLyingBodiesRaiseTheRecordErrorWithTheirId) {
  struct TCase {
    const char* name;
    uint16_t id;
    std::function<void()> build;
  };
  // Five bytes do not even hold the row, column and XF words, so the header check has to fail
  // before any text is looked at.
  const TBytes shortBody{1, 0, 2, 0, 3};
  const TCase cases[] = {
      {"number", BiffId::kNumber,
       [&] {
         TNumberRecord r(Body({1, 2, 3}));
       }},
      {"rk", BiffId::kRk,
       [&] {
         TRKRecord r(Body({1, 2}));
       }},
      {"boolerr", BiffId::kBoolErr, [&] { TBoolErrRecord r(Body({1})); }},
      {"label header", BiffId::kLabel, [&] { TLabelRecord r(shortBody); }},
      {"label text past the end", BiffId::kLabel,
       [&] {
         // The count claims 0x7FFF characters where one is present. Reading the value is part of
         // the case, so the error must have been raised by then at the latest.
         TLabelRecord r(Body({0xFF, 0x7F, 0, 'a'}));
         TCellValue v;
         r.GetValue(nullptr, 0, v);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.build();
      ADD_FAILURE() << "no error";
    } catch (const EXlsRecordError& e) {
      EXPECT_EQ(e.RecordId(), c.id);
      EXPECT_GE(e.Offset(), 0);
    }
  }
}

TEST(ValueCellRecords, NumbersWithoutAnRKFormAreRefusedByTheRKRecord) {
  // An RK value has 30 bits for its number. 536870913 is 2^29 + 1, too large for the signed
  // integer form and with too many significant bits for the shortened double.
  for (double v : {536870913.0, 1234567.89, 1e301}) {
    SCOPED_TRACE(v);
    EXPECT_FALSE(TRKRecord::IsRK(v));
    // The constructor throws instead of rounding, so callers should ask IsRK first.
    EXPECT_THROW(TRKRecord r(v), EVivuZedException);
  }
  TRKRecord rk(0.1);
  // The low bit means divided by 100. 0.1 is stored as 10 with that bit set: 0x40240000 is the
  // upper half of the double 10.0.
  EXPECT_EQ(rk.RKValue(), 0x40240001);
  // Without the low bit, 0x405EC000 is the upper half of 123.0, and 123 / 100 gives 1.23.
  EXPECT_DOUBLE_EQ(TRKRecord::GetValue(0x405EC001), 1.23);
}

TEST(ValueCellRecords, TheBlankRecordIsSharedAndNeverFreedOrCopied) {
  TBlankRecord& blank = TBlankRecord::Instance();
  const TCell cell = CreateBlankCell(4, 7);
  EXPECT_TRUE(cell.Get_IsBlank());
  const TCell copy = cell.Clone(nullptr);
  // Cloning a blank hands out the same shared record. The releases below therefore all reach that
  // one object and must leave it alive.
  EXPECT_EQ(copy.Get_AsRecord(), &blank);
  copy.FreeRec();
  cell.FreeRec();
  TBaseRecord::ReleaseRec(&blank);
  EXPECT_EQ(TBlankRecord::Instance().Get_GetId(), BiffId::kBlank);  // still alive (ASan checks)
}

// A MULRK or MULBLANK image for row 3 from column `firstCol`.
TBytes MulBody(int32_t firstCol, std::initializer_list<TBytes> entries, int32_t lastCol) {
  TBytes body{kRow, 0, static_cast<uint8_t>(firstCol), static_cast<uint8_t>(firstCol >> 8)};
  for (const TBytes& e : entries) body.insert(body.end(), e.begin(), e.end());
  // The last column is a separate argument, so a test can make it disagree with the number of
  // entries.
  body.push_back(static_cast<uint8_t>(lastCol));
  body.push_back(static_cast<uint8_t>(lastCol >> 8));
  return body;
}

// Each extraction advances the record, so it can be split only once. The cells come out in column
// order.
std::vector<TCell> Split(TMultipleValueRecord& record) {
  std::vector<TCell> cells;
  while (!record.Eof()) cells.push_back(record.ExtractOneRecord());
  return cells;
}

// Needs at least two cells, because the first and the last are written by different calls; a
// single cell would be written twice.
TBytes Joined(const std::vector<TCell>& cells) {
  // The total size must be known before the first write, since SaveFirstMul receives the length of
  // the whole joined record. Sizes differ by position: the first cell also accounts for the
  // opening fields and the last one for the closing column word.
  int32_t size = cells.front().TotalSizeFirst() + cells.back().TotalSizeLast();
  for (size_t i = 1; i + 1 < cells.size(); ++i) size += cells[i].TotalSizeMid();
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  cells.front().SaveFirstMul(out, saveData, kRow, size);
  for (size_t i = 1; i + 1 < cells.size(); ++i) cells[i].SaveMidMul(out, saveData);
  cells.back().SaveLastMul(out, saveData);
  return out.Bytes;
}

TEST(MultipleValueRecords, SplitIntoConsecutiveCellsAndJoinBackToTheSameBytes) {
  // An entry is an XF word followed by a four-byte RK value. Three entries starting at column 5
  // fill columns 5..7, which agrees with the closing word.
  const TBytes rk = MulBody(5,
                            {{21, 0, 0x00, 0x00, 0xF0, 0x3F},
                             {22, 0, 0x01, 0xC0, 0x5E, 0x40},
                             {23, 0, 0x0A, 0x00, 0x00, 0x00}},
                            7);
  // Blank entries consist of the XF word alone, so four of them take eight bytes.
  const TBytes blank = MulBody(5, {{21, 0}, {22, 0}, {23, 0}, {24, 0}}, 8);
  std::unique_ptr<TContinueRecord> none;
  TMulRKRecord mulRk(BiffId::kMulRk, rk, none, nullptr);
  TMulBlankRecord mulBlank(BiffId::kMulBlank, blank, none, nullptr);
  EXPECT_EQ(mulRk.Get_Row(), kRow);

  const std::vector<TCell> rkCells = Split(mulRk);
  ASSERT_EQ(rkCells.size(), 3u);
  // Columns are not stored per entry but counted up from the first: 5 + 1 = 6.
  EXPECT_EQ(rkCells[1].Get_Col(), 6);
  EXPECT_EQ(rkCells[2].Get_XF(), 23);
  TCellValueKind kind{};
  int32_t err = 0;
  EXPECT_DOUBLE_EQ(rkCells[1].GetNumericValue(kind, err), 1.23);
  EXPECT_EQ(Joined(rkCells), RecordImage(BiffId::kMulRk, rk));

  const std::vector<TCell> blankCells = Split(mulBlank);
  ASSERT_EQ(blankCells.size(), 4u);
  EXPECT_TRUE(blankCells[3].Get_IsBlank());
  EXPECT_EQ(Joined(blankCells), RecordImage(BiffId::kMulBlank, blank));
}

TEST(MultipleValueRecords, TheEntryCountFollowsTheLengthNotTheLastColumnWord) {
  std::unique_ptr<TContinueRecord> none;
  // The closing word claims column 200, but 18 bytes of entries at six bytes each make three
  // cells. Trusting the word would read past the data.
  TMulRKRecord lying(BiffId::kMulRk,
                     MulBody(0, {{1, 0, 2, 0, 0, 0}, {1, 0, 6, 0, 0, 0}, {1, 0, 10, 0, 0, 0}}, 200),
                     none, [](int32_t xf) { return xf + 100; });
  const std::vector<TCell> cells = Split(lying);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[2].Get_Col(), 2);
  EXPECT_EQ(cells[0].Get_XF(), 101);  // the XF map is applied

  TMulBlankRecord truncated(BiffId::kMulBlank, TBytes{0, 0, 1}, none, nullptr);
  // Three bytes cannot hold an entry, so a loop that tests Eof first extracts nothing, while a
  // direct extraction throws.
  EXPECT_TRUE(truncated.Eof());
  EXPECT_THROW(truncated.ExtractOneRecord(), EXlsRecordError);

  // A first column the model cannot hold is refused instead of wrapping into column 0.
  TMulBlankRecord farRight(BiffId::kMulBlank, MulBody(16383, {{0, 0}, {0, 0}}, 0), none, nullptr);
  EXPECT_EQ(farRight.ExtractOneRecord().Get_Col(), 16383);
  // The second entry would be column 16384, one past the last column.
  EXPECT_THROW(farRight.ExtractOneRecord(), EXlsRecordError);
}

TEST(ValueCellRecords, JoinedWritesCheckTheColumnAndModelOnlyTextRefusesToSave) {
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  // BIFF8 columns end at 255, so 256 raises the column error.
  EXPECT_EQ(XlsErrorOf([&] { TBlankRecord::Instance().SaveLastMul(out, 256, 1, saveData); }), 50);
  TxLabelRecord text(u"result");
  // This text record exists only in the model and has no BIFF form, so saving throws.
  EXPECT_THROW(text.SaveToStream(out, saveData, 0), EVivuZedException);
  TCellValueKind kind{};
  int32_t err = 0;
  EXPECT_EQ(text.GetNumericValue(kind, err), 1);
}

TEST(DimensionsRecord, ReadsItsFieldsAndRefusesShortData) {
  // The rows are four-byte values and the columns are words. The last row needs both of its words:
  // 0x0009 plus 0x0001 shifted by 16 gives 0x10009.
  TDimensionsRecord dims(BiffId::kDimensions, TBytes{1, 0, 0, 0, 9, 0, 1, 0, 2, 0, 7, 0, 0, 0});
  EXPECT_EQ(dims.FirstRow(), 1);
  EXPECT_EQ(dims.LastRow(), 0x10009);
  EXPECT_EQ(dims.FirstCol(), 2);
  EXPECT_EQ(dims.LastCol(), 7);
  // Short data passes the constructor; the error appears when a field beyond the end is asked for.
  TDimensionsRecord cut(BiffId::kDimensions, TBytes{1, 0, 0});
  EXPECT_THROW(cut.LastRow(), EXlsRecordError);
}

TEST(ValueCellRecords, GiveTheXlsxFormOfTheirValue) {
  struct TCase {
    const char* name;
    uint16_t id;
    TBytes body;
    bool isDate;
    const char16_t* type;
    bool hasValue;
    const char16_t* text;  // null: the value is a number
    double number;
  };
  // Date cells turn their serial number into ISO text: 0x00023ABA shifted right by two is 36526,
  // which is 2000-01-01. The boolean byte 2 becomes 1 here, although saving to BIFF8 keeps it.
  const TCase cases[] = {
      {"number", BiffId::kNumber, Body({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), false, u"", true, nullptr,
       1.5},
      {"rk as a date", BiffId::kRk, Body({0xBA, 0x3A, 0x02, 0x00}), true, u"d", true, u"2000-01-01",
       0},
      {"boolean byte 2 reads true and writes 1", BiffId::kBoolErr, Body({2, 0}), false, u"b", true,
       u"1", 0},
      {"boolean true", BiffId::kBoolErr, Body({1, 0}), false, u"b", true, u"1", 0},
      {"unknown error", BiffId::kBoolErr, Body({0x99, 1}), false, u"e", true, u"#N/A", 0},
      {"blank", BiffId::kBlank, Body({}), false, u"", false, nullptr, 0},
      {"label", BiffId::kLabel, Body({2, 0, 0, 'o', 'k'}), false, u"inlineStr", true, u"ok", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TCell packed = PackedFromBody(c.id, c.body);
    // An RK record would be packed inline; build the record itself for its form.
    TCellRecord* record = c.id == BiffId::kRk ? new TRKRecord(c.body) : packed.Get_AsCell();
    const TXlsxCellForm form = XlsxCellForm(*record, false, c.isDate);
    EXPECT_EQ(form.Type, c.type);
    EXPECT_EQ(form.HasValue, c.hasValue);
    // An expected text is compared as text; otherwise the form must carry a number, unless the
    // cell has no value at all.
    if (c.text) {
      EXPECT_EQ(form.Text, c.text);
    } else if (c.hasValue) {
      EXPECT_TRUE(form.IsNumber);
      EXPECT_EQ(form.Number, c.number);
    }
    // The RK record was created separately for this check and does not belong to the packed cell,
    // so it is released here. The other records are owned by the cell and go with FreeRec.
    if (c.id == BiffId::kRk) TBaseRecord::ReleaseRec(record);
    packed.FreeRec();
  }
  // A text the model holds outside the shared strings is written inline too.
  TxLabelRecord modelOnly(u"x");
  const TXlsxCellForm kept = XlsxCellForm(modelOnly, false, false);
  EXPECT_EQ(kept.Type, u"inlineStr");
  EXPECT_TRUE(kept.IsInlineString);
  EXPECT_EQ(kept.Text, u"x");
}

}  // namespace
