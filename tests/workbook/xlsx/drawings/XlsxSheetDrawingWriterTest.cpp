// Pictures of an XLS sheet (picture shapes of its drawing showing entries of the workbook's
// picture store) saved into a package: the drawing part with each picture's two-cell anchor,
// the media parts made from the store entries, the relationships and content types, and the
// store entries of each kind as the files a package holds.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "tests/workbook/xlsx/ChartRecords.h"
#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/drawings/XlsxHeaderImages.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"

namespace sheet_drawing_writer_test {

using saved_package::Parse;
using saved_package::Parts;
using saved_package::Rels;
using saved_package::SaveToTemp;
using saved_package::TNode;
using saved_package::TTemplateBook;

// A 2 x 2 bitmap of 24 bits a pixel (a core header), rows from the bottom.
TBytes Bitmap() {
  return {12, 0, 0,    0, 2, 0, 2, 0, 1,    0, 24, 0, 0xFF, 0,
          0,  0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 1, 2,  3, 0,    0};
}

// A metafile: its header, the window's extent (300 x 400) and the end record.
TBytes Metafile() {
  return {1, 0, 9, 0, 0, 3,    17,   0,    0,    0,    0,    0, 5, 0, 0, 0, 0,
          0, 5, 0, 0, 0, 0x0C, 0x02, 0x2C, 0x01, 0x90, 0x01, 3, 0, 0, 0, 0, 0};
}

uint32_t U32(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8) |
         (static_cast<uint8_t>(s[at + 2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

TEST(XlsxSheetDrawingWriter, PicturesBecomeADrawingPartWithTheirMedia) {
  TTemplateBook book;
  TSheet& sheet = book.Sheet();
  const TBytes png = XlsOldPictures::BitmapToPng(Bitmap());
  ASSERT_FALSE(png.empty());
  TDrawing::TNewPicture first{
      TXlsCellRange::Create(2, 1, 4, 3), {256, 64, 512, 128}, XlsOldPictures::PngEntry(png)};
  TDrawing::TNewPicture second{
      TXlsCellRange::Create(8, 0, 9, 0), {}, XlsOldPictures::WmfEntry(Metafile())};
  sheet.Drawing.AddPictures(book.Workbook.Get_Globals(), {first, second});
  const std::vector<TDrawingPictureInfo> shapes =
      TDrawingPictureReader::ReadPictures(sheet.Drawing);
  ASSERT_EQ(shapes.size(), 2u);

  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.Kid("drawing").Att("r:id"), "flId1");
  EXPECT_EQ(Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "drawing|../drawings/drawing1.xml"}}));
  EXPECT_EQ(Rels(parts.at("xl/drawings/_rels/drawing1.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "image|../media/image1.png"},
                                                {"flId2", "image|../media/image2.wmf"}}));
  const TNode drawing = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = drawing.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), 2u);
  for (size_t i = 0; i < anchors.size(); ++i) {
    SCOPED_TRACE(i);
    const TDrawingPictureInfo& p = shapes[i];
    const TNode& from = anchors[i]->Kid("from");
    const TNode& to = anchors[i]->Kid("to");
    EXPECT_EQ(from.Kid("col").Text, std::to_string(p.Col1));
    EXPECT_EQ(from.Kid("row").Text, std::to_string(p.Row1));
    EXPECT_EQ(to.Kid("col").Text, std::to_string(p.Col2));
    EXPECT_EQ(to.Kid("row").Text, std::to_string(p.Row2));
    EXPECT_EQ(anchors[i]->Kid("pic").Kid("blipFill").Kid("blip").Att("r:embed"),
              "flId" + std::to_string(i + 1));
  }
  EXPECT_EQ(shapes[0].Col1, 1);
  EXPECT_EQ(shapes[0].Row1, 2);
  // A quarter of the standard column's width (64 pixels) and a quarter of the default row's
  // height (255 twips).
  EXPECT_EQ(anchors[0]->Kid("from").Kid("colOff").Text, std::to_string(2340 * 7 * 9525 / 256 / 4));
  EXPECT_EQ(anchors[0]->Kid("from").Kid("rowOff").Text, std::to_string(255 * 635 / 4));

  EXPECT_EQ(parts.at("xl/media/image1.png"), std::string(png.begin(), png.end()));
  const std::string& wmf = parts.at("xl/media/image2.wmf");
  ASSERT_GT(wmf.size(), 22u);
  EXPECT_EQ(U32(wmf, 0), 0x9AC6CDD7u) << "placeable header";
  const TBytes metafile = Metafile();
  EXPECT_EQ(wmf.substr(22), std::string(metafile.begin(), metafile.end()));
  uint16_t check = 0;
  for (size_t at = 0; at < 20; at += 2)
    check ^= static_cast<uint16_t>(static_cast<uint8_t>(wmf[at]) |
                                   (static_cast<uint8_t>(wmf[at + 1]) << 8));
  EXPECT_EQ(check, static_cast<uint16_t>(static_cast<uint8_t>(wmf[20]) |
                                         (static_cast<uint8_t>(wmf[21]) << 8)));
  const std::string& types = parts.at("[Content_Types].xml");
  for (const char* type : {"image/png", "image/x-wmf", "drawing+xml"})
    EXPECT_NE(types.find(type), std::string::npos) << type;
}

