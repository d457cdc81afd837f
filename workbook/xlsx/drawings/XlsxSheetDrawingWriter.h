#pragma once
// The pictures and simple shapes of sheets read from an XLS file, written as the drawing parts
// of their package: one part per sheet ("/xl/drawings/drawingN.xml") with a two-cell anchor per
// object (its corners from the shape's client anchor, the offsets inside the cells turned into
// EMU by the cells' sizes). A picture's store entry becomes a media part ("/xl/media/imageI.ext",
// I the entry's number in the store, written once per save whichever sheets show it); text
// boxes and the shapes a preset geometry draws (rectangles, ellipses, arrows, stars, callouts,
// block shapes, flowchart symbols; TXlsxPresetShapes) become shapes with their adjust values,
// text, fill and line; text effects (WordArt) shapes whose text is bent by a preset warp; lines
// and bent or curved connectors become connectors with their
// arrowheads, arcs and polygons shapes of their own path, groups group shapes placing their members
// in the group's units, and embedded charts graphic frames showing their chart parts
// (XlsxChartWriter). A link a shape, picture, group or chart carries becomes its `a:hlinkClick`,
// with an external relationship of the part (a place of the workbook as "#place") and its tip.
// Other objects (controls, comments' boxes) are left out. A sheet of a loaded package keeps its
// drawing part as read; shapes added to it through the model join that part (TXlsxKeptDrawing)
// instead of replacing it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "rtl/UString.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxChartWriter.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// A picture store entry as a package holds it.
struct TXlsxMedia {
  UString ContentType;
  TBytes Bytes;
};

/// A drawing part a loaded package kept for a sheet, read for what the model's shapes need to
/// join it: the elements under its root (each standing on its own, with the declarations of the
/// prefixes it uses), what its root declares and carries, and the shape ids and relationship ids
/// it already uses.
struct TXlsxKeptDrawing {
  const TKeptPart* Part = nullptr;
  /// The root's default namespace (empty without one) and its other attributes as
  /// (prefix, local name, namespace of the prefix, value), such as markup-compatibility ones.
  UString DefaultNamespace;
  struct TRootAttribute {
    UString Prefix, LocalName, Namespace, Value;
  };
  std::vector<TRootAttribute> RootAttributes;
  /// Prefixes the root's markup-compatibility attributes name, with their namespaces.
  std::vector<std::pair<UString, UString>> NamedPrefixes;
  std::vector<UString> Elements;
  /// The largest `id` of a `cNvPr` of the part (1 for none).
  int32_t LargestShapeId = 1;
  /// The largest number a relationship id of the part ends in (0 for none).
  int32_t LargestRelationship = 0;

  /// Reads `part`; nothing when it is not a drawing part that can be read (damaged XML, another
  /// root, the drawing prefixes bound to other namespaces than this writer's, ids too large to
  /// number after), or when it was only met again under another relationship. Never raises.
  static std::optional<TXlsxKeptDrawing> Read(const TKeptPart& part, const TOpenXmlWriter& w);
};

/// One per save: reads the workbook's picture store once and writes each entry at most once.
class TXlsxSheetDrawingWriter {
 public:
  explicit TXlsxSheetDrawingWriter(const TWorkbookGlobals& globals);
  /// Embedded charts are written with their formulas' text through `formulas` (kept by
  /// reference); without it they are left out.
  void SetChartFormulas(const TFormulaContext* formulas, bool dates1904) {
    formulas_ = formulas;
    dates1904_ = dates1904;
  }
  /// What a pivot chart linked to the XLS view given (by name, and by cells when its records
  /// give them) names as its pivot source (empty: the view's pivot table is not written, and the
  /// chart is written as a plain chart). Without it every chart is written as a plain chart.
  using TPivotChartSources =
      std::function<UString(const UString& view, const TXlsCellRange& cells)>;
  void SetPivotChartSources(TPivotChartSources sources) { pivotSources_ = std::move(sources); }

