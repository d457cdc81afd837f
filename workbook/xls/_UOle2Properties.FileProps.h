#pragma once
// The document properties a workbook file holds (core, extended and user-defined) and how they
// are filled from the property-set streams of the workbook's compound-file container. The XLSX
// writer turns the holders into its document-property parts; the XLSX reader replaces them.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/xls/_UDocumentProperties.h"
#include "workbook/xls/_UOle2Properties.h"

/// What the holders are filled from: the file object's standard-property query (ids as in
/// TPropertyId). The file object answers it, normally through TOleStandardProperties.
class IStandardOlePropertySource {
 public:
  virtual ~IStandardOlePropertySource() = default;
  /// The text of a standard property; "" when the file has none.
  virtual UString GetStandardOLEProperty(int32_t id) = 0;
};

/// The core properties. Texts are "" when absent; dates are ISO 8601 texts.
class TCoreFileProps {
 public:
  UString Category;
  UString ContentStatus;
  UString Creator;
  UString LastModifiedBy;
  UString Description;
  UString Keywords;
  UString Revision;
  UString Subject;
  UString Title;
  UString Created;
  UString Modified;
  UString LastPrinted;
  UString Version;
  UString ApplicationName;
  /// A save keeps the stored creation time.
  bool PreserveCreationDate = false;
  /// A save keeps the stored last-saved time.
  bool PreserveModifiedDate = false;
  /// The XLSX writer writes LastModifiedBy as held instead of the current user.
  bool HasLastModifiedBy = false;
  /// The XLSX writer writes ApplicationName as "Application" of the extended part.
  bool HasApplicationName = false;

  /// The core properties of `file`'s standard-property query, each text as answered; the flags
  /// stay false. Errors of the query pass through.
  static std::unique_ptr<TCoreFileProps> FromOle2(IStandardOlePropertySource& file);
};

/// The extended properties written to the extended part.
class TExtendedFileProps {
 public:
  UString Manager;
  UString Company;
  UString Template;

  /// The extended properties of `file`'s standard-property query; errors of the query pass
  /// through.
  static std::unique_ptr<TExtendedFileProps> FromOle2(IStandardOlePropertySource& file);
};

/// The key of a user-defined property: format id (compared exactly) and property id.
struct TIdAndFmtId {
  UString FmtId;
  int32_t Id = 0;
  bool operator==(const TIdAndFmtId&) const = default;
};

/// Hashes both halves of a TIdAndFmtId.
struct TIdAndFmtIdComparer {
  size_t operator()(const TIdAndFmtId& key) const noexcept;
};

/// The user-defined properties by name (compared ordinally ignoring case), with an index by
/// (format id, id) that points at the record stored last under that key. Two names may share a
/// key; the save refuses such a set (XLS message 94) instead of silently dropping one.
class TCustomFileProps {
 public:
  /// The format id of the user-defined property set.
  static constexpr const char16_t* kDefaultFmtId = u"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";
  /// The default format id for an empty one, else `fmtId`.
  static UString FmtIdNotNull(const UString& fmtId);

  /// Stores a record (the format id through FmtIdNotNull), replacing the one of the same name;
  /// the key index then points at it.
  void Add(const UString& name, const UString& fmtId, int32_t id, const UString& linkTarget,
           TDocumentCustomPropertyType kind, const UString& value);
  /// As above, with the element name of a value of kind Unsupported.
  void Add(const UString& name, const UString& fmtId, int32_t id, const UString& linkTarget,
           TDocumentCustomPropertyType kind, const UString& value, const UString& typeName);
  /// An empty `value` removes the records named `name` (ignoring case); otherwise stores a record
  /// of the default format id without link target.
  void SetProperty(const UString& name, TDocumentCustomPropertyType kind, int32_t id,
                   const UString& value);
  /// The record named `name` (ignoring case), or TDocumentCustomProperty::Get_Empty().
  TDocumentCustomProperty GetProperty(const UString& name) const;
  bool HasProps() const { return !byName_.empty(); }
  /// The names of all records, ordered by id, then format id.
  std::vector<UString> AllProperties() const;
  /// All records ordered by id, then format id.
  std::vector<TDocumentCustomProperty> GetSortedProperties() const;

