#pragma once
// The field records of an XLS query table built for tests, as a file holds them. QSIR: its
// 12-byte future-record header, the size of its fixed part (28) and of a QSIF's (16), options,
// field count, deleted-field count, next id, extra columns left and right, list id, then the
// query table's name. QSIF: its 4-byte header, flags (1: added by hand), 2 reserved bytes, id,
// list index, then the field's name.

#include <cstdint>
#include <string>

#include "workbook/core/VzBytes.h"

namespace query_field_records {

inline void PutLe(TBytes& d, uint32_t v, int size) {
  for (int b = 0; b < size; ++b) d.push_back(static_cast<uint8_t>(v >> (8 * b)));
}

/// A string with a 16-bit count, one byte a character.
inline void PutShortName(TBytes& d, const std::string& name) {
  PutLe(d, static_cast<uint32_t>(name.size()), 2);
  d.push_back(0);
  d.insert(d.end(), name.begin(), name.end());
}

inline TBytes Qsir(uint32_t count, uint32_t nextId, uint16_t extraLeft = 0,
                   uint16_t extraRight = 0) {
  TBytes d;
  PutLe(d, 0x0806, 2);
  d.resize(12, 0);
  for (const uint32_t v : {28u, 16u}) PutLe(d, v, 2);
  for (const uint32_t v : {0u, count, 0u, nextId}) PutLe(d, v, 4);
  for (const uint32_t v : {uint32_t{extraLeft}, uint32_t{extraRight}}) PutLe(d, v, 2);
  PutLe(d, 0, 4);
  PutShortName(d, "ExternalData_1");
  return d;
}

inline TBytes Qsif(uint32_t id, const std::string& name, bool byHand = false) {
  TBytes d;
  PutLe(d, 0x0807, 2);
  PutLe(d, 0, 2);
  PutLe(d, byHand ? 1 : 0, 2);
  PutLe(d, 0, 2);
  PutLe(d, id, 4);
  PutLe(d, 0, 4);
  PutShortName(d, name);
  return d;
}

}  // namespace query_field_records
