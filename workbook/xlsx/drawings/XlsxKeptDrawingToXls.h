#pragma once
// The pictures and shapes of the drawing a package sheet keeps as read, stated as objects of the
// sheet's BIFF8 drawing (the Escher records an XLS save writes), and the one place that adds
// such objects with their anchors to a sheet's drawing.

#include <array>
#include <cstdint>
#include <vector>

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/formats/XlsWorkbookFormats.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

class TWorkbook;

/// One object of a kept drawing, in the drawing's order: a picture (its anchor and store entry)
/// or a shape (its OfficeArt type, anchor, properties, members). A picture read from a drawing
/// holds its shape too (with its name and turn), which is what is added.
struct TXlsDrawingObject {
  enum class TKind { Picture, Shape };
  TKind Kind = TKind::Shape;
  TDrawing::TNewPicture Picture;
  TDrawing::TNewShape Shape;
  /// An object drawn on a chart: its box (left, top, right, bottom) in 4000ths of the chart's
  /// area, which places it instead of cells.
  std::array<int32_t, 4> ChartBox{};
};

struct TXlsxKeptDrawingToXls {
  /// The objects of the drawing part `sheet`'s kept `drawing` element names, in order, at the
  /// places the kept XML now names (TXlsxKeptAnchorsXml::Commit brings them up to the edits of
  /// the cells); anchors in EMU become cells and offsets by the sheet's column widths and row
  /// heights, a far corner past the grid stands at its edge, and a shape turned by about a
  /// quarter is placed by its box turned so, as the records keep it. Pictures showing images the
  /// picture store holds (TXlsxHeaderImages::StoreEntryOf), embedded or linked to an image the
  /// package holds as well, with what they crop off their image; pictures linked to a file
  /// outside the package (an external relationship) naming that file, as a path or a URL
  /// (TXlsxSheetDrawingWriter::LinkedPictureName), with the copy the package embeds as their
  /// image where the store can hold it, else linking only;
  /// of alternative content (ink, newer chart kinds), the picture or shape its fallback shows,
  /// its choice left to readers that know it; shapes of preset geometry with their
  /// adjust values (TXlsxPresetShapes::AdjustValues), presets no shape type draws as free forms
  /// of their outline (TXlsxPresetGeometry), or of custom geometry as free forms
  /// (TXlsxFreeForm, points named by guides worked out by TXlsxShapeGuides in the units of their
  /// path); fill and line (solid colours: RGB, system, or theme colours with their
  /// transforms resolved through the theme of `file`; none; gradients along an angle or out from
  /// a box, with all their stops; preset patterns (TXlsxPresetPatterns) and pictures; the line's
  /// width; where the shape gives no fill or line of its own, the colour its style names)
  /// and text (paragraphs on lines of their own, runs in the fonts their size, boldness, italics,
  /// underline, typeface and colour give, added to `fonts`; the first paragraph's alignment and
  /// the body's anchoring, and the cell it is taken from, its `textlink`, read as Read reads
  /// macros); lines and straight, bent and curved connectors with their
  /// arrowheads, tied to the shapes of the drawing they join; shapes whose text a preset warp
  /// bends (`prstTxWarp`, WordArt) as the text effect of the type bending it so
  /// (TXlsxPresetShapes::TextEffectTypeOf), with its text, the first paragraph's alignment, its
  /// first run's font, size, weight, slant, underline, strike-through and small capitals, stacked
  /// letters, and the run's fill and outline as the shape's fill and line, without a text record;
  /// groups (nested too) with their
  /// members placed in the group's units. Every object keeps its name, description, rotation
  /// and flips, and the link a click on it follows (`a:hlinkClick`: the target of the external
  /// relationship it names, "#place" a place of the workbook, and its tip) as its link property;
  /// a link or tip longer than a cell's link records hold is left out. With `context` and
  /// `chartLists`, a chart (a graphic frame showing a chart part TXlsxChartReader reads) is an
  /// embedded chart in its place among the objects, its own anchor's or its group's, whose
  /// records follow its OBJ record, with its name, description, hidden state and anchor kind as
  /// any object has them; the fonts and number formats of its texts join `chartLists`, and the
  /// shapes drawn inside it (TXlsxKeptChartDrawings::ReadChartShapes, sized by what its anchor
  /// covers or by its box in the group's units) are its own drawing, which books its ids and
  /// pictures in the workbook's drawing group then (the caller restores the group); with
  /// `pictureStore`, the pictures its fills show join that workbook's store then as well
  /// (TChartRecordWriter::BookPictures; without, those fills draw what they would without them). A
  /// chart anchored past the XLS grid or of no size stands at the grid's edge over one cell at
  /// least, rather than being lost. A diagram (a graphic frame whose `relIds` name its data part)
  /// is a group of the shapes of the drawing cached for it (the part the data part's `dataModelExt`
  /// names among the frame's drawing's relationships, else the drawing's one "diagramDrawing" part
  /// beside the data part numbered as it is), read as shapes are read, in the frame's extent (its
  /// own size, else what its anchor covers); a cached shape's text box (`txXfrm`) inside its shape
  /// becomes the text's margins, one they cannot place leaves the text in the shape's box. Left
  /// out: pictures of other images that link to no file outside the package, shapes of presets
  /// neither kind draws, custom geometry with a point naming a guide that has no value, the choices
  /// of alternative content and graphic frames of anything but a chart or a diagram with a cached
  /// drawing that reads (diagrams inside a cached drawing too, and those past 64 MiB of diagram
  /// data parts and cached drawings read for one drawing), of a text effect its own fill and
  /// outline, the formats of runs after the first, a gradient filling its text (drawn black) and
  /// its warp's adjust values (it is bent as its type bends by default), a warp no type has and an
  /// empty bent text (each goes in as a shape with straight text), objects of no size (a line may
  /// be of no size one way), a group none of whose members is carried, and of a shape its effects,
  /// fills of a picture the store cannot hold or a pattern of no preset (it is drawn with the
  /// default fill), guides set by formulas other than values, alignments of paragraphs after the
  /// first (the text record holds one for the box), and of a straight text the characters past
  /// 65,535 (a bent text goes in whole). Without `file`, theme colours are left out as well. With
  /// `context`, the macro a shape, connector or picture names (its `macro`) goes into its OBJ
  /// record as TXlsxKeptControlsToXls::MacroTokens reads it as a formula of sheet `sheetIndex` (a
  /// macro naming nothing it knows is left out); without, every macro is. A pivot chart links to
  /// its pivot table where `pivotViews` holds it as a view (TWorkbook::PivotViewShownBy; null:
  /// every chart is a plain one). A drawing that does not read (what the XML reader raises, text
  /// that does not convert) gives none. Other errors (running out of memory, another layer's, a
  /// fault of the program) go up, for the save to fail with them rather than lose the objects.
  static std::vector<TXlsDrawingObject> Read(const TSheet& sheet, TFontRecordList& fonts,
                                             const TExcelFile* file = nullptr,
                                             const TFormulaContext* context = nullptr,
                                             int32_t sheetIndex = 0,
                                             TWorkbookFormats* chartLists = nullptr,
                                             TWorkbookGlobals* pictureStore = nullptr,
                                             const TWorkbook* pivotViews = nullptr);
  /// Adds `objects` to the sheet's drawing in their order, each with its anchor, in one step
  /// (TDrawing::AddShapes, so that connectors find the shapes they join): pictures join the
  /// picture store of the workbook's drawing group, and every object takes its ids there. The
  /// errors of AddShapes, before anything changes.
  static void Add(TSheet& sheet, const std::vector<TXlsDrawingObject>& objects);
};
