#pragma once
// The cells that what a package sheet keeps as read names: its hyperlinks (the kept `hyperlinks`
// element), its comments (the comments part) with their boxes (the legacy drawing), and the
// anchors of its drawing's pictures, shapes and charts. The package layer reads these places when
// it loads the sheet and writes them back into the kept XML when it saves it; between the two,
// the sheet's structural edits move them as they move the notes, links and drawing objects of a
// sheet read from an XLS file, so that the kept XML follows its cells.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/sheet/FilterCriteria.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

/// One place kept XML names: the cells (0-based) it covers now and those it covered when read.
struct TKeptAnchor {
  TXlsCellRange Cells = TXlsCellRange::Null();
  TXlsCellRange Read = TXlsCellRange::Null();
  /// Every row (column) it covered was deleted: it shrank to the line where they were, and its
  /// offsets inside that row (column) are 0.
  bool RowsCollapsed = false;
  bool ColsCollapsed = false;
  /// How an object follows inserted, deleted and moved cells: one that keeps its place stays
  /// where it is drawn; one that keeps its size moves with its first cell and spans as many rows
  /// and columns as before. Neither, it moves and sizes with its cells, as a two-cell anchor.
  bool KeepsPlace = false;
  bool KeepsSize = false;

  static TKeptAnchor Of(const TXlsCellRange& cells) { return TKeptAnchor{cells, cells}; }
  /// An edit took it away: a save leaves its element out.
  bool IsGone() const { return Cells.IsNull(); }
  bool IsChanged() const { return Cells != Read || RowsCollapsed || ColsCollapsed; }
};

/// A comment: its cell and, when the legacy drawing shows its box, the box's anchor.
struct TKeptNote {
  TKeptAnchor Cell;
  TKeptAnchor Box;  ///< null cells when no box was read
};

/// A formula kept XML holds (a chart's series or title, a conditional format's or validation's
/// condition, a control's linked cell or list, a sparkline group's date axis): its text as read
/// and, when it reads, its tokens, which follow edits as a cell's formula does.
struct TKeptFormula {
  UString Text;
  std::optional<TParsedTokenList> Tokens;
  /// An edit reached it: a save writes its tokens' text in place of the text read.
  bool Edited = false;
  /// What an edit or a copy it cannot follow names, when not that of its list (an extension
  /// entry's address).
  UString What;
};

/// Kept formula text read into tokens and written back: one way for every formula the model
/// keeps as text (package charts, controls, rules, links' places, XLS links' marks).
struct TKeptFormulaText {
  /// `text` (without its '=') as read for sheet `sheetIndex`. One that does not read keeps its
  /// text only. A link the workbook does not hold does not read: as #REF! it would be written
  /// over the text.
  static TKeptFormula Parse(const UString& text, const TFormulaContext& formulas,
                            int32_t sheetIndex);
  /// As Parse, with tokens only for text that reads as one reference to cells (a defined name
  /// or other text keeps its text only): the place a link points at.
  static TKeptFormula ParsePlace(const UString& text, const TFormulaContext& formulas,
                                 int32_t sheetIndex);
  /// The text to write for a formula an edit reached; none when it stays as read (not reached,
  /// not writable, or written the same). One that does not read gives its text when a rename of
  /// a sheet it names rewrote it.
  static std::optional<UString> EditedText(const TKeptFormula& f, const TFormulaContext& formulas);
};

/// A list of ranges that an extension entry the model does not read writes (TXlsxEntryPlaces):
/// the cells (0-based) it names now and as read (none now: its entry went with its cells). It
/// follows shifted and moved cells as a rule's ranges do; copies of cells leave it alone, as
/// what it stands for is not known.
struct TKeptRanges {
  /// "extension list entry" and the entry's address: what an edit it cannot follow names.
  UString What;
  std::vector<TXlsCellRange> Cells;
  std::vector<TXlsCellRange> Read;
  /// Written as one range (a `ref`).
  bool OneRange = false;
};

/// The places content kept inside a row or a cell names cells by (TXlsxEntryPlaces over each of
/// its fragments, in order): lists of ranges and formulas, which follow edits as an extension
/// entry's do. Copies of that content name the same cells and share them
/// (TCellList::TKeptXml::PlacesId).
struct TKeptContentPlaces {
  int32_t Id = -1;
  std::vector<TKeptRanges> Ranges;
  std::vector<TKeptFormula> Formulas;
};

