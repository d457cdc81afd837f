// The notes, links, conditional formats and pictures of the real XLS files of the corpus (and of
// a workbook of our own holding what they lack) saved as XLSX: python reads the original on its own
// (python3-xlrd for notes and links, olefile for the conditional format and drawing records) and
// the copy with python3-openpyxl (comments, links, rules) and zipfile (drawing parts), and both
// must list the same, sheet by sheet.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/model/RangeListRecords.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/xls/XlsOldObjects.h"

namespace {

namespace fs = std::filesystem;

// Prints, for the original (argument 2k) and its copy (2k + 1), lines of the file, "xls" or
// "xlsx" and the sheet number: one per picture (its image kind and the anchor's first and last
// column and row; pictures are picture-frame shapes outside groups with a store entry and a
// client anchor), and the counts of notes, links and value or formula rules where not 0.
constexpr const char* kScript = R"PY(
import sys, struct, zipfile, posixpath, warnings, olefile, openpyxl, xlrd
import xml.etree.ElementTree as ET
warnings.simplefilter('ignore')
KINDS = {0xF01A: 'emf', 0xF01B: 'wmf', 0xF01D: 'jpeg', 0xF01E: 'png', 0xF01F: 'bmp',
         0xF029: 'tiff', 0xF02A: 'jpeg'}

def walk(d):
    p = 0
    while p + 8 <= len(d):
        vi, t, n = struct.unpack_from('<HHI', d, p)
        yield p, vi & 15, vi >> 4, t, n
        p += 8 if vi & 15 == 15 else 8 + n

def xls_pictures(path):
    ole = olefile.OleFileIO(path)
    data = ole.openstream('Workbook' if ole.exists('Workbook') else 'Book').read()
    pos, depth, section, last, group, sheets, rules = 0, 0, -1, None, b'', {}, {}
    while pos + 4 <= len(data):
        rid, size = struct.unpack_from('<HH', data, pos)
        body = data[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x0809:
            depth += 1
            section += depth == 1
        elif rid == 0x000A:
            depth -= 1
        if rid == 0x00EB or (rid == 0x003C and last == 0x00EB):
            group += body
        if depth == 1 and (rid == 0x00EC or (rid == 0x003C and last == 0x00EC)):
            sheets[section] = sheets.get(section, b'') + body
        kind = body[:1] if rid == 0x01B1 else body[12:13] if rid == 0x087A else b''
        if depth == 1 and kind in (b'\x01', b'\x02'):
            rules[section] = rules.get(section, 0) + 1
        if rid != 0x003C:
            last = rid
    kinds = []
    for p, ver, inst, t, n in walk(group):
        if t == 0xF007:
            q = p + 8 + 36 + group[p + 8 + 33]
            kinds.append(struct.unpack_from('<H', group, q + 2)[0] if q + 8 <= p + 8 + n else 0)
    out = ['%d rules %d' % item for item in sorted(rules.items())]
    try:
        book = xlrd.open_workbook(path)
    except Exception:
        book = None  # a file xlrd cannot read: its notes and links are not compared
    for number, sheet in enumerate(book.sheets() if book else [], 1):
        if sheet.cell_note_map:
            out.append('%d notes %d' % (number, len(sheet.cell_note_map)))
        # Counted by the cells they cover, as openpyxl gives each cell its link.
        links = sum((h.lrowx - h.frowx + 1) * (h.lcolx - h.fcolx + 1) for h in sheet.hyperlink_list)
        if links:
            out.append('%d links %d' % (number, links))
    for section, d in sorted(sheets.items()):
        shapes, shape = [], None
        for p, ver, inst, t, n in walk(d):
            if t == 0xF004:
                shape = {}
                shapes.append(shape)
            elif shape is None:
                continue
            elif t == 0xF00A:
                shape['frame'] = inst == 75 and not struct.unpack_from('<I', d, p + 12)[0] & 3
            elif t == 0xF00B:
                for k in range(inst):
                    pid, val = struct.unpack_from('<HI', d, p + 8 + 6 * k)
                    if pid & 0x3FFF == 0x104:
                        shape['pib'] = val
            elif t == 0xF010:
                shape['anchor'] = struct.unpack_from('<9H', d, p + 8)
        for s in shapes:
            if s.get('frame') and 'anchor' in s and 0 < s.get('pib', 0) <= len(kinds):
                kind = KINDS.get(kinds[s['pib'] - 1])
                if kind:
                    a = s['anchor']
                    out.append('%d %s %d %d %d %d' % (section, kind, a[1], a[3], a[5], a[7]))
    return out, book is not None

def rels(package, part):
    name = posixpath.join(posixpath.dirname(part), '_rels', posixpath.basename(part) + '.rels')
    if name not in package.namelist():
        return {}
    found = {}
    for rel in ET.fromstring(package.read(name)):
        found[rel.get('Id')] = posixpath.normpath(posixpath.join(posixpath.dirname(part), rel.get('Target')))
    return found

def xlsx_pictures(path, with_notes):
    package = zipfile.ZipFile(path)
    main = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
    r = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
    xdr = '{http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing}'
    a = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
    book = ET.fromstring(package.read('xl/workbook.xml'))
    book_rels = rels(package, 'xl/workbook.xml')
    out = []
    for number, sheet in enumerate(book.iter(main + 'sheet'), 1):
        part = book_rels[sheet.get(r + 'id')]
        drawing = ET.fromstring(package.read(part)).find(main + 'drawing')
        if drawing is None:
            continue
        drawing_part = rels(package, part)[drawing.get(r + 'id')]
        media = rels(package, drawing_part)
        for anchor in ET.fromstring(package.read(drawing_part)).findall(xdr + 'twoCellAnchor'):
            corner = [int(anchor.find(xdr + c).find(xdr + k).text) for c in ('from', 'to') for k in ('col', 'row')]
            if anchor.find(xdr + 'pic') is None:
                continue
            blip = anchor.find('.//' + a + 'blip').get(r + 'embed')
            package.read(media[blip])
            out.append('%d %s %d %d %d %d' % (number, media[blip].rsplit('.', 1)[1], *corner))
    for number, sheet in enumerate(openpyxl.load_workbook(path).worksheets, 1):
        cells = [cell for row in sheet.iter_rows() for cell in row]
        notes = sum(1 for cell in cells if cell.comment is not None)
        rules = sum(len(cf.rules) for cf in sheet.conditional_formatting)
        # openpyxl gives the links read to their cells only (its sheet's own list stays empty).
        links = sum(1 for cell in cells if cell.hyperlink is not None)
        for what, count in (('rules', rules), ('notes', notes), ('links', links)):
            if count and (with_notes or what == 'rules'):
                out.append('%d %s %d' % (number, what, count))
    return out

for k in range(1, len(sys.argv), 2):
    name = sys.argv[k].rsplit('/', 1)[-1]
    lines, with_notes = xls_pictures(sys.argv[k])
    for line in lines:
        print(name, 'xls', line)
    for line in xlsx_pictures(sys.argv[k + 1], with_notes):
        print(name, 'xlsx', line)
)PY";

// A workbook of our own holding what the corpus XLS files lack: on its first sheet two notes
// (one shown), two links, conditional formats over three ranges (two of them in one record), a
// rectangle and a picture; on its second a note and a link.
TBytes BuiltXlsWithObjects() {
  using namespace range_list_records;
  static const TBytes kPixel = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
      0xDA, 0x63, 0x64, 0x60, 0xF8, 0x5F, 0x0F, 0x00, 0x02, 0x87, 0x01, 0x80, 0xEB, 0x47,
      0xBA, 0x92, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // An HLINK over one cell (0-based) to a web address.
  const auto link = [](int row, int col, const std::u16string& url) {
    static const uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                         0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    static const uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                            0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
    TBytes data = Words({row, row, col, col});
    data.insert(data.end(), kStdLink, kStdLink + 16);
    data = Concat({data, Words({2, 0, 3, 0})});  // stream version; a moniker, absolute
    data.insert(data.end(), kUrlMoniker, kUrlMoniker + 16);
    const int bytes = static_cast<int>((url.size() + 1) * 2);
    data = Concat({data, Words({bytes, 0})});
    for (char16_t c : url) data = Concat({data, Words({c})});
    return Rec(BiffId::kHLink, Concat({data, Words({0})}));
  };
  TXlsFile file;
  file.NewFile(2);
  // Text under the links: LibreOffice shows a link only in a text cell.
  for (int32_t sheet = 1; sheet <= 2; ++sheet)
    for (int32_t row = 1; row <= 8; ++row)
      file.SetCellValue(sheet, row, 1, u"row " + rtl::IntToStr(row), -1);
  TSheet& first = *file.Get_Workbook().Get_Sheets().Get_Item(0);
  EXPECT_EQ(first.AddComments(
                {{1, 1, u"hidden note", u"ann", false}, {3, 2, u"shown note", u"bob", true}}),
            2);
  first.HLinks.Add(link(0, 0, u"https://example.com/first"));
  first.HLinks.Add(link(2, 0, u"https://example.com/third"));
  AddCondFormat(first, IntFormula(2), {{0, 2, 0, 0}, {4, 5, 0, 0}});
  AddCondFormat(first, IntFormula(5), {{0, 1, 2, 2}});
  first.AddAutoShape(1, TXlsCellRange::Create(1, 4, 3, 5));
  first.Drawing.AddPictures(
      first.Get_Globals(),
      {{TXlsCellRange::Create(5, 4, 7, 5), {}, XlsOldPictures::PngEntry(kPixel)}});
  TSheet& second = *file.Get_Workbook().Get_Sheets().Get_Item(1);
  EXPECT_EQ(second.AddComments({{0, 1, u"second sheet", u"ann", false}}), 1);
  second.HLinks.Add(link(1, 0, u"https://example.com/second"));
  rtl::TMemoryStream saved;
  file.Save(saved, TFileFormats::Xls);
  return saved.Bytes();
}

TEST(XlsFileXlsxObjectsCorpus, NotesLinksFormatsAndPicturesOfEveryXlsReachItsXlsxCopy) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("olefile, openpyxl, xlrd");
  if (python.empty())
    GTEST_SKIP() << "python3-olefile, python3-openpyxl or python3-xlrd is not installed";
  std::vector<std::string> args;
  std::vector<fs::path> copies;
  // With the corpus files, a workbook of our own holding what they lack.
  std::vector<fs::path> originals = testing_paths::CorpusXlsFiles();
  const fs::path built = testing_paths::UniqueTempPath("quorvex_built_objects", ".xls");
  rtl::TFileStream(built, rtl::TFileStream::Mode::Create).Write(BuiltXlsWithObjects());
  originals.push_back(built);
  for (const fs::path& path : originals) {
    SCOPED_TRACE(path.filename().string());
    TXlsFile file;
    rtl::TMemoryStream saved;
    try {
      file.Open(rtl::FromPath(path));
      // Only compound files: the older bare streams have no drawing records to compare.
      file.Save(saved, TFileFormats::Xlsx);
    } catch (const EVivuZedException&) {
      continue;  // files that do not open or save are the other corpus tests' business
    }
    const fs::path copy = testing_paths::UniqueTempPath("quorvex_pictures", ".xlsx");
    rtl::TFileStream(copy, rtl::TFileStream::Mode::Create).Write(saved.Bytes());
    copies.push_back(copy);
    args.push_back(path.string());
    args.push_back(copy.string());
  }
  // olefile refuses what is not a compound file: only those are given to the script.
  std::vector<std::string> compound;
  for (size_t k = 0; k < args.size(); k += 2) {
    std::ifstream in(args[k], std::ios::binary);
    char magic[8] = {};
    in.read(magic, 8);
    if (std::string(magic, 8) == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
      compound.insert(compound.end(), {args[k], args[k + 1]});
  }
  const std::string read = testing_paths::RunPython(python, kScript, compound);
  for (const fs::path& copy : copies) fs::remove(copy);
  fs::remove(built);
  std::multiset<std::string> original, copied;
  for (size_t at = 0; at < read.size();) {
    const size_t end = read.find('\n', at);
    std::string line = read.substr(at, end - at);
    at = end == std::string::npos ? read.size() : end + 1;
    const size_t kind = line.find(" xls ");
    if (kind != std::string::npos)
      original.insert(line.erase(kind, 4));
    else if (const size_t x = line.find(" xlsx "); x != std::string::npos)
      copied.insert(line.erase(x, 5));
  }
  EXPECT_FALSE(original.empty()) << "the corpus holds XLS files with pictures";
  // The built workbook's objects are read from the original: the comparison is not of blanks.
  std::vector<std::string> fromBuilt;
  const std::string builtName = built.filename().string() + " ";
  for (const std::string& line : original)
    if (line.rfind(builtName, 0) == 0) fromBuilt.push_back(line.substr(builtName.size()));
  EXPECT_EQ(fromBuilt, (std::vector<std::string>{"1 links 2", "1 notes 2", "1 png 4 5 6 8",
                                                 "1 rules 2", "2 links 1", "2 notes 1"}));
  // Sorted, the lines of one file and sheet stand together: a difference names them.
  EXPECT_EQ(copied, original);
}

// What LibreOffice shows of each sheet of the file it converted to `converted`: comments,
// hyperlinks, the cell ranges of conditional formats, charts, pictures and other shapes.
constexpr const char* kLibreOfficeCounts = R"PY(
import xml.etree.ElementTree as ET
T = '{urn:oasis:names:tc:opendocument:xmlns:table:1.0}'
D = '{urn:oasis:names:tc:opendocument:xmlns:drawing:1.0}'
O = '{urn:oasis:names:tc:opendocument:xmlns:office:1.0}'
X = '{urn:oasis:names:tc:opendocument:xmlns:text:1.0}'
C = '{urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0}'
SHAPES = [D + k for k in ('custom-shape', 'rect', 'ellipse', 'line', 'polyline', 'polygon',
                          'path', 'connector', 'g', 'caption', 'measure')]
if not os.path.exists(converted):
    print('not converted')
else:
    root = ET.fromstring(zipfile.ZipFile(converted).read('content.xml'))
    for sheet in root.iter(T + 'table'):
        frames = list(sheet.iter(D + 'frame'))
        counts = (
            sum(1 for _ in sheet.iter(O + 'annotation')), sum(1 for _ in sheet.iter(X + 'a')),
            sum(len(f.get(C + 'target-range-address', '').split())
                for f in sheet.iter(C + 'conditional-format')),
            sum(1 for f in frames if f.find(D + 'object') is not None),
            sum(1 for f in frames if f.find(D + 'image') is not None),
            sum(1 for tag in SHAPES for _ in sheet.iter(tag)))
        print('%s: comments %d links %d formatted ranges %d charts %d pictures %d shapes %d'
              % ((sheet.get(T + 'name'),) + counts))
)PY";

