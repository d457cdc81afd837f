#include "workbook/model/sheet/XlsxKeptAnchors.h"

#include <algorithm>

#include "workbook/core/VzConsts.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace kept_anchors {

constexpr int32_t kErrNotMovable = 26;

// A package sheet holds cells up to its grid's last row and column (XLS messages 49 and 50).
void CheckOnGrid(const TXlsCellRange& r) {
  if (r.IsNull()) return;
  if (r.Top < 0 || r.Bottom > TVzConsts::Get_Max_Rows())
    XlsMessages::ThrowException(49, {r.Bottom + 1, TVzConsts::Get_MaxRowCount()});
  if (r.Left < 0 || r.Right > TVzConsts::Get_Max_Columns())
    XlsMessages::ThrowException(50, {r.Right + 1, TVzConsts::Get_MaxColCount()});
}

// Gives every place of `anchors` the cells `map` answers (places already gone stay gone).
template <class TMap>
void Remap(std::vector<TKeptAnchor>& anchors, TMap&& map) {
  for (TKeptAnchor& a : anchors) {
    if (a.IsGone()) continue;
    map(a);
    CheckOnGrid(a.Cells);
  }
}

// Gives each list of ranges of `lists` what `edit` leaves of it; XLS error 26 naming the list
// when all its cells would go (what it holds for them is not known, so it is not dropped) or a
// `ref` would split, 49 or 50 when a range would be pushed off the sheet.
void FollowRangeLists(std::vector<TKeptRanges>& lists, const TRangeListEdit& edit) {
  for (TKeptRanges& ranges : lists) {
    const std::vector<TXlsCellRange> after = edit.After(ranges.Cells);
    if (after.empty() || (ranges.OneRange && after.size() != 1))
      XlsMessages::ThrowException(kErrNotMovable, {ranges.What});
    for (const TXlsCellRange& r : after) CheckOnGrid(r);
    ranges.Cells = after;
  }
}

bool RangesChanged(const TKeptRanges& r) { return r.Cells != r.Read; }

// Calls `visit(what, formulas)` with each list of the formulas of objects on the sheet.
template <class TAnchors, class TVisit>
void ForEachObjectFormulaList(TAnchors& anchors, TVisit&& visit) {
  visit(u"charts", anchors.ChartFormulas);
  visit(u"controls", anchors.ControlFormulas);
  visit(u"controls", anchors.ControlShapeFormulas);
  visit(u"controls", anchors.ActiveXFormulas);
  visit(u"sparklines", anchors.AxisFormulas);
  visit(u"extension list entries", anchors.EntryFormulas);
  for (auto& content : anchors.ContentPlaces)
    visit(u"row and cell content kept as read", content.Formulas);
}

bool IsNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'.' || c == u'\\' || c > 0x7F;
}

}  // namespace kept_anchors

using kept_anchors::CheckOnGrid;
using kept_anchors::FollowRangeLists;
using kept_anchors::ForEachObjectFormulaList;
using kept_anchors::IsNameChar;
using kept_anchors::kErrNotMovable;
using kept_anchors::RangesChanged;
using kept_anchors::Remap;

bool TKeptOleLink::Parse(UStringView link, int32_t& number, UString& item) {
  // "[N]!" and the item, quoted ('' standing for ') or not.
  const size_t close = link.find(u"]!");
  if (link.size() < 4 || link[0] != u'[' || close == UStringView::npos) return false;
  number = 0;
  if (!rtl::TryStrToInt(link.substr(1, close - 1), number) || number < 1) return false;
  UStringView quoted = link.substr(close + 2);
  item.clear();
  if (quoted.size() >= 2 && quoted.front() == u'\'' && quoted.back() == u'\'') {
    quoted = quoted.substr(1, quoted.size() - 2);
    for (size_t i = 0; i < quoted.size(); ++i) {
      item += quoted[i];
      if (quoted[i] == u'\'' && i + 1 < quoted.size() && quoted[i + 1] == u'\'') ++i;
    }
  } else {
    item = UString(quoted);
  }
  return true;
}

UString TKeptOleLink::Renumbered(UStringView link, int32_t number) {
  const size_t close = link.find(u"]!");
  return u"[" + rtl::IntToStr(number) +
         UString(close == UStringView::npos ? UStringView(u"]!") : link.substr(close));
}

