// Drawings of copied, deleted and cleared sheets: every drawing of a saved file has its own
// drawing id and shape ids, the drawing group books exactly the drawings and shapes there are,
// and its pictures count the shapes that show them. An independent reader (python3-olefile)
// checks the saved records; python3-xlrd opens the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "tests/workbook/xlsx/ChartRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "tests/workbook/xlsx/XlsxTestPackages.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsOptionRecords.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

namespace fs = std::filesystem;

TBytes Le32(std::initializer_list<uint32_t> values) {
  TBytes out;
  for (const uint32_t v : values)
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
  return out;
}

// A drawing group booking drawing 1 with shape ids 1024..1026 (1024..1025 without the
// connector), and one picture used once.
TBytes DrawingGroupData(bool connector = true) {
  TBytes picture = Concat({TBytes(2, 6), TBytes(16, 0x5A), TBytes{0, 0}, Le32({8, 1, 0}),
                           TBytes{0, 0, 0, 0}, TBytes(8, 0xEE)});
  return Art(0x000F, 0xF000,
             Concat({Art(0x0000, 0xF006,
                         connector ? Le32({1027, 2, 3, 1, 1, 3}) : Le32({1026, 2, 2, 1, 1, 2})),
                     Art(0x001F, 0xF001, Art(0x0062, 0xF007, picture)),
                     Art(0x0003, 0xF00B, TBytes(18, 0))}));
}

// Drawing 1: the group shape 1024, a picture 1025 at C3:E6 and a connector 1026 tied to it,
// cut after the picture's data as spreadsheets cut it to put the picture's OBJ record there.
// Without `withConnector`, the group and the picture alone, in one piece.
std::pair<TBytes, TBytes> SheetDrawingData(bool withConnector = true) {
  const TBytes anchor = {2, 0, 2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  const TBytes group =
      Art(0x000F, 0xF004,
          Concat({Art(0x0001, 0xF009, TBytes(16, 0)), Art(0x0002, 0xF00A, Le32({1024, 0x0005}))}));
  const TBytes picture = Art(0x000F, 0xF004,
                             Concat({Art(0x04B2, 0xF00A, Le32({1025, 0x0A00})),
                                     Art(0x0013, 0xF00B, {0x04, 0x41, 1, 0, 0, 0}),
                                     Art(0x0000, 0xF010, anchor), Art(0x0000, 0xF011, {})}));
  const TBytes connector = Art(0x000F, 0xF004,
                               Concat({Art(0x0202, 0xF00A, Le32({1026, 0x0A00})),
                                       Art(0x0000, 0xF010, anchor), Art(0x0000, 0xF011, {})}));
  if (!withConnector) {
    return {Art(0x000F, 0xF002,
                Concat({Art(0x0010, 0xF008, Le32({2, 1025})),
                        Art(0x000F, 0xF003, Concat({group, picture}))})),
            {}};
  }
  const TBytes rules = Art(0x001F, 0xF005, Art(0x0001, 0xF012, Le32({2, 1025, 0, 1026, 0, 0})));
  const TBytes all = Art(0x000F, 0xF002,
                         Concat({Art(0x0010, 0xF008, Le32({3, 1026})),
                                 Art(0x000F, 0xF003, Concat({group, picture, connector})), rules}));
  const size_t cut = all.size() - connector.size() - rules.size();
  return {TBytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)),
          TBytes(all.begin() + static_cast<std::ptrdiff_t>(cut), all.end())};
}

// An OBJ record of a picture with object id `id`.
TBytes PictureObj(uint8_t id) {
  return RecordImage(BiffId::kObj, Concat({TBytes{0x15, 0, 0x12, 0, 0x08, 0, id, 0}, TBytes(14, 0),
                                           TBytes{0, 0, 0, 0}}));
}

TRecordPtr<TxBaseRecord> Rec(const TBytes& image) {
  return TRecordPtr<TxBaseRecord>(RecordFromImage(image).release());
}

