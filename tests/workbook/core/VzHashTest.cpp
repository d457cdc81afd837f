/*
 * Pins the hashes, text orderings and table lookups declared in VzHash.h to fixed results. One
 * 32-bit text hash connects them: u"a" gives 1867108634 from VivuZedHash, from HashCoder and from
 * the ordinal comparer alike. Switch tables find a label by hash and then compare its text, and
 * HashCoder folds the codes of several values into one. For the comparers that ignore case,
 * equality and hash code are checked together, because a hash table loses entries when equal keys
 * hash differently.
 */
#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "workbook/core/VzHash.h"

namespace {

// The published values are unsigned and the hash is a signed 32-bit number. The cast keeps the
// bits, so 0xB3DD93FA turns negative.
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

TEST(VzHash, MurmurHashMatchesThePublishedValues) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t zeros[] = {0, 0, 0, 0};
  EXPECT_EQ(VivuZedHash(abc, 3, 0), Signed(0xB3DD93FA));
  EXPECT_EQ(VivuZedHash(zeros, 4, 0), Signed(0x2362F9DE));
  // With a length of 0 the result comes from the seed alone: seed 1 gives a nonzero value, while
  // the empty text on the next line gives 0.
  EXPECT_EQ(VivuZedHash(nullptr, 0, 1), Signed(0x514E28B7));
  EXPECT_EQ(VivuZedHash(u""), 0);
  EXPECT_EQ(VivuZedHash(u"a"), 1867108634);
  EXPECT_EQ(SwitchHash(u"true"), -443751232);
  // The byte form and the text form agree for odd and even lengths.
  for (const UStringView text :
       {UStringView(u"ab"), UStringView(u"abc"), UStringView(u"\u20ACx")}) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
      // Low byte first, so U+20AC goes in as AC 20. "abc" makes six bytes, a four-byte block and a
      // two-byte tail, while "ab" fills one block exactly.
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    EXPECT_EQ(VivuZedHash(text), VivuZedHash(bytes.data(), bytes.size(), 0));
  }
}

TEST(VzHash, SwitchLabelsHashAtCompileTime) {
  static_assert(SwitchHash(u"0") == 384918240);
  static_assert(SwitchHash(u"1") == -126235597);
  static_assert(SwitchHash(u"false") == 597507163);
  static_assert(SwitchHash(u"off") == 672591644);
  static_assert(SwitchHash(u"on") == -2052619489);
  static_assert(SwitchHash(u"true") == -443751232);
  static_assert(SwitchString(u"col") == 0x636F6C);
  static_assert(SwitchString(u"xfrm") == 0x7866726D);
  // Four letters fill the 32 bits. A fifth pushes the top byte out, and that byte is added back at
  // the bottom: 0x65 + 0x61 = 0xC6.
  static_assert(SwitchString(u"abcde") == 0x626364C6);
  EXPECT_EQ(SwitchString(u""), 0);
}

TEST(VzHash, SwitchTablesConfirmTheTextAfterAHashMatch) {
  static constexpr TVzSwitchTable<6> kBooleans(
      std::array<std::u16string_view, 6>{u"0", u"1", u"false", u"off", u"on", u"true"});
  // Labels are counted from 1, which leaves 0 free to mean no match. HashOf takes the same 1-based
  // number.
  EXPECT_EQ(kBooleans.Find(u"0"), 1);
  EXPECT_EQ(kBooleans.Find(u"true"), 6);
  EXPECT_EQ(kBooleans.Find(u"TRUE"), 0);
  EXPECT_EQ(kBooleans.Find(u""), 0);
  EXPECT_EQ(kBooleans.HashOf(6), -443751232);

  // "x93146" and "x145002" share one hash: the colliding text must not take the label's branch.
  static_assert(SwitchHash(u"x93146") == SwitchHash(u"x145002"));
  static constexpr TVzSwitchTable<1> kCollision(std::array<std::u16string_view, 1>{u"x93146"});
  EXPECT_EQ(kCollision.Find(u"x93146"), 1);
  EXPECT_EQ(kCollision.Find(u"x145002"), 0);
}

