/*
 * Converts between plain text and HTML. The encoder escapes markup characters and the white space
 * a browser would lose; the parser walks the HTML once, sends decoded characters to the text and
 * records tags with the text position at which they take effect. White space and breaks are held
 * as pending flags in one TState and written only when a further character or tag needs them, so
 * runs of them collapse. Entity names are looked up in a table sorted at compile time, and colour
 * texts are read as hex digits or as one of sixteen names.
 */
#include "workbook/core/_UVivuZedHtml.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "workbook/core/VzText.h"
#include "workbook/core/_CoreSwitch.h"

namespace {

using namespace std::string_view_literals;

// One named reference: the name without "&" and ";", and its code point. Names are case-sensitive,
// as "Alpha" (913) and "alpha" (945) are different characters.
struct TEntity {
  std::u16string_view Name;
  char32_t Code;
};

// The character entity references of HTML 4.01: its Latin-1, symbol and special sets.
constexpr std::array<TEntity, 252> kEntities{{
    // Latin-1
    {u"nbsp"sv, 160},
    {u"iexcl"sv, 161},
    {u"cent"sv, 162},
    {u"pound"sv, 163},
    {u"curren"sv, 164},
    {u"yen"sv, 165},
    {u"brvbar"sv, 166},
    {u"sect"sv, 167},
    {u"uml"sv, 168},
    {u"copy"sv, 169},
    {u"ordf"sv, 170},
    {u"laquo"sv, 171},
    {u"not"sv, 172},
    {u"shy"sv, 173},
    {u"reg"sv, 174},
    {u"macr"sv, 175},
    {u"deg"sv, 176},
    {u"plusmn"sv, 177},
    {u"sup2"sv, 178},
    {u"sup3"sv, 179},
    {u"acute"sv, 180},
    {u"micro"sv, 181},
    {u"para"sv, 182},
    {u"middot"sv, 183},
    {u"cedil"sv, 184},
    {u"sup1"sv, 185},
    {u"ordm"sv, 186},
    {u"raquo"sv, 187},
    {u"frac14"sv, 188},
    {u"frac12"sv, 189},
    {u"frac34"sv, 190},
    {u"iquest"sv, 191},
    {u"Agrave"sv, 192},
    {u"Aacute"sv, 193},
    {u"Acirc"sv, 194},
    {u"Atilde"sv, 195},
    {u"Auml"sv, 196},
    {u"Aring"sv, 197},
    {u"AElig"sv, 198},
    {u"Ccedil"sv, 199},
    {u"Egrave"sv, 200},
    {u"Eacute"sv, 201},
    {u"Ecirc"sv, 202},
    {u"Euml"sv, 203},
    {u"Igrave"sv, 204},
    {u"Iacute"sv, 205},
    {u"Icirc"sv, 206},
    {u"Iuml"sv, 207},
    {u"ETH"sv, 208},
    {u"Ntilde"sv, 209},
    {u"Ograve"sv, 210},
    {u"Oacute"sv, 211},
    {u"Ocirc"sv, 212},
    {u"Otilde"sv, 213},
    {u"Ouml"sv, 214},
    {u"times"sv, 215},
    {u"Oslash"sv, 216},
    {u"Ugrave"sv, 217},
    {u"Uacute"sv, 218},
    {u"Ucirc"sv, 219},
    {u"Uuml"sv, 220},
    {u"Yacute"sv, 221},
    {u"THORN"sv, 222},
    {u"szlig"sv, 223},
    {u"agrave"sv, 224},
    {u"aacute"sv, 225},
    {u"acirc"sv, 226},
    {u"atilde"sv, 227},
    {u"auml"sv, 228},
    {u"aring"sv, 229},
    {u"aelig"sv, 230},
    {u"ccedil"sv, 231},
    {u"egrave"sv, 232},
    {u"eacute"sv, 233},
    {u"ecirc"sv, 234},
    {u"euml"sv, 235},
    {u"igrave"sv, 236},
    {u"iacute"sv, 237},
    {u"icirc"sv, 238},
    {u"iuml"sv, 239},
    {u"eth"sv, 240},
    {u"ntilde"sv, 241},
    {u"ograve"sv, 242},
    {u"oacute"sv, 243},
    {u"ocirc"sv, 244},
    {u"otilde"sv, 245},
    {u"ouml"sv, 246},
    {u"divide"sv, 247},
    {u"oslash"sv, 248},
    {u"ugrave"sv, 249},
    {u"uacute"sv, 250},
    {u"ucirc"sv, 251},
    {u"uuml"sv, 252},
    {u"yacute"sv, 253},
    {u"thorn"sv, 254},
    {u"yuml"sv, 255},
    // Symbols: Latin extended-B, Greek, punctuation, letter-like, arrows, mathematics,
    // technical, geometric and miscellaneous symbols.
    {u"fnof"sv, 402},
    {u"Alpha"sv, 913},
    {u"Beta"sv, 914},
    {u"Gamma"sv, 915},
    {u"Delta"sv, 916},
    {u"Epsilon"sv, 917},
    {u"Zeta"sv, 918},
    {u"Eta"sv, 919},
    {u"Theta"sv, 920},
    {u"Iota"sv, 921},
    {u"Kappa"sv, 922},
    {u"Lambda"sv, 923},
    {u"Mu"sv, 924},
    {u"Nu"sv, 925},
    {u"Xi"sv, 926},
    {u"Omicron"sv, 927},
    {u"Pi"sv, 928},
    {u"Rho"sv, 929},
    {u"Sigma"sv, 931},
    {u"Tau"sv, 932},
    {u"Upsilon"sv, 933},
    {u"Phi"sv, 934},
    {u"Chi"sv, 935},
    {u"Psi"sv, 936},
    {u"Omega"sv, 937},
    {u"alpha"sv, 945},
    {u"beta"sv, 946},
    {u"gamma"sv, 947},
    {u"delta"sv, 948},
    {u"epsilon"sv, 949},
    {u"zeta"sv, 950},
    {u"eta"sv, 951},
    {u"theta"sv, 952},
    {u"iota"sv, 953},
    {u"kappa"sv, 954},
    {u"lambda"sv, 955},
    {u"mu"sv, 956},
    {u"nu"sv, 957},
    {u"xi"sv, 958},
    {u"omicron"sv, 959},
    {u"pi"sv, 960},
    {u"rho"sv, 961},
    {u"sigmaf"sv, 962},
    {u"sigma"sv, 963},
    {u"tau"sv, 964},
    {u"upsilon"sv, 965},
    {u"phi"sv, 966},
    {u"chi"sv, 967},
    {u"psi"sv, 968},
    {u"omega"sv, 969},
    {u"thetasym"sv, 977},
    {u"upsih"sv, 978},
    {u"piv"sv, 982},
    {u"bull"sv, 8226},
    {u"hellip"sv, 8230},
    {u"prime"sv, 8242},
    {u"Prime"sv, 8243},
    {u"oline"sv, 8254},
    {u"frasl"sv, 8260},
    {u"weierp"sv, 8472},
    {u"image"sv, 8465},
    {u"real"sv, 8476},
    {u"trade"sv, 8482},
    {u"alefsym"sv, 8501},
    {u"larr"sv, 8592},
    {u"uarr"sv, 8593},
    {u"rarr"sv, 8594},
    {u"darr"sv, 8595},
    {u"harr"sv, 8596},
    {u"crarr"sv, 8629},
    {u"lArr"sv, 8656},
    {u"uArr"sv, 8657},
    {u"rArr"sv, 8658},
    {u"dArr"sv, 8659},
    {u"hArr"sv, 8660},
    {u"forall"sv, 8704},
    {u"part"sv, 8706},
    {u"exist"sv, 8707},
    {u"empty"sv, 8709},
    {u"nabla"sv, 8711},
    {u"isin"sv, 8712},
    {u"notin"sv, 8713},
    {u"ni"sv, 8715},
    {u"prod"sv, 8719},
    {u"sum"sv, 8721},
    {u"minus"sv, 8722},
    {u"lowast"sv, 8727},
    {u"radic"sv, 8730},
    {u"prop"sv, 8733},
    {u"infin"sv, 8734},
    {u"ang"sv, 8736},
    {u"and"sv, 8743},
    {u"or"sv, 8744},
    {u"cap"sv, 8745},
    {u"cup"sv, 8746},
    {u"int"sv, 8747},
    {u"there4"sv, 8756},
    {u"sim"sv, 8764},
    {u"cong"sv, 8773},
    {u"asymp"sv, 8776},
    {u"ne"sv, 8800},
    {u"equiv"sv, 8801},
    {u"le"sv, 8804},
    {u"ge"sv, 8805},
    {u"sub"sv, 8834},
    {u"sup"sv, 8835},
    {u"nsub"sv, 8836},
    {u"sube"sv, 8838},
    {u"supe"sv, 8839},
    {u"oplus"sv, 8853},
    {u"otimes"sv, 8855},
    {u"perp"sv, 8869},
    {u"sdot"sv, 8901},
    {u"lceil"sv, 8968},
    {u"rceil"sv, 8969},
    {u"lfloor"sv, 8970},
    {u"rfloor"sv, 8971},
    {u"lang"sv, 9001},
    {u"rang"sv, 9002},
    {u"loz"sv, 9674},
    {u"spades"sv, 9824},
    {u"clubs"sv, 9827},
    {u"hearts"sv, 9829},
    {u"diams"sv, 9830},
    // Special: markup-significant characters, Latin extended, spacing modifiers, punctuation.
    {u"quot"sv, 34},
    {u"amp"sv, 38},
    {u"lt"sv, 60},
    {u"gt"sv, 62},
    {u"OElig"sv, 338},
    {u"oelig"sv, 339},
    {u"Scaron"sv, 352},
    {u"scaron"sv, 353},
    {u"Yuml"sv, 376},
    {u"circ"sv, 710},
    {u"tilde"sv, 732},
    {u"ensp"sv, 8194},
    {u"emsp"sv, 8195},
    {u"thinsp"sv, 8201},
    {u"zwnj"sv, 8204},
    {u"zwj"sv, 8205},
    {u"lrm"sv, 8206},
    {u"rlm"sv, 8207},
    {u"ndash"sv, 8211},
    {u"mdash"sv, 8212},
    {u"lsquo"sv, 8216},
    {u"rsquo"sv, 8217},
    {u"sbquo"sv, 8218},
    {u"ldquo"sv, 8220},
    {u"rdquo"sv, 8221},
    {u"bdquo"sv, 8222},
    {u"dagger"sv, 8224},
    {u"Dagger"sv, 8225},
    {u"permil"sv, 8240},
    {u"lsaquo"sv, 8249},
    {u"rsaquo"sv, 8250},
    {u"euro"sv, 8364},
}};

// The same table ordered by name (code-unit order), built at compile time and searched by
// bisection, so lookups need no start-up work and no shared mutable state.
constexpr auto kEntitiesByName = [] {
  std::array<TEntity, kEntities.size()> sorted = kEntities;
  // Must use the same order as the bisection in TryNameToCode, or names that are present would not
  // be found.
  std::sort(sorted.begin(), sorted.end(),
            [](const TEntity& a, const TEntity& b) { return a.Name < b.Name; });
  return sorted;
}();

// Comparing neighbours is enough because the table is sorted: equal names would stand side by
// side. A doubled name thus stops the build instead of making the lookup result depend on the
// sort.
constexpr bool NamesAreUnique() {
  for (size_t i = 1; i < kEntitiesByName.size(); ++i)
    if (kEntitiesByName[i - 1].Name == kEntitiesByName[i].Name) return false;
  return true;
}
static_assert(NamesAreUnique(), "every entity name appears once");

constexpr char32_t kLargestCodePoint = 0x10FFFF;

// A reference that would put a NUL or half a surrogate pair into cell text, which no workbook
// file can hold, is not decoded: it stays literal text.
constexpr bool IsDecodableCodePoint(char32_t code) {
  return code != 0 && code <= kLargestCodePoint && (code < 0xD800 || code > 0xDFFF);
}

// The value 0..15 of a hex digit in either case, or -1 for any other character; callers test for
// the negative value before they use it.
int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Not among the white space below, so no-break spaces are never collapsed while parsing;
// ReplaceNbsp turns them into plain spaces afterwards.
constexpr char16_t kNoBreakSpace = 0x00A0;
constexpr char16_t kZeroWidthSpace = 0x200B;

// The characters that collapse outside <pre>. A zero-width space counts too, so between two words
// it ends up as an ordinary space.
bool IsHtmlWhitespace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == kZeroWidthSpace;
}

}  // namespace

