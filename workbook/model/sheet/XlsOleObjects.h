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

/// The settings of an OLE object its OBJ record holds: flags of the record's common data and its
/// picture flags.
struct TOleObjectFlags {
  // Of the common data: the object cannot be changed while the sheet is protected, its size is
  // the program's choice, it prints, it does not respond, it is part of the program's own
  // interface, its fill and line are the automatic ones.
  static constexpr uint16_t kLocked = 0x0001;
  static constexpr uint16_t kPrinted = 0x0010;
  static constexpr uint16_t kDisabled = 0x0080;
  static constexpr uint16_t kUiObject = 0x0100;
  static constexpr uint16_t kAutoFill = 0x2000;
  static constexpr uint16_t kAutoLine = 0x4000;
  /// Locked, printed, automatic fill and line: what an object gives unless it says otherwise.
  static constexpr uint16_t kObjectDefaults = kLocked | kPrinted | kAutoFill | kAutoLine;
  // Of the picture: its preview is drawn by its program, it is a DDE link, shown as an icon,
  // sized by its program, loaded with the file.
  static constexpr uint16_t kAutoPicture = 0x0001;
  static constexpr uint16_t kDde = 0x0002;
  static constexpr uint16_t kAsIcon = 0x0008;
  /// The picture is an ActiveX control; its persisted data lies in the controls stream (rather
  /// than in a storage of its own).
  static constexpr uint16_t kControl = 0x0010;
  static constexpr uint16_t kInControlsStream = 0x0020;
  static constexpr uint16_t kDefaultSize = 0x0100;
  static constexpr uint16_t kAutoLoad = 0x0200;
};

/// One OLE object anchored to cells.
struct TOleObjectInfo {
  /// The shape: its anchor, name, description, macro and preview picture (BlipIndex; 0 without
  /// one).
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
  /// The common data's flags and the picture flags (TOleObjectFlags); the picture flags hold
  /// AsIcon's too.
  uint16_t ObjectFlags = TOleObjectFlags::kObjectDefaults;
  uint16_t PictureFlags = TOleObjectFlags::kAutoPicture;
  /// An ActiveX control (ProgId its class, "Forms.CommandButton.1"): its persisted bytes are
  /// StreamSize bytes of the workbook's controls stream from StreamPosition when
  /// InControlsStream, else the storage StorageName() (Embedded is set for both). LinkedCell and
  /// ListFillRange are the formula tokens (BIFF8) of the cell it sets and of the cells it lists;
  /// empty for none.
  bool Control = false;
  bool InControlsStream = false;
  uint32_t StreamPosition = 0;
  uint32_t StreamSize = 0;
  TBytes LinkedCell;
  TBytes ListFillRange;

  /// "MBD" and the storage id as eight upper-case hexadecimal digits.
  UString StorageName() const;
};

struct TOleObjectReader {
  /// The OLE objects among the shapes of `drawing` standing on the sheet, in drawing order:
  /// pictures whose OBJ record holds the object's formula. ActiveX controls (whose data lies in
  /// the controls stream) and camera pictures are not among them, nor objects in groups. An
  /// object whose formula cannot be read is left out. Never raises.
  static std::vector<TOleObjectInfo> ReadAll(const TDrawing& drawing);
  /// Reads the object's data and settings from its OBJ record into `o` (all but the shape); false
  /// for a picture that is no OLE object, or whose formula cannot be read. Never raises.
  static bool ReadRecord(const TxBaseRecord& obj, TOleObjectInfo& o);
  /// The ActiveX controls among the shapes of `drawing` standing on the sheet, in drawing
  /// order: pictures whose OBJ record marks a control, with its class, where its data lies and
  /// its linked cell and list. A control stored in a storage of its own is among ReadAll's
  /// objects as well. A record whose formula cannot be read is left out. Never raises.
  static std::vector<TOleObjectInfo> ReadControls(const TDrawing& drawing);
  /// Reads an ActiveX control's settings from its OBJ record into `o` (all but the shape); false
  /// for a picture that is no control, or whose formula cannot be read. Never raises.
  static bool ReadControlRecord(const TxBaseRecord& obj, TOleObjectInfo& o);
};

struct TOleObjectWriter {
  /// The sub-records of `o`'s OBJ record after its common data (whose flags, o.ObjectFlags, are
  /// the caller's): the clipboard format, the picture flags (o.PictureFlags, the icon's set as
  /// o.AsIcon says), the macro o.Shape.Macro names (TFormControlWriter::MacroSubRecord; none
  /// without), the formula: of an embedded object the file's own storage with the class name
  /// o.ProgId (cut to the 255 characters its count holds; 16-bit characters where 8 bits do not
  /// hold them) and the storage's id o.StorageId, of a linked one o.LinkFormula (BIFF8 tokens
  /// naming the link's source; the records hold no class name for it); and the end sub-record.
  /// TOleObjectReader::ReadRecord reads it back. Of an ActiveX control (o.Control, which must be
  /// Embedded), the picture flags mark it (and where its data lies), the formula names its class
  /// and is followed by the place of its data in the controls stream (o.StreamPosition and
  /// o.StreamSize) or its storage's id, then by an empty key and the formulas of its linked cell
  /// and list (left out past 1,024 bytes of tokens, as a form control's);
  /// TOleObjectReader::ReadControlRecord reads it back.
  static TBytes Tail(const TOleObjectInfo& o);
};