// Simple shapes become shapes of the drawing part: an ellipse, a line (a connector), and a text
// box (an object of the text-box kind) with its text a paragraph a line; a comment's box is not
// among them.
TEST(XlsxSheetDrawingWriter, TextBoxesAndSimpleShapesBecomeShapes) {
  TTemplateBook book;
  TSheet& sheet = book.Sheet();
  sheet.AddAutoShape(3, TXlsCellRange::Create(1, 1, 3, 2));
  sheet.AddAutoShape(20, TXlsCellRange::Create(5, 1, 6, 2));  // a line
  ASSERT_EQ(sheet.AddComments({{0, 0, u"a note", u"Ann", false}}), 1);
  const std::vector<int32_t> boxes = sheet.Drawing.AddNoteShapes(
      book.Workbook.Get_Globals(),
      {{TXlsCellRange::Create(8, 0, 10, 3), u"Total\nfor <May>", false}});
  ASSERT_EQ(boxes.size(), 1u);
  // The box's OBJ record made a text box: kind 6 in its common data.
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    TxBaseRecord& obj = *sheet.Drawing.Get_Item(i);
    if (obj.Id == BiffId::kObj && obj.GetWord(6) == boxes[0]) obj.SetWord(4, 0x06);
  }
  const auto parts = Parts(book.Save());
  const TNode drawing = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = drawing.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), 3u);
  const TNode& ellipse = anchors[0]->Kid("sp");
  EXPECT_EQ(ellipse.Kid("spPr").Kid("prstGeom").Att("prst"), "ellipse");
  EXPECT_EQ(anchors[0]->Kid("from").Kid("row").Text, "1");
  EXPECT_EQ(anchors[1]->Kid("cxnSp").Kid("spPr").Kid("prstGeom").Att("prst"), "line");
  const TNode& box = anchors[2]->Kid("sp");
  EXPECT_EQ(box.Kid("nvSpPr").Kid("cNvSpPr").Att("txBox"), "1");
  EXPECT_EQ(anchors[2]->Kid("from").Kid("row").Text, "8");
  const auto paragraphs = box.Kid("txBody").All("p");
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0]->Kid("r").Kid("t").Text, "Total");
  EXPECT_EQ(paragraphs[1]->Kid("r").Kid("t").Text, "for <May>");
  EXPECT_EQ(parts.count("xl/comments1.xml"), 1u) << "the note stays a comment";
  // The drawing takes the sheet's first relationship, the comments' legacy drawing the next.
  const TNode part = Parse(parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.Kid("drawing").Att("r:id"), "flId1");
  EXPECT_EQ(part.Kid("legacyDrawing").Att("r:id"), "flId2");
  EXPECT_EQ(Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels")),
            (std::map<std::string, std::string>{{"flId1", "drawing|../drawings/drawing1.xml"},
                                                {"flId2", "vmlDrawing|../drawings/vmlDrawing1.vml"},
                                                {"flId3", "comments|../comments1.xml"}}));

  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const auto path = SaveToTemp("quorvex_shapes", book.Save());
  const std::string read = testing_paths::RunPython(python, R"(
import sys, warnings, openpyxl
warnings.simplefilter('ignore')
print(openpyxl.load_workbook(sys.argv[1]).active['A1'].comment.text)
)",
                                                    {path.string()});
  std::filesystem::remove(path);
  EXPECT_EQ(read, "a note\n");
}

// Each kind of store entry becomes the file a package reader expects, or nothing when it has no
// such file or cannot be read.
TEST(XlsxSheetDrawingWriter, StoreEntriesBecomeFilesOfTheirKind) {
  const TBytes dib = Bitmap();
  TPictureStoreEntry jpeg{0xF01D, {0xFF, 0xD8, 0xFF}};
  TPictureStoreEntry bitmap{0xF01F, dib};
  TPictureStoreEntry shortBitmap{0xF01F, {12, 0, 0}};
  TPictureStoreEntry pict{0xF01C, {1, 2, 3}};
  TPictureStoreEntry badDeflate{0xF01A, {1, 2, 3, 4}, true, 100};
  TPictureStoreEntry none{};
  TPictureStoreEntry hugeClaim{0xF01B, {0x78, 0x9C, 3, 0}, true, 200u * 1024 * 1024};
  const struct {
    const char* What;
    const TPictureStoreEntry& Entry;
    const char16_t* Type;
    size_t Size;
  } cases[] = {
      {"JPEG as it is", jpeg, u"image/jpeg", 3},
      {"DIB with a file header", bitmap, u"image/bmp", dib.size() + 14},
      {"DIB too short for its header", shortBitmap, u"image/bmp", 0},
      {"Macintosh picture with its empty file header", pict, u"image/pict", 512 + 3},
      {"metafile whose deflated data is damaged", badDeflate, u"image/x-emf", 0},
      {"metafile claiming more than its data can hold", hugeClaim, u"image/x-wmf", 0},
      {"entry without an image", none, u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TXlsxMedia media = TXlsxSheetDrawingWriter::MediaOf(c.Entry);
    EXPECT_EQ(media.ContentType, UString(c.Type));
    EXPECT_EQ(media.Bytes.size(), c.Size);
  }
  const TXlsxMedia bmp = TXlsxSheetDrawingWriter::MediaOf(bitmap);
  ASSERT_EQ(bmp.Bytes.size(), dib.size() + 14);
  EXPECT_EQ(bmp.Bytes[0], 'B');
  EXPECT_EQ(bmp.Bytes[10], 14 + 12) << "pixels right after the core header (no colour table)";
}

TBytes Le(uint32_t v, int bytes) {
  TBytes out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}
/// An OfficeArt record: version and instance, type, length (given, or that of the body).
TBytes Art(uint32_t version, uint32_t instance, uint32_t type, const TBytes& body,
           int64_t length = -1) {
  TBytes out = Le(version | (instance << 4), 2);
  for (const TBytes& part :
       {Le(type, 2),
        Le(length < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(length), 4),
        body})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}
TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Damaged drawing data is read as far as it holds together and never past its bytes: a store
// entry whose picture runs past the entry has no image but keeps its place, and a shape whose
// properties announce more data than they hold keeps its anchor and picture without its name.
TEST(XlsxSheetDrawingWriter, DamagedDrawingDataIsReadOnlyAsFarAsItHolds) {
  const TBytes png = {0x89, 'P', 'N', 'G'};
  const TBytes bseHead = Join(
      {TBytes{6, 6}, TBytes(16, 0), Le(0, 2), Le(0, 4), Le(1, 4), Le(0, 4), TBytes{0, 0, 0, 0}});
  const TBytes goodBlip = Art(0, 0x6E0, 0xF01E, Join({TBytes(16, 0), TBytes{0xFF}, png}));
  const TBytes longBlip = Art(0, 0x6E0, 0xF01E, Join({TBytes(16, 0), TBytes{0xFF}, png}), 5000);
  const TBytes store = Art(0xF, 2, 0xF001,
                           Join({Art(2, 6, 0xF007, Join({bseHead, longBlip})),
                                 Art(2, 6, 0xF007, Join({bseHead, goodBlip}))}));
  TMiscRecordList group;
  group.Add(new TxBaseRecord(0x00EB, Art(0xF, 0, 0xF000, store)));
  const std::vector<TPictureStoreEntry> entries = TDrawingPictureReader::ReadStore(group);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].BlipType, 0u);
  EXPECT_EQ(entries[1].BlipType, 0xF01Eu);
  EXPECT_EQ(entries[1].Image, png);

  // One picture shape: FSP, an OPT with a fill colour and a name claiming 400 bytes, the client
  // anchor and data.
  const TBytes opt = Join({Le(0x4104, 2), Le(2, 4), Le(0x0181, 2), Le(0x00332211, 4), Le(0xC380, 2),
                           Le(400, 4), TBytes{'a', 0}});
  const TBytes anchor = Join(
      {Le(0, 2), Le(1, 2), Le(0, 2), Le(2, 2), Le(0, 2), Le(3, 2), Le(0, 2), Le(4, 2), Le(0, 2)});
  const TBytes shape =
      Art(0xF, 0, 0xF004,
          Join({Art(2, 75, 0xF00A, Join({Le(1025, 4), Le(0xA00, 4)})), Art(3, 3, 0xF00B, opt),
                Art(0, 0, 0xF010, anchor), Art(0, 0, 0xF011, {})}));
  const TBytes data = Art(0xF, 0, 0xF002, Art(0xF, 0, 0xF003, shape));
  TDrawing drawing;
  drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, data)));
  const std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadPictures(drawing);
  ASSERT_EQ(shapes.size(), 1u);
  EXPECT_EQ(shapes[0].BlipIndex, 2u);
  EXPECT_EQ(shapes[0].Name, u"");
  EXPECT_EQ(shapes[0].FillColor, 0x112233) << "red, green, blue from the low byte";
  EXPECT_EQ(shapes[0].Col2, 3);
  EXPECT_EQ(shapes[0].Row2, 4);

  // The same data cut short: a record runs past the end, so nothing is read.
  TDrawing cut;
  cut.Add(TRecordPtr<TxBaseRecord>(
      new TxBaseRecord(BiffId::kMsoDrawing, TBytes(data.begin(), data.end() - 10))));
  EXPECT_TRUE(TDrawingPictureReader::ReadShapes(cut).empty());
}