bool TXlsxKeptAnchors::IsChanged() const {
  auto changed = [](const TKeptAnchor& a) { return a.IsChanged(); };
  auto edited = [](const TKeptFormula& f) { return f.Edited; };
  auto ruleChanged = [&](const TKeptRule& r) {
    return r.Cells != r.Read || r.DxfsChanged || r.Added ||
           std::any_of(r.Formulas.begin(), r.Formulas.end(), edited);
  };
  bool formulasEdited = false;
  ForEachObjectFormulaList(*this, [&](UStringView, const std::vector<TKeptFormula>& formulas) {
    formulasEdited = formulasEdited || std::any_of(formulas.begin(), formulas.end(), edited);
  });
  formulasEdited =
      formulasEdited || std::any_of(LinkLocations.begin(), LinkLocations.end(), edited);
  return (Filter && Filter->IsChanged()) || formulasEdited ||
         std::any_of(EntryRanges.begin(), EntryRanges.end(), RangesChanged) ||
         std::any_of(ContentPlaces.begin(), ContentPlaces.end(),
                     [&](const TKeptContentPlaces& c) {
                       return std::any_of(c.Ranges.begin(), c.Ranges.end(), RangesChanged);
                     }) ||
         std::any_of(Rules.begin(), Rules.end(), ruleChanged) ||
         std::any_of(Controls.begin(), Controls.end(), changed) ||
         std::any_of(ControlShapes.begin(), ControlShapes.end(), changed) ||
         std::any_of(OleObjects.begin(), OleObjects.end(), changed) ||
         std::any_of(OleShapes.begin(), OleShapes.end(), changed) ||
         std::any_of(OleLinks.begin(), OleLinks.end(),
                     [](const TKeptOleLink& l) { return l.Book >= 0; }) ||
         std::any_of(Links.begin(), Links.end(), changed) ||
         std::any_of(Shapes.begin(), Shapes.end(), changed) ||
         std::any_of(Notes.begin(), Notes.end(),
                     [](const TKeptNote& n) { return n.Cell.IsChanged() || n.Box.IsChanged(); });
}

void TXlsxKeptAnchors::CheckMovable() const {
  if (!Unreadable.empty()) XlsMessages::ThrowException(kErrNotMovable, {Unreadable});
  // A control's or sparkline group's formula names its own sheet's cells without saying so: one
  // that does not read could not follow them. (A chart's names its sheets: CheckChartsFollow.)
  ForEachObjectFormula([&](UStringView what, const TKeptFormula& f) {
    if (!f.Tokens && what != u"charts")
      XlsMessages::ThrowException(kErrNotMovable, {UString(what)});
  });
  for (const TKeptRule& rule : Rules) {
    for (const TKeptFormula& f : rule.Formulas)
      if (!f.Tokens || !TRangeListEdit::TokensCanFollow(*f.Tokens))
        XlsMessages::ThrowException(kErrNotMovable, {rule.What});
  }
}

void TXlsxKeptAnchors::FollowRules(const TRangeListEdit& edit) {
  if (Rules.empty()) return;
  std::vector<TKeptRule> edited = Rules;
  for (TKeptRule& rule : edited) {
    if (rule.IsGone()) continue;
    const std::vector<TXlsCellRange> after = edit.After(rule.Cells);
    // A rule the edit leaves as it is need not be read: a copy elsewhere on the sheet does not
    // depend on a formula of it that does not parse.
    if (after == rule.Cells && !edit.Formula) continue;
    for (const TXlsCellRange& r : after) CheckOnGrid(r);
    for (TKeptFormula& f : rule.Formulas) {
      if (!f.Tokens || !TRangeListEdit::TokensCanFollow(*f.Tokens))
        XlsMessages::ThrowException(kErrNotMovable, {rule.What});
      if (after.empty()) continue;
      const TParsedTokenList before = *f.Tokens;
      try {
        // A sparkline's formulas are its own, not read for each cell of a list.
        if (rule.OneCellEach) {
          if (edit.Formula) edit.Formula(*f.Tokens);
        } else {
          edit.FollowFormula(*f.Tokens, rule.Cells, after);
        }
      } catch (const ETokenException&) {
        XlsMessages::ThrowException(kErrNotMovable, {rule.What});
      }
      f.Edited = f.Edited || !(*f.Tokens == before);
    }
    rule.Cells = after;
  }
  Rules = SplitCopies(std::move(edited));
}

