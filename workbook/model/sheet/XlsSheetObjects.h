#pragma once
// The objects a sheet carries besides its cells (drawings, notes, charts, conditional formats,
// validations, hyperlinks, pivot views, scenarios, sort and filter, data connections, custom
// views, query tables, page breaks). The model does not interpret their insides: each keeps the
// records it was given, continuation chains included, and writes them back unchanged at its
// step of the sheet's save. What points at cells (note anchors, hyperlink ranges, page breaks,
// those of custom views too, drawing anchors and the formulas of drawings and charts, the
// ranges and formulas of conditional formats and validations) follows rows and columns being
// inserted or deleted, and so do the cells of scenarios and sort states; an object whose cell
// references are not read (pivot views, extended filter criteria) refuses such an operation with
// a clear error rather than staying at a position that no longer means the same cells.
//
// These live beside the record model rather than in the kit because they hold and write model
// records (TxBaseRecord, TSaveData, IDataStream).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaArrange.h"
#include "workbook/model/cells/XlsRangeList.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsQueryFields.h"
#include "workbook/model/sheet/XlsxPartMembers.h"

namespace BiffId {
constexpr uint16_t kNote = 0x001C;          ///< NOTE: a cell comment's anchor and author
constexpr uint16_t kHLink = 0x01B8;         ///< HLINK: a hyperlink over a cell range
constexpr uint16_t kHLinkTooltip = 0x0800;  ///< HLINKTOOLTIP: the tooltip of a hyperlink
constexpr uint16_t kHPageBreaks = 0x001B;   ///< HORIZONTALPAGEBREAKS: breaks above rows
constexpr uint16_t kVPageBreaks = 0x001A;   ///< VERTICALPAGEBREAKS: breaks left of columns
constexpr uint16_t kMsoDrawing = 0x00EC;    ///< MSODRAWING: a sheet's drawing objects
constexpr uint16_t kObj = 0x005D;           ///< OBJ: one drawing object's properties
constexpr uint16_t kTxo = 0x01B6;           ///< TXO: text of a text box or comment
constexpr uint16_t kBrai = 0x1051;          ///< BRAI: where a chart series takes its data
constexpr uint16_t kCondFmt = 0x01B0;       ///< CONDFMT: ranges of a conditional format
constexpr uint16_t kCf = 0x01B1;            ///< CF: one rule of a conditional format
constexpr uint16_t kCondFmt12 = 0x0879;     ///< CONDFMT12: ranges of a 2007 conditional format
constexpr uint16_t kCf12 = 0x087A;          ///< CF12: one rule of a 2007 conditional format
constexpr uint16_t kCfEx = 0x087B;          ///< CFEX: 2007 extensions of a conditional format
constexpr uint16_t kDVal = 0x01B2;          ///< DVAL: the validations of a sheet
constexpr uint16_t kDv = 0x01BE;            ///< DV: one validation rule with its ranges
constexpr uint16_t kSort = 0x0090;          ///< SORT: the sort dialog's last settings
}  // namespace BiffId

class TRowColSize;

/// Records of one sheet object, kept in the order read and written back unchanged.
class TSheetObjectRecords {
 public:
  TSheetObjectRecords() = default;
  virtual ~TSheetObjectRecords() = default;
  TSheetObjectRecords(const TSheetObjectRecords&) = delete;
  TSheetObjectRecords& operator=(const TSheetObjectRecords&) = delete;

  /// Appends a record as read (owned from now on; null is ignored).
  virtual void Add(TRecordPtr<TxBaseRecord> record);
  int32_t Get_Count() const { return static_cast<int32_t>(records_.size()); }
  bool IsEmpty() const { return records_.empty(); }
  TxBaseRecord* Get_Item(int32_t index) const;
  void Clear() { records_.clear(); }
  /// Puts `record` in the place of the first record of its id and drops any others of that id;
  /// appends it when there is none. For records a sheet holds one of: a repeated one replaces
  /// the earlier instead of being written twice.
  void Replace(TRecordPtr<TxBaseRecord> record);
  /// Removes every record of id `id` with its continuations; returns how many went.
  int32_t RemoveAll(uint16_t id);
  /// Removes the record at `index` with its continuations (nothing outside the list).
  void RemoveAt(int32_t index);
  /// Removes every record and hands them over, in stored order.
  std::vector<TRecordPtr<TxBaseRecord>> TakeAll();
  /// Puts `record` at `index` (clamped to the list) before the record there.
  void Insert(int32_t index, TRecordPtr<TxBaseRecord> record);
  /// The position of the first record of id `id`, -1 when none.
  int32_t IndexOf(uint16_t id) const;
  /// Replaces this object's records by deep copies of `source`'s (itself: nothing changes).
  virtual void CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo);
  /// Writes the records of `range` (the null range: all of them) in stored order.
  virtual void SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                            const TXlsCellRange& range = TXlsCellRange::Null());
  /// Bytes SaveToStream writes for `range`.
  virtual int64_t TotalSize(const TXlsCellRange& range = TXlsCellRange::Null()) const;

  /// Rows (columns) from `first` on move down (right) by `count`, 0-based.
  virtual void InsertRows(int32_t first, int32_t count);
  virtual void InsertCols(int32_t first, int32_t count);
  /// Rows (columns) first..first+count-1 go away and those after them move up (left).
  virtual void DeleteRows(int32_t first, int32_t count);
  virtual void DeleteCols(int32_t first, int32_t count);
  /// Raises the error the row and column changes would raise because the object cannot move
  /// its cell references; nothing for objects that can.
  virtual void CheckMovable() const {}

  // Range edits of the sheet, 0-based. An object that does not point at cells ignores them.

  /// `rows` rows inserted (negative: deleted) at range.Top inside the columns of `range`, or
  /// `cols` columns at range.Left inside its rows. A range over every column (row) is whole
  /// rows (columns) and goes through InsertRows .. DeleteCols.
  virtual void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols);
  /// What lies wholly inside `source` is copied again, moved by the offsets.
  virtual void CopyRange(const TXlsCellRange& /*source*/, int32_t /*rowOffset*/,
                         int32_t /*colOffset*/) {}
  /// What lies wholly inside `range` moves by the offsets; what the moved cells land on goes.
  virtual void MoveRange(const TXlsCellRange& /*range*/, int32_t /*rowOffset*/,
                         int32_t /*colOffset*/) {}
  /// What lies wholly inside `range` goes.
  virtual void ClearRange(const TXlsCellRange& /*range*/) {}

 protected:
  /// Whether a record is written for `range` (always, for objects that do not follow cells).
  virtual bool InRange(const TxBaseRecord& /*record*/, const TXlsCellRange& /*range*/) const {
    return true;
  }
  /// Raises XLS error 26 naming `what` when the object holds records whose cell references it
  /// cannot move.
  void RefuseMoveWhenHolding(const char16_t* what) const;
  /// XLS error 49 or 50 for cells past the 16-bit rows and 8-bit columns of the BIFF8 grid.
  static void CheckFitsGrid(const TXlsCellRange& cells);

  std::vector<TRecordPtr<TxBaseRecord>> records_;
};

/// An object whose records hold cell positions this model does not read: it is kept and written
/// back, and row or column changes raise XLS error 26 while it holds records.
class TUnmovableSheetObject : public TSheetObjectRecords {
 public:
  explicit TUnmovableSheetObject(const char16_t* what) : what_(what) {}
  void CheckMovable() const override { RefuseMoveWhenHolding(what_); }
  void InsertRows(int32_t, int32_t) override { RefuseMoveWhenHolding(what_); }
  void InsertCols(int32_t, int32_t) override { RefuseMoveWhenHolding(what_); }
  void DeleteRows(int32_t, int32_t) override { RefuseMoveWhenHolding(what_); }
  void DeleteCols(int32_t, int32_t) override { RefuseMoveWhenHolding(what_); }
  void ArrangeInsertRange(const TXlsCellRange&, int32_t, int32_t) override {
    RefuseMoveWhenHolding(what_);
  }
  void MoveRange(const TXlsCellRange&, int32_t, int32_t) override { RefuseMoveWhenHolding(what_); }

 private:
  const char16_t* what_;
};

/// Where a rectangle of cells goes through an edit, as the notes, links and drawing objects of a
/// sheet take it; the other members naming cells take it the same way.
struct TCellsAfterEdit {
  /// After `rows` rows were inserted (negative: deleted) at range.Top inside the columns of
  /// `range`, or `cols` columns at range.Left inside its rows: the null range when all of its
  /// cells were deleted. A rectangle only partly across the shifted band stays where it is.
  static TXlsCellRange Shifted(const TXlsCellRange& r, const TXlsCellRange& range, int32_t rows,
                               int32_t cols);
  /// After the cells of `range` moved by the offsets: moved when `r` lies inside it, the null
  /// range when the moved cells land on it, else unchanged.
  static TXlsCellRange Moved(const TXlsCellRange& r, const TXlsCellRange& range, int32_t rowOffset,
                             int32_t colOffset);
  static bool Inside(const TXlsCellRange& r, const TXlsCellRange& range);
};

/// The cells a sort state names, however it is held (a SORTDATA record, a package's kept
/// `sortState`): the range it sorts and, per key, the cells of the column (sorting left to right,
/// the row) it sorts by. A sorted range that the shifted band crosses whole shifts, grows or
/// shrinks with its keys; one the band crosses only in part stays as it is, as a table does; a
/// key whose cells all go goes (null), and the sort state goes (null Range) when its range or
/// every key goes. Rows and columns pushed past the grid's end are cut off there, as cells are.
struct TSortStateCells {
  TXlsCellRange Range = TXlsCellRange::Null();
  std::vector<TXlsCellRange> Keys;

  bool IsGone() const { return Range.IsNull(); }
  bool operator==(const TSortStateCells&) const = default;
  /// After `rows` rows were inserted (negative: deleted) at range.Top inside the columns of
  /// `range`, or `cols` columns at range.Left inside its rows.
  TSortStateCells Shifted(const TXlsCellRange& range, int32_t rows, int32_t cols) const;
  /// After the cells of `range` moved by the offsets: a sorted range wholly inside moves with
  /// its keys, one the moved cells land on wholly goes, any other stays.
  TSortStateCells Moved(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) const;

 private:
  template <class TPlace>
  TSortStateCells Placed(TPlace&& place) const;
};