// A new workbook whose first sheet holds SheetDrawingData, cut into two MSODRAWING records with
// an OBJ record behind each shape's data, as spreadsheets write them.
void AddDrawing(TXlsFile& file) {
  TWorkbook& book = file.Get_Workbook();
  book.Get_Globals().DrawingGroup.Add(
      new TKeptRecord(BiffId::kMsoDrawingGroup, DrawingGroupData()));
  const auto [first, second] = SheetDrawingData();
  TDrawing& drawing = file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing;
  drawing.Add(Rec(RecordImage(BiffId::kMsoDrawing, first)));
  drawing.Add(Rec(PictureObj(1)));
  drawing.Add(Rec(RecordImage(BiffId::kMsoDrawing, second)));
  drawing.Add(Rec(PictureObj(2)));
}

class XlsFileDrawings : public drawing_check::TDrawingCheckTest {};

// The edits of one table row, on a workbook whose first sheet holds the drawing.
struct TEdit {
  const char* What;
  std::function<void(TXlsFile&)> Apply;
  int Drawings;  // in the saved file, counted on the original's sheet count `n`
};

std::vector<TEdit> Edits(int32_t n) {
  return {
      {"as read", [](TXlsFile&) {}, 1},
      {"copied to the end", [n](TXlsFile& f) { f.InsertAndCopySheets(1, n + 1, 1); }, 2},
      {"copied twice before itself", [](TXlsFile& f) { f.InsertAndCopySheets(1, 1, 2); }, 3},
      {"copied, then the original deleted",
       [n](TXlsFile& f) {
         f.InsertAndCopySheets(1, n + 1, 1);
         f.Set_ActiveSheet(1);
         f.DeleteSheet(1);
       },
       1},
      {"copied, then the copy cleared",
       [n](TXlsFile& f) {
         f.InsertAndCopySheets(1, n + 1, 1);
         f.Set_ActiveSheet(n + 1);
         f.ClearSheet();
       },
       1},
  };
}