// ---------------------------------------------------------------- entities

size_t THtmlEntities::EntityCount() { return kEntitiesByName.size(); }

UString THtmlEntities::EncodeAsHtml(UStringView text) { return EncodeAsHtml(text, 0, text.size()); }

// Encodes the half-open range [from, to) of `text`. `to` is cut to the text length, and a `from`
// at or beyond it gives an empty result.
UString THtmlEntities::EncodeAsHtml(UStringView text, size_t from, size_t to) {
  to = std::min(to, text.size());
  UString out;
  // The inner min keeps the unsigned difference from wrapping when `from` lies beyond `to`. The
  // extra eighth is only a guess at the growth from escapes; the string still grows as needed.
  out.reserve((to - std::min(from, to)) * 9 / 8);
  for (size_t i = from; i < to; ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\r':
        // A CR LF pair inside the range is one line break, so its LF is skipped here and does not
        // give a second <br>.
        if (i + 1 < to && text[i + 1] == u'\n') ++i;
        out += u"<br>";
        break;
      case u'\n':
        out += u"<br>";
        break;
      case u'\t':
        // Written as a reference because a literal tab would collapse as white space when read
        // back; a decoded one goes straight into the text.
        out += u"&#9;";
        break;
      case u' ': {
        // A browser keeps one space after a word when more text follows on the line; spaces
        // at either end, after another space or beside a line break would be lost.
        const auto lineBreak = [](char16_t x) { return x == u'\n' || x == u'\r'; };
        // The neighbours come from the whole text, not from the range, so a space at the edge of
        // the range is judged by what really stands beside it. In "a  b" the first space follows a
        // letter and stays, the second follows a space and becomes &nbsp;.
        const bool kept = i > 0 && i + 1 < text.size() && text[i - 1] != u' ' &&
                          text[i - 1] != u'\t' && !lineBreak(text[i - 1]) &&
                          !lineBreak(text[i + 1]);
        out += kept ? u" " : u"&nbsp;";
        break;
      }
      default:
        out += c;
    }
  }
  return out;
}

