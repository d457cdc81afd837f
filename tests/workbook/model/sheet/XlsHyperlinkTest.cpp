// What a hyperlink record points at: the kinds of target a link record holds (URL, file path
// with levels up, a place in the workbook, a moniker kept as text), its shown text and tooltip,
// and records that are cut short or name a target of no single path, which are left out; the
// same link object as a shape's property holds it.

#include <gtest/gtest.h>

#include <string>

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

using TBytesOut = std::vector<uint8_t>;

void Put(TBytesOut& d, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(TBytesOut& d, const std::u16string& s) {
  for (char16_t c : s) Put(d, c, 2);
}
// A counted string with its closing null.
void PutCounted(TBytesOut& d, const std::u16string& s) {
  Put(d, static_cast<uint32_t>(s.size() + 1), 4);
  PutText(d, s);
  Put(d, 0, 2);
}
constexpr uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr uint8_t kFileMoniker[16] = {0x03, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
constexpr uint8_t kItemMoniker[16] = {0x04, 0x03, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

// The head of a link over rows 1..2, columns 0..1, with `flags`.
TBytesOut Head(uint32_t flags) {
  TBytesOut d;
  for (uint32_t w : {1u, 2u, 0u, 1u}) Put(d, w, 2);
  for (int i = 0; i < 16; ++i) d.push_back(0xD0);  // class id of the link object
  Put(d, 2, 4);
  Put(d, flags, 4);
  return d;
}

TBytesOut UrlLink(const std::u16string& url, const std::u16string& display,
                  const std::u16string& location) {
  TBytesOut d = Head(0x03 | (display.empty() ? 0 : 0x14) | (location.empty() ? 0 : 0x08));
  if (!display.empty()) PutCounted(d, display);
  d.insert(d.end(), kUrlMoniker, kUrlMoniker + 16);
  Put(d, static_cast<uint32_t>((url.size() + 1) * 2 + 24), 4);  // with a trailing serial block
  PutText(d, url);
  Put(d, 0, 2);
  for (int i = 0; i < 24; ++i) d.push_back(0xAB);
  if (!location.empty()) PutCounted(d, location);
  return d;
}

TBytesOut FileLink(uint16_t levelsUp, const std::string& ansi, const std::u16string& unicode) {
  TBytesOut d = Head(0x01);
  d.insert(d.end(), kFileMoniker, kFileMoniker + 16);
  Put(d, levelsUp, 2);
  Put(d, static_cast<uint32_t>(ansi.size() + 1), 4);
  d.insert(d.end(), ansi.begin(), ansi.end());
  d.push_back(0);
  Put(d, 0xFFFF, 2);
  Put(d, 0xDEAD, 2);
  for (int i = 0; i < 20; ++i) d.push_back(0);
  if (unicode.empty()) {
    Put(d, 0, 4);
  } else {
    Put(d, static_cast<uint32_t>(unicode.size() * 2 + 6), 4);
    Put(d, static_cast<uint32_t>(unicode.size() * 2), 4);
    Put(d, 3, 2);
    PutText(d, unicode);
  }
  return d;
}

TBytesOut PlaceLink(const std::u16string& location) {
  TBytesOut d = Head(0x08);
  PutCounted(d, location);
  return d;
}

TBytesOut TextMonikerLink(const std::u16string& target) {
  TBytesOut d = Head(0x01 | 0x100 | 0x20 | 0x40);
  PutCounted(d, target);
  for (int i = 0; i < 24; ++i) d.push_back(0x11);  // GUID and creation time
  return d;
}

std::string U8(const UString& s) { return rtl::ToUtf8(s); }

}  // namespace

TEST(HyperlinkReader, ReadsEachKindOfTarget) {
  struct TCase {
    const char* Name;
    TBytesOut Data;
    std::string Target, Location, Display;
  };
  const TCase cases[] = {
      {"url with text and place", UrlLink(u"http://example.com/a?b=1", u"Site", u"Top"),
       "http://example.com/a?b=1", "Top", "Site"},
      {"mail address", UrlLink(u"mailto:x@example.com", u"", u""), "mailto:x@example.com", "", ""},
      {"file two levels up", FileLink(2, "docs\\a.xls", u""), "..\\..\\docs\\a.xls", "", ""},
      {"file with a unicode path", FileLink(0, "r?sum?.xls", u"r\u00e9sum\u00e9.xls"),
       "r\u00e9sum\u00e9.xls", "", ""},
      {"place in the workbook", PlaceLink(u"Sheet2!B7"), "", "Sheet2!B7", ""},
      {"moniker kept as text", TextMonikerLink(u"\\\\server\\share\\f.xls"),
       "\\\\server\\share\\f.xls", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THyperlinkInfo info;
    ASSERT_TRUE(THyperlinkReader::ReadLink(c.Data, info));
    EXPECT_EQ(info.Range, TXlsCellRange::Create(1, 0, 2, 1));
    EXPECT_EQ(U8(info.Target), c.Target);
    EXPECT_EQ(U8(info.Location), c.Location);
    EXPECT_EQ(U8(info.Display), c.Display);
  }
}

// Every cut of a record is refused cleanly, never read past its end; a moniker that names no
// single target (an item moniker) is refused too.
TEST(HyperlinkReader, RefusesRecordsCutShortOrOfUnknownMoniker) {
  for (const TBytesOut& whole : {UrlLink(u"http://example.com/", u"Shown", u"A1"),
                                 FileLink(1, "a.xls", u"\u00e4.xls"), PlaceLink(u"Sheet1!A1")}) {
    // A cut inside the trailing serial block of a URL still holds the whole URL; only cuts
    // before the last field that is needed must fail.
    for (size_t cut = 0; cut + 1 < whole.size(); ++cut) {
      THyperlinkInfo info;
      const TBytesOut part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
      EXPECT_FALSE(THyperlinkReader::ReadLink(part, info)) << "cut at " << cut;
    }
  }
  TBytesOut item = Head(0x01);
  item.insert(item.end(), kItemMoniker, kItemMoniker + 16);
  Put(item, 0, 4);
  THyperlinkInfo info;
  EXPECT_FALSE(THyperlinkReader::ReadLink(item, info));
  // A count of characters far beyond the record allocates nothing.
  TBytesOut huge = Head(0x08);
  Put(huge, 0x7FFFFFFF, 4);
  EXPECT_FALSE(THyperlinkReader::ReadLink(huge, info));
}

TEST(HyperlinkReader, ListPairsTooltipsWithTheirLinksAndSkipsUnreadable) {
  THLinkList list;
  auto add = [&](uint16_t id, TBytesOut data) {
    list.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
  };
  auto tooltip = [](const std::u16string& text) {
    TBytesOut d;
    Put(d, BiffId::kHLinkTooltip, 2);
    for (uint32_t w : {1u, 2u, 0u, 1u}) Put(d, w, 2);
    PutText(d, text);
    Put(d, 0, 2);
    return d;
  };
  add(BiffId::kHLink, PlaceLink(u"Sheet1!A1"));
  add(BiffId::kHLinkTooltip, tooltip(u"Go home"));
  add(BiffId::kHLink, TBytesOut(10, 0));  // cut short: left out with its tooltip
  add(BiffId::kHLinkTooltip, tooltip(u"Lost"));
  add(BiffId::kHLink, UrlLink(u"http://example.com/", u"", u""));
  const std::vector<THyperlinkInfo> links = THyperlinkReader::ReadAll(list);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(U8(links[0].Tooltip), "Go home");
  EXPECT_EQ(U8(links[1].Target), "http://example.com/");
  EXPECT_TRUE(links[1].Tooltip.empty());
}

// A shape's link property holds the link object of a record (from its class id on): what the
// writer makes reads back, with or without the class id, and a package's single target splits
// into target and place and joins again.
TEST(HyperlinkReader, ShapeLinkObjectsAndPackageTargetsRoundTrip) {
  struct TCase {
    const char* Package;  // the target a package's shape link names
    std::string Target, Location;
    const char* Again;  // the target it is written back as
  };
  const TCase cases[] = {
      {"https://example.com/a#part", "https://example.com/a#part", "",
       "https://example.com/a#part"},
      {"mailto:ann@example.com", "mailto:ann@example.com", "", "mailto:ann@example.com"},
      {"#Other!B2", "", "Other!B2", "#Other!B2"},
      {"../docs/report.xlsx#Sheet1!A1", "..\\docs\\report.xlsx", "Sheet1!A1",
       "../docs/report.xlsx#Sheet1!A1"},
      {"C:\\data\\book.xls", "C:\\data\\book.xls", "", "C:\\data\\book.xls"},
      // A file is named by its escapes decoded; a URL keeps its own.
      {"My%20Docs/report%20one.xlsx", "My Docs\\report one.xlsx", "",
       "My%20Docs/report%20one.xlsx"},
      {"Caf%C3%A9%2350.xlsx#Sheet1!A1", "Caf\u00e9#50.xlsx", "Sheet1!A1",
       "Caf%C3%A9%2350.xlsx#Sheet1!A1"},
      {"50%.xlsx", "50%.xlsx", "", "50%25.xlsx"},
      {"C:\\My%20Docs\\a.xls", "C:\\My Docs\\a.xls", "", "C:\\My%20Docs\\a.xls"},
      {"\\\\server\\share\\a%20b.xls", "\\\\server\\share\\a b.xls", "",
       "\\\\server\\share\\a%20b.xls"},
      {"https://example.com/a%20b", "https://example.com/a%20b", "", "https://example.com/a%20b"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Package);
    THyperlinkInfo given;
    THyperlinkReader::ReadPackageTarget(rtl::FromUtf8(c.Package), given);
    const TBytesOut object = THyperlinkWriter::LinkObject(given);
    ASSERT_FALSE(object.empty());
    for (const size_t skip : {size_t{0}, size_t{16}}) {  // with and without the class id
      THyperlinkInfo read;
      ASSERT_TRUE(THyperlinkReader::ReadLinkObject(TByteSpan(object).subspan(skip), read));
      EXPECT_EQ(U8(read.Target), c.Target);
      EXPECT_EQ(U8(read.Location), c.Location);
      EXPECT_EQ(U8(THyperlinkWriter::PackageTarget(read)), c.Again);
    }
  }
  EXPECT_TRUE(THyperlinkWriter::LinkObject(THyperlinkInfo{}).empty());
}

// The link property of a shape as read from an OPT record: bounded by the record, a body that
// does not read is left out (with the rest of the shape's properties still read), and never a
// read past the bytes.
TEST(HyperlinkReader, ShapeLinkPropertyIsBoundedByItsRecord) {
  THyperlinkInfo link;
  link.Target = u"https://example.com/";
  link.Location = u"Top";
  const TBytesOut object = THyperlinkWriter::LinkObject(link);
  const auto record = [](const TBytesOut& data) {
    return TDrawing::PropertyRecord({}, {{0x0380, TDrawing::PropertyText(u"Logo")},
                                         {0x0382, data},
                                         {0x038D, TDrawing::PropertyText(u"Visit")}});
  };
  TDrawingShapeInfo whole;
  TDrawingPictureReader::ReadProperties(record(object), whole);
  EXPECT_EQ(U8(whole.Name), "Logo");
  EXPECT_EQ(U8(whole.Link.Target), "https://example.com/");
  EXPECT_EQ(U8(whole.Link.Location), "Top");
  EXPECT_EQ(U8(whole.Link.Tooltip), "Visit");

  // Every cut of the link object within a whole record: no link, the name still read.
  for (size_t cut = 0; cut + 1 < object.size(); ++cut) {
    TDrawingShapeInfo info;
    TDrawingPictureReader::ReadProperties(
        record(TBytesOut(object.begin(), object.begin() + static_cast<ptrdiff_t>(cut))), info);
    EXPECT_TRUE(info.Link.Target.empty() && info.Link.Location.empty()) << "cut at " << cut;
    EXPECT_EQ(U8(info.Name), "Logo") << "cut at " << cut;
  }

  // The record cut short, so that the link's stated length passes its end: nothing of it is
  // read, and so is nothing after it.
  TBytesOut cut = record(object);
  cut.resize(cut.size() - 20);
  const uint32_t length = static_cast<uint32_t>(cut.size() - 8);
  for (int i = 0; i < 4; ++i) cut[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  TDrawingShapeInfo info;
  TDrawingPictureReader::ReadProperties(cut, info);
  EXPECT_EQ(U8(info.Name), "Logo");
  EXPECT_TRUE(info.Link.Target.empty());
  EXPECT_TRUE(info.Link.Tooltip.empty());
}