// Clearing the cells of a picture takes it away with its use of the stored picture, and the
// drawing with it when nothing else is left; a picture a connector is tied to stays, so the
// connector's rule never names a shape that is gone.
TEST_F(XlsFileDrawings, ClearingAPicturesCellsRemovesItUnlessAConnectorIsTiedToIt) {
  const struct {
    const char* What;
    bool Connector;
    TXlsCellRange Cleared;  // 0-based
    int Objects;            // OBJ records left
    int Drawings;
  } cases[] = {
      {"the picture's cells", false, TXlsCellRange::Create(2, 2, 5, 4), 0, 0},
      {"part of the picture's cells", false, TXlsCellRange::Create(2, 2, 4, 4), 1, 1},
      {"a picture tied to a connector", true, TXlsCellRange::Create(0, 0, 9, 9), 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file;
    file.NewFile(1);
    if (c.Connector) {
      AddDrawing(file);
    } else {
      file.Get_Workbook().Get_Globals().DrawingGroup.Add(
          new TKeptRecord(BiffId::kMsoDrawingGroup, DrawingGroupData(false)));
      TDrawing& drawing = file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing;
      drawing.Add(Rec(RecordImage(BiffId::kMsoDrawing, SheetDrawingData(false).first)));
      drawing.Add(Rec(PictureObj(1)));
    }
    file.Get_Workbook().DeleteRange(0, c.Cleared, 0, true);
    const TDrawing& drawing = file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing;
    int objects = 0;
    for (int32_t i = 0; i < drawing.Get_Count(); ++i)
      objects += drawing.Get_Item(i)->Get_GetId() == BiffId::kObj ? 1 : 0;
    EXPECT_EQ(objects, c.Objects);
    EXPECT_EQ(Check(file), "drawings " + std::to_string(c.Drawings) + "\n");
  }
}

TEST_F(XlsFileDrawings, CopiedDeletedAndClearedSheetsKeepTheDrawingIdsUnique) {
  for (const TEdit& edit : Edits(2)) {
    SCOPED_TRACE(edit.What);
    TXlsFile file;
    file.NewFile(2);
    AddDrawing(file);
    edit.Apply(file);
    EXPECT_EQ(Check(file), "drawings " + std::to_string(edit.Drawings) + "\n");
  }
}

// A chart sheet with shapes drawn over it (AddDrawing's, moved onto it), read back from an XLS
// save: each copy, within its workbook or into another, has a drawing id and shape ids of its
// own, booked in the drawing group with the picture its shapes show.
TEST_F(XlsFileDrawings, CopiedChartSheetsTakeDrawingIdsOfTheirOwn) {
  TXlsFile made;
  made.NewFile(1);
  made.SetCellFromString(2, 1, u"Jan");
  made.SetCellValue(2, 2, 5.0);
  TWorkbook& book = made.Get_Workbook();
  chart_records::AddChartSheet(book, chart_records::BarChart(book));
  AddDrawing(made);
  TSheetObjectRecords& chart = book.Get_Sheets().Get_Item(1)->Unknown;
  for (auto& record : book.Get_Sheets().Get_Item(0)->Drawing.TakeAll())
    chart.Insert(chart.Get_Count() - 1, std::move(record));  // before the chart sheet's EOF
  const fs::path path = SaveReopened(made);

  struct TCase {
    const char* What;
    std::function<TXlsFile&(TXlsFile& file, TXlsFile& other)> Copy;
    const char* Found;
  };
  const TCase cases[] = {
      {"within its workbook",
       [](TXlsFile& file, TXlsFile&) -> TXlsFile& {
         file.InsertAndCopySheets(2, 3, 1);
         return file;
       },
       "drawings 2\n"},
      {"twice at once, before it",
       [](TXlsFile& file, TXlsFile&) -> TXlsFile& {
         file.InsertAndCopySheets(2, 2, 2);
         return file;
       },
       "drawings 3\n"},
      {"into another workbook and within it again",
       [](TXlsFile& file, TXlsFile& other) -> TXlsFile& {
         other.NewFile(1);
         other.SetCellFromString(2, 1, u"Feb");
         other.InsertAndCopySheets(2, 2, 1, &file);
         other.InsertAndCopySheets(2, 3, 1);
         return other;
       },
       "drawings 2\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TXlsFile file, other;
    file.Open(UString(path.u16string()));
    ASSERT_EQ(file.GetSheetType(2), TSheetType::Chart);
    TXlsFile& copied = c.Copy(file, other);
    EXPECT_EQ(Check(copied), c.Found);
    // Our engine reads each copy's shapes back under ids of its own.
    TXlsFile again;
    again.Open(UString(SaveXls(copied).u16string()));
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < again.Get_SheetCount(); ++i) {
      TDrawing drawing;
      drawing.CopyFrom(again.Get_Workbook().Get_Sheets().Get_Item(i)->Unknown, nullptr);
      for (const uint32_t id : drawing.ShapeIds()) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.size(), 3u * static_cast<size_t>(again.Get_SheetCount() - 1));
  }
}

TEST_F(XlsFileDrawings, RealFilesWithPicturesAndDrawings) {
  QUORVEX_REQUIRE_CORPUS();
  const fs::path corpus = testing_paths::CorpusDir();
  for (const char* name : {"statement-workbooks/bankreader__ro_raiffeisen.xls",
                           "statement-workbooks/cdg__es_ing.xls", "workbooks/xlrd__profiles.xls"}) {
    TXlsFile probe;
    probe.Open(UString((corpus / name).u16string()));
    const int32_t n = probe.Get_SheetCount();
    for (const TEdit& edit : Edits(n)) {
      SCOPED_TRACE(std::string(name) + ": " + edit.What);
      TXlsFile file;
      file.Open(UString((corpus / name).u16string()));
      if (file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing.DrawingId() < 0) {
        ADD_FAILURE() << "the first sheet has no drawing";
        continue;
      }
      const std::string before = Check(file);
      edit.Apply(file);
      const std::string after = Check(file);
      const int drawings = std::stoi(before.substr(before.rfind(' ') + 1)) + edit.Drawings - 1;
      EXPECT_EQ(after, "drawings " + std::to_string(drawings) + "\n") << "as read: " << before;
    }
  }
}

TEST(XlsFileDrawingData, UnreadableDrawingDataRefusesTheCopyAndChangesNothing) {
  TXlsFile file;
  file.NewFile(1);
  AddDrawing(file);
  TDrawing& drawing = file.Get_Workbook().Get_Sheets().Get_Item(0)->Drawing;
  // The drawing's container claims more bytes than its records hold.
  auto* first = dynamic_cast<TxBaseRecord*>(drawing.Get_Item(0));
  first->Data.resize(first->Data.size() - 3);
  const TBytes group =
      dynamic_cast<TxBaseRecord*>(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Item(0))->Data;
  EXPECT_EQ(testing_errors::ErrorOf([&] { file.InsertAndCopySheets(1, 2, 1); }), 25);
  EXPECT_EQ(file.Get_SheetCount(), 1);
  EXPECT_EQ(
      dynamic_cast<TxBaseRecord*>(file.Get_Workbook().Get_Globals().DrawingGroup.Get_Item(0))->Data,
      group);
}

}  // namespace

