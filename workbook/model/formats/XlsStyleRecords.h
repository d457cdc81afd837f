#pragma once
// Named cell styles: the STYLE record that names one style XF, its STYLEEXT extension, the table
// of built-in styles (ids 0..53 with their names, categories and default formats) and the
// workbook's style list (find, add, rename, delete, the implicit outline styles).

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/_UVzFormats.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsFutureStorage.h"

namespace BiffId {
constexpr uint16_t kStyle = 0x0293;     ///< STYLE: a named cell style and its style XF
constexpr uint16_t kStyleExt = 0x0892;  ///< STYLEEXT: 2007 extension of the STYLE before it
}  // namespace BiffId

class TXFRecordList;
class TBiff8XFMap;
struct TEncoding;

/// The built-in cell styles (class-level only).
struct TBuiltInStyles {
  /// Highest built-in id.
  static constexpr int32_t kLastId = 53;
  /// The name of id (RowLevel_/ColLevel_ with level + 1 for ids 1 and 2; INTERNAL__<id> from
  /// 54 on).
  static UString GetName(int32_t id, int32_t level);
  /// The id of a style name (trimmed, case-insensitive): 0 for "" and "Normal", 1 or 2 with the
  /// level for RowLevel_1..9 and ColLevel_1..9, 3..53 for the table names, -1 otherwise.
  static int32_t GetIdAndLevel(UStringView name, int32_t& level);
  static bool IsBuiltInGlobal(int32_t id) { return id >= 0; }
  /// The STYLEEXT category of ids 0..53, 0 otherwise.
  static int32_t GetCategory(int32_t id);
  /// The default format of a built-in style (the null format for a negative id).
  static void GetDefaultStyle(int32_t id, TVzFormat& format);
};

/// The STYLEEXT record of a load: read only through its getters, then copied into the style.
class TStyleExRecord : public TxBaseRecord {
 public:
  explicit TStyleExRecord(TBytes data) : TxBaseRecord(BiffId::kStyleExt, std::move(data)) {}
  TBaseRecord* MemberwiseClone() const override;
  /// XLS error 14 for every getter whose bytes are not there.
  bool Get_IsBuiltIn() const { return (ByteAt(12) & 0x01) != 0; }
  bool Get_Hidden() const { return (ByteAt(12) & 0x02) != 0; }
  bool Get_CustomBuitIn() const { return (ByteAt(12) & 0x04) != 0; }
  int32_t Get_Category() const { return ByteAt(13); }
  int32_t Get_BuiltInId() const { return ByteAt(14); }
  /// The table name of a built-in style; the stored name of a user style.
  UString Get_Name() const;
  /// The name as the record stores it: for a built-in style, the name the writer showed it by,
  /// which a writer working in another language gives in that language. Empty when the record
  /// is too short to hold it.
  UString Get_StoredName() const;
  /// The XF property block (empty when absent or 7000 bytes or more).
  TBytes Get_XFProps() const;

 private:
  int32_t ByteAt(int32_t pos) const;
};

/// One named cell style.
class TStyleRecord : public TBaseRecord {
 public:
  static constexpr int32_t kMaxNameLength = 255;

  /// From values; the name is validated (core errors 154 and 155).
  TStyleRecord(const UString& name, int32_t styleXF, int32_t builtInId, int32_t level, bool hidden,
               bool customBuiltIn, int32_t category);
  /// From STYLE data; the style XF goes through `map` when given; a BIFF5/7 name is read in
  /// `encoding` when given. XLS error 14 on short data.
  TStyleRecord(TByteSpan data, const TBiff8XFMap* map, const TEncoding* encoding);
  static TStyleRecord* CreateBuiltIn(int32_t id, int32_t styleXF, int32_t level);
  static TStyleRecord* CreateUserDefined(const UString& name, int32_t styleXF, bool hidden);
  static TStyleRecord* CreateFromXlsx(const UString& name, int32_t styleXF, int32_t builtInId,
                                      int32_t level, bool hidden, bool customBuiltIn);
  static UString NormalizedName(int32_t id, const UString& name, int32_t level);
  /// The name, or core error 154/155 (`raise`), or "" (not raising) for an invalid name.
  static UString ValidateName(const UString& name, bool raise);
  /// A name of exactly one character below U+0020.
  static bool IsInternal(UStringView name);