void TXlsxKeptAnchors::FollowEntries(const TRangeListEdit& edit) {
  // The lists of one entry stand side by side, named by its address.
  std::vector<std::vector<TXlsCellRange>> after(EntryRanges.size());
  for (size_t i = 0; i < EntryRanges.size(); ++i) {
    const TKeptRanges& ranges = EntryRanges[i];
    if (ranges.Cells.empty()) continue;  // its entry went with an earlier edit
    after[i] = edit.After(ranges.Cells);
    if (ranges.OneRange && after[i].size() > 1)
      XlsMessages::ThrowException(kErrNotMovable, {ranges.What});
    for (const TXlsCellRange& r : after[i]) CheckOnGrid(r);
  }
  for (size_t first = 0; first < EntryRanges.size();) {
    const UString& what = EntryRanges[first].What;
    size_t end = first + 1;
    while (end < EntryRanges.size() && EntryRanges[end].What == what) ++end;
    bool anyLost = false, allLost = true;
    for (size_t i = first; i < end; ++i) {
      if (EntryRanges[i].Cells.empty()) continue;
      anyLost = anyLost || after[i].empty();
      allLost = allLost && after[i].empty();
    }
    // An entry naming cells by lists of ranges alone, all of whose cells go, describes nothing
    // any more and goes (a save leaves it out), as a rule whose cells all go does. One keeping
    // other cells, or formulas, holds something for the lost list that is not known here.
    const bool formulas = std::any_of(EntryFormulas.begin(), EntryFormulas.end(),
                                      [&](const TKeptFormula& f) { return f.What == what; });
    if (anyLost && (!allLost || formulas)) XlsMessages::ThrowException(kErrNotMovable, {what});
    first = end;
  }
  for (size_t i = 0; i < EntryRanges.size(); ++i)
    if (!EntryRanges[i].Cells.empty()) EntryRanges[i].Cells = std::move(after[i]);
}

void TXlsxKeptAnchors::FollowContent(const TRangeListEdit& edit,
                                     const std::vector<int32_t>& staying) {
  std::vector<TKeptContentPlaces> edited = ContentPlaces;
  for (TKeptContentPlaces& content : edited)
    if (std::binary_search(staying.begin(), staying.end(), content.Id))
      FollowRangeLists(content.Ranges, edit);
  ContentPlaces = std::move(edited);
}

const TKeptContentPlaces* TXlsxKeptAnchors::ContentPlacesOf(int32_t id) const {
  const auto found = std::lower_bound(
      ContentPlaces.begin(), ContentPlaces.end(), id,
      [](const TKeptContentPlaces& content, int32_t value) { return content.Id < value; });
  return found != ContentPlaces.end() && found->Id == id ? &*found : nullptr;
}

std::vector<TKeptRule> TXlsxKeptAnchors::SplitCopies(std::vector<TKeptRule> rules) {
  std::vector<TKeptRule> split;
  split.reserve(rules.size());
  for (TKeptRule& rule : rules) {
    if (!rule.OneCellEach || rule.Cells.size() < 2) {
      split.push_back(std::move(rule));
      continue;
    }
    // The first cell is the rule's own (copies land after it in the list); each other is a
    // copy whose relative references move as the copy did.
    const TXlsCellRange own = rule.Cells.front();
    std::vector<TKeptRule> copies;
    for (size_t i = 1; i < rule.Cells.size(); ++i) {
      TKeptRule copy = rule;
      // Read as nothing: a save writes the copy's cells into the element it makes of it.
      copy.Cells = {rule.Cells[i]};
      copy.Read.clear();
      copy.Added = true;
      for (TKeptFormula& f : copy.Formulas) {
        if (!f.Tokens) continue;
        TTokenManipulator::ArrangeInsertAndCopyRange(*f.Tokens, TXlsCellRange::Null(), 0, 0,
                                                     rule.Cells[i].Top - own.Top,
                                                     rule.Cells[i].Left - own.Left, TArrangeInfo());
        f.Edited = true;
      }
      copies.push_back(std::move(copy));
    }
    rule.Cells = {own};
    split.push_back(std::move(rule));
    for (TKeptRule& copy : copies) split.push_back(std::move(copy));
  }
  return split;
}

