#pragma once
// A small writer of Pocket Excel streams for the tests, from the record layouts the loader reads
// (no sample file of the format is public): each record is its type byte and fixed body, texts
// and formula tokens after it. Version 1 writes texts as ASCII bytes, version 2 as UTF-16.

#include <cstdint>
#include <cstring>
#include <string>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"

namespace pxltest {

class TPxlWriter {
 public:
  explicit TPxlWriter(int version) : version_(version) {}

  const TBytes& Bytes() const { return out_; }

  void Raw(std::initializer_list<uint8_t> bytes) { out_.insert(out_.end(), bytes); }
  void U8(uint32_t v) { out_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void F64(double v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    out_.insert(out_.end(), b, b + 8);
  }
  void Text(const UString& text) {
    for (char16_t c : text) {
      U8(c);
      if (version_ == 2) U8(c >> 8);
    }
  }

  /// A BOF of `type` (5 globals, 0x10 worksheet) with the writer's version word.
  void Bof(uint16_t type) {
    U8(9);
    U16(version_ == 1 ? 0x0009 : 0x010E);
    U16(type);
  }
  void Eof() { U8(10); }
  void BoundSheet(const UString& name) {
    U8(133);
    U8(0);  // options
    U8(static_cast<uint32_t>(name.size()));
    Text(name);
  }
  void Font(uint16_t height, uint8_t color, const UString& name) {
    U8(49);
    U16(height);
    U16(0);     // options
    U8(color);  // colour byte (the BIFF8 word's low byte)
    U8(0);
    U16(400);           // weight
    U16(0);             // escapement
    Raw({0, 0, 0, 0});  // underline, family, character set, reserved
    U8(static_cast<uint32_t>(name.size()));
    Text(name);
  }
  /// An XF: font, number format, alignment byte, border bits, fill colour byte (0xFF: none) and,
  /// in version 2, the four border colour bytes (top, left, bottom, right).
  void XF(uint16_t font, uint16_t format, uint8_t align, uint8_t borders, uint8_t fill,
          std::initializer_list<uint8_t> borderColors = {0, 0, 0, 0}) {
    U8(224);
    TBytes body(22, 0);
    const size_t a = version_ == 1 ? 2 : 0;
    body[0] = static_cast<uint8_t>(font);
    body[1] = static_cast<uint8_t>(font >> 8);
    body[a + 2] = static_cast<uint8_t>(format);
    body[a + 3] = static_cast<uint8_t>(format >> 8);
    body[a + 10] = align;
    body[a + 11] = borders;
    body[14] = fill;
    if (version_ == 2) {
      auto c = borderColors.begin();
      for (size_t i = 16; i < 20; ++i) body[i] = *c++;
    }
    out_.insert(out_.end(), body.begin(), body.end());
  }
  void Format(const UString& text) {
    U8(30);
    U8(static_cast<uint32_t>(text.size()));
    Text(text);
  }
  void CellHead(uint8_t type, uint16_t row, uint8_t col, uint16_t xf) {
    U8(type);
    U16(row);
    U8(col);
    U16(xf);
  }
  void Number(uint16_t row, uint8_t col, uint16_t xf, double v) {
    CellHead(3, row, col, xf);
    F64(v);
  }
  void Label(uint16_t row, uint8_t col, uint16_t xf, const UString& text) {
    CellHead(4, row, col, xf);
    U16(static_cast<uint32_t>(text.size()));
    Text(text);
  }
  void BoolErr(uint16_t row, uint8_t col, uint16_t xf, uint8_t value, bool error) {
    CellHead(5, row, col, xf);
    U8(value);
    U8(error ? 1 : 0);
  }
  /// A formula with its cached number and its tokens (BIFF5 layout).
  void Formula(uint16_t row, uint8_t col, uint16_t xf, double cached, const TBytes& tokens) {
    CellHead(6, row, col, xf);
    F64(cached);
    U8(0);
    U16(static_cast<uint32_t>(tokens.size()));
    out_.insert(out_.end(), tokens.begin(), tokens.end());
  }
  void Row(uint16_t row, uint16_t height, bool hidden, uint16_t xf) {
    U8(8);
    U16(row);
    U16(height);
    U8(hidden ? 1 : 0);
    U8(0);
    U16(xf);
  }
  /// A name of `sheet` (0xFFFF: global) with its tokens.
  void Name(const UString& name, uint16_t sheet, const TBytes& tokens, bool hidden = false) {
    U8(24);
    if (version_ == 2) Raw({static_cast<uint8_t>(hidden ? 1 : 0), 0});
    U8(static_cast<uint32_t>(name.size()));
    U16(static_cast<uint32_t>(tokens.size()));
    U16(sheet);
    Text(name);
    out_.insert(out_.end(), tokens.begin(), tokens.end());
  }

 private:
  int version_;
  TBytes out_;
};

}  // namespace pxltest