  /// The records in save order after checking their ids: XLS message 95 for an id below 2,
  /// message 94 for two records with the same id and format id.
  std::vector<TDocumentCustomProperty> GetPropertiesToSave() const;

  /// Writes one "property" element per record (see GetPropertiesToSave for the errors), its
  /// value in the "vt" namespace. `TWriter` offers the XML writer's WriteStartElement(name),
  /// WriteAttributeString(name, value), WriteElementString(prefix, name, ns, text) and
  /// WriteEndElement().
  template <class TWriter>
  void Save(TWriter& writer) const;

  /// The element name of a value of `kind`; `typeName` for kind Unsupported.
  static UString ValueElementName(TDocumentCustomPropertyType kind, const UString& typeName);

 private:
  void Remove(const UString& name);
  void Store(TDocumentCustomProperty record);
  static UString NameKey(const UString& name);

  /// Records by upper-cased name.
  std::unordered_map<UString, TDocumentCustomProperty> byName_;
  /// Upper-cased name of the record stored last under each key.
  std::unordered_map<TIdAndFmtId, UString, TIdAndFmtIdComparer> byKey_;
};

/// The document properties of a workbook file. Each holder is absent (null) until filled.
class TFileProps {
 public:
  std::unique_ptr<TCoreFileProps> core;
  std::unique_ptr<TExtendedFileProps> extended;
  std::unique_ptr<TCustomFileProps> custom;

  /// Frees the three holders.
  void Clear() {
    core.reset();
    extended.reset();
    custom.reset();
  }
};

/// The standard-property query over a workbook's container image, with the two property sets it
/// has loaded. The file object keeps one, calls Clear whenever it opens a file, and passes the
/// container image it holds to each query.
class TOleStandardProperties {
 public:
  /// Forgets the loaded property sets.
  void Clear();
  /// The text of property `id` (TPropertyId): ids from 0xFFFF on ask the document summary stream
  /// for id - 0xFFFF, smaller ones the summary stream. "" for an empty image, a missing stream or
  /// an absent property. A damaged compound file or property set raises its XLS message (4, 13,
  /// 67) and is tried again on the next query.
  UString GetStandardOLEProperty(const TBytes& image, int32_t id);

  /// The user-defined properties of the image's document summary stream (its second section):
  /// null for an empty image, a missing stream, a section of fewer than two properties or one
  /// without a named dictionary entry. Values whose type has no custom-property kind are left
  /// out. Raises EVivuZedException "Key not found in uDictionary" when a name's id has no
  /// property, and the reading errors of the compound file and property set.
  static std::unique_ptr<TCustomFileProps> ReadCustomProps(const TBytes& image);

 private:
  struct TLoaded {
    std::unique_ptr<TOle2Properties> props;
    bool tried = false;
  };
  static TLoaded Load(const TBytes& image, bool documentSummary);

  TLoaded summary_;
  TLoaded documentSummary_;
};

/// Adapts TOleStandardProperties over an image to the source interface the holders read.
class TOleImagePropertySource : public IStandardOlePropertySource {
 public:
  TOleImagePropertySource(TOleStandardProperties& query, const TBytes& image)
      : query_(&query), image_(&image) {}
  UString GetStandardOLEProperty(int32_t id) override {
    return query_->GetStandardOLEProperty(*image_, id);
  }

 private:
  TOleStandardProperties* query_;
  const TBytes* image_;
};

template <class TWriter>
void TCustomFileProps::Save(TWriter& writer) const {
  static constexpr const char16_t* kVtNamespace =
      u"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
  for (const TDocumentCustomProperty& p : GetPropertiesToSave()) {
    writer.WriteStartElement(u"property");
    if (!p.Name.empty()) writer.WriteAttributeString(u"name", p.Name);
    writer.WriteAttributeString(u"pid", rtl::IntToStr(p.Id));
    if (!p.FmtId.empty()) writer.WriteAttributeString(u"fmtid", p.FmtId);
    if (!p.LinkTarget.empty()) writer.WriteAttributeString(u"linkTarget", p.LinkTarget);
    writer.WriteElementString(u"vt", ValueElementName(p.PropType, p.TypeName), kVtNamespace,
                              p.Value);
    writer.WriteEndElement();
  }
}
