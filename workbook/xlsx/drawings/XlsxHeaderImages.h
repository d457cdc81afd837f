#pragma once
// The pictures of a sheet's headers and footers read from an XLS file (its HFPICTURE drawing),
// as a package holds them: a legacy drawing part the sheet's `legacyDrawingHF` names, with one
// picture shape per picture, its id saying where it stands ("LH", "CH", "RH" for the left,
// centre and right of the header, "LF", "CF", "RF" for the footer, each maybe followed by
// "FIRST" or "EVEN" for the first or even pages) and its image related as an image part. The
// header and footer texts keep the "&G" that shows each picture.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxHeaderImages {
  /// The header and footer pictures of `sheet` a package can show: those whose name is a
  /// place (as above) and whose store entry has an image `drawings` can write, in drawing
  /// order; of two in one place, the first. Never raises.
  static std::vector<TDrawingShapeInfo> Read(const TSheet& sheet,
                                             const TXlsxSheetDrawingWriter& drawings);
  /// Gives `sheet`, read from a package whose sheet keeps a `legacyDrawingHF`, the header and
  /// footer pictures of that legacy drawing as its header-image drawing, so XLS saves hold them:
  /// one per place named (the first of two in one place), showing its PNG, JPEG or Windows
  /// metafile image, at the width and height its style sets (pictures of other images are left
  /// out). The kept legacy drawing is still what packages write. Nothing changes for a sheet
  /// with a header-image drawing, nor when its group cannot take them. Never raises.
  static void ReadPackagePictures(TSheet& sheet);
  /// The shapes of the legacy drawing showing `pictures` (with the picture shape type),
  /// picture i relating its image as relationship `firstNumber` + i of the drawing, each at the
  /// size its drawing sets, else at its image's own size.
  static std::string VmlShapes(const std::vector<TDrawingShapeInfo>& pictures,
                               const TXlsxSheetDrawingWriter& drawings, const TOpenXmlWriter& ids,
                               int32_t firstNumber);
  /// Relates the pictures' images from the legacy drawing `vmlPart` as VmlShapes numbered them,
  /// writing each image part once per save.
  static void RelateImages(TOpenXmlWriter& w, const UString& vmlPart,
                           const std::vector<TDrawingShapeInfo>& pictures, int32_t firstNumber,
                           TXlsxSheetDrawingWriter& drawings);
  /// The picture-store entry (a whole BSE record) of an image part: PNG, JPEG, BMP, TIFF,
  /// Windows and enhanced metafiles, and GIF, which the store has no kind for, as a PNG of its
  /// first frame (TXlsImageCodecs). Empty for other images (SVG; a picture carries a PNG of it
  /// besides, which its blip names), and for an image whose bytes are not of the kind its part
  /// says or do not decode.
  static TBytes StoreEntryOf(const TKeptPart& image);
  /// The size of an image in points as its file gives it (pixels at 96 to the inch; a
  /// metafile's frame); {0, 0} when the file does not say (a kind not read, damaged bytes).
  static std::pair<double, double> ImageSizePt(const TXlsxMedia& media);
  /// The length a VML shape's `style` sets for `key` ("width", "margin-left", ...) in pixels at
  /// 96 to the inch: none when the style does not set it; 0 for zero, a length that does not
  /// read, of an unknown unit or past what an XLS drawing takes.
  static std::optional<int32_t> StyleLengthPx(std::string_view style, std::string_view key);
  /// A length of the legacy drawing ("1pt", "0.1in", "-2mm", a number of pixels) in EMU; none
  /// for a unit not known or a value that does not read.
  static std::optional<int64_t> VmlLengthEmu(std::string_view length);
};