namespace {

// An HFPICTURE record: the future-record head, the flags (1: a sheet's drawing, 2: the
// workbook's group), then drawing data.
TBytes HfPicture(uint8_t flags, const TBytes& art) {
  return RecordImage(BiffId::kHfPicture,
                     Concat({TBytes{0x66, 0x08}, TBytes(10, 0), TBytes{flags, 0}, art}));
}

TDrawingGroupTable HeaderGroupTable(TXlsFile& file) {
  TDrawingGroupTable table;
  EXPECT_TRUE(
      table.Read(ReadDrawingGroupData(file.Get_Workbook().Get_Globals().HeaderImageGroup, true)));
  return table;
}

}  // namespace

TEST(XlsFileDrawingData, HeaderPicturesOfACopiedSheetGetTheirOwnIds) {
  TXlsFile file;
  file.NewFile(1);
  file.Get_Workbook().Get_Globals().HeaderImageGroup.Add(
      RecordFromImage(HfPicture(2, DrawingGroupData())).release());
  file.Get_Workbook().Get_Sheets().Get_Item(0)->HeaderImages.Add(
      Rec(HfPicture(1, Concat({SheetDrawingData().first, SheetDrawingData().second}))));
  file.InsertAndCopySheets(1, 2, 1);

  const TDrawing& copy = file.Get_Workbook().Get_Sheets().Get_Item(1)->HeaderImages;
  EXPECT_EQ(copy.DrawingId(), 2);
  EXPECT_EQ(copy.ShapeIds(), (std::vector<uint32_t>{2048, 2049, 2050}));
  EXPECT_EQ(file.Get_Workbook().Get_Sheets().Get_Item(0)->HeaderImages.ShapeIds(),
            (std::vector<uint32_t>{1024, 1025, 1026}));
  // The group, written back as HFPICTURE records, reads the same after a save and a load.
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  TXlsFile again;
  rtl::TMemoryStream in(saved.Bytes());
  again.Open(in);
  for (TXlsFile* f : {&file, &again}) {
    const TDrawingGroupTable table = HeaderGroupTable(*f);
    ASSERT_EQ(table.Clusters.size(), 2u);
    EXPECT_EQ(table.Clusters[1].DrawingId, 2u);
    EXPECT_EQ(table.Clusters[1].NextId, 3u);
    EXPECT_EQ(table.DrawingsSaved, 2u);
    EXPECT_EQ(table.ShapesSaved, 6u);
  }
  // The copy goes: its cluster is free again.
  file.Set_ActiveSheet(2);
  file.DeleteSheet(1);
  const TDrawingGroupTable table = HeaderGroupTable(file);
  EXPECT_EQ(table.Clusters[1].DrawingId, 0u);
  EXPECT_EQ(table.DrawingsSaved, 1u);
  EXPECT_EQ(table.ShapesSaved, 3u);
}

