#pragma once
// What the package reader and writer share: one relationship, its ordering, the fixed names and
// namespaces of the packaging layer, and the functions that turn part names into zip entry names.
// Only the packager spells these; parts above it speak in part names ("/xl/workbook.xml").

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/model/records/XlsKeptParts.h"

/// Fixed names of the packaging layer.
namespace opc_names {
/// The zip entry of the content-type table.
inline constexpr UStringView ContentTypesEntry = u"[Content_Types].xml";
/// Content type of every relationship part.
inline constexpr UStringView RelationshipsContentType =
    u"application/vnd.openxmlformats-package.relationships+xml";
/// Content type the writer gives the "xml" extension by default.
inline constexpr UStringView XmlContentType = u"application/xml";
/// Namespace of relationship parts (the same in transitional and strict packages).
inline constexpr UStringView RelationshipsNamespace =
    u"http://schemas.openxmlformats.org/package/2006/relationships";
/// Namespace of the content-type table.
inline constexpr UStringView ContentTypesNamespace =
    u"http://schemas.openxmlformats.org/package/2006/content-types";
/// The TargetMode text of an external target.
inline constexpr UStringView ExternalTargetMode = u"External";
}  // namespace opc_names

// TTargetMode and TRelationship live with the kept parts of the model, which hold them.

/// Orders relationships by Id, code unit by code unit, so "rId10" comes before "rId2".
struct TRelationshipComparer {
  /// Negative, zero or positive as a's Id sorts before, with or after b's.
  static int32_t Compare(const TRelationship& a, const TRelationship& b);
  bool operator()(const TRelationship& a, const TRelationship& b) const {
    return Compare(a, b) < 0;
  }
};

/// Part-name functions of the packaging layer. A part name is absolute ("/xl/workbook.xml"); the
/// package itself, as the source of relationships, has the empty name.
struct TPackageBase {
  /// The zip entry name of a part: a leading "/" is dropped; other names are unchanged.
  static UString Uri2ZipFileName(UStringView partName);
  /// The name with "/" in front when it lacks one (the empty name becomes "/").
  static UString MakeAbsolute(UStringView partName);
  /// The text after the last "."; a name without "." is returned whole.
  static UString GetExtension(UStringView partName);
  /// The zip entry name of the relationship part of `partName`: its folder, "_rels/", its last
  /// segment and ".rels" ("/xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; the empty name,
  /// the package, gives "_rels/.rels").
  static UString GetRelationsPath(UStringView partName);
  /// Whether `partName` may name a part of a written package: it starts with "/", does not end
  /// with "/", has no empty segment, no segment "." or ".." and none ending in ".", no "\", no
  /// control character and no "%" that is not followed by two hexadecimal digits, and it is not
  /// longer than kMaxPartNameLength.
  static bool IsValidPartName(UStringView partName);
  /// Whether the last segment of the name holds a "." that is not its last character, so the
  /// name has an extension a content-type Default can stand for.
  static bool HasExtension(UStringView partName);

  /// Longest part name accepted for writing (zip names must stay below 64 KiB anyway).
  static constexpr size_t kMaxPartNameLength = 4096;
};
