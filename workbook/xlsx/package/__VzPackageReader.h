#pragma once
// Reads a zip archive as an Office Open XML package: the content-type table, the relationship
// parts, and the parts themselves with their content type and relationships. Part names are
// absolute ("/xl/workbook.xml") and compared without regard to case, as zip names in packages
// written by other tools often differ in case from what their relationships say.
//
// Everything in the package is hostile: the tables grow only with the bytes of their parts,
// repeated keys are refused, and the relationship walk is bounded by a depth cap, a step limit and
// a visited set, so parts that relate to each other in a cycle cannot make it run without end.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xls/__UBufferedStream.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzPackageBase.h"

/// Hashes and compares texts ordinally ignoring case (part names, extensions).
struct TPackageNameHash {
  size_t operator()(const UString& s) const;
};
struct TPackageNameEqual {
  bool operator()(const UString& a, const UString& b) const;
};

/// The relationships of one source part, in the order their part lists them, found by Id (exact).
class TRelationshipTable {
 public:
  /// Appends; EXlsxException "Duplicated key in uDictionary" (with `partName`) for a repeated Id.
  void Add(TRelationship relationship, const UString& partName);
  /// The relationship with this Id, or null.
  const TRelationship* Find(UStringView id) const;
  /// The relationship with this Id; EXlsxException "Key not found in uDictionary" (with the Id)
  /// when there is none.
  const TRelationship& Get(UStringView id) const;
  /// Every relationship of this Type (exact), in the order of the relationship part.
  std::vector<TRelationship> ByType(UStringView type) const;
  /// The first relationship of this Type, or null.
  const TRelationship* FirstOfType(UStringView type) const;
  /// Every relationship, ordered by TRelationshipComparer.
  std::vector<TRelationship> Sorted() const;
  /// Every relationship in the order of the relationship part.
  const std::vector<TRelationship>& Items() const { return items_; }
  size_t Count() const { return items_.size(); }

 private:
  std::vector<TRelationship> items_;
  std::unordered_map<UString, size_t> byId_;
};

/// The content-type table of a package: Defaults by extension and Overrides by absolute part
/// name, both ignoring case.
class TContentTypes {
 public:
  /// Reads "[Content_Types].xml" from `stream` (named `partName` in errors). EXlsxException
  /// "Invalid file." when the root is not Types or a child is neither Default nor Override,
  /// "Duplicated key in uDictionary" for a repeated extension or part name; XML errors pass
  /// through. On failure the table is left empty.
  void ReadContentTypes(rtl::TStream& stream, const UString& partName);
  /// The Override of the absolute part name, else the Default of its extension; false when
  /// neither exists.
  bool TryGetContentType(UStringView partName, UString& contentType) const;
  size_t DefaultCount() const { return defaults_.size(); }
  size_t OverrideCount() const { return overrides_.size(); }

 private:
  using TMap = std::unordered_map<UString, UString, TPackageNameHash, TPackageNameEqual>;
  TMap defaults_;
  TMap overrides_;
};

/// One part handed out by TPackageReader: its name, content type, data and relationships. The
/// relationship table belongs to the package reader, which must outlive the part reader.
class TPackagePartReader {
 public:
  TPackagePartReader(UString partName, UString contentType, std::unique_ptr<rtl::TStream> stream,
                     const TRelationshipTable& relationships);

  const UString& PartName() const { return partName_; }
  const UString& ContentType() const { return contentType_; }
  /// The part's bytes, uncompressed, from position 0. Raises as the zip entry streams do.
  rtl::TStream& GetStream() { return *stream_; }
  /// The relationship with this Id; EXlsxException "Key not found in uDictionary" when none.
  const TRelationship& GetRelationship(UStringView id) const { return relationships_.Get(id); }
  /// Every relationship of this Type, in the order of the relationship part.
  std::vector<TRelationship> GetRelationshipsByType(UStringView type) const {
    return relationships_.ByType(type);
  }
  /// Every relationship, ordered by Id (TRelationshipComparer).
  std::vector<TRelationship> GetAllRelations() const { return relationships_.Sorted(); }
  const TRelationshipTable& Relationships() const { return relationships_; }