  /// The objects of `sheet` a drawing part shows: pictures whose store entry has an image a
  /// package can hold (PNG, JPEG, BMP, TIFF, EMF, WMF, PICT), the shapes named above, groups
  /// holding any of them (with those members only) and the embedded charts a chart part can
  /// show, in drawing order. Never raises.
  std::vector<TDrawingShapeInfo> Shapes(const TSheet& sheet) const;
  /// Writes the drawing part `partName` showing `shapes` (as Shapes gave them) and the media
  /// parts of their pictures' entries not written yet, and the chart parts of its charts, with
  /// the relationships between them. With `kept` (may be null) the part holds the kept drawing's
  /// elements first, as read, and the parts they relate to with their ids; the shapes follow
  /// with shape ids and relationship ids the kept ones do not use.
  /// `columns`
  /// (may be null) and the sheet's rows give the cell sizes the offsets are measured in. Writer
  /// errors pass through.
  void WriteDrawingPart(TOpenXmlWriter& w, const UString& partName, const TSheet& sheet,
                        const TColInfoList* columns, const std::vector<TDrawingShapeInfo>& shapes,
                        const TXlsxKeptDrawing* kept = nullptr);

  /// The objects drawn on the chart of `chartSheet`, a chart sheet read from an XLS file (its
  /// records kept as read): a sheet of the same workbook whose drawing holds copies of the chart
  /// sheet's own drawing records (MSODRAWING, OBJ, TXO and their continuations outside the
  /// chart's records, with the substreams of the charts embedded there), for Shapes and
  /// WriteChartPage; null when it holds none. Never raises but what running out of memory raises.
  static std::unique_ptr<TSheet> ChartSheetObjects(const TSheet& chartSheet);
  /// Writes the drawing part `partName` of a chart sheet whose page is `cx` x `cy` EMU: what
  /// `writeChartAnchor` writes (the anchor of the sheet's chart, which takes shape id 2 and
  /// relationship 1), then `shapes` (of `page`, as Shapes gave them) each in an absolute anchor
  /// at its box in the chart's units (4000ths of the page), and the media and chart parts they
  /// show with the relationships between them. Writer errors pass through.
  void WriteChartPage(TOpenXmlWriter& w, const UString& partName, const TSheet& page,
                      const std::vector<TDrawingShapeInfo>& shapes, int64_t cx, int64_t cy,
                      const std::function<void()>& writeChartAnchor);

  /// The file a store entry becomes: bitmaps as they are (a device-independent bitmap with the
  /// file header it lacks), metafiles inflated (a Windows metafile with its placeable header, a
  /// Macintosh picture with its empty file header).
  /// Empty for a kind a package does not hold or an image that cannot be read.
  static TXlsxMedia MediaOf(const TPictureStoreEntry& entry);
  /// Whether the sheet's drawing holds an object its drawing part would leave out that no other
  /// part writes either: an embedded chart the chart writer cannot write (or whose records cannot
  /// be read), or a shape no geometry draws. A save that would lose it is refused instead.
  static bool LeavesOutObjects(const TSheet& sheet);
  /// Whether store entry `blipIndex` (1-based) has an image a package can hold; with
  /// `headerImages`, an entry of the header and footer pictures' store.
  bool HasMedia(uint32_t blipIndex, bool headerImages = false) const;
  /// The image of store entry `blipIndex` (which HasMedia).
  const TXlsxMedia& Media(uint32_t blipIndex, bool headerImages = false) const;
  /// Relates store entry `blipIndex` (which HasMedia) from `fromPart` with relationship
  /// `number`, writing its media part when no part of the save has yet.
  void RelateMedia(TOpenXmlWriter& w, const UString& fromPart, uint32_t blipIndex, int32_t number,
                   bool headerImages = false);
  /// What relates the pictures charts' fills show from their chart parts (RelateMedia, for
  /// entries that HasMedia), for TXlsxChartWriter::WriteChartPart. Keeps `w` and this writer by
  /// reference.
  TXlsxChartWriter::TPictureRelater ChartPictures(TOpenXmlWriter& w);
  /// A bitmap file: the 14-byte file header before the device-independent bitmap `dib`, its
  /// pixels after the header and the colour table; empty when the header cannot be read.
  static TBytes BmpFile(const TBytes& dib);
  /// The target of the external relationship by which a package links a picture to the file
  /// its file name property names: a URL (`url`) as it is; a path as a file URI (drive and
  /// network paths) or a relative reference with forward slashes, as external books' files are.
  static UString LinkedPictureTarget(UStringView name, bool url);
  /// The file name property of a picture a package links by an external relationship to
  /// `target`, the inverse of LinkedPictureTarget: a URL of any scheme but "file" stays as it is
  /// (`url` set); a file URI or a reference becomes a path with backslashes, escapes decoded.
  static UString LinkedPictureName(UStringView target, bool& url);
  /// The width of column `col` (0-based) in EMU, from `columns` (null: the standard width), as
  /// pixels of the default font's digit.
  static int64_t ColumnWidthEmu(const TColInfoList* columns, int32_t col);
  /// The width in EMU of a column without a width of its own: `columns`' default (null: the
  /// standard width).
  static int64_t DefaultColumnWidthEmu(const TColInfoList* columns);
  /// The height of row `row` (0-based) of `sheet` in EMU (a hidden row is 0 high).
  static int64_t RowHeightEmu(const TSheet& sheet, int32_t row);
  /// The height in EMU of a row of `sheet` without a height of its own.
  static int64_t DefaultRowHeightEmu(const TSheet& sheet);
  /// `text` as DrawingML paragraphs (`a:p`), one a line, into the element the writer has open.
  /// `paragraphProperties` (when given) writes each paragraph's `a:pPr`, `runProperties` each
  /// run's `a:rPr`.
  static void WriteParagraphs(TOpenXmlWriter& w, UStringView text,
                              const std::function<void()>& paragraphProperties = {},
                              const std::function<void()>& runProperties = {});
  /// The `a:hlinkClick` of a `cNvPr` the writer has open: the link a click on the object follows,
  /// by relationship `relationshipNumber` of the part, with its `tooltip` (none when empty).
  static void WriteLinkClick(TOpenXmlWriter& w, int32_t relationshipNumber, UStringView tooltip);
  static constexpr int64_t kEmuPerPixel = 9525;
  /// The cell and offset (in EMU) of a corner, as the children of a drawing's `from` or `to`
  /// (`ns`: the drawing namespace, declared where the part does not declare it; empty when it
  /// does).
  static void WriteMarkerCells(TOpenXmlWriter& w, const TSheet& sheet, const TColInfoList* columns,
                               int32_t col, int32_t dx, int32_t row, int32_t dy, UStringView ns);

