#include "workbook/xlsx/drawings/XlsxHeaderImages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <set>

#include "rtl/Encoding.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/xls/XlsImageCodecs.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"

namespace {

constexpr int64_t kFirstShapeId = 1025;
/// The size given to a picture whose file does not tell its own: an inch square.
constexpr double kDefaultSizePt = 72;
constexpr double kPointsPerPixel = 0.75;  // 96 pixels to the inch
/// The largest size set for a header picture that an XLS file's drawing takes, in pixels.
constexpr double kMaxSetPixels = 32767;

/// Whether `name` places a picture in a header or footer: "L", "C" or "R", then "H" or "F",
/// then nothing, "FIRST" or "EVEN".
bool IsPlace(const UString& name) {
  if (name.size() < 2 || (name[0] != u'L' && name[0] != u'C' && name[0] != u'R') ||
      (name[1] != u'H' && name[1] != u'F'))
    return false;
  const UStringView rest = UStringView(name).substr(2);
  return rest.empty() || rest == u"FIRST" || rest == u"EVEN";
}

uint32_t BigEndian(const TBytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  return v;
}

int32_t Little(const TBytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
  if (bytes == 2) return static_cast<int16_t>(v);
  return static_cast<int32_t>(v);
}

/// A JPEG file's pixel size from its first frame header; {0, 0} without one.
std::pair<double, double> JpegPixels(const TBytes& b) {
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
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) break;
      return {BigEndian(b, at + 7, 2), BigEndian(b, at + 5, 2)};
    }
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
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

/// `text` without the spaces at its ends.
std::string_view TrimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

/// A length of the legacy drawing ("150pt", "2in", "-1.5mm", "200px", a number of pixels) in
/// inches; none for a unit not known or a value that does not read.
std::optional<double> VmlInches(std::string_view length) {
  length = TrimSpaces(length);
  double value = 0;
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  const std::string_view unit(end, static_cast<size_t>(length.data() + length.size() - end));
  constexpr double kPixelsPerInch = 96;
  if (unit == "pt") return value / 72;
  if (unit == "px" || unit.empty()) return value / kPixelsPerInch;
  if (unit == "in") return value;
  if (unit == "cm") return value / 2.54;
  if (unit == "mm") return value / 25.4;
  if (unit == "pc") return value / 6;
  if (unit == "emu") return value / 914400;
  return std::nullopt;
}

/// A length of a VML style in pixels at 96 to the inch; 0 for a unit not known, a value that
/// does not read or is not above 0.
int32_t StylePixels(std::string_view length) {
  const std::optional<double> inches = VmlInches(length);
  if (!inches || !(*inches > 0)) return 0;
  const double pixels = std::round(*inches * 96);
  return pixels >= 1 && pixels <= kMaxSetPixels ? static_cast<int32_t>(pixels) : 0;
}

/// The width and height a VML shape's style sets, in pixels; both 0 unless it sets both.
std::pair<int32_t, int32_t> StyleSize(std::string_view style) {
  const int32_t width = TXlsxHeaderImages::StyleLengthPx(style, "width").value_or(0);
  const int32_t height = TXlsxHeaderImages::StyleLengthPx(style, "height").value_or(0);
  if (width == 0 || height == 0) return {0, 0};
  return {width, height};
}

}  // namespace

void TXlsxHeaderImages::ReadPackagePictures(TSheet& sheet) {
  const UString id =
      TXlsxKeptElements::RelationshipIdOf(sheet.Get_FutureStorage(), u"legacyDrawingHF");
  if (id.empty() || sheet.HeaderImages.Get_Count() > 0) return;
  const TKeptPart* vml = nullptr;
  for (const auto& part : sheet.KeptParts)
    if (part->Relationship.Id == id && !part->IsExternal() && !part->Repeated) vml = part.get();
  if (!vml) return;
  const std::string_view xml = xml_text::Utf8Text(*vml);
  std::vector<TDrawing::TNewHeaderPicture> pictures;
  std::set<UString> places;
  xml_text::TTag tag;
  for (size_t pos = 0; xml_text::NextTag(xml, pos, tag);) {
    if (tag.IsEnd || tag.LocalName != "shape") continue;
    // Only the first shape of each place is looked into: a damaged drawing repeating one costs
    // no more than a walk.
    const UString name = rtl::FromUtf8(tag.Attribute(xml, "id").value_or(""));
    if (!IsPlace(name) || !places.insert(name).second) continue;
    const size_t end = xml_text::ElementEnd(xml, tag);
    if (end == std::string_view::npos) continue;
    xml_text::TTag data;
    bool found = false;
    for (size_t inside = tag.After; !found && inside < end && xml_text::NextTag(xml, inside, data);)
      found = !data.IsEnd && data.LocalName == "imagedata";
    if (!found) continue;
    const UString relid = rtl::FromUtf8(data.Attribute(xml, "o:relid").value_or(""));
    const TKeptPart* image = nullptr;
    for (const auto& child : vml->Children)
      if (!relid.empty() && child->Relationship.Id == relid && !child->IsExternal())
        image = child.get();
    // An image shown more than once in the sheet's parts is kept once, where the walk of
    // its relationships first met it.
    if (image && image->Repeated) image = TXlsxKeptParts::Named(sheet.KeptParts, image->PartName);
    TBytes entry = image ? StoreEntryOf(*image) : TBytes();
    if (entry.empty()) continue;
    const auto [width, height] = StyleSize(tag.Attribute(xml, "style").value_or(""));
    pictures.push_back({name, std::move(entry), width, height});
  }
  try {
    sheet.HeaderImages.AddHeaderPictures(sheet.Get_Globals(), pictures);
  } catch (const EVivuZedException&) {
    // A store or drawing that cannot take them: the package's own legacy drawing is still kept.
  }
}

