// Sheet objects kept as records: written back unchanged with sizes equal to the bytes, deep
// copies, notes, hyperlinks and page breaks following inserted and deleted rows and columns, and
// objects whose cell references are not read refusing to move.

#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/model/QueryFieldRecords.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsChartIds.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsQueryFields.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/model/sheet/XlsWindowRecords.h"

namespace {

TRecordPtr<TxBaseRecord> Rec(const TBytes& image) {
  return TRecordPtr<TxBaseRecord>(RecordFromImage(image).release());
}

TBytes Note(int row, int col) {
  return RecordImage(BiffId::kNote, {static_cast<uint8_t>(row), 0, static_cast<uint8_t>(col), 0, 0,
                                     0, 1, 0, 0, 0});
}

TBytes HLink(int r1, int r2, int c1, int c2) {
  return RecordImage(BiffId::kHLink,
                     {static_cast<uint8_t>(r1), 0, static_cast<uint8_t>(r2), 0,
                      static_cast<uint8_t>(c1), 0, static_cast<uint8_t>(c2), 0, 0xAA, 0xBB});
}

TBytes Saved(TSheetObjectRecords& list, const TXlsCellRange& range = TXlsCellRange::Null()) {
  TSaveData sd = TestSaveData();
  return SaveChecked(list.TotalSize(range),
                     [&](IDataStream& s) { list.SaveToStream(s, sd, range); });
}

TEST(SheetObjects, KeepRecordsWithTheirContinuationsAndCopyDeeply) {
  const TBytes drawing =
      Concat({RecordImage(BiffId::kMsoDrawing, {1, 2, 3}), RecordImage(BiffId::kContinue, {4, 5})});
  const TBytes obj = RecordImage(BiffId::kObj, {9, 9, 9, 9});
  TDrawing source;
  source.Add(Rec(drawing));
  source.Add(Rec(obj));
  EXPECT_EQ(Saved(source), Concat({drawing, obj}));

  TDrawing copy;
  copy.CopyFrom(source, nullptr);
  source.Get_Item(0)->Data[0] = 0x77;
  source.Get_Item(0)->Continue->Data[0] = 0x77;
  EXPECT_EQ(Saved(copy), Concat({drawing, obj}));
}

TEST(SheetObjects, NotesFollowRowsAndColumnsAndAnswerWhichRowsHaveNotes) {
  TNoteList notes;
  notes.Add(Rec(Note(2, 1)));
  notes.Add(Rec(Note(9, 4)));
  EXPECT_TRUE(notes.HasNotes(2));
  EXPECT_FALSE(notes.HasNotes(3));

  notes.InsertRows(3, 5);  // below the first note
  notes.InsertCols(0, 1);  // left of both
  notes.DeleteRows(5, 2);  // between them
  EXPECT_EQ(Saved(notes), Concat({Note(2, 2), Note(12, 5)}));
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  ASSERT_TRUE(notes.NotesBounds(top, bottom, left, right));
  EXPECT_EQ((std::vector<int32_t>{top, bottom, left, right}), (std::vector<int32_t>{2, 12, 2, 5}));

  // The list alone cannot drop a note's drawing object (the sheet removes both first), so a note
  // still in deleted cells is refused, nothing moved.
  EXPECT_EQ(XlsErrorOf([&] { notes.DeleteRows(0, 5); }), 30);
  EXPECT_EQ(Saved(notes), Concat({Note(2, 2), Note(12, 5)}));
  // A note pushed past the last BIFF8 row is refused rather than wrapped.
  EXPECT_EQ(XlsErrorOf([&] { notes.InsertRows(0, 65530); }), 49);
  // A range save writes only the notes inside it.
  EXPECT_EQ(Saved(notes, TXlsCellRange::Create(0, 0, 5, 5)), Note(2, 2));
}

TEST(SheetObjects, HyperlinksShrinkMoveOrGoWithTheirCells) {
  struct TCase {
    const char* what;
    bool rows, insert;
    int first, count;
    TBytes expected;
  } cases[] = {
      {"insert above", true, true, 0, 2, HLink(4, 6, 1, 3)},
      {"insert inside", true, true, 3, 1, HLink(2, 5, 1, 3)},
      {"delete the top half", true, false, 1, 2, HLink(1, 2, 1, 3)},
      {"delete inside", false, false, 2, 1, HLink(2, 4, 1, 2)},
      {"delete all of it", true, false, 0, 10, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    THLinkList links;
    links.Add(Rec(HLink(2, 4, 1, 3)));
    if (c.rows && c.insert) links.InsertRows(c.first, c.count);
    if (c.rows && !c.insert) links.DeleteRows(c.first, c.count);
    if (!c.rows && c.insert) links.InsertCols(c.first, c.count);
    if (!c.rows && !c.insert) links.DeleteCols(c.first, c.count);
    EXPECT_EQ(Saved(links), c.expected);
  }
}

TEST(SheetObjects, UnreadCellReferencesRefuseToMoveOnlyWhenPresent) {
  TConditionalFormatDXFList formats;
  formats.InsertRows(0, 3);  // nothing held: nothing to move
  formats.Add(Rec(RecordImage(BiffId::kCondFmt, {1, 0, 0, 0})));
  EXPECT_EQ(XlsErrorOf([&] { formats.InsertRows(0, 3); }), 26);
  TDrawing drawing;
  drawing.Add(Rec(RecordImage(BiffId::kMsoDrawing, {0})));
  EXPECT_EQ(XlsErrorOf([&] { drawing.DeleteCols(0, 1); }), 26);
}

TEST(SheetObjects, PageBreaksLoadSaveAndFollowRows) {
  const TBytes data{2, 0, 5, 0, 0, 0, 0xFF, 0, 9, 0, 0, 0, 0xFF, 0};
  THPageBreakList breaks;
  breaks.LoadFromData(data);
  TSaveData sd = TestSaveData();
  auto save = [&](const TXlsCellRange& range) {
    return SaveChecked(breaks.TotalSize(range),
                       [&](IDataStream& s) { breaks.SaveToStream(s, sd, range); });
  };
  EXPECT_EQ(save(TXlsCellRange::Null()), RecordImage(BiffId::kHPageBreaks, data));

  breaks.DeleteRows(4, 2);  // the break before row 5 goes, row 9 becomes 7
  breaks.InsertCols(0, 3);  // columns do not move horizontal breaks
  EXPECT_EQ(save(TXlsCellRange::Null()),
            RecordImage(BiffId::kHPageBreaks, {1, 0, 7, 0, 0, 0, 0xFF, 0}));
  EXPECT_TRUE(save(TXlsCellRange::Create(0, 0, 3, 3)).empty());

  EXPECT_EQ(XlsErrorOf([&] { breaks.LoadFromData(TBytes{3, 0, 1, 0}); }), 14);

  // A package sheet's breaks past the older grid are left out of the record, and their spans
  // over the larger grid are cut to the older one's; a break pushed off the larger grid goes.
  TVPageBreakList wide;
  wide.Add({3, 0, TVzConsts::Get_Max_Rows()});
  wide.Add({300, 0, 9});
  wide.Add({TVzConsts::Get_Max_Columns(), 0, 9});
  const TBytes cut =
      SaveChecked(wide.TotalSize(), [&](IDataStream& s) { wide.SaveToStream(s, sd); });
  EXPECT_EQ(cut, RecordImage(BiffId::kVPageBreaks, {1, 0, 3, 0, 0, 0, 0xFF, 0xFF}));
  wide.InsertCols(0, 1);
  EXPECT_EQ(wide.Get_Count(), 2);
  EXPECT_EQ(wide.Get_Item(1).Pos, 301);
}

TEST(SheetObjects, TooManyPageBreaksRaiseOnlyWhenAsked) {
  // Breaks before rows: that many columns do not fit the grid the record is written for.
  THPageBreakList breaks;
  for (int i = 0; i < TPageBreakList::kMaxBreaksPerRecord + 1; ++i) breaks.Add({i, 0, 255});
  TSaveData raising = TestSaveData();
  raising.ErrorActions = 1;
  TTestDataStream s;
  EXPECT_EQ(XlsErrorOf([&] { breaks.SaveToStream(s, raising); }), 36);
  TSaveData quiet = TestSaveData();
  quiet.ErrorActions = 0;
  const TBytes out =
      SaveChecked(breaks.TotalSize(), [&](IDataStream& st) { breaks.SaveToStream(st, quiet); });
  EXPECT_EQ(out.size(), 6u + 6u * TPageBreakList::kMaxBreaksPerRecord);
}

}  // namespace

namespace {

TBytes Picture() { return Art(0x0062, 0xF007, TBytes(36, 0xAB)); }

TBytes Group(std::initializer_list<TBytes> children) {
  return Art(0x000F, 0xF000, Concat({Art(0x0000, 0xF006, TBytes(16, 0)), Concat(children)}));
}

TBytes Store(int32_t pictures) {
  TBytes entries;
  for (int32_t i = 0; i < pictures; ++i) entries = Concat({entries, Picture()});
  return Art(static_cast<uint16_t>(0x000F | (pictures << 4)), 0xF001, entries);
}

// The pictures counted in one record (continuations included) as the globals keep it.
int32_t PicturesIn(const TBytes& image, bool headerImages) {
  TMiscRecordList records;
  if (!image.empty()) records.Add(RecordFromImage(image).release());
  return TDrawingGroup::PictureCount(records, headerImages);
}

}  // namespace

// Field records made for a query table are the bytes a file holds and read back as made; a
// query filling a table keeps each field's table column and can take new columns with theirs.
// Fields that would not read back (an id twice, an id not below the next, a name no record
// holds) make none.
TEST(QueryFields, MadeRecordsAreAFilesAndReadBack) {
  using namespace query_field_records;
  const auto images = [](const TXlsQueryFields& f) {
    std::vector<TBytes> data;
    for (const auto& r : f.Records()) data.push_back(r->Data);
    return data;
  };
  const auto readBack = [](const TXlsQueryFields& f) {
    const std::vector<TRecordPtr<TxBaseRecord>> records = f.Records();
    std::vector<const TxBaseRecord*> plain;
    for (const auto& r : records) plain.push_back(r.get());
    return TXlsQueryFields::Read(plain);
  };

  // Untied, a field's table column is no part of its record.
  const std::optional<TXlsQueryFields> own = TXlsQueryFields::Make(
      u"ExternalData_1", {{1, false, 9, u"Date"}, {2, true, 0, u"Payee"}}, 3, 0);
  ASSERT_TRUE(own);
  EXPECT_EQ(images(*own),
            (std::vector<TBytes>{Qsir(2, 3), Qsif(1, "Date"), Qsif(2, "Payee", true)}));

  const std::vector<TXlsQueryField> tied = {{4, false, 2, u"Amount"}, {1, true, 1, u"Sum \u20AC"}};
  std::optional<TXlsQueryFields> made = TXlsQueryFields::Make(u"", tied, 5, 7);
  ASSERT_TRUE(made);
  std::optional<TXlsQueryFields> read = readBack(*made);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Fields(), tied);
  EXPECT_EQ(read->NextId(), 5u);
  EXPECT_EQ(read->ListId(), 7u);
  EXPECT_EQ(read->DeletedCount(), 0u);
  const uint32_t column = 3;
  ASSERT_TRUE(read->Insert(1, 1, std::span<const uint32_t>(&column, 1)));
  EXPECT_EQ(read->Fields()[1], (TXlsQueryField{5, true, 3, u""}));
  EXPECT_EQ(readBack(*read)->NextId(), 6u);

