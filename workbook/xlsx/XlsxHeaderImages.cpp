/*
 * Turns a sheet's header and footer pictures into VML shapes and the relationships that tie them
 * to their image files. Read picks the usable pictures, VmlShapes writes a shape for each, and
 * RelateImages adds the matching relationships. The last two must get the same list and the same
 * `firstNumber`, since a picture's place in the list is its only link to its relationship number.
 * Sizes are in points, from the picture's record or else from the header of the image file, where
 * a zero size means unknown.
 */
#include "workbook/xlsx/XlsxHeaderImages.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "rtl/Encoding.h"
#include "workbook/xlsx/XlsxOleObjects.h"

namespace {

constexpr int64_t kFirstShapeId = 1025;
/// The size given to a picture whose file does not tell its own: an inch square.
constexpr double kDefaultSizePt = 72;
constexpr double kPointsPerPixel = 0.75;  // 96 pixels to the inch

/// Whether `name` places a picture in a header or footer: "L", "C" or "R", then "H" or "F",
/// then nothing, "FIRST" or "EVEN".
bool IsPlace(const UString& name) {
  if (name.size() < 2 || (name[0] != u'L' && name[0] != u'C' && name[0] != u'R') ||
      (name[1] != u'H' && name[1] != u'F'))
    return false;
  const UStringView rest = UStringView(name).substr(2);
  return rest.empty() || rest == u"FIRST" || rest == u"EVEN";
}

// Checks no bounds, like Little below; callers make sure beforehand that the bytes exist.
uint32_t BigEndian(const TBytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

int32_t Little(const TBytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  // Two-byte values are sign-extended, so F6 FF gives -10; callers that need an unsigned value
  // cast the result back.
  if (bytes == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

/// A JPEG file's pixel size from its first frame header; {0, 0} without one.
std::pair<double, double> JpegPixels(const TBytes& b) {
  // Starts after the two-byte start-of-image marker and hops from segment to segment.
  size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {  // markers without a length
      at += 2;
      continue;
    }
    // C4, C8 and CC lie in the range of frame markers but are not frames: they stand for Huffman
    // tables, a reserved extension and arithmetic-coding conditioning.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) break;
      // The frame stores height before width; the pair is returned width first.
      return {BigEndian(b, at + 7, 2), BigEndian(b, at + 5, 2)};
    }
    // The stored length counts its own two bytes but not the marker, so a segment at 2 with length
    // 16 leads to 20.
    at += 2 + BigEndian(b, at + 2, 2);
  }
  return {0, 0};
}

/// `value` (points) as a number of the style text, without the process's locale.
std::string Points(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, std::round(value * 100) / 100,
                                 std::chars_format::fixed, 2);
  std::string s(text, end.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Trailing zeros stop at the decimal point, which goes last: "54.50" becomes "54.5", and
  // "100.00" becomes "100" and not "1".
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::vector<TDrawingShapeInfo> TXlsxHeaderImages::Read(const TSheet& sheet,
                                                       const TXlsxSheetDrawingWriter& drawings) {
  std::vector<TDrawingShapeInfo> pictures =
      TDrawingPictureReader::ReadHeaderPictures(sheet.HeaderImages);
  std::set<UString> places;
  // The place is claimed in the last test, so a picture with a bad name or no media does not block
  // a later one for the same place.
  std::erase_if(pictures, [&](const TDrawingShapeInfo& p) {
    return !IsPlace(p.Name) || !drawings.HasMedia(p.BlipIndex, true) ||
           !places.insert(p.Name).second;
  });
  return pictures;
}

std::string TXlsxHeaderImages::VmlShapes(const std::vector<TDrawingShapeInfo>& pictures,
                                         const TXlsxSheetDrawingWriter& drawings,
                                         const TOpenXmlWriter& ids, int32_t firstNumber) {
  std::string vml;
  if (pictures.empty()) return vml;
  vml += TXlsxOleObjects::kVmlPictureShapeType;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const TDrawingShapeInfo& p = pictures[i];
    // A recorded width wins over the file's size: 200 pixels give 150 points.
    auto [width, height] = p.HeaderWidthPx > 0
                               ? std::pair<double, double>{p.HeaderWidthPx * kPointsPerPixel,
                                                           p.HeaderHeightPx * kPointsPerPixel}
                               : ImageSizePt(drawings.Media(p.BlipIndex, true));
    // One missing side resets both, so a known side is not paired with an unrelated default.
    if (width <= 0 || height <= 0) width = height = kDefaultSizePt;
    // The name goes into the markup without escaping, which relies on Read having kept only the
    // plain capital letters IsPlace accepts.
    vml += "<v:shape id=\"" + rtl::ToUtf8(p.Name) + "\" o:spid=\"_x0000_s" +
           std::to_string(kFirstShapeId + static_cast<int64_t>(i)) +
           "\" type=\"#_x0000_t75\" style=\"position:absolute;margin-left:0;margin-top:0;width:" +
           Points(width) + "pt;height:" + Points(height) + "pt;z-index:" + std::to_string(i + 1) +
           "\"><v:imagedata o:relid=\"" +
           rtl::ToUtf8(ids.GetRId(firstNumber + static_cast<int32_t>(i))) +
           "\" o:title=\"\"/><o:lock v:ext=\"edit\" rotation=\"t\"/></v:shape>";
  }
  return vml;
}

void TXlsxHeaderImages::RelateImages(TOpenXmlWriter& w, const UString& vmlPart,
                                     const std::vector<TDrawingShapeInfo>& pictures,
                                     int32_t firstNumber, TXlsxSheetDrawingWriter& drawings) {
  // Counts up exactly as VmlShapes does with `firstNumber + i`, so each `o:relid` finds its image.
  int32_t number = firstNumber;
  for (const TDrawingShapeInfo& p : pictures)
    drawings.RelateMedia(w, vmlPart, p.BlipIndex, number++, true);
}

std::pair<double, double> TXlsxHeaderImages::ImageSizePt(const TXlsxMedia& media) {
  const TBytes& b = media.Bytes;
  std::pair<double, double> pixels{0, 0};
  if (media.ContentType == u"image/png" && b.size() >= 24) {
    // The eight-byte signature and the first chunk's length and type come before the width at 16
    // and the height at 20.
    pixels = {BigEndian(b, 16, 4), BigEndian(b, 20, 4)};
  } else if (media.ContentType == u"image/jpeg") {
    pixels = JpegPixels(b);
  } else if (media.ContentType == u"image/bmp" && b.size() >= 26) {
    // The bitmap's header after the file's: a core header holds 16-bit sizes.
    if (Little(b, 14, 4) == 12)
      pixels = {static_cast<uint16_t>(Little(b, 18, 2)), static_cast<uint16_t>(Little(b, 20, 2))};
    else
      pixels = {std::abs(static_cast<double>(Little(b, 18, 4))),
                std::abs(static_cast<double>(Little(b, 22, 4)))};
  } else if (media.ContentType == u"image/x-emf" && b.size() >= 40) {
    // The frame, in hundredths of a millimetre.
    constexpr double kPointsPerHundredthMm = 72.0 / 2540;
    // Converted to double before subtracting, so far-apart edges cannot overflow; a frame 2540
    // units wide gives 72 points.
    return {
        std::abs(static_cast<double>(Little(b, 32, 4)) - Little(b, 24, 4)) * kPointsPerHundredthMm,
        std::abs(static_cast<double>(Little(b, 36, 4)) - Little(b, 28, 4)) * kPointsPerHundredthMm};
  } else if (media.ContentType == u"image/x-wmf" && b.size() >= 16 &&
             static_cast<uint32_t>(Little(b, 0, 4)) == 0x9AC6CDD7u) {
    // The placeable header's box, in units of which the header says how many make an inch.
    const int32_t perInch = static_cast<uint16_t>(Little(b, 14, 2));
    // Avoids dividing by zero; the zero size makes VmlShapes use its default.
    if (perInch == 0) return {0, 0};
    // Already in points, so it returns past the pixel conversion below: a box 1440 units wide at
    // 1440 to the inch gives 72.
    return {std::abs(Little(b, 10, 2) - Little(b, 6, 2)) * 72.0 / perInch,
            std::abs(Little(b, 12, 2) - Little(b, 8, 2)) * 72.0 / perInch};
  }
  // Any resolution stored in the file is ignored in favour of 96 pixels to the inch. An unknown
  // type or too short a file arrives here as zero and stays zero.
  return {pixels.first * kPointsPerPixel, pixels.second * kPointsPerPixel};
}
