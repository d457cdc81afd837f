#pragma once
// The OLE objects of a sheet's drawing (documents of other programs placed on the sheet), read
// from their shapes and OBJ records so that writers of other formats can state them: where each
// lies, the preview picture it is shown with, the program that made it, and where its data is:
// the storage of the workbook's compound file that holds an embedded object, or the formula
// naming a linked object's source. A read-only view; the records stay the model's.

#include <cstdint>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

/// One OLE object anchored to cells.
struct TOleObjectInfo {
  /// The shape: its anchor, name and preview picture (BlipIndex; 0 without one).
  TDrawingShapeInfo Shape;
  /// The program's class name ("Word.Document.8"); empty when the record gives none.
  UString ProgId;
  /// An embedded object: its data is the storage StorageName() of the compound file.
  bool Embedded = false;
  uint32_t StorageId = 0;
  /// A linked object: the formula tokens (BIFF8) naming its source; empty for embedded ones.
  TBytes LinkFormula;
  /// Shown as its program's icon rather than its content.
  bool AsIcon = false;

  /// "MBD" and the storage id as eight upper-case hexadecimal digits.
  UString StorageName() const;
};

struct TOleObjectReader {
  /// The OLE objects among the shapes of `drawing` standing on the sheet, in drawing order:
  /// pictures whose OBJ record holds the object's formula. ActiveX controls (whose data lies in
  /// the controls stream) and camera pictures are not among them, nor objects in groups. An
  /// object whose formula cannot be read is left out. Never raises.
  static std::vector<TOleObjectInfo> ReadAll(const TDrawing& drawing);
  /// Reads the object's data from its OBJ record into `o` (all but the shape); false for a
  /// picture that is no OLE object, or whose formula cannot be read. Never raises.
  static bool ReadRecord(const TxBaseRecord& obj, TOleObjectInfo& o);
};

struct TOleObjectWriter {
  /// The sub-records of an embedded object's OBJ record after its common data: the clipboard
  /// format, the picture flags (shown as an icon when `asIcon`), the formula naming the file's
  /// own storage with the class name `progId` (cut to the 255 characters its count holds) and
  /// the storage's id, and the end sub-record. TOleObjectReader::ReadRecord reads it back.
  static TBytes EmbeddedTail(const UString& progId, bool asIcon, uint32_t storageId);
  /// The same for a linked object: its formula `tokens` (BIFF8) naming the link's source, and no
  /// storage. TOleObjectReader::ReadRecord reads it back.
  static TBytes LinkedTail(bool asIcon, TByteSpan tokens);
};