void TXlsxKeptAnchors::Shift(const TXlsCellRange& range, int32_t rows, int32_t cols) {
  if (rows == 0 && cols == 0) return;
  TXlsxKeptAnchors edited = *this;
  auto lose = [&](TKeptAnchor& a) {
    a.Cells = TCellsAfterEdit::Shifted(a.Cells, range, rows, cols);
  };
  // A shape whose cells all go shrinks to the line where they were, as a drawing object does.
  auto shrink = [&](TKeptAnchor& a) {
    const TXlsCellRange to = TCellsAfterEdit::Shifted(a.Cells, range, rows, cols);
    if (!to.IsNull()) {
      a.Cells = to;
      return;
    }
    if (rows != 0) {
      a.Cells.Top = a.Cells.Bottom = std::max(range.Top, 0);
      a.RowsCollapsed = true;
    }
    if (cols != 0) {
      a.Cells.Left = a.Cells.Right = std::max(range.Left, 0);
      a.ColsCollapsed = true;
    }
  };
  // An object keeping its size slides with its first cell, offsets and all; one keeping its
  // place stays where it is drawn.
  auto place = [&](TKeptAnchor& a) {
    if (a.KeepsPlace) return;
    if (!a.KeepsSize) {
      shrink(a);
      return;
    }
    const TXlsCellRange was = a.Cells;
    TKeptAnchor first =
        TKeptAnchor::Of(TXlsCellRange::Create(was.Top, was.Left, was.Top, was.Left));
    shrink(first);
    a.Cells = TXlsCellRange::Create(first.Cells.Top, first.Cells.Left,
                                    first.Cells.Top + (was.Bottom - was.Top),
                                    first.Cells.Left + (was.Right - was.Left));
  };
  Remap(edited.Links, lose);
  Remap(edited.Shapes, place);
  Remap(edited.Controls, place);
  Remap(edited.ControlShapes, place);
  Remap(edited.OleObjects, place);
  Remap(edited.OleShapes, place);
  if (edited.Filter && !edited.Filter->Cells.IsGone()) {
    TXlsCellRange& cells = edited.Filter->Cells.Cells;
    const TXlsCellRange before = cells;
    cells = TCellsAfterEdit::Shifted(before, range, rows, cols);
    // Rows deleted under its whole header take the filter away, as the sheet's own.
    const bool headerDeleted = rows < 0 && range.Left <= before.Left &&
                               range.Right >= before.Right && before.Top >= range.Top &&
                               before.Top < range.Top - rows;
    if (headerDeleted) cells = TXlsCellRange::Null();
    CheckOnGrid(cells);
    // Criteria count their columns from the filter's first: columns shifted across every row of
    // the filter renumber them (one whose column goes was refused beforehand); shifted in only
    // some of its rows, they leave the filter where it was, and its criteria as they were.
    if (cols != 0 && range.Top <= before.Top && range.Bottom >= before.Bottom &&
        range.Left <= before.Right) {
      for (int32_t& column : edited.Filter->Criteria) {
        if (column < 0) continue;  // gone with its header cell
        const int32_t after =
            TSortAndFilter::CriterionColumnAfter(before, range.Left, cols, column);
        if (after >= 0) column = after;
      }
    }
    if (std::optional<TKeptSort>& sort = edited.Filter->Sort)
      sort->Cells = sort->Cells.Shifted(range, rows, cols);
  }
  for (TKeptNote& note : edited.Notes) {
    if (note.Cell.IsGone()) continue;
    lose(note.Cell);
    CheckOnGrid(note.Cell.Cells);
    if (note.Cell.IsGone()) {
      note.Box.Cells = TXlsCellRange::Null();  // a comment's box goes with it
    } else if (!note.Box.IsGone()) {
      shrink(note.Box);
      CheckOnGrid(note.Box.Cells);
    }
  }
  *this = std::move(edited);
}

