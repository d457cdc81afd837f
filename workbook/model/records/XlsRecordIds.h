#pragma once
// BIFF8 record ids the record base, strings and packed cells refer to by name. Each family of
// records adds its ids where its records are defined.

#include <cstdint>

namespace BiffId {
constexpr uint16_t kContinue = 0x003C;       ///< CONTINUE: data of the record before it, continued
constexpr uint16_t kContinue043C = 0x043C;   ///< continuation used behind some drawing records
constexpr uint16_t kContinueFrt = 0x0812;    ///< CONTINUEFRT: continuation of a future record
constexpr uint16_t kContinueFrt11 = 0x0875;  ///< CONTINUEFRT11: continuation of a 2007 record
constexpr uint16_t kContinueFrt12 = 0x087F;  ///< CONTINUEFRT12: continuation of a 2010 record
constexpr uint16_t kContinue089F = 0x089F;   ///< continuation of a later future record
constexpr uint16_t kNumber = 0x0203;         ///< NUMBER: a cell holding an 8-byte double
constexpr uint16_t kLabel = 0x0204;          ///< LABEL: a cell holding text inline
constexpr uint16_t kRk = 0x027E;             ///< RK: a cell holding a 32-bit encoded number
constexpr uint16_t kMulRk = 0x00BD;          ///< MULRK: a run of RK cells of one row
constexpr uint16_t kMulBlank = 0x00BE;       ///< MULBLANK: a run of blank cells of one row
constexpr uint16_t kBlank = 0x0201;          ///< BLANK: a cell with a format and no value
constexpr uint16_t kHfPicture = 0x0866;      ///< HFPICTURE: header and footer pictures
constexpr uint16_t kPhonetic = 0x00EF;       ///< PHONETICPR: phonetic settings of a sheet
constexpr uint16_t kBof = 0x0809;            ///< BOF: start of a section (globals or a sheet)
constexpr uint16_t kEof = 0x000A;            ///< EOF: end of a section
constexpr uint16_t kFilePass = 0x002F;       ///< FILEPASS: the stream after it is encrypted
constexpr uint16_t kInterfaceHdr = 0x00E1;   ///< INTERFACEHDR: never encrypted
constexpr uint16_t kBoundSheet = 0x0085;     ///< BOUNDSHEET: a sheet's name, kind and offset

/// True for every id the loader chains behind the record before it.
constexpr bool IsContinuation(uint32_t id) {
  return id == kContinue || id == kContinueFrt || id == kContinueFrt11 || id == kContinueFrt12 ||
         id == kContinue043C || id == kContinue089F;
}
}  // namespace BiffId
