#include "workbook/xls/XlsOldObjects.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/xls/XlsImageCodecs.h"
#include "workbook/xls/XlsOldFormats.h"

namespace {

constexpr int32_t kMsgFileInvalid = 4;
constexpr int32_t kMsgEndOfStream = 13;
constexpr int32_t kMsgRecordError = 14;

constexpr uint16_t kNoteContinued = 0xFFFF;  // the row of a NOTE that continues the last one
constexpr size_t kNoteHead = 6;              // row, column, character count
constexpr uint16_t kPictureObject = 8;
constexpr size_t kObjAnchorEnd = 26;  // kind, id, flags and the anchor of an older OBJ
constexpr size_t kImDataHead = 8;     // format, environment, image size
constexpr uint16_t kBitmapFormat = 0x0009;
constexpr uint16_t kMetafileFormat = 0x0002;
constexpr uint16_t kWindows = 0x0001;

constexpr uint64_t kMaxPixels = 32u * 1024 * 1024;

// Picture-store entries: the BSE header, its picture kinds and the blip records it holds.
constexpr uint32_t kBseType = 0xF007;
constexpr uint8_t kBlipWmf = 3;
constexpr uint8_t kBlipPict = 4;
constexpr uint8_t kBlipPng = 6;
constexpr uint32_t kWmfBlipType = 0xF01B;
constexpr uint32_t kWmfBlipInstance = 0x216;
constexpr uint32_t kPngBlipType = 0xF01E;
constexpr uint32_t kPngBlipInstance = 0x6E0;
constexpr uint8_t kBlipJpeg = 5;
constexpr uint32_t kJpegBlipType = 0xF01D;
constexpr uint32_t kJpegBlipInstance = 0x46A;
constexpr uint8_t kBlipEmf = 2;
constexpr uint32_t kEmfBlipType = 0xF01A;
constexpr uint32_t kEmfBlipInstance = 0x3D4;
constexpr uint8_t kBlipDib = 7;
constexpr uint32_t kDibBlipType = 0xF01F;
constexpr uint32_t kDibBlipInstance = 0x7A8;
constexpr uint8_t kBlipTiff = 17;
constexpr uint32_t kTiffBlipType = 0xF029;
constexpr uint32_t kTiffBlipInstance = 0x6E4;
constexpr uint32_t kEmfHeaderRecord = 1;
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfHeaderSize = 88;
constexpr int64_t kEmuPerHundredthMm = 360;
constexpr size_t kBitmapFileHeaderSize = 14;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;  // a metafile's placeable header
constexpr size_t kPlaceableSize = 22;
constexpr int64_t kEmuPerTwip = 635;

void Put(TBytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t U32(TByteSpan d, size_t at) {
  return d.size() >= at + 4 ? static_cast<uint32_t>(BitConverter::ToInt32(d, at)) : 0;
}

uint16_t U16(TByteSpan d, size_t at) {
  return d.size() >= at + 2 ? BitConverter::ToUInt16(d, at) : 0;
}

TBytes ArtRecord(uint32_t version, uint32_t instance, uint32_t type, const TBytes& body) {
  TBytes out;
  Put(out, version | (instance << 4), 2);
  Put(out, type, 2);
  Put(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

/// The 16-byte identity of an image: its MD5 digest (the store only needs entries of different
/// images to differ).
std::array<uint8_t, 16> ImageId(TByteSpan image) {
  std::array<uint8_t, 16> id{};
  unsigned int size = 0;
  if (EVP_Digest(image.data(), image.size(), id.data(), &size, EVP_md5(), nullptr) != 1) id = {};
  return id;
}

/// A BSE record of kinds `win`/`mac` holding `blip` (a whole blip record) whose identity is `id`.
TBytes StoreEntry(uint8_t win, uint8_t mac, const std::array<uint8_t, 16>& id, const TBytes& blip) {
  TBytes body = {win, mac};
  body.insert(body.end(), id.begin(), id.end());
  Put(body, 0x00FF, 2);  // tag
  Put(body, static_cast<uint32_t>(blip.size()), 4);
  Put(body, 1, 4);  // one shape shows it
  Put(body, 0, 4);  // not in a delay stream
  body.insert(body.end(), {0, 0, 0, 0});
  body.insert(body.end(), blip.begin(), blip.end());
  return ArtRecord(2, win, kBseType, body);
}

/// `data` compressed with zlib; empty when it fails.
TBytes Deflate(TByteSpan data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  TBytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
    return {};
  out.resize(size);
  return out;
}

}  // namespace

// ---- XlsOldPictures

TBytes XlsOldPictures::BitmapToPng(TByteSpan dib) {
  const uint32_t headerSize = U32(dib, 0);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, colours = 0;
  size_t entrySize = 4;
  if (headerSize == 12 && dib.size() >= 12) {
    width = U16(dib, 4);
    height = U16(dib, 6);
    bits = U16(dib, 10);
    entrySize = 3;
  } else if (headerSize >= 40 && dib.size() >= headerSize) {
    width = BitConverter::ToInt32(dib, 4);
    height = BitConverter::ToInt32(dib, 8);
    bits = U16(dib, 14);
    compression = U32(dib, 16);
    colours = U32(dib, 32);
  } else {
    return {};
  }
  const bool bottomUp = height > 0;
  height = height < 0 ? -height : height;
  if (width <= 0 || height <= 0 || compression != 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels)
    return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return {};
  const size_t paletteEntries = bits <= 8 ? (colours != 0 ? colours : 1u << bits) : 0;
  const size_t paletteAt = headerSize;
  if (paletteEntries > 256 || paletteAt + paletteEntries * entrySize > dib.size()) return {};
  const size_t pixelsAt = paletteAt + paletteEntries * entrySize;
  const uint64_t stride = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  if (stride * static_cast<uint64_t>(height) > dib.size() - pixelsAt) return {};

  // Each PNG row: filter 0, then red, green and blue.
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
  TBytes raw;
  raw.reserve(rowBytes * static_cast<size_t>(height));
  for (int64_t y = 0; y < height; ++y) {
    const int64_t fileRow = bottomUp ? height - 1 - y : y;
    const uint8_t* row = dib.data() + pixelsAt + static_cast<size_t>(fileRow) * stride;
    raw.push_back(0);
    for (int64_t x = 0; x < width; ++x) {
      uint8_t b = 0, g = 0, r = 0;
      if (bits <= 8) {
        const size_t bit = static_cast<size_t>(x) * bits;
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (index < paletteEntries) {
          const uint8_t* entry = dib.data() + paletteAt + index * entrySize;
          b = entry[0];
          g = entry[1];
          r = entry[2];
        }
      } else if (bits == 16) {  // five bits each of red, green and blue
        const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
        r = static_cast<uint8_t>(((v >> 10) & 0x1F) * 255 / 31);
        g = static_cast<uint8_t>(((v >> 5) & 0x1F) * 255 / 31);
        b = static_cast<uint8_t>((v & 0x1F) * 255 / 31);
      } else {
        const uint8_t* p = row + static_cast<size_t>(x) * (bits / 8);
        b = p[0];
        g = p[1];
        r = p[2];
      }
      raw.insert(raw.end(), {r, g, b});
    }
  }
  return TXlsImageCodecs::PngFile(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 2,
                                  raw);
}

namespace {

/// A BSE record of kind `kind` holding a bitmap file (PNG, JPEG) as its blip of `type` and
/// `instance`, with one reference.
TBytes BitmapEntry(uint8_t kind, uint32_t type, uint32_t instance, TByteSpan image) {
  const auto id = ImageId(image);
  TBytes body(id.begin(), id.end());
  body.push_back(0xFF);  // tag
  body.insert(body.end(), image.begin(), image.end());
  return StoreEntry(kind, kind, id, ArtRecord(0, instance, type, body));
}

/// A BSE record of kind `kind` holding `metafile` deflated as its blip of `type` and
/// `instance`, with its frame in its own units and its size in EMU; empty when it does not
/// deflate. Older readers take a metafile as a Macintosh picture.
TBytes MetafileEntry(uint8_t kind, uint32_t type, uint32_t instance, TByteSpan metafile,
                     const std::array<int32_t, 4>& frame, int64_t widthEmu, int64_t heightEmu) {
  const TBytes packed = Deflate(metafile);
  if (packed.empty()) return {};
  const auto id = ImageId(metafile);
  const auto emu = [](int64_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0x7FFFFFFF));
  };
  TBytes body(id.begin(), id.end());
  Put(body, static_cast<uint32_t>(metafile.size()), 4);
  for (const int32_t v : frame) Put(body, static_cast<uint32_t>(v), 4);
  Put(body, emu(widthEmu), 4);
  Put(body, emu(heightEmu), 4);
  Put(body, static_cast<uint32_t>(packed.size()), 4);
  body.push_back(0x00);  // deflated
  body.push_back(0xFE);  // no filter
  body.insert(body.end(), packed.begin(), packed.end());
  return StoreEntry(kind, kBlipPict, id, ArtRecord(0, instance, type, body));
}

}  // namespace

TBytes XlsOldPictures::PngEntry(TByteSpan png) {
  return BitmapEntry(kBlipPng, kPngBlipType, kPngBlipInstance, png);
}

TBytes XlsOldPictures::JpegEntry(TByteSpan jpeg) {
  return BitmapEntry(kBlipJpeg, kJpegBlipType, kJpegBlipInstance, jpeg);
}

TBytes XlsOldPictures::WmfEntry(TByteSpan wmf) {
  // The metafile's frame, in its own units: from the placeable header when there is one, else
  // the window's origin and extent as the metafile sets them.
  int32_t left = 0, top = 0, right = 0, bottom = 0, unitsPerInch = 1440;
  if (U32(wmf, 0) == kPlaceableKey) {
    if (wmf.size() < kPlaceableSize) return {};
    left = static_cast<int16_t>(U16(wmf, 6));
    top = static_cast<int16_t>(U16(wmf, 8));
    right = static_cast<int16_t>(U16(wmf, 10));
    bottom = static_cast<int16_t>(U16(wmf, 12));
    if (U16(wmf, 14) != 0) unitsPerInch = U16(wmf, 14);
    wmf = wmf.subspan(kPlaceableSize);
  }
  // A metafile header: kind 1 or 2, 9 words long. Some writers put the 8 bytes of the
  // clipboard's picture description (mapping mode, extent, handle) in front of it.
  const auto isHeader = [](TByteSpan d) {
    return d.size() >= 18 && (U16(d, 0) == 1 || U16(d, 0) == 2) && U16(d, 2) == 9;
  };
  if (!isHeader(wmf) && isHeader(wmf.subspan(std::min<size_t>(wmf.size(), 8))))
    wmf = wmf.subspan(8);
  if (!isHeader(wmf)) return {};
  if (right == left || bottom == top) {
    // Records are a size in words, a function and its parameters; the walk stops at the end
    // record, at a size that leaves the data, or after the window's extent.
    int32_t orgX = 0, orgY = 0, extX = 0, extY = 0;
    for (size_t at = 18; at + 6 <= wmf.size();) {
      const uint64_t words = U32(wmf, at);
      const uint16_t function = U16(wmf, at + 4);
      if (words < 3 || words * 2 > wmf.size() - at || function == 0) break;
      if (function == 0x020B && words >= 5) {  // SETWINDOWORG: y, x
        orgY = static_cast<int16_t>(U16(wmf, at + 6));
        orgX = static_cast<int16_t>(U16(wmf, at + 8));
      }
      if (function == 0x020C && words >= 5) {  // SETWINDOWEXT: y, x
        extY = static_cast<int16_t>(U16(wmf, at + 6));
        extX = static_cast<int16_t>(U16(wmf, at + 8));
      }
      at += static_cast<size_t>(words * 2);
    }
    left = orgX;
    top = orgY;
    right = orgX + extX;
    bottom = orgY + extY;
  }
  const int64_t emuPerUnit = 1440 * kEmuPerTwip / unitsPerInch;
  return MetafileEntry(kBlipWmf, kWmfBlipType, kWmfBlipInstance, wmf, {left, top, right, bottom},
                       std::abs(int64_t{right} - left) * emuPerUnit,
                       std::abs(int64_t{bottom} - top) * emuPerUnit);
}

TBytes XlsOldPictures::EmfEntry(TByteSpan emf) {
  if (emf.size() < kEmfHeaderSize || U32(emf, 0) != kEmfHeaderRecord ||
      U32(emf, 40) != kEmfSignature)
    return {};
  // The bounds in the device's units, the frame in hundredths of a millimetre.
  std::array<int32_t, 4> bounds{}, frame{};
  for (size_t i = 0; i < 4; ++i) {
    bounds[i] = static_cast<int32_t>(U32(emf, 8 + 4 * i));
    frame[i] = static_cast<int32_t>(U32(emf, 24 + 4 * i));
  }
  return MetafileEntry(kBlipEmf, kEmfBlipType, kEmfBlipInstance, emf, bounds,
                       std::abs(int64_t{frame[2]} - frame[0]) * kEmuPerHundredthMm,
                       std::abs(int64_t{frame[3]} - frame[1]) * kEmuPerHundredthMm);
}

TBytes XlsOldPictures::BmpEntry(TByteSpan bmp) {
  // The store holds the bitmap without its file header: the header the bitmap opens with next
  // must be one of the sizes bitmaps have.
  if (bmp.size() < kBitmapFileHeaderSize + 16 || bmp[0] != 'B' || bmp[1] != 'M') return {};
  const uint32_t header = U32(bmp, kBitmapFileHeaderSize);
  if (header != 12 && header != 40 && header != 52 && header != 56 && header != 64 &&
      header != 108 && header != 124)
    return {};
  if (header > bmp.size() - kBitmapFileHeaderSize) return {};
  return BitmapEntry(kBlipDib, kDibBlipType, kDibBlipInstance, bmp.subspan(kBitmapFileHeaderSize));
}

TBytes XlsOldPictures::TiffEntry(TByteSpan tiff) {
  static constexpr uint8_t kIntel[] = {'I', 'I', 42, 0};
  static constexpr uint8_t kMotorola[] = {'M', 'M', 0, 42};
  if (tiff.size() < 8 || (!std::equal(std::begin(kIntel), std::end(kIntel), tiff.begin()) &&
                          !std::equal(std::begin(kMotorola), std::end(kMotorola), tiff.begin())))
    return {};
  return BitmapEntry(kBlipTiff, kTiffBlipType, kTiffBlipInstance, tiff);
}

TBytes XlsOldPictures::EntryForImage(uint16_t format, uint16_t environment, TByteSpan image) {
  if (format == kBitmapFormat) {
    const TBytes png = BitmapToPng(image);
    return png.empty() ? TBytes() : PngEntry(png);
  }
  if (format == kMetafileFormat && environment == kWindows) return WmfEntry(image);
  return {};
}

// ---- TOldSheetObjects

bool TOldSheetObjects::Read(int32_t sheet, uint16_t id, const TLoadedRecord& record,
                            const TEncoding& encoding) {
  const bool continuesNote = id == OldBiffId::kNote && U16(record.Data, 0) == kNoteContinued;
  // A long note's text goes on in the NOTE records right after it.
  if (pendingNote_ && !continuesNote) XlsMessages::ThrowException(kMsgFileInvalid);
  if (id != OldBiffId::kImData) pendingPicture_.reset();
  switch (id) {
    case OldBiffId::kNote:
      ReadNote(sheet, record.Data, encoding);
      return true;
    case OldBiffId::kObj:
      ReadObj(record.Data);
      return true;
    case OldBiffId::kImData:
      ReadImData(sheet, record);
      pendingPicture_.reset();
      return true;
    default:
      return false;
  }
}

void TOldSheetObjects::EndSheet() {
  pendingPicture_.reset();
  if (pendingNote_) {
    pendingNote_.reset();
    XlsMessages::ThrowException(kMsgEndOfStream, {charsLeft_});
  }
}

void TOldSheetObjects::ReadNote(int32_t sheet, const TBytes& data, const TEncoding& encoding) {
  const uint16_t id = OldBiffId::kNote;
  XlsOldFormats::Need(id, data, kNoteHead);
  const uint16_t row = U16(data, 0);
  const size_t count = U16(data, 4);
  if (row == kNoteContinued) {
    if (!pendingNote_) XlsMessages::ThrowException(kMsgFileInvalid);
    const size_t bytes = XlsOldFormats::ByteLength(encoding, data, kNoteHead, count);
    XlsOldFormats::Need(id, data, kNoteHead + bytes);
    pendingNote_->Text +=
        XlsOldFormats::Decode(TByteSpan(data.data() + kNoteHead, bytes), encoding);
    charsLeft_ -= static_cast<int64_t>(count);
  } else {
    // The first record holds as much of the text as it has room for.
    const size_t bytes = std::min(XlsOldFormats::ByteLength(encoding, data, kNoteHead, count),
                                  data.size() - kNoteHead);
    pendingNote_ =
        TNote{row, U16(data, 2),
              XlsOldFormats::Decode(TByteSpan(data.data() + kNoteHead, bytes), encoding)};
    pendingSheet_ = sheet;
    charsLeft_ = static_cast<int64_t>(count) - static_cast<int64_t>(pendingNote_->Text.size());
  }
  if (charsLeft_ > 0) return;
  sheets_[pendingSheet_].Notes.push_back(std::move(*pendingNote_));
  pendingNote_.reset();
}

void TOldSheetObjects::ReadObj(const TBytes& data) {
  if (data.size() < kObjAnchorEnd || U16(data, 4) != kPictureObject) return;
  // Columns and their offsets in 1/1024 of a width, rows and theirs in 1/256 of a height, as a
  // BIFF8 anchor has them; the far corner lies in the cell after the shape's last.
  const int32_t colL = U16(data, 10), colR = U16(data, 18);
  const int32_t rowT = U16(data, 14), rowB = U16(data, 22);
  const TShapeOffsets offsets{
      std::min<int32_t>(U16(data, 12), 1023), std::min<int32_t>(U16(data, 16), 255),
      std::min<int32_t>(U16(data, 20), 1023), std::min<int32_t>(U16(data, 24), 255)};
  // A picture off the grid or of no size has nowhere to be shown.
  if (colR > TVzConsts::kXlsLastCol || rowB > TVzConsts::kXlsLastRow || colR < colL || rowB < rowT)
    return;
  if ((colR == colL && offsets.Dx2 <= offsets.Dx1) || (rowB == rowT && offsets.Dy2 <= offsets.Dy1))
    return;
  pendingPicture_ = TPlace{TXlsCellRange::Create(rowT, colL, rowB - 1, colR - 1), offsets};
}

void TOldSheetObjects::ReadImData(int32_t sheet, const TLoadedRecord& record) {
  const uint16_t id = OldBiffId::kImData;
  XlsOldFormats::Need(id, record.Data, kImDataHead);
  const uint16_t format = U16(record.Data, 0);
  const uint16_t environment = U16(record.Data, 2);
  const uint64_t size = U32(record.Data, 4);
  // The image runs on through the record's continuations: all of it must be there.
  uint64_t available = record.Data.size() - kImDataHead;
  for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get())
    available += c->Data.size();
  if (size > available) XlsMessages::ThrowException(kMsgRecordError);
  if (!pendingPicture_) return;
  TBytes image(record.Data.begin() + kImDataHead, record.Data.end());
  for (const TxBaseRecord* c = record.Continue.get(); c && image.size() < size;
       c = c->Continue.get())
    image.insert(image.end(), c->Data.begin(), c->Data.end());
  image.resize(static_cast<size_t>(size));
  TBytes entry = XlsOldPictures::EntryForImage(format, environment, image);
  if (entry.empty()) return;
  sheets_[sheet].Pictures.push_back(
      {pendingPicture_->Cells, pendingPicture_->Offsets, std::move(entry)});
}

void TOldSheetObjects::AddTo(TWorkbook& workbook) {
  for (auto& [index, objects] : sheets_) {
    if (index < 0 || index >= workbook.Get_Sheets().Get_Count()) continue;
    TSheet& sheet = *workbook.Get_Sheets().Get_Item(index);
    sheet.Drawing.AddPictures(sheet.Get_Globals(), objects.Pictures);
    std::vector<TSheet::TNewComment> comments;
    comments.reserve(objects.Notes.size());
    for (TNote& n : objects.Notes) comments.push_back({n.Row, n.Col, std::move(n.Text), {}, false});
    sheet.AddComments(comments);
  }
  sheets_.clear();
}
