// Pictures of an XLS sheet (picture shapes of its drawing showing entries of the workbook's
// picture store) saved into a package: the drawing part with each picture's two-cell anchor,
// the media parts made from the store entries, the relationships and content types, and the
// store entries of each kind as the files a package holds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workbook/xlsx/XlsxSavedPackage.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/XlsxSheetDrawingWriter.h"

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

// Simple shapes become shapes of the drawing part: an ellipse, and a text box (an object of the
// text-box kind) with its text a paragraph a line; a comment's box is not among them, and a
// shape kind without a preset (a line) is left out.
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
  ASSERT_EQ(anchors.size(), 2u);
  const TNode& ellipse = anchors[0]->Kid("sp");
  EXPECT_EQ(ellipse.Kid("spPr").Kid("prstGeom").Att("prst"), "ellipse");
  EXPECT_EQ(anchors[0]->Kid("from").Kid("row").Text, "1");
  const TNode& box = anchors[1]->Kid("sp");
  EXPECT_EQ(box.Kid("nvSpPr").Kid("cNvSpPr").Att("txBox"), "1");
  EXPECT_EQ(anchors[1]->Kid("from").Kid("row").Text, "8");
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
      {"Macintosh picture", pict, u"", 0},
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

}  // namespace sheet_drawing_writer_test
