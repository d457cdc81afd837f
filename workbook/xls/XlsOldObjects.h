#pragma once
// Notes and pictures of the older formats (BIFF2 to BIFF5). Their records have no BIFF8 form
// to be rewritten into: a note is a cell and its 8-bit text (continued in further NOTE records
// when long), a picture an OBJ record placing it and an IMDATA record holding its bitmap or
// metafile. They are gathered while a file is read and made into the model's comments and
// pictures once its sheets exist.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzEncoding.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/xls/XlsRecordLoader.h"

class TWorkbook;

/// Pictures of the older formats (and other images the model stores) as picture-store entries
/// of the model.
struct XlsOldPictures {
  /// The PNG image of a device-independent bitmap (a core or an info header, 1, 4, 8, 16, 24
  /// or 32 bits a pixel, uncompressed); empty for a bitmap of another kind or whose header and
  /// pixels do not agree, or larger than 32 million pixels.
  static TBytes BitmapToPng(TByteSpan dib);
  /// A whole BSE record holding a PNG image, with one reference.
  static TBytes PngEntry(TByteSpan png);
  /// The same for a JPEG image.
  static TBytes JpegEntry(TByteSpan jpeg);
  /// A whole BSE record holding a Windows metafile (with or without its placeable header),
  /// compressed, with one reference; empty when `wmf` does not start with a metafile header.
  static TBytes WmfEntry(TByteSpan wmf);
  /// The same for an enhanced metafile; empty when `emf` does not start with its header.
  static TBytes EmfEntry(TByteSpan emf);
  /// A whole BSE record holding the bitmap of a BMP file as the store keeps bitmaps (without
  /// the file's header), with one reference; empty when `bmp` is no bitmap file.
  static TBytes BmpEntry(TByteSpan bmp);
  /// A whole BSE record holding a TIFF image, with one reference; empty when `tiff` does not
  /// start as one.
  static TBytes TiffEntry(TByteSpan tiff);
  /// The BSE record for the image of an IMDATA record: a bitmap (format 0x0009) as PNG, a
  /// Windows metafile (format 0x0002 of the Windows environment) as itself; empty for any
  /// other image, which is not kept.
  static TBytes EntryForImage(uint16_t format, uint16_t environment, TByteSpan image);
};

/// Gathers the notes and pictures of the sheets of one file while its records are read.
class TOldSheetObjects {
 public:
  /// Looks at one record of sheet `sheet` (0-based, in file order) and tells whether it was a
  /// note, picture or object record, which has no other use. Every record of a sheet must pass
  /// here, as a picture's IMDATA must follow its OBJ directly. XLS message 4 for a NOTE
  /// continuation without its note or a note whose continuation does not follow, 14 for a
  /// record too short for what it announces (an IMDATA whose image runs past its records).
  bool Read(int32_t sheet, uint16_t id, const TLoadedRecord& record, const TEncoding& encoding);
  /// The sheet's records ended: XLS message 13 when a note still waits for the rest of its
  /// text (the file ended first).
  void EndSheet();
  /// Gives the sheets of `workbook` what was read: pictures first, then the notes as comments
  /// (no author, hidden until pointed at). Sheets the workbook does not have are passed over.
  /// Errors of the model (a drawing that cannot take them) pass on.
  void AddTo(TWorkbook& workbook);

 private:
  struct TNote {
    int32_t Row = 0;
    int32_t Col = 0;
    UString Text;
  };
  struct TSheetObjects {
    std::vector<TNote> Notes;
    std::vector<TDrawing::TNewPicture> Pictures;
  };
  /// A picture OBJ waiting for its IMDATA.
  struct TPlace {
    TXlsCellRange Cells;
    TShapeOffsets Offsets;
  };

  void ReadNote(int32_t sheet, const TBytes& data, const TEncoding& encoding);
  void ReadObj(const TBytes& data);
  void ReadImData(int32_t sheet, const TLoadedRecord& record);

  std::map<int32_t, TSheetObjects> sheets_;
  std::optional<TPlace> pendingPicture_;
  /// A note whose text goes on in the NOTE records that follow, and how many characters are
  /// still to come.
  std::optional<TNote> pendingNote_;
  int32_t pendingSheet_ = 0;
  int64_t charsLeft_ = 0;
};
