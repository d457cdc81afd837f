#pragma once
// The OLE objects of sheets read from XLS files, as a package holds them: the object's storage
// as an embedding part ("/xl/embeddings/oleObjectN.bin", a compound file of its own), a shape
// of the sheet's legacy drawing showing its preview picture (the form older readers show), and
// an `oleObject` of the sheet's `oleObjects` element naming the shape, relating the embedding
// and, inside the markup-compatibility block newer readers take, placing the object on the
// cells with its preview.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/OpenXmlWriter.h"
#include "workbook/xlsx/XlsxSheetDrawingWriter.h"

/// An OLE object a package shows, with its data.
struct TXlsxOleObject {
  TOleObjectInfo Object;
  /// The object's storage as a compound file (the embedding part's bytes); kept by the
  /// storage source.
  const TBytes* Data = nullptr;
  /// Its preview picture has an image a package can hold (then it takes a relationship of the
  /// sheet and one of the legacy drawing).
  bool HasPreview = false;
};

struct TXlsxOleObjects {
  /// The storage of an embedded object by its name, as a compound file; null or empty when the
  /// file holds none that can be read. What it returns stays valid while the source lives.
  using TStorageSource = std::function<const TBytes*(const UString& storageName)>;

  /// The embedded OLE objects of `sheet` whose storage `storages` gives, in drawing order;
  /// previews come from `drawings` (may be null: none). Linked objects are not among them.
  /// Never raises.
  static std::vector<TXlsxOleObject> Read(const TSheet& sheet, const TStorageSource& storages,
                                          const TXlsxSheetDrawingWriter* drawings);
  /// The relationships of the sheet the objects take: the embedding of each, and the preview
  /// of each that has one.
  static int32_t RelationshipCount(const std::vector<TXlsxOleObject>& objects);
  /// The legacy-drawing shapes of `objects` (with the picture shape type when `withShapeType`),
  /// object i taking shape id `firstId` + i; previews name the legacy drawing's relationships
  /// from `firstImageNumber` on, in object order, with the ids of `imageIds` (null leaves the
  /// previews out).
  static std::string VmlShapes(const std::vector<TXlsxOleObject>& objects, const TSheet& sheet,
                               const TColInfoList* columns, int64_t firstId, bool withShapeType,
                               const TOpenXmlWriter* imageIds, int32_t firstImageNumber);
  /// The `oleObjects` element: object i names shape `firstId` + i; the sheet relationships from
  /// `firstNumber` on go to the objects in order, the embedding first, then the preview.
  static void WriteOleObjectsElement(TOpenXmlWriter& w, const std::vector<TXlsxOleObject>& objects,
                                     const TSheet& sheet, const TColInfoList* columns,
                                     int64_t firstId, int32_t firstNumber);
  /// The embedding parts, related from `sheetPart` as the element numbered them, and the
  /// previews' relationships (their media parts written once per save through `drawings`).
  static void WriteParts(TOpenXmlWriter& w, const UString& sheetPart,
                         const std::vector<TXlsxOleObject>& objects, int32_t firstNumber,
                         TXlsxSheetDrawingWriter* drawings);
  /// The previews' relationships of the legacy drawing `vmlPart`, from `firstNumber` on.
  static void RelateVmlImages(TOpenXmlWriter& w, const UString& vmlPart,
                              const std::vector<TXlsxOleObject>& objects, int32_t firstNumber,
                              TXlsxSheetDrawingWriter* drawings);
};