/// An edit as the rules that name cells by lists of ranges see it (conditional formats and
/// validations, whether held as records or as a package's XML): what it leaves of a list of
/// ranges, where it puts a cell, and what it does to a formula read for the ranges.
struct TRangeListEdit {
  using TCells = std::vector<TXlsCellRange>;
  /// Gives a list of ranges what the edit leaves of it.
  std::function<void(TRangeValuesList&)> Ranges;
  /// Moves the cell where the edit puts it; false when the edit takes it away.
  std::function<bool(int32_t& row, int32_t& col)> Place;
  /// The reverse of Place: moves a cell back to where it was before the edit; false for a cell
  /// the edit made (inserted, or a copy).
  std::function<bool(int32_t& row, int32_t& col)> Origin;
  /// Edits the tokens of a formula read for the ranges; empty when formulas stay as they are.
  std::function<void(TParsedTokenList&)> Formula;

  /// `rows` rows inserted (negative: deleted) at range.Top inside the columns of `range`, or
  /// `cols` columns at range.Left inside its rows; formulas arranged through `info`.
  static TRangeListEdit Shift(const TXlsCellRange& range, int32_t rows, int32_t cols,
                              const TArrangeInfo& info);
  /// The cells of `range` moved by the offsets, replacing those they land on.
  static TRangeListEdit Move(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset,
                             const TArrangeInfo& info);
  /// The cells of `source` copied by the offsets: the parts of ranges inside the source are
  /// copied where the copy lands, replacing the parts of ranges there. Formulas stay.
  static TRangeListEdit Copy(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset);

  /// The list of ranges `ranges` becomes (empty when all its cells go).
  TCells After(const TCells& ranges) const;
  /// Gives a formula read for the ranges `before`, which the edit turns into `after` (not
  /// empty), the tokens that read the same cells. Its relative references count from the first
  /// cell of the ranges (the top-left of the range bounding them), its offsets (ptgRefN/AreaN)
  /// from the cell reading it. It is arranged as a cell formula standing in that first cell
  /// would be; when the edit takes that cell away or another becomes the first (moved, or
  /// copies landing before it), it is arranged for the cell that becomes the first and read
  /// from there. Offsets wrap on a grid of `rows` x `cols` (BIFF8's for records). Raises
  /// ETokenException as the arrange operations do.
  void FollowFormula(TParsedTokenList& tokens, const TCells& before, const TCells& after,
                     int32_t rows = TVzConsts::Get_MaxRowCount(),
                     int32_t cols = TVzConsts::Get_MaxColCount()) const;
  /// Whether a formula read for a list of ranges can follow edits (FollowFormula): references,
  /// names, functions, operators and constants, array constants among them; not what this model
  /// cannot arrange (memory areas whose extra data names cells, what-if table and shared-formula
  /// anchors).
  static bool TokensCanFollow(const TParsedTokenList& tokens);
  /// A range list as the conditional formats and validations keep theirs.
  static TRangeValuesList NewList();
};

/// An object that follows cells through ArrangeInsertRange: whole rows and columns inserted or
/// deleted go through it too.
class TCellFollowingObject : public TSheetObjectRecords {
 public:
  void InsertRows(int32_t first, int32_t count) override;
  void InsertCols(int32_t first, int32_t count) override;
  void DeleteRows(int32_t first, int32_t count) override;
  void DeleteCols(int32_t first, int32_t count) override;
};

/// Where the corners of a shape lie inside the cells of its anchor: 1/1024 of the column's
/// width from its left edge, 1/256 of the row's height from its top.
struct TShapeOffsets {
  int32_t Dx1 = 0, Dy1 = 0, Dx2 = 0, Dy2 = 0;
  bool IsZero() const { return Dx1 == 0 && Dy1 == 0 && Dx2 == 0 && Dy2 == 0; }
};

/// The workbook's drawing group (MSODRAWINGGROUP and its continuations).
class TDrawingGroup : public TSheetObjectRecords {
 public:
  /// The entries of the picture store that `records` hold: the MSODRAWINGGROUP records of the
  /// globals (with their continuations) or, with `headerImages`, their HFPICTURE records, whose
  /// drawing data follows a 14-byte head. 0 without a picture store; a store whose length runs
  /// past the data counts the entries that are wholly there.
  static int32_t PictureCount(const TMiscRecordList& records, bool headerImages);
};

/// A sheet's drawing: MSODRAWING, OBJ, TXO and the chart substreams between them (or, for the
/// pictures of headers and footers, the sheet's HFPICTURE records). The shapes' client anchors
/// (the cells their corners lie in, inside the drawing data that MSODRAWING records and their
/// continuations carry outside embedded charts) follow inserted, deleted and moved cells; a
/// shape whose cells are all deleted shrinks to the line where they were. The formulas of the
/// drawing (a control's linked cell or list, a linked picture, an embedded chart's series)
/// follow as cell formulas would, here and when another sheet's cells move. Drawing data that
/// cannot be walked whole, or a formula that cannot be read or holds what the formula engine
/// cannot arrange, refuses such edits with XLS error 26. Copies of cells leave the shapes
/// alone; a clear of cells takes the shapes inside it away (RemoveObjectsInside).
///
/// Drawing and shape ids are unique across a workbook and booked in the drawing group: a copy of
/// a drawing takes a new drawing id and new shape ids there, and a drawing that goes gives its
/// ids and picture references back.
class TDrawing : public TCellFollowingObject {
 public:
  /// `headerImages`: the drawing of a sheet's header and footer pictures (HFPICTURE records).
  explicit TDrawing(bool headerImages = false) : headerImages_(headerImages) {}