  struct TRefused {
    const char* What;
    std::vector<TXlsQueryField> Fields;
    uint32_t NextId;
  };
  const std::vector<TRefused> refused = {
      {"an id twice", {{1, false, 0, u"A"}, {1, false, 0, u"B"}}, 3},
      {"an id not below the next", {{3, false, 0, u"A"}}, 3},
      {"a name no record holds", {{1, false, 0, UString(5000, u'\u20AC')}}, 2},
  };
  for (const TRefused& c : refused)
    EXPECT_FALSE(TXlsQueryFields::Make(u"Q", c.Fields, c.NextId, 0)) << c.What;
}

// A new field's record is made of what the model knows of a field: its flags, its id and, for a
// query filling a table, the table column it fills (bytes 12 to 15). Bytes a field holds past
// those inside its fixed part cannot be made for a new one: a list index while the query names
// no table (which table's column would the new one fill?), bytes of a fixed part longer than 16
// (a newer layout), or a query naming a table whose new columns are not given. Those inserts
// make nothing and change nothing; a longer fixed part left zero takes new fields of its size.
TEST(QueryFields, NewFieldsAreMadeOnlyOfBytesTheModelKnows) {
  using namespace query_field_records;
  const auto fieldsOf = [](const std::vector<TBytes>& data) {
    std::vector<TRecordPtr<TxBaseRecord>> records;
    for (size_t i = 0; i < data.size(); ++i)
      records.emplace_back(new TxBaseRecord(i == 0 ? 0x0806 : 0x0807, data[i]));
    std::vector<const TxBaseRecord*> plain;
    for (const auto& r : records) plain.push_back(r.get());
    return TXlsQueryFields::Read(plain);
  };
  // Each field's fixed part grown to 20 bytes, `extra` its bytes 16 to 19.
  const auto longer = [](std::vector<TBytes> data, uint8_t extra) {
    data[0][14] = 20;
    for (size_t i = 1; i < data.size(); ++i) data[i].insert(data[i].begin() + 16, 4, extra);
    return data;
  };
  const std::vector<TBytes> plain = {Qsir(2, 3), Qsif(1, "Date"), Qsif(2, "Payee")};
  const uint32_t column = 6;
  const struct {
    const char* what;
    std::vector<TBytes> records;
    uint32_t listId;  // written into the QSIR
    bool giveColumn;
    bool made;
  } cases[] = {
      {"plain fields", plain, 0, false, true},
      {"a list index while the query names no table",
       [&] {
         std::vector<TBytes> d = plain;
         d[2][12] = 4;
         return d;
       }(),
       0, false, false},
      {"a longer fixed part left zero", longer(plain, 0), 0, false, true},
      {"a longer fixed part holding bytes", longer(plain, 0x5A), 0, false, false},
      {"a query filling a table, its new column given", plain, 9, true, true},
      {"a query filling a table, no column given", plain, 9, false, false},
      {"a query filling a table, a longer fixed part holding bytes", longer(plain, 1), 9, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TBytes> records = c.records;
    records[0][36] = static_cast<uint8_t>(c.listId);
    std::optional<TXlsQueryFields> fields = fieldsOf(records);
    ASSERT_TRUE(fields);
    const std::vector<TXlsQueryField> before = fields->Fields();
    const bool made = c.giveColumn ? fields->Insert(1, 1, std::span<const uint32_t>(&column, 1))
                                   : fields->Insert(1, 1);
    EXPECT_EQ(made, c.made);
    if (!c.made) {
      EXPECT_EQ(fields->Fields(), before);
      continue;
    }
    // The new field's record reads back in the others' layout, the list column given kept.
    std::vector<TBytes> written;
    for (const auto& r : fields->Records()) written.push_back(r->Data);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[2].size(), written[1].size() - 4);  // "Date" named, the new one not
    const std::optional<TXlsQueryFields> again = fieldsOf(written);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Fields()[1], (TXlsQueryField{3, true, c.listId != 0 ? column : 0, u""}));
  }
}

