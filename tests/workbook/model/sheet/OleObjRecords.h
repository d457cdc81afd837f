#pragma once
// OBJ records of pictures that stand for OLE objects, as the tests of their readers and writers
// build them.

#include <cstdint>
#include <string>

#include "workbook/core/VzBytes.h"

namespace ole_obj_records {

inline void Put16(TBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

/// An OBJ record of picture `objectId`: common data, picture flags, then the picture's formula
/// sub-record made of `tokens` and `after` (what follows them inside the formula), padded to an
/// even size, and `trailer` (the storage id) after it; `formulaSlack` is added to the formula's
/// own stated size.
inline TBytes PictureObj(uint16_t flags, const TBytes& tokens, const TBytes& after,
                         const TBytes& trailer, int formulaSlack = 0, uint16_t objectId = 1) {
  TBytes obj = {0x15, 0, 0x12, 0, 8, 0};
  Put16(obj, objectId);
  Put16(obj, 0x6011);
  obj.resize(obj.size() + 12, 0);
  for (uint32_t v : {0x0007u, 2u, 2u, 0x0008u, 2u}) Put16(obj, v);
  Put16(obj, flags);
  TBytes formula;
  Put16(formula, static_cast<uint32_t>(tokens.size()));
  formula.insert(formula.end(), 4, 0);
  formula.insert(formula.end(), tokens.begin(), tokens.end());
  formula.insert(formula.end(), after.begin(), after.end());
  if (formula.size() % 2) formula.push_back(0);
  TBytes body;
  Put16(body, static_cast<uint32_t>(static_cast<int>(formula.size()) + formulaSlack));
  body.insert(body.end(), formula.begin(), formula.end());
  body.insert(body.end(), trailer.begin(), trailer.end());
  Put16(obj, 0x0009);
  Put16(obj, static_cast<uint32_t>(body.size()));
  obj.insert(obj.end(), body.begin(), body.end());
  obj.insert(obj.end(), 4, 0);  // the end sub-record
  return obj;
}

/// The class name after an embedded object's token, of 8-bit characters.
inline TBytes ClassName8(const std::string& name) {
  TBytes info = {0x03, static_cast<uint8_t>(name.size()), 0, 0};
  info.insert(info.end(), name.begin(), name.end());
  return info;
}

/// The token of an embedded object's formula (its data lies in the file's own storage).
inline const TBytes kTable = {0x02, 0, 0, 0, 0};

/// A linked object's formula: name `nameIndex` (1-based) of the external book of entry `xti`.
inline TBytes LinkTokens(uint16_t xti, uint16_t nameIndex) {
  TBytes tokens = {0x39};
  Put16(tokens, xti);
  Put16(tokens, nameIndex);
  Put16(tokens, 0);
  return tokens;
}

}  // namespace ole_obj_records