// Takes the text between "&" and ";". The table is tried first, then the numeric forms, which
// start with "#". `code` is written only on success.
bool THtmlEntities::TryNameToCode(UStringView name, char32_t& code) {
  const auto found =
      std::lower_bound(kEntitiesByName.begin(), kEntitiesByName.end(), name,
                       [](const TEntity& entity, UStringView key) { return entity.Name < key; });
  if (found != kEntitiesByName.end() && found->Name == name) {
    code = found->Code;
    return true;
  }
  if (name.size() < 2 || name[0] != u'#') return false;
  if (name[1] == u'x' || name[1] == u'X') return TryHexToCode(name, code);
  return TryDecToCode(name, code);
}

bool THtmlEntities::TryHexToCode(UStringView name, char32_t& code) {
  // From one to six hex digits after "#x". Six are enough for the largest code point, "#x10FFFF";
  // leading zeros count towards the limit.
  if (name.size() < 3 || name.size() > 8) return false;
  char32_t value = 0;
  for (size_t i = 2; i < name.size(); ++i) {
    const int digit = HexDigitValue(name[i]);
    // One bad digit refuses the whole reference, so "#x4G" is not read as "#x4".
    if (digit < 0) return false;
    value = value * 16 + static_cast<char32_t>(digit);  // at most 6 digits: no overflow
  }
  if (!IsDecodableCodePoint(value)) return false;
  code = value;
  return true;
}