TEST(ObjectCommonData, ReadsKindAndIdOnlyFromAWholeCommonDataSubRecord) {
  struct TCase {
    const char* What;
    TBytes Data;
    int32_t Kind;  // -1: no common data
    int32_t Id;
  };
  const TCase cases[] = {
      {"a picture's common data and more", {0x15, 0, 0x12, 0, 8, 0, 3, 0, 0x11, 0x60}, 8, 3},
      {"just the kind and id", {0x15, 0, 0x12, 0, 5, 0, 0x34, 0x12}, 5, 0x1234},
      {"cut inside the id", {0x15, 0, 0x12, 0, 8, 0, 3}, -1, -1},
      {"no bytes at all", {}, -1, -1},
      {"another sub-record first", {0x07, 0, 0x02, 0, 8, 0, 3, 0}, -1, -1},
  };
  for (const TCase& c : cases) {
    const TxBaseRecord obj(BiffId::kObj, c.Data);
    const std::optional<TObjectCommonData> common = TDrawingPictureReader::ObjectCommonData(obj);
    EXPECT_EQ(common.has_value(), c.Kind >= 0) << c.What;
    if (!common) continue;
    EXPECT_EQ(common->Kind, c.Kind) << c.What;
    EXPECT_EQ(common->Id, c.Id) << c.What;
  }
}