/// A conditional format or a validation kept as read (the sheet's own element or the newer form
/// of its extension list): the cells its list of ranges names, its formulas, and the
/// differential formats its rules name. Its ranges and formulas follow edits as those of the
/// conditional formats and validations of an XLS sheet do (TRangeListEdit).
struct TKeptRule {
  /// "conditional formats" or "data validations": what an edit it cannot follow names.
  UString What;
  /// The cells (0-based) now, and as read; none when an edit took them all (the rule goes).
  std::vector<TXlsCellRange> Cells;
  std::vector<TXlsCellRange> Read;
  /// In the order the XML holds them; a formula that does not read refuses edits of its sheet.
  std::vector<TKeptFormula> Formulas;
  /// The differential format of each rule that names one, in order.
  std::vector<int32_t> DxfIds;
  /// The DxfIds are another workbook's now (a copy of the sheet went there).
  bool DxfsChanged = false;
  /// Each of its cells is an object of its own (a sparkline): its formulas are not read for a
  /// first cell, and a copy of its cell elsewhere becomes another rule, placed after it, whose
  /// relative references are offset as the copy is.
  bool OneCellEach = false;
  /// Made by an edit (such a copy): the kept XML holds no element of it yet.
  bool Added = false;
  /// A conditional format's element as read (UTF-8): what its rules are. Its cells and formulas
  /// as they are now are the fields above, in the order the element holds its formulas.
  std::string Xml;

  bool IsGone() const { return Cells.empty(); }
};

/// The link a linked OLE object of the kept `oleObjects` names its source by ("[2]!'item'"): the
/// number of a link of the workbook, then the item taken from it, quoted or not.
struct TKeptOleLink {
  /// The `link` attribute as the kept XML holds it (unescaped).
  UString Read;
  /// The book of the workbook's references a copy from another workbook pointed it at, which a
  /// save writes by its link number in place of the one read; -1 while it names the link read.
  int32_t Book = -1;

  /// The link number (1-based) and the item of a `link` text; false when it is not of that form.
  static bool Parse(UStringView link, int32_t& number, UString& item);
  /// `link` naming link `number` instead, its item as written.
  static UString Renumbered(UStringView link, int32_t number);
};

/// The sort state an autofilter keeps as read: the cells it names now and as read (they follow
/// edits as a SORTDATA's do), and the differential format each key names (sorting by a cell or
/// font colour; -1 for a key that names none).
struct TKeptSort {
  TSortStateCells Cells;
  TSortStateCells Read;
  std::vector<int32_t> DxfIds;
  /// The DxfIds are another workbook's now (a copy of the sheet went there).
  bool DxfsChanged = false;

  bool IsChanged() const { return Cells != Read || DxfsChanged; }
};

/// The autofilter a package sheet keeps as read: its cells (the header its first row), the
/// columns its criteria stand for, counted from its first (now and as read: columns inserted or
/// deleted before them inside the filter renumber them; -1 for one that went with its header
/// cell, which a save takes out), and its sort state.
struct TKeptFilter {
  TKeptAnchor Cells;
  std::vector<int32_t> Criteria;
  std::vector<int32_t> CriteriaRead;
  /// What each criterion (as read, in order) keeps, as the criteria evaluator takes it; none for
  /// one it cannot work out (TKeptFilterCriteria::Read).
  std::vector<std::optional<TFilterCriterion>> Conditions;
  std::optional<TKeptSort> Sort;
  /// The differential format each colour criterion names, in order.
  std::vector<int32_t> DxfIds;
  /// The DxfIds are another workbook's now (a copy of the sheet went there).
  bool DxfsChanged = false;

  bool IsChanged() const {
    return Cells.IsChanged() || Criteria != CriteriaRead || DxfsChanged ||
           (Sort && Sort->IsChanged());
  }
};