  void CheckMovable() const override;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// Copies `source`'s records; with a copy context naming the destination globals the copy
  /// then takes a new drawing id and new shape ids from their drawing group, which books them
  /// and counts the copy's references to its pictures, and its texts' and charts' fonts become
  /// the destination's (FixCopyFont). From another workbook the pictures it shows are first
  /// copied into the destination's store, and the copy shows those; its formulas are left to
  /// the sheet (ArrangeCopySheet). Drawing data that cannot be read, or a picture the other
  /// store does not hold whole, raises XLS error 25 (CheckCopyBetweenWorkbooks tells first).
  void CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo) override;
  /// XLS error 26 naming drawing objects copied from another workbook, before anything changes,
  /// when a copy of this drawing into the workbook `sheetInfo` names could not be made whole:
  /// drawing data that cannot be read, an embedded chart whose records do not end, a picture the
  /// store does not hold whole, a formula that cannot be read; and the errors CheckCopyTokens
  /// raises for the formulas. Nothing within one workbook.
  void CheckCopyBetweenWorkbooks(const TSheetInfo& sheetInfo) const;
  /// The same for the records of a chart sheet read from an XLS file (`records`, the sheet's
  /// own EOF last): its series' formulas, and the shapes drawn over the chart when it has any.
  /// XLS error 26 naming what cannot go; nothing within one workbook.
  static void CheckChartSheetCopy(const TSheetObjectRecords& records, const TSheetInfo& sheetInfo);
  /// `dest` becomes a copy of the chart sheet records `source` for the context's destination:
  /// the fonts and number formats its records name, and the pictures and ids of the shapes drawn
  /// over it, become that workbook's. Its formulas are left to the sheet (ArrangeCopySheet).
  /// Run CheckChartSheetCopy first.
  static void CopyChartSheetRecords(const TSheetObjectRecords& source, TSheetObjectRecords& dest,
                                    TSheetInfo& sheetInfo);
  /// Gives the fonts and number formats a record of a drawing names (a TXO's formatting runs,
  /// in `lastContinue`, its last continuation; a chart's FONTX, FBI, ALRUNS and IFMT) the
  /// destination's, as FixCopyFont and CopyNumberFormat do. Other records are left alone.
  static void FixRecordFonts(uint16_t id, TBytes& data, TBytes* lastContinue,
                             const TSheetInfo& sheetInfo);
  /// The drawing is going away: its clusters of shape ids are freed in the drawing group of
  /// `globals`, the group's counts of drawings and shapes drop and its pictures lose this
  /// drawing's references. Nothing changes for drawing data that cannot be read.
  void ReleaseIds(TWorkbookGlobals& globals) const;
  /// Before a save: the pictures of the store in `groupRecords` (the globals' drawing group, or
  /// with `headerImages` their header and footer pictures) that count no reference and that no
  /// shape of `drawings` (every drawing of the workbook using that store) shows are taken out,
  /// and the shapes name the pictures left by their new places. Nothing changes when the store
  /// or one of the drawings cannot be read.
  static void DropUnusedPictures(TMiscRecordList& groupRecords, bool headerImages,
                                 const std::vector<TDrawing*>& drawings);
  /// Adds a shape of OfficeArt type `shapeType` (1 a rectangle, 2 a rounded one, ...) over
  /// `cells` (0-based) that moves and sizes with them, with an OBJ record of kind `objectType`
  /// (0x1E: a drawing shape) and no text, holding `macro` (an OBJ sub-record naming the macro the
  /// object runs, TFormControlWriter::MacroSubRecord; empty: none). A drawing without data gets
  /// one: a new drawing id and its outer group, booked in the drawing group of `globals` (made when
  /// there is none). Returns the new object id. XLS error 49 or 50 for cells whose far corner is
  /// off the grid, 25 for drawing data that cannot be read, 30 for a drawing with records after its
  /// shapes other than the rules tying them (connector rules, which stay after the new shapes), all
  /// before anything changes.
  int32_t AddAutoShape(TWorkbookGlobals& globals, int32_t shapeType, const TXlsCellRange& cells,
                       int32_t objectType = 0x1E, const TBytes& macro = {});
  /// How a comment's box is drawn beyond its fill colour: shape properties (id, value) that
  /// replace the box's own of the same id or join them (the fill's kind, colours and gradient,
  /// the line, the shadow, the text's margins), those whose data follows the table, and a
  /// picture the fill shows (a whole BSE record with one reference, named by the fill's picture
  /// property; empty: none).
  struct TNoteLook {
    std::vector<std::pair<uint16_t, uint32_t>> Properties{};
    std::vector<std::pair<uint16_t, TBytes>> ComplexProperties{};
    TBytes FillPicture{};
  };
  /// How a comment's box behaves: its anchor's flags (0 moves and sizes with its cells, 2 moves
  /// only, 3 neither), its OBJ record's flags (locked 0x0001, printed 0x0010, automatic fill
  /// 0x2000, automatic line 0x4000) and whether its text is locked with the sheet.
  struct TNoteSettings {
    int32_t AnchorFlags = 3;
    int32_t ObjectFlags = 0x4011;
    bool TextLocked = true;
  };
  /// The box of a cell comment over `Box` (0-based cells) with `Text`, hidden until its cell is
  /// pointed at unless `Shown`.
  struct TNewNote {
    TXlsCellRange Box;
    UString Text;
    bool Shown = false;
    /// The text's formatting: (first character, font index) from there on, in order; none:
    /// the text is all in the first font.
    std::vector<std::pair<int32_t, int32_t>> Runs{};
    /// The corners' offsets inside their cells as TNewShape takes them; zero: `Box` is whole
    /// cells.
    TShapeOffsets Offsets{};
    /// The fill as RGB (0xRRGGBB); -1: the tooltip colour a note starts with.
    int64_t FillColor = -1;
    /// Where the text stands, by the TXO record's numbers (1 left or top, 2 centred, 3 right or
    /// bottom, 4 justified, 7 distributed); others read as 1.
    int32_t HorizontalAlignment = 1;
    int32_t VerticalAlignment = 1;
    /// Fill, line, shadow and margins beyond FillColor; none: a note's own (the tooltip colour,
    /// a thin black line, a black shadow, margins set by the program).
    TNoteLook Look{};
    TNoteSettings Settings{};
  };
  /// Adds comment boxes that keep their place and size when cells move, each with the OBJ
  /// record of a note and its text in a TXO record. Returns the new object ids, in order, which
  /// the NOTE records name. Ids and errors as AddAutoShape (and the core internal error for a
  /// text of more than 65,535 characters), all before anything changes.
  std::vector<int32_t> AddNoteShapes(TWorkbookGlobals& globals, const std::vector<TNewNote>& notes);
  /// A picture over `Cells` with the corner offsets `Offsets` (see TNewShape), showing `Entry`:
  /// a whole BSE record holding the image, with one reference.
  struct TNewPicture {
    TXlsCellRange Cells;
    TShapeOffsets Offsets;
    TBytes Entry;
    /// 0 moves and sizes with its cells, 2 moves only, 3 neither.
    int32_t AnchorFlags = 0;
    /// The OBJ record's sub-records after its common data (an OLE object's clipboard format,
    /// flags and formula, with the end sub-record); empty: a plain picture's.
    TBytes ObjectTail{};
  };
  /// Adds pictures: each entry joins the picture store of the drawing group of `globals`, and a
  /// picture shape anchored as its AnchorFlags say shows it. Returns the new object ids, in
  /// order. XLS error 25 for an entry that is not a BSE record or a group that cannot be read,
  /// and the errors of AddAutoShape, all before anything changes.
  std::vector<int32_t> AddPictures(TWorkbookGlobals& globals,
                                   const std::vector<TNewPicture>& pictures);
  /// Appends `entries` (whole BSE records, with the references they count) to the picture
  /// store of the drawing group of `globals`, making the group when there is none, for what
  /// names pictures outside any drawing's shapes (a chart's fills). Returns the 1-based index of
  /// the first (the others follow it). XLS error 25, nothing changed, for an entry that is not a
  /// BSE record or a group that cannot take them.
  static uint32_t AddStorePictures(TWorkbookGlobals& globals, const std::vector<TBytes>& entries);
  /// A header or footer picture: where it stands ("CH" the centre of the header, "LF" the left
  /// of the footer, each maybe followed by "FIRST" or "EVEN"), a whole BSE record holding its
  /// image with one reference, and the size set for it in pixels (0: its image's own).
  struct TNewHeaderPicture {
    UString Name;
    TBytes Entry;
    int32_t WidthPx = 0;
    int32_t HeightPx = 0;
  };
  /// Makes this header-image drawing, which holds nothing yet, show `pictures`: each entry joins
  /// the store of the header pictures' group of `globals` (made when there is none), and a named
  /// picture shape without cells shows it, its anchor holding the size set. Only for the drawing
  /// of a sheet's header and footer pictures; core error 0 otherwise or for a drawing that holds
  /// records. XLS error 25 for an entry that is not a BSE record, a group that cannot be read or
  /// take the entries, or more pictures or a longer name than a header drawing holds, all before
  /// anything changes.
  void AddHeaderPictures(TWorkbookGlobals& globals, const std::vector<TNewHeaderPicture>& pictures);
  /// Adds the drop-down arrows of an autofilter whose header is `row` (0-based): one arrow over
  /// each span of columns (first, last), as GetColumnsForAutoFilter gives them. Each arrow is a
  /// control shape over its header cells with the OBJ record of an autofilter drop-down list; ids
  /// are taken and booked as AddAutoShape takes them. Returns the new object ids. The errors of
  /// AddAutoShape, all before anything changes.
  std::vector<int32_t> AddAutoFilter(TWorkbookGlobals& globals, int32_t row,
                                     const std::vector<std::pair<int32_t, int32_t>>& spans);
  /// Removes the drop-down arrows of the autofilter (the OBJ records that are autofilter lists,
  /// with their shapes) and nothing else; the drawing group forgets their shapes and gets back
  /// the ids at the end of their clusters. A drawing left with nothing but its outer group goes
  /// altogether and gives its ids back (ReleaseIds). Returns how many arrows went. XLS error 25
  /// for drawing data that cannot be read, before anything changes.
  int32_t RemoveAutoFilter(TWorkbookGlobals& globals);
  /// A record of a copied drawing object: its id, data and continuations (id and data each).
  struct TCopiedRecord {
    uint16_t Id = 0;
    TBytes Data;
    std::vector<std::pair<uint16_t, TBytes>> Continues;
    bool InChart = false;  ///< a record of an embedded chart's substream
    /// `record` with its continuations, as a copy holds it.
    static TCopiedRecord Of(const TxBaseRecord& record);
  };
  struct TObjectCopy;
  /// One shape for AddShapes: its OfficeArt type, the cells it lies over, its anchor flags and
  /// properties (id, value), and the OBJ record's kind and flags and the sub-records after its
  /// common part (the end of the sub-records included).
  struct TNewShape {
    int32_t ShapeType = 1;
    TXlsCellRange Cells;
    /// Offsets of the corners inside their cells (1/1024 of a column, 1/256 of a row); the far
    /// corner lies in the cell after Cells' last, so with offsets Cells may end one before it
    /// starts (a shape inside one cell).
    TShapeOffsets Offsets;
    int32_t AnchorFlags = 0;
    std::vector<std::pair<uint16_t, uint32_t>> Properties;
    int32_t ObjectType = 0x1E;
    int32_t ObjectFlags = 0;
    TBytes ObjectTail;
    /// The shape's text: a text-box atom, then a TXO record of `TextData` with a CONTINUE of each
    /// of `TextContinues`; nothing when `HasText` is false.
    bool HasText = false;
    TBytes TextData;
    std::vector<TBytes> TextContinues;
    /// A copy of an object to add as it is (with new ids) instead of a shape made of the fields
    /// above.
    const TObjectCopy* Copy = nullptr;
    /// Flags of the shape record beyond its anchor and type: 0x40 mirrored left to right, 0x80
    /// top to bottom, 0x100 a connector.
    uint32_t ShapeFlags = 0;
    /// Properties whose data follows the table (a name, a description, a free form's vertices or
    /// segments, a gradient's colours): (id, data). Written with Properties in the order of
    /// their ids; an id must not be in both.
    std::vector<std::pair<uint16_t, TBytes>> ComplexProperties{};
    /// A picture the shape shows (or fills with, by a property of `PictureProperty`): a whole
    /// BSE record holding the image, with one reference, that joins the store; empty: none.
    TBytes PictureEntry{};
    uint16_t PictureProperty = 0x4104;
    /// A group: the box (left, top, right, bottom) its members are placed in, in units of its
    /// own, and its members in drawing order, each placed by its ChildBox in those units instead
    /// of cells (a member may be a group in turn). A group's OBJ record is of the group kind.
    bool IsGroup = false;
    std::array<int32_t, 4> GroupBox{};
    std::vector<TNewShape> Members{};
    std::array<int32_t, 4> ChildBox{};
    /// A number naming the shape to the connectors of the same AddShapes call (0: none), and a
    /// connector's ends: the keys of the shapes it joins (0: a loose end) and the connection
    /// site on each. A connector joining at least one shape gets a rule tying them.
    int32_t Key = 0;
    int32_t StartKey = 0, EndKey = 0;
    uint32_t StartSite = 0, EndSite = 0;
    /// Words of ObjectTail naming another object of the same AddShapes call (an option button
    /// naming the next of its group): (offset in ObjectTail, the Key of that shape), filled with
    /// the object id it gets; a key no shape of the call has leaves the word 0.
    std::vector<std::pair<size_t, int32_t>> ObjectIdRefs{};
    /// An embedded chart's substream (its BOF to its EOF), which follows the OBJ record of a
    /// shape of the chart kind; empty for any other shape.
    std::vector<TCopiedRecord> ChartRecords{};
  };
  /// The shape AddPictures makes of a picture: a picture frame showing its entry with the OBJ
  /// record of a picture (ObjectTail, or a plain picture's).
  static TNewShape PictureShape(const TNewPicture& picture);
  /// The shape AddAutoShape adds: OfficeArt type `shapeType` over `cells`, moving and sizing
  /// with them, its OBJ record of kind `objectType` locked and printed with automatic fill and
  /// line, holding `macro` (an OBJ sub-record; empty: none).
  static TNewShape AutoShape(int32_t shapeType, const TXlsCellRange& cells, int32_t objectType,
                             const TBytes& macro = {});
  /// Adds the shapes, each in an MSODRAWING record followed by its OBJ record (a group's own
  /// first, then its members') and an embedded chart's records, after checking everything (see
  /// AddAutoShape; core error 0 for a type or kind the records cannot hold, a group without
  /// members or nested deeper than 64, chart records that are no whole substream or follow an
  /// OBJ of another kind, XLS error 25 for a picture entry that is not a BSE record); returns their
  /// object ids (a group's own for a group). Their pictures join the store, and connectors joining
  /// shapes of the same call get the rules tying them, after the drawing's own. The one way every
  /// kind of object joins a drawing with its anchor (AddAutoShape, AddNoteShapes and AddPictures
  /// make theirs and come here). The shapes go at the end of the drawing's outer group and
  /// their rules at the end of its rules' container, wherever those stand; what follows the
  /// outer group moves after them. XLS error 30 when the drawing's containers do not read (one
  /// running past the one holding it, no outer group) or the OBJ records after the outer group
  /// do not match the shapes there one each.
  std::vector<int32_t> AddShapes(TWorkbookGlobals& globals, const std::vector<TNewShape>& shapes);
  /// The most characters (UTF-16 code units) a shape's TXO record holds.
  static constexpr size_t kMaxShapeText = 0xFFFF;
  /// The part of `text` a shape's TXO record holds: its first kMaxShapeText characters, one
  /// fewer where the cut would split a surrogate pair.
  static UStringView HeldText(UStringView text);
  /// A shape's text as TNewShape holds it: the TXO record's data and its continuations, with
  /// the formatting runs (first character, font index) in order (font 0 before the first); runs
  /// past the 8,190 the record counts are merged into the last one it holds. Core error 0 for
  /// a text longer than kMaxShapeText.
  static void ShapeText(UStringView text, const std::vector<std::pair<int32_t, int32_t>>& runs,
                        TBytes& txo, std::vector<TBytes>& continues);
  /// A text as a shape's complex property holds it (a name, a description): UTF-16LE code units
  /// and a terminating zero.
  static TBytes PropertyText(UStringView text);
  /// The OfficeArt property record (OPT, header included) holding `simple` and `complex`
  /// properties as a shape's container holds them: in the order of their ids, the complex ones'
  /// data after the table. A chart's fill (GELFRAME) carries one too.
  static TBytes PropertyRecord(const std::vector<std::pair<uint16_t, uint32_t>>& simple,
                               const std::vector<std::pair<uint16_t, TBytes>>& complex);
  /// Removes the objects whose OBJ records give one of `objectIds` (a note's box, a shape), with
  /// their shapes and text, as RemoveAutoFilter removes arrows; ids the drawing does not hold are
  /// ignored. An embedded chart goes with its records, its own drawing included. Returns how many
  /// went. A member of a group of shapes leaves the group (a group left without members goes
  /// whole, its own object with it; one left with a single member stays a group), and the rules
  /// naming a shape that goes (connectors, arcs, callouts) go with it, a connector staying loose;
  /// a property of a shape that stays naming one that goes (the next box of a text chain, a
  /// master shape) leaves that shape's property table. XLS error 25 for drawing data that cannot
  /// be read, 30 when a chosen object cannot be told apart or taken out (a chart whose records
  /// do not end, a group's own object), all before anything changes.
  int32_t RemoveObjectsById(TWorkbookGlobals& globals, const std::vector<int32_t>& objectIds);
  /// Removes the shapes, pictures and controls whose cells lie wholly inside `range` (0-based),
  /// as clearing the range does, embedded charts with their records; comments' boxes (they go
  /// with their notes) and autofilter arrows stay, and so do shapes inside groups or named by
  /// connector rules and everything of a drawing whose shapes cannot be told apart (a chart whose
  /// records do not end). Pictures lose the
  /// references of the shapes that went. Returns how many went; drawing data that cannot be read
  /// keeps everything too. XLS error 25 for a drawing group that cannot be read, before anything
  /// changes.
  int32_t RemoveObjectsInside(TWorkbookGlobals& globals, const TXlsCellRange& range);
  /// How many objects are neither comments' boxes nor autofilter arrows (those that go and are
  /// copied with their cells), embedded charts' own objects included.
  int32_t ObjectsFollowingCells() const;
  /// A drawing object copied with its cells: a shape, or a group of shapes taken whole, as
  /// read with its anchor moved. Its records are the pieces of drawing data of its container
  /// (MSODRAWING records holding nothing else) as the records cut it, and between them the OBJ
  /// records of its shapes, their texts (TXO) and embedded charts (BOF to EOF). Positions count
  /// in the drawing data of the pieces joined.
  struct TObjectCopy {
    std::vector<TCopiedRecord> Records;
    std::vector<int64_t> ShapeIdsAt;   ///< the id of each shape
    std::vector<int64_t> ShapeRefsAt;  ///< properties naming another shape of the copy
    std::vector<uint32_t> Pictures;    ///< the pictures of the store it shows, once per use
    std::vector<int64_t> PictureAt;    ///< where each picture's index lies
    /// Which copy of the objects (ObjectCopies: which offset) it is part of.
    int32_t Batch = 0;
    /// A rule tying shapes of the objects of one batch together (a connector to the shapes it
    /// joins): its record and where the ids of the shapes it names lie in it.
    struct TRuleCopy {
      TBytes Bytes;
      std::vector<int64_t> ShapesAt;
    };
    std::vector<TRuleCopy> Rules;
    /// The drawing an embedded chart holds of its own (its shapes and text boxes), counted in
    /// the drawing data of the chart's MSODRAWING records joined: where its shapes' ids lie,
    /// where properties and rules name them, where its FDG gives the last id, and the pictures
    /// of the store it shows. Its shapes take ids of the sheet's drawing, as a copied sheet's do.
    std::vector<int64_t> ChartShapeIdsAt;
    std::vector<int64_t> ChartShapeRefsAt;
    std::vector<int64_t> ChartLastIdAt;
    std::vector<uint32_t> ChartPictures;
    /// The size of the drawing data (of the chart's own with `chart`).
    int64_t ArtSize(bool chart = false) const;
    /// The value of `bytes` (2 or 4) bytes at `pos` of the drawing data (of the chart's own
    /// with `chart`); 0 outside it.
    uint32_t ReadArt(int64_t pos, int bytes, bool chart = false) const;
    /// Writes the value into `bytes` bytes at `pos`, which must lie in the drawing data.
    void WriteArt(int64_t pos, int bytes, uint32_t value, bool chart = false);
  };
  /// Copies of the shapes, groups of shapes, pictures, controls and embedded charts whose cells
  /// lie wholly inside `source` (0-based), as RemoveObjectsInside chooses them, one for each
  /// (row offset, column offset): read now, put in by AddObjectCopies. A rule tying shapes
  /// (a connector to the shapes it joins) is copied with them when every shape it names is
  /// copied; the copies are otherwise not tied. Not copied: objects inside a group (the group
  /// goes whole), shapes another shape's properties name, and objects whose records are not cut
  /// as spreadsheets cut them. An embedded chart comes with its own drawing. XLS error 49 or
  /// 50 for a copy whose cells would lie off the grid.
  std::vector<TObjectCopy> ObjectCopies(
      const TXlsCellRange& source, const std::vector<std::pair<int32_t, int32_t>>& offsets) const;
  /// Adds the copies with new shape and object ids booked in the drawing group of `globals`,
  /// each picture of the store counting one more use. With `pictureSource` (the drawing group
  /// data of another workbook the copies come from) the pictures they show are first copied
  /// into this workbook's store, and the copies show those. Returns the new object ids. XLS
  /// error 25 for a picture the other store does not hold whole, and the errors of
  /// AddAutoShape, all before anything changes.
  std::vector<int32_t> AddObjectCopies(TWorkbookGlobals& globals, std::vector<TObjectCopy> copies,
                                       const TBytes* pictureSource = nullptr);
  /// True when the drawing holds records and they are only the autofilter's drop-down arrows.
  bool HoldsOnlyAutoFilterArrows() const;
  /// True when the drawing holds records and they are only comments' boxes with their texts and
  /// the autofilter's drop-down arrows: all a copy in another workbook can make again.
  bool HoldsOnlyNotesAndAutoFilterArrows() const;
  /// The drawing id its data holds; -1 without drawing data or when it cannot be read.
  int32_t DrawingId() const;
  /// The ids of its shapes in drawing order (empty when the data cannot be read).
  std::vector<uint32_t> ShapeIds() const;

  /// The cells of every client anchor (0-based, in drawing order).
  std::vector<TXlsCellRange> AnchorRanges() const;
  /// The cells (0-based) the shape of drawing object `objectId` (the id its OBJ record gives)
  /// lies over: the client anchor of the shape whose client data that OBJ completes. The null
  /// range when no object of the drawing's own (embedded charts' are not) has that id, or its
  /// shape has no client anchor.
  TXlsCellRange ObjectAnchor(int32_t objectId) const;

  /// True when a formula of the drawing (of a control, a linked picture or an embedded chart's
  /// series) refers to another workbook, the external sheets told by `refs`. A formula that
  /// cannot be read says nothing.
  bool HasExternRefs(const IFormulaReferences* refs) const { return HasExternRefs(*this, refs); }
  /// The same over any records kept as read: the OBJ and BRAI records among them.
  static bool HasExternRefs(const TSheetObjectRecords& records, const IFormulaReferences* refs);

  /// The sheet the drawing stands on and the references its formulas' 3-D references go
  /// through; the sheet sets them before every edit it hands on.
  void SetFormulaSheet(int32_t sheet, IFormulaReferences* references);
  /// Whether every formula of `records` (an OBJ's macro, a picture's link, a control's linked
  /// cell or list, an embedded or sheet chart's series in BRAI records) can be read and made to
  /// follow edits of cells and names.
  static bool FormulasCanFollow(const TSheetObjectRecords& records);
  /// XLS error 26 when FormulasCanFollow is false.
  static void CheckFormulasCanFollow(const TSheetObjectRecords& records);
  /// XLS error 26 when a formula of `records` that cannot follow edits may name a cell of sheet
  /// `editedSheet` (0-based), which the records do not stand on: one of a record too damaged to
  /// walk, one whose tokens cannot be read, or one whose 3-D references take that sheet in (as
  /// `refs` tells their sheets). Formulas naming other sheets only, or their own sheet only, can
  /// stay as they are while that sheet's cells move (EditFollowingFormulas).
  static void CheckFormulasFollowEditOf(const TSheetObjectRecords& records, int32_t editedSheet,
                                        const IFormulaReferences* refs);
  /// Gives every formula of `records` the tokens `edit` leaves, all read and encoded before any
  /// record changes. XLS error 26 when one cannot be read or the edit would change its size;
  /// with `skipUnreadable` a formula that cannot be read stays as it is.
  static void EditFormulas(TSheetObjectRecords& records,
                           const std::function<void(TParsedTokenList&)>& edit, bool skipUnreadable);
  /// The same for the formulas that can follow edits only (FormulasCanFollow); the others stay as
  /// they are.
  static void EditFollowingFormulas(TSheetObjectRecords& records,
                                    const std::function<void(TParsedTokenList&)>& edit);

  /// Remembers where each anchored object lies with the rows and columns as `sizes` measures
  /// them (after a load, and before a row height, column width or hidden state changes).
  void SaveObjectCoords(const TRowColSize& sizes);
  /// After row heights, column widths or hidden states changed, puts back what the objects that
  /// do not size with their cells had: such an object keeps its height and width, and one that
  /// does not move with its cells either keeps its place too, unless an edit of the cells moved
  /// it since. Objects that move and size with their cells follow them. Nothing changes when the
  /// drawing's objects are no longer those remembered.
  void RestoreObjectCoords(const TRowColSize& sizes);

 private:
  /// Where the bytes of one anchor lie: the 16 bytes after its flags, possibly across records.
  struct TAnchor {
    int32_t Flags = 0;
    std::vector<std::pair<TxBaseRecord*, int32_t>> Bytes;
  };
  /// An anchor as SaveObjectCoords found it: its rows, columns and offsets, and where its edges
  /// lay (twips from the top, column width units from the left).
  struct TSavedCoords {
    int32_t Row1 = 0, Dy1 = 0, Row2 = 0, Dy2 = 0;
    int32_t Col1 = 0, Dx1 = 0, Col2 = 0, Dx2 = 0;
    double Top = 0, Bottom = 0, Left = 0, Right = 0;
  };
  std::vector<TSavedCoords> savedCoords_;
  /// The drawing data of the records as one stream; with `outsideCharts`, only the records
  /// outside embedded charts' substreams (the sheet's own shapes).
  TEscherStream DrawingStream(bool outsideCharts = false) const;
  /// The arrange context of the drawing's formulas for an edit of its own sheet.
  TArrangeInfo OwnArrangeInfo() const;
  /// The anchors, or false (with `why`) when the drawing holds what cannot follow cells.
  bool FindAnchors(std::vector<TAnchor>& anchors, const char16_t*& why) const;
  /// Gives the drawing a new id and new shape ids from the drawing group of `globals`.
  void GiveNewIds(TWorkbookGlobals& globals);
  /// Copies the pictures the drawing shows from the store of `source` into that of `dest` (made
  /// when there is none) and makes the shapes show the copies. XLS error 25 as CopyFrom.
  void TakePicturesOfCopy(TWorkbookGlobals& source, TWorkbookGlobals& dest);
  /// Gives the fonts the records name (text runs, chart fonts) the destination's.
  void FixCopiedFonts(const TSheetInfo& sheetInfo);
  /// The depth of each record inside embedded charts' substreams (0: the sheet's own; a chart's
  /// BOF and EOF count as inside it); false when a chart's records do not end or an EOF has no
  /// BOF.
  bool ChartDepths(std::vector<int32_t>& depth) const;
  /// Chooses objects by their OBJ record and the cells their shape lies over (null: no anchor).
  using TObjectTest = std::function<bool(const TxBaseRecord& obj, const TXlsCellRange& anchor)>;
  /// Removes the objects `which` accepts (see RemoveAutoFilter). Without `byAnchor` the test
  /// is asked with null cells first and nothing is read when it accepts none; with it, a
  /// drawing whose shapes cannot be told apart keeps everything. Without `everyOne` an object
  /// inside a group or named by a rule stays; with it, it goes as RemoveObjectsById says, and
  /// one that cannot go raises XLS error 30 instead of staying.
  int32_t RemoveObjects(TWorkbookGlobals& globals, const TObjectTest& which, bool byAnchor,
                        bool everyOne);
  /// Gives every anchor the cells `map` answers, all checked before any changes.
  template <class TMap>
  void Remap(TMap&& map);

  bool headerImages_;
  int32_t sheet_ = -1;
  IFormulaReferences* references_ = nullptr;
};