/// The OBJ record of a shape: its common data (kind, id, flags) and the end.
TBytes Obj(uint32_t kind, uint32_t id) {
  return Join({Le(0x15, 2), Le(0x12, 2), Le(kind, 2), Le(id, 2), Le(0x6011, 2), TBytes(12, 0),
               TBytes(4, 0)});
}
TBytes Sp(uint32_t shapeType, uint32_t id, uint32_t flags) {
  return Art(2, shapeType, 0xF00A, Join({Le(id, 4), Le(flags, 4)}));
}
TBytes Box(int32_t l, int32_t t, int32_t r, int32_t b) {
  return Join({Le(static_cast<uint32_t>(l), 4), Le(static_cast<uint32_t>(t), 4),
               Le(static_cast<uint32_t>(r), 4), Le(static_cast<uint32_t>(b), 4)});
}
TBytes CellAnchor(uint32_t col1, uint32_t row1, uint32_t col2, uint32_t row2) {
  return Art(0, 0, 0xF010,
             Join({Le(0, 2), Le(col1, 2), Le(0, 2), Le(row1, 2), Le(0, 2), Le(col2, 2), Le(0, 2),
                   Le(row2, 2), Le(0, 2)}));
}
/// An OPT record of simple properties (id, value) and complex ones (id, data) after them.
TBytes Opt(std::vector<std::pair<uint32_t, uint32_t>> simple,
           std::vector<std::pair<uint32_t, TBytes>> complex = {}) {
  TBytes table, data;
  for (const auto& [id, value] : simple) table = Join({table, Le(id, 2), Le(value, 4)});
  for (const auto& [id, bytes] : complex) {
    table = Join({table, Le(id | 0x8000, 2), Le(static_cast<uint32_t>(bytes.size()), 4)});
    data = Join({data, bytes});
  }
  return Art(3, static_cast<uint32_t>(simple.size() + complex.size()), 0xF00B, Join({table, data}));
}

/// A sheet's drawing data: its drawing record (`count` shapes, the last id `lastId`) and its
/// group, whose own shape (1024) comes before `shapes`.
TBytes DrawingData(uint32_t count, uint32_t lastId, const TBytes& shapes) {
  return Art(0xF, 0, 0xF002,
             Join({Art(0, 1, 0xF008, Join({Le(count, 4), Le(lastId, 4)})),
                   Art(0xF, 0, 0xF003,
                       Join({Art(0xF, 0, 0xF004,
                                 Join({Art(1, 0, 0xF009, Box(0, 0, 0, 0)), Sp(0, 1024, 0x5)})),
                             shapes}))}));
}

// Lines, arcs, free forms and groups of an XLS drawing reach the drawing part: a flipped line
// with an arrowhead as a connector; a group with its units, holding an arc (a quarter ellipse
// path, flipped) and a free form (its path from the vertices and segments), each placed by its
// box in the group's units. LibreOffice shows the same objects.
TEST(XlsxSheetDrawingWriter, LinesArcsFreeFormsAndGroupsReachTheDrawingPart) {
  constexpr uint32_t kAnchored = 0xA00, kGroup = 0x1, kChild = 0x2, kFlipH = 0x40, kFlipV = 0x80;
  const TBytes vertices = Join({Le(3, 2), Le(3, 2), Le(0xFFF0, 2), Le(0, 2), Le(0, 2), Le(100, 2),
                                Le(0, 2), Le(50, 2), Le(100, 2)});
  // Move, two lines, close, end.
  const TBytes segments = Join(
      {Le(4, 2), Le(4, 2), Le(2, 2), Le(0x4000, 2), Le(0x0002, 2), Le(0x6001, 2), Le(0x8000, 2)});
  const TBytes line =
      Art(0xF, 0, 0xF004,
          Join({Sp(20, 1025, kAnchored | kFlipH), Opt({{0x01CB, 25400}, {0x01D1, 1}}),
                CellAnchor(0, 0, 2, 3), Art(0, 0, 0xF011, {})}));
  const TBytes group = Art(
      0xF, 0, 0xF003,
      Join({Art(0xF, 0, 0xF004,
                Join({Art(1, 0, 0xF009, Box(0, 0, 1000, 500)), Sp(0, 1026, kAnchored | kGroup),
                      CellAnchor(1, 4, 5, 9), Art(0, 0, 0xF011, {})})),
            Art(0xF, 0, 0xF004,
                Join({Sp(19, 1027, kAnchored | kChild | kFlipV),
                      Art(0, 0, 0xF00F, Box(0, 0, 500, 250)), Art(0, 0, 0xF011, {})})),
            Art(0xF, 0, 0xF004,
                Join({Sp(0, 1028, kAnchored | kChild),
                      Opt({{0x0142, 100}, {0x0143, 100}}, {{0x0145, vertices}, {0x0146, segments}}),
                      Art(0, 0, 0xF00F, Box(500, 250, 1000, 500)), Art(0, 0, 0xF011, {})}))}));
  const TBytes data = DrawingData(5, 1028, Join({line, group}));
  TTemplateBook book;
  TDrawing& drawing = book.Sheet().Drawing;
  drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, data)));
  // Line, group, arc, free form: OBJ kinds 1, 0, 4, 9.
  for (const auto& [kind, id] : {std::pair{1u, 1u}, {0u, 2u}, {4u, 3u}, {9u, 4u}})
    drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kObj, Obj(kind, id))));

  const std::vector<TDrawingShapeInfo> shapes = TDrawingPictureReader::ReadShapes(drawing);
  ASSERT_EQ(shapes.size(), 2u);
  ASSERT_EQ(shapes[1].Children.size(), 2u);
  EXPECT_EQ(shapes[1].Children[1].Vertices.size(), 3u);

  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = part.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), 2u);
  const TNode& connector = anchors[0]->Kid("cxnSp").Kid("spPr");
  EXPECT_EQ(connector.Kid("xfrm").Att("flipH"), "1");
  EXPECT_EQ(connector.Kid("ln").Att("w"), "25400");
  EXPECT_EQ(connector.Kid("ln").Kid("tailEnd").Att("type"), "triangle");
  const TNode& grp = anchors[1]->Kid("grpSp");
  EXPECT_EQ(anchors[1]->Kid("to").Kid("row").Text, "9");
  EXPECT_EQ(grp.Kid("grpSpPr").Kid("xfrm").Kid("chExt").Att("cx"), "1000");
  EXPECT_EQ(grp.Kid("grpSpPr").Kid("xfrm").Kid("chExt").Att("cy"), "500");
  const auto members = grp.All("sp");
  ASSERT_EQ(members.size(), 2u);
  const TNode& arc = members[0]->Kid("spPr");
  EXPECT_EQ(arc.Kid("xfrm").Att("flipV"), "1");
  EXPECT_EQ(arc.Kid("xfrm").Kid("ext").Att("cx"), "500");
  EXPECT_EQ(arc.Kid("custGeom").Kid("pathLst").Kid("path").Kid("arcTo").Att("swAng"), "5400000");
  const TNode& freeForm = members[1]->Kid("spPr");
  EXPECT_EQ(freeForm.Kid("xfrm").Kid("off").Att("x"), "500");
  const TNode& path = freeForm.Kid("custGeom").Kid("pathLst").Kid("path");
  EXPECT_EQ(path.Att("w"), "100");
  std::string steps;
  for (const auto& step : path.Kids) steps += step.Name + " ";
  EXPECT_EQ(steps, "moveTo lnTo lnTo close ");
  EXPECT_EQ(path.All("lnTo")[1]->Kid("pt").Att("x"), "50");

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path2 = SaveToTemp("quorvex_lines", book.Save());
  const std::string out =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(len(re.findall(r'<draw:(?:line|connector) ', content)),
          len(re.findall(r'<draw:g[ >]', content)),
          len(re.findall(r'<draw:(?:custom-shape|path|polygon) ', content)),
          sorted(set(re.findall(r'<draw:[a-z-]+', content))))
)"),
                               {path2.string()});
  std::filesystem::remove(path2);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out.substr(0, 6), "1 1 2 ")
      << "lines, groups, arcs and free forms LibreOffice shows: " << out;
}