// Whether the model read notes, links, conditional formats or drawing objects on any sheet (a
// drawing holding only its own group shows nothing).
bool HoldsObjects(TXlsFile& file) {
  TWorkbook& book = file.Get_Workbook();
  for (int32_t i = 0; i < book.Get_Sheets().Get_Count(); ++i) {
    const TSheet& sheet = *book.Get_Sheets().Get_Item(i);
    if (sheet.Notes.Get_Count() > 0 || sheet.HLinks.Get_Count() > 0 ||
        sheet.CondFormats.Get_Count() > 0 ||
        !TDrawingPictureReader::ReadShapes(sheet.Drawing).empty())
      return true;
  }
  return false;
}

// LibreOffice shows in our XLSX copy of every corpus XLS file with notes, links, conditional
// formats or drawings (and of a workbook of our own holding each of them, which the corpus
// lacks) the comments, links, formatted ranges, charts, pictures and shapes it shows in the
// original, sheet by sheet. Every file goes through one run of LibreOffice.
TEST(XlsFileXlsxObjectsCorpus, LibreOfficeShowsTheObjectsOfEveryXlsInItsXlsxCopy) {
  QUORVEX_REQUIRE_CORPUS();
  const std::string python = testing_paths::PythonWith("zipfile");
  if (python.empty()) GTEST_SKIP() << "python3 is not installed";
  const fs::path dir = testing_paths::UniqueTempPath("quorvex_xls_objects_lo");
  fs::create_directories(dir);
  std::vector<std::pair<std::string, TBytes>> originals = {
      {"built_objects.xls", BuiltXlsWithObjects()}};
  for (const fs::path& path : testing_paths::CorpusXlsFiles())
    originals.emplace_back(path.filename().string(), rtl::ReadFileBytes(path));
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> runs;
  for (const auto& [name, bytes] : originals) {
    SCOPED_TRACE(name);
    TXlsFile file;
    rtl::TMemoryStream copy;
    try {
      rtl::TMemoryStream in(bytes);
      file.Open(in);
      if (!HoldsObjects(file)) continue;
      file.Save(copy, TFileFormats::Xlsx);
    } catch (const EVivuZedException&) {
      continue;  // files that do not open or save are the other corpus tests' business
    }
    const fs::path original = dir / ("original_" + name);
    const fs::path copied = dir / ("copy_" + fs::path(name).stem().string() + ".xlsx");
    rtl::TFileStream(original, rtl::TFileStream::Mode::Create).Write(bytes);
    rtl::TFileStream(copied, rtl::TFileStream::Mode::Create).Write(copy.Bytes());
    names.push_back(name);
    runs.push_back({original.string()});
    runs.push_back({copied.string()});
  }
  const std::vector<std::string> shown =
      testing_paths::RunLibreOfficeEach(python, "ods", kLibreOfficeCounts, runs);
  fs::remove_all(dir);
  ASSERT_EQ(shown.size(), runs.size());
  if (!shown.empty() && shown[0] == "NO-SOFFICE\n")
    GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  std::string pictures;
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const std::string& original = shown[2 * i];
    EXPECT_EQ(original.find("not converted"), std::string::npos);
    EXPECT_EQ(shown[2 * i + 1], original);
    if (names[i] == "built_objects.xls") {
      // LibreOffice itself reads the built workbook whole: the comparison is not of two blanks.
      EXPECT_EQ(original,
                "Sheet1: comments 2 links 2 formatted ranges 3 charts 0 pictures 1 shapes 1\n"
                "Sheet2: comments 1 links 1 formatted ranges 0 charts 0 pictures 0 shapes 0\n");
    } else if (original.find("pictures 0") == std::string::npos) {
      pictures += names[i] + " ";
    }
  }
  EXPECT_FALSE(pictures.empty()) << "no corpus XLS file shows a picture in LibreOffice";
}

}  // namespace
