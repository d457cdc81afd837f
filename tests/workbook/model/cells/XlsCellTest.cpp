/*
 * Pins down how a packed cell behaves in each form it can take: an RK number, a double held
 * inline, a pointer to a record, or the shared blank. Stub records stand in for real ones; one
 * counts its destructions through a caller's int, so the tests can see who releases a record and
 * when. Cells are built through the Create functions, then read back, cloned, or written to
 * in-memory streams whose bytes are compared literally. A cell holding a counted record is
 * released by an explicit FreeRec, so the tests call it once per record, not once per cell.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsCell.h"
#include "workbook/model/cells/XlsValueCellRecords.h"
#include "workbook/model/records/XlsPxlStream.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// A number cell written as its 8-byte double; counts its destructions.
class TTestNumber : public TCellRecord {
 public:
  explicit TTestNumber(double value, int* freed = nullptr) : Value(value), Freed(freed) {}
  ~TTestNumber() override {
    if (Freed) ++*Freed;
  }
  double Value;
  int* Freed;
  // The clone carries the same counter pointer, so destroying the original and its copy adds two
  // to one int.
  TBaseRecord* MemberwiseClone() const override { return new TTestNumber(Value, Freed); }
  int32_t Get_GetId() const override { return BiffId::kNumber; }
  int32_t GetPxlId() const override { return 1; }
  // Row, column and XF take two bytes each, then come the eight bytes of the double. The four
  // header bytes are not counted here.
  int32_t TotalSizeNoHeaders() override { return 6 + 8; }
  // Writes the value alone; the header, row, column and XF seen in the expected bytes come from
  // the cell that owns the record.
  void SaveToStream(IDataStream& s, TSaveData&, int32_t) override {
    const TBytes raw = BitConverter::GetBytes(Value);
    s.Write(raw, raw.size());
  }
  void SaveToPxl(TPxlStream& s, TSaveData&, int32_t) override { s.WriteDouble(Value); }
  double GetNumericValue(TCellValueKind& kind, int32_t& error) override {
    kind = TCellValueKind::Number;
    error = 0xFF;
    return Value;
  }
  void GetValue(ICellList*, TCellValueOptions, TCellValue& v) override {
    v = TCellValue::Create(Value);
  }
  void SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) override {}
};

// An RK record as the loader makes it before packing.
class TTestRK : public TTestNumber {
 public:
  // The base receives the decoded value, so the object reads as the same number as its raw RK:
  // 0x405EC001 gives 1.23 both ways.
  TTestRK(int32_t rk, int* freed) : TTestNumber(RKNumber::Decode(rk), freed), Rk(rk) {}
  int32_t Rk;
  int32_t CellType() const override { return 1; }
  int32_t RKValue() const override { return Rk; }
};

// The one blank record all blank cells share: never freed, never copied.
class TTestBlank : public TCellRecord {
 public:
  // Handing back the object itself is what makes a cloned cell point at the same blank; the
  // const_cast is needed because the signature returns a mutable record.
  TBaseRecord* MemberwiseClone() const override { return const_cast<TTestBlank*>(this); }
  // Releasing does nothing, so a blank that lives on the test's stack survives FreeRec on cells
  // that point to it.
  void ReleaseRecVirt() override {}
  int32_t Get_GetId() const override { return BiffId::kBlank; }
  int32_t GetPxlId() const override { return 4; }
  int32_t CellType() const override { return 2; }
  void SaveToStream(IDataStream&, TSaveData&, int32_t) override {}
  double GetNumericValue(TCellValueKind& kind, int32_t& error) override {
    kind = TCellValueKind::Empty;
    error = 0xFF;
    return 0;
  }
  void SaveToXlsx(TOpenXmlWriter&, int32_t, ICellList*, bool, bool) override {}
};

TEST(RKNumber, DecodesBothFormsAndTheHundredthFlag) {
  // Bit 0 asks for a division by 100 and bit 1 is clear, so the rest is the top of a double:
  // 0x405EC000 is 123.0, and 123 / 100 is 1.23.
  EXPECT_DOUBLE_EQ(RKNumber::Decode(0x405EC001), 1.23);
  // Bit 1 marks a whole number in the upper 30 bits. The shift must keep the sign, or this would
  // read as a large positive number.
  EXPECT_EQ(RKNumber::Decode(static_cast<int32_t>(0xE290CBAEu)), -123456789.0);
  EXPECT_EQ(RKNumber::Decode(0x3FF00000), 1.0);
  EXPECT_EQ(RKNumber::Decode((7 << 2) | 2), 7.0);
}

TEST(RKNumber, EncodesOnlyValuesThatReadBackExactly) {
  struct TCase {
    double Value;
    bool HasForm;
    int32_t Rk;
  };
  // 1.0 would also fit the integer form as 6, but the double form is expected. Integers reach
  // 536870911, so 536870912 passes only because its double has zero low bits, and 536870913 fits
  // neither form. 0.1 is stored as 10.0 with the hundredth flag. Negative zero loses its sign.
  const TCase cases[] = {
      {1.0, true, 0x3FF00000},
      {123456789.0, true, (123456789 << 2) | 2},
      {-0.0, true, 0},
      {1.23, true, 0x405EC001},
      {536870912.0, true, 0x41C00000},
      {536870913.0, false, 0},
      {0.1, true, 0x40240001},
      {1.0 / 3, false, 0},
      // 100 times it rounds to a whole number whose hundredth is a neighbour, not the value.
      {53530.380000000005, false, 0},
      {1e301, false, 0},
      {std::nan(""), false, 0},
  };
  for (const TCase& c : cases) {
    int32_t rk = 0;
    EXPECT_EQ(RKNumber::Encode(c.Value, rk), c.HasForm) << c.Value;
    if (c.HasForm) {
      EXPECT_EQ(rk, c.Rk) << c.Value;
      EXPECT_EQ(RKNumber::Decode(rk), c.Value == 0 ? 0.0 : c.Value) << c.Value;
    }
  }
  // 100 times the neighbour of 0.07 is not a whole number, but some neighbours of hundredths
  // round to one: the encoder must not hand back a different number.
  for (double v = 0.005; v < 2; v += 0.0131) {
    int32_t rk = 0;
    // A refusal is acceptable for any value in this sweep; only a successful encoding that reads
    // back differently fails.
    if (RKNumber::Encode(v, rk)) {
      EXPECT_EQ(RKNumber::Decode(rk), v);
    }
  }
}

TEST(TCell, PackingAnRKRecordKeepsItsValueAndFreesTheObject) {
  int freed = 0;
  // The cell takes ownership and keeps just the RK bits, so the object is already destroyed when
  // Create returns. The counter lives outside the object and can still be read.
  const TCell cell = TCell::Create(3, 17, new TTestRK(0x405EC001, &freed));
  EXPECT_EQ(freed, 1);
  EXPECT_TRUE(cell.IsRK());
  EXPECT_EQ(cell.Get_AsRecord(), nullptr);
  TCellValue value;
  cell.GetValue(nullptr, 0, value);
  EXPECT_DOUBLE_EQ(value.AsNumber(), 1.23);
  TCellValueKind kind;
  int32_t error = 0;
  EXPECT_DOUBLE_EQ(cell.GetNumericValue(kind, error), 1.23);
  EXPECT_EQ(kind, TCellValueKind::Number);
  EXPECT_EQ(error, 0xFF);
  // Four header bytes plus ten of body: row, column and XF at two bytes each, and the four-byte
  // RK.
  EXPECT_EQ(cell.TotalSize(), 14);
  EXPECT_EQ(cell.TotalSizeNoHeaders(), 10);
}

TEST(TCell, ColumnAndXfKeepTheirBitsAndLargerColumnsAreCut) {
  TCell cell = TCell::CreateRK(16383, 65535, 2);
  EXPECT_EQ(cell.Get_Col(), 16383);
  EXPECT_EQ(cell.Get_XF(), 65535);
  EXPECT_TRUE(cell.IsRK());
  // The column keeps 14 bits and the XF 16, so 16384 + 5 wraps to 5 and 65536 + 9 to 9 without an
  // error.
  cell = TCell::CreateRK(16384 + 5, 65536 + 9, 2);
  EXPECT_EQ(cell.Get_Col(), 5);
  EXPECT_EQ(cell.Get_XF(), 9);
  EXPECT_TRUE(TCell::Create().Get_IsEmpty());
  // An RK of zero in column 0 with XF 0 must still differ from an empty cell, so emptiness cannot
  // be judged from those three values.
  EXPECT_FALSE(TCell::CreateRK(0, 0, 0).Get_IsEmpty());
  EXPECT_EQ(cell.ChangeCol(20000).Get_Col(), 20000 & 0x3FFF);
  EXPECT_TRUE(cell.ChangeXF(3).IsRK());
}

TEST(TCell, ChangingXfKeepsTheSameRecordWhileCloningCopiesIt) {
  int freed = 0;
  const TCell cell = TCell::Create(2, 5, new TTestNumber(4.5, &freed));
  const TCell moved = cell.ChangeXF(9);
  EXPECT_EQ(moved.Get_AsRecord(), cell.Get_AsRecord());
  EXPECT_EQ(moved.Get_XF(), 9);
  EXPECT_EQ(moved.Get_Col(), 2);
  const TCell copy = cell.Clone(nullptr, 7, 8);
  EXPECT_NE(copy.Get_AsRecord(), cell.Get_AsRecord());
  EXPECT_EQ(copy.Get_Col(), 7);
  EXPECT_EQ(copy.Get_XF(), 8);
  copy.FreeRec();
  // This releases the record that cell also points to. Freeing cell as well would destroy it
  // twice.
  moved.FreeRec();
  EXPECT_EQ(freed, 2);
  // Empty and RK cells own no record, so releasing them must be harmless.
  TCell::Create().FreeRec();
  TCell::CreateRK(1, 1, 2).FreeRec();
}

TEST(TCell, BlankCellsShareTheirRecordThroughCopiesAndReleases) {
  TTestBlank blank;
  const TCell cell = TCell::CreateBlank(4, 1, blank);
  EXPECT_TRUE(cell.Get_IsBlank());
  EXPECT_TRUE(cell.Get_IsCell());
  const TCell copy = cell.Clone(nullptr);
  EXPECT_EQ(copy.Get_AsRecord(), &blank);
  copy.FreeRec();
  // The blank still answers after the release: six bytes for row, column and XF, ten with the
  // header.
  EXPECT_EQ(blank.TotalSizeNoHeaders(), 6);
  EXPECT_EQ(blank.TotalSize(), 10);
}

TEST(TCell, WritesOneRecordWithRowColumnAndBiff8Xf) {
  TSaveData saveData = TestSaveData();
  // With 20 style XFs, cell XF 2 is written as 22, while XF 0 is written as 15 whatever this count
  // is.
  saveData.StyleXFCount = 20;
  TTestDataStream rk;
  TCell::CreateRK(3, 2, 0x3FF00000).SaveToStream(rk, saveData, 1, 258);
  // Little-endian fields: id 0x027E, length 10, row 258 as 02 01, column 3, XF 22, then the RK.
  EXPECT_EQ(rk.Bytes, (TBytes{0x7E, 0x02, 10, 0, 0x02, 0x01, 3, 0, 22, 0, 0, 0, 0xF0, 0x3F}));

  const TCell number = TCell::Create(1, 0, new TTestNumber(1.0));
  TTestDataStream out;
  number.SaveToStream(out, saveData, 1, 0);
  EXPECT_EQ(out.Bytes,
            (TBytes{0x03, 0x02, 14, 0, 0, 0, 1, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(number.TotalSize(), static_cast<int32_t>(out.Bytes.size()));
  out.Bytes.clear();
  // The mode argument decides the XF field: 1 writes the mapped index, -1 writes zero, and 0
  // leaves the two bytes out, so 18 bytes become 16.
  number.SaveToStream(out, saveData, -1, 0);
  EXPECT_EQ(out.Bytes[8], 0);
  out.Bytes.clear();
  number.SaveToStream(out, saveData, 0, 0);
  EXPECT_EQ(out.Bytes.size(), 16u);
  number.FreeRec();
}

TEST(TCell, OutOfRangePositionsRaiseBeforeAnythingIsWritten) {
  TSaveData saveData = TestSaveData();
  TTestDataStream out;
  // BIFF8 ends at column 255 and row 65535. Both limits must be checked before the header goes
  // out, or a failed save would leave half a record in the stream.
  EXPECT_EQ(XlsErrorOf([&] { TCell::CreateRK(256, 0, 2).SaveToStream(out, saveData, 1, 0); }), 50);
  EXPECT_EQ(XlsErrorOf([&] { TCell::CreateRK(0, 0, 2).SaveToStream(out, saveData, 1, 65536); }),
            49);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(TCell, JoinedRKRunWritesOneMulRKRecord) {
  TSaveData saveData = TestSaveData();
  const TCell cells[] = {TCell::CreateRK(2, 0, 0x3FF00000), TCell::CreateRK(3, 1, (5 << 2) | 2),
                         TCell::CreateRK(4, 0, 0x40000000)};
  // The 28 bytes are a 4-byte header, row and first column, three 6-byte XF and RK pairs, and the
  // last column.
  const int32_t joined =
      cells[0].TotalSizeFirst() + cells[1].TotalSizeMid() + cells[2].TotalSizeLast();
  EXPECT_EQ(joined, 10 + 6 * 3);
  TTestDataStream out;
  // The first cell writes the header, so it needs the size of the whole run: 28 - 4 gives the
  // length 24. The calls must follow column order, since the last one closes the record with its
  // own column, 4.
  cells[0].SaveFirstMul(out, saveData, 7, joined);
  cells[1].SaveMidMul(out, saveData);
  cells[2].SaveLastMul(out, saveData);
  EXPECT_EQ(out.Bytes, (TBytes{0xBD, 0x00, 24,   0, 7,    0,    2, 0,  //
                               15,   0,    0,    0, 0xF0, 0x3F,        //
                               1,    0,    0x16, 0, 0,    0,           //
                               15,   0,    0,    0, 0,    0x40, 4, 0}));
  EXPECT_EQ(static_cast<int32_t>(out.Bytes.size()), joined);
}

TEST(TCell, OnlyNeighbouringRKOrBlankCellsJoin) {
  TTestBlank blank;
  const TCell number = TCell::Create(6, 0, new TTestNumber(1.5));
  struct TCase {
    const char* Name;
    TCell A;
    TCell B;
    int32_t LastCol;
    bool Joins;
  };
  // Joining needs the next column, the same kind and a column within the limit. Differing XFs do
  // not prevent it, as the first two rows show.
  const TCase cases[] = {
      {"two RK", TCell::CreateRK(3, 0, 2), TCell::CreateRK(4, 9, 6), 255, true},
      {"two blanks", TCell::CreateBlank(3, 0, blank), TCell::CreateBlank(4, 1, blank), 255, true},
      {"gap", TCell::CreateRK(3, 0, 2), TCell::CreateRK(5, 0, 2), 255, false},
      {"beyond last column", TCell::CreateRK(3, 0, 2), TCell::CreateRK(4, 0, 2), 3, false},
      {"blank then RK", TCell::CreateBlank(3, 0, blank), TCell::CreateRK(4, 0, 2), 255, false},
      {"RK then number", TCell::CreateRK(5, 0, 2), number, 255, false},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.A.CanJoinNext(c.B, c.LastCol), c.Joins) << c.Name;
  number.FreeRec();
}

TEST(TCell, PocketExcelFormSkipsCellsOutsideItsGrid) {
  TSaveData saveData = TestSaveData();
  TPxlStream pxl;
  // Row 16384 is off the Pocket Excel grid; the cell is dropped silently instead of raising an
  // error.
  TCell::CreateRK(1, 2, 0x3FF00000).SaveToPxl(pxl, 16384, true, 1, saveData);
  EXPECT_TRUE(pxl.Bytes().empty());
  TCell::CreateRK(1, 2, 0x3FF00000).SaveToPxl(pxl, 5, true, 1, saveData);
  // The column takes a single byte here, and the RK is widened to a full double.
  EXPECT_EQ(pxl.Bytes(), (TBytes{3, 5, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

// A number without an RK form is held inline as its double, and must be indistinguishable from a
// cell holding a NUMBER record: the same value, the same BIFF8 and Pocket Excel bytes, the same
// sizes, copies that keep it and no joining with RK neighbours.
TEST(TCell, InlineDoubleBehavesAsANumberRecord) {
  TSaveData saveData = TestSaveData();
  const double values[] = {0.123456789, 1.0 / 3, 2.0 / 7, -2.5e-300, 1e301, -1e308, 4294967296.5};
  for (const double v : values) {
    SCOPED_TRACE(v);
    int32_t rk = 0;
    // Guards the table: a value with an RK form would be packed as RK, and the checks below would
    // no longer exercise the inline double.
    ASSERT_FALSE(RKNumber::Encode(v, rk));
    const TCell inlined = TCell::CreateNumber(7, 3, v);
    const TCell recorded = TCell::Create(7, 3, new TNumberRecord(v));
    EXPECT_TRUE(inlined.IsInlineDouble());
    EXPECT_FALSE(inlined.IsRK());
    EXPECT_EQ(inlined.Get_AsRecord(), nullptr);
    EXPECT_EQ(inlined.Get_AsFormula(), nullptr);
    EXPECT_EQ(inlined.Get_AsLabel(), nullptr);
    EXPECT_TRUE(inlined.Get_HasValue());
    EXPECT_TRUE(inlined.Get_IsCell());
    EXPECT_FALSE(inlined.Get_IsBlank());
    EXPECT_FALSE(inlined.Get_IsEmpty());
    EXPECT_EQ(inlined.Get_Col(), 7);
    EXPECT_EQ(inlined.Get_XF(), 3);

    TCellValue value;
    inlined.GetValue(nullptr, 0, value);
    EXPECT_EQ(value.Kind, TCellValueKind::Number);
    EXPECT_EQ(value.NumberValue, v);
    TCellValueKind kind = TCellValueKind::Empty;
    int32_t error = 0;
    EXPECT_EQ(inlined.GetNumericValue(kind, error), v);
    EXPECT_EQ(kind, TCellValueKind::Number);

    for (const int32_t xfMode : {1, -1, 0}) {
      TTestDataStream a, b;
      inlined.SaveToStream(a, saveData, xfMode, 9);
      recorded.SaveToStream(b, saveData, xfMode, 9);
      EXPECT_EQ(a.Bytes, b.Bytes) << "xf mode " << xfMode;
    }
    EXPECT_EQ(inlined.TotalSize(), recorded.TotalSize());
    EXPECT_EQ(inlined.TotalSizeNoHeaders(), recorded.TotalSizeNoHeaders());
    EXPECT_EQ(inlined.TotalSizeFirst(), recorded.TotalSizeFirst());
    TPxlStream pa, pb;
    inlined.SaveToPxl(pa, 9, true, 1, saveData);
    recorded.SaveToPxl(pb, 9, true, 1, saveData);
    EXPECT_EQ(pa.Bytes(), pb.Bytes());

    // Copies and moves keep the number inline; the cell joins no run of RK cells.
    double copied = 0;
    EXPECT_TRUE(inlined.Clone(nullptr, 8, 4).GetInlineNumber(copied));
    EXPECT_EQ(copied, v);
    EXPECT_TRUE(inlined.ChangeXF(5).IsInlineDouble());
    EXPECT_EQ(inlined.ChangeCol(2).Get_Col(), 2);
    // Columns 6 and 7 are neighbours within the limit, so only the kind of the cell can refuse the
    // join.
    EXPECT_FALSE(TCell::CreateRK(6, 0, 2).CanJoinNext(inlined, 255));
    inlined.FreeRec();  // nothing to free
    recorded.FreeRec();
  }
  // Numbers with an exact RK form stay in that form.
  EXPECT_TRUE(TCell::CreateNumber(0, 0, 1.5).IsRK());
  EXPECT_TRUE(TCell::CreateNumber(0, 0, -42).IsRK());
}

TEST(TCellRecord, IncRefReachesTheLastIndexAndNoFurther) {
  int32_t row = 1048574;
  TCellRecord::IncRef(row, 1, 1048575, 49);
  EXPECT_EQ(row, 1048575);
  try {
    // The index is zero-based but the message counts from one: the refused index 1048576 is
    // reported as 1048577 against a maximum of 1048576.
    TCellRecord::IncRef(row, 1, 1048575, 49);
    FAIL();
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 49);
    EXPECT_NE(std::string(e.what()).find("(1048577)"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("is 1048576."), std::string::npos) << e.what();
  }
  EXPECT_NO_THROW(TBaseRowColRecord::FreeRec(nullptr));
}

}  // namespace
