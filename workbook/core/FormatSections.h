#pragma once
// The sections of a number format string. A format holds up to four sections separated by ";":
// positive numbers, negative numbers, zero and text, unless a bracketed condition ("[>100]",
// "[<=0]", "[=5]", "[<>0]") moves a number to a section whatever its sign. TFormatSections splits
// a format once and answers which section renders a number, whether that section drops the minus
// sign and whether the number falls back to General.

#include <array>
#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"

/// One section of a format: its text and where its condition's operator stands in the whole
/// format string (0 when the section has no condition).
struct TFormatSection {
  UString SectionText;
  int32_t ConditionStart = 0;

  static TFormatSection Create() { return TFormatSection(); }
};

/// The sign decisions that a condition carries, or null when the section has none.
struct TResultCondition {
  bool DropSign = false;
  bool DropSignInOther = false;
  bool Complement = false;
  bool HasValue_ = false;

  static TResultCondition Null() { return TResultCondition(); }
  static TResultCondition Create(bool dropSign, bool dropSignInOther, bool complement) {
    return TResultCondition{dropSign, dropSignInOther, complement, true};
  }
  bool IsNull() const { return !HasValue_; }
  bool HasValue() const { return HasValue_; }
};

class TFormatSections : public TVivuZedObject {
 public:
  static constexpr int32_t kMaxSections = 4;

  /// Splits `format` into sections; an empty format has none (its values render as General).
  /// Never raises: malformed brackets and conditions become ordinary text. Linear in the length.
  explicit TFormatSections(UStringView format);

  /// The text of the section that renders `value`. `found` is false when no section accepts it
  /// (the caller shows nineteen "#"); `isGeneral` is true when the number renders as General;
  /// `dropSign` is true when the section shows the magnitude without its minus sign.
  UString GetSection(double value, bool& found, bool& dropSign, bool& isGeneral) const;
  /// The same choice as an index into the sections (0 to 3); -1 when no section accepts the value.
  /// The text is Section(index).SectionText.
  int32_t FindSection(double value, bool& dropSign, bool& isGeneral) const;
  /// The index of the section for `value`; Get_SectionCount() + 1 means none.
  int32_t GetTargetedSection(bool& dropSign, double value) const;
  /// True when text rendered through this format is transformed, so a rich string must become
  /// plain text; false when a rich string is shown unchanged with its runs.
  bool ConvertRichToString() const;

  /// Reads the condition whose operator stands at `pos` of the format; false when the bracket
  /// there is no condition (a colour, a locale, an elapsed-time code, an unreadable number).
  bool EvalCondition(int32_t pos, double value, bool& matches, bool& dropSign,
                     bool& dropSignInOther) const;
  /// The invariant number between `pos` and the next "]"; `failed` when there is none or the
  /// text is no number.
  static double GetconditionNumber(UStringView format, int32_t pos, bool& failed);

  int32_t Get_SectionCount() const { return FSectionCount; }
  const TFormatSection& Section(int32_t index) const {
    return FSections[static_cast<size_t>(index)];
  }
  /// True when a number that lands on section `index` renders through that section's text.
  bool FormatsNumbers(int32_t index) const { return FFormatsNumbers[static_cast<size_t>(index)]; }
  const UString& Get_Format() const { return FFormat; }

  /// The 0-based substring, cut at the end of `s`.
  static UString FormatSubstring(UStringView s, int32_t start, int32_t len);
  /// The ordinal position of `sub` in `s` at or after `start`, minus `start`; negative when absent.
  static int32_t FindFrom(UStringView sub, UStringView s, int32_t start);

 private:
  void ParseSections();
  void MakeAtSectionLast();
  int32_t GetNegativeSignNotFound(const std::array<TResultCondition, 4>& entries, double value,
                                  bool& dropSign) const;

  UString FFormat;
  std::array<TFormatSection, kMaxSections> FSections{};
  int32_t FSectionCount = 0;
  std::array<bool, kMaxSections> FFormatsNumbers{};
};
