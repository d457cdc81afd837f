// Notes, pictures and column formats of BIFF2, BIFF4 and BIFF5 files: made-up files with a short
// note, a note long enough to be continued in a second NOTE record, a picture (a bitmap or a
// metafile placed by its OBJ record) and, in BIFF2, a column default. Each is read as comments,
// a picture of the sheet's drawing and a column format, and keeps them through an XLS save read
// back by us and by python3-xlrd; the column format keeps through an XLSX save too. Damaged
// notes and pictures fail with the loader's messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/api/DrawingCheck.h"
#include "tests/workbook/xls/OldFormatTestStreams.h"
#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace {

namespace fs = std::filesystem;
using oldtest::Cat;
using oldtest::Rec;
using oldtest::Text8;
using oldtest::Word;

TBytes Dword(uint32_t v) { return Cat({Word(v & 0xFFFF), Word(v >> 16)}); }
TBytes Eof() { return Rec(0x000A, {}); }

const std::string kShortNote = "Paid twice";
// Long enough for four continuations and for two TXO continuations of its text.
const std::string kLongNote = std::string(8192, 'a') + std::string(808, 'b');
// "Привет" in code page 1251.
const std::string kCyrillicNote = "\xCF\xF0\xE8\xE2\xE5\xF2";

// The notes of every generation: a short one at B2, a long one at A3 whose text goes on in
// further NOTE records (row 0xFFFF) of at most 2048 characters, and one at D4 in code page 1251.
TBytes Notes() {
  TBytes notes =
      Cat({Rec(0x0042, Word(1251)),
           Rec(0x001C, Cat({Word(1), Word(1), Word(kShortNote.size()), Text8(kShortNote)})),
           Rec(0x001C,
               Cat({Word(2), Word(0), Word(kLongNote.size()), Text8(kLongNote.substr(0, 2048))}))});
  for (size_t at = 2048; at < kLongNote.size(); at += 2048) {
    const std::string piece = kLongNote.substr(at, 2048);
    notes =
        Cat({notes, Rec(0x001C, Cat({Word(0xFFFF), Word(0), Word(piece.size()), Text8(piece)}))});
  }
  return Cat({notes, Rec(0x001C, Cat({Word(3), Word(3), Word(6), Text8(kCyrillicNote)}))});
}

// A picture OBJ over C3 to half of E5 and down a half row into row 6, then its IMDATA.
TBytes Picture(uint16_t format, const TBytes& image) {
  const TBytes obj =
      Cat({Dword(1), Word(8), Word(1), Word(0), Word(2), Word(0), Word(2), Word(0), Word(4),
           Word(512), Word(5), Word(128), Word(0), TBytes(6, 0), TBytes(24, 0)});
  return Cat(
      {Rec(0x005D, obj), Rec(0x007F, Cat({Word(format), Word(1), Dword(image.size()), image}))});
}

// A 2 x 2 bitmap of 24 bits a pixel, rows from the bottom.
TBytes Bitmap() {
  return Cat({Dword(12),
              Word(2),
              Word(2),
              Word(1),
              Word(24),
              {0xFF, 0, 0, 0, 0xFF, 0, 0, 0},
              {0, 0, 0xFF, 1, 2, 3, 0, 0}});
}

// A metafile: its header, the window's extent and the end record.
TBytes Metafile() {
  const TBytes records = Cat({Dword(5), Word(0x020C), Word(300), Word(400), Dword(3), Word(0)});
  return Cat({Word(1), Word(9), Word(0x0300), Dword(9 + records.size() / 2), Word(0), Dword(5),
              Word(0), records});
}

// BIFF2: two formats, a font, two XFs (the second with format "0.00", cell index 1), a number at
// A1, the objects, and a column default giving column B XF index 1, before a width of its own.
TBytes Biff2File(const TBytes& objects) {
  return Cat(
      {Rec(0x0009, Cat({Word(2), Word(0x10)})), Rec(0x001E, Cat({{7}, Text8("General")})),
       Rec(0x001E, Cat({{4}, Text8("0.00")})),
       Rec(0x0031, Cat({Word(200), Word(0), {5}, Text8("Arial")})), Rec(0x0043, {0, 0, 0, 0}),
       Rec(0x0043, {0, 0, 1, 0}), Rec(0x0020, Cat({Word(1), Word(3), {1, 0, 0}, {0, 0, 0}})),
       Rec(0x0024, Cat({{1, 1}, Word(3000)})),
       Rec(0x0003, Cat({Word(0), Word(0), {0, 0, 0}, oldtest::Double(1.5)})), objects, Eof()});
}