bool THtmlEntities::TryDecToCode(UStringView name, char32_t& code) {
  // From one to seven digits after "#": the largest code point, 1114111, has seven. "#8364" gives
  // 8364, the euro sign.
  if (name.size() < 2 || name.size() > 8) return false;
  char32_t value = 0;
  for (size_t i = 1; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return false;
    value = value * 10 + static_cast<char32_t>(name[i] - u'0');  // at most 7 digits
  }
  // Seven digits can reach 9999999, far above the last code point, so the range is still checked
  // here.
  if (!IsDecodableCodePoint(value)) return false;
  code = value;
  return true;
}

// ---------------------------------------------------------------- tokenizer

struct THtmlParsedString::TState {
  UString Text;
  // White space was seen but not yet written. It is set only when the text is not empty and ends
  // in neither a space nor a line feed, so it stands for a single space.
  bool PendingSpace = false;
  // Above 0 white space is kept as it is instead of being collapsed.
  int32_t PreLevel = 0;
  TPositionTags Tags;
  // Where the ">" that closes a tag starting before it lies; npos once none is left. Kept across
  // tags so that a long run of "<" without ">" is searched once, not once per "<".
  size_t NextGt = 0;
  bool NextGtKnown = false;
};

// Adds one character after writing whatever is still due before it, in the order space, line
// break, paragraph. The paragraph step looks at the line feed that the step before it has ensured,
// so these two must not change places.
void THtmlParsedString::Append(TState& state, char16_t c) {
  UString& text = state.Text;
  if (state.PendingSpace) {
    text.push_back(u' ');
    state.PendingSpace = false;
  }
  if (state.Tags.PendingLineBreak) {
    // No line feed is added at the start of the text or after an existing one, so nested block
    // tags such as <div><h1> cause one break, not two.
    if (!text.empty() && text.back() != u'\n') text.push_back(u'\n');
    state.Tags.PendingLineBreak = false;
  }
  if (state.Tags.PendingParagraph) {
    // After the line break above this makes the empty line between two paragraphs.
    if (text.size() >= 2 && text[text.size() - 2] != u'\n') text.push_back(u'\n');
    state.Tags.PendingParagraph = false;
  }
  text.push_back(c);
}