void TXlsxKeptAnchors::DropFilterCriteria(const std::vector<bool>& lost) {
  if (!Filter || Filter->Cells.IsGone()) return;
  const TXlsCellRange& cells = Filter->Cells.Cells;
  for (size_t i = 0; i < Filter->Criteria.size() && i < lost.size(); ++i) {
    int32_t& column = Filter->Criteria[i];
    if (column < 0 || !lost[i]) continue;
    // Sorting by the column stands for the criterion's column as much as the criterion does.
    if (std::optional<TKeptSort>& sort = Filter->Sort) {
      bool keyGone = false;
      for (TXlsCellRange& key : sort->Cells.Keys) {
        if (key.IsNull() || key.Left != cells.Left + column || key.Right != key.Left) continue;
        key = TXlsCellRange::Null();
        keyGone = true;
      }
      // A sort state left without keys sorts by nothing and goes, as one whose keys' cells go.
      if (keyGone && std::all_of(sort->Cells.Keys.begin(), sort->Cells.Keys.end(),
                                 [](const TXlsCellRange& key) { return key.IsNull(); }))
        sort->Cells.Range = TXlsCellRange::Null();
    }
    column = -1;
  }
}

void TXlsxKeptAnchors::Move(const TXlsCellRange& range, int32_t rowOffset, int32_t colOffset) {
  if (rowOffset == 0 && colOffset == 0) return;
  TXlsxKeptAnchors edited = *this;
  auto follow = [&](TKeptAnchor& a) {
    a.Cells = TCellsAfterEdit::Moved(a.Cells, range, rowOffset, colOffset);
  };
  // Shapes are not overwritten by cells moved onto theirs: only those inside the range move.
  auto carry = [&](TKeptAnchor& a) {
    if (!a.KeepsPlace && TCellsAfterEdit::Inside(a.Cells, range))
      a.Cells = TCellsAfterEdit::Moved(a.Cells, range, rowOffset, colOffset);
  };
  Remap(edited.Links, follow);
  Remap(edited.Shapes, carry);
  Remap(edited.Controls, carry);
  Remap(edited.ControlShapes, carry);
  Remap(edited.OleObjects, carry);
  Remap(edited.OleShapes, carry);
  // The sheet let only a move of the whole filter reach its header.
  if (edited.Filter && !edited.Filter->Cells.IsGone()) {
    carry(edited.Filter->Cells);
    CheckOnGrid(edited.Filter->Cells.Cells);
    if (std::optional<TKeptSort>& sort = edited.Filter->Sort)
      sort->Cells = sort->Cells.Moved(range, rowOffset, colOffset);
  }
  for (TKeptNote& note : edited.Notes) {
    if (note.Cell.IsGone()) continue;
    const TXlsCellRange from = note.Cell.Cells;
    follow(note.Cell);
    CheckOnGrid(note.Cell.Cells);
    if (note.Cell.IsGone()) {
      note.Box.Cells = TXlsCellRange::Null();
    } else if (!note.Box.IsGone() && note.Cell.Cells != from) {
      // A box moves with its comment by as much, wherever it lies.
      const TXlsCellRange& b = note.Box.Cells;
      note.Box.Cells = TXlsCellRange::Create(b.Top + rowOffset, b.Left + colOffset,
                                             b.Bottom + rowOffset, b.Right + colOffset);
      note.Box.Cells.Top = std::max(note.Box.Cells.Top, 0);
      note.Box.Cells.Left = std::max(note.Box.Cells.Left, 0);
      note.Box.Cells.Bottom = std::max(note.Box.Cells.Bottom, note.Box.Cells.Top);
      note.Box.Cells.Right = std::max(note.Box.Cells.Right, note.Box.Cells.Left);
      CheckOnGrid(note.Box.Cells);
    }
  }
  *this = std::move(edited);
}

void TXlsxKeptAnchors::Clear(const TXlsCellRange& range) {
  auto inside = [&](const TKeptAnchor& a) {
    return !a.IsGone() && TCellsAfterEdit::Inside(a.Cells, range);
  };
  for (TKeptAnchor& link : Links)
    if (inside(link)) link.Cells = TXlsCellRange::Null();
  for (size_t i = 0; i < Shapes.size(); ++i) {
    const bool removable = i < ShapeRemovable.size() && ShapeRemovable[i];
    if (removable && inside(Shapes[i])) Shapes[i].Cells = TXlsCellRange::Null();
  }
  for (TKeptNote& note : Notes) {
    if (!inside(note.Cell)) continue;
    note.Cell.Cells = TXlsCellRange::Null();
    note.Box.Cells = TXlsCellRange::Null();
  }
}