TEST(DrawingGroup, CountsThePicturesOfItsStore) {
  const TBytes two = Group({Store(2), Art(0x0003, 0xF00B, TBytes(6, 0))});
  TBytes stretched = Group({Store(2)});
  stretched[8 + 24 + 5] += 1;  // the store claims 256 bytes more than there are
  TBytes cut = Group({Store(3)});
  cut.resize(cut.size() - 10);  // the last picture is not wholly there
  struct TCase {
    const char* What;
    TBytes Data;
    int32_t Expected;
  };
  const TCase cases[] = {
      {"no records", {}, 0},           {"a group without store", Group({}), 0},
      {"two pictures", two, 2},        {"a store longer than the data", stretched, 2},
      {"a picture cut short", cut, 2}, {"not drawing data", TBytes(40, 0xFF), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TBytes images = c.Data.empty() ? TBytes{} : RecordImage(BiffId::kMsoDrawingGroup, c.Data);
    EXPECT_EQ(PicturesIn(images, false), c.Expected);
  }
  // The data runs on in a continuation, cut inside the store.
  const TBytes split =
      Concat({RecordImage(BiffId::kMsoDrawingGroup, TBytes(two.begin(), two.begin() + 50)),
              RecordImage(BiffId::kContinue, TBytes(two.begin() + 50, two.end()))});
  EXPECT_EQ(PicturesIn(split, false), 2);
  // Header images carry the same data after their 14-byte head.
  TBytes head(14, 0);
  head[0] = 0x66;
  head[1] = 0x08;
  EXPECT_EQ(PicturesIn(RecordImage(BiffId::kHfPicture, Concat({head, Group({Store(1)})})), true),
            1);
}

namespace {

// A drawing of one record holding a shape anchored from row 2 (half way down) to the top of row
// 4 for each of the anchor flags given.
TBytes AnchoredShapes(std::initializer_list<uint8_t> flags) {
  TBytes shapes;
  for (const uint8_t f : flags) {
    const TBytes anchor = {f, 0, 1, 0, 0, 0, 2, 0, 128, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    shapes = Concat({shapes, Art(0x000F, 0xF004, Art(0x0000, 0xF010, anchor))});
  }
  return RecordImage(BiffId::kMsoDrawing, Art(0x000F, 0xF002, Art(0x000F, 0xF003, shapes)));
}

// Row, offset in the row (1/256), row, offset of each anchor, in drawing order.
std::vector<std::vector<int>> AnchorRows(TDrawing& drawing) {
  TBytes data;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TBytes& d = dynamic_cast<TxBaseRecord*>(drawing.Get_Item(i))->Data;
    data.insert(data.end(), d.begin(), d.end());
  }
  std::vector<std::vector<int>> out;
  for (size_t p = 0; p + 8 + 18 <= data.size(); ++p) {
    if (data[p + 2] != 0x10 || data[p + 3] != 0xF0) continue;
    const auto word = [&](size_t at) { return data[p + 8 + at] | (data[p + 8 + at + 1] << 8); };
    out.push_back({word(6), word(8), word(14), word(16)});
  }
  return out;
}

// Rows and columns measured by functions of their 0-based index.
class TTestSizes : public TRowColSize {
 public:
  using TSize = std::function<int32_t(int32_t)>;
  explicit TTestSizes(
      TSize row, TSize col = [](int32_t) { return 1000; })
      : TRowColSize(100, nullptr, 1, 1), row_(std::move(row)), col_(std::move(col)) {}
  int32_t GetRowHeight(int32_t row) const override { return row_(row - 1); }
  int32_t GetColWidth(int32_t col) const override { return col_(col - 1); }

 private:
  TSize row_, col_;
};

// Column, offset in the column (1/1024), column, offset of each anchor, in drawing order.
std::vector<std::vector<int>> AnchorCols(TDrawing& drawing) {
  TBytes data;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TBytes& d = dynamic_cast<TxBaseRecord*>(drawing.Get_Item(i))->Data;
    data.insert(data.end(), d.begin(), d.end());
  }
  std::vector<std::vector<int>> out;
  for (size_t p = 0; p + 8 + 18 <= data.size(); ++p) {
    if (data[p + 2] != 0x10 || data[p + 3] != 0xF0) continue;
    const auto word = [&](size_t at) { return data[p + 8 + at] | (data[p + 8 + at + 1] << 8); };
    out.push_back({word(2), word(4), word(10), word(12)});
  }
  return out;
}

}  // namespace