void THtmlParsedString::AppendCodePoint(TState& state, char32_t code) {
  // Up to 0xFFFF a code point is one UTF-16 unit. Larger ones are split into a surrogate pair:
  // 0x1F600 leaves the offset 0xF600, whose upper bits 0x3D give 0xD83D and whose lower ten bits
  // 0x200 give 0xDE00. Pending space and breaks go out with the first unit, so nothing comes
  // between the two.
  if (code <= 0xFFFF) {
    Append(state, static_cast<char16_t>(code));
    return;
  }
  const char32_t offset = code - 0x10000;
  Append(state, static_cast<char16_t>(0xD800 + (offset >> 10)));
  Append(state, static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

// Decodes the reference whose "&" stands at `i` and returns the index of the last character used;
// the loop in Parse then steps past it. For "&amp;" at 0 that is 4.
size_t THtmlParsedString::AddEntity(TState& state, UStringView html, size_t i) {
  const size_t maxName = static_cast<size_t>(THtmlEntities::Get_MaxNameLength());
  // The search for ";" is limited to the longest name, so a text full of bare "&" is not scanned
  // to its end for each one.
  size_t j = i + 1;
  while (j < html.size() && j - (i + 1) < maxName && html[j] != u';') ++j;
  if (j > i + 1 && j < html.size() && html[j] == u';') {
    char32_t code = 0;
    if (THtmlEntities::TryNameToCode(html.substr(i + 1, j - (i + 1)), code)) {
      // A decoded character skips the tests in Parse: "&lt;" never opens a tag and "&#32;" is not
      // collapsed.
      AppendCodePoint(state, code);
      return j;
    }
  }
  // Not a known reference: only the "&" is taken as text, and the characters after it are parsed
  // as usual.
  Append(state, u'&');
  return i;
}

// Whether the tag between `lt` and `gt` has this name, which must be given in lower case; the html
// side is folded.
bool THtmlParsedString::IsTag(UStringView html, size_t lt, size_t gt, UStringView name) {
  const size_t start = lt + 1;
  // The character after the name must exist; the ">" at gt always does.
  if (start + name.size() > gt) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    if (Char_ToLower(html[start + k]) != name[k]) return false;
  }
  // The name must end here: "p" does not match <pre>, while "br" matches both <br/> and <br
  // clear="all">.
  return !Char_IsLetterOrDigit(html[start + name.size()]);
}

// Handles the "<" at `i` and returns the index of the last character used: the closing ">" for a
// tag, or `i` itself when the "<" is plain text.
size_t THtmlParsedString::AddTag(TState& state, UStringView html, size_t i) {
  // Searches again only when the known ">" lies behind the current position. Once npos is found it
  // stays, as no later "<" can have a ">" either.
  if (!state.NextGtKnown || (state.NextGt != UStringView::npos && state.NextGt <= i)) {
    state.NextGt = html.find(u'>', i + 1);
    state.NextGtKnown = true;
  }
  const size_t j = state.NextGt;
  // A "<" that is never closed and the empty "<>" are literal text; the ">" of the latter is then
  // added by Parse like any other character.
  if (j == UStringView::npos || j == i + 1) {
    Append(state, u'<');
    return i;
  }
  if (IsTag(html, i, j, u"br")) {
    Append(state, u'\n');
    return j;
  }
  // The first line feed is written at once and the second waits for the next character. In "a<p>b"
  // the text becomes "a" and a line feed here, then Append adds another before "b", which leaves
  // one empty line. Paragraph and br tags return early and are not recorded in the tag list.
  if (IsTag(html, i, j, u"p") || IsTag(html, i, j, u"/p")) {
    state.Tags.PendingLineBreak = true;
    state.Tags.PendingParagraph = true;
    if (state.Text.empty() || state.Text.back() != u'\n') {
      // A space before the paragraph would only stand at the end of the line, so it is dropped.
      state.PendingSpace = false;
      state.Text.push_back(u'\n');
    }
    return j;
  }
  if (IsTag(html, i, j, u"pre")) {
    ++state.PreLevel;
  } else if (IsTag(html, i, j, u"/pre")) {
    --state.PreLevel;  // may go below 0: as many further <pre> are then needed
  }
  static constexpr std::u16string_view kBlockTags[] = {u"div", u"h1",  u"h2",   u"h3",  u"h4",
                                                       u"h5",  u"h6",  u"/div", u"/h1", u"/h2",
                                                       u"/h3", u"/h4", u"/h5",  u"/h6"};
  // Block tags only ask for a line break; unlike paragraphs they go on to be recorded below, so a
  // reader of the tags still sees a heading.
  for (const std::u16string_view name : kBlockTags) {
    if (IsTag(html, i, j, name)) {
      state.Tags.PendingLineBreak = true;
      break;
    }
  }
  // The space belongs before the tag. In "a <b>b" it is written first, so the tag gets position 2,
  // where "b" will stand, and the space stays outside the bold part.
  if (state.PendingSpace) {
    state.Text.push_back(u' ');
    state.PendingSpace = false;
  }
  // A pending line break is written with the next character, so a tag after a block tag carries
  // the position at which that line feed will stand.
  state.Tags.Add(THtmlTag::Create(static_cast<int32_t>(state.Text.size()),
                                  UString(html.substr(i + 1, j - i - 1))));
  return j;
}

// Must run after white space has been collapsed, or rows of no-break spaces would shrink to one.
// It replaces unit for unit, so the recorded tag positions stay valid.
void THtmlParsedString::ReplaceNbsp(UString& text) {
  std::replace(text.begin(), text.end(), kNoBreakSpace, u' ');
}

// Works on a local state and replaces Text and Tags only at the end. AddEntity and AddTag may move
// `i` forward to the last character they used.
void THtmlParsedString::Parse(UStringView html) {
  TState state;
  state.Text.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    const char16_t c = html[i];
    if (IsHtmlWhitespace(c)) {
      if (state.PreLevel > 0) {
        // Dropping CR makes a CR LF inside <pre> a single line feed.
        if (c != u'\r') Append(state, c);
      } else if (!state.Text.empty() && state.Text.back() != u' ' && state.Text.back() != u'\n') {
        state.PendingSpace = true;
      }
    } else if (c == u'&') {
      i = AddEntity(state, html, i);
    } else if (c == u'<') {
      i = AddTag(state, html, i);
    } else {
      Append(state, c);
    }
  }
  // Pending space and breaks still due at the end are dropped: trailing white space never
  // reaches the text.
  ReplaceNbsp(state.Text);
  Text = std::move(state.Text);
  Tags = state.Tags.ConvertToArray();
}