/// Whether a formula of `length` token bytes at `start` of `data` that does not read whole may
/// name a cell of sheet `sheet` through a 3-D reference (or whose sheets `refs` cannot tell):
/// its tokens are read with the data they carry after them, or, for a record that holds none
/// after them, with empty data standing in (what that data holds names no cells). Tokens that
/// cannot be read at all may name any sheet.
bool UnreadFormulaMayName(const TBytes& data, size_t start, size_t length, int32_t sheet,
                          const IFormulaReferences* refs);

/// Chart definition of a chart sheet, kept as read.
class TChartDef : public TSheetObjectRecords {};
/// Records that name their cells in a BIFF8 range list (a count, then first row, last row, first
/// column, last column per range), kept as read otherwise. The range lists follow inserted,
/// deleted, copied and moved cells: ranges shift, grow, shrink or split, and a record whose cells
/// are all deleted goes. The records' formulas follow too, as a cell formula standing in the
/// first cell of the ranges would (TRangeListEdit::FollowFormula): references and names in them
/// keep pointing at the same cells, offsets from the reading cell too, array constants stay, and
/// when the edit takes the first cell away or makes another cell the first, the formula is read
/// again from the new first cell. A record read with continuations is read and edited whole and
/// written back cut into records again (in the pieces it was read in while its size stays).
/// What this model cannot move (a record kind whose ranges are not read, a damaged record, a
/// continuation that does not join, a formula that does not read or holds tokens that cannot be
/// arranged) makes the whole object refuse such edits with XLS error 26, checked before
/// anything changes.
class TRangeListSheetObject : public TCellFollowingObject {
 public:
  explicit TRangeListSheetObject(const char16_t* what) : what_(what) {}
  void CheckMovable() const override;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  /// The parts of ranges inside `source` are copied to where the copy lands, replacing the
  /// parts of other records' ranges there.
  void CopyRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset) override;
  /// Ranges inside `range` move with it; the parts of ranges the moved cells land on go.
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;

  /// The sheet the object stands on and the references its 3-D references go through; the
  /// sheet sets them before every edit it hands on.
  void SetFormulaSheet(int32_t sheet, IFormulaReferences* references) {
    sheet_ = sheet;
    references_ = references;
  }
  /// Whether every formula of the records can be read (and so made to follow edits and name
  /// deletions).
  bool FormulasReadable() const;
  /// Whether a record may use defined names this model does not see: a formula that cannot be
  /// read, or a record of a kind whose formulas are not read.
  bool MayUseNamesUnread() const;
  /// XLS error 26 when a formula of the records that cannot be read may name a cell of sheet
  /// `editedSheet` (UnreadFormulaMayName), or a record's formulas cannot be found: an edit of
  /// that sheet could not make it follow. Formulas that cannot be read and name no other sheet
  /// are left alone by such edits (EditFormulas with `skipUnreadable`).
  void CheckFormulasFollowEditOf(int32_t editedSheet, const IFormulaReferences* refs) const;
  /// Gives every formula of the records the tokens `edit` leaves; all are checked and encoded
  /// before any record changes. XLS error 26 when one cannot be read or changes its size, or
  /// (with `skipUnreadable`) such a formula is left as it is.
  void EditFormulas(const std::function<void(TParsedTokenList&)>& edit, bool skipUnreadable);
  /// Calls `visit` with the tokens of every formula of the records. XLS error 26 for one that
  /// cannot be read.
  void ForEachFormula(const std::function<void(const TParsedTokenList&)>& visit) const;

  /// The ranges of record `index` (0-based cells; empty for a record without a range list).
  std::vector<TXlsCellRange> RecordRanges(int32_t index) const;

  /// For a range, only the records of the formats or validations that touch it are written (with
  /// what belongs to them); records whose ranges are not read are written whole.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                    const TXlsCellRange& range = TXlsCellRange::Null()) override;
  int64_t TotalSize(const TXlsCellRange& range = TXlsCellRange::Null()) const override;
  /// Runs `edit` on a copy of this object, so that an edit it would refuse is refused before
  /// anything (here or in other members) changes.
  void TryOnCopy(const std::function<void(TSheetObjectRecords&)>& edit) const;

 protected:
  /// A new, empty object of the same kind.
  virtual std::unique_ptr<TRangeListSheetObject> NewOfKind() const = 0;
  /// Where a formula's tokens lie in its record: `Length` bytes from `Start`.
  struct TFormulaPlace {
    size_t Start = 0;
    size_t Length = 0;
    size_t Extra = 0;  ///< bytes of data after the tokens (array constants)
  };
  /// Where the range list of a record starts (it runs to the end of the data); -1 when the record
  /// holds none and keeps no cell positions (a DVAL).
  virtual int32_t RangeListOffset(const TxBaseRecord& record) const = 0;
  /// Whether the record's own layout can follow cells: false for a kind whose positions are not
  /// read or a damaged record. Its formulas are asked apart (FormulaPlaces).
  virtual bool CanFollow(const TxBaseRecord& record) const = 0;
  /// The formulas of a record; false when the record is too damaged to tell.
  virtual bool FormulaPlaces(const TxBaseRecord& record,
                             std::vector<TFormulaPlace>& places) const = 0;
  /// Whether FormulaPlaces finds every formula a record of this kind holds.
  virtual bool FormulasAreRead(const TxBaseRecord& record) const = 0;
  /// The record whose ranges the formulas of record `index` are read for.
  virtual size_t RangeOwner(size_t index) const { return index; }
  /// The records at `indexes` (ascending) were given new range lists, which they hold now: writes
  /// what that implies elsewhere in them and in the records that belong to them (a bounding
  /// range). Called before RemoveRecords, so the indexes still stand.
  virtual void RangesChanged(const std::vector<size_t>& /*indexes*/) {}
  /// Removes the records at `indexes` (ascending), which lost all their cells, with what
  /// belongs to them.
  virtual void RemoveRecords(const std::vector<size_t>& indexes);
  /// Whether a record means something without the records that have ranges (a DVAL does not).
  virtual bool StandsAlone(const TxBaseRecord& /*record*/) const { return true; }
  /// The continuation a record of this kind is continued in when it outgrows one record.
  virtual int32_t ContinueId(const TxBaseRecord& record) const;

 private:
  /// A record read with continuations, joined into one array for an edit: its data as joined,
  /// and the first piece and the chain as read, which it is cut back into afterwards.
  struct TJoined {
    TxBaseRecord* Record = nullptr;
    TBytes Joined;
    TBytes First;
    std::unique_ptr<TContinueRecord> Chain;
  };
  /// Whether `record` is continued in records of the kind ContinueId names alone, whose data
  /// joins.
  bool Joinable(const TxBaseRecord& record) const;
  /// Joins every continued record whose continuations are all of the kind ContinueId names
  /// (others stay as read, and refuse edits); returns what SplitJoined needs.
  std::vector<TJoined> JoinContinued();
  /// Cuts the records `joined` names that are still held back into records and continuations
  /// (as they were read where their data did not change).
  void SplitJoined(std::vector<TJoined>& joined);
  /// A copy of the records with the continued ones joined, for readers of the whole data; null
  /// when no record can be joined.
  std::unique_ptr<TRangeListSheetObject> JoinedCopy() const;
  /// `run` on the records with every continued record joined, before it is cut back again
  /// (also when `run` raises).
  template <class TRun>
  void WithJoined(TRun&& run);
  /// Gives every record with a range list what `edit` leaves of its ranges, and every formula
  /// the tokens it leaves; a record whose formulas hold relative references must keep its first
  /// cell where the edit puts it. Everything is checked and built before any changes. A record
  /// that outgrows one record goes on in continuations (ContinueId); XLS error 26 for a range
  /// list past 65,535 ranges, which its count word cannot hold.
  void EditRanges(const TRangeListEdit& edit);
  /// EditRanges once the continued records are joined: any record may outgrow one record.
  void EditJoinedRanges(const TRangeListEdit& edit);
  /// EditFormulas once the continued records are joined.
  void EditJoinedFormulas(const std::function<void(TParsedTokenList&)>& edit, bool skipUnreadable);
  /// Applies `edit` to `tokens` (read from the formula at `at`) and writes them over it in
  /// `data`. XLS error 26 when the edit fails or would change the formula's size.
  void RewriteFormula(TBytes& data, const TFormulaPlace& at, TParsedTokenList& tokens,
                      const std::function<void(TParsedTokenList&)>& edit) const;
  /// The arrange context of a formula of this object for an edit of sheet `insSheet`.
  TArrangeInfo ArrangeInfoFor(int32_t insSheet) const;
  /// A copy holding what a save of `range` writes.
  std::unique_ptr<TRangeListSheetObject> PartIn(const TXlsCellRange& range) const;

  const char16_t* what_;
  int32_t sheet_ = -1;
  IFormulaReferences* references_ = nullptr;
};