// The other shapes of an XLS drawing (arrows, stars, callouts, ribbons, block shapes, bent
// connectors, bent, curved and U-turn arrows, block arcs) reach the drawing part as their preset
// geometries, their adjust values turned into the preset's guides (a guide measured against the
// box's shorter side takes the box's shape into account), with their fill, line and text; a text
// effect without text is left out. LibreOffice shows each preset.
TEST(XlsxSheetDrawingWriter, OtherShapesBecomePresetGeometriesWithTheirAdjustValues) {
  constexpr uint32_t kAnchored = 0xA00;
  const auto Neg = [](uint32_t v) { return ~v + 1; };
  constexpr uint32_t kAdjust = 0x0147, kFill = 0x0181, kLine = 0x01C0;
  const struct {
    uint32_t Type;
    std::vector<std::pair<uint32_t, uint32_t>> Properties;
    const char* Preset;  // "" for a shape left out
    bool Connector;
    // Guides: name, value, and whether the value is measured against the shorter side while
    // the shape's is against the width ('w') or height ('h'), so that it is multiplied by that
    // side over the shorter one.
    std::vector<std::tuple<std::string, double, char>> Guides;
  } cases[] = {
      {13,
       {{kAdjust, 10800}, {kAdjust + 1, 2700}},
       "rightArrow",
       false,
       {{"adj1", 75000, 0}, {"adj2", 50000, 'w'}}},
      {58, {{kAdjust, 5400}, {kFill, 0x0000FF00}}, "star8", false, {{"adj", 25000, 0}}},
      {61,
       {{kAdjust, 1350}, {kAdjust + 1, 25920}, {kLine, 0x00FF0000}},
       "wedgeRectCallout",
       false,
       {{"adj1", -43750, 0}, {"adj2", 70000, 0}}},
      {34, {{kAdjust, 5400}}, "bentConnector3", true, {{"adj1", 25000, 0}}},
      {84, {}, "bevel", false, {}},
      {64,
       {{kAdjust, 2700}, {kAdjust + 1, 12960}},
       "wave",
       false,
       {{"adj1", 12500, 0}, {"adj2", 10000, 0}}},
      // A line callout's points, from the line's far end in, become the preset's from the box
      // out, each (y, x).
      {48,
       {{kAdjust, Neg(10080)},
        {kAdjust + 1, 24300},
        {kAdjust + 2, Neg(3600)},
        {kAdjust + 3, 4050},
        {kAdjust + 4, Neg(1800)},
        {kAdjust + 5, 4050}},
       "borderCallout2",
       false,
       {{"adj1", 18750, 0},
        {"adj2", -8333, 0},
        {"adj3", 18750, 0},
        {"adj4", -16667, 0},
        {"adj5", 112500, 0},
        {"adj6", -46667, 0}}},
      {96, {{kAdjust, 17520}}, "smileyFace", false, {{"adj", 4653, 0}}},
      // Ribbons: the centre's edge gives its width, the ends' drop (upside down: rise) and the
      // fold's depth their shares of the height.
      {53,
       {{kAdjust, 4320}, {kAdjust + 1, 3600}},
       "ribbon",
       false,
       {{"adj1", 16667, 0}, {"adj2", 60000, 0}}},
      {108,
       {{kAdjust, 5400}, {kAdjust + 1, 18000}, {kAdjust + 2, 19440}},
       "ellipseRibbon2",
       false,
       {{"adj1", 16667, 0}, {"adj2", 50000, 0}, {"adj3", 10000, 0}}},
      // Arrow callouts: the box's edge, the head's edge, the head's base, the shaft's edge
      // become the shaft's and head's widths across, the head's length along, the box's size.
      {78,
       {{kAdjust, 12960}, {kAdjust + 1, 4320}, {kAdjust + 2, 17280}, {kAdjust + 3, 8640}},
       "rightArrowCallout",
       false,
       {{"adj1", 20000, 'h'}, {"adj2", 30000, 'h'}, {"adj3", 20000, 'w'}, {"adj4", 60000, 0}}},
      {82,
       {{kAdjust, 6480}, {kAdjust + 1, 5400}, {kAdjust + 2, 3240}, {kAdjust + 3, 8640}},
       "upDownArrowCallout",
       false,
       {{"adj1", 20000, 'w'}, {"adj2", 25000, 'w'}, {"adj3", 15000, 'h'}, {"adj4", 40000, 0}}},
      // A four-way arrow: the heads' edge, the shaft's edge and the heads' base become the
      // shaft's width, the heads' half width and their length.
      {76,
       {{kAdjust, 5400}, {kAdjust + 1, 7560}, {kAdjust + 2, 3240}},
       "quadArrow",
       false,
       {{"adj1", 30000, 0}, {"adj2", 25000, 0}, {"adj3", 15000, 0}}},
      // Bent arrows: the heads' edge, the shaft's outer edge and the heads' base become the
      // shaft's thickness, the heads' half width and their length; values left out take the
      // shape's defaults (9340, 18500) as the others need them.
      {89,
       {{kAdjust, 8000}, {kAdjust + 1, 17000}, {kAdjust + 2, 5000}},
       "leftUpArrow",
       false,
       {{"adj1", 20370.37, 0}, {"adj2", 31481.48, 0}, {"adj3", 23148.15, 0}}},
      {90,
       {{kAdjust + 2, 4320}},
       "bentUpArrow",
       false,
       {{"adj1", 28055.56, 0}, {"adj2", 28379.63, 'w'}, {"adj3", 20000, 'h'}}},
      // The head's base and the shaft's upper edge give the shaft's thickness, the head's
      // length and the bend; the head's half width is the shape's fixed 6079.
      {91,
       {{kAdjust, 14000}, {kAdjust + 1, 4000}},
       "bentArrow",
       false,
       {{"adj1", 19250, 0},
        {"adj2", 28143.52, 'h'},
        {"adj3", 35185.19, 'w'},
        {"adj4", 37768.52, 'h'}}},
      // Curved arrows: the shaft's two edges and the head's base give the shaft's thickness
      // and the head's width across the head's side, the head's length along it.
      {102,
       {{kAdjust, 11000}, {kAdjust + 1, 18000}, {kAdjust + 2, 15000}},
       "curvedRightArrow",
       false,
       {{"adj1", 15740.74, 'h'}, {"adj2", 49074.07, 'h'}, {"adj3", 30555.56, 'w'}}},
      {104,
       {{kAdjust, 11000}, {kAdjust + 1, 18000}, {kAdjust + 2, 6000}},
       "curvedUpArrow",
       false,
       {{"adj1", 15740.74, 'w'}, {"adj2", 49074.07, 'w'}, {"adj3", 27777.78, 'h'}}},
      {105, {}, "curvedDownArrow", false, {}},
      // The U-turn arrow has no handles: its one drawing, whatever the shape gives. Its head is
      // wider than the preset's widest in this flat box, so the legs keep their share of it.
      {101,
       {},
       "uturnArrow",
       false,
       {{"adj1", 25630.25, 0},
        {"adj2", 25000, 0},
        {"adj3", 27592.59, 'h'},
        {"adj4", 39583.33, 'h'},
        {"adj5", 66018.52, 0}}},
      // Block arcs: the first end's angle (fixed-point degrees; here -30, within one turn 330)
      // and its mirror across the upright axis, the ring what the inner radius leaves.
      {95,
       {{kAdjust, Neg(30u << 16)}, {kAdjust + 1, 3000}},
       "blockArc",
       false,
       {{"adj1", 19800000, 0}, {"adj2", 12600000, 0}, {"adj3", 36111.11, 0}}},
      {136, {}, "", false, {}},  // a text effect without text
  };
  TBytes shapes;
  uint32_t id = 1025;
  uint32_t row = 0;
  for (const auto& c : cases) {
    shapes = Join({shapes, Art(0xF, 0, 0xF004,
                               Join({Sp(c.Type, id++, kAnchored), Opt(c.Properties),
                                     CellAnchor(1, row, 4, row + 2), Art(0, 0, 0xF011, {})}))});
    row += 4;
  }
  const TBytes data = DrawingData(static_cast<uint32_t>(std::size(cases)) + 1, id, shapes);
  TTemplateBook book;
  TDrawing& drawing = book.Sheet().Drawing;
  drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, data)));
  for (uint32_t i = 0; i < std::size(cases); ++i) {
    drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kObj, Obj(0x1E, i + 1))));
    if (i != 1) continue;
    // The star's text: a TXO of four characters, carried by a CONTINUE (a flag byte, then
    // the characters).
    TBytes txo(18, 0);
    txo[10] = 4;
    auto record = std::make_unique<TxBaseRecord>(BiffId::kTxo, txo);
    record->Continue = std::make_unique<TContinueRecord>(0x003C, TBytes{0, 'S', 'a', 'l', 'e'});
    drawing.Add(TRecordPtr<TxBaseRecord>(record.release()));
  }

  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = part.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), std::size(cases) - 1);
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Preset);
    EXPECT_EQ(anchors[i]->Kid("from").Kid("row").Text, std::to_string(4 * i));
    const TNode& shape = anchors[i]->Kid(c.Connector ? "cxnSp" : "sp");
    const TNode& properties = shape.Kid("spPr");
    EXPECT_EQ(properties.Kid("prstGeom").Att("prst"), c.Preset);
    const TNode& ext = properties.Kid("xfrm").Kid("ext");
    const int64_t cx = std::stoll(ext.Att("cx")), cy = std::stoll(ext.Att("cy"));
    std::vector<std::pair<std::string, int64_t>> guides;
    for (const TNode* gd : properties.Kid("prstGeom").Kid("avLst").All("gd")) {
      const std::string formula = gd->Att("fmla");
      ASSERT_EQ(formula.substr(0, 4), "val ");
      guides.emplace_back(gd->Att("name"), std::stoll(formula.substr(4)));
    }
    std::vector<std::pair<std::string, int64_t>> expected;
    for (const auto& [name, value, per] : c.Guides) {
      const double side = static_cast<double>(per == 'w' ? cx : per == 'h' ? cy : 1);
      const double shorter = per ? static_cast<double>(std::min(cx, cy)) : 1;
      expected.emplace_back(name, std::llround(value * side / shorter));
    }
    EXPECT_EQ(guides, expected);
  }
  const TNode& star = anchors[1]->Kid("sp");
  EXPECT_EQ(star.Kid("spPr").Kid("solidFill").Kid("srgbClr").Att("val"), "00FF00");
  EXPECT_EQ(star.Kid("txBody").Kid("p").Kid("r").Kid("t").Text, "Sale");
  EXPECT_EQ(anchors[2]->Kid("sp").Kid("spPr").Kid("ln").Kid("solidFill").Kid("srgbClr").Att("val"),
            "0000FF");

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = SaveToTemp("quorvex_presets", book.Save());
  const std::string out =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(sorted(set(re.findall(r'draw:type="([^"]*)"', content))))
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  for (const char* preset : {"rightArrow",
                             "star8",
                             "wedgeRectCallout",
                             "bevel",
                             "wave",
                             "borderCallout2",
                             "smileyFace",
                             "ribbon",
                             "ellipseRibbon2",
                             "rightArrowCallout",
                             "upDownArrowCallout",
                             "quadArrow",
                             "leftUpArrow",
                             "bentUpArrow",
                             "bentArrow",
                             "curvedRightArrow",
                             "curvedUpArrow",
                             "curvedDownArrow",
                             "uturnArrow",
                             "blockArc"})
    EXPECT_NE(out.find(preset), std::string::npos) << preset << " in " << out;
}