class TXlsxKeptAnchors {
 public:
  /// The `hyperlink` elements of the kept `hyperlinks` element, in order.
  std::vector<TKeptAnchor> Links;
  /// The place inside the workbook each of Links points at (its `location`), in the same order:
  /// tokens only for one that reads as a reference to cells, which follow edits, renames and
  /// deletions of the sheet it names as a chart's formula does; a defined name or other text
  /// has none and stays as read.
  std::vector<TKeptFormula> LinkLocations;
  /// The `comment` elements of the comments part, in order.
  std::vector<TKeptNote> Notes;
  /// The one- and two-cell anchors of the drawing part, in order (absolute anchors name no
  /// cells and are not listed). A one-cell anchor's cells are its top-left cell.
  std::vector<TKeptAnchor> Shapes;
  /// Which shapes are the only choice of their place (not inside alternative content, where
  /// the choice and its fallback stand for one object): those a clear of their cells removes.
  std::vector<bool> ShapeRemovable;
  /// The formulas of the charts the drawing shows, in the order of the charts and of their
  /// formula elements.
  std::vector<TKeptFormula> ChartFormulas;
  /// The anchors (from and to cells) of the sheet's `controls`, in order; they follow edits as
  /// the drawing's shapes do, and stay when their cells are cleared (they stand among
  /// alternative content, as the fallback of the legacy drawing's shapes).
  std::vector<TKeptAnchor> Controls;
  /// The anchors of the shapes the legacy drawing shows for controls, in order.
  std::vector<TKeptAnchor> ControlShapes;
  /// The anchors of the sheet's OLE objects (those of the `objectPr` of each `oleObject` in the
  /// kept `oleObjects`, in order), and of the picture shapes the legacy drawing shows for them
  /// (an object without an `objectPr` stands only there), in order. They keep their place or
  /// size as their settings say, and stay when their cells are cleared (they stand among
  /// alternative content, as controls do); deleting all their cells leaves them at the edge, as
  /// the drawing's shapes.
  std::vector<TKeptAnchor> OleObjects;
  std::vector<TKeptAnchor> OleShapes;
  /// The links the linked OLE objects name, each text once (an object written for newer readers
  /// names it again in its fallback).
  std::vector<TKeptOleLink> OleLinks;
  /// The cell links and lists of the controls' properties parts (in the order of the parts and
  /// of their attributes), of the legacy drawing's control shapes (in order), and the date axes
  /// of the sparkline groups (in the order of the extension list).
  std::vector<TKeptFormula> ControlFormulas;
  std::vector<TKeptFormula> ControlShapeFormulas;
  /// The linked cells and lists (`linkedCell`, `listFillRange`) of the settings of the sheet's
  /// ActiveX controls in the kept `controls` element, in the order of that element and of their
  /// attributes, in every form a control is written in (the choice and what it falls back to).
  /// Renames of sheets reach them through the kept text (as the rest of that element), not
  /// through their tokens.
  std::vector<TKeptFormula> ActiveXFormulas;
  std::vector<TKeptFormula> AxisFormulas;
  /// The conditional formats and validations the sheet keeps as read, in the order of its
  /// elements.
  std::vector<TKeptRule> Rules;
  /// The lists of ranges and the formulas of the extension entries the model does not read, in
  /// the order of the list and of their text.
  std::vector<TKeptRanges> EntryRanges;
  std::vector<TKeptFormula> EntryFormulas;
  /// The places of the content kept inside rows and cells that names cells and reads, in the
  /// order of their ids.
  std::vector<TKeptContentPlaces> ContentPlaces;
  /// The kept `autoFilter`, when the sheet keeps one whose cells were read.
  std::optional<TKeptFilter> Filter;
  /// The kept element whose places could not be read ("hyperlinks", "drawing",
  /// "legacyDrawing", "conditionalFormatting", "dataValidations", "extLst"); empty when all were
  /// read.
  UString Unreadable;

  bool IsEmpty() const { return Links.empty() && Notes.empty() && Shapes.empty(); }
  /// Whether an edit moved or took away any place.
  bool IsChanged() const;

