#pragma once
// Text with formatting inside it: the plain text plus font runs, each giving the character from
// which a font applies. Shared strings, text boxes and text set from HTML are held this way;
// plain text is a rich string without runs. Also the BIFF8 form of the runs and the font stack
// used while HTML is interpreted.

#include <cstdint>
#include <span>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"
#include "workbook/core/_UVzFormats.h"

class TExcelFile;

/// One font run: the font from character FirstChar (0-based) up to the next run or the end.
/// Characters before the first run use the cell format's font.
struct TRTFRun {
  int32_t FirstChar = 0;
  TVzFont Font;

  static TRTFRun Create() { return TRTFRun{}; }
  static TRTFRun Create(int32_t firstChar, const TVzFont& font) { return TRTFRun{firstChar, font}; }

  bool Equals(const TRTFRun& other) const {
    return FirstChar == other.FirstChar && Font == other.Font;
  }
  friend bool operator==(const TRTFRun& a, const TRTFRun& b) { return a.Equals(b); }
  friend bool operator!=(const TRTFRun& a, const TRTFRun& b) { return !a.Equals(b); }

  /// The BIFF8 run entries: 4 bytes per run (first character and the workbook's font index of the
  /// run's font, both 16-bit little-endian), sorted by first character; of several runs at one
  /// position only the last survives. Fonts missing from the workbook are added to it.
  static std::vector<uint8_t> ToRawByteArray(TExcelFile& workbook, std::span<const TRTFRun> runs);
};

/// The runs that BIFF8 run entries describe (a trailing partial entry is ignored), fonts read
/// through the workbook's font indexes. No sorting or checking.
std::vector<TRTFRun> TRTFRun_ToRTFRunArray(const TExcelFile& workbook,
                                           std::span<const uint8_t> bytes);

/// Orders runs by first character.
struct RTFFirstCharComparer {
  int Compare(const TRTFRun& a, const TRTFRun& b) const {
    return CompareToValues(a.FirstChar, b.FirstChar);
  }
  bool operator()(const TRTFRun& a, const TRTFRun& b) const { return a.FirstChar < b.FirstChar; }
};

/// A text with font runs in ascending FirstChar order, each below the text length. Operations keep
/// these properties for well-formed input and return new values.
struct TRichString {
  UString Value;
  std::vector<TRTFRun> RTFRuns;

  TRichString() = default;
  /// Plain text, no runs.
  TRichString(UString value) : Value(std::move(value)) {}  // NOLINT: text converts implicitly
  TRichString(UString value, std::vector<TRTFRun> runs)
      : Value(std::move(value)), RTFRuns(std::move(runs)) {}

  static TRichString Create() { return TRichString(); }
  static TRichString Create(UString value) { return TRichString(std::move(value)); }
  static TRichString Create(UString value, std::span<const TRTFRun> runs);
  static TRichString CreateWithoutCopy(UString value, std::vector<TRTFRun> runs);
  /// Runs from BIFF8 run entries.
  static TRichString Create(UString value, std::span<const uint8_t> runBytes,
                            const TExcelFile& workbook);
  /// The rich string of `value`, which is the part of `source`'s text from 0-based `start`: the run
  /// in force at `start` (when it begins before it) moves to 0, runs inside the part follow
  /// shifted by `start`, later runs are dropped.
  static TRichString Create(UString value, const TRichString& source, int32_t start);

  // Rich text from HTML. Declared here because they belong to the rich string; they are defined
  // with the HTML interpreter, in its own unit.

  /// A new rich string from HTML-like text, fonts starting from the font of `format`.
  static TRichString FromHtml(UStringView html, const TVzFormat& format, TExcelFile* workbook);
  /// The text as HTML whose fonts, read from `format`'s font as SetFromHtml reads them, give
  /// this string's runs: each run that differs from that font is wrapped in a font tag (face,
  /// point size, colour as "#rrggbb") and b, i, u, s, sup and sub tags, all closed at the run's
  /// end. Styles the format's font has and a run lacks cannot be said in HTML and are left out.
  /// `workbook` resolves palette and theme colours (null: such colours are left out).
  UString ToHtml(const TVzFormat& format, const TExcelFile* workbook) const;
  /// Replaces the text and runs of this rich string from HTML-like text.
  void SetFromHtml(UStringView html, const TVzFormat& format, TExcelFile* workbook);
  /// The same; `sizeInTwips` reads the size attribute in twentieths of a point.
  void SetFromHtml(UStringView html, const TVzFormat& format, bool sizeInTwips,
                   TExcelFile* workbook);

  const UString& ToString() const { return Value; }
  /// Length in UTF-16 code units.
  int32_t Get_Length() const { return static_cast<int32_t>(Value.size()); }
  int32_t Get_RTFRunCount() const { return static_cast<int32_t>(RTFRuns.size()); }
  /// A copy of run `index`. Raises message 5 ("index") outside the runs.
  TRTFRun RTFRun(int32_t index) const;
  const std::vector<TRTFRun>& GetRuns() const { return RTFRuns; }
  /// No text and no runs.
  bool IsEmpty() const { return Value.empty() && RTFRuns.empty(); }

  TRichString Clone() const { return *this; }
  void Clear() {
    Value.clear();
    RTFRuns.clear();
  }
  /// Every non-overlapping match of `search` (left to right) replaced by `newText`; runs keep their
  /// place in the unchanged parts, runs inside a match are dropped. An empty search text returns
  /// the string unchanged. `ignoreCase` folds case by the user locale's one-to-one mapping.
  TRichString Replace(UStringView search, UStringView newText, bool ignoreCase = false) const;

  /// Same text (case-sensitive) and the same runs in the same order.
  bool Equals(const TRichString& other) const {
    return Value == other.Value && RTFRuns == other.RTFRuns;
  }
  friend bool operator==(const TRichString& a, const TRichString& b) { return a.Equals(b); }
  friend bool operator!=(const TRichString& a, const TRichString& b) { return !a.Equals(b); }
  /// A's text then B's; B's runs follow shifted by A's length (no run is added at the join).
  /// An empty text on either side gives the other operand.
  friend TRichString operator+(const TRichString& a, const TRichString& b);
};

/// The font stack used while HTML is interpreted (last in, first out).
class TFontState : public TVivuZedObject {
 public:
  void Push(const TVzFont& font) { Stack.push_back(font); }
  /// Moves the top font into `font`; an empty stack leaves `font` unchanged.
  void Pop(TVzFont& font);
  size_t Count() const { return Stack.size(); }

 private:
  std::vector<TVzFont> Stack;
};