TBytes Biff4File(const TBytes& objects) {
  return Cat({Rec(0x0409, Cat({Word(0), Word(0x10), Word(0)})),
              Rec(0x0203, Cat({Word(0), Word(0), Word(0), oldtest::Double(1.5)})), objects, Eof()});
}

// A BIFF5 workbook of one worksheet, "Book" stream of a compound file.
TBytes Biff5Book(const TBytes& objects) {
  const TBytes globals =
      Cat({Rec(0x0809, Cat({Word(0x0500), Word(0x0005), TBytes(4, 0)})),
           Rec(0x0085, Cat({TBytes(4, 0), Word(0), {4}, Text8("Data")})), Eof()});
  const TBytes sheet =
      Cat({Rec(0x0809, Cat({Word(0x0500), Word(0x0010), TBytes(4, 0)})),
           Rec(0x0203, Cat({Word(0), Word(0), Word(0), oldtest::Double(1.5)})), objects, Eof()});
  return Cat({globals, sheet});
}
TBytes Biff5File(const TBytes& objects) {
  return ole2test::Build({{u"Book", 2, 0, Biff5Book(objects)}});
}

void OpenBytes(TXlsFile& file, const TBytes& bytes) {
  rtl::TMemoryStream stream(bytes);
  file.Open(stream);
}

TBytes SaveBytes(TXlsFile& file, TFileFormats format) {
  rtl::TMemoryStream out;
  file.Save(out, format);
  return out.Bytes();
}

// The text of the comment at (row, col): the TXO after the note's OBJ record, its characters
// in the continuations before the formatting runs.
UString CommentText(const TSheet& sheet, int32_t row, int32_t col) {
  const auto properties = sheet.GetCommentProperties(row, col);
  if (!properties) return u"<no note>";
  bool found = false;
  for (int32_t i = 0; i < sheet.Drawing.Get_Count(); ++i) {
    const TxBaseRecord& r = *sheet.Drawing.Get_Item(i);
    if (r.Id == 0x005D && oldtest::U16(r.Data, 0) == 0x15)
      found = oldtest::U16(r.Data, 6) == properties->ObjectId;
    if (!found || r.Id != 0x01B6) continue;
    const size_t count = oldtest::U16(r.Data, 10);
    UString text;
    for (const TxBaseRecord* c = r.Continue.get(); c && text.size() < count;
         c = c->Continue.get()) {
      const bool wide = !c->Data.empty() && c->Data[0] == 1;
      for (size_t at = 1; at + (wide ? 1 : 0) < c->Data.size(); at += wide ? 2 : 1)
        text.push_back(wide ? static_cast<char16_t>(oldtest::U16(c->Data, at)) : c->Data[at]);
    }
    return text;
  }
  return u"<no text>";
}

int32_t PictureCount(TXlsFile& file) {
  return TDrawingGroup::PictureCount(file.Get_Workbook().Get_Globals().DrawingGroup, false);
}

struct TGeneration {
  const char* what;
  TBytes file;
  bool columnDefault;
};

std::vector<TGeneration> Generations() {
  return {{"BIFF2", Biff2File(Cat({Notes(), Picture(0x0009, Bitmap())})), true},
          {"BIFF4", Biff4File(Cat({Notes(), Picture(0x0002, Metafile())})), false},
          {"BIFF5", Biff5File(Cat({Notes(), Picture(0x0009, Bitmap())})), false}};
}

// What the first sheet holds: both comments (hidden, no author), the picture where its OBJ put
// it, and column B in format "0.00" with its own width while column C keeps the default.
void ExpectObjects(TXlsFile& file, bool columnDefault) {
  const TSheet& sheet = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  const auto note = sheet.GetCommentProperties(1, 1);
  ASSERT_TRUE(note.has_value());
  EXPECT_FALSE(note->Shown);
  EXPECT_EQ(note->Author, u"");
  EXPECT_FALSE(note->Box.IsNull());
  EXPECT_EQ(CommentText(sheet, 1, 1), u"Paid twice");
  EXPECT_EQ(CommentText(sheet, 2, 0), rtl::FromUtf8(kLongNote));
  EXPECT_EQ(CommentText(sheet, 3, 3), u"Привет");
  EXPECT_EQ(PictureCount(file), 1);
  const auto anchors = sheet.Drawing.AnchorRanges();
  ASSERT_EQ(anchors.size(), 4u) << "three comment boxes and the picture";
  EXPECT_EQ(anchors[0], TXlsCellRange::Create(2, 2, 5, 4)) << "the picture, placed first";
  if (!columnDefault) return;
  EXPECT_EQ(file.GetFormat(file.GetColFormat(1, 2)).Format, u"0.00");
  EXPECT_EQ(file.GetColWidth(1, 2, false), 3000) << "the width of its own stays";
  EXPECT_NE(file.GetFormat(file.GetColFormat(1, 3)).Format, u"0.00");
}

