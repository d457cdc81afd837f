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
#include "workbook/model/sheet/XlsHyperlinkInfo.h"
#include "workbook/model/sheet/XlsOleObjects.h"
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
  /// shapes drawn inside it (ReadChartShapes, sized by what its anchor covers or by its box in
  /// the group's units) are its own drawing, which books its ids and pictures in the workbook's
  /// drawing group then (the caller restores the group); with `pictureStore`, the pictures its
  /// fills show join that workbook's store then as well (TChartRecordWriter::BookPictures;
  /// without, those fills draw what they would without them). A chart anchored past the XLS grid
  /// or of no size stands at the grid's edge over one cell at least, rather than being lost.
  /// A diagram (a graphic frame whose `relIds` name its data part) is a group of the shapes of
  /// the drawing cached for it (the part the data part's `dataModelExt` names among the frame's
  /// drawing's relationships, else the drawing's one "diagramDrawing" part beside the data part
  /// numbered as it is), read as shapes are read, in the frame's extent (its own size, else what
  /// its anchor covers); a cached shape's text box (`txXfrm`) inside its shape becomes the
  /// text's margins, one they cannot place leaves the text in the shape's box.
  /// Left out: pictures of other images that link to no file outside the package, shapes of
  /// presets neither kind draws, custom geometry with a point naming a guide that has no value,
  /// the choices of alternative content and graphic frames of anything but a chart or a diagram
  /// with a cached drawing that reads (diagrams inside a cached drawing too, and those past 64 MiB
  /// of diagram data parts and cached drawings read for one drawing), of a text
  /// effect its own fill and outline, the formats of runs after the first, a gradient filling its
  /// text (drawn black) and its warp's adjust values (it is bent as its type bends by default), a
  /// warp no type has and an empty bent text (each goes in as a shape with straight text),
  /// objects of no size (a line may be of no size one way), a group none of whose members is
  /// carried, and of a shape its effects, fills of a picture the store cannot hold or a pattern of
  /// no preset (it is drawn with the default fill), guides set by formulas other than values,
  /// alignments of paragraphs after the first (the text record holds one for the box), and of a
  /// straight text the characters past 65,535 (a bent text goes in whole). Without `file`, theme
  /// colours are left out as well. With `context`, the macro a shape, connector or picture names
  /// (its `macro`) goes into its OBJ record as TXlsxKeptControlsToXls::MacroTokens reads it as a
  /// formula of sheet `sheetIndex` (a macro naming nothing it knows is left out); without, every
  /// macro is. A pivot chart links to its pivot table where `pivotViews` holds it as a view
  /// (TWorkbook::PivotViewShownBy; null: every chart is a plain one). A drawing that does not read
  /// gives none. Never raises but what running out of memory raises.
  static std::vector<TXlsDrawingObject> Read(const TSheet& sheet, TFontRecordList& fonts,
                                             const TExcelFile* file = nullptr,
                                             const TFormulaContext* context = nullptr,
                                             int32_t sheetIndex = 0,
                                             TWorkbookFormats* chartLists = nullptr,
                                             TWorkbookGlobals* pictureStore = nullptr,
                                             const TWorkbook* pivotViews = nullptr);
  /// The objects a package chart sheet (its part kept whole) shows on its chart: those of its
  /// drawing part but the anchor showing the sheet's own chart, read as Read reads them, each
  /// placed by its box in 4000ths of the area that anchor covers (ChartBox; the
  /// default chart sheet page when no anchor shows the chart), the part of a box outside it cut
  /// off. Further charts the drawing shows go in as embedded charts (with `context` and
  /// `chartLists`; their picture fills with `pictureStore`, as Read books them). The shapes drawn
  /// inside the sheet's chart (its user shapes part) come first, read as Read reads them, each at
  /// its corners' fractions of the chart or at its top left corner's fraction and its size in EMU;
  /// their connectors join their own shapes only. Objects placed by cells stand where those
  /// cells would be at the sheet's default column width and row height (the page has no cells of
  /// its own). Left out besides what Read leaves out: all the chart's own shapes when its drawing
  /// does not read. Empty for any other sheet or a drawing that
  /// does not read. Never raises but what running out of memory raises.
  static std::vector<TXlsDrawingObject> ReadChartSheet(const TSheet& sheet, TFontRecordList& fonts,
                                                       const TExcelFile* file = nullptr,
                                                       const TFormulaContext* context = nullptr,
                                                       int32_t sheetIndex = 0,
                                                       TWorkbookFormats* chartLists = nullptr,
                                                       TWorkbookGlobals* pictureStore = nullptr,
                                                       const TWorkbook* pivotViews = nullptr);
  /// The shapes drawn inside the chart part `chart` of a package sheet (its user shapes part),
  /// read as ReadChartSheet reads a chart sheet's, each placed by its box in 4000ths of the chart
  /// (ChartBox): at its corners' fractions of the chart, or at its top left corner's fraction
  /// with its size in EMU over the chart's `cx` by `cy` EMU (a chart of no size is taken to be
  /// the default chart sheet page). A chart among them goes in without shapes of its own (its
  /// picture fills booked as Read books them). Empty
  /// for a chart without such a part or one that does not read. Never raises but what running
  /// out of memory raises.
  static std::vector<TXlsDrawingObject> ReadChartShapes(
      const TSheet& sheet, const TKeptPart& chart, int64_t cx, int64_t cy, TFontRecordList& fonts,
      const TExcelFile* file = nullptr, const TFormulaContext* context = nullptr,
      int32_t sheetIndex = 0, TWorkbookFormats* chartLists = nullptr,
      TWorkbookGlobals* pictureStore = nullptr, const TWorkbook* pivotViews = nullptr);
  /// The records of a chart's own drawing showing `objects` (as ReadChartSheet gives them), to
  /// stand in the chart's records before the records of the chart itself: MSODRAWING, OBJ and TXO
  /// records and embedded charts' substreams, under a new drawing id with shape ids booked in the
  /// drawing group of `globals` (made when there is none), their pictures joining its store. Core
  /// error 0 for a box outside the chart, and the errors of TDrawing::AddShapes; whatever it
  /// raises, the group is as it was.
  static std::vector<TRecordPtr<TxBaseRecord>> ChartDrawingRecords(
      TWorkbookGlobals& globals, const std::vector<TXlsDrawingObject>& objects);
  /// Puts the drawing of `objects` (ChartDrawingRecords) into `records`, a chart's substream or
  /// a chart sheet's records, before the chart's UNITS record (or its CHART record, where it has
  /// no UNITS). False, with the records and the drawing group as they were, for no objects,
  /// records without either, or a drawing the group cannot book. Raises only what running out of
  /// memory raises.
  static bool AddChartDrawing(TWorkbookGlobals& globals,
                              const std::vector<TXlsDrawingObject>& objects,
                              std::vector<TRecordPtr<TxBaseRecord>>& records);
  /// The OLE objects of the sheet's kept `oleObjects` element, in order, at the places their
  /// `objectPr` anchors name (cells and offsets as Read makes them), else their legacy-drawing
  /// shapes' (the shape whose number, its `o:spid` or else its id, the object names): embedded
  /// ones with their storage (an embedding that is no compound file in a storage made for it,
  /// see TXlsxOleEmbeddings::StorageOf), linked ones with their link text. Each with its
  /// settings (the attributes of `objectPr` and `autoLoad`, TXlsxOleObjects::kSettings; of an
  /// object without `objectPr`, those its shape's data states), its alternative text (`altText`,
  /// else its shape's `alt`), its name (its shape's id where the shape carries its number apart)
  /// and, with `context`, the macro it runs (`macro`, else its shape's `FmlaMacro`), read as
  /// Read reads macros. Left out: objects placed neither by their own anchor nor by a
  /// legacy-drawing shape with an anchor, and objects without a preview picture the store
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
  /// The cells and offsets (as Read makes them) of an object the legacy drawing places by an
  /// `Anchor` of `anchor`: column, offset, row, offset of each corner, offsets in pixels. False
  /// for an object of no size.
  static bool LegacyAnchorCells(const TSheet& sheet, const std::array<int64_t, 8>& anchor,
                                TXlsCellRange& cells, TShapeOffsets& offsets);
  /// Adds `objects` to the sheet's drawing in their order, each with its anchor, in one step
  /// (TDrawing::AddShapes, so that connectors find the shapes they join): pictures join the
  /// picture store of the workbook's drawing group, and every object takes its ids there. The
  /// errors of AddShapes, before anything changes.
  static void Add(TSheet& sheet, const std::vector<TXlsDrawingObject>& objects);
  /// Leaves `shape` and its members unlocked (`locked` false) or not printed with the sheet
  /// (`printed` false): the flags of their OBJ records, and for printing the shapes' own Boolean
  /// property too, which readers of the drawing alone go by. Properties stay in the order of
  /// their ids.
  static void SetSheetFlags(TDrawing::TNewShape& shape, bool locked, bool printed);
  /// The link a click on an object of `drawing` follows: the target of the external relationship
  /// `relationshipId` names, split into target and location ("#place" a place of the workbook),
  /// and `tooltip`. Target and location stay empty when the part holds no such relationship.
  static void ReadLink(const TKeptPart& drawing, UStringView relationshipId, UStringView tooltip,
                       THyperlinkInfo& link);
  /// Gives `shape` the link a click on it follows as its link property with its tip, marked as a
  /// button as office programs write such shapes. Nothing for a link without a place; a link or
  /// tip longer than a cell's link records hold is left out, as a cell's would be. Properties
  /// stay in the order of their ids.
  static void AddLink(const THyperlinkInfo& link, TDrawing::TNewShape& shape);
  /// The cells and corner offsets (as TDrawing::TNewShape takes them) of an object `cx` by `cy`
  /// EMU from corner (`col`, `row`), with its offsets inside that cell in EMU, by the sheet's
  /// column widths and row heights as Read places objects. False for an object of no size.
  static bool PlaceSized(const TSheet& sheet, int32_t col, int64_t colOff, int32_t row,
                         int64_t rowOff, int64_t cx, int64_t cy, TXlsCellRange& cells,
                         TShapeOffsets& offsets);
};
