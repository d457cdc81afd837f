// The embedded empty-workbook templates: the archive and its six compound files, the first
// generation's "Workbook" stream record by record against its table (ids, order, values, the
// sheet offset 1,758, DEFCOLWIDTH at 1,942, 2,021 bytes), the later generations' record layout,
// the v2007 container's layout, the property sets, and an independent reader's view of them all.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "resources/EmptyFiles.h"
#include "rtl/Streams.h"
#include "tests/support/TemplateFiles.h"
#include "tests/support/TestPaths.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xls/_UOle2Properties.h"
#include "workbook/xlsx/package/Zippy.h"

namespace {

using Bytes = std::vector<uint8_t>;

using template_files::kEntries;
// Uncompressed file sizes, index for index with kEntries. Each is a whole number of 512-byte
// sectors including the header, such as 14848 = 29 * 512.
const size_t kSizes[] = {14848, 15872, 22016, 25088, 26112, 26112};
const UString kSummary = UString(u"\x05") + u"SummaryInformation";
// The control character needs a literal of its own: D is a hex digit, so "\x05D" in one literal
// would be read as the single character 0x5D. The same goes for the C after \x01 below.
const UString kDocSummary = UString(u"\x05") + u"DocumentSummaryInformation";
const UString kCompObj = UString(u"\x01") + u"CompObj";

using template_files::Stream;
using template_files::Templates;

// One record as read: its id, its body without the four-byte header, and the position of that
// header in the workbook stream. The offset tests rely on it being the header's position, not the
// body's.
struct Record {
  uint16_t id;
  Bytes data;
  int64_t offset;
};

/// The records of a workbook stream up to the end of the last section.
std::vector<Record> Records(const Bytes& workbook) {
  TMemoryBiffStream stream(workbook);
  TEncryptionData encryption;
  TBinRecordLoader loader(stream, encryption);
  std::vector<Record> out;
  // The callback gets each section's BOF already read, so it is stored first and the rest of the
  // section is then pulled in by hand. The EOF record (0x000A) is stored too before the loop ends,
  // and returning true lets the loader go on to the next section. The result is one flat list,
  // globals first and then the sheet.
  loader.LoadSections([&](const TBofInfo&, TLoadedRecord& bof) {
    out.push_back({bof.Id, std::move(bof.Data), bof.Offset});
    for (;;) {
      TLoadedRecord r = loader.LoadRecord();
      out.push_back({r.Id, std::move(r.Data), r.Offset});
      if (r.Id == 0x000A) return true;
    }
  });
  return out;
}

// Turns hex digits into bytes. Spaces only group the digits for the reader, so "fe1c cd07" and "fe
// 1c cd 07" both give FE 1C CD 07. Digits are taken in pairs, and a single digit left at the end
// is dropped without notice, so table texts need an even count.
Bytes Hex(std::string_view text) {
  Bytes b;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return b;
}

// Writes each UTF-16 unit low byte first, as BIFF stores it: the euro sign U+20AC becomes AC 20.
Bytes Utf16(std::u16string_view text) {
  Bytes b;
  for (char16_t c : text) {
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

TEST(EmptyFiles, TheArchiveHoldsSixCompoundFilesInOrder) {
  const auto archive = EmptyFiles::Archive();
  auto stream = std::make_unique<rtl::TMemoryStream>(Bytes(archive.begin(), archive.end()));
  TZippyReader zip(true);
  zip.Open(std::move(stream));
  ASSERT_EQ(zip.Files().Count(), 6);
  for (int32_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const TZipFileInfo& info = zip.Files().GetItemsByIndex(i);
    EXPECT_EQ(info.FileName, kEntries[i]);
    // Method 8 is Deflate in the ZIP format.
    EXPECT_EQ(info.CompressionMethod, 8);
    const Bytes& file = Templates().at(info.FileName);
    // This has to stop the test on a mismatch, since the signature comparison below reads from the
    // start of the file without checking its length.
    ASSERT_EQ(file.size(), kSizes[i]);
    EXPECT_TRUE(std::equal(std::begin(TOle2Header::kSignature), std::end(TOle2Header::kSignature),
                           file.begin()));
    rtl::TMemoryStream memory(file);
    TOle2File ole(memory);
    std::vector<UString> names;
    // A stream's path separates its parts with NUL characters, and the text after the last one is
    // the stream's own name. When a path has no NUL, rfind gives npos, and npos + 1 wraps to 0, so
    // the whole path is kept.
    for (const UString& path : ole.ListStreams())
      names.push_back(path.substr(path.rfind(u'\0') + 1));
    std::vector<UString> expected = {kDocSummary, kSummary, u"Workbook"};
    // Of the six files, just the second carries a CompObj stream. Both lists are sorted before
    // comparing, so the order of the directory entries does not matter.
    if (i == 1) expected.insert(expected.begin(), kCompObj);
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

TEST(EmptyFiles, EachGenerationFindsItsEntryAndOthersTheFirst) {
  for (int32_t format = 0; format < 6; ++format)
    EXPECT_EQ(UString(EmptyFiles::EntryName(static_cast<TExcelFileFormat>(format))),
              kEntries[format]);
  // Values outside the six known formats, negative ones included, fall back to the first entry.
  for (int32_t other : {6, -1, 100})
    EXPECT_EQ(UString(EmptyFiles::EntryName(static_cast<TExcelFileFormat>(other))), kEntries[0]);
}

/// The first generation's records as its table gives them; an empty text marks a record checked
/// on its own below.
struct Expected {
  uint16_t id;
  // Three cases: nullptr stands for a record without a body, kChecked leaves the body out of the
  // table comparison, and other texts are the full body in hex.
  const char* hex;
};
// Recognised by its address, not by its content, so rows must name kChecked itself and not spell
// out an empty literal.
const char* const kChecked = "";

// The row order is part of the test. Later checks address records by position: 4 for the 0x005C
// record, 26 to 33 for the formats, 34 to 54 for the XFs and 68 for the sheet's BOF, so a row
// added or removed shifts them. The 0x0085 row begins with de060000, which read low byte first is
// 0x06DE = 1758, the position of that BOF.
const Expected kV2003[] = {
    {0x0809, "0006 0500 fe1c cd07 c1400000 06010000"},
    {0x00E1, "b004"},
    {0x00C1, "0000"},
    {0x00E2, nullptr},
    {0x005C, kChecked},
    {0x0042, "b004"},
    {0x0161, "0000"},
    {0x01C0, nullptr},
    {0x013D, "0100"},
    {0x009C, "0e00"},
    {0x0019, "0000"},
    {0x0012, "0000"},
    {0x0013, "0000"},
    {0x01AF, "0000"},
    {0x01BC, "0000"},
    {0x003D, "e001 8700 0c4e 7431 3800 0000 0000 0100 5802"},
    {0x0040, "0000"},
    {0x008D, "0000"},
    {0x0022, "0000"},
    {0x000E, "0100"},
    {0x01B7, "0000"},
    {0x00DA, "0000"},
    {0x0031, "c800 0000 ff7f 9001 0000 00 00 00 00 05 01 41007200690061006c00"},
    {0x0031, "c800 0000 ff7f 9001 0000 00 00 00 00 05 01 41007200690061006c00"},
    {0x0031, "c800 0000 ff7f 9001 0000 00 00 00 00 05 01 41007200690061006c00"},
    {0x0031, "c800 0000 ff7f 9001 0000 00 00 00 00 05 01 41007200690061006c00"},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x041E, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x00E0, kChecked},
    {0x0293, "1080 03 ff"},
    {0x0293, "1180 06 ff"},
    {0x0293, "1280 04 ff"},
    {0x0293, "1380 07 ff"},
    {0x0293, "0080 00 ff"},
    {0x0293, "1480 05 ff"},
    {0x0160, "0000"},
    {0x0085, "de060000 00 00 06 00 536865657431"},
    {0x008C, "2200 2200"},
    {0x01C1, "c101 0000 60690100"},
    {0x00FC, "00000000 00000000"},
    {0x00FF, "0800"},
    {0x000A, nullptr},
    // The sheet.
    {0x0809, "0006 1000 fe1c cd07 c1400000 06010000"},
    {0x020B, "00000000 00000000 00000000 96070000"},
    {0x000D, "0100"},
    {0x000C, "6400"},
    {0x000F, "0100"},
    {0x0011, "0000"},
    {0x0010, "fca9f1d24d62503f"},
    {0x005F, "0100"},
    {0x002A, "0000"},
    {0x002B, "0000"},
    {0x0082, "0100"},
    {0x0080, "0000 0000 0000 0000"},
    {0x0225, "0000 ff00"},
    {0x0081, "c104"},
    {0x0014, nullptr},
    {0x0015, nullptr},
    {0x0083, "0000"},
    {0x0084, "0000"},
    {0x00A1, "0000 ff00 0100 0100 0100 0400 0000 0000 0000000000000000 0000000000000000 0000"},
    {0x0055, "0a00"},
    {0x0200, "00000000 00000000 0000 0000 0000"},
    {0x023E, "b606 0000 0000 4000 0000 0000 0000 00000000"},
    {0x001D, "03 0000 0000 0000 0100 0000 0000 00 00"},
    {0x00EF, "0000 3700 0000"},
    {0x000A, nullptr},
};

TEST(EmptyFiles, TheFirstGenerationsWorkbookStreamIsItsRecordTable) {
  const Bytes workbook = Stream(Templates().at(kEntries[0]), u"Workbook");
  ASSERT_EQ(workbook.size(), 4096u);
  const std::vector<Record> records = Records(workbook);
  // The loop indexes both lists with the same i, so unequal counts must end the test here.
  ASSERT_EQ(records.size(), std::size(kV2003));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "record " << i << " id 0x" << std::hex << kV2003[i].id);
    EXPECT_EQ(records[i].id, kV2003[i].id);
    // This compares pointers; see kChecked. A nullptr row passes the test too and is compared with
    // an empty body.
    if (kV2003[i].hex != kChecked) {
      EXPECT_EQ(records[i].data, Hex(kV2003[i].hex ? kV2003[i].hex : ""));
    }
  }
  // 68 globals records, the sheet at 1,758, DEFCOLWIDTH at 1,942, 2,021 bytes, then zeros.
  EXPECT_EQ(records[68].id, 0x0809);
  EXPECT_EQ(records[68].offset, 1758);
  // DEFCOLWIDTH is the twentieth record of the sheet section, hence 19 places after its BOF.
  EXPECT_EQ(records[68 + 19].offset, 1942);
  // The last record is an EOF with no body, so its offset plus the four header bytes is where the
  // record data ends. The other 2,075 bytes up to 4,096 are zeros; 4,096 is the size from which a
  // compound file keeps a stream in ordinary sectors instead of the mini stream.
  EXPECT_EQ(records.back().offset + 4, 2021);
  EXPECT_TRUE(
      std::all_of(workbook.begin() + 2021, workbook.end(), [](uint8_t b) { return b == 0; }));

  const Bytes& writeAccess = records[4].data;
  ASSERT_EQ(writeAccess.size(), 112u);
  // A character count of 6 and a flag byte of 0 for 8-bit characters. The text therefore fills
  // bytes 3 to 8, which are not compared, and the spaces begin at byte 9.
  EXPECT_EQ(Bytes(writeAccess.begin(), writeAccess.begin() + 3), Hex("0600 00"));
  EXPECT_TRUE(
      std::all_of(writeAccess.begin() + 9, writeAccess.end(), [](uint8_t b) { return b == ' '; }));

  // In id order, the order the format list writes them.
  const std::pair<int, std::u16string_view> formats[] = {
      {5, u"#,##0\\ \"€\";\\-#,##0\\ \"€\""},
      {6, u"#,##0\\ \"€\";[Red]\\-#,##0\\ \"€\""},
      {7, u"#,##0.00\\ \"€\";\\-#,##0.00\\ \"€\""},
      {8, u"#,##0.00\\ \"€\";[Red]\\-#,##0.00\\ \"€\""},
      {41, u"_-* #,##0\\ _€_-;\\-* #,##0\\ _€_-;_-* \"-\"\\ _€_-;_-@_-"},
      {42, u"_-* #,##0\\ \"€\"_-;\\-* #,##0\\ \"€\"_-;_-* \"-\"\\ \"€\"_-;_-@_-"},
      {43, u"_-* #,##0.00\\ _€_-;\\-* #,##0.00\\ _€_-;_-* \"-\"??\\ _€_-;_-@_-"},
      {44, u"_-* #,##0.00\\ \"€\"_-;\\-* #,##0.00\\ \"€\"_-;_-* \"-\"??\\ \"€\"_-;_-@_-"},
  };
  for (size_t i = 0; i < std::size(formats); ++i) {
    SCOPED_TRACE(testing::Message() << "FORMAT " << formats[i].first);
    // The body is the format id, the length in UTF-16 units, the flag 0x01 for 16-bit characters,
    // then the text. The high bytes of id and length are fixed at zero, so both must stay below
    // 256. Format 5 has 23 characters, which makes 5 + 46 = 51 bytes.
    Bytes expected = {static_cast<uint8_t>(formats[i].first), 0,
                      static_cast<uint8_t>(formats[i].second.size()), 0, 0x01};
    const Bytes text = Utf16(formats[i].second);
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(records[26 + i].data, expected);
  }

  // XFs: font, format, parent (4095 for styles), style bit, attribute byte; all locked, general
  // and bottom aligned, no borders, pattern colours 64 and 65.
  struct Xf {
    int font, format, parent;
    bool style;
    uint8_t attributes;
  };
  std::vector<Xf> xfs = {{0, 0, 4095, true, 0x00}};
  // XFs 1 and 2 use font 1, XFs 3 and 4 use font 2, and the other ten use font 0. With the first
  // style, the one cell XF and the five number styles added below, this makes the 21 XF rows of
  // the table.
  for (int i = 1; i <= 14; ++i) xfs.push_back({i <= 2 ? 1 : i <= 4 ? 2 : 0, 0, 4095, true, 0xF4});
  xfs.push_back({0, 0, 0, false, 0x00});
  for (int format : {43, 41, 44, 42, 9}) xfs.push_back({1, format, 4095, true, 0xF8});
  for (size_t i = 0; i < xfs.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "XF " << i);
    // Bit 0 is the lock, bit 2 marks a style, and the parent fills the upper twelve bits. A style
    // gives 0xFFF0 | 0x0004 | 0x0001 = 0xFFF5, stored as F5 FF, while the cell XF with parent 0
    // gives 0x0001.
    const int flags = 0x0001 | (xfs[i].style ? 0x0004 : 0) | (xfs[i].parent << 4);
    // The closing C0 20 packs the two pattern colours into seven bits each: 64 | 65 << 7 = 0x20C0,
    // low byte first.
    Bytes expected = {static_cast<uint8_t>(xfs[i].font),
                      0,
                      static_cast<uint8_t>(xfs[i].format),
                      0,
                      static_cast<uint8_t>(flags),
                      static_cast<uint8_t>(flags >> 8),
                      0x20,
                      0,
                      0,
                      xfs[i].attributes,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0,
                      0xC0,
                      0x20};
    EXPECT_EQ(records[34 + i].data, expected);
  }
}

TEST(EmptyFiles, TheFirstGenerationsPropertySetsHoldTheirValues) {
  const Bytes& file = Templates().at(kEntries[0]);
  rtl::TMemoryStream memory(file);
  TOle2File ole(memory);
  ASSERT_TRUE(ole.SelectStream(kSummary));
  EXPECT_EQ(ole.Get_Length(), 168);
  TOle2Properties summary;
  summary.Load(ole, false, 0);
  EXPECT_EQ(summary.GetValueAsString(1), u"1252");
  EXPECT_EQ(summary.GetValueAsString(18), u"Quorvex");
  EXPECT_EQ(summary.GetValueAsString(12), u"2004-05-16T18:44:46Z");
  EXPECT_EQ(summary.GetValueAsString(13), u"2004-05-16T18:45:50Z");
  EXPECT_EQ(summary.GetValueAsString(19), u"0");
  EXPECT_EQ(summary.Properties().size(), 5u);

  ASSERT_TRUE(ole.SelectStream(kDocSummary));
  EXPECT_EQ(ole.Get_Length(), 4096);
  const Bytes raw = ole.ReadAll();
  // The section starts at byte 48, after the 28-byte header and one 20-byte entry that holds the
  // section's id and offset. Its 200 bytes end at 248, from where the padding must be zero.
  EXPECT_EQ(raw[48] | (raw[49] << 8), 200);  // the section's size
  EXPECT_TRUE(std::all_of(raw.begin() + 248, raw.end(), [](uint8_t b) { return b == 0; }));
  ASSERT_TRUE(ole.SelectStream(kDocSummary));
  TOle2Properties doc;
  doc.Load(ole, false, 0);
  EXPECT_EQ(doc.Properties().size(), 9u);
  EXPECT_EQ(doc.GetValueAsString(15), u"");
  EXPECT_EQ(doc.GetValueAsString(23), u"593645");
  for (uint32_t id : {11u, 16u, 19u, 22u}) EXPECT_EQ(doc.GetValueAsString(id), u"FALSE") << id;
  EXPECT_EQ(doc.GetValueAsString(13), u"Sheet1");
  // A property holding several values comes back as one text joined with semicolons: here the
  // heading, followed by the number of parts listed under it.
  EXPECT_EQ(doc.GetValueAsString(12), u"Hojas de c\u00e1lculo;1");
}

/// Follows a FAT chain in a file's raw bytes; the number of sectors in it.
int ChainLength(const Bytes& file, uint32_t start) {
  // The header's sector list starts at byte 76, and its first entry names the first FAT sector. No
  // other FAT sector is read, so this works for sector numbers below 128, as 512 bytes hold 128
  // entries. The V2007 file, with 30 sectors after its header, stays well inside that.
  const uint32_t fatSector = file[76] | (file[77] << 8) | (file[78] << 16) | (file[79] << 24);
  auto fat = [&](uint32_t s) {
    // Sector 0 begins after the 512-byte header, so sector n starts at 512 + n * 512.
    const size_t at = 512 + fatSector * 512 + s * 4;
    return static_cast<uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                 (file[at + 3] << 24));
  };
  int n = 0;
  // Values from 0xFFFFFFFA up are markers such as end of chain, not sectors. The limit of 100
  // makes a chain that loops back on itself end with a wrong count instead of hanging the test.
  for (uint32_t s = start; s < 0xFFFFFFFA && n < 100; s = fat(s)) ++n;
  return n;
}

