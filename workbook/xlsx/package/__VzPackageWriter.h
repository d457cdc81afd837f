#pragma once
// Writes an Office Open XML package into a stream: the parts one after another as their writers
// create them, then one relationship part per source part that has relationships, then the
// content-type table, then the zip directory. Parts are streamed straight into the archive; only
// the relationship lists and the content-type list are held until the end.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/Zippy.h"
#include "workbook/xlsx/package/__VzPackageBase.h"
#include "workbook/xlsx/package/__VzPackageReader.h"

/// One registered part and its content type.
struct TContentType {
  UString PartName;
  UString ContentType;
};

/// The parts of a package being written with their content types, in registration order.
class TContentTypeList {
 public:
  void Add(UStringView partName, UStringView contentType);
  const std::vector<TContentType>& Items() const { return items_; }
  /// Writes the "[Content_Types].xml" document into `stream`: Defaults for "rels" and "xml", then
  /// one per further extension (the first content type seen for it wins), then an Override for
  /// every part whose content type differs from its extension's Default, or whose name has no
  /// extension. Extensions are compared exactly.
  void Save(rtl::TStream& stream) const;

 private:
  std::vector<TContentType> items_;
};

/// One part being written. Its stream belongs to the package writer and stays valid until the
/// next part is created or the package is closed.
class TPackagePartWriter {
 public:
  TPackagePartWriter(rtl::TStream& stream, UString partName, UString contentType)
      : stream_(stream), partName_(std::move(partName)), contentType_(std::move(contentType)) {}
  /// The stream the part's bytes are written into.
  rtl::TStream& GetStream() { return stream_; }
  const UString& PartName() const { return partName_; }
  const UString& ContentType() const { return contentType_; }

 private:
  rtl::TStream& stream_;
  UString partName_;
  UString contentType_;
};

/// Writes one package. The stream must be seekable and outlive the writer; nothing in it is a
/// consistent archive before Close (or the destructor).
class TPackageWriter {
 public:
  /// Starts the archive at the stream's position.
  explicit TPackageWriter(rtl::TStream& stream);
  /// Closes the package when Close was not called; errors are swallowed here, so call Close to
  /// see them.
  ~TPackageWriter();
  TPackageWriter(const TPackageWriter&) = delete;
  TPackageWriter& operator=(const TPackageWriter&) = delete;

  /// Registers the part's content type and opens its zip entry, compressed by name. Creating a
  /// part finishes the previous one. EXlsxException (with the name) "Invalid part name." for a
  /// name that no package may hold (see TPackageBase::IsValidPartName), "Duplicated part name."
  /// for a name already written (case ignored); zip writer errors pass through.
  std::unique_ptr<TPackagePartWriter> CreatePart(UStringView partName, UStringView contentType);
  /// Adds a relationship of `sourcePart` (empty: the package itself) to its list; the relationship
  /// parts are written by Close in the order the sources got their first relationship.
  /// Relationships are kept as given: ids are not checked for repeats.
  void CreateRelationship(UStringView sourcePart, UStringView target, int32_t targetMode,
                          UStringView type, UStringView id);
  /// Writes the relationship parts, the content types and the zip directory. Later calls do
  /// nothing. EXlsxException "Duplicated part name." when a relationship part was also created
  /// as a part; zip and XML writer errors pass through and leave an archive to discard.
  void Close();

 private:
  void RegisterZipName(const UString& zipName, const UString& partName);
  void WriteRelations();
  void WriteContentTypes();

  TZippyWriter zip_;
  TContentTypeList contentTypes_;
  // Sources in the order they got their first relationship, and their lists.
  std::vector<UString> sources_;
  std::unordered_map<UString, std::vector<TRelationship>> relations_;
  std::unordered_set<UString, TPackageNameHash, TPackageNameEqual> zipNames_;
  bool closed_ = false;
};