  /// XLS error 26 naming the kept element whose places could not be read, the rules holding a
  /// formula that cannot follow edits (one that does not read, TRangeListEdit::TokensCanFollow),
  /// or the controls or sparklines holding a formula that does not read.
  void CheckMovable() const;
  /// `rows` rows inserted (negative: deleted) at range.Top inside the columns of `range`, or
  /// `cols` columns at range.Left inside its rows. Links and comments whose cells all go go with
  /// them; shapes and comments' boxes shrink to the line where their cells were, objects keep
  /// their place or size as TKeptAnchor says; the autofilter
  /// grows or shrinks with rows and columns shifted across it whole, and goes with its header
  /// row (the sheet checked it may follow: TSheet::CheckAutoFilterFollows), its criteria
  /// renumbered with columns inserted or deleted before theirs; its sort state follows as
  /// TSortStateCells says. XLS error 49 or 50,
  /// nothing changed, when a place would be pushed off the sheet.
  void Shift(const TXlsCellRange& range, int32_t rows, int32_t cols);
  /// The autofilter's criteria that `lost` marks (one mark per criterion, in order) go, and the
  /// keys of its sort state on their columns with them; the others keep their columns. Run
  /// before the edit that takes their header cells shifts the filter. Never raises.
  void DropFilterCriteria(const std::vector<bool>& lost);
  /// The cells of `range` moved by the offsets: links, comments, shapes and the autofilter
  /// inside go along (but objects keeping their place); links and comments where the cells land
  /// go. Errors as Shift.
  void Move(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset);
  /// The cells of `range` cleared: links and comments inside go, and shapes wholly inside (but
  /// those among alternative content).
  void Clear(const TXlsCellRange& range);
  /// The rules' ranges as `edit` leaves them (a rule whose cells all go goes), and their formulas'
  /// tokens (TRangeListEdit::FollowFormula: read again from the first cell the edit leaves); all
  /// worked out before any changes. XLS error 26 naming the rules when a rule the edit changes
  /// holds a formula that cannot follow; rules the edit leaves as they are are not looked at
  /// (edits that shift or move cells run CheckMovable first).
  void FollowRules(const TRangeListEdit& edit);
  /// The extension entries' lists of ranges as `edit` (a shift or a move) leaves them, all worked
  /// out before any changes. An entry that names cells by lists of ranges only and loses all of
  /// them goes: its lists are left without cells and a save leaves it out. XLS error 26 naming
  /// the entry when the edit would take all the cells of a list away from one that names more
  /// (other cells, formulas: what it holds for them is not known, so it is not dropped), or
  /// leave a `ref` more than one range; 49 or 50 when a range would be pushed off the sheet.
  void FollowEntries(const TRangeListEdit& edit);
  /// The same for the lists of ranges of the content kept inside rows and cells whose places are
  /// `staying` (sorted ids: the content the edit leaves; that of the others goes with its row
  /// or cell).
  void FollowContent(const TRangeListEdit& edit, const std::vector<int32_t>& staying);
  /// The places of the content numbered `id`; null when there are none.
  const TKeptContentPlaces* ContentPlacesOf(int32_t id) const;
  /// `rules` with each rule of one object per cell (a sparkline) that an edit gave more than one
  /// cell split: the first cell stays its own, each other becomes a rule after it (Added).
  static std::vector<TKeptRule> SplitCopies(std::vector<TKeptRule> rules);
  /// Gives every formula of the objects on the sheet (charts, controls, sparkline groups' date
  /// axes) that reads the tokens `edit` leaves, all worked out before any changes (an error of
  /// `edit` leaves them all as they were).
  void EditObjectFormulas(const std::function<void(TParsedTokenList&)>& edit);
  /// Calls `visit` with each formula of the objects on the sheet and what an edit it cannot
  /// follow names ("charts", "controls", "sparklines", an extension entry by its address).
  void ForEachObjectFormula(
      const std::function<void(UStringView what, const TKeptFormula&)>& visit) const;
  /// The sheet went to another workbook: its links' locations stay as their text, which names
  /// the sheets of that workbook now.
  void LeaveLinkLocations();
  /// A table was renamed: the charts' formulas that name it take its new name.
  void RenameTable(UStringView oldName, UStringView newName);
  /// Columns of table `table` were renamed: the charts' formulas that name them by their old
  /// names take the new ones.
  void RenameTableColumns(UStringView table, const TColumnRenames& renames);
  /// The same for the chart formulas and the rules' formulas: edits of other sheets, names
  /// deleted, the sheet copied.
  void EditFormulas(const std::function<void(TParsedTokenList&)>& edit);
  /// Marks edited every formula of the objects and rules that reads and that `reached` answers
  /// true for, so that a save writes it from its tokens: what its text names was renamed (a sheet
  /// its references name), while its tokens stay as they are.
  void MarkFormulasEdited(const std::function<bool(const TParsedTokenList&)>& reached);
  /// Gives the differential formats of the rules and of the autofilter's colour criteria and sort
  /// keys the numbers `map` answers (the sheet went to another workbook, which took the formats
  /// along).
  void MapDxfIds(const std::function<int32_t(int32_t)>& map);
  /// XLS error 26 naming charts (controls, sparklines, the rules) when a chart's (another
  /// object's, a rule's) formula that does not read names the sheet called `sheetName`
  /// (FormulaNamesSheet): it could not follow that sheet's cells.
  void CheckChartsFollow(UStringView sheetName) const;
  /// XLS error 26 naming charts (controls, sparklines, the rules) when a formula that does not
  /// read names the sheet `from` in a way its text cannot follow a rename to `to` (an end of a
  /// range of sheets inside one quoted name).
  void CheckChartsFollowRename(UStringView from, UStringView to) const;
  /// The sheet `from` renamed `to`: each formula of the objects and rules that does not read and
  /// names it takes the new name in its text, marked edited so that a save writes that text.
  void RenameSheetInUnreadFormulas(UStringView from, UStringView to);
  /// Whether `formula` (a chart's formula text) names a cell of the sheet called `sheetName`,
  /// compared without regard to ASCII letter case.
  static bool FormulaNamesSheet(UStringView formula, UStringView sheetName);
  /// Whether kept XML text (UTF-8) names the sheet called `sheetName` in one of its attribute
  /// values or texts (FormulaNamesSheet); text that does not read as XML names it wherever the
  /// name stands in it.
  static bool XmlNamesSheet(std::string_view xml, UStringView sheetName);
};