TEST(EmptyFiles, TheV2007ContainerKeepsItsLayout) {
  const Bytes& file = Templates().at(kEntries[1]);
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) |
                                 (file[at + 3] << 24));
  };
  EXPECT_EQ(ChainLength(file, u32(48)), 2);  // directory sectors
  EXPECT_EQ(u32(64), 1u);                    // MiniFAT sectors
  EXPECT_EQ(ChainLength(file, u32(60)), 1);
  // The root entry is the first 128-byte entry of the directory, and its stream size at byte 120
  // is the size of the mini stream.
  const size_t root = 512 + u32(48) * 512;
  // The mini stream is cut into 64-byte sectors: the streams of 200, 224 and 114 bytes checked
  // below take 256 + 256 + 128 = 640.
  EXPECT_EQ(u32(root + 120), 640u);  // the mini stream
  rtl::TMemoryStream memory(file);
  TOle2File ole(memory);
  for (const auto& [name, size] :
       {std::pair{kSummary, 200}, std::pair{kDocSummary, 224}, std::pair{kCompObj, 114}}) {
    ASSERT_TRUE(ole.SelectStream(name));
    EXPECT_EQ(ole.Get_Length(), size);
  }
  ASSERT_TRUE(ole.SelectStream(kSummary));
  TOle2Properties summary;
  summary.Load(ole, false, 0);
  EXPECT_EQ(summary.GetValueAsString(18), u"Quorvex");
}