/// CONDFMT and CF records, and the kinds 2007 added: CONDFMT12 with its CF12 rules, and CFEX,
/// which adds to a rule of the format whose id it names. A CONDFMT (CONDFMT12) carries the ranges
/// and their bounding range; the CF (CF12) records after it are its rules, read for its ranges.
/// The 2007 kinds start with a head of their own that may repeat the format's bounding range;
/// it follows with the format. A format whose cells all go takes its rules and the CFEX records
/// of its id along. A rule standing after a format of the other kind, or a CFEX whose format is
/// not there or not alone with its id, refuses edits as a record that does not read does.
class TConditionalFormatDXFList : public TRangeListSheetObject {
 public:
  TConditionalFormatDXFList() : TRangeListSheetObject(u"conditional formats") {}
  void CheckMovable() const override;

 protected:
  std::unique_ptr<TRangeListSheetObject> NewOfKind() const override {
    return std::make_unique<TConditionalFormatDXFList>();
  }
  int32_t RangeListOffset(const TxBaseRecord& record) const override;
  bool CanFollow(const TxBaseRecord& record) const override;
  bool FormulaPlaces(const TxBaseRecord& record, std::vector<TFormulaPlace>& places) const override;
  bool FormulasAreRead(const TxBaseRecord& record) const override;
  /// A rule is read for the ranges of the format before it.
  size_t RangeOwner(size_t index) const override;
  void RangesChanged(const std::vector<size_t>& indexes) override;
  void RemoveRecords(const std::vector<size_t>& indexes) override;
  /// The 2007 kinds go on in CONTINUEFRT12 records, the others in CONTINUE.
  int32_t ContinueId(const TxBaseRecord& record) const override;