TEST(XlsFileOldObjects, NotesPicturesAndColumnFormatsLoadAndSurviveAnXlsSave) {
  for (const TGeneration& g : Generations()) {
    SCOPED_TRACE(g.what);
    TXlsFile file;
    OpenBytes(file, g.file);
    ExpectObjects(file, g.columnDefault);
    TXlsFile again;
    OpenBytes(again, SaveBytes(file, TFileFormats::Xls));
    ExpectObjects(again, g.columnDefault);
    if (!g.columnDefault) continue;
    TXlsFile package;
    OpenBytes(package, SaveBytes(file, TFileFormats::Xlsx));
    EXPECT_EQ(package.GetFormat(package.GetColFormat(1, 2)).Format, u"0.00") << "XLSX save";
  }
}

// The XLSX save of each generation, read with python's zipfile and python3-openpyxl: the
// picture is a media part of its kind (the bitmap as PNG, the metafile as a Windows metafile with
// its placeable header) shown by a drawing anchored where the OBJ record put it, and the three
// notes are comments.
TEST(XlsFileOldObjects, PicturesAndNotesReachAnXlsxSave) {
  const std::string python = testing_paths::PythonWith("openpyxl");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed";
  const char* script = R"PY(
import sys, zipfile, struct, warnings, openpyxl
import xml.etree.ElementTree as ET
warnings.simplefilter('ignore')
package = zipfile.ZipFile(sys.argv[1])
media = sorted(n for n in package.namelist() if n.startswith('xl/media/'))
for name in media:
    data = package.read(name)
    print(name, 'placeable' if data[:4] == struct.pack('<I', 0x9AC6CDD7) else data[1:4].decode())
ns = {'xdr': 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing'}
drawing = ET.fromstring(package.read('xl/drawings/drawing1.xml'))
for anchor in drawing.findall('xdr:twoCellAnchor', ns):
    corners = [anchor.find('xdr:%s/xdr:%s' % (corner, part), ns).text
               for corner in ('from', 'to') for part in ('col', 'row')]
    print('anchor', ' '.join(corners))
ws = openpyxl.load_workbook(sys.argv[1]).active
print('comments', sum(1 for row in ws.iter_rows() for cell in row if cell.comment))
)PY";
  const std::vector<TGeneration> generations = Generations();
  std::vector<std::vector<std::string>> paths;
  for (const TGeneration& g : generations) {
    TXlsFile file;
    OpenBytes(file, g.file);
    const TBytes saved = SaveBytes(file, TFileFormats::Xlsx);
    const fs::path path = testing_paths::UniqueTempPath("quorvex_old_objects", ".xlsx");
    rtl::TFileStream(path, rtl::TFileStream::Mode::Create).Write(saved);
    paths.push_back({path.string()});
  }
  const auto read = testing_paths::RunPythonEach(python, script, paths);
  for (const auto& path : paths) fs::remove(path.front());
  for (size_t i = 0; i < generations.size(); ++i) {
    SCOPED_TRACE(generations[i].what);
    const bool metafile = std::string(generations[i].what) == "BIFF4";
    EXPECT_EQ(read[i], std::string(metafile ? "xl/media/image1.wmf placeable\n"
                                            : "xl/media/image1.png PNG\n") +
                           "anchor 2 2 4 5\ncomments 3\n");
  }
}

using XlsFileOldObjectsCrossCheck = drawing_check::TDrawingCheckTest;

// python3-xlrd reads the notes and the column format of the XLS save, the drawing check finds
// the drawing group booking the new drawing, its shapes and its picture, and LibreOffice (when
// installed) shows both comments and the picture.
TEST_F(XlsFileOldObjectsCrossCheck, IndependentReadersSeeTheNotesPictureAndColumnFormat) {
  const char* script = R"PY(
import sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
for (r, c), note in sorted(sheet.cell_note_map.items()):
    print('note', r, c, len(note.text), note.text[:12], repr(note.author), note.show)
info = sheet.colinfo_map.get(1)
if info is not None:
    xf = book.xf_list[info.xf_index]
    print('column B', book.format_map[xf.format_key].format_str, info.width)
)PY";
  const std::string office = R"PY(
