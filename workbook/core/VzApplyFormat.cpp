// Copying the selected parts of one cell format into another.

#include "workbook/core/VzApplyFormat.h"

#include <algorithm>

namespace {

/// `target = source` when `selected` and they differ; true when it changed.
template <typename T>
bool CopyPart(bool selected, const T& source, T& target) {
  // Comparing first means that a selected but equal part does not count as a change.
  if (!selected || source == target) return false;
  target = source;
  return true;
}

bool ApplyFont(const TVzApplyFontParts& mask, const TVzFont& source, TVzFont& target) {
  // The results are joined with |= because it evaluates its right side each time; a
  // short-circuiting "changed || CopyPart(...)" would stop copying after the first part that
  // changed.
  bool changed = CopyPart(mask.Name, source.Name, target.Name);
  changed |= CopyPart(mask.Size20, source.Size20, target.Size20);
  changed |= CopyPart(mask.Color, source.Color, target.Color);
  changed |= CopyPart(mask.Style, source.Style, target.Style);
  changed |= CopyPart(mask.Underline, source.Underline, target.Underline);
  changed |= CopyPart(mask.Family, source.Family, target.Family);
  changed |= CopyPart(mask.CharSet, source.CharSet, target.CharSet);
  changed |= CopyPart(mask.Scheme, source.Scheme, target.Scheme);
  return changed;
}

bool ApplyBorders(const TVzApplyBorderParts& mask, const TVzBorders& source, TVzBorders& target) {
  bool changed = CopyPart(mask.Left, source.Left, target.Left);
  changed |= CopyPart(mask.Right, source.Right, target.Right);
  changed |= CopyPart(mask.Top, source.Top, target.Top);
  changed |= CopyPart(mask.Bottom, source.Bottom, target.Bottom);
  changed |= CopyPart(mask.Diagonal, source.Diagonal, target.Diagonal);
  // One switch drives two fields here, so five border switches control six copies.
  changed |= CopyPart(mask.Diagonal, source.DiagonalStyle, target.DiagonalStyle);
  return changed;
}

}  // namespace

TVzApplyFormat TVzApplyFormat::All() {
  TVzApplyFormat mask;
  mask.SetAllMembers(true);
  return mask;
}

// The list holds 8 font, 5 border and 12 direct switches, 25 in all. A new switch needs an entry
// here, a higher kMemberCount and a copy step in Apply. Raising the count without adding the entry
// would leave a null pointer at the end, which SetAllMembers would dereference. The pointers lead
// into this mask and must not outlive it.
std::array<bool*, TVzApplyFormat::kMemberCount> TVzApplyFormat::Members() {
  return {&Font.Name,   &Font.Size20,    &Font.Color,       &Font.Style,   &Font.Underline,
          &Font.Family, &Font.CharSet,   &Font.Scheme,      &Borders.Left, &Borders.Right,
          &Borders.Top, &Borders.Bottom, &Borders.Diagonal, &NumberFormat, &FillPattern,
          &HAlignment,  &VAlignment,     &Locked,           &Hidden,       &Parent,
          &WrapText,    &ShrinkToFit,    &Rotation,         &Indent,       &ReadingOrder};
}

void TVzApplyFormat::SetAllMembers(bool value) {
  for (bool* member : Members()) *member = value;
}

bool TVzApplyFormat::Get_HasBorders() const {
  return Borders.Left || Borders.Right || Borders.Top || Borders.Bottom || Borders.Diagonal;
}

// Clears the borders in a copy and looks for any switch still on, which leaves this mask
// untouched. With Left and WrapText set, WrapText remains and the result is false; with Left alone
// it is true. An empty mask gives false because it has no border selected.
bool TVzApplyFormat::Get_IsBordersOnly() const {
  TVzApplyFormat others = *this;
  others.Borders = TVzApplyBorderParts{};
  const auto members = others.Members();
  const bool selectsOthers =
      std::any_of(members.begin(), members.end(), [](const bool* member) { return *member; });
  return Get_HasBorders() && !selectsOthers;
}

bool TVzApplyFormat::Apply(const TVzFormat& source, TVzFormat& target) const {
  bool changed = ApplyFont(Font, source.Font, target.Font);
  changed |= ApplyBorders(Borders, source.Borders, target.Borders);
  // The switch called NumberFormat governs the field called Format.
  changed |= CopyPart(NumberFormat, source.Format, target.Format);
  changed |= CopyPart(FillPattern, source.FillPattern, target.FillPattern);
  changed |= CopyPart(HAlignment, source.HAlignment, target.HAlignment);
  changed |= CopyPart(VAlignment, source.VAlignment, target.VAlignment);
  changed |= CopyPart(Locked, source.Locked, target.Locked);
  changed |= CopyPart(Hidden, source.Hidden, target.Hidden);
  changed |= CopyPart(Parent, source.Parent, target.Parent);
  changed |= CopyPart(WrapText, source.WrapText, target.WrapText);
  changed |= CopyPart(ShrinkToFit, source.ShrinkToFit, target.ShrinkToFit);
  changed |= CopyPart(Rotation, source.Rotation, target.Rotation);
  changed |= CopyPart(Indent, source.Indent, target.Indent);
  changed |= CopyPart(ReadingOrder, source.ReadingOrder, target.ReadingOrder);
  return changed;
}
