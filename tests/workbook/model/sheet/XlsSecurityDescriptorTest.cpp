#include <gtest/gtest.h>

#include <string>

#include "workbook/model/sheet/XlsSecurityDescriptor.h"

namespace {

std::string SdUtf8(const std::optional<UString>& text) {
  return text ? rtl::ToUtf8(*text) : std::string("(none)");
}

// "Everyone" as owner, group and the one allowed user, laid out by hand: header, access list
// (one ACE allowing right 1), owner, group.
const TBytes kEveryoneMayEdit = {
    0x01, 0x00, 0x04, 0x80,                          // revision, control: self-relative, list
    0x30, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00,  // owner at 48, group at 60
    0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // no audit list, access list at 20
    0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,  // list: revision 2, 28 bytes, one ACE
    0x00, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00,  // allowed, no flags, 20 bytes, mask 1
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // S-1-1-0
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // owner
    0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // group
};

TBytes Patched(TBytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

}  // namespace

TEST(SecurityDescriptor, TextBecomesTheBytesLaidOutByHand) {
  EXPECT_EQ(TSecurityDescriptor::FromText(u"O:WDG:WDD:(A;;CC;;;WD)"), kEveryoneMayEdit);
  EXPECT_EQ(SdUtf8(TSecurityDescriptor::ToText(kEveryoneMayEdit)), "O:WDG:WDD:(A;;CC;;;WD)");
}

// Each text goes to bytes and back to the text on the right, which goes to the same bytes again.
TEST(SecurityDescriptor, TextRoundTripsThroughBytes) {
  const struct {
    const char16_t* text;
    const char* back;
  } cases[] = {
      {u"O:WDG:WDD:(A;;CC;;;WD)", "O:WDG:WDD:(A;;CC;;;WD)"},
      {u"O:BAG:SYD:(A;;FA;;;BA)(A;;FR;;;AU)(A;;KA;;;SY)",
       "O:BAG:SYD:(A;;FA;;;BA)(A;;FR;;;AU)(A;;KA;;;SY)"},
      // SIDs of well-known names come back as the names; masks as letters where they can.
      {u"O:S-1-5-32-544G:S-1-5-18D:(A;;0x1;;;S-1-1-0)", "O:BAG:SYD:(A;;CC;;;WD)"},
      {u"  o:wdg:wdd:(a;oi;cc;;;wd) ", "O:WDG:WDD:(A;OI;CC;;;WD)"},
      // Deny before allow, inheritance flags, the list's own flags, a domain user.
      {u"O:S-1-5-21-1004336348-1177238915-682003330-1001G:S-1-5-21-1004336348-1177238915-"
       u"682003330-513D:PAI(D;OICI;WDWO;;;S-1-5-21-1004336348-1177238915-682003330-1002)"
       u"(A;OICIIOID;GA;;;CO)(A;NPSAFA;RPWPCCDCLCSWDTLOCRSDRC;;;IU)",
       "O:S-1-5-21-1004336348-1177238915-682003330-1001G:S-1-5-21-1004336348-1177238915-"
       "682003330-513D:PAI(D;OICI;WDWO;;;S-1-5-21-1004336348-1177238915-682003330-1002)"
       "(A;OICIIOID;GA;;;CO)(A;NPSAFA;CCDCLCSWRPWPDTLOCRSDRC;;;IU)"},
      // Fifteen sub-authorities, the most a SID holds, the last of them the largest.
      {u"D:(A;;GRGX;;;S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-4294967295)",
       "D:(A;;GRGX;;;S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-4294967295)"},
      // An authority past 32 bits, a SID without sub-authorities.
      {u"O:S-1-0x123456789ABCG:S-1-5", "O:S-1-0x123456789abcG:S-1-5"},
      // Bits without a letter, an empty mask.
      {u"D:AR(A;;0x10000200;;;WD)(D;;;;;AN)", "D:AR(A;;0x10000200;;;WD)(D;;;;;AN)"},
      // A list without ACEs, the null list, the owner alone.
      {u"G:BUD:", "G:BUD:"},
      {u"D:PNO_ACCESS_CONTROL", "D:PNO_ACCESS_CONTROL"},
      {u"O:BA", "O:BA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rtl::ToUtf8(c.text));
    const std::optional<TBytes> bytes = TSecurityDescriptor::FromText(c.text);
    ASSERT_TRUE(bytes);
    const std::optional<UString> back = TSecurityDescriptor::ToText(*bytes);
    EXPECT_EQ(SdUtf8(back), c.back);
    if (back) EXPECT_EQ(TSecurityDescriptor::FromText(*back), bytes);
  }
}

TEST(SecurityDescriptor, TextsWithWhatItDoesNotKnowAreRefused) {
  const char16_t* const cases[] = {
      u"",
      u"O:",
      u"O:XX",               // no such name
      u"O:DA",               // a name relative to a domain
      u"O:WDO:BA",           // two owners
      u"D:D:",               // two lists
      u"S:(AU;SA;FA;;;WD)",  // an audit list
      u"O:WD junk",
      u"O:S-2-5-18",                                           // another SID revision
      u"O:S-1-5-4294967296",                                   // a sub-authority past 32 bits
      u"O:S-1-5-21-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15",       // sixteen sub-authorities
      u"O:S-1-0x1234567890ABC",                                // an authority past 48 bits
      u"D:X(A;;CC;;;WD)",                                      // an unknown list flag
      u"D:(OA;;CC;bf967aba-0de6-11d0-a285-00aa003049e2;;WD)",  // an object ACE
      u"D:(XA;;CC;;;WD)",                                      // a callback ACE
      u"D:(A;XX;CC;;;WD)",                                     // an unknown ACE flag
      u"D:(A;;ZZ;;;WD)",                                       // an unknown right
      u"D:(A;;C;;;WD)",
      u"D:(A;;0x;;;WD)",
      u"D:(A;;0x123456789;;;WD)",          // a mask past 32 bits
      u"D:(A;;CC;;;WD",                    // unclosed
      u"D:(A;;CC;;WD)",                    // a field missing
      u"D:(A;;CC;;;WD;(Attr,TI,0,1))",     // a resource attribute
      u"D:(A;;CC;;;)",                     // no SID
      u"D:NO_ACCESS_CONTROL(A;;CC;;;WD)",  // ACEs in the null list
  };
  for (const char16_t* text : cases)
    EXPECT_FALSE(TSecurityDescriptor::FromText(text)) << rtl::ToUtf8(text);
}

// The bytes may lie in another order than ours, an owner and group may share a SID; the text
// says the same.
TEST(SecurityDescriptor, OtherLayoutsReadToTheSameText) {
  const TBytes ownerFirst = {
      0x01, 0x00, 0x04, 0x80, 0x14, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,  // owner = group
      0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,                          // list at 32
      0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // S-1-1-0
      0x02, 0x00, 0x1C, 0x00, 0x01, 0x00, 0x00, 0x00,                          // the list
      0x01, 0x03, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00,  // denied, OI CI, right 1
      0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
  };
  EXPECT_EQ(SdUtf8(TSecurityDescriptor::ToText(ownerFirst)), "O:WDG:WDD:(D;OICI;CC;;;WD)");
}

// Damaged bytes never read past their length and never convert: the range keeps its bytes.
TEST(SecurityDescriptor, DamagedBytesAreRefused) {
  for (size_t n = 0; n < kEveryoneMayEdit.size(); ++n) {
    const TBytes cut(kEveryoneMayEdit.begin(), kEveryoneMayEdit.begin() + n);
    EXPECT_FALSE(TSecurityDescriptor::ToText(cut)) << "cut to " << n;
  }
  TBytes longer = kEveryoneMayEdit;
  longer.push_back(0);
  const struct {
    const char* what;
    TBytes bytes;
  } cases[] = {
      {"a byte past the parts", longer},
      {"another revision", Patched(kEveryoneMayEdit, 0, 2)},
      {"not self-relative", Patched(kEveryoneMayEdit, 3, 0x00)},
      {"owner defaulted", Patched(kEveryoneMayEdit, 2, 0x05)},
      {"an audit list", Patched(kEveryoneMayEdit, 12, 0x14)},
      {"list offset without the list", Patched(kEveryoneMayEdit, 2, 0x00)},
      {"owner inside the header", Patched(kEveryoneMayEdit, 4, 0x04)},
      {"owner far past the end", Patched(kEveryoneMayEdit, 7, 0xFF)},
      {"group overlapping the owner", Patched(kEveryoneMayEdit, 8, 0x34)},
      {"another list revision", Patched(kEveryoneMayEdit, 20, 4)},
      {"list longer than the bytes", Patched(kEveryoneMayEdit, 22, 0xFF)},
      {"list shorter than its ACE", Patched(kEveryoneMayEdit, 22, 0x18)},
      {"more ACEs than the list holds", Patched(kEveryoneMayEdit, 24, 0xFF)},
      {"an audit ACE", Patched(kEveryoneMayEdit, 28, 2)},
      {"an ACE flag without a name", Patched(kEveryoneMayEdit, 29, 0x20)},
      {"ACE longer than its SID", Patched(kEveryoneMayEdit, 30, 0x18)},
      {"ACE of size zero", Patched(kEveryoneMayEdit, 30, 0x00)},
      {"SID with too many sub-authorities", Patched(kEveryoneMayEdit, 37, 16)},
      {"SID of another revision", Patched(kEveryoneMayEdit, 48, 2)},
      {"SID running past the end", Patched(kEveryoneMayEdit, 61, 2)},
  };
  for (const auto& c : cases) EXPECT_FALSE(TSecurityDescriptor::ToText(c.bytes)) << c.what;
}