  /// Reads a relationship part into `table`. EXlsxException "Invalid file." when the root is not
  /// Relationships or a child is not Relationship, "Duplicated key in uDictionary" for a repeated
  /// Id (relationships with an empty Id are dropped); XML errors pass through. `partName` names
  /// the relationship part in errors.
  static void ReadRelationships(rtl::TStream& stream, TRelationshipTable& table,
                                const UString& partName);

 private:
  UString partName_;
  UString contentType_;
  std::unique_ptr<rtl::TStream> stream_;
  const TRelationshipTable& relationships_;
};

/// Opens a package over a stream and hands out its parts. The stream must outlive the reader;
/// part readers must be freed before it.
class TPackageReader {
 public:
  /// Deepest chain of relationships WalkRelationships follows from its starting part.
  static constexpr int32_t kMaxRelationshipDepth = 64;
  /// Most relationships WalkRelationships visits in one walk.
  static constexpr size_t kMaxRelationshipSteps = 100000;

  /// Opens the zip archive in `stream`, searching from its end. EXlsxException "Invalid zip
  /// file." when it is no archive.
  explicit TPackageReader(rtl::TStream& stream);
  ~TPackageReader();
  TPackageReader(const TPackageReader&) = delete;
  TPackageReader& operator=(const TPackageReader&) = delete;

  /// Whether the archive holds the part (name made absolute, case ignored).
  bool PartExists(UStringView partName) const;
  /// The part with its content type and relationships; the content types are read on first use.
  /// EXlsxException with the part name: "Key not found in uDictionary" for a missing part (or a
  /// missing "[Content_Types].xml"), "File doesn't have a valid content-type" when no content type
  /// applies; errors of the content-type table, the relationship part and the zip entry pass
  /// through.
  std::unique_ptr<TPackagePartReader> GetPart(UStringView partName);
  /// The content type of the part (which need not exist); EXlsxException "File doesn't have a
  /// valid content-type" when none applies.
  UString GetContentType(UStringView partName);
  /// The Target of the first package-level relationship of this Type with "/" put in front when
  /// it lacks one; empty when there is none (also when the package has no "_rels/.rels").
  UString GetRelationshipByType(UStringView type);
  /// Every relationship of the part (empty name: the package) with this Type, in stored order.
  std::vector<TRelationship> GetRelationshipsByType(UStringView partName, UStringView type);
  /// The relationship of the part with this Id; EXlsxException "Key not found in uDictionary".
  TRelationship GetRelationship(UStringView partName, UStringView id);
  /// The relationship table of the part (empty name: the package), read once and cached; a part
  /// without a relationship part has an empty table. Errors while reading pass through and
  /// nothing is cached.
  const TRelationshipTable& GetRelations(UStringView partName);

  /// One step of WalkRelationships: the source part, the relationship, the target resolved to an
  /// absolute part name, and the depth (1 for the starting part's own relationships).
  struct TWalkStep {
    const UString& SourcePart;
    const TRelationship& Relationship;
    const UString& TargetPart;
    int32_t Depth;
  };
  /// Visits the internal relationships reachable from `partName` (empty: the package), depth
  /// first in stored order. `visit` is called for each relationship whose target exists and
  /// returns whether to go on into the target's own relationships; a target already visited is
  /// reported again but never entered twice. The walk stops at kMaxRelationshipDepth and after
  /// kMaxRelationshipSteps relationships (returning false then); true when it saw everything.
  /// Errors of relationship parts pass through.
  bool WalkRelationships(UStringView partName, const std::function<bool(const TWalkStep&)>& visit);

  /// The archive under the package (entry names, sizes).
  const TZippyReader& Zip() const { return zip_; }

 private:
  void EnsureContentTypes();

  // Declared before the zip reader, so the zip reader goes first.
  std::unique_ptr<TBufferedReadStream> buffered_;
  TZippyReader zip_{true};
  TContentTypes contentTypes_;
  bool contentTypesLoaded_ = false;
  std::unordered_map<UString, std::unique_ptr<TRelationshipTable>, TPackageNameHash,
                     TPackageNameEqual>
      relations_;
};
