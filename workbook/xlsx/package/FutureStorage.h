#pragma once
// XML the model does not interpret, kept so that a workbook read and saved again as XLSX loses as
// little as possible: extension lists, settings of newer versions, parts of views, styles and
// themes. Element readers copy such an element out as text and attach it to the model object it
// belongs to; the element writers put it back at the matching place. These records never reach a
// BIFF file: they count no bytes and write nothing there.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/records/XlsFutureStorage.h"

/// One attribute of an element, as the part reader hands attributes out.
struct TXlsxAttribute {
  UString Namespace;
  UString LocalName;
  UString Value;
  UString Prefix;

  static TXlsxAttribute Create(UString ns, UString localName, UString value, UString prefix) {
    return TXlsxAttribute{std::move(ns), std::move(localName), std::move(value), std::move(prefix)};
  }
};

/// An element to be written around stored text; empty (no local name) for every record this
/// system creates.
struct TParentTag {
  UString LocalName;
  UString Namespace;
  UString Prefix;
  std::vector<TXlsxAttribute> Attributes;

  static TParentTag Create() { return TParentTag{}; }
  bool IsEmpty() const { return LocalName.empty(); }
};

/// Base of the records that exist only for XLSX: invisible to the BIFF writers (id 0, size 0,
/// nothing written), copied by MemberwiseClone.
class TXlsxBaseRecord : public TBaseRecord {
 public:
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  int32_t Get_GetId() const override { return 0; }
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override { return 0; }
  int32_t TotalSizeNoHeaders() override { return 0; }
};

/// One stored fragment: an element as XML text, markup-compatibility blocks already resolved to
/// their fallbacks. Never changed after creation.
class TFutureStorageRecord : public TXlsxBaseRecord {
 public:
  /// Stores RemoveIncompatible(xml). XML reader errors of a malformed fragment pass through.
  explicit TFutureStorageRecord(UStringView xml);

  const UString& Xml() const { return xml_; }
  /// The text as read, markup-compatibility blocks and all, for an element whose newer forms are
  /// worth keeping; null here (only the resolved text is kept).
  virtual const UString* XmlAsRead() const { return nullptr; }
  /// The element to write around the text; empty here.
  virtual TParentTag ParentTag() const { return TParentTag::Create(); }
  /// The uri of a stored extension-list entry; empty here.
  virtual UString ExtUri() const { return UString(); }
  TBaseRecord* MemberwiseClone() const override;

  /// The text with every prefixed AlternateContent block replaced by the inner XML of its Fallback
  /// children (all of them, in order; nothing for a block with choices only). Everything outside
  /// the blocks is kept unchanged; the removed tags take their namespace declarations with them.
  /// Text that ends inside a block gives what was gathered up to there. Raises the XML reader's
  /// EXlsxException for a malformed tag inside a block.
  static UString RemoveIncompatible(UStringView xml);

 protected:
  struct TRawXml {};
  // For clones: the text is taken as it is, already resolved.
  TFutureStorageRecord(TRawXml, UString xml) : xml_(std::move(xml)) {}

 private:
  UString xml_;
};

/// A fragment kept with its markup-compatibility blocks as read beside the resolved text: a
/// sheet's OLE objects, whose newer form (inside a choice) carries their place and preview,
/// which the fallback lacks. Writers take the text as read where the relationships it names are
/// all written again, else the resolved one.
class TFutureStorageWithChoicesRecord : public TFutureStorageRecord {
 public:
  /// Stores RemoveIncompatible(xml) and `xml`. XML reader errors of a malformed fragment pass
  /// through.
  explicit TFutureStorageWithChoicesRecord(UStringView xml)
      : TFutureStorageRecord(xml), asRead_(xml) {}

  const UString* XmlAsRead() const override { return &asRead_; }
  TBaseRecord* MemberwiseClone() const override {
    return new TFutureStorageWithChoicesRecord(TRawXml{}, *this);
  }

 private:
  TFutureStorageWithChoicesRecord(TRawXml, const TFutureStorageWithChoicesRecord& from)
      : TFutureStorageRecord(TRawXml{}, from.Xml()), asRead_(from.asRead_) {}
  UString asRead_;
};

/// A child of a workbook's or a sheet's extLst that the reader does not interpret (as a rule an
/// "ext" element), with the uri that decides where the writer puts it back.
class TWorkbookOrSheetExtLstRecord : public TFutureStorageRecord {
 public:
  /// `extUri` is the ext element's uri attribute (empty for a child that is not ext).
  TWorkbookOrSheetExtLstRecord(UStringView xml, UString parentLocalName, UString parentPrefix,
                               UString parentNamespace,
                               std::vector<TXlsxAttribute> parentAttributes, UString extUri);

  TParentTag ParentTag() const override { return parentTag_; }
  UString ExtUri() const override { return extUri_; }
  TBaseRecord* MemberwiseClone() const override;

 private:
  TWorkbookOrSheetExtLstRecord(TRawXml, const TWorkbookOrSheetExtLstRecord& from);
  TParentTag parentTag_;
  UString extUri_;
};