 private:
  /// The format (CONDFMT or CONDFMT12) a CFEX names: its kind and id, packed in one number.
  static int32_t FormatKey(const TxBaseRecord& record);
};

/// DVAL and DV records. Each DV ends with its ranges; the DVAL counts the DV records.
class TDataValidationList : public TRangeListSheetObject {
 public:
  TDataValidationList() : TRangeListSheetObject(u"data validations") {}

 protected:
  std::unique_ptr<TRangeListSheetObject> NewOfKind() const override {
    return std::make_unique<TDataValidationList>();
  }
  int32_t RangeListOffset(const TxBaseRecord& record) const override;
  bool CanFollow(const TxBaseRecord& record) const override;
  bool FormulaPlaces(const TxBaseRecord& record, std::vector<TFormulaPlace>& places) const override;
  bool FormulasAreRead(const TxBaseRecord& record) const override {
    return record.Id == BiffId::kDVal || record.Id == BiffId::kDv;
  }
  void RemoveRecords(const std::vector<size_t>& indexes) override;
  /// The DVAL heads the DV records and is not written without them.
  bool StandsAlone(const TxBaseRecord& record) const override { return record.Id != BiffId::kDVal; }
};
/// Pivot view records (SXVIEW and what follows it). Each view's cells are those its SXVIEW
/// names (with the first row of its headers and the first row and column of its data); the
/// records after it, up to the next SXVIEW, place fields and items within the view. The cells
/// follow inserted, deleted and moved cells as a package's pivot tables do (TPivotPlaces, its
/// header and data lines with them), all checked before any view changes; a view whose cells all
/// go goes with its records (its cache stays while another view shows it; a save drops it
/// otherwise); a view pushed past the rows and columns its record holds refuses with XLS error
/// 49 or 50. An SXVIEW too short for its cells refuses every such edit.
class TPivotViewList : public TCellFollowingObject {
 public:
  static constexpr uint16_t kSxView = 0x00B0;  ///< SXVIEW: one pivot view and its cells

  void CheckMovable() const override;
  /// Whether the views can follow `edit`: raises what they would raise.
  void CheckFollow(const TPivotPlaces::TEdit& edit) const;
  void Follow(const TPivotPlaces::TEdit& edit);
  /// The names of the views `edit` takes away (XLS error 26 for an SXVIEW whose name does not
  /// read), and, when `cells` is given, their cells in the same order.
  std::vector<UString> Going(const TPivotPlaces::TEdit& edit,
                             std::vector<TXlsCellRange>* cells = nullptr) const;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// The cells of each view, in the order read.
  std::vector<TXlsCellRange> Places() const;
  /// Adds to `used` the place in the workbook's list of the pivot cache each view shows; false
  /// (with `used` as far as it got) when an SXVIEW is too short to name its cache.
  bool MarkCachesInUse(std::set<int32_t>& used) const;
  /// Each view names its cache by `newPlaces[old place]` (a place past the list stays).
  void RenumberCaches(const std::vector<int32_t>& newPlaces);
  /// The name an SXVIEW gives its view; null when the record does not hold it.
  static std::optional<UString> ViewName(const TxBaseRecord& record);
  /// The cells an SXVIEW gives its view; null when the record does not hold them.
  static std::optional<TXlsCellRange> ViewCellsOf(const TxBaseRecord& record);
  /// The views `edit` moves without taking them away: each one's name (when it reads), its
  /// cells before and after. Raises what the edit would.
  struct TMovedView {
    std::optional<UString> Name;
    TXlsCellRange From, To;
  };
  std::vector<TMovedView> Moved(const TPivotPlaces::TEdit& edit) const;

 private:
  using TMoves = std::vector<std::pair<TxBaseRecord*, TPivotPlace>>;
  /// The views that `edit` gives new cells, with those cells (null: the view goes); raises what
  /// the edit would.
  TMoves Moves(const TPivotPlaces::TEdit& edit) const;
  void Apply(const TMoves& moves);
};
/// SCENMAN and SCENARIO records.
/// SCENMAN (the sheet's scenarios, the current and the shown one, and the result cells) and
/// SCENARIO records (one scenario: name, user, comment, its changing cells and their values).
/// The cells follow inserted, deleted and moved cells. A changing cell whose cell is deleted (or
/// that moved cells land on) leaves its scenario with its value, and a scenario left without
/// cells goes, the scenario count and indexes of SCENMAN following; a result cell leaves its
/// list the same way. Records that do not read exactly as their layout says (or that run on
/// into continuations) refuse such edits with XLS error 26 rather than being guessed at.
class TScenarios : public TCellFollowingObject {
 public:
  static constexpr uint16_t kScenMan = 0x00AE;   ///< SCENMAN: the scenarios and result cells
  static constexpr uint16_t kScenario = 0x00AF;  ///< SCENARIO: one scenario

  void CheckMovable() const override;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// The cells (row, column; 0-based) of record `index`: a scenario's changing cells, or the
  /// result cells of SCENMAN; empty for a record that does not read.
  std::vector<std::pair<int32_t, int32_t>> RecordCells(int32_t index) const;

 private:
  /// Where the parts of a record lie: its cells (4 bytes each, row then column), and for a
  /// scenario the value of each cell (a string) and the 2-byte formats after them.
  struct TLayout {
    bool Ok = false;
    size_t CellsAt = 0;
    int32_t Count = 0;
    std::vector<std::pair<size_t, size_t>> Values;  ///< offset and size of each value
    size_t FormatsAt = 0;
  };
  static TLayout ReadLayout(const TxBaseRecord& record);
  /// Gives every cell the place `map` answers (row -1: the cell goes), all checked before any
  /// record changes.
  template <class TMap>
  void Remap(TMap&& map);
};
/// SORT, SORTDATA, AUTOFILTERINFO, FILTERMODE, AUTOFILTER, AUTOFILTER12, DROPDOWNOBJIDS. The
/// autofilter's own records hold no cell positions (its criteria count columns from the
/// filter's first one): its cells are the sheet's filter-database name and its arrows are
/// drawing objects, both of which follow cells themselves, and the sheet rebuilds the arrows
/// when the filter's columns change or its header is moved in part, renumbers the criteria when
/// columns shift through every row of the filter, and refuses the edits that would delete the
/// header cell of a column its criteria stand for (those of AUTOFILTER12 too, whose cells follow
/// as the header's do). SORT keeps only the sort dialog's last keys, as the captions it showed, and
/// holds no cell positions. The range a SORTDATA sorts and the cells of its keys follow inserted,
/// deleted and moved cells (FollowSortStates). Records of other kinds, and a SORTDATA or
/// AUTOFILTER12 too short for what it names, hold cells this model does not read: while they are
/// held, cell edits are refused.
class TSortAndFilter : public TSheetObjectRecords {
 public:
  static constexpr uint16_t kAutoFilterInfo = 0x009D;  ///< AUTOFILTERINFO: the filter's columns
  static constexpr uint16_t kAutoFilter = 0x009E;      ///< AUTOFILTER: criteria of one column
  static constexpr uint16_t kAutoFilter12 = 0x087E;    ///< AUTOFILTER12: newer criteria
  static constexpr uint16_t kDropDownObjIds = 0x0874;  ///< DROPDOWNOBJIDS: the arrows' ids

