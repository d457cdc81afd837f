#pragma once
// Differential formats and table styles as an XLS file stores them: one DXF record per format
// (its parts as a list of typed properties), and TABLESTYLES, then each TABLESTYLE followed by
// its TABLESTYLEELEMENT records. They are read into, and written from, the same records a
// package's styles part fills, so that both kinds of file carry them to the other.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/formats/XlsDxfRecords.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kDxf = 0x088D;                ///< DXF: a differential format
constexpr uint16_t kTableStyles = 0x088E;        ///< TABLESTYLES: count and default styles
constexpr uint16_t kTableStyle = 0x088F;         ///< TABLESTYLE: one named table style
constexpr uint16_t kTableStyleElement = 0x0890;  ///< TABLESTYLEELEMENT: one part of a style
}  // namespace BiffId

struct TDxfBiff {
  /// The differential format of a DXF record's data. Properties the model has no place for
  /// (alignment, protection, gradients, ones of unknown type) are kept as their bytes. False
  /// when the data ends before what it announces; `dxf` is then unspecified.
  static bool ReadDxf(TByteSpan data, TDXFRecord& dxf);
  /// The data of a DXF record for `dxf`. A font name is cut to 255 characters and a number
  /// format text to 255, as the record holds no more.
  static TBytes DxfData(const TDXFRecord& dxf);

  /// A number format's text as format blocks and DXF records hold it: a character count, a
  /// byte saying whether characters take two bytes, the characters. Raises core message 100
  /// when the bytes end first.
  static UString ReadText(TVzByteReader& r);

  /// The format block a CF or CF12 record holds for `dxf`: its font, number format, border and
  /// fill, each part the format does not set marked as such. Colours become palette indexes of
  /// `file` (the nearest entry for RGB and theme colours; null: the standard palette).
  /// Alignment and protection are left out.
  static TBytes DxfnBlock(const TDXFRecord& dxf, const TExcelFile* file);

  /// The fill and font colour of a format block (as DxfnBlock writes it and CF12 and AUTOFILTER12
  /// records hold it, optionally followed by its extension with RGB and theme colours, which
  /// stand in for the palette indexes): `dxf` gets the fill's pattern and colours and the font's
  /// colour that the block sets, marked in its apply flags; the other parts are skipped. False
  /// when the block ends before what its flags announce.
  static bool ReadDxfnColors(TByteSpan block, TDXFRecord& dxf);

  /// Adds what one TABLESTYLES, TABLESTYLE or TABLESTYLEELEMENT record says to `list`: the
  /// defaults, a new style, or an element of the last style. A record too short for what it
  /// announces, or an element before any style, is passed over.
  static void ReadTableStyleRecord(uint16_t id, TByteSpan data, TXlsxTableStyleRecordList& list);

  /// The DXF records of `dxfs`, then (when the list was read or holds anything) the table-style
  /// records of `styles`, in the order they are written.
  static std::vector<std::unique_ptr<TxBaseRecord>> Records(const std::vector<TDXFRecord>& dxfs);
  static std::vector<std::unique_ptr<TxBaseRecord>> Records(
      const TXlsxTableStyleRecordList& styles);
};
