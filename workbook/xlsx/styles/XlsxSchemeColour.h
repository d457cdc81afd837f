#pragma once
// Colours of a drawing's XML that name a slot of the workbook's theme (`a:schemeClr`), with the
// transforms inside them (`lumMod`, `shade`...), made RGB values through the workbook's theme.
// Charts and sheet shapes read their colours this one way.

#include <cstdint>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/DrawingColor.h"

class TExcelFile;

struct TXlsxSchemeColour {
  /// One child element of a colour element: its local name and its `val` attribute.
  struct TChild {
    UString Name;
    UString Val;
  };
  /// The theme slot a scheme colour names, through the usual colour map (text is dark,
  /// background light); None for a name it does not know (the placeholder `phClr` included).
  static TThemeColor Slot(UStringView name);
  /// The transforms among `children`, read through the table the theme writer writes them by;
  /// those it does not know, and values that are no number, are passed over.
  static TColorTransformList Transforms(const std::vector<TChild>& children);
  /// The RGB value (red in the high byte) of the scheme colour `name` with the transforms of
  /// `children`, through the theme of `file`; none without a file, for a name not known, or
  /// where the theme cannot give the slot. Never raises.
  static std::optional<int64_t> Rgb(UStringView name, const std::vector<TChild>& children,
                                    const TExcelFile* file);
  /// The RGB value of the preset colour `name` (`a:prstClr`, "darkBlue") with the transforms of
  /// `children`; none for a name not known. Never raises.
  static std::optional<int64_t> PresetRgb(UStringView name, const std::vector<TChild>& children);
  /// The RGB value of the system colour `name` (`a:sysClr`, "windowText") with the transforms of
  /// `children`: the colour it had when the file was saved (`lastClr`, six hex digits) when
  /// given, else the system colour's fixed value; none for a name not known. Never raises.
  static std::optional<int64_t> SystemRgb(UStringView name, UStringView lastClr,
                                          const std::vector<TChild>& children);
};