void TXlsxKeptAnchors::EditObjectFormulas(const std::function<void(TParsedTokenList&)>& edit) {
  TXlsxKeptAnchors edited = *this;
  ForEachObjectFormulaList(edited, [&](UStringView, std::vector<TKeptFormula>& formulas) {
    for (TKeptFormula& f : formulas) {
      if (!f.Tokens) continue;
      edit(*f.Tokens);
      f.Edited = true;
    }
  });
  for (TKeptFormula& f : edited.LinkLocations) {
    if (!f.Tokens) continue;
    const TParsedTokenList before = *f.Tokens;
    edit(*f.Tokens);
    f.Edited = f.Edited || !(*f.Tokens == before);
  }
  ChartFormulas = std::move(edited.ChartFormulas);
  LinkLocations = std::move(edited.LinkLocations);
  ControlFormulas = std::move(edited.ControlFormulas);
  ControlShapeFormulas = std::move(edited.ControlShapeFormulas);
  ActiveXFormulas = std::move(edited.ActiveXFormulas);
  AxisFormulas = std::move(edited.AxisFormulas);
  EntryFormulas = std::move(edited.EntryFormulas);
  ContentPlaces = std::move(edited.ContentPlaces);
}

void TXlsxKeptAnchors::ForEachObjectFormula(
    const std::function<void(UStringView what, const TKeptFormula&)>& visit) const {
  ForEachObjectFormulaList(*this, [&](UStringView what, const std::vector<TKeptFormula>& list) {
    for (const TKeptFormula& f : list) visit(f.What.empty() ? what : UStringView(f.What), f);
  });
}

void TXlsxKeptAnchors::RenameTable(UStringView oldName, UStringView newName) {
  ForEachObjectFormulaList(*this, [&](UStringView, std::vector<TKeptFormula>& formulas) {
    for (TKeptFormula& f : formulas)
      if (f.Tokens && TStructRefs::RenameTable(*f.Tokens, oldName, newName)) f.Edited = true;
  });
}

void TXlsxKeptAnchors::RenameTableColumns(UStringView table, const TColumnRenames& renames) {
  ForEachObjectFormulaList(*this, [&](UStringView, std::vector<TKeptFormula>& formulas) {
    for (TKeptFormula& f : formulas)
      if (f.Tokens && TStructRefs::RenameColumns(*f.Tokens, table, renames)) f.Edited = true;
  });
}

void TXlsxKeptAnchors::EditFormulas(const std::function<void(TParsedTokenList&)>& edit) {
  std::vector<TKeptRule> rules = Rules;
  for (TKeptRule& rule : rules) {
    for (TKeptFormula& f : rule.Formulas) {
      if (!f.Tokens) continue;
      const TParsedTokenList before = *f.Tokens;
      edit(*f.Tokens);
      f.Edited = f.Edited || !(*f.Tokens == before);
    }
  }
  EditObjectFormulas(edit);
  Rules = std::move(rules);
}

void TXlsxKeptAnchors::MarkFormulasEdited(
    const std::function<bool(const TParsedTokenList&)>& reached) {
  auto mark = [&](TKeptFormula& f) {
    if (f.Tokens && reached(*f.Tokens)) f.Edited = true;
  };
  ForEachObjectFormulaList(*this, [&](UStringView, std::vector<TKeptFormula>& formulas) {
    // The ActiveX controls' element takes the sheets' new names in its text when saved.
    if (&formulas == &ActiveXFormulas) return;
    for (TKeptFormula& f : formulas) mark(f);
  });
  for (TKeptRule& rule : Rules)
    for (TKeptFormula& f : rule.Formulas) mark(f);
  for (TKeptFormula& f : LinkLocations) mark(f);
}

void TXlsxKeptAnchors::LeaveLinkLocations() {
  for (TKeptFormula& f : LinkLocations) f.Tokens.reset();
}

