#pragma once
// Property-set streams of a compound file ("\x05SummaryInformation",
// "\x05DocumentSummaryInformation"): typed values by property id, the user-defined names of the
// dictionary, and the in-place rewrite of the creation and last-saved times. Counts and lengths in
// the stream are checked against what remains of it before anything is allocated.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "rtl/Clock.h"
#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

class TOle2File;

/// Property ids this program reads.
namespace OlePropId {
constexpr uint32_t Dictionary = 0;
constexpr uint32_t CodePage = 1;
constexpr uint32_t CreateTime = 12;
constexpr uint32_t LastSaveTime = 13;
}  // namespace OlePropId

/// Value types of the property-set format (the low 8 bits; VT_VECTOR is a flag).
namespace OleVarType {
constexpr int32_t Empty = 0;
constexpr int32_t I2 = 2;
constexpr int32_t I4 = 3;
constexpr int32_t R4 = 4;
constexpr int32_t R8 = 5;
constexpr int32_t Cy = 6;
constexpr int32_t Date = 7;
constexpr int32_t Bstr = 8;
constexpr int32_t Bool = 0xB;
constexpr int32_t Variant = 0xC;
constexpr int32_t UI2 = 0x12;
constexpr int32_t UI4 = 0x13;
constexpr int32_t I8 = 0x14;
constexpr int32_t Lpstr = 0x1E;
constexpr int32_t Lpwstr = 0x1F;
constexpr int32_t FileTime = 0x40;
constexpr int32_t Blob = 0x41;
constexpr int32_t Vector = 0x1000;
}  // namespace OleVarType

/// One property value.
struct TOleProperty {
  enum class Kind : int32_t {
    Empty = 0,
    Text = 1,
    Integer = 2,
    Number = 3,
    DateTime = 4,
    Boolean = 5,
    Bytes = 6,
    Name = 7,
  };
  Kind kind = Kind::Empty;
  UString text;
  /// Bytes of a blob, or of a text not decoded yet.
  TBytes bytes;
  int64_t integer = 0;
  double number = 0;  ///< a number, or a date-time value
  bool boolean = false;
  bool undecoded = false;
  bool wide = false;
  /// For names (kind 7): the property id the name belongs to.
  uint32_t nameId = 0;

  static TOleProperty Empty() { return {}; }
  static TOleProperty FromText(UString value);
  static TOleProperty FromInteger(int64_t value);
  static TOleProperty FromNumber(double value);
  static TOleProperty FromDateTime(rtl::TDateTime value);
  static TOleProperty FromBoolean(bool value);
  static TOleProperty FromBytes(TBytes value);

  /// "" for empty values, blobs and undecoded texts; the text; the integer in decimal; the number
  /// in the invariant culture; a date-time as ISO 8601; "TRUE" or "FALSE".
  UString ToString() const;
};

/// The type read from the stream (-1 for the dictionary) and the values of one property.
struct TOleValAndType {
  int32_t type = 0;
  std::vector<TOleProperty> values;
};

using TPropertyList = std::map<uint32_t, TOleValAndType>;

/// What a custom property's type maps to.
enum class TDocumentCustomPropertyType : int32_t {
  String = 0,
  Number = 1,
  Integer = 2,
  Boolean = 3,
  DateTime = 4,
  Unsupported = 5,
};

/// One section of a property-set stream to be written.
struct TOleSectionToWrite {
  /// The section's format id, its 16 bytes as the file holds them.
  std::array<uint8_t, 16> FmtId{};
  /// Values by property id (ids 2 and up; the dictionary and the code page are the writer's).
  /// Texts, integers (VT_I4), numbers (VT_R8), booleans and date-times (UTC; a FILETIME, 0 for
  /// a date-time of 0 or less: never set) are written; other kinds are left out.
  std::vector<std::pair<uint32_t, TOleProperty>> Properties;
  /// The names of user-defined properties, by id; a standard section has none.
  std::vector<std::pair<uint32_t, UString>> Names;
};

/// Writing of property-set streams.
struct TOlePropertySetWriter {
  /// Format ids of the summary, document summary and user-defined sections.
  static const std::array<uint8_t, 16> kSummaryFmtId;
  static const std::array<uint8_t, 16> kDocSummaryFmtId;
  static const std::array<uint8_t, 16> kUserDefinedFmtId;
  /// The bytes of a property-set stream holding `sections` in order. Every section gets the
  /// Unicode code page (1200), so texts and names are stored in UTF-16.
  static TBytes Build(std::span<const TOleSectionToWrite> sections);
};

/// Reads one section of a property-set stream and rewrites its file times.
class TOle2Properties {
 public:
  /// Reads section `section` (0-based) of the property-set stream selected in `stream`, which
  /// stands at the stream's start. With `skipTimes`, ids 12 and 13 are not read. A section that
  /// does not exist gives an empty list. Each value is read at its offset inside the section; a
  /// property whose offset or size does not fit the section is left out and the others kept
  /// (names of a damaged dictionary up to the damage). A FILETIME of 0 (never set) gives an
  /// empty value. Raises XLS message 67 for a stream that is no property set, 13 when the
  /// section lies beyond the stream, 4 when its offset points into the stream's header, and
  /// EVivuZedException "Duplicated key in uDictionary" for an id given twice.
  void Load(TOle2File& stream, bool skipTimes, int32_t section);

  /// The values of property `id`; empty when absent.
  std::vector<TOleProperty> GetValue(uint32_t id) const;
  /// The texts of the values joined with ";"; "" when absent.
  UString GetValueAsString(uint32_t id) const;
  /// The custom-property type of a property and its text when it holds exactly one value of the
  /// matching kind.
  static TDocumentCustomPropertyType GetPropType(const TOleValAndType& value, UString& text);
  const TPropertyList& Properties() const { return properties_; }

  /// Rewrites the creation time (id 12) and/or the last-saved time (id 13) of section 0 in place,
  /// as FILETIMEs in UTC of the given local times. Only properties stored as FILETIME are
  /// touched; nothing else of the stream changes.
  static void SetFileTimes(TOle2File& stream, bool setCreated, bool setSaved,
                           rtl::TDateTime created, rtl::TDateTime saved);

 private:
  TPropertyList properties_;
};
