#pragma once
// The small HTML dialect that cell text may carry: a tokenizer that splits it into the visible
// text (white space collapsed as a browser does, character references decoded, line breaks made
// from block tags) and the tags with their positions in that text; the character-reference table;
// and the colour names and "#rrggbb" notation of font colours. Nothing here raises: malformed
// markup degrades to literal text.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/UIColor.h"
#include "workbook/core/VzObjects.h"

/// One tag of HTML text.
struct THtmlTag {
  /// What stood between "<" and ">", exactly as written (case, attributes, slashes kept).
  UString Text;
  /// How many characters of visible text stood before the tag.
  int32_t Position = 0;

  static THtmlTag Create(int32_t position, UString text) {
    return THtmlTag{std::move(text), position};
  }
  friend bool operator==(const THtmlTag& a, const THtmlTag& b) {
    return a.Position == b.Position && a.Text == b.Text;
  }
};

/// The tags met while tokenizing, plus the line breaks the block tags have left due.
class TPositionTags {
 public:
  /// A line feed is due before the next visible character.
  bool PendingLineBreak = false;
  /// An empty line is due before the next visible character.
  bool PendingParagraph = false;

  void Add(THtmlTag tag) { Tags.push_back(std::move(tag)); }
  size_t Count() const { return Tags.size(); }
  /// The tags in the order they were added (moves them out of the list).
  std::vector<THtmlTag> ConvertToArray() { return std::move(Tags); }

 private:
  std::vector<THtmlTag> Tags;
};

/// HTML text split into visible text and tags. Made, parsed once and dropped by its caller.
/// Parsing takes time and memory linear in the length of the input, whatever it holds.
class THtmlParsedString : public TVivuZedObject {
 public:
  /// The visible text.
  UString Text;
  /// The tags in order of appearance; their positions never decrease and never exceed the length
  /// of Text.
  std::vector<THtmlTag> Tags;

  THtmlParsedString() = default;
  explicit THtmlParsedString(UStringView html) { Parse(html); }

  /// Replaces Text and Tags by the tokens of `html`. White space (tab, line feed, carriage return,
  /// space, U+200B) collapses to one space between words and disappears at both ends, except inside
  /// <pre>; "&name;" and "&#n;" / "&#xh;" references are decoded (unknown or malformed ones stay
  /// as written); <br> gives a line feed, <p> an empty line, <div> and <h1>..<h6> a line break;
  /// no-break spaces become plain spaces at the end. <br>, <p> and </p> are not recorded as tags;
  /// every other "<...>" is. A "<" without a later ">" and "<>" stay text. Never raises.
  void Parse(UStringView html);

 private:
  struct TState;
  static void Append(TState& state, char16_t c);
  static void AppendCodePoint(TState& state, char32_t code);
  static size_t AddEntity(TState& state, UStringView html, size_t i);
  static size_t AddTag(TState& state, UStringView html, size_t i);
  /// A "<" at `lt` followed by `name` (compared lower-cased; `name` is lower case) and then by
  /// something that is neither a letter nor a digit, within the tag that ends at `gt`.
  static bool IsTag(UStringView html, size_t lt, size_t gt, UStringView name);
  static void ReplaceNbsp(UString& text);
};

/// The character references of HTML text: the 252 named entities of HTML 4.01 (case-sensitive
/// names) and numeric references. The table is constant and may be read from any thread.
struct THtmlEntities {
  /// The longest text between "&" and ";" that is looked at.
  static constexpr int32_t Get_MaxNameLength() { return 10; }
  /// The code point of a name (without "&" and ";"): a known entity name ("amp", "euro"), or
  /// "#" with decimal digits, or "#x" / "#X" with hexadecimal digits (at most 8 characters in
  /// all). False for unknown names and for numbers above U+10FFFF, for U+0000 and for the
  /// surrogate range U+D800..U+DFFF, which no cell text may hold.
  static bool TryNameToCode(UStringView name, char32_t& code);
  /// "#x" and 1 to 6 hexadecimal digits (any case, leading zeros allowed).
  static bool TryHexToCode(UStringView name, char32_t& code);
  /// "#" and 1 to 7 decimal digits.
  static bool TryDecToCode(UStringView name, char32_t& code);
  /// The number of named entities (252).
  static size_t EntityCount();
  /// `text` as HTML that THtmlParsedString reads back as the same text: "&", "<", ">" and '"'
  /// become entities, a line feed (or carriage return and line feed) becomes "<br>", and a space
  /// that a browser would collapse or drop (at either end, or after another space) becomes
  /// "&nbsp;". Other characters stay as they are.
  static UString EncodeAsHtml(UStringView text);
  /// The same for the characters from..to - 1 of `text`, each space judged by its neighbours in
  /// the whole text (so parts of one text written apart read back as the whole).
  static UString EncodeAsHtml(UStringView text, size_t from, size_t to);
};

/// Colours written in HTML font tags.
struct THtmlColors {
  /// "#rrggbb" (or "#rgb", each digit doubled; missing trailing components read 0; any character
  /// that is no hexadecimal digit gives the empty colour), or one of the sixteen basic colour
  /// keywords of HTML 4.01 in any case; the empty colour for anything else, an empty text
  /// included. Colours found are opaque.
  static TUIColor GetColor(UStringView colorText);
};