  TBaseRecord* DoCopyTo(TSheetInfo* /*sheetInfo*/) override { return MemberwiseClone(); }
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return BiffId::kStyle; }
  /// STYLE (and STYLEEXT when needed); the style XF is numbered through the save context's style
  /// map, which the XF table writer filled. Nothing for an implicit style.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  int32_t TotalSize() override;
  int32_t TotalSizeNoHeaders() override;
  /// By name, case-insensitively.
  int32_t CompareTo(const TBaseRecord* other) const override;

  /// Takes hidden, custom built-in, category, id and the property block of a STYLEEXT of the
  /// same name (case-sensitive).
  void AddStyleEx(const TStyleExRecord& ext);
  /// The same, whatever the STYLEEXT's name: for the list, which pairs it by other means.
  void TakeStyleEx(const TStyleExRecord& ext);
  /// Child elements of a package's `cellStyle` the model does not read (extension lists),
  /// written back unchanged; null when there are none.
  const TFutureStorage* Get_FutureStorage() const { return futureStorage_.get(); }
  void AddFutureStorage(TRecordPtr<TBaseRecord> record) {
    TFutureStorage::Add(futureStorage_, std::move(record));
  }

  const UString& Get_Name() const { return name_; }
  void Set_Name(const UString& value) { name_ = ValidateName(value, true); }
  int32_t Get_StyleXF() const { return styleXF_; }
  void Set_StyleXF(int32_t value) { styleXF_ = value; }
  int32_t Get_BuiltInId() const { return builtInId_; }
  int32_t Get_Level() const { return level_; }
  int32_t Get_Category() const { return category_; }
  bool Get_Hidden() const { return hidden_; }
  bool Get_CustomBuiltIn() const { return customBuiltIn_; }
  const TBytes& Get_XFProps() const { return xfProps_; }
  void ClearXFProps() { xfProps_.clear(); }
  bool Get_Implicit() const { return implicit_; }
  void Set_Implicit(bool value) { implicit_ = value; }
  bool IsBuiltInStyle() const { return builtInId_ >= 0; }
  bool Get_IsBiff8BuiltIn() const { return builtInId_ >= 0 && builtInId_ <= 9; }
  bool Get_NeedsStyleEx() const { return builtInId_ > 9 || !xfProps_.empty(); }
  int32_t Get_iLevelBiff8() const { return level_ < 0 ? 0xFF : level_; }

 private:
  TStyleRecord() = default;
  int32_t StyleSize() const;
  int32_t StyleExSize() const;

  std::unique_ptr<TFutureStorage> futureStorage_;
  UString name_;
  int32_t category_ = 0;
  int32_t styleXF_ = 0;
  int32_t builtInId_ = -1;
  int32_t level_ = -1;
  bool hidden_ = false;
  bool customBuiltIn_ = false;
  TBytes xfProps_;
  bool implicit_ = false;
};

/// The workbook's styles, in name order once sorted, with a case-insensitive name index.
class TStyleRecordList : public TBaseRecordList<TStyleRecord> {
 public:
  void OnAdd(TStyleRecord* record, int32_t index) override;
  void OnDelete(TStyleRecord* record, int32_t index) override;

  bool Find(const UString& name, TStyleRecord*& record) const;
  bool HasStyle(const UString& name) const;
  /// Hands a STYLEEXT to its style: a built-in one to the style it follows when that style has
  /// its stored name (a style a writer named in its own language), else to the style of its
  /// table name, else to the user style of its stored name; a user one to the style of its name.
  /// A user style that so becomes built-in takes the table name unless another style has it. A
  /// STYLEEXT without a style is dropped.
  void AddStyleEx(const TStyleExRecord& ext);
  /// Name and style XF of the style at a list position; core error 156 outside the list.
  UString GetStyleName(int32_t position) const;
  int32_t GetStyle(int32_t position) const;
  /// The style XF of a named style, -1 when unknown or the name is invalid.
  int32_t GetStyle(const UString& name) const;
  /// The name of the style of a style XF: the Normal style's name for 0, else the last style
  /// naming it; "" when none does.
  UString GetStyleNameFromXF(int32_t styleXF) const;
  /// Points a style (created when missing, built-in or user-defined by its name) at `styleXF`.
  void SetStyle(const UString& name, int32_t styleXF);
  /// Core errors 154-158 as the names and styles require.
  void RenameStyle(const UString& oldName, const UString& newName);
  /// Deletes a user style; cells whose parent it was take style XF 0. Core errors 156, 159.
  void DeleteStyle(const UString& name, TXFRecordList& cellXFs);
  /// Adds the implicit outline styles RowLevel_1 .. ColLevel_7 at style XFs 1..14 for the names
  /// the file does not have; they are never written.
  void AddBiff8Outlines();
  TStyleRecord* Get_NormalStyle() const { return normalStyle_; }

 private:
  /// Position where `name` is or would be in the sorted list; `found` tells which.
  int32_t SearchName(const UString& name, bool& found);
  /// Gives the style at `position` the name `name`, moving it to its place in name order or
  /// (`keepPlace`) leaving it where it is, which a load in progress needs.
  void Rename(int32_t position, const UString& name, bool keepPlace);
  /// The list position of `style`, -1 when it is not in the list.
  int32_t PositionOf(const TStyleRecord* style) const;
  static UString Key(UStringView name);

  TStyleRecord* normalStyle_ = nullptr;
  std::unordered_map<UString, TStyleRecord*> nameIndex_;
};