void TXlsxKeptAnchors::MapDxfIds(const std::function<int32_t(int32_t)>& map) {
  for (TKeptRule& rule : Rules) {
    if (rule.DxfIds.empty()) continue;
    for (int32_t& id : rule.DxfIds) id = map(id);
    rule.DxfsChanged = true;
  }
  if (Filter && !Filter->DxfIds.empty()) {
    for (int32_t& id : Filter->DxfIds) id = map(id);
    Filter->DxfsChanged = true;
    // The criteria read from those formats name them as well.
    for (std::optional<TFilterCriterion>& criterion : Filter->Conditions)
      if (criterion && criterion->ColorDxfId >= 0)
        criterion->ColorDxfId = map(criterion->ColorDxfId);
  }
  if (!Filter || !Filter->Sort) return;
  TKeptSort& sort = *Filter->Sort;
  for (int32_t& id : sort.DxfIds) {
    if (id < 0) continue;
    id = map(id);
    sort.DxfsChanged = true;
  }
}

void TXlsxKeptAnchors::CheckChartsFollow(UStringView sheetName) const {
  ForEachObjectFormula([&](UStringView what, const TKeptFormula& f) {
    if (!f.Tokens && FormulaNamesSheet(f.Text, sheetName))
      XlsMessages::ThrowException(kErrNotMovable, {UString(what)});
  });
  for (const TKeptRule& rule : Rules)
    for (const TKeptFormula& f : rule.Formulas)
      if (!f.Tokens && FormulaNamesSheet(f.Text, sheetName))
        XlsMessages::ThrowException(kErrNotMovable, {rule.What});
}

namespace kept_anchors {

// The text of formula `f` once the sheet `from` is renamed `to`: none when it reads (its tokens
// name the sheet by number) or does not name the sheet.
std::optional<UString> RenamedUnreadText(const TKeptFormula& f, UStringView from, UStringView to) {
  if (f.Tokens || !TXlsxKeptAnchors::FormulaNamesSheet(f.Text, from)) return std::nullopt;
  return rtl::FromUtf8(xml_text::RenameSheetInFormula(rtl::ToUtf8(f.Text), from, to));
}

}  // namespace kept_anchors

void TXlsxKeptAnchors::CheckChartsFollowRename(UStringView from, UStringView to) const {
  // A new name that differs only by case still reads as the sheet wherever the old one stood.
  if (rtl::SameTextAscii(from, to)) return;
  auto check = [&](UStringView what, const TKeptFormula& f) {
    const std::optional<UString> renamed = kept_anchors::RenamedUnreadText(f, from, to);
    if (renamed && FormulaNamesSheet(*renamed, from))
      XlsMessages::ThrowException(kErrNotMovable, {UString(what)});
  };
  ForEachObjectFormula(check);
  for (const TKeptRule& rule : Rules)
    for (const TKeptFormula& f : rule.Formulas) check(rule.What, f);
}

void TXlsxKeptAnchors::RenameSheetInUnreadFormulas(UStringView from, UStringView to) {
  auto rename = [&](TKeptFormula& f) {
    std::optional<UString> renamed = kept_anchors::RenamedUnreadText(f, from, to);
    if (!renamed || *renamed == f.Text) return;
    f.Text = std::move(*renamed);
    f.Edited = true;
  };
  ForEachObjectFormulaList(*this, [&](UStringView, std::vector<TKeptFormula>& formulas) {
    if (&formulas != &ActiveXFormulas) {
      for (TKeptFormula& f : formulas) rename(f);
      return;
    }
    // The element's text takes the new name when saved; the text here only has to name the
    // sheet as it is now called, for the checks of later deletions and renames.
    for (TKeptFormula& f : formulas)
      if (std::optional<UString> renamed = kept_anchors::RenamedUnreadText(f, from, to))
        f.Text = std::move(*renamed);
  });
  for (TKeptRule& rule : Rules)
    for (TKeptFormula& f : rule.Formulas) rename(f);
}