/// The checksum the XFCRC record holds over the XF records' data.
uint32_t XfChecksum(const std::vector<const Bytes*>& xfs) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i << 24;
    // Shifts the byte out from its top bit and folds in 0xAF whenever a set bit leaves. For i = 1
    // only the eighth shift pushes a bit out, so table[1] is 0xAF.
    for (int bit = 0; bit < 8; ++bit) v = (v & 0x80000000u) ? (v << 1) ^ 0xAF : v << 1;
    table[i] = v & 0xFFFF;
  }
  uint32_t crc = 0;
  // The checksum starts at 0, has no final inversion and runs on from one record to the next, so
  // the order of the XF records matters, while their ids and lengths do not enter.
  for (const Bytes* data : xfs)
    for (uint8_t b : *data) crc = (crc << 8) ^ table[(crc >> 24) ^ b];
  return crc;
}

TEST(EmptyFiles, LaterGenerationsShareOneRecordLayout) {
  // The byte expected at position 13 of the globals' BOF, for generations 1 to 5. The last two
  // share 0x08, so this byte cannot tell them apart.
  const uint8_t lastSaved[] = {0x04, 0x06, 0x07, 0x08, 0x08};
  for (int g = 1; g < 6; ++g) {
    SCOPED_TRACE(testing::Message() << "generation " << g);
    const std::vector<Record> records = Records(Stream(Templates().at(kEntries[g]), u"Workbook"));
    std::map<uint16_t, int> globals, sheet;
    size_t i = 0;
    // Everything before the first EOF belongs to the globals. The next loop steps over that EOF
    // and counts the rest, the sheet's BOF and EOF included. Reading a missing id through the map
    // gives 0, which is what the check for an absent PLS record relies on.
    for (; records[i].id != 0x000A; ++i) ++globals[records[i].id];
    for (++i; i < records.size(); ++i) ++sheet[records[i].id];
    EXPECT_EQ(globals[0x0031], 21);
    EXPECT_EQ(globals[0x041E], 8);
    EXPECT_EQ(globals[0x00E0], 62);
    EXPECT_EQ(globals[0x087C], 1);
    // The count equals that of the XF records, one extension for each; the 0x0892 records match
    // the 0x0293 styles in the same way.
    EXPECT_EQ(globals[0x087D], 62);
    EXPECT_EQ(globals[0x0293], 47);
    EXPECT_EQ(globals[0x0892], 47);
    for (uint16_t id : {0x088E, 0x089A, 0x08A3, 0x0863, 0x0896, 0x089B, 0x088C, 0x0085})
      EXPECT_EQ(globals[id], 1) << std::hex << id;
    for (uint16_t id : {0x0026, 0x0027, 0x0028, 0x0029, 0x089C, 0x088B, 0x0867, 0x0055})
      EXPECT_EQ(sheet[id], 1) << std::hex << id;
    EXPECT_EQ(sheet[0x004D], g == 4 ? 1 : 0);  // PLS
    EXPECT_EQ(records[0].data.size(), 16u);
    EXPECT_EQ(records[0].data[13], lastSaved[g - 1]);

    // The pointers refer into records, which must not change while they are in use. The checksum
    // is compared only after the loop, when all XF bodies have been gathered.
    std::vector<const Bytes*> xfs;
    const Bytes* crc = nullptr;
    for (size_t r = 0; r < records.size(); ++r) {
      if (records[r].id == 0x00E0) xfs.push_back(&records[r].data);
      if (records[r].id == 0x087C) crc = &records[r].data;
      if (records[r].id == 0x0293) {
        // A style's extension must follow it directly. Looking one record ahead stays in range
        // because a section ends with an EOF, never with a style.
        EXPECT_EQ(records[r + 1].id, 0x0892);
      }
      if (records[r].id == 0x0085) {  // the sheet offset names the sheet's BOF
        const int64_t offset = records[r].data[0] | (records[r].data[1] << 8);
        // The search starts at the second record to pass over the globals' own BOF. Two bytes are
        // enough for the offset, as these streams are 12,288 bytes long.
        const auto bof = std::find_if(records.begin() + 1, records.end(),
                                      [](const Record& x) { return x.id == 0x0809; });
        EXPECT_EQ(bof->offset, offset);
      }
    }
    ASSERT_NE(crc, nullptr);
    EXPECT_EQ((*crc)[14] | ((*crc)[15] << 8), 62);
    // The body holds the XF count at byte 14 and the checksum at bytes 16 to 19, low byte first.
    // The cast keeps the top byte from being shifted into the sign of an int.
    const uint32_t stored = (*crc)[16] | ((*crc)[17] << 8) | ((*crc)[18] << 16) |
                            (static_cast<uint32_t>((*crc)[19]) << 24);
    EXPECT_EQ(stored, XfChecksum(xfs));
  }
}

