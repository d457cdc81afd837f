#pragma once
// What a differential format (a conditional format's or a table style's look) sets, part by part:
// only the marked parts of its font, fill and border change a cell's look.

#include <optional>

#include "workbook/core/_UVzFormats.h"

/// Parts of a font a differential format sets. Nothing marked is the null record: an ordinary
/// format, where every part follows its own default rule.
struct TVzApplyFont {
  bool Bold = false, Italic = false, StrikeOut = false, Condense = false, Extend = false,
       Outline = false, Shadow = false, Superscript = false, Subscript = false, Underline = false,
       Name = false, Size = false, Color = false, Family = false, CharSet = false, Scheme = false;

  static TVzApplyFont Null() { return TVzApplyFont{}; }
  bool IsNull() const {
    return !(Bold || Italic || StrikeOut || Condense || Extend || Outline || Shadow ||
             Superscript || Subscript || Underline || Name || Size || Color || Family || CharSet ||
             Scheme);
  }
  bool HasValue() const { return !IsNull(); }
};

/// Parts of a fill a differential format sets.
struct TCondFmtApplyFill {
  bool Pattern = false, FgColor = false, BgColor = false;
  /// `all` marks pattern, foreground and background.
  static TCondFmtApplyFill Create(bool all) { return TCondFmtApplyFill{all, all, all}; }
};

/// Sides of a border a differential format sets.
struct TVzApplyBorders {
  bool Left = false, Right = false, Top = false, Bottom = false, Diagonal = false, Vertical = false,
       Horizontal = false;
  /// Nothing marked.
  static TVzApplyBorders Create() { return TVzApplyBorders{}; }
};

/// The inner lines of a differential format's border, which cell borders do not have.
struct TVzBorderExtraLines {
  std::optional<TVzOneBorder> Vertical;
  std::optional<TVzOneBorder> Horizontal;
};