// A picture fill names a store entry by its number; one whose picture the properties hold in
// their own data (as charts' fills may) names none, however many bytes that picture takes.
TEST(DrawingPictureReader, APictureFillNamesAStoreEntryOnlyByItsNumber) {
  constexpr uint16_t kFillType = 0x0180, kFillPicture = 0x4186;
  const struct {
    const char* What;
    TBytes Record;
    uint32_t Expected;
  } cases[] = {
      {"a store entry", TDrawing::PropertyRecord({{kFillType, 3}, {kFillPicture, 2}}, {}), 2},
      {"a picture held in the data",
       TDrawing::PropertyRecord({{kFillType, 3}}, {{kFillPicture, TBytes(98, 0x1E)}}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TDrawingShapeInfo info;
    TDrawingPictureReader::ReadProperties(c.Record, info);
    EXPECT_EQ(info.FillType, 3u);
    EXPECT_EQ(info.FillBlip, c.Expected);
  }
}

TEST(Drawing, ObjectsThatDoNotSizeWithCellsKeepTheirWidthWhenColumnsChange) {
  // Flags: 0 moves and sizes with its cells, 2 moves but keeps its size, 3 keeps both. Each
  // lies from the left of column 1 to the left of column 3: 2000 units of 1000-wide columns.
  TDrawing drawing;
  drawing.Add(Rec(AnchoredShapes({0, 2, 3})));
  const TTestSizes before([](int32_t) { return 300; });
  drawing.SaveObjectCoords(before);
  // Column 0 hidden, column 2 twice as wide.
  const TTestSizes after([](int32_t) { return 300; },
                         [](int32_t col) { return col == 0   ? 0
                                                  : col == 2 ? 2000
                                                             : 1000; });
  drawing.RestoreObjectCoords(after);
  EXPECT_EQ(AnchorCols(drawing), (std::vector<std::vector<int>>{
                                     {1, 0, 3, 0},    // with its cells
                                     {1, 0, 2, 512},  // same first cell, same 2000 units
                                     {2, 0, 3, 0},    // same 1000..3000 units from the left
                                 }));
  // The rows, unchanged, leave the anchors' rows as they were.
  EXPECT_EQ(AnchorRows(drawing),
            (std::vector<std::vector<int>>{{2, 128, 4, 0}, {2, 128, 4, 0}, {2, 128, 4, 0}}));
}

TEST(Drawing, ObjectsThatDoNotSizeOrMoveWithCellsKeepTheirPlaceThroughAnAutofit) {
  // Flags: 0 moves and sizes with its cells, 2 moves but keeps its size, 3 keeps both.
  TDrawing drawing;
  drawing.Add(Rec(AnchoredShapes({0, 2, 3})));
  const TTestSizes even([](int32_t) { return 300; });
  drawing.SaveObjectCoords(even);
  // Rows 0 and 3 double in height: the cells under the shapes are now further down and taller.
  const TTestSizes grown([](int32_t row) { return row == 0 || row == 3 ? 600 : 300; });
  drawing.RestoreObjectCoords(grown);
  EXPECT_EQ(AnchorRows(drawing), (std::vector<std::vector<int>>{
                                     {2, 128, 4, 0},    // with its cells
                                     {2, 128, 3, 128},  // same top cell, same 450 twips
                                     {1, 128, 3, 0},    // same 750..1200 twips from the top
                                 }));
  // Restoring again changes nothing.
  drawing.RestoreObjectCoords(grown);
  EXPECT_EQ(AnchorRows(drawing)[2], (std::vector<int>{1, 128, 3, 0}));

  // An object that an edit of the cells moved since keeps its new place, and its height.
  TDrawing moved;
  moved.Add(Rec(AnchoredShapes({3})));
  moved.SaveObjectCoords(even);
  moved.InsertRows(0, 2);
  moved.RestoreObjectCoords(grown);
  EXPECT_EQ(AnchorRows(moved), (std::vector<std::vector<int>>{{4, 128, 6, 0}}));

  // A drawing whose objects are not those remembered is left alone.
  TDrawing changed;
  changed.Add(Rec(AnchoredShapes({3})));
  changed.SaveObjectCoords(even);
  changed.Add(Rec(AnchoredShapes({3})));
  changed.RestoreObjectCoords(grown);
  EXPECT_EQ(AnchorRows(changed), (std::vector<std::vector<int>>{{2, 128, 4, 0}, {2, 128, 4, 0}}));
}

// An embedded chart among a group's members: its substream follows its OBJ record, where the
// chart's reader finds it by the object's id. Records that are no whole substream, or follow an
// object of another kind, are refused before the drawing changes.
TEST(Drawing, AChartMemberOfAGroupIsFollowedByItsRecords) {
  using TRecord = TDrawing::TCopiedRecord;
  const TRecord bof{BiffId::kBof, TBytes(16, 0), {}};
  const TRecord eof{BiffId::kEof, {}, {}};
  const TRecord inner{ChartId::kChart, TBytes(16, 0), {}};
  const auto groupOf = [](std::vector<TRecord> records, int32_t kind) {
    TDrawing::TNewShape chart;
    chart.ShapeType = 201;
    chart.ObjectType = kind;
    chart.ObjectTail = TBytes(4, 0);
    chart.ChildBox = {0, 0, 100, 100};
    chart.ChartRecords = std::move(records);
    TDrawing::TNewShape group;
    group.IsGroup = true;
    group.Cells = TXlsCellRange::Create(1, 1, 4, 4);
    group.GroupBox = {0, 0, 100, 100};
    group.Members = {chart};
    return group;
  };
  struct TCase {
    const char* What;
    std::vector<TRecord> Records;
    int32_t Kind;
  };
  const TCase refused[] = {
      {"no BOF first", {inner, eof}, 5},
      {"no EOF closing it", {bof, inner}, 5},
      {"records after its EOF", {bof, eof, inner}, 5},
      {"a nested substream left open", {bof, bof, eof}, 5},
      {"after an OBJ of a picture", {bof, inner, eof}, 8},
  };
  for (const TCase& c : refused) {
    SCOPED_TRACE(c.What);
    TWorkbookGlobals globals;
    TDrawing drawing;
    EXPECT_EQ(XlsErrorOf([&] { drawing.AddShapes(globals, {groupOf(c.Records, c.Kind)}); }), 0);
    EXPECT_TRUE(drawing.IsEmpty());
  }

  TWorkbookGlobals globals;
  TDrawing drawing;
  const std::vector<int32_t> ids = drawing.AddShapes(globals, {groupOf({bof, inner, eof}, 5)});
  ASSERT_EQ(ids.size(), 1u);
  const std::vector<const TxBaseRecord*> chart = TChartReader::EmbeddedChart(drawing, ids[0] + 1);
  ASSERT_EQ(chart.size(), 3u);
  EXPECT_EQ(chart[1]->Id, ChartId::kChart);
  EXPECT_EQ(drawing.Get_Item(drawing.Get_Count() - 1)->Get_GetId(), BiffId::kEof);
}

namespace {

TEST(SheetComments, OnePerCellWithTheirBoxOnTheGrid) {
  TWorkbookGlobals globals;
  TWorkSheet sheet(globals);
  sheet.EnsureRequiredRecords();
  const UString author(60, u'x');
  const std::vector<TSheet::TNewComment> comments = {
      {0, 0, u"first", u"Ann", true},
      {0, 0, u"second on the same cell", u"", false},
      {5, 255, u"at the last column", author, false},
      {65535, 10, u"at the last row", u"", false},
  };
  EXPECT_EQ(sheet.AddComments(comments), 3);
  EXPECT_EQ(sheet.Notes.Get_Count(), 3);
  const auto first = sheet.GetCommentProperties(0, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->Shown);
  EXPECT_EQ(first->Author, u"Ann");
  EXPECT_EQ(first->Box, TXlsCellRange::Create(0, 1, 4, 4)) << "right of the cell";
  const auto edge = sheet.GetCommentProperties(5, 255);
  ASSERT_TRUE(edge.has_value());
  EXPECT_EQ(edge->Author, author.substr(0, 54)) << "a note holds 54 characters of author";
  EXPECT_EQ(edge->Box, TXlsCellRange::Create(4, 252, 8, 255)) << "left of the last column";
  const auto bottom = sheet.GetCommentProperties(65535, 10);
  ASSERT_TRUE(bottom.has_value());
  EXPECT_EQ(bottom->Box, TXlsCellRange::Create(65530, 11, 65534, 14));

  // Cells off the grid refuse the whole list before anything changes.
  EXPECT_EQ(XlsErrorOf([&] {
              sheet.AddComments({{1, 1, u"ok", u"", false}, {65536, 0, u"off", u"", false}});
            }),
            37);
  EXPECT_EQ(XlsErrorOf([&] {
              sheet.AddComments({{1, 1, u"ok", u"", false}, {0, 256, u"off", u"", false}});
            }),
            38);
  EXPECT_EQ(sheet.Notes.Get_Count(), 3);
  EXPECT_FALSE(sheet.GetCommentProperties(1, 1).has_value());
}

}  // namespace
