#include "workbook/model/sheet/XlsSecurityDescriptor.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "workbook/core/VzByteWriter.h"

namespace {

// Self-relative header: revision, a reserved byte, the control word, then the offsets of the
// owner, the group, the audit list and the access list.
constexpr size_t kSdHeaderSize = 20;
constexpr uint8_t kSdRevision = 1;
constexpr uint16_t kSeDaclPresent = 0x0004;
constexpr uint16_t kSeDaclAutoInheritReq = 0x0100;
constexpr uint16_t kSeDaclAutoInherited = 0x0400;
constexpr uint16_t kSeDaclProtected = 0x1000;
constexpr uint16_t kSeSelfRelative = 0x8000;
// The control bits the text form can say; any other makes the bytes refuse.
constexpr uint16_t kSeKnownControl = kSeDaclPresent | kSeDaclAutoInheritReq | kSeDaclAutoInherited |
                                     kSeDaclProtected | kSeSelfRelative;

constexpr uint8_t kSidRevision = 1;
constexpr size_t kSidMaxSubAuthorities = 15;
constexpr uint64_t kSidMaxAuthority = 0xFFFFFFFFFFFFull;

// Access list: revision, reserved, total size, ACE count, reserved. Allow and deny ACEs are of
// the plain revision.
constexpr size_t kAclHeaderSize = 8;
constexpr uint8_t kAclRevision = 2;
// ACE: type, flags, size, then the mask and the SID.
constexpr size_t kAceFixedSize = 8;
constexpr uint8_t kAceAllowed = 0;
constexpr uint8_t kAceDenied = 1;

struct TSdCode {
  const char16_t* Text;
  uint32_t Value;
};

// ACE type names.
constexpr std::array<TSdCode, 2> kSdAceTypes{{{u"A", kAceAllowed}, {u"D", kAceDenied}}};

// ACE flags, in the order the text writes them.
constexpr std::array<TSdCode, 7> kSdAceFlags{{{u"OI", 0x01},
                                              {u"CI", 0x02},
                                              {u"NP", 0x04},
                                              {u"IO", 0x08},
                                              {u"ID", 0x10},
                                              {u"SA", 0x40},
                                              {u"FA", 0x80}}};

// Access-list flags, in the order the text writes them.
constexpr std::array<TSdCode, 3> kSdDaclFlags{
    {{u"P", kSeDaclProtected}, {u"AR", kSeDaclAutoInheritReq}, {u"AI", kSeDaclAutoInherited}}};
constexpr UStringView kSdNullDacl = u"NO_ACCESS_CONTROL";

// Rights of several bits, written only when a mask is exactly one of them.
constexpr std::array<TSdCode, 8> kSdCompositeRights{{{u"FA", 0x001F01FF},
                                                     {u"FR", 0x00120089},
                                                     {u"FW", 0x00120116},
                                                     {u"FX", 0x001200A0},
                                                     {u"KA", 0x000F003F},
                                                     {u"KR", 0x00020019},
                                                     {u"KW", 0x00020006},
                                                     {u"KX", 0x00020019}}};
// Rights of one bit, in the order the text writes them.
constexpr std::array<TSdCode, 17> kSdBitRights{{{u"GA", 0x10000000},
                                                {u"GR", 0x80000000},
                                                {u"GW", 0x40000000},
                                                {u"GX", 0x20000000},
                                                {u"CC", 0x00000001},
                                                {u"DC", 0x00000002},
                                                {u"LC", 0x00000004},
                                                {u"SW", 0x00000008},
                                                {u"RP", 0x00000010},
                                                {u"WP", 0x00000020},
                                                {u"DT", 0x00000040},
                                                {u"LO", 0x00000080},
                                                {u"CR", 0x00000100},
                                                {u"SD", 0x00010000},
                                                {u"RC", 0x00020000},
                                                {u"WD", 0x00040000},
                                                {u"WO", 0x00080000}}};

// A SID as its authority and sub-authorities.
struct TSdSid {
  uint64_t Authority = 0;
  std::vector<uint32_t> SubAuthorities;
  friend bool operator==(const TSdSid&, const TSdSid&) = default;
};

struct TSdAlias {
  const char16_t* Text;
  uint64_t Authority;
  std::array<uint32_t, 2> Sub;
  size_t SubCount;
};

// The well-known SIDs with a two-letter name that means the same on every machine.
constexpr std::array<TSdAlias, 46> kSdAliases{{
    {u"WD", 1, {0, 0}, 1},      {u"CO", 3, {0, 0}, 1},     {u"CG", 3, {1, 0}, 1},
    {u"OW", 3, {4, 0}, 1},      {u"NU", 5, {2, 0}, 1},     {u"IU", 5, {4, 0}, 1},
    {u"SU", 5, {6, 0}, 1},      {u"AN", 5, {7, 0}, 1},     {u"ED", 5, {9, 0}, 1},
    {u"PS", 5, {10, 0}, 1},     {u"AU", 5, {11, 0}, 1},    {u"RC", 5, {12, 0}, 1},
    {u"SY", 5, {18, 0}, 1},     {u"LS", 5, {19, 0}, 1},    {u"NS", 5, {20, 0}, 1},
    {u"WR", 5, {33, 0}, 1},     {u"BA", 5, {32, 544}, 2},  {u"BU", 5, {32, 545}, 2},
    {u"BG", 5, {32, 546}, 2},   {u"PU", 5, {32, 547}, 2},  {u"AO", 5, {32, 548}, 2},
    {u"SO", 5, {32, 549}, 2},   {u"PO", 5, {32, 550}, 2},  {u"BO", 5, {32, 551}, 2},
    {u"RE", 5, {32, 552}, 2},   {u"RU", 5, {32, 554}, 2},  {u"RD", 5, {32, 555}, 2},
    {u"NO", 5, {32, 556}, 2},   {u"MU", 5, {32, 558}, 2},  {u"LU", 5, {32, 559}, 2},
    {u"IS", 5, {32, 568}, 2},   {u"CY", 5, {32, 569}, 2},  {u"ER", 5, {32, 573}, 2},
    {u"CD", 5, {32, 574}, 2},   {u"RA", 5, {32, 575}, 2},  {u"ES", 5, {32, 576}, 2},
    {u"MS", 5, {32, 577}, 2},   {u"HA", 5, {32, 578}, 2},  {u"AA", 5, {32, 579}, 2},
    {u"RM", 5, {32, 580}, 2},   {u"AC", 15, {2, 1}, 2},    {u"LW", 16, {4096, 0}, 1},
    {u"ME", 16, {8192, 0}, 1},  {u"MP", 16, {8448, 0}, 1}, {u"HI", 16, {12288, 0}, 1},
    {u"SI", 16, {16384, 0}, 1},
}};

TSdSid SidOfAlias(const TSdAlias& a) {
  return {a.Authority, std::vector<uint32_t>(a.Sub.begin(), a.Sub.begin() + a.SubCount)};
}

char16_t SdUpper(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

// Whether `text` starts with `code`, a to z matched without case.
bool SdStartsWith(UStringView text, UStringView code) {
  if (text.size() < code.size()) return false;
  for (size_t i = 0; i < code.size(); ++i)
    if (SdUpper(text[i]) != code[i]) return false;
  return true;
}

// ---- text to bytes

// A cursor over the text; every step checks what remains.
class TSdTextReader {
 public:
  explicit TSdTextReader(UStringView text) : text_(text) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  char16_t Peek(size_t ahead = 0) const {
    return at_ + ahead < text_.size() ? text_[at_ + ahead] : u'\0';
  }
  UStringView Rest() const { return text_.substr(at_); }
  void Skip(size_t n) { at_ += n; }
  // Whether a component ("O:", "G:", "D:", "S:") starts here.
  bool AtComponent() const { return Peek(1) == u':'; }
  // The text up to `stop` (not taken), or nothing when the text ends first.
  std::optional<UStringView> Until(char16_t stop) {
    const size_t end = text_.find(stop, at_);
    if (end == UStringView::npos) return std::nullopt;
    const UStringView part = text_.substr(at_, end - at_);
    at_ = end;
    return part;
  }

 private:
  UStringView text_;
  size_t at_ = 0;
};

// Digits in `base` (10 or 16), at most `maxDigits`, taken from the front of `text`.
std::optional<uint64_t> SdNumber(UStringView& text, int base, size_t maxDigits) {
  uint64_t value = 0;
  size_t n = 0;
  while (n < text.size() && n < maxDigits) {
    const char16_t c = SdUpper(text[n]);
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (base == 16 && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

// A SID written "S-1-authority-sub-..." taken from the front of `text`. Sub-authorities are
// decimal only, so the letter of a following component is never read as a digit; a hexadecimal
// authority has at most the 12 digits of its 48 bits.
std::optional<TSdSid> SdSidNumbers(UStringView& text) {
  if (!SdStartsWith(text, u"S-1-")) return std::nullopt;
  text.remove_prefix(4);
  TSdSid sid;
  std::optional<uint64_t> authority;
  if (SdStartsWith(text, u"0X")) {
    text.remove_prefix(2);
    authority = SdNumber(text, 16, 12);
  } else {
    authority = SdNumber(text, 10, 15);
  }
  if (!authority || *authority > kSidMaxAuthority) return std::nullopt;
  sid.Authority = *authority;
  while (!text.empty() && text[0] == u'-') {
    text.remove_prefix(1);
    const std::optional<uint64_t> sub = SdNumber(text, 10, 10);
    if (!sub || *sub > 0xFFFFFFFFull || sid.SubAuthorities.size() == kSidMaxSubAuthorities)
      return std::nullopt;
    sid.SubAuthorities.push_back(static_cast<uint32_t>(*sub));
  }
  return sid;
}

// A SID as text or a two-letter name, taken from the front of `text`.
std::optional<TSdSid> SdSidText(UStringView& text) {
  if (SdStartsWith(text, u"S-")) return SdSidNumbers(text);
  for (const TSdAlias& a : kSdAliases) {
    if (SdStartsWith(text, a.Text)) {
      text.remove_prefix(2);
      return SidOfAlias(a);
    }
  }
  return std::nullopt;
}

// A SID that makes up the whole of `text`.
std::optional<TSdSid> SdWholeSid(UStringView text) {
  std::optional<TSdSid> sid = SdSidText(text);
  if (!sid || !text.empty()) return std::nullopt;
  return sid;
}

// The value of a run of two-letter codes (`repeatable` ones OR'ed), or nothing when one is
// unknown.
template <size_t N>
std::optional<uint32_t> SdCodes(UStringView text, const std::array<TSdCode, N>& codes) {
  uint32_t value = 0;
  while (!text.empty()) {
    const auto code = std::find_if(codes.begin(), codes.end(),
                                   [&](const TSdCode& c) { return SdStartsWith(text, c.Text); });
    if (code == codes.end()) return std::nullopt;
    value |= code->Value;
    text.remove_prefix(UStringView(code->Text).size());
  }
  return value;
}

std::optional<uint32_t> SdRights(UStringView text) {
  if (SdStartsWith(text, u"0X")) {
    text.remove_prefix(2);
    const std::optional<uint64_t> mask = SdNumber(text, 16, 8);
    if (!mask || !text.empty()) return std::nullopt;
    return static_cast<uint32_t>(*mask);
  }
  uint32_t value = 0;
  while (!text.empty()) {
    std::optional<uint32_t> code = SdCodes(text.substr(0, 2), kSdCompositeRights);
    if (!code) code = SdCodes(text.substr(0, 2), kSdBitRights);
    if (!code || text.size() < 2) return std::nullopt;
    value |= *code;
    text.remove_prefix(2);
  }
  return value;
}

void SdWriteSid(TVzByteWriter& w, const TSdSid& sid) {
  w.U8(kSidRevision);
  w.U8(static_cast<uint32_t>(sid.SubAuthorities.size()));
  for (int shift = 40; shift >= 0; shift -= 8) w.U8(static_cast<uint32_t>(sid.Authority >> shift));
  for (uint32_t sub : sid.SubAuthorities) w.U32(sub);
}

size_t SdSidSize(const TSdSid& sid) { return 8 + 4 * sid.SubAuthorities.size(); }

// "(type;flags;rights;;;sid)" at the reader, appended to `aces`.
bool SdReadAce(TSdTextReader& r, TVzByteWriter& aces) {
  r.Skip(1);  // '('
  const std::optional<UStringView> body = r.Until(u')');
  if (!body) return false;
  r.Skip(1);
  std::array<UStringView, 6> fields;
  UStringView rest = *body;
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t semicolon = rest.find(u';');
    if ((semicolon == UStringView::npos) != (i + 1 == fields.size())) return false;
    fields[i] = rest.substr(0, semicolon);
    if (semicolon != UStringView::npos) rest.remove_prefix(semicolon + 1);
  }
  // Object GUIDs belong to object ACEs, which do not convert.
  if (!fields[3].empty() || !fields[4].empty()) return false;
  const auto type = std::find_if(kSdAceTypes.begin(), kSdAceTypes.end(), [&](const TSdCode& c) {
    return fields[0].size() == UStringView(c.Text).size() && SdStartsWith(fields[0], c.Text);
  });
  const std::optional<uint32_t> flags = SdCodes(fields[1], kSdAceFlags);
  const std::optional<uint32_t> mask = SdRights(fields[2]);
  const std::optional<TSdSid> sid = SdWholeSid(fields[5]);
  if (type == kSdAceTypes.end() || !flags || !mask || !sid) return false;
  aces.U8(type->Value);
  aces.U8(*flags);
  aces.U16(static_cast<uint32_t>(kAceFixedSize + SdSidSize(*sid)));
  aces.U32(*mask);
  SdWriteSid(aces, *sid);
  return true;
}

struct TSdParsed {
  std::optional<TSdSid> Owner;
  std::optional<TSdSid> Group;
  bool HasDacl = false;
  bool NullDacl = false;
  uint16_t DaclControl = 0;
  uint32_t AceCount = 0;
  TVzByteWriter Aces;
};

// "D:" flags and ACEs at the reader.
bool SdReadDacl(TSdTextReader& r, TSdParsed& sd) {
  sd.HasDacl = true;
  while (!r.AtEnd() && r.Peek() != u'(' && !r.AtComponent()) {
    if (SdStartsWith(r.Rest(), kSdNullDacl)) {
      sd.NullDacl = true;
      r.Skip(kSdNullDacl.size());
      continue;
    }
    const auto flag = std::find_if(kSdDaclFlags.begin(), kSdDaclFlags.end(), [&](const TSdCode& c) {
      return SdStartsWith(r.Rest(), c.Text);
    });
    if (flag == kSdDaclFlags.end()) return false;
    sd.DaclControl |= static_cast<uint16_t>(flag->Value);
    r.Skip(UStringView(flag->Text).size());
  }
  while (r.Peek() == u'(') {
    if (sd.NullDacl || sd.AceCount == 0xFFFF || !SdReadAce(r, sd.Aces)) return false;
    ++sd.AceCount;
  }
  // The list's size is one word.
  return kAclHeaderSize + sd.Aces.Bytes().size() <= 0xFFFF;
}

// An owner or group SID at the reader: it runs to the next component or the end.
bool SdReadComponentSid(TSdTextReader& r, std::optional<TSdSid>& target) {
  if (target) return false;
  UStringView text = r.Rest();
  const size_t before = text.size();
  target = SdSidText(text);
  if (!target) return false;
  r.Skip(before - text.size());
  return r.AtEnd() || r.AtComponent();
}

}  // namespace

std::optional<TBytes> TSecurityDescriptor::FromText(UStringView text) {
  TSdTextReader r(rtl::TrimView(text));
  TSdParsed sd;
  if (r.AtEnd()) return std::nullopt;
  while (!r.AtEnd()) {
    if (!r.AtComponent()) return std::nullopt;
    const char16_t kind = SdUpper(r.Peek());
    r.Skip(2);
    bool ok = false;
    if (kind == u'O') {
      ok = SdReadComponentSid(r, sd.Owner);
    } else if (kind == u'G') {
      ok = SdReadComponentSid(r, sd.Group);
    } else if (kind == u'D' && !sd.HasDacl) {
      ok = SdReadDacl(r, sd);
    }
    // An audit list ("S:") and anything else do not convert.
    if (!ok || !(r.AtEnd() || r.AtComponent())) return std::nullopt;
  }
  // The header, then the access list, the owner and the group: the order descriptors in saved
  // files commonly have.
  TVzByteWriter w;
  const size_t daclSize = sd.HasDacl && !sd.NullDacl ? kAclHeaderSize + sd.Aces.Bytes().size() : 0;
  const size_t ownerSize = sd.Owner ? SdSidSize(*sd.Owner) : 0;
  const uint16_t control =
      kSeSelfRelative | sd.DaclControl | (sd.HasDacl ? kSeDaclPresent : uint16_t{0});
  w.U8(kSdRevision);
  w.U8(0);
  w.U16(control);
  w.U32(sd.Owner ? static_cast<uint32_t>(kSdHeaderSize + daclSize) : 0);
  w.U32(sd.Group ? static_cast<uint32_t>(kSdHeaderSize + daclSize + ownerSize) : 0);
  w.U32(0);
  w.U32(daclSize != 0 ? static_cast<uint32_t>(kSdHeaderSize) : 0);
  if (daclSize != 0) {
    w.U8(kAclRevision);
    w.U8(0);
    w.U16(static_cast<uint32_t>(daclSize));
    w.U16(sd.AceCount);
    w.U16(0);
    w.Append(sd.Aces.Bytes());
  }
  if (sd.Owner) SdWriteSid(w, *sd.Owner);
  if (sd.Group) SdWriteSid(w, *sd.Group);
  return std::move(w.Bytes());
}

// ---- bytes to text

namespace {

// The stretch of the bytes each part takes, to check that they account for every byte.
using TSdExtent = std::pair<size_t, size_t>;

UString SdDecimal(uint64_t value) { return rtl::FromAscii(std::to_string(value)); }

UString SdSidToText(const TSdSid& sid) {
  for (const TSdAlias& a : kSdAliases)
    if (SidOfAlias(a) == sid) return a.Text;
  UString text = u"S-1-";
  if (sid.Authority <= 0xFFFFFFFFull) {
    text += SdDecimal(sid.Authority);
  } else {
    static constexpr char16_t kDigits[] = u"0123456789abcdef";
    text += u"0x";
    for (int shift = 44; shift >= 0; shift -= 4) text += kDigits[(sid.Authority >> shift) & 0xF];
  }
  for (uint32_t sub : sid.SubAuthorities) text += u"-" + SdDecimal(sub);
  return text;
}

// The SID at `at`, read within `limit` bytes of the data; nothing when damaged.
std::optional<TSdSid> SdSidAt(TByteSpan data, size_t at, size_t limit, size_t& size) {
  if (at > limit || limit - at < 8 || data[at] != kSidRevision) return std::nullopt;
  const size_t count = data[at + 1];
  if (count > kSidMaxSubAuthorities || limit - at < 8 + 4 * count) return std::nullopt;
  TSdSid sid;
  for (size_t i = 0; i < 6; ++i) sid.Authority = sid.Authority << 8 | data[at + 2 + i];
  TVzByteReader r(data.subspan(at + 8, 4 * count));
  for (size_t i = 0; i < count; ++i) sid.SubAuthorities.push_back(r.ReadU32());
  size = 8 + 4 * count;
  return sid;
}

UString SdRightsText(uint32_t mask) {
  for (const TSdCode& c : kSdCompositeRights)
    if (c.Value == mask) return c.Text;
  UString text;
  uint32_t left = mask;
  for (const TSdCode& c : kSdBitRights) {
    if (left & c.Value) {
      text += c.Text;
      left &= ~c.Value;
    }
  }
  if (left == 0) return text;
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  UString hex;
  for (uint32_t v = mask; v != 0; v >>= 4) hex.insert(hex.begin(), kDigits[v & 0xF]);
  return u"0x" + hex;
}

template <size_t N>
UString SdCodesText(uint32_t value, const std::array<TSdCode, N>& codes) {
  UString text;
  for (const TSdCode& c : codes)
    if ((value & c.Value) == c.Value) text += c.Text;
  return text;
}

// The ACEs of the access list at `at`, appended to `text`; its extent in `extent`.
bool SdDaclText(TByteSpan data, size_t at, UString& text, TSdExtent& extent) {
  if (at < kSdHeaderSize || at > data.size() || data.size() - at < kAclHeaderSize) return false;
  TVzByteReader head(data.subspan(at, kAclHeaderSize));
  const uint8_t revision = head.ReadU8();
  const uint8_t reserved1 = head.ReadU8();
  const size_t aclSize = head.ReadU16();
  const size_t aceCount = head.ReadU16();
  const uint16_t reserved2 = head.ReadU16();
  if (revision != kAclRevision || reserved1 != 0 || reserved2 != 0 || aclSize < kAclHeaderSize ||
      aclSize > data.size() - at)
    return false;
  const size_t end = at + aclSize;
  size_t ace = at + kAclHeaderSize;
  for (size_t i = 0; i < aceCount; ++i) {
    if (end - ace < kAceFixedSize) return false;
    TVzByteReader r(data.subspan(ace, kAceFixedSize));
    const uint8_t type = r.ReadU8();
    const uint8_t flags = r.ReadU8();
    const size_t aceSize = r.ReadU16();
    const uint32_t mask = r.ReadU32();
    const auto typeCode = std::find_if(kSdAceTypes.begin(), kSdAceTypes.end(),
                                       [&](const TSdCode& c) { return c.Value == type; });
    if (typeCode == kSdAceTypes.end() || aceSize > end - ace) return false;
    const UString flagText = SdCodesText(flags, kSdAceFlags);
    if (SdCodes(flagText, kSdAceFlags) != flags) return false;  // a flag the text cannot say
    size_t sidSize = 0;
    const std::optional<TSdSid> sid = SdSidAt(data, ace + kAceFixedSize, ace + aceSize, sidSize);
    if (!sid || kAceFixedSize + sidSize != aceSize) return false;
    text += u"(" + UString(typeCode->Text) + u";" + flagText + u";" + SdRightsText(mask) + u";;;" +
            SdSidToText(*sid) + u")";
    ace += aceSize;
  }
  if (ace != end) return false;  // bytes past the last ACE
  extent = {at, end};
  return true;
}

}  // namespace

std::optional<UString> TSecurityDescriptor::ToText(TByteSpan bytes) {
  if (bytes.size() < kSdHeaderSize) return std::nullopt;
  TVzByteReader r(bytes.first(kSdHeaderSize));
  const uint8_t revision = r.ReadU8();
  const uint8_t reserved = r.ReadU8();
  const uint16_t control = r.ReadU16();
  const size_t ownerAt = r.ReadU32();
  const size_t groupAt = r.ReadU32();
  const size_t saclAt = r.ReadU32();
  const size_t daclAt = r.ReadU32();
  if (revision != kSdRevision || reserved != 0 || !(control & kSeSelfRelative) ||
      (control & ~kSeKnownControl) != 0 || saclAt != 0 ||
      (daclAt != 0 && !(control & kSeDaclPresent)))
    return std::nullopt;
  std::vector<TSdExtent> extents;
  UString text;
  const auto sidPart = [&](size_t at, UStringView prefix) {
    if (at == 0) return true;
    size_t size = 0;
    const std::optional<TSdSid> sid =
        at >= kSdHeaderSize ? SdSidAt(bytes, at, bytes.size(), size) : std::nullopt;
    if (!sid) return false;
    text += UString(prefix) + SdSidToText(*sid);
    extents.emplace_back(at, at + size);
    return true;
  };
  if (!sidPart(ownerAt, u"O:") || !sidPart(groupAt, u"G:")) return std::nullopt;
  if (control & kSeDaclPresent) {
    text += u"D:" + SdCodesText(control, kSdDaclFlags);
    if (daclAt == 0) {
      text += kSdNullDacl;
    } else {
      TSdExtent extent;
      if (!SdDaclText(bytes, daclAt, text, extent)) return std::nullopt;
      extents.push_back(extent);
    }
  }
  // The parts must take every byte after the header once (an owner and a group may share one
  // SID's bytes); anything else would not come back from the text.
  std::sort(extents.begin(), extents.end());
  extents.erase(std::unique(extents.begin(), extents.end()), extents.end());
  size_t covered = kSdHeaderSize;
  for (const TSdExtent& e : extents) {
    if (e.first != covered) return std::nullopt;
    covered = e.second;
  }
  if (covered != bytes.size() || text.empty()) return std::nullopt;
  return text;
}