  void CheckMovable() const override;
  /// Sort states follow (see FollowSortStates), and so do the sort dialog's keys that name
  /// columns or rows (see TSortKeys).
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// XLS error 26 naming `what` when a SORTDATA of `records` does not read.
  static void CheckSortStates(const TSheetObjectRecords& records, const char16_t* what);
  /// The SORTDATA records of `records` follow `rows` rows inserted (negative: deleted) at
  /// range.Top inside the columns of `range`, or `cols` columns at range.Left inside its rows.
  /// A sorted range that the shifted band crosses whole shifts, grows or shrinks with its keys;
  /// one the band crosses only in part stays as it is, as a table does; a key whose cells are all
  /// deleted goes, and a sort state whose range (or every key) goes, goes. XLS error 26 naming
  /// `what` when a SORTDATA does not read, before anything changes.
  static void FollowSortStates(TSheetObjectRecords& records, const TXlsCellRange& range,
                               int32_t rows, int32_t cols, const char16_t* what);
  /// The same when the cells of `range` move by the offsets: a sorted range wholly inside moves
  /// with its keys, one the moved cells land on wholly goes, any other stays.
  static void FollowSortStatesMoved(TSheetObjectRecords& records, const TXlsCellRange& range,
                                    int32_t rowOffset, int32_t colOffset, const char16_t* what);
  /// The number of columns of the autofilter; -1 when the sheet has none.
  int32_t FilterColumnCount() const;
  /// Gives the AUTOFILTERINFO record the column count, adding the record in its place (before
  /// the criteria) when there is none.
  void SetFilterColumnCount(int32_t count);
  /// The records every sheet must hold here: none. Criteria read without the AUTOFILTERINFO that
  /// counts the filter's columns stay as read: supplying one would announce a filter whose cells
  /// no filter-database name gives.
  void EnsureRequiredRecords() {}
  /// The autofilter goes: its AUTOFILTERINFO, FILTERMODE, criteria, the list of its arrows' ids
  /// and its sort state. The sheet's own sort records stay.
  void RemoveAutoFilter();
  /// The column (counted from the first of `filter`) a criterion for `column` stands for once
  /// `cols` columns were inserted (negative: deleted) at column `first` across the filter's rows;
  /// -1 when its column is deleted.
  static int32_t CriterionColumnAfter(const TXlsCellRange& filter, int32_t first, int32_t cols,
                                      int32_t column);
  /// The column of each AUTOFILTER and AUTOFILTER12 criterion, counted from the filter's first
  /// column (0-based).
  std::vector<int32_t> CriteriaColumns() const { return CriteriaColumnsOf(*this); }
  /// The same for the criteria among `records` (a custom view's filter keeps its own).
  static std::vector<int32_t> CriteriaColumnsOf(const TSheetObjectRecords& records);
  /// The column `record` holds criteria for when it is an AUTOFILTER or AUTOFILTER12 long
  /// enough to name it; -1 otherwise.
  static int32_t CriterionColumnOf(const TxBaseRecord& record);
  /// XLS error 26 naming `what` when an AUTOFILTER12 of `records` is too short for what it names.
  static void CheckFilterCells(const TSheetObjectRecords& records, const char16_t* what);
  /// Gives the cells each AUTOFILTER12 of `records` names the place `place` answers (null: they
  /// stay); XLS error 49 or 50, before anything changes, for a place off the sheet's grid.
  template <class TPlace>
  static void FollowFilterCells(TSheetObjectRecords& records, TPlace&& place);
  /// The cells each AUTOFILTER12 of `records` that names cells names now, to be given back with
  /// PutFilterCells when an edit leaves the filter's header where it was.
  static std::vector<std::pair<TxBaseRecord*, TXlsCellRange>> FilterCellsOf(
      TSheetObjectRecords& records);
  static void PutFilterCells(const std::vector<std::pair<TxBaseRecord*, TXlsCellRange>>& cells);

 private:
  /// AUTOFILTER12: a future-record header whose flags say (bit 0) that the 8 bytes after them
  /// name cells (first and last row, first and last column: 16 bits each), then the column of
  /// the filter its criteria stand for.
  static constexpr int32_t kFrtFlagsAt = 2;
  static constexpr int32_t kFrtNamesCells = 0x0001;
  static constexpr int32_t kFrtCellsAt = 4;
  static constexpr int32_t kAutoFilter12EntryAt = 12;
  static constexpr int32_t kAutoFilter12Size = 14;
  /// Gives each caption of the sort dialog's keys (SORT) that names a column (row) the one
  /// `place` answers for the whole column (row); see TSortKeys.
  template <class TPlace>
  void FollowSortKeys(TPlace&& place);
};
/// DCONN and its name, binary and reference records.
class TDConn : public TSheetObjectRecords {};
/// USERSVIEWBEGIN..USERSVIEWEND blocks. Each block's USERSVIEWBEGIN starts with the view's
/// 16-byte identity, which records kept elsewhere in the section use to name their view.
class TCustomViewList : public TSheetObjectRecords {
 public:
  static constexpr uint16_t kViewBegin = 0x01AA;  ///< USERSVIEWBEGIN: opens a view's block
  static constexpr uint16_t kViewEnd = 0x01AB;    ///< USERSVIEWEND: closes it
  static constexpr size_t kGuidSize = 16;

  /// Appends a record as read, noting the blocks it opens and closes.
  void Add(TRecordPtr<TxBaseRecord> record) override;
  /// While the section loads: true when the last block added has no USERSVIEWEND yet.
  bool IsViewOpen() const { return open_; }
  /// While the section loads: adds `record` to the block of the view whose identity is `guid`,
  /// at the end of the block still open, else (at FinishLoading) before that block's
  /// USERSVIEWEND. False, and `record` left as it is, when no block added has that identity.
  bool AddToView(TByteSpan guid, TRecordPtr<TxBaseRecord>& record);
  /// Puts the records AddToView gave closed blocks into them, all in one pass, so that many of
  /// them cost no more than the list's length; then forgets the blocks noted while loading.
  void FinishLoading();

  /// Where one view's records stand in the list: from its USERSVIEWBEGIN at First up to, not
  /// including, End (past its USERSVIEWEND; where the next block begins, or the list's end, for a
  /// block whose end is missing). First is -1 for no view.
  struct TBlock {
    int32_t First = -1;
    int32_t End = -1;
    bool IsNull() const { return First < 0; }
  };
  /// The block of the first view whose identity is `guid` (16 bytes); a null block when no view
  /// has it.
  TBlock Find(TByteSpan guid) const;

  /// What a view keeps of the sheet follows the sheet's own: its manual page breaks and frozen
  /// panes follow whole rows and columns inserted or deleted; the sort state of its filter
  /// follows (TSortAndFilter::FollowSortStates), and so do the cells its newer filter criteria
  /// (AUTOFILTER12) name; its split (not frozen) panes, top-left cell and selection stay, as the
  /// sheet's window does. The columns its criteria stand for are the sheet's to keep
  /// (TSheet::CheckAutoFilterFollows). A sort state or AUTOFILTER12 that does not read refuses
  /// such edits with XLS error 26.
  void CheckMovable() const override;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// Takes out of every view the filter criteria (AUTOFILTER, AUTOFILTER12) whose column,
  /// counted from the filter's first, `lost` answers true for; a view left without criteria no
  /// longer says its rows are filtered. The other criteria keep their columns. Never raises.
  void DropCriteria(const std::function<bool(int32_t column)>& lost);
  void InsertRows(int32_t first, int32_t count) override { ShiftLines(true, first, count); }
  void InsertCols(int32_t first, int32_t count) override { ShiftLines(false, first, count); }
  void DeleteRows(int32_t first, int32_t count) override { ShiftLines(true, first, -count); }
  void DeleteCols(int32_t first, int32_t count) override { ShiftLines(false, first, -count); }

 private:
  /// The position of each block's USERSVIEWBEGIN by the view's identity (the first of a kind).
  std::unordered_map<std::string, size_t> begins_;
  /// The position of the last USERSVIEWBEGIN added.
  size_t lastBegin_ = 0;
  bool open_ = false;
  /// Records for closed blocks, with the position of their block's USERSVIEWBEGIN.
  std::vector<std::pair<size_t, TRecordPtr<TxBaseRecord>>> pending_;
  /// `count` rows (columns) inserted at `first`, deleted when negative, in every view's breaks.
  /// XLS error 49 or 50 for a break pushed off the grid, before any view changes.
  void ShiftBreaks(bool rows, int32_t first, int32_t count);
  /// The same for the frozen panes of every view: as TPaneRecord::ArrangeInsertRange does.
  void ShiftFrozenPanes(bool rows, int32_t first, int32_t count);
  void ShiftLines(bool rows, int32_t first, int32_t count) {
    ShiftBreaks(rows, first, count);
    ShiftFrozenPanes(rows, first, count);
  }
};
/// Query-table record blocks: QSI (one query table's settings and the name of its cells, a
/// defined name) and the records behind it that make up the same query table (IsQueryRecord):
/// its query and connection, its fields, its tag and its sort state (SORTDATA). A block is kept
/// whole, so that it is written in one piece and goes with copies of the sheet. The query
/// table's cells follow edits through its name, as a formula's reference does; its sort state
/// follows as the sheet's does (TSortAndFilter::FollowSortStates); the other records name
/// fields and connections, not cells. A sort state that does not read refuses such edits with
/// XLS error 26. That the columns keep their fields is the sheet's to check
/// (TSheet::CheckXlsQueryTablesFollow).
class TQueryTableList : public TCellFollowingObject {
 public:
  static constexpr uint16_t kQsi = 0x01AD;  ///< QSI: a query table and the name of its cells

