#pragma once
// The ActiveX controls of sheets read from XLS files whose persisted bytes lie in the file's
// controls stream, as a package holds them: an ActiveX part ("/xl/activeX/activeXN.xml") naming
// the control's class id and relating a binary part with the control's bytes, a control shape
// of the sheet's legacy drawing showing its preview, and a `control` of the sheet's `controls`
// element naming the shape and the ActiveX part, placing the control on the cells inside the
// markup-compatibility block newer readers take. Controls kept in storages of their own go as
// OLE objects (TXlsxOleObjects) instead.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/drawings/XlsxSheetDrawingWriter.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// A control of the controls stream a package shows, with its bytes.
struct TXlsxActiveXControl {
  TOleObjectInfo Object;
  /// The class id the ActiveX part names, in braces ("{8BD21D40-...}").
  UString ClassId;
  /// The control's persisted bytes, from the controls stream.
  TBytes Data;
  /// Its preview picture has an image a package can hold (then it takes a relationship of the
  /// sheet and one of the legacy drawing).
  bool HasPreview = false;
};

struct TXlsxActiveXControls {
  /// The name of the stream below the root of an XLS file that holds the controls' bytes.
  static constexpr std::u16string_view kControlsStream = u"Ctls";

  /// The controls of `sheet` kept in the controls stream, in drawing order, whose bytes the
  /// stream `storages` gives by kControlsStream holds and whose class has a class id known here
  /// (the common form controls). The others are left out. Previews come from `drawings` (may be
  /// null: none). Never raises but what running out of memory raises.
  static std::vector<TXlsxActiveXControl> Read(const TSheet& sheet,
                                               const TXlsxOleObjects::TStorageSource& storages,
                                               const TXlsxSheetDrawingWriter* drawings);
  /// The program id of the common control whose class id is `classId` (in braces or not, ASCII
  /// case ignored); empty for another class.
  static UString ProgIdOf(std::string_view classId);
  /// The class id of the common control whose program id is `progId`, in braces; empty for
  /// another class.
  static UString ClassIdOf(UStringView progId);
  /// The relationships of the sheet the controls take: one each, and one more for a preview.
  static int32_t RelationshipCount(const std::vector<TXlsxActiveXControl>& controls);
  /// The legacy-drawing shapes of `controls` (with the control shape type when
  /// `withShapeType`), control i taking shape id `firstId` + i; previews name the legacy
  /// drawing's relationships from `firstImageNumber` on.
  static std::string VmlShapes(const std::vector<TXlsxActiveXControl>& controls,
                               const TSheet& sheet, const TColInfoList* columns, int64_t firstId,
                               bool withShapeType, const TOpenXmlWriter& imageIds,
                               int32_t firstImageNumber);
  /// The `control` elements (inside the `controls` element the caller writes): control i names
  /// shape `firstId` + i; the sheet relationships from `firstNumber` on go to the controls in
  /// order, the ActiveX part first, then the preview.
  static void WriteControlElements(TOpenXmlWriter& w,
                                   const std::vector<TXlsxActiveXControl>& controls,
                                   const TSheet& sheet, const TColInfoList* columns,
                                   int64_t firstId, int32_t firstNumber,
                                   const TFormulaContext& context);
  /// The ActiveX parts and their binary parts, related from `sheetPart` as the elements
  /// numbered them, and the previews' relationships.
  static void WriteParts(TOpenXmlWriter& w, const UString& sheetPart,
                         const std::vector<TXlsxActiveXControl>& controls, int32_t firstNumber,
                         TXlsxSheetDrawingWriter* drawings);
};