TBytes TXlsxHeaderImages::StoreEntryOf(const TKeptPart& image) {
  const std::vector<uint8_t>& bytes = image.Data.Get();
  if (image.ContentType == u"image/png") return XlsOldPictures::PngEntry(bytes);
  if (image.ContentType == u"image/jpeg") return XlsOldPictures::JpegEntry(bytes);
  if (image.ContentType == u"image/x-wmf" || image.ContentType == u"image/wmf")
    return XlsOldPictures::WmfEntry(bytes);
  if (image.ContentType == u"image/x-emf" || image.ContentType == u"image/emf")
    return XlsOldPictures::EmfEntry(bytes);
  if (image.ContentType == u"image/bmp") return XlsOldPictures::BmpEntry(bytes);
  if (image.ContentType == u"image/tiff") return XlsOldPictures::TiffEntry(bytes);
  // The store has no kind for GIF: its first frame goes in as PNG.
  if (image.ContentType == u"image/gif")
    if (const std::optional<TRgbaImage> pixels = TXlsImageCodecs::DecodeGif(bytes))
      return XlsOldPictures::PngEntry(TXlsImageCodecs::EncodePng(*pixels));
  return {};
}

std::vector<TDrawingShapeInfo> TXlsxHeaderImages::Read(const TSheet& sheet,
                                                       const TXlsxSheetDrawingWriter& drawings) {
  std::vector<TDrawingShapeInfo> pictures =
      TDrawingPictureReader::ReadHeaderPictures(sheet.HeaderImages);
  std::set<UString> places;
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
    auto [width, height] = p.HeaderWidthPx > 0
                               ? std::pair<double, double>{p.HeaderWidthPx * kPointsPerPixel,
                                                           p.HeaderHeightPx * kPointsPerPixel}
                               : ImageSizePt(drawings.Media(p.BlipIndex, true));
    if (width <= 0 || height <= 0) width = height = kDefaultSizePt;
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
  int32_t number = firstNumber;
  for (const TDrawingShapeInfo& p : pictures)
    drawings.RelateMedia(w, vmlPart, p.BlipIndex, number++, true);
}

std::optional<int32_t> TXlsxHeaderImages::StyleLengthPx(std::string_view style,
                                                        std::string_view key) {
  std::optional<int32_t> length;
  while (!style.empty()) {
    const size_t semicolon = style.find(';');
    const std::string_view item = style.substr(0, semicolon);
    style = semicolon == std::string_view::npos ? std::string_view() : style.substr(semicolon + 1);
    const size_t colon = item.find(':');
    if (colon != std::string_view::npos && TrimSpaces(item.substr(0, colon)) == key)
      length = StylePixels(item.substr(colon + 1));
  }
  return length;
}

std::optional<int64_t> TXlsxHeaderImages::VmlLengthEmu(std::string_view length) {
  constexpr double kEmuPerInch = 914400;
  constexpr double kLimit = double{int64_t{1} << 40};
  const std::optional<double> inches = VmlInches(length);
  if (!inches) return std::nullopt;
  return static_cast<int64_t>(std::round(std::clamp(*inches * kEmuPerInch, -kLimit, kLimit)));
}

std::pair<double, double> TXlsxHeaderImages::ImageSizePt(const TXlsxMedia& media) {
  const TBytes& b = media.Bytes;
  std::pair<double, double> pixels{0, 0};
  if (media.ContentType == u"image/png" && b.size() >= 24) {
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
    return {
        std::abs(static_cast<double>(Little(b, 32, 4)) - Little(b, 24, 4)) * kPointsPerHundredthMm,
        std::abs(static_cast<double>(Little(b, 36, 4)) - Little(b, 28, 4)) * kPointsPerHundredthMm};
  } else if (media.ContentType == u"image/x-wmf" && b.size() >= 16 &&
             static_cast<uint32_t>(Little(b, 0, 4)) == 0x9AC6CDD7u) {
    // The placeable header's box, in units of which the header says how many make an inch.
    const int32_t perInch = static_cast<uint16_t>(Little(b, 14, 2));
    if (perInch == 0) return {0, 0};
    return {std::abs(Little(b, 10, 2) - Little(b, 6, 2)) * 72.0 / perInch,
            std::abs(Little(b, 12, 2) - Little(b, 8, 2)) * 72.0 / perInch};
  }
  return {pixels.first * kPointsPerPixel, pixels.second * kPointsPerPixel};
}
