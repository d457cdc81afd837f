#pragma once
// Page headers and footers: the texts and flags a sheet prints with, and the codecs of the three
// records that hold them (HEADER and FOOTER for every page, HEADERFOOTER for even and first pages
// and the flags). Texts are kept as written, formatting codes included.

#include <array>
#include <cstdint>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsDataStream.h"

namespace BiffId {
constexpr uint16_t kHeader = 0x0014;        ///< HEADER: page header text of every page
constexpr uint16_t kFooter = 0x0015;        ///< FOOTER: page footer text of every page
constexpr uint16_t kHeaderFooter = 0x089C;  ///< HEADERFOOTER: even and first-page texts, flags
}  // namespace BiffId

/// The header and footer texts of a sheet and how they apply.
struct THeaderAndFooter {
  /// Header and footer of every page (of odd pages when odd and even pages differ).
  UString DefaultHeader;
  UString DefaultFooter;
  UString EvenHeader;
  UString EvenFooter;
  UString FirstHeader;
  UString FirstFooter;
  bool DiffEvenPages = false;
  bool DiffFirstPage = false;
  bool ScaleWithDoc = false;
  bool AlignMargins = false;

  const UString& Get_DefaultHeader() const { return DefaultHeader; }
  const UString& Get_DefaultFooter() const { return DefaultFooter; }
  const UString& Get_EvenHeader() const { return EvenHeader; }
  const UString& Get_EvenFooter() const { return EvenFooter; }
  const UString& Get_FirstHeader() const { return FirstHeader; }
  const UString& Get_FirstFooter() const { return FirstFooter; }

  friend bool operator==(const THeaderAndFooter&, const THeaderAndFooter&) = default;
};

/// The GUID of the custom view a HEADERFOOTER belongs to; all zero for the sheet itself.
using TViewGuid = std::array<uint8_t, 16>;

/// HEADER and FOOTER records. Class-level only.
struct TPageHeaderFooterRecord {
  /// Characters one header or footer text may hold.
  static constexpr int32_t kMaxLength = 255;

  /// The text of a record: empty for empty data, else the string at offset 0 (read leniently:
  /// characters are cut to the data there).
  static UString Text(TByteSpan data);
  /// 4 for an empty text, else 4 + the text as a string with a 16-bit count. XLS error 64 for a
  /// text of more than 255 characters.
  static int32_t StandardSize(const UString& text);
  /// The record data: nothing for an empty text, else the string. XLS error 64 for a text of
  /// more than 255 characters.
  static TBytes GetData(const UString& text);
  /// The record: a header, and the string unless the text is empty. XLS error 64 (nothing
  /// written) for a text of more than 255 characters.
  static void SaveRecord(IDataStream& dataStream, uint16_t id, const UString& text);
};

/// What a HEADERFOOTER record holds for the view it names.
struct THeaderFooterExt {
  /// False when the record is too short to name a view (fewer than 28 bytes).
  bool HasView = false;
  TViewGuid ViewGuid{};
  THeaderAndFooter Value;
};

/// HEADERFOOTER records. Class-level only.
struct THeaderFooterExtRecord {
  /// True unless the flags are the defaults (scale with document only).
  static bool NeedsToSave(const THeaderAndFooter& value);
  /// 0 for an empty text, else the text as a string with a 16-bit count; XLS error 64 above 255
  /// characters.
  static int32_t SizeOneString(const UString& text);
  /// 0 unless NeedsToSave; else the record with its header: 42 + the four strings.
  static int32_t StandardSize(const THeaderAndFooter& value);
  /// Count and bytes (count, option byte, characters) of one text; count 0 and no bytes for an
  /// empty text. XLS error 64 above 255 characters.
  static void GetOneString(const UString& text, int32_t& count, TBytes& bytes);
  /// The record data for view `viewGuid` (whether or not NeedsToSave). XLS error 64 for a text
  /// of more than 255 characters.
  static TBytes GetData(const TViewGuid& viewGuid, const THeaderAndFooter& value);
  /// The record for view `viewGuid` when NeedsToSave. All four texts are written whatever the
  /// flags say. XLS error 64 (nothing written) for a text of more than 255 characters.
  static void SaveRecord(IDataStream& dataStream, const TViewGuid& viewGuid,
                         const THeaderAndFooter& value);
  /// Reads a record. The four flags from byte 28; then the strings in file order, each present
  /// when its count is above 0: the even texts are taken only with the odd-and-even flag and the
  /// first-page texts only with the first-page flag, but a present string is always stepped
  /// over, so the first-page texts are read where they are stored. Strings cut by the end of
  /// the data end the reading.
  static THeaderFooterExt Parse(TByteSpan data);
};
