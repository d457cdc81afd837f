/*
 * Appends numbers and byte runs to one growing buffer, composing each wider value from two
 * narrower ones, low half first.
 */
#pragma once
// Bytes built by appending little-endian values: the writing side of TVzByteReader.

#include <bit>
#include <cstdint>

#include "workbook/core/VzBytes.h"

class TVzByteWriter {
 public:
  void U8(uint32_t v) { bytes_.push_back(static_cast<uint8_t>(v)); }
  // U16(0x1234) appends 0x34, then 0x12; higher bits are dropped.
  void U16(uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void F64(double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }
  void Append(TByteSpan b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  TBytes& Bytes() { return bytes_; }

 private:
  TBytes bytes_;
};