package = zipfile.ZipFile(converted)
names = package.namelist()
comments = ''.join(package.read(n).decode() for n in names if re.match(r'xl/comments\d*\.xml', n))
print('comments', 'Paid twice' in comments, 'a' * 8192 + 'b' * 808 in comments)
print('media', len([n for n in names if n.startswith('xl/media/')]))
)PY";
  // Every generation's copy is read by each reader in one run of it.
  const std::vector<TGeneration> generations = Generations();
  std::vector<std::vector<std::string>> paths;
  for (const TGeneration& g : generations) {
    TXlsFile file;
    OpenBytes(file, g.file);
    paths.push_back({SaveReopened(file).string()});
  }
  const auto drawings = testing_paths::RunPythonEach(python_, drawing_check::kScript, paths);
  const auto read = testing_paths::RunPythonEach(python_, script, paths);
  const auto shown = testing_paths::RunLibreOfficeEach(python_, "xlsx", office, paths);
  for (size_t i = 0; i < generations.size(); ++i) {
    const TGeneration& g = generations[i];
    SCOPED_TRACE(g.what);
    EXPECT_EQ(drawings[i], "drawings 1\n");
    std::string expected =
        "note 1 1 10 Paid twice '' 0\n"
        "note 2 0 9000 aaaaaaaaaaaa '' 0\n"
        "note 3 3 6 Привет '' 0\n";
    if (g.columnDefault) expected += "column B 0.00 3000\n";
    EXPECT_EQ(read[i], expected);
    if (shown[i] == "NO-SOFFICE\n")
      std::printf("LibreOffice is not installed: its reading of the %s copy is not checked\n",
                  g.what);
    else
      EXPECT_EQ(shown[i], "comments True True\nmedia 1\n");
  }
}

TEST(XlsFileOldObjects, DamagedNotesAndPicturesFailWithTheLoaderMessage) {
  const TBytes note = Rec(0x001C, Cat({Word(1), Word(1), Word(30), Text8("only ten..")}));
  const TBytes orphan = Rec(0x001C, Cat({Word(0xFFFF), Word(0), Word(3), Text8("abc")}));
  const TBytes interrupted =
      Cat({note, Rec(0x0203, Cat({Word(5), Word(0), Word(0), oldtest::Double(1)}))});
  const TBytes shortContinuation =
      Cat({note, Rec(0x001C, Cat({Word(0xFFFF), Word(0), Word(20), Text8("abc")}))});
  // The image says 100 bytes; its record and a continuation hold 40 and 10.
  const TBytes obj =
      Cat({Dword(1), Word(8), Word(1), Word(0), TBytes(16, 0), Word(0), TBytes(6, 0)});
  const TBytes imData =
      Cat({Rec(0x005D, obj), Rec(0x007F, Cat({Word(9), Word(1), Dword(100), TBytes(40, 0)})),
           Rec(0x003C, TBytes(10, 0))});
  struct TCase {
    const char* what;
    TBytes objects;
    int32_t code;
  };
  const TCase cases[] = {
      {"a note continued past the end of the file", note, 13},
      {"a note continuation with no note before it", orphan, 4},
      {"a note whose continuation does not follow", interrupted, 4},
      {"a note continuation shorter than it says", shortContinuation, 14},
      {"a picture whose size runs past its records", imData, 14},
  };
  // A column default announcing two columns and holding the attributes of one.
  TXlsFile shortDefault;
  TBytes biff2 = Biff2File({});
  const TBytes columnDefault = Rec(0x0020, Cat({Word(1), Word(3), {1, 0, 0}, {0, 0, 0}}));
  const auto at =
      std::search(biff2.begin(), biff2.end(), columnDefault.begin(), columnDefault.end());
  ASSERT_NE(at, biff2.end());
  at[2] = 7;  // its length: four bytes of columns and one attribute triple
  biff2.erase(at + 4 + 7, at + 4 + 10);
  EXPECT_EQ(testing_errors::ErrorOf([&] { OpenBytes(shortDefault, biff2); }), 14)
      << "a column default shorter than its columns";
  for (const TCase& c : cases) {
    // The end of the file comes right after the objects: no EOF record.
    const TBytes biff2 = Biff2File(c.objects);
    const TBytes cut2(biff2.begin(), biff2.end() - 4);
    const TBytes book = Biff5Book(c.objects);
    const TBytes cut5 = ole2test::Build({{u"Book", 2, 0, TBytes(book.begin(), book.end() - 4)}});
    for (const TBytes* file : {&cut2, &cut5}) {
      // A raw worksheet is closed by its EOF: ending without it, it is refused as cut short
      // before a note can be found to run past the end.
      const int32_t expected = file == &cut2 && c.code == 13 ? 4 : c.code;
      TXlsFile opened;
      EXPECT_EQ(testing_errors::ErrorOf([&] { OpenBytes(opened, *file); }), expected)
          << c.what << (file == &cut2 ? " (BIFF2)" : " (BIFF5)");
    }
  }
}

}  // namespace