TEST(EmptyFilesCrossCheck, IndependentReadersOpenEveryTemplate) {
  const std::string python = testing_paths::PythonWith("olefile, xlrd");
  if (python.empty()) GTEST_SKIP() << "python3-olefile and python3-xlrd are not installed";
  const auto dir = testing_paths::UniqueTempPath("quorvex_empty_files");
  std::filesystem::create_directories(dir);
  const auto archive = EmptyFiles::Archive();
  rtl::WriteFileAtomically(dir / "EmptyFiles.zip", Bytes(archive.begin(), archive.end()), false);
  // Prints one line per archive entry, in archive order. The control characters in stream names
  // become the digits 5 and 1 so that they can be compared as plain text, and sorting then puts
  // 1CompObj in front.
  const std::string script = R"(
import io, sys, zipfile, olefile, xlrd
z = zipfile.ZipFile(sys.argv[1])
for name in z.namelist():
    data = z.read(name)
    ole = olefile.OleFileIO(io.BytesIO(data))
    streams = sorted("%s=%d" % ("/".join(e).replace("\x05", "5").replace("\x01", "1"),
                                ole.get_size("/".join(e))) for e in ole.listdir())
    meta = ole.get_metadata()
    book = xlrd.open_workbook(file_contents=data, formatting_info=True)
    sheet = book.sheet_by_index(0)
    formats = ",".join(str(k) for k in sorted(book.format_map) if k in (5, 6, 7, 8, 41, 42, 43, 44))
    print(name, len(data), " ".join(streams), meta.codepage, meta.creating_application.decode(),
          meta.create_time.isoformat(), book.biff_version, book.nsheets, sheet.name, sheet.nrows,
          sheet.ncols, len(book.font_list), book.font_list[0].name, len(book.xf_list),
          book.datemode, len(book.style_name_map), formats)
)";
  const std::string out =
      testing_paths::RunPython(python, script, {(dir / "EmptyFiles.zip").string()});
  // Removed before the comparison, so a mismatch leaves no files behind.
  std::filesystem::remove_all(dir);
  // The part common to the five later files. It shows 22 fonts for 21 FONT records because xlrd
  // fills the unused font index 4 with a placeholder; the first file has just four fonts and never
  // reaches that index.
  const std::string later =
      " 5DocumentSummaryInformation=224 5SummaryInformation=200 Workbook=12288 1252 Quorvex "
      "2004-05-16T18:44:46 80 1 Sheet1 0 0 22 Calibri 62 0 47 5,6,7,8,41,42,43,44\n";
  const std::string expected =
      "EmptyWorkbook.xls 14848 5DocumentSummaryInformation=4096 5SummaryInformation=168 "
      "Workbook=4096 1252 Quorvex 2004-05-16T18:44:46 80 1 Sheet1 0 0 4 Arial 21 0 6 "
      "5,6,7,8,41,42,43,44\n"
      "EmptyWorkbook2007.xls 15872 1CompObj=114" +
      later + "EmptyWorkbook2010.xls 22016" + later + "EmptyWorkbook2013.xls 25088" + later +
      "EmptyWorkbook2016.xls 26112" + later + "EmptyWorkbook2019.xls 26112" + later;
  EXPECT_EQ(out, expected);
}

}  // namespace
