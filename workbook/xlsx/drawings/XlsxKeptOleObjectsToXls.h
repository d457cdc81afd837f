#pragma once
// The OLE objects and ActiveX controls a package sheet keeps as read (its `oleObjects` and
// `controls` elements, placed by their own anchors or by their legacy drawing's shapes), stated
// as pictures of the sheet's BIFF8 drawing with the data their XLS copies hold.

#include <cstdint>
#include <vector>

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/model/sheet/XlsSheet.h"

/// An OLE object of a package sheet: the picture showing its preview at its place, what its OBJ
/// record states, and its data as a compound file (the storage an XLS file holds it in).
struct TXlsKeptOleObject {
  /// The picture (TDrawing::PictureShape) with the object's name and description and its OBJ
  /// record's common flags; the record's sub-records are the caller's to give
  /// (TOleObjectWriter::Tail of Object once its storage id or link formula is known).
  TDrawing::TNewShape Shape;
  /// The class of its program (ProgId), shown as an icon or not, its settings (ObjectFlags,
  /// PictureFlags) and the macro it runs (Shape.Macro, BIFF8 tokens).
  TOleObjectInfo Object;
  /// An embedded object's storage as a compound file; empty for a linked one.
  TBytes Storage;
  /// A linked object's source as the package names it ("[1]!'Item'"); empty for an embedded one.
  UString Link;
  /// An ActiveX control kept in the controls stream: its persisted bytes, which go there.
  TBytes ControlData;
};

struct TXlsxKeptOleObjectsToXls {
  /// The OLE objects of the sheet's kept `oleObjects` element, in order, at the places their
  /// `objectPr` anchors name (cells and offsets as TXlsxKeptDrawingToXls::Read makes them), else
  /// their legacy-drawing shapes' (the shape whose number, its `o:spid` or else its id, the object
  /// names): embedded ones with their storage (an embedding that is no compound file in a storage
  /// made for it, see TXlsxOleEmbeddings::StorageOf), linked ones with their link text. Each with
  /// its settings (the attributes of `objectPr` and `autoLoad`, TXlsxOleObjects::kSettings; of an
  /// object without `objectPr`, those its shape's data states), its alternative text (`altText`,
  /// else its shape's `alt`), its name (its shape's id where the shape carries its number apart)
  /// and, with `context`, the macro it runs (`macro`, else its shape's `FmlaMacro`), read as
  /// TXlsxKeptDrawingToXls::Read reads macros. Left out: objects placed neither by their own anchor
  /// nor by a legacy-drawing shape with an anchor, and objects without a preview picture the store
  /// holds. Never raises but what running out of memory raises.
  static std::vector<TXlsKeptOleObject> ReadOleObjects(const TSheet& sheet,
                                                       const TFormulaContext* context = nullptr,
                                                       int32_t sheetIndex = 0);
  /// The ActiveX controls of the sheet's kept `controls` element, in order, placed as
  /// ReadOleObjects places objects (by `controlPr`'s anchor, else by the legacy-drawing shape
  /// the control names), each a picture of the host-control kind showing its preview where the
  /// package has one the store holds, with its name (the control's `name`, else its shape's),
  /// alternative text, settings and macro as ReadOleObjects reads them, and the linked cell and
  /// list `controlPr` names (formulas of sheet `sheetIndex` read against `context`; left out
  /// without it or when they do not read). Object.ProgId is the class's program id (known for
  /// the common form controls' class ids); a control kept as a stream has its bytes in
  /// ControlData (Object.InControlsStream), one kept as a storage its compound file in Storage.
  /// Left out: controls kept as property bags (their XML alone holds them), of a class id with
  /// no program id known, whose binary part is missing (or no compound file, for a storage), and
  /// those placed by neither an anchor nor a shape with one. Never raises but what running out
  /// of memory raises.
  static std::vector<TXlsKeptOleObject> ReadActiveXControls(
      const TSheet& sheet, const TFormulaContext* context = nullptr, int32_t sheetIndex = 0);
};