TEST_F(XlsFileDrawings, ShapesAddedToSheetsWithAndWithoutDrawings) {
  TXlsFile file;
  file.NewFile(2);
  TSheet& first = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  TSheet& second = *file.Get_Workbook().Get_Sheets().Get_Item(1);
  EXPECT_EQ(first.AddAutoShape(1, TXlsCellRange::Create(1, 1, 3, 2)), 1);
  EXPECT_EQ(first.AddAutoShape(2, TXlsCellRange::Create(5, 0, 5, 0)), 2);
  EXPECT_EQ(second.AddAutoShape(1, TXlsCellRange::Create(0, 0, 0, 0)), 1);
  file.InsertAndCopySheets(1, 3, 1);
  EXPECT_EQ(Check(file), "drawings 3\n");

  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  TXlsFile again;
  rtl::TMemoryStream in(saved.Bytes());
  again.Open(in);
  for (const int32_t sheet : {0, 2}) {
    EXPECT_EQ(again.Get_Workbook().Get_Sheets().Get_Item(sheet)->Drawing.AnchorRanges(),
              (std::vector<TXlsCellRange>{TXlsCellRange::Create(1, 1, 4, 3),
                                          TXlsCellRange::Create(5, 0, 6, 1)}))
        << sheet;
  }
  // LibreOffice, converting the file to a package, finds the shapes over their cells: one line per
  // shape with its sheet's drawing, its geometry and its corner cells.
  const fs::path path = SaveXls(file);
  const std::string shapes =
      testing_paths::RunPython(python_, drawing_check::LibreOfficePackageScript(R"PY(
for name in sorted(n for n in package.namelist() if n.startswith('xl/drawings/drawing')):
    xml = package.read(name).decode()
    for a in re.findall(r'<xdr:twoCellAnchor.*?</xdr:twoCellAnchor>', xml):
        cells = re.findall(r'<xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>', a)
        print(name[12:], re.search(r'prst="(\w+)"', a).group(1), cells)
)PY"),
                               {path.string()});
  if (shapes == "NO-SOFFICE\n") {
    std::printf("LibreOffice is not installed: its reading of the shapes is not checked\n");
  } else {
    EXPECT_EQ(shapes,
              "drawing1.xml rect [('1', '1'), ('3', '3')]\n"
              "drawing1.xml roundRect [('0', '5'), ('1', '5')]\n"
              "drawing2.xml rect [('0', '0'), ('1', '0')]\n"
              "drawing3.xml rect [('1', '1'), ('3', '3')]\n"
              "drawing3.xml roundRect [('0', '5'), ('1', '5')]\n");
  }

  // A shape added to a drawing read from a file joins its shapes.
  TSheet& reread = *again.Get_Workbook().Get_Sheets().Get_Item(1);
  EXPECT_EQ(reread.AddAutoShape(3, TXlsCellRange::Create(2, 2, 2, 2)), 2);
  EXPECT_EQ(reread.Drawing.ShapeIds().size(), 3u);
  EXPECT_EQ(Check(again), "drawings 3\n");
}

TEST(XlsFileDrawingData, ShapesThatCannotBeAddedChangeNothing) {
  TXlsFile file;
  file.NewFile(1);
  AddDrawing(file);  // its connector rules follow the shapes
  TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  struct TCase {
    const char* What;
    TXlsCellRange Cells;
    int Error;
  } cases[] = {
      {"far corner below the last row", TXlsCellRange::Create(65535, 0, 65535, 0), 49},
      {"far corner right of the last column", TXlsCellRange::Create(0, 255, 0, 255), 50},
  };
  const auto groupData = [&] {
    return ReadDrawingGroupData(file.Get_Workbook().Get_Globals().DrawingGroup, false);
  };
  const TBytes group = groupData();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(testing_errors::ErrorOf([&] { sheet.AddAutoShape(1, c.Cells); }), c.Error);
    EXPECT_EQ(sheet.Drawing.Get_Count(), 4);
    EXPECT_EQ(groupData(), group);
  }
  // The rules tying the drawing's shapes stay after them: a new shape goes before the rules.
  EXPECT_EQ(sheet.AddAutoShape(1, TXlsCellRange::Create(0, 0, 0, 0)), 3);
  const TxBaseRecord& last = *sheet.Drawing.Get_Item(sheet.Drawing.Get_Count() - 1);
  EXPECT_EQ(last.GetWord(2), 0xF005);
  EXPECT_EQ(sheet.Drawing.ShapeIds(), (std::vector<uint32_t>{1024, 1025, 1026, 1027}));
}

