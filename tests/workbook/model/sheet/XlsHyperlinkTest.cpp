// What a hyperlink record points at: the kinds of target a link record holds (URL, file path
// with levels up, a place in the workbook, a moniker kept as text), its shown text and tooltip,
// and records that are cut short or name a target of no single path, which are left out.

#include <gtest/gtest.h>

#include <string>

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsHyperlink.h"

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