bool TXlsxKeptAnchors::FormulaNamesSheet(UStringView formula, UStringView sheetName) {
  // Each sheet a reference names stands before a '!': quoted ('It''s'!A1) or plain (Data!A1),
  // or as the two ends of a range of sheets (First:Last!A1). Text constants name none.
  auto names = [&](UStringView sheets) {
    const size_t colon = sheets.find(u':');
    if (colon == UStringView::npos) return rtl::SameTextAscii(sheets, sheetName);
    return rtl::SameTextAscii(sheets.substr(0, colon), sheetName) ||
           rtl::SameTextAscii(sheets.substr(colon + 1), sheetName);
  };
  size_t i = 0;
  while (i < formula.size()) {
    const char16_t c = formula[i];
    if (c == u'"') {
      i = formula.find(u'"', i + 1);
      if (i == UStringView::npos) return false;
      ++i;
    } else if (c == u'\'') {
      UString name;
      size_t j = i + 1;
      while (j < formula.size()) {
        if (formula[j] == u'\'') {
          if (j + 1 < formula.size() && formula[j + 1] == u'\'') {
            name += u'\'';
            j += 2;
            continue;
          }
          break;
        }
        name += formula[j++];
      }
      if (j + 1 < formula.size() && formula[j + 1] == u'!') {
        // A workbook in brackets before the sheet is another workbook's.
        if (!name.starts_with(u"[") && names(name)) return true;
      }
      i = j + 1;
    } else if (IsNameChar(c) || c == u'[') {
      size_t j = i;
      while (j < formula.size() && (IsNameChar(formula[j]) || formula[j] == u':' ||
                                    formula[j] == u'[' || formula[j] == u']'))
        ++j;
      const UStringView word = formula.substr(i, j - i);
      if (j < formula.size() && formula[j] == u'!' && word.find(u'[') == UStringView::npos &&
          names(word))
        return true;
      i = j + (j == i ? 1 : 0);
    } else {
      ++i;
    }
  }
  return false;
}

bool TXlsxKeptAnchors::XmlNamesSheet(std::string_view xml, UStringView sheetName) {
  auto names = [&](std::string_view text) {
    return text.find('!') != std::string_view::npos &&
           FormulaNamesSheet(rtl::FromUtf8(xml_text::UnescapedAttributeValue(text)), sheetName);
  };
  size_t pos = 0;
  xml_text::TTag tag;
  while (xml_text::NextTag(xml, pos, tag)) {
    if (tag.IsEnd) continue;
    for (const xml_text::TAttributeSpan& a : tag.Attributes)
      if (names(xml.substr(a.ValueBegin, a.ValueEnd - a.ValueBegin))) return true;
    if (!tag.IsEmpty && names(xml_text::TextAfter(xml, tag))) return true;
  }
  if (pos >= xml.size()) return false;
  // Where the text stops reading, what follows could name it in any way.
  return rtl::UpperCaseAscii(rtl::FromUtf8(xml)).find(rtl::UpperCaseAscii(sheetName)) !=
         UString::npos;
}

TKeptFormula TKeptFormulaText::Parse(const UString& text, const TFormulaContext& formulas,
                                     int32_t sheetIndex) {
  TKeptFormula f;
  f.Text = text;
  try {
    TFormulaConvertTextToInternal parser(formulas, sheetIndex, false, u"=" + f.Text);
    parser.SetReadingXlsx(true);
    parser.SetLinksMustExist(true);
    if (parser.Parse()) f.Tokens = parser.GetTokens();
  } catch (const std::exception&) {
    f.Tokens.reset();
  }
  return f;
}

TKeptFormula TKeptFormulaText::ParsePlace(const UString& text, const TFormulaContext& formulas,
                                          int32_t sheetIndex) {
  TKeptFormula f = Parse(text, formulas, sheetIndex);
  if (f.Tokens) {
    const auto& tokens = f.Tokens->Tokens();
    const uint8_t id = tokens.size() == 1 ? tokens[0].Id() : 0;
    if (id != ptg::Ref && id != ptg::Area && id != ptg::Ref3d && id != ptg::Area3d)
      f.Tokens.reset();
  }
  return f;
}

std::optional<UString> TKeptFormulaText::EditedText(const TKeptFormula& f,
                                                    const TFormulaContext& formulas) {
  if (!f.Edited) return std::nullopt;
  // A formula that does not read is edited only as text (a sheet it names renamed).
  if (!f.Tokens) return f.Text;
  UString text;
  try {
    text = TFormulaConvertInternalToText::AsXlsxString(*f.Tokens, formulas, 0, 0);
  } catch (const std::exception&) {
    return std::nullopt;  // a formula that cannot be written keeps its text
  }
  if (text == f.Text) return std::nullopt;
  return text;
}
