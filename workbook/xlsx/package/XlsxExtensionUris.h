#pragma once
// The addresses (`uri`) of the entries of a sheet's extension list that this system reads or
// follows. Files spell them in either letter case; they are written here in upper case and
// compared with IsExtension.

#include "rtl/UString.h"

namespace xlsx_extension_uris {

/// The newer form of the sheet's conditional formats.
inline constexpr UStringView kCondFormats = u"{78C0D931-6437-407D-A8EE-F0AAD7539E65}";
/// The newer form of the sheet's data validations.
inline constexpr UStringView kValidations = u"{CCE6A557-97BC-4B89-ADB6-D9C93CAAB3DF}";
/// The sheet's sparkline groups.
inline constexpr UStringView kSparklines = u"{05C60535-1F16-4FD2-B633-F4F36F0B64E0}";
/// The sheet's timelines.
inline constexpr UStringView kTimelines = u"{7E03D99C-DC04-49D9-9315-930204A7B6E9}";

/// The sheet's slicers of pivot tables (their parts name the slicer caches they show).
inline constexpr UStringView kPivotSlicers = u"{A8765BA9-456A-4DAB-B4F3-ACF838C121DE}";

/// The sheet's slicers of tables (their parts name the slicer caches they show).
inline constexpr UStringView kTableSlicers = u"{3A4CF648-6AED-40F4-86FF-DC5316D8AED3}";

/// Whether `uri`, as a file writes it, names the entry `known`.
inline bool IsExtension(UStringView uri, UStringView known) {
  return rtl::SameTextAscii(uri, known);
}

/// Whether `uri` names an entry whose cells follow edits through code of its own (its timelines,
/// conditional formats, validations, sparklines); the cells other entries name by themselves
/// follow through TXlsxEntryPlaces.
inline bool IsFollowedOnItsOwn(UStringView uri) {
  return IsExtension(uri, kTimelines) || IsExtension(uri, kCondFormats) ||
         IsExtension(uri, kValidations) || IsExtension(uri, kSparklines);
}

/// Whether `uri` names a list of the sheet's slicers (of pivot tables or of tables): slicers
/// name no cells (each stands where its drawing anchors it), and their caches are the
/// workbook's.
inline bool IsSlicerList(UStringView uri) {
  return IsExtension(uri, kPivotSlicers) || IsExtension(uri, kTableSlicers);
}

}  // namespace xlsx_extension_uris