TEST(VzHash, HashCoderValues) {
  EXPECT_EQ(HashCoder::GetHash({}), 17);
  // The two zeros compare equal but differ in their sign bit, so hashing the raw bits would
  // separate them.
  EXPECT_EQ(HashCoder::Hash(-0.0), HashCoder::Hash(0.0));
  EXPECT_NE(HashCoder::Hash(1.0), HashCoder::Hash(2.0));
  EXPECT_EQ(HashCoder::Hash(u""), 0);
  EXPECT_EQ(HashCoder::Hash(u"a"), 1867108634);
  EXPECT_EQ(HashCoder::HashCaseInsensitive(u"\u00C4B"), HashCoder::Hash(u"\u00E4b"));
  EXPECT_EQ(HashCoder::Hash(std::span<const uint8_t>()), 0);
  EXPECT_EQ(HashCoder::Hash(true), 1);
  // 17 is also the result for an empty list. Values are folded in one per step, so a code can be
  // continued from a partial result.
  const int32_t h1 = HashCoder::GetHashIncremental(17, 5);
  EXPECT_EQ(HashCoder::GetHash({5}), h1);
  EXPECT_EQ(HashCoder::GetHash({5, 6}), HashCoder::IncrementalHash(h1, 6));
  // Each argument contributes its code: integers themselves, texts their hash, unknown kinds 0.
  EXPECT_EQ(HashCoder::GetHashObj({5, u"a", true}),
            HashCoder::GetHash({5, HashCoder::Hash(u"a"), 1}));
  // A char16_t is one of the unknown kinds and adds 0, while the plain char below counts as a
  // one-letter text.
  EXPECT_EQ(HashCoder::GetHashObj({char16_t{'a'}, 2.5, int64_t{9}}),
            HashCoder::GetHash({0, HashCoder::Hash(2.5), HashCoder::Hash(int64_t{9})}));
  EXPECT_EQ(HashCoder::GetHashObj({'a'}), HashCoder::GetHash({HashCoder::Hash(u"a")}));
}

TEST(VzHash, OrdinalComparersOrderByLittleEndianBytes) {
  const auto& ordinal = TVzStringComparer::Ordinal();
  EXPECT_EQ(ordinal.Compare(u"ab", u"abc"), -1);
  EXPECT_EQ(ordinal.Compare(u"b", u"a"), 1);
  EXPECT_EQ(ordinal.Compare(u"a", u"ab"), -1);
  EXPECT_LT(ordinal.Compare(u"\u0200", u"\u0101"), 0);  // the low byte decides first
  EXPECT_FALSE(ordinal.Equals(u"A", u"a"));
  EXPECT_EQ(ordinal.GetHashCode(u"a"), 1867108634);

  const auto& ignoring = TVzIStringComparer::Ordinal();
  EXPECT_TRUE(ignoring.Equals(u"\u00C4", u"\u00E4"));
  EXPECT_EQ(ignoring.Compare(u"ABC", u"abc"), 0);
  // The hash is taken from the lower-case form, which keeps it in step with Equals.
  EXPECT_EQ(ignoring.GetHashCode(u"ABC"), ordinal.GetHashCode(u"abc"));
  // Addresses are compared here: both names must return the same shared object.
  EXPECT_EQ(&StringComparer::OrdinalIgnoreCase(), &ignoring);
  EXPECT_EQ(&StringComparer::InvariantCulture(), &ordinal);

  const auto& sheets = TCaseInsensitiveStringComparer::Instance();
  // Unlike the comparer above, this one keeps Ä and ä apart while still matching the ASCII letters
  // of "Sheet1" in either case.
  EXPECT_FALSE(sheets.Equals(u"\u00C4", u"\u00E4"));
  EXPECT_TRUE(sheets.Equals(u"Sheet1", u"SHEET1"));
  EXPECT_EQ(sheets.GetHashCode(u"Sheet1"), sheets.GetHashCode(u"SHEET1"));
  EXPECT_EQ(sheets.Compare(u"sheet1", u"SHEET2"), -1);
}

TEST(VzHash, HashTablesUseTheirComparers) {
  TCaseInsensitiveHashtableStrInt sheets;
  sheets[u"Sheet1"] = 0;
  EXPECT_EQ(sheets.count(u"SHEET1"), 1u);
  EXPECT_EQ(sheets.find(UStringView(u"sheet1"))->second, 0);
  EXPECT_EQ(sheets.count(u"Sh\u00C9et1"), 0u);

  StringIntHashtable entities;
  entities[u"amp"] = 38;
  EXPECT_EQ(entities.count(u"AMP"), 0u);
  EXPECT_EQ(entities.find(UStringView(u"amp"))->second, 38);
  IntStringHashtable names;
  names[38] = u"amp";
  StringStringHashtable fonts;
  fonts[u"Jpan"] = u"MS Gothic";
  EXPECT_EQ(names.at(38), u"amp");
  EXPECT_EQ(fonts.at(u"Jpan"), u"MS Gothic");
}

}  // namespace
