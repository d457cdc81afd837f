#pragma once
// Which parts of a cell format an operation changes, and the copy of just those parts from one
// format into another. Formatting a range, a row or a column keeps everything of each cell's
// format that the caller did not ask to change.

#include <array>

#include "workbook/core/_UVzFormats.h"

/// The font fields a mask selects.
struct TVzApplyFontParts {
  bool Name = false;
  bool Size20 = false;
  bool Color = false;
  bool Style = false;
  bool Underline = false;
  bool Family = false;
  bool CharSet = false;
  bool Scheme = false;
  friend bool operator==(const TVzApplyFontParts&, const TVzApplyFontParts&) = default;
};

/// The border lines a mask selects; the diagonal's line and its direction go together.
struct TVzApplyBorderParts {
  bool Left = false;
  bool Right = false;
  bool Top = false;
  bool Bottom = false;
  bool Diagonal = false;
  friend bool operator==(const TVzApplyBorderParts&, const TVzApplyBorderParts&) = default;
};

/// A mask over the parts of a TVzFormat. A new mask selects nothing.
struct TVzApplyFormat {
  TVzApplyFontParts Font;
  TVzApplyBorderParts Borders;
  bool NumberFormat = false;
  /// Pattern, colours and gradient of the fill, together.
  bool FillPattern = false;
  bool HAlignment = false;
  bool VAlignment = false;
  bool Locked = false;
  bool Hidden = false;
  bool Parent = false;
  bool WrapText = false;
  bool ShrinkToFit = false;
  bool Rotation = false;
  bool Indent = false;
  bool ReadingOrder = false;

  /// Every part selected.
  static TVzApplyFormat All();
  /// Selects (or clears) every part.
  void SetAllMembers(bool value);
  /// True when the mask selects at least one border line and nothing else.
  bool Get_IsBordersOnly() const;
  /// True when at least one border line is selected.
  bool Get_HasBorders() const;

  /// Copies the selected parts of `source` into `target`; true when `target` changed.
  bool Apply(const TVzFormat& source, TVzFormat& target) const;
  friend bool operator==(const TVzApplyFormat&, const TVzApplyFormat&) = default;

 private:
  static constexpr size_t kMemberCount = 25;
  /// Every switch of the mask, once.
  std::array<bool*, kMemberCount> Members();
};