/// `text` as the UTF-16 bytes of a complex property, with its closing null.
TBytes Utf16(const std::u16string& text) {
  TBytes bytes;
  for (const char16_t c : text + u'\0') bytes = Join({bytes, Le(c, 2)});
  return bytes;
}

// Text effects (WordArt) of an XLS drawing become shapes whose text is bent by the preset warp
// of their kind, in their font, size, weight, slant, underline, capitals, direction and
// alignment, filled and outlined as the
// shape is, with the adjust values the warp's guides measure alike; one without text is left out.
// LibreOffice shows each as a text effect with its text.
TEST(XlsxSheetDrawingWriter, TextEffectsBecomeShapesWithBentText) {
  constexpr uint32_t kAnchored = 0xA00;
  constexpr uint32_t kText = 0x00C0, kAlign = 0x00C2, kSize = 0x00C3, kFont = 0x00C5,
                     kFlags = 0x00FF, kFill = 0x0181, kLineFlags = 0x01FF, kAdjust = 0x0147;
  const struct {
    uint32_t Type;
    std::vector<std::pair<uint32_t, uint32_t>> Properties;
    std::u16string Text, Font;
    const char* Warp;  // "" for a shape left out
    std::vector<std::string> Lines;
    const char* Size;
    const char* Bold;
    const char* Italic;
    const char* Align;
    const char* Fill;  // "" for no fill
    bool Outlined;
    const char* Guides;  // the warp's guides, as name=value
  } cases[] = {
      // Arched up, bold and italic (each flag with the bit that says it counts), red, without
      // an outline, two lines aligned left.
      {144,
       {{kSize, 40u << 16},
        {kFlags, 0x00300030},
        {kAlign, 2},
        {kFill, 0x000000FF},
        {kLineFlags, 0x00080000},
        {kAdjust, static_cast<uint32_t>(-160 * 65536)}},
       u"Quarterly\nReport",
       u"Impact",
       "textArchUp",
       {"Quarterly", "Report"},
       "4000",
       "1",
       "1",
       "l",
       "FF0000",
       false,
       "adj=12000000"},
      // A double wave in the defaults: 36 points, centred, white with a black outline; a bold
      // flag that does not count; underlined, struck through, in small capitals, its letters
      // stacked; shifted left of the middle (its height is not carried).
      {158,
       {{kFlags, 0x200B202B}, {kAdjust, 2000}, {kAdjust + 1, 9720}},
       u"Wave",
       u"",
       "textDoubleWave1",
       {"Wave"},
       "3600",
       "0",
       "0",
       "ctr",
       "FFFFFF",
       true,
       "adj2=-5000"},
      {136, {}, u"", u"", "", {}, "", "", "", "", "", false, ""},
  };
  TBytes shapes;
  uint32_t id = 1025;
  uint32_t row = 0;
  for (const auto& c : cases) {
    std::vector<std::pair<uint32_t, TBytes>> complex;
    if (!c.Text.empty()) complex.emplace_back(kText, Utf16(c.Text));
    if (!c.Font.empty()) complex.emplace_back(kFont, Utf16(c.Font));
    shapes = Join({shapes, Art(0xF, 0, 0xF004,
                               Join({Sp(c.Type, id++, kAnchored), Opt(c.Properties, complex),
                                     CellAnchor(1, row, 6, row + 3), Art(0, 0, 0xF011, {})}))});
    row += 4;
  }
  const TBytes data = DrawingData(static_cast<uint32_t>(std::size(cases)) + 1, id, shapes);
  TTemplateBook book;
  TDrawing& drawing = book.Sheet().Drawing;
  drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, data)));
  for (uint32_t i = 0; i < std::size(cases); ++i)
    drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kObj, Obj(0x1E, i + 1))));

  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/drawings/drawing1.xml"));
  const auto anchors = part.All("twoCellAnchor");
  ASSERT_EQ(anchors.size(), std::size(cases) - 1);
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.Warp);
    const TNode& shape = anchors[i]->Kid("sp");
    EXPECT_TRUE(shape.Kid("spPr").Has("noFill")) << "the shape draws only its text";
    const TNode& body = shape.Kid("txBody");
    EXPECT_EQ(body.Kid("bodyPr").Att("fromWordArt"), "1");
    EXPECT_EQ(body.Kid("bodyPr").Kid("prstTxWarp").Att("prst"), c.Warp);
    std::string guides;
    for (const TNode* gd : body.Kid("bodyPr").Kid("prstTxWarp").Kid("avLst").All("gd"))
      guides += gd->Att("name") + "=" + gd->Att("fmla").substr(4);
    EXPECT_EQ(guides, c.Guides);
    const auto paragraphs = body.All("p");
    ASSERT_EQ(paragraphs.size(), c.Lines.size());
    for (size_t line = 0; line < c.Lines.size(); ++line) {
      const TNode& p = *paragraphs[line];
      EXPECT_EQ(p.Kid("pPr").Att("algn"), c.Align);
      const TNode& run = p.Kid("r");
      EXPECT_EQ(run.Kid("t").Text, c.Lines[line]);
      const TNode& rPr = run.Kid("rPr");
      EXPECT_EQ(rPr.Att("sz"), c.Size);
      EXPECT_EQ(rPr.Att("b"), c.Bold);
      EXPECT_EQ(rPr.Att("i"), c.Italic);
      EXPECT_EQ(rPr.Kid("solidFill").Kid("srgbClr").Att("val"), c.Fill);
      EXPECT_EQ(rPr.Kid("ln").Has("solidFill"), c.Outlined);
      EXPECT_EQ(rPr.Has("latin"), !c.Font.empty());
      if (!c.Font.empty()) EXPECT_EQ(rPr.Kid("latin").Att("typeface"), "Impact");
      // The double wave (the case without a font) is the one underlined, struck through, in
      // small capitals and stacked.
      EXPECT_EQ(rPr.Att("u"), c.Font.empty() ? "sng" : "<none>");
      EXPECT_EQ(rPr.Att("strike"), c.Font.empty() ? "sngStrike" : "<none>");
      EXPECT_EQ(rPr.Att("cap"), c.Font.empty() ? "small" : "<none>");
    }
    EXPECT_EQ(body.Kid("bodyPr").Att("vert"), c.Font.empty() ? "wordArtVert" : "<none>");
  }

  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const auto path = SaveToTemp("quorvex_wordart", book.Save());
  const std::string out =
      testing_paths::RunPython(python, testing_paths::LibreOfficeConvertScript("ods", R"PY(
if not os.path.exists(converted):
    print('NO-ODS')
else:
    content = zipfile.ZipFile(converted).read('content.xml').decode()
    print(re.findall(r'draw:text-path="([a-z]+)"', content),
          sorted(re.findall(r'draw:type="([^"]*)"', content)),
          [a or b for a, b in re.findall(
              r'<text:span[^>]*>([^<]*)</text:span>|<text:p[^>]*>([^<]+)</text:p>', content)])
)PY"),
                               {path.string()});
  std::filesystem::remove(path);
  if (out == "NO-SOFFICE\n") GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  EXPECT_EQ(out,
            "['true', 'true'] ['fontwork-arch-up-curve', 'mso-spt158'] "
            "['Quarterly', 'Report', 'Wave']\n");
}