// ---------------------------------------------------------------- colours

namespace {

// GetColor takes entry label - 1, so the order must match the labels of CoreSwitch::HashGetColor:
// label 1 is the first row. Values are 0xRRGGBB.
constexpr std::array<uint32_t, 16> kBasicColors{
    0x00FFFF,  // aqua
    0x000000,  // black
    0x0000FF,  // blue
    0xFF00FF,  // fuchsia
    0x808080,  // gray
    0x008000,  // green
    0x00FF00,  // lime
    0x800000,  // maroon
    0x000080,  // navy
    0x808000,  // olive
    0x800080,  // purple
    0xFF0000,  // red
    0xC0C0C0,  // silver
    0x008080,  // teal
    0xFFFFFF,  // white
    0xFFFF00,  // yellow
};

// Expects "#" at index 0, which GetColor has checked, and skips it. A character that is no hex
// digit among those read gives the empty colour.
TUIColor HexColor(UStringView text) {
  std::array<uint8_t, 3> rgb{};
  if (text.size() == 4) {
    for (size_t k = 0; k < 3; ++k) {
      const int digit = HexDigitValue(text[1 + k]);
      if (digit < 0) return TUIColor::Empty();
      // Times 17 doubles the digit, as 0xF * 17 is 0xFF: "#f80" gives 255, 136, 0.
      rgb[k] = static_cast<uint8_t>(digit * 17);
    }
  } else {
    // Two digits per component in the order red, green, blue; components the text does not
    // reach stay 0, and only the first six digits are read.
    size_t pos = 1;
    for (size_t k = 0; k < 3 && pos < text.size(); ++k) {
      int value = 0;
      // A last single digit counts as the component's low digit: "#12345" gives 0x12, 0x34 and
      // 0x05.
      for (size_t d = 0; d < 2 && pos < text.size(); ++d, ++pos) {
        const int digit = HexDigitValue(text[pos]);
        if (digit < 0) return TUIColor::Empty();
        value = value * 16 + digit;
      }
      rgb[k] = static_cast<uint8_t>(value);
    }
  }
  return TUIColor::FromArgb(rgb[0], rgb[1], rgb[2]);
}

}  // namespace

TUIColor THtmlColors::GetColor(UStringView colorText) {
  if (colorText.empty()) return TUIColor::Empty();
  if (colorText[0] == u'#') return HexColor(colorText);
  // Names are compared in lower case, so "Red" and "RED" are found as well. Label 0 is treated as
  // an unknown name and gives the empty colour.
  const int32_t label = CoreSwitch::HashGetColor(String_ToLower(colorText));
  if (label == 0) return TUIColor::Empty();
  const uint32_t rgb = kBasicColors[static_cast<size_t>(label - 1)];
  // Each cast keeps the lowest eight bits of the shifted value: 0x808000 gives 0x80, 0x80 and 0.
  return TUIColor::FromArgb(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb));
}
