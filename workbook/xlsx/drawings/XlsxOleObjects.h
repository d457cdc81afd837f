#pragma once
// The OLE objects of sheets read from XLS files, as a package holds them: an embedded object's
// storage as an embedding part ("/xl/embeddings/oleObjectN.bin", a compound file of its own, or
// the package document the storage holds, "/xl/embeddings/packageN.docx"), a
// shape of the sheet's legacy drawing showing its preview picture (the form older readers show),
// and an `oleObject` of the sheet's `oleObjects` element naming the shape, relating the embedding
// (a linked object names its source through the workbook's external link instead) and, inside
// the markup-compatibility block newer readers take, placing the object on the cells with its
// preview.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxOleEmbeddings.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// An OLE object a package shows, with its data.
struct TXlsxOleObject {
  TOleObjectInfo Object;
  /// An embedded object's storage as a compound file (the embedding part's bytes); kept by the
  /// storage source. Null for a linked object.
  const TBytes* Data = nullptr;
  /// The package document the storage holds (TXlsxOleEmbeddings::PackageOf): the embedding part
  /// is that document, not the storage.
  std::optional<TXlsxOleEmbeddings::TPackageDocument> Document;
  /// A linked object's source as a package names it: the external link's number and the item
  /// ("[1]!'Item 1'"); empty for an embedded object.
  UString Link;
  /// A linked object follows its source by itself (else when asked).
  bool AutoUpdate = false;
  /// Its preview picture has an image a package can hold (then it takes a relationship of the
  /// sheet and one of the legacy drawing).
  bool HasPreview = false;
  /// The macro it runs as a package names it (TXlsxFormControls::MacroText); empty for none.
  UString Macro;
};

struct TXlsxOleObjects {
  /// One Boolean setting of an object's `objectPr` (`autoLoad` of the `oleObject` itself) and the
  /// flag its OBJ record holds it in: of the picture flags when `Picture`, else of the common
  /// data's (TOleObjectFlags); `Default` is its value where the attribute is absent.
  struct TSetting {
    std::string_view Attribute;
    bool Picture;
    uint16_t Flag;
    bool Default;
  };
  static constexpr TSetting kSettings[] = {
      {"locked", false, TOleObjectFlags::kLocked, true},
      {"defaultSize", true, TOleObjectFlags::kDefaultSize, true},
      {"print", false, TOleObjectFlags::kPrinted, true},
      {"disabled", false, TOleObjectFlags::kDisabled, false},
      {"uiObject", false, TOleObjectFlags::kUiObject, false},
      {"autoFill", false, TOleObjectFlags::kAutoFill, true},
      {"autoLine", false, TOleObjectFlags::kAutoLine, true},
      {"autoPict", true, TOleObjectFlags::kAutoPicture, true},
      {"dde", true, TOleObjectFlags::kDde, false},
  };
  static constexpr TSetting kAutoLoad = {"autoLoad", true, TOleObjectFlags::kAutoLoad, false};

  /// A shape's name as a legacy drawing's shape id holds it: characters other than letters,
  /// digits, '.', '-' and '_' (and a digit, '.' or '-' first) as _xHHHH_, an underscore that
  /// would start such an escape as _x005F_. VmlNameOf reads it back.
  static std::string VmlName(UStringView name);
  /// The name a legacy drawing's shape id holds, its _xHHHH_ escapes replaced.
  static UString VmlNameOf(std::string_view id);
  /// The number a legacy drawing's shape goes by, as the objects and controls naming it give
  /// it: what follows the last 's' of its `o:spid`, or of its id when it has none
  /// ("_x0000_s1025": "1025"); none when that holds no 's'. `Named`: the shape carries its
  /// number apart, its id then being its name (VmlNameOf).
  struct TVmlShapeNumber {
    std::string_view Number;
    bool Named = false;
  };
  static std::optional<TVmlShapeNumber> VmlShapeNumber(std::string_view vml,
                                                       const xml_text::TTag& shape);

  /// The legacy drawing's shape type of pictures, which picture shapes name as "#_x0000_t75".
  static constexpr std::string_view kVmlPictureShapeType =
      "<v:shapetype id=\"_x0000_t75\" coordsize=\"21600,21600\" o:spt=\"75\" "
      "o:preferrelative=\"t\" path=\"m,l,21600r21600,l21600,xe\" filled=\"f\" stroked=\"f\">"
      "<v:stroke joinstyle=\"miter\"/><v:path o:extrusionok=\"f\" gradientshapeok=\"t\" "
      "o:connecttype=\"rect\"/><o:lock v:ext=\"edit\" aspectratio=\"t\"/></v:shapetype>";

  /// The storage of an embedded object by its name, as a compound file (and a stream below the
  /// root, the controls stream, by its name as its bytes); null or empty when the file holds none
  /// that can be read. What it returns stays valid while the source lives.
  using TStorageSource = std::function<const TBytes*(const UString& storageName)>;

  /// The OLE objects of `sheet` a package can hold, in drawing order: embedded ones whose
  /// storage `storages` gives, and linked ones whose source is an OLE link of `references` (may
  /// be null: none) that the package writes as an external link. Previews come from `drawings`
  /// (may be null: none). The others are left out (their shapes stay pictures). Never raises.
  /// With `formulas`, the macro each object runs is read as text; without, macros are left out.
  static std::vector<TXlsxOleObject> Read(const TSheet& sheet, const TStorageSource& storages,
                                          const TReferences* references,
                                          const TXlsxSheetDrawingWriter* drawings,
                                          const TFormulaContext* formulas = nullptr);
  /// A linked object's source from its formula (an external name of an OLE link) as a package
  /// names it, with `autoUpdate` set when the link follows its source by itself and `program`
  /// the class name the link holds; empty when the formula names no such link. Never raises.
  static UString LinkOf(const TBytes& formula, const TReferences& references, bool& autoUpdate,
                        UString& program);
  /// The reverse: the formula naming the OLE link item a package's link text ("[1]!'Item 1'")
  /// names, with the book-level entry it goes through added to `references` when missing. Empty
  /// when the text names no item of an OLE link of `references`. Never raises.
  static TBytes LinkFormula(UStringView link, TReferences& references);
  /// The relationships of the sheet the objects take: the embedding of each embedded one, and
  /// the preview of each that has one.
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
  /// The embedding parts, related from `sheetPart` as the element numbered them (a storage
  /// holding a package document as that document, related as a package), and the previews'
  /// relationships (their media parts written once per save through `drawings`).
  static void WriteParts(TOpenXmlWriter& w, const UString& sheetPart,
                         const std::vector<TXlsxOleObject>& objects, int32_t firstNumber,
                         TXlsxSheetDrawingWriter* drawings);
  /// The `anchor` element of an object's or control's place (its `objectPr` or `controlPr`
  /// child), with whether it moves and sizes with its cells.
  static void WriteAnchor(TOpenXmlWriter& w, const TDrawingShapeInfo& s, const TSheet& sheet,
                          const TColInfoList* columns);
  /// The previews' relationships of the legacy drawing `vmlPart`, from `firstNumber` on, of
  /// `objects` (OLE objects or ActiveX controls: each kept as a picture of the drawing).
  template <class TObject>
  static void RelateVmlImages(TOpenXmlWriter& w, const UString& vmlPart,
                              const std::vector<TObject>& objects, int32_t firstNumber,
                              TXlsxSheetDrawingWriter* drawings) {
    int32_t number = firstNumber;
    for (const TObject& o : objects)
      if (o.HasPreview && drawings)
        drawings->RelateMedia(w, vmlPart, o.Object.Shape.BlipIndex, number++);
  }
};