// The header and footer pictures of an XLS sheet (its HFPICTURE drawing, showing entries of the
// header pictures' own store) become the legacy drawing the sheet's `legacyDrawingHF` names:
// one picture shape per place named, at the size its anchor sets (width and height in pixels)
// or else at its image's size, relating its image part. Pictures named for no place, or
// showing no image, are left out; the sheet's notes keep their own legacy drawing, related
// before.
TEST(XlsxSheetDrawingWriter, HeaderAndFooterPicturesBecomeTheHeaderLegacyDrawing) {
  const TBytes png = XlsOldPictures::BitmapToPng(Bitmap());  // 2 x 2 pixels
  ASSERT_FALSE(png.empty());
  constexpr uint32_t kPib = 0x4104, kName = 0x0380;
  const auto sized = [](int32_t width, int32_t height) {
    return Art(0, 0, 0xF010,
               Join({Le(static_cast<uint32_t>(width), 4), Le(static_cast<uint32_t>(height), 4)}));
  };
  const struct {
    const char16_t* Name;
    uint32_t Entry;
    TBytes Anchor;
    const char* Size;  // nullptr: left out
  } cases[] = {
      {u"CH", 1, sized(200, 100), "width:150pt;height:75pt"},
      {u"Picture 2", 1, {}, nullptr},
      {u"RH", 2, sized(200, 100), nullptr},  // the store's entry 2 holds no image
      {u"LFEVEN", 1, {}, "width:1.5pt;height:1.5pt"},
      {u"LH", 1, sized(1, 3), "width:0.75pt;height:2.25pt"},
      // Sizes no page shows, or an anchor of cells, leave the image's own size.
      {u"CF", 1, sized(0, 100), "width:1.5pt;height:1.5pt"},
      {u"RF", 1, sized(-4, 8), "width:1.5pt;height:1.5pt"},
      {u"LF", 1, sized(40000, 10), "width:1.5pt;height:1.5pt"},
      {u"CHFIRST", 1, CellAnchor(1, 1, 3, 3), "width:1.5pt;height:1.5pt"},
  };
  TBytes shapes;
  uint32_t id = 1025;
  for (const auto& c : cases)
    shapes = Join(
        {shapes, Art(0xF, 0, 0xF004,
                     Join({Sp(75, id++, 0xA00), Opt({{kPib, c.Entry}}, {{kName, Utf16(c.Name)}}),
                           c.Anchor, Art(0, 0, 0xF011, {})}))});
  const TBytes drawing = DrawingData(static_cast<uint32_t>(std::size(cases)) + 1, id, shapes);
  const TBytes store = Art(
      0xF, 0, 0xF000,
      Join({Art(0, 0, 0xF006, Join({Le(id, 4), Le(2, 4), Le(5, 4), Le(1, 4), Le(1, 4), Le(5, 4)})),
            Art(0xF, 1, 0xF001, XlsOldPictures::PngEntry(png))}));
  const auto hfPicture = [](uint8_t flags, const TBytes& art) {
    return TRecordPtr<TxBaseRecord>(new TxBaseRecord(
        BiffId::kHfPicture, Join({Le(0x0866, 2), TBytes(10, 0), Le(flags, 2), art})));
  };
  TTemplateBook book;
  book.Workbook.Get_Globals().HeaderImageGroup.Add(hfPicture(2, store).release());
  TSheet& sheet = book.Sheet();
  sheet.HeaderImages.Add(hfPicture(1, drawing));
  THeaderAndFooter texts;
  texts.DefaultHeader = u"&L&G&C&G";
  texts.DefaultFooter = u"&L&G&C&G&R&G";
  texts.EvenFooter = u"&L&G";
  texts.FirstHeader = u"&C&G";
  texts.DiffEvenPages = true;
  texts.DiffFirstPage = true;
  sheet.Set_HeaderAndFooter(texts);
  ASSERT_EQ(sheet.AddComments({{2, 1, u"a note", u"Bob", false}}), 1);

  const auto parts = Parts(book.Save());
  const TNode part = Parse(parts.at("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.Kid("headerFooter").Kid("oddHeader").Text, "&L&G&C&G");
  EXPECT_EQ(part.Kid("legacyDrawing").Att("r:id"), "flId1");
  EXPECT_EQ(part.Kid("legacyDrawingHF").Att("r:id"), "flId3");
  const auto rels = Rels(parts.at("xl/worksheets/_rels/sheet1.xml.rels"));
  EXPECT_EQ(rels.at("flId2"), "comments|../comments1.xml");
  ASSERT_EQ(rels.at("flId3"), "vmlDrawing|../drawings/vmlDrawingHF1.vml");
  const auto vmlRels = Rels(parts.at("xl/drawings/_rels/vmlDrawingHF1.vml.rels"));
  const TNode vml = Parse(parts.at("xl/drawings/vmlDrawingHF1.vml"));
  const auto written = vml.All("shape");
  size_t at = 0;
  for (const auto& c : cases) {
    const std::string name = rtl::ToUtf8(c.Name);
    SCOPED_TRACE(name);
    if (!c.Size) {
      for (const auto* shape : written) EXPECT_NE(shape->Att("id"), name);
      continue;
    }
    ASSERT_LT(at, written.size());
    const TNode& shape = *written[at++];
    EXPECT_EQ(shape.Att("id"), name);
    EXPECT_EQ(shape.Att("type"), "#" + vml.Kid("shapetype").Att("id"));
    EXPECT_NE(shape.Att("style").find(std::string(";") + c.Size + ";"), std::string::npos)
        << shape.Att("style");
    const std::string image = vmlRels.at(shape.Kid("imagedata").Att("o:relid"));
    ASSERT_EQ(image.substr(0, 15), "image|../media/");
    EXPECT_EQ(parts.at("xl/media/" + image.substr(15)), std::string(png.begin(), png.end()));
  }
  EXPECT_EQ(at, written.size());
  EXPECT_EQ(vml.All("shapetype").size(), 1u);

  // A strict package has no legacy drawing: the pictures stay out.
  const auto strict = Parts(book.Save(true));
  EXPECT_FALSE(Parse(strict.at("xl/worksheets/sheet1.xml")).Has("legacyDrawingHF"));

  // A chart sheet's header picture (among the records it keeps) is related after the drawing of
  // its chart.
  const TBytes chartPicture =
      Art(0xF, 0, 0xF004,
          Join({Sp(75, 2049, 0xA00), Opt({{kPib, 1}}, {{kName, Utf16(u"CH")}}), sized(200, 100),
                Art(0, 0, 0xF011, {})}));
  std::vector<chart_records::TRec> chart = chart_records::BarChart(book.Workbook);
  chart.insert(
      chart.begin() + 1,
      {{0x0014, chart_records::Str("&C&G", true)},
       {0x00A1, Concat({chart_records::W(1), chart_records::W(100), chart_records::W(1),
                        chart_records::W(1), chart_records::W(1), chart_records::W(0x0002),
                        chart_records::W(600), chart_records::W(600), chart_records::F64(0.5),
                        chart_records::F64(0.5), chart_records::W(1)})},
       {BiffId::kHfPicture, hfPicture(1, DrawingData(2, 2049, chartPicture))->Data}});
  book.File.SheetNames.push_back(u"Chart");
  chart_records::AddChartSheet(book.Workbook, chart);
  const auto withChart = Parts(book.Save());
  const TNode chartSheet = Parse(withChart.at("xl/chartsheets/sheet1.xml"));
  EXPECT_EQ(chartSheet.Kid("headerFooter").Kid("oddHeader").Text, "&C&G");
  EXPECT_EQ(chartSheet.Kid("legacyDrawingHF").Att("r:id"), "flId2");
  EXPECT_EQ(
      Rels(withChart.at("xl/chartsheets/_rels/sheet1.xml.rels")),
      (std::map<std::string, std::string>{{"flId1", "drawing|../drawings/drawing2.xml"},
                                          {"flId2", "vmlDrawing|../drawings/vmlDrawingHF2.vml"}}));
  const TNode chartVml = Parse(withChart.at("xl/drawings/vmlDrawingHF2.vml"));
  const auto chartShapes = chartVml.All("shape");
  ASSERT_EQ(chartShapes.size(), 1u);
  EXPECT_EQ(chartShapes[0]->Att("id"), "CH");
  EXPECT_NE(chartShapes[0]->Att("style").find(";width:150pt;height:75pt;"), std::string::npos);
}

// The size of a header picture comes from its image file: pixels at 96 to the inch, a
// metafile's frame; a file that does not say gives none.
TEST(XlsxSheetDrawingWriter, HeaderPictureSizesComeFromTheirFiles) {
  const TBytes png = XlsOldPictures::BitmapToPng(Bitmap());
  // A JPEG head: start of image, an application block, then the frame (40 high, 80 wide).
  const TBytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 40, 0, 80};
  const TBytes bmp = TXlsxSheetDrawingWriter::BmpFile(Bitmap());
  // An enhanced metafile's head: its type and size, its bounds, its frame of 2540 x 1270
  // hundredths of a millimetre (an inch by half an inch).
  const TBytes emf =
      Join({Le(1, 4), Le(88, 4), TBytes(16, 0), Le(0, 4), Le(0, 4), Le(2540, 4), Le(1270, 4)});
  const struct {
    const char* What;
    TXlsxMedia Media;
    std::pair<double, double> Size;
  } cases[] = {
      {"png", {u"image/png", png}, {1.5, 1.5}},
      {"jpeg", {u"image/jpeg", jpeg}, {60, 30}},
      {"bmp", {u"image/bmp", bmp}, {1.5, 1.5}},
      {"emf", {u"image/x-emf", emf}, {72, 36}},
      {"jpeg cut short", {u"image/jpeg", TBytes(jpeg.begin(), jpeg.begin() + 12)}, {0, 0}},
      {"tiff", {u"image/tiff", {'I', 'I', 42, 0}}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const auto size = TXlsxHeaderImages::ImageSizePt(c.Media);
    EXPECT_NEAR(size.first, c.Size.first, 1e-9);
    EXPECT_NEAR(size.second, c.Size.second, 1e-9);
  }
}

// The objects of an XLS drawing that its drawing part would leave out and no other part writes
// (an embedded chart whose chart cannot be read, a shape no geometry draws, alone or in a group)
// are reported, so the save can refuse instead of losing them; comments' boxes, controls and
// pictures, which their own parts write, are not.
TEST(XlsxSheetDrawingWriter, ObjectsTheDrawingPartWouldLoseAreReported) {
  constexpr uint32_t kAnchored = 0xA00, kGroup = 0x1, kChild = 0x2;
  const auto shape = [&](uint32_t type, uint32_t id, uint32_t flags) {
    return Art(0xF, 0, 0xF004,
               Join({Sp(type, id, flags), CellAnchor(1, 1, 3, 3), Art(0, 0, 0xF011, {})}));
  };
  const auto drawingOf = [&](const TBytes& shapes, uint32_t count) {
    return DrawingData(count + 1, 1030, shapes);
  };
  const struct {
    const char* What;
    TBytes Shapes;
    std::vector<uint32_t> ObjectKinds;
    bool LeftOut;
  } cases[] = {
      {"a rectangle", shape(1, 1025, kAnchored), {0x02}, false},
      {"a text effect", shape(136, 1025, kAnchored), {0x1E}, true},
      {"a comment's box", shape(202, 1025, kAnchored), {0x19}, false},
      {"a button", shape(201, 1025, kAnchored), {0x07}, false},
      {"a picture without an image", shape(75, 1025, kAnchored), {0x08}, false},
      {"an embedded chart without its chart", shape(201, 1025, kAnchored), {0x05}, true},
      {"a group holding a text effect",
       Art(0xF, 0, 0xF003,
           Join({Art(0xF, 0, 0xF004,
                     Join({Art(1, 0, 0xF009, Box(0, 0, 100, 100)), Sp(0, 1025, kAnchored | kGroup),
                           CellAnchor(1, 1, 4, 4), Art(0, 0, 0xF011, {})})),
                 Art(0xF, 0, 0xF004,
                     Join({Sp(1, 1026, kAnchored | kChild), Art(0, 0, 0xF00F, Box(0, 0, 50, 50)),
                           Art(0, 0, 0xF011, {})})),
                 Art(0xF, 0, 0xF004,
                     Join({Sp(136, 1027, kAnchored | kChild),
                           Art(0, 0, 0xF00F, Box(50, 50, 100, 100)), Art(0, 0, 0xF011, {})}))})),
       {0x00, 0x02, 0x1E},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TTemplateBook book;
    TDrawing& drawing = book.Sheet().Drawing;
    EXPECT_FALSE(TXlsxSheetDrawingWriter::LeavesOutObjects(book.Sheet())) << "no drawing";
    drawing.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(
        BiffId::kMsoDrawing, drawingOf(c.Shapes, static_cast<uint32_t>(c.ObjectKinds.size())))));
    for (uint32_t i = 0; i < c.ObjectKinds.size(); ++i)
      drawing.Add(
          TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kObj, Obj(c.ObjectKinds[i], i + 1))));
    ASSERT_FALSE(TDrawingPictureReader::ReadShapes(drawing).empty());
    EXPECT_EQ(TXlsxSheetDrawingWriter::LeavesOutObjects(book.Sheet()), c.LeftOut);
  }
}

}  // namespace sheet_drawing_writer_test