  /// Whether `record` belongs to the query table whose QSI stands before it (with only such
  /// records between them): DBQUERY with its texts (SXSTRING), DBQUERYEXT, EXTSTRING, TXTQRY,
  /// OLEDBCONN (its query and connection), QSIR and QSIF (its fields), QSISXTAG and SXADDL (its
  /// tag and additions) and a query's SORTDATA.
  static bool IsQueryRecord(const TxBaseRecord& record);

  void CheckMovable() const override;
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  /// The name of the cells of each query table, in the order read; empty for a QSI whose name
  /// runs past its record.
  std::vector<UString> CellNames() const;
  /// For each query table, in the order of CellNames: whether it holds field records (QSIR,
  /// QSIF), which tie its fields to its columns.
  std::vector<bool> FieldsHeld() const;
  /// The fields of query table `table` (in the order of CellNames): none when it holds no field
  /// records, or they do not read (TXlsQueryFields::Read), or stand apart from one another (a
  /// QSIR and its QSIF records follow one another, nothing between).
  std::optional<TXlsQueryFields> FieldsOf(size_t table) const;
  /// The fields of query table `table` over `cells` (before the edit) follow `cols` columns
  /// inserted (positive) or deleted (negative) at column `at`, which lies among its cells: each
  /// inserted column takes a field added by hand, each deleted column's field goes. The fields
  /// fill the columns left to right, one each, between the extra columns their QSIR counts
  /// (inside the cells, or outside them when there are as many columns as fields). Columns
  /// inserted or deleted among the extra columns change the count on their side and leave the
  /// fields as they are; a column inserted at the first or past the last field's column takes a
  /// field. False, with nothing changed, when the fields do not read or do not fill the columns
  /// so.
  bool FollowColumns(size_t table, const TXlsCellRange& cells, int32_t at, int32_t cols);
  /// The fields of the query filling table `listId`, whose columns were just inserted or
  /// deleted (`columns`: the ids of its columns now, left to right), follow them: a deleted
  /// column's field goes, a column without a field takes one added by hand. False, with nothing
  /// changed, when no one query fills the table, or its fields would not then fill the columns
  /// one each in order (ListFieldsFollow).
  bool FollowListColumns(uint32_t listId, const std::vector<uint32_t>& columns);
  /// Whether FollowListColumns could follow table `listId` to `columns`: nothing fills it, or
  /// the fields of the query filling it tie each to a column, in order, and can take new ones.
  bool ListFieldsFollow(uint32_t listId, const std::vector<uint32_t>& columns) const;
  /// The query table (in the order of CellNames) whose fields read and fill table `listId`'s
  /// columns (TXlsQueryFields::ListId); nothing when none does, or more than one claims it.
  std::optional<size_t> TableOfList(uint32_t listId) const;
  /// Query table `table` (in the order of CellNames), whose fields read, takes the records of
  /// `fields` in place of its field records.
  void PutFields(size_t table, const TXlsQueryFields& fields);
  /// Removes each query table whose place in the order of CellNames `going` marks true: its QSI
  /// with every record behind it up to the next QSI.
  void RemoveTables(const std::vector<bool>& going);
  /// Moves the query tables' tags (QSISXTAG of a query table) that `others` holds behind the
  /// records of the query table each names: the one query table whose QSI has the tag's name
  /// and that holds no tag yet. A tag that cannot be told whose it is (no query table or more
  /// than one of its name, one tagged already) stays in `others`, as does everything else, in
  /// order. Costs the length of both lists.
  void AdoptTags(TSheetObjectRecords& others);

 private:
  static bool IsFieldRecord(const TxBaseRecord& record) {
    return record.Id == TXlsQueryFields::kQsir || record.Id == TXlsQueryFields::kQsif;
  }
  /// Where the field records of query table `table` stand: the first, and how many the block
  /// holds in all (Count 0: none).
  struct TFieldSpan {
    size_t First = 0;
    size_t Count = 0;
  };
  TFieldSpan FieldSpanOf(size_t table) const;
};

/// What the drawing of a cell's comment is made of (TSheet::GetCommentProperties).
struct TCommentProperties {
  /// The drawing object (OBJ id) that shows the comment's box and text.
  int32_t ObjectId = 0;
  /// The box is shown all the time, not only while the cell is pointed at.
  bool Shown = false;
  UString Author;
  /// The cells (0-based) the box lies over; the null range when the drawing does not say.
  TXlsCellRange Box = TXlsCellRange::Null();
};

/// NOTE records: the anchor cell of each comment. Rows with notes count as used and keep their
/// ROW records. A note whose cell is deleted or cleared, or that moved cells land on, goes with
/// its drawing object: the sheet removes both (ObjectIdsWhere, RemoveWhere) before the list
/// follows the edit.
class TNoteList : public TCellFollowingObject {
 public:
  /// Which notes an edit takes away, by their 0-based row and column.
  using TCellTest = std::function<bool(int32_t row, int32_t col)>;
  /// The drawing object ids of the notes `lost` accepts.
  std::vector<int32_t> ObjectIdsWhere(const TCellTest& lost) const;
  /// Removes the notes `lost` accepts; returns how many went.
  int32_t RemoveWhere(const TCellTest& lost);
  /// The notes an edit takes away: those whose cell is deleted (ArrangeInsertRange with negative
  /// counts), landed on by moved cells (MoveRange), or cleared (ClearRange). `range` is kept by
  /// reference: the test lives no longer than the edit.
  static TCellTest LostByInsert(const TXlsCellRange& range, int32_t rows, int32_t cols);
  static TCellTest LostByMove(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset);
  static TCellTest LostByClear(const TXlsCellRange& range);
  /// True when some note is anchored in `row` (0-based).
  bool HasNotes(int32_t row) const;
  /// The 0-based rows and columns covered by notes; false when there are none.
  bool NotesBounds(int32_t& top, int32_t& bottom, int32_t& left, int32_t& right) const;
  /// A note still in the deleted or cleared cells, or where moved cells land, raises XLS error
  /// 30 (the sheet removes such notes first), nothing changed. Copies of cells do not copy notes.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  void ClearRange(const TXlsCellRange& range) override;

 protected:
  bool InRange(const TxBaseRecord& record, const TXlsCellRange& range) const override;

 private:
  /// Gives every note the cell `place` answers (-1 row: the note would be lost, error 30),
  /// all checked before any changes.
  template <class TPlace>
  void Relocate(TPlace&& place);
};

/// HLINK records with the HLINKTOOLTIP records that follow them. Both start with the 0-based
/// range first row, last row, first column, last column (the tooltip after its 2-byte id); a
/// link whose cells are all deleted goes with its tooltip, one partly deleted shrinks.
class THLinkList : public TCellFollowingObject {
 public:
  /// A link over columns (rows) that all shift moves, grows or shrinks with them; one only
  /// partly inside the shifted band stays where it is. A link whose cells all go goes too.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rows, int32_t cols) override;
  void CopyRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset) override;
  void MoveRange(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) override;
  void ClearRange(const TXlsCellRange& range) override;

 protected:
  bool InRange(const TxBaseRecord& record, const TXlsCellRange& range) const override;

 private:
  static int32_t RangeOffset(const TxBaseRecord& record);
  /// The link's cells (a null range for a record too short to hold them).
  static TXlsCellRange LinkRange(const TxBaseRecord& record);
  static void SetLinkRange(TxBaseRecord& record, const TXlsCellRange& range);
  /// Gives every link the range `map` answers (a null range: the link and its tooltip go), all
  /// checked before any changes.
  template <class TMap>
  void Remap(TMap&& map);
};

/// One manual page break: before `Pos` (a row or column), over `From`..`To` of the other axis.
struct TPageBreak {
  int32_t Pos = 0;
  int32_t From = 0;
  int32_t To = 0;
};

/// Manual page breaks of one direction, read from and written as their BIFF8 record (the
/// breaks sorted by position, at most 1,026 per record as the format allows, so a file may
/// hold several records that are merged on load).
class TPageBreakList {
 public:
  /// `rows`: horizontal breaks (HORIZONTALPAGEBREAKS, before rows); else vertical.
  explicit TPageBreakList(bool rows) : rows_(rows) {}
  /// Adds the breaks of a record's data (count, then 6 bytes each); a count beyond the data
  /// raises XLS error 14.
  void LoadFromData(TByteSpan data);
  void Add(const TPageBreak& b) { breaks_.push_back(b); }
  int32_t Get_Count() const { return static_cast<int32_t>(breaks_.size()); }
  const TPageBreak& Get_Item(int32_t i) const { return breaks_.at(static_cast<size_t>(i)); }
  void Clear() { breaks_.clear(); }
  void CopyFrom(const TPageBreakList& source) {
    if (&source != this) breaks_ = source.breaks_;
  }
  /// Writes the breaks inside `range` (null: all) as one record; nothing without breaks. With
  /// more breaks than one record holds XLS error 36 when the save data asks to raise, else the
  /// first 1,026 are written.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                    const TXlsCellRange& range = TXlsCellRange::Null()) const;
  int64_t TotalSize(const TXlsCellRange& range = TXlsCellRange::Null()) const;
  /// Breaks at or after `first` move by `count`; the span of the other axis stays.
  void InsertRows(int32_t first, int32_t count) { ShiftAlong(true, first, count, true); }
  void InsertCols(int32_t first, int32_t count) { ShiftAlong(false, first, count, true); }
  /// The data of one record holding every break (at most the breaks one record holds).
  TBytes RecordData() const;
  /// Breaks inside the deleted rows (columns) go; later ones move back.
  void DeleteRows(int32_t first, int32_t count) { ShiftAlong(true, first, count, false); }
  void DeleteCols(int32_t first, int32_t count) { ShiftAlong(false, first, count, false); }

  static constexpr int32_t kMaxBreaksPerRecord = 1026;

 private:
  std::vector<TPageBreak> Selected(const TXlsCellRange& range) const;
  void ShiftAlong(bool rowsChanged, int32_t first, int32_t count, bool insert);

  bool rows_;
  std::vector<TPageBreak> breaks_;
};

class THPageBreakList : public TPageBreakList {
 public:
  THPageBreakList() : TPageBreakList(true) {}
};
class TVPageBreakList : public TPageBreakList {
 public:
  TVPageBreakList() : TPageBreakList(false) {}
};
