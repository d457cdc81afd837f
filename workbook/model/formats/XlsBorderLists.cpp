/*
 * Adds a gradient check and two fixed head entries to the shared fill list, and gives the small
 * alignment, protection and outside-border values their hashes. Add and AddOrReplacePattern check
 * a fill before the shared list is touched, so a refused one leaves entries and use counts as they
 * were.
 */
#include "workbook/model/formats/XlsBorderLists.h"

#include "workbook/core/VzHash.h"

namespace {

void CheckGradient(const TVzFillPattern& value) {
  if (value.Pattern == TVzPatternStyle::Gradient && !value.Gradient) {
    XlsMessages::ThrowException(86);
  }
}

}  // namespace

int32_t TPatternList::Add(const TVzFillPattern& value) {
  CheckGradient(value);
  return TSharedValueList::Add(value);
}

int32_t TPatternList::AddOrReplacePattern(int32_t index, const TVzFillPattern& value) {
  CheckGradient(value);
  return AddOrReplace(index, value);
}

void TPatternList::EnsureRequiredFills() {
  if (Get_Count() == 0) {
    TVzFillPattern none = TVzFillPattern::Create();
    none.Pattern = TVzPatternStyle::None;
    AddForced(none);
  }
  // Also reached after the step above, so an empty list gets both fills and a one-entry list only
  // the grey one. AddForced appends without searching, which puts grey at index 1 even if entry 0
  // equals it.
  if (Get_Count() <= 1) {
    TVzFillPattern gray = TVzFillPattern::Create();
    gray.Pattern = TVzPatternStyle::Gray125;
    AddForced(gray);
  }
}

int32_t TVzCellAlignment::GetHashCode() const {
  return HashCoder::GetHashObj({HorizontalAlignment, VerticalAlignment, Rotation, WrapText, Indent,
                                JustLast, ShrinkToFit, ReadingOrder, RelativeIndent});
}

int32_t TVzProtection::GetHashCode() const { return HashCoder::GetHashObj({Locked, Hidden}); }

int32_t TVzApplyCellAlignment::GetHashCode() const {
  return HashCoder::GetHashObj({HorizontalAlignment, VerticalAlignment, Rotation, WrapText, Indent,
                                JustLast, ShrinkToFit, ReadingOrder, RelativeIndent});
}

bool TVzOutsideBorders::Equals(const TVzOutsideBorders& other) const {
  return Border1 == other.Border1 && Border2 == other.Border2 && HasBorder1 == other.HasBorder1 &&
         HasBorder2 == other.HasBorder2;
}

int32_t TVzOutsideBorders::GetHashCode() const {
  return HashCoder::GetHashObj(
      {Border1.GetHashCode(), Border2.GetHashCode(), HasBorder1, HasBorder2});
}
