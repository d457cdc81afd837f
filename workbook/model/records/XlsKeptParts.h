#pragma once
// Whole parts of a package that the model does not read (drawings, charts, comments, media,
// connections, custom XML, pivot caches, ...), kept as read with the relationships that reach
// them, so that a package saved again writes them back byte for byte. The package layer fills
// and writes them; the model only owns, copies and frees them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"

/// Where a relationship's target lives.
enum TTargetMode : int32_t { tmInternal = 0, tmExternal = 1 };

/// One package relationship as its relationship part holds it. `Target` is kept as written:
/// relative to the source part's folder unless it starts with "/".
struct TRelationship {
  UString Id;
  UString Target;
  UString Type;
  int32_t TargetMode = tmInternal;
};

/// The bytes of a kept part, never changed once kept: copies share them, so a part that several
/// kept trees reach is held once. XML in UTF-16 is held with its text as UTF-8 beside it, which is
/// what the scanner of kept XML reads and what a change of the part writes.
class TKeptBytes {
 public:
  TKeptBytes() = default;
  TKeptBytes(std::vector<uint8_t> bytes);  // NOLINT: bytes are kept as they come
  TKeptBytes(std::initializer_list<uint8_t> bytes) : TKeptBytes(std::vector<uint8_t>(bytes)) {}

  /// The bytes (an empty vector when there are none).
  const std::vector<uint8_t>& Get() const;
  /// For XML in UTF-16, the same text in UTF-8 (xml_text::Utf8OfUtf16Xml); empty for anything
  /// else.
  std::string_view Utf16AsUtf8() const;
  bool empty() const { return Get().empty(); }
  size_t size() const { return Get().size(); }
  auto begin() const { return Get().begin(); }
  auto end() const { return Get().end(); }
  bool operator==(const std::vector<uint8_t>& other) const { return Get() == other; }

 private:
  struct THeld {
    std::vector<uint8_t> Bytes;
    std::string Utf8;
  };
  std::shared_ptr<const THeld> held_;
};

/// A part kept whole: the relationship that reached it, its content type and bytes, and the parts
/// it relates to. An external relationship keeps no part (no bytes, no children).
struct TKeptPart {
  TRelationship Relationship;
  UString ContentType;
  TKeptBytes Data;
  /// The part's absolute name as read ("/xl/media/image1.png"); empty for external targets.
  /// A part reached by several relationships is written once, under one name.
  UString PartName;
  /// The part was met earlier in the same walk (a cycle, or two ways to one part): only the
  /// relationship is kept here; the part is the one met first.
  bool Repeated = false;
  std::vector<std::unique_ptr<TKeptPart>> Children;

  bool IsExternal() const { return Relationship.TargetMode == tmExternal; }
  /// Whether a sheet's part related by a relationship of `type` belongs to the sheet alone, so
  /// that a copy of the sheet takes a copy of it: its drawing with the pictures, charts and
  /// objects it shows, its comments and their legacy drawing, its background picture, its
  /// controls and its links. Parts tied to entries of the whole workbook (threaded comments and
  /// the people who wrote them, slicers and their caches) stay with the original.
  static bool GoesWithSheetCopy(UStringView type);
  /// A deep copy.
  std::unique_ptr<TKeptPart> Clone() const;
};

/// The kept parts related from one source (the package, the workbook part, one sheet part), in
/// the order of the source's relationships.
class TKeptPartList {
 public:
  TKeptPartList() = default;
  TKeptPartList(const TKeptPartList&) = delete;
  TKeptPartList& operator=(const TKeptPartList&) = delete;
  TKeptPartList(TKeptPartList&&) = default;
  TKeptPartList& operator=(TKeptPartList&&) = default;

  /// Appends; a null part changes nothing.
  void Add(std::unique_ptr<TKeptPart> part);
  int32_t Get_Count() const { return static_cast<int32_t>(parts_.size()); }
  bool Empty() const { return parts_.empty(); }
  /// The 0-based entry; std::out_of_range outside the list.
  const TKeptPart& Get_Item(int32_t index) const { return *parts_.at(static_cast<size_t>(index)); }
  /// The entries whose relationship has this type (exact comparison).
  int32_t CountOfType(UStringView relationshipType) const;
  /// Removes the entries whose relationship has this type.
  void RemoveOfType(UStringView relationshipType);
  /// Removes the entry whose relationship has this id, if any.
  void RemoveWithId(UStringView relationshipId);
  void Clear() { parts_.clear(); }
  TKeptPartList Clone() const;

  auto begin() const { return parts_.begin(); }
  auto end() const { return parts_.end(); }

 private:
  std::vector<std::unique_ptr<TKeptPart>> parts_;
};