 private:
  struct TPartState;
  bool Keep(const TSheet& sheet, TDrawingShapeInfo& shape) const;
  void WriteElement(TOpenXmlWriter& w, const TDrawingShapeInfo& shape, bool member,
                    TPartState& part);
  void RelatePicture(TOpenXmlWriter& w, uint32_t blipIndex, TPartState& part);
  /// The chart parts of the charts a part's shapes show, related from it, each with the part of
  /// the shapes drawn inside it (its own drawing) when it has any.
  void WriteShownCharts(TOpenXmlWriter& w, const UString& partName, const TPartState& part);
  /// Writes the part of the shapes drawn inside the chart of part `chartName` (`shapes` of
  /// `page`, as Shapes gave them), each placed by the fractions of the chart its corners lie at,
  /// related from the chart part as `relationship`; `size` (EMU, nothing when unknown) is the
  /// chart's, which the shapes' own boxes are measured in.
  void WriteChartShapes(TOpenXmlWriter& w, const UString& chartName, int32_t relationship,
                        const TSheet& page, const std::vector<TDrawingShapeInfo>& shapes,
                        const std::array<int64_t, 2>& size);
  /// The images of a picture store and the media part each was written as in this save.
  struct TStore {
    std::vector<TXlsxMedia> Media;  // entry i is picture i + 1
    std::map<uint32_t, UString> Names;
  };
  /// The media part of store entry `blipIndex`, written when no part of the save has yet.
  const UString& MediaPart(TOpenXmlWriter& w, uint32_t blipIndex, bool headerImages = false);
  /// What the kept drawing's root declares and carries, on the root the writer has open.
  static void WriteKeptRoot(TOpenXmlWriter& w, const TXlsxKeptDrawing& kept);

  TStore pictures_;
  TStore headerPictures_;
  const TFormulaContext* formulas_ = nullptr;
  TPivotChartSources pivotSources_;
  /// The workbook's fonts, which embedded charts' texts name.
  const TWorkbookFormats* formats_ = nullptr;
  /// The workbook whose fonts and palette shapes' text runs are written in.
  const TWorkbookGlobals* globals_ = nullptr;
  bool dates1904_ = false;
};
