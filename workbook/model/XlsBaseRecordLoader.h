#pragma once
// What a section of the record model sees of the loader of a record stream: the header of the
// next record and the record itself with its continuations. The XLS layer's loaders implement it;
// the globals and the sheets pull their records through it until their EOF.

#include <cstdint>
#include <memory>

#include "workbook/core/VzBytes.h"
#include "workbook/model/XlsBaseRecords.h"

/// Row, column and format of the cell record being loaded.
struct TRCX {
  int32_t Row = 0;
  int32_t Col = 0;
  int32_t XF = 0;
};

/// One record as read: id, data (decoded when the stream is encrypted), the continuation records
/// that followed it, and the stream offset of its header.
struct TLoadedRecord {
  uint16_t Id = 0;
  TBytes Data;
  std::unique_ptr<TContinueRecord> Continue;
  int64_t Offset = 0;
};

/// The loader of one record stream as the sections use it.
class TBaseRecordLoader {
 public:
  virtual ~TBaseRecordLoader() = default;
  /// The header of the record the next LoadRecord reads.
  virtual const TRecordHeader& RecordHeader() const = 0;
  /// Reads the held record with its continuation records and holds the header after them. A
  /// stream that ends early gives an EOF (or the loader's error).
  virtual TLoadedRecord LoadRecord(TRCX* rcx = nullptr) = 0;

  /// The sheet of the section being read: -1 at creation; the workbook load sets it to the
  /// number of sheets already loaded before each sheet section.
  int32_t SheetIndex = -1;
  /// The XF-extension switch of the open: 1 leaves the XFEXT records of the file unapplied.
  int32_t XFExtSwitch = 0;
};
