// The class name a storage's CompObj stream gives: read from its Unicode or ANSI forms past
// clipboard formats of every kind, and nothing from a stream that is short, damaged or absent.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"

namespace xlsx_ole_embeddings_test {

/// Little-endian bytes of a CompObj stream, built field by field.
struct TCompObjBytes {
  // Filled strictly in call order, since every builder method appends at the end and returns the
  // object for chaining.
  std::vector<uint8_t> Bytes;
  TCompObjBytes& U32(uint32_t v) {
    // Shifting by 0, 8, 16 and 24 bits puts the lowest byte first whatever the machine's own byte
    // order: 0x71B239F4 becomes F4 39 B2 71.
    for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  TCompObjBytes& Header() {
    // Three numbers of 4 bytes and the 16 below make 28 bytes ahead of the first string; the case
    // of a header cut short writes just the first 4.
    U32(0xFFFE0001).U32(0x00000A03).U32(0xFFFFFFFF);
    Bytes.insert(Bytes.end(), 16, 0x11);  // a class id
    return *this;
  }
  /// A string of single bytes, its count (terminator included) before it.
  TCompObjBytes& Ansi(const std::string& text) {
    // "Gauge" is counted as 6 and followed by 6 bytes. Empty text would still give a count of 1
    // and a lone zero byte, unlike the Unicode form.
    U32(static_cast<uint32_t>(text.size() + 1));
    Bytes.insert(Bytes.end(), text.begin(), text.end());
    Bytes.push_back(0);
    return *this;
  }
  /// A string of UTF-16 units, its count (terminator included) before it; none for empty text.
  TCompObjBytes& Unicode(const std::u16string& text) {
    // A count of zero stands alone, with no terminator after it.
    if (text.empty()) return U32(0);
    U32(static_cast<uint32_t>(text.size() + 1));
    // Appending the terminator to the text sends it through the same loop, so it too takes two
    // bytes, low byte first: U+00F6 becomes F6 00.
    for (const char16_t c : text + u'\0') {
      Bytes.push_back(static_cast<uint8_t>(c));
      Bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return *this;
  }
};

// Written after the last ANSI string to announce the Unicode forms; a stream without it ends with
// its ANSI forms.
constexpr uint32_t kUnicodeMarker = 0x71B239F4;

// Writes a compound file in memory with the given stream beside a small "Data" stream, so the
// reader has to find its stream by name. Passing another name builds a storage that lacks CompObj.
std::vector<uint8_t> CompoundFileWith(const std::u16string& streamName, std::vector<uint8_t> data) {
  std::vector<TOle2NewEntry> entries;
  entries.emplace_back(streamName, false, -1, std::move(data));
  entries.emplace_back(u"Data", false, -1, TBytes{1, 2, 3});
  rtl::TMemoryStream out;
  TOle2File::WriteNew(out, entries);
  return out.Bytes();
}

// The literal is split because a hex escape takes every hex digit after it: in one piece, the C of
// "CompObj" would be read as part of the escape.
const std::u16string kCompObj =
    u"\x01"
    u"CompObj";

TEST(XlsxOleEmbeddings, ClassNameComesFromTheCompObjStreamOrIsEmpty) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Storage;
    std::u16string Expected;
  };
  const auto withCompObj = [](const TCompObjBytes& b) {
    return CompoundFileWith(kCompObj, b.Bytes);
  };
  std::vector<uint8_t> notCompound = {'P', 'K', 3, 4, 0, 0, 0, 0};
  // The fields run: display name, clipboard format, class name, then optionally the marker and the
  // same three in Unicode. The clipboard field is 0 for none, 0xFFFFFFFF followed by a number, or
  // the count of a name. Where both forms hold a class name they differ on purpose (Vendor.Dial.2
  // against Vendor.Dial.3), so the result shows which one was read.
  const TCase cases[] = {
      {"the Unicode form holds what the ANSI form cannot",
       withCompObj(TCompObjBytes()
                       .Header()
                       .Ansi("Gauge")
                       .U32(0)
                       .Ansi("Vend?r.Gauge.1")
                       .U32(kUnicodeMarker)
                       .Unicode(u"Gauge")
                       .U32(0)
                       .Unicode(u"Vend\u00F6r.Gauge.1")),
       u"Vend\u00F6r.Gauge.1"},
      {"an older stream ends after its ANSI forms",
       withCompObj(TCompObjBytes().Header().Ansi("Gauge").U32(0).Ansi("Vendor.Gauge.1")),
       u"Vendor.Gauge.1"},
      {"empty Unicode forms leave the ANSI name",
       withCompObj(TCompObjBytes()
                       .Header()
                       .Ansi("Gauge")
                       .U32(0)
                       .Ansi("Vendor.Gauge.1")
                       .U32(kUnicodeMarker)
                       .Unicode(u"")
                       .U32(0)
                       .Unicode(u"")),
       u"Vendor.Gauge.1"},
      {"a clipboard format by number",
       withCompObj(
           TCompObjBytes().Header().Ansi("Dial").U32(0xFFFFFFFF).U32(3).Ansi("Vendor.Dial.2")),
       u"Vendor.Dial.2"},
      {"a clipboard format by name, in both forms",
       withCompObj(TCompObjBytes()
                       .Header()
                       .Ansi("Dial")
                       .Ansi("Embed Source")
                       .Ansi("Vendor.Dial.2")
                       .U32(kUnicodeMarker)
                       .Unicode(u"Dial")
                       .Unicode(u"Embed Source")
                       .Unicode(u"Vendor.Dial.3")),
       u"Vendor.Dial.3"},
      {"a name counted past the stream's end",
       withCompObj(TCompObjBytes().Header().Ansi("Gauge").U32(0).U32(0x7FFFFFFF).U32(0)), u""},
      {"a clipboard name counted past the end",
       withCompObj(TCompObjBytes().Header().Ansi("Gauge").U32(0xFFFFFF00)), u""},
      {"a header cut short", withCompObj(TCompObjBytes().U32(0xFFFE0001)), u""},
      {"no CompObj stream", CompoundFileWith(u"CONTENTS", {1, 2}), u""},
      {"no compound file", notCompound, u""},
      {"a compound file's signature and nothing more",
       {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1},
       u""},
  };
  // Both sides are turned into UTF-8 so that a failure prints readable text, with the case's
  // description after it.
  for (const TCase& c : cases)
    EXPECT_EQ(rtl::ToUtf8(TXlsxOleEmbeddings::ClassNameOf(c.Storage)), rtl::ToUtf8(c.Expected))
        << c.What;
}

}  // namespace xlsx_ole_embeddings_test