// The header and footer pictures of a package (its sheet's `legacyDrawingHF`) go into XLS saves
// as the sheet's HFPICTURE drawing, each at the size its style sets, and come back from there to
// packages at that size; a package saved as a package keeps its own legacy drawing. Pictures
// named for no place, a second one in one place and images the store cannot hold are left out.
TEST(XlsFileDrawingData, HeaderPicturesOfAPackageKeepTheirSizeThroughXlsSaves) {
  using namespace xlsxtest;
  // The head of a PNG file: enough for its size, which pictures without one set take.
  const auto pngHead = [](uint8_t width, uint8_t height) {
    return std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0", 19) + static_cast<char>(width) +
           std::string("\0\0\0", 3) + static_cast<char>(height) + std::string("\x08\x02\0\0\0", 5);
  };
  const std::string jpeg("\xFF\xD8\xFF\xE0\0\x04\0\0\xFF\xC0\0\x0B\x08\0\x28\0\x50", 17);
  const struct {
    const char* Id;
    const char* Style;
    const char* Image;  // the image part the shape relates
    const char* Size;   // in the package an XLS save of it makes; nullptr: left out
  } cases[] = {
      {"CH", "width:150pt;height:45pt", "image1.png", "width:150pt;height:45pt"},
      {"LF", "width:1in;height:.5in", "image2.jpeg", "width:72pt;height:36pt"},
      {"RHEVEN", "width:200px;height:50px", "image1.png", "width:150pt;height:37.5pt"},
      // No size set (or no height): the image's own.
      {"LH", "position:absolute", "image1.png", "width:6pt;height:3pt"},
      {"RF", "width:20pt", "image2.jpeg", "width:60pt;height:30pt"},
      {"CH", "width:10pt;height:10pt", "image1.png", nullptr},
      {"Picture 3", "width:10pt;height:10pt", "image1.png", nullptr},
      {"CF", "width:10pt;height:10pt", "image3.gif", nullptr},
      // A GIF that reads goes in as PNG.
      {"LFEVEN", "width:12pt;height:6pt", "image4.gif", "width:12pt;height:6pt"},
  };
  std::string shapes, rels;
  int number = 0;
  for (const auto& c : cases) {
    ++number;
    shapes += std::string(R"(<v:shape id=")") + c.Id + R"(" o:spid="_x0000_s)" +
              std::to_string(1024 + number) + R"(" type="#_x0000_t75" style=")" + c.Style +
              R"("><v:imagedata o:relid="rId)" + std::to_string(number) +
              R"(" o:title="p"/><o:lock v:ext="edit" rotation="t"/></v:shape>)";
    rels +=
        Rel("rId" + std::to_string(number), RelType("image"), std::string("../media/") + c.Image);
  }
  const std::string vml =
      R"(<xml xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:)"
      R"(office" xmlns:x="urn:schemas-microsoft-com:office:excel"><v:shapetype id="_x0000_t75")"
      R"( coordsize="21600,21600" o:spt="75" path="m@4@5l@4@11@9@11@9@5xe" filled="f")"
      R"( stroked="f"/>)" +
      shapes + "</xml>";
  std::vector<TEntry> entries = {
      {"[Content_Types].xml",
       kDecl +
           R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.)"
           R"(relationships+xml"/><Default Extension="xml" ContentType="application/xml"/>)"
           R"(<Default Extension="vml" ContentType="application/vnd.openxmlformats-)"
           R"(officedocument.vmlDrawing"/><Default Extension="png" ContentType="image/png"/>)"
           R"(<Default Extension="jpeg" ContentType="image/jpeg"/><Default Extension="gif")"
           R"( ContentType="image/gif"/>)" +
           Override("/xl/workbook.xml", kWorkbookType) +
           Override("/xl/worksheets/sheet1.xml",
                    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml") +
           "</Types>"},
      {"_rels/.rels", Rels(Rel("rId1", RelType("officeDocument"), "xl/workbook.xml"))},
      {"xl/workbook.xml", kDecl + R"(<workbook xmlns=")" + kMain + R"(" xmlns:r=")" + kRelNs +
                              R"("><sheets><sheet name="Data" sheetId="1" r:id="rId1"/>)"
                              R"(</sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       Rels(Rel("rId1", RelType("worksheet"), "worksheets/sheet1.xml"))},
      {"xl/worksheets/sheet1.xml",
       Worksheet(R"(<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>)"
                 R"(<headerFooter differentOddEven="1"><oddHeader>&amp;L&amp;G&amp;C&amp;G)"
                 R"(</oddHeader><oddFooter>&amp;L&amp;G&amp;R&amp;G</oddFooter>)"
                 R"(<evenHeader>&amp;R&amp;G</evenHeader></headerFooter>)"
                 R"(<legacyDrawingHF r:id="rId1"/>)")},
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", RelType("vmlDrawing"), "../drawings/vmlDrawingHF1.vml"))},
      {"xl/drawings/vmlDrawingHF1.vml", vml},
      {"xl/drawings/_rels/vmlDrawingHF1.vml.rels", Rels(rels)},
      {"xl/media/image1.png", pngHead(8, 4)},
      {"xl/media/image2.jpeg", jpeg},
      {"xl/media/image3.gif", "GIF89a"},
      {"xl/media/image4.gif", std::string("GIF89a\x02\0\x01\0\x80\0\0\xFF\0\0\0\xFF\0"
                                          "\x2C\0\0\0\0\x02\0\x01\0\0\x02\x02\x44\x0A\0\x3B",
                                          35)},
  };
  const std::vector<uint8_t> package = Zip(entries);

  TXlsFile file;
  rtl::TMemoryStream in(package);
  file.Open(in);
  // Saved as a package again, the sheet keeps its own legacy drawing as read.
  rtl::TMemoryStream asPackage;
  file.Save(asPackage, TFileFormats::Xlsx);
  EXPECT_EQ(saved_package::Parts(asPackage.Bytes()).at("xl/drawings/vmlDrawingHF1.vml"), vml);

  rtl::TMemoryStream xls;
  file.Save(xls, TFileFormats::Xls);
  TXlsFile reread;
  rtl::TMemoryStream xlsIn(xls.Bytes());
  reread.Open(xlsIn);
  const auto read = TDrawingPictureReader::ReadHeaderPictures(
      reread.Get_Workbook().Get_Sheets().Get_Item(0)->HeaderImages);
  rtl::TMemoryStream again;
  reread.Save(again, TFileFormats::Xlsx);
  const auto parts = saved_package::Parts(again.Bytes());
  const auto sheetRels = saved_package::Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  const saved_package::TNode sheet = saved_package::Parse(parts.at("xl/worksheets/sheet1.xml"));
  const std::string vmlRel = sheetRels.at(sheet.Kid("legacyDrawingHF").Att("r:id"));
  const std::string vmlName = "xl/" + vmlRel.substr(vmlRel.find("../") + 3);
  const saved_package::TNode written = saved_package::Parse(parts.at(vmlName));
  const auto imageRels = saved_package::Rels(
      parts.at("xl/drawings/_rels/" + vmlName.substr(vmlName.rfind('/') + 1) + ".rels"));
  const auto shapesWritten = written.All("shape");
  size_t at = 0;
  for (const auto& c : cases) {
    if (!c.Size) continue;
    SCOPED_TRACE(c.Id);
    ASSERT_LT(at, shapesWritten.size());
    ASSERT_LT(at, read.size());
    EXPECT_EQ(rtl::ToUtf8(read[at].Name), c.Id);
    const saved_package::TNode& shape = *shapesWritten[at++];
    EXPECT_EQ(shape.Att("id"), c.Id);
    EXPECT_NE(shape.Att("style").find(std::string(";") + c.Size + ";"), std::string::npos)
        << shape.Att("style");
    const std::string image = imageRels.at(shape.Kid("imagedata").Att("o:relid"));
    const std::string written = parts.at("xl/media/" + image.substr(image.find("../media/") + 9));
    if (std::string(c.Image) == "image4.gif")
      EXPECT_EQ(written.substr(0, 4), "\x89PNG");
    else
      EXPECT_EQ(written, std::string(c.Image) == "image1.png" ? pngHead(8, 4) : jpeg);
  }
  EXPECT_EQ(at, shapesWritten.size());
  EXPECT_EQ(at, read.size());
}
