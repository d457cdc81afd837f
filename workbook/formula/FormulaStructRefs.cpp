/*
 * Turns bracketed table references into plain cell references and back into text. ParseSpecifier
 * reads the brackets into a TStructRef; Resolve finds the table, has Cells work out the rectangle
 * and rewrites the token, leaving the names attached. Tokens still marked pending go through
 * ResolvePending first, because StillNames and PrepareForXls pass over them. The renames edit just
 * the attached names, while StillNames runs Cells again to tell whether names and reference still
 * agree. TTableDirectory answers the table lookups from an index it rebuilds on the first lookup
 * after a change.
 */
#include "workbook/formula/FormulaStructRefs.h"

#include <algorithm>
#include <array>

namespace {

// Ties an item's spelling to its bit; several bits can be combined in TStructRef::Items.
struct TItemName {
  UStringView Text;
  uint8_t Item;
};

// Serves reading (ItemOf) and writing (Text) alike. Its order is the order items are written in,
// so "[[#Headers],[#Data]]" comes back as "[[#Data],[#Headers]]".
constexpr std::array<TItemName, 5> kItemNames = {{{u"#All", TStructRef::kAll},
                                                  {u"#Data", TStructRef::kData},
                                                  {u"#Headers", TStructRef::kHeaders},
                                                  {u"#Totals", TStructRef::kTotals},
                                                  {u"#This Row", TStructRef::kThisRow}}};

constexpr uint8_t kValueError = 15;  // #VALUE!

bool IsSpace(char16_t c) { return c == u' ' || c == u'\n' || c == u'\r' || c == u'\t'; }

// Gives text.size() when nothing but spaces is left, so callers check the position before they
// read a character there.
size_t SkipSpaces(UStringView text, size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// A column name up to its unescaped "]": "'" takes the next character as it is.
size_t ReadColumnName(UStringView text, size_t pos, UString& name) {
  // On success the result is the position of the "]" itself, not the one after it: "A']B]" gives
  // the name "A]B" and position 4. Callers add 1 to step past it.
  name.clear();
  while (pos < text.size() && text[pos] != u']') {
    if (text[pos] == u'\'') {
      ++pos;
      // A "'" at the very end has no character to escape, so the name counts as not closed.
      if (pos >= text.size()) return UStringView::npos;
    }
    name += text[pos++];
  }
  return pos < text.size() ? pos : UStringView::npos;
}

// "#All" and its kind, case ignored; 0 for anything else.
uint8_t ItemOf(UStringView text) {
  for (const TItemName& item : kItemNames)
    if (rtl::SameTextAscii(item.Text, text)) return item.Item;
  return 0;
}

// The reverse of the unescaping in ReadColumnName: "A#1" becomes "A'#1". The four characters here
// are the ones that would otherwise end a name, open a part, start an item or escape the next
// character.
UString EscapedColumn(const UString& name) {
  UString text;
  for (char16_t c : name) {
    if (c == u'[' || c == u']' || c == u'#' || c == u'\'') text += u'\'';
    text += c;
  }
  return text;
}

// Position among the table's columns counted from 0, or -1. Case is ignored for ASCII letters, and
// the first of two equal names wins.
int32_t ColumnIndex(const TTableInfo& table, const UString& name) {
  for (size_t i = 0; i < table.Columns.size(); ++i)
    if (rtl::SameTextAscii(table.Columns[i], name)) return static_cast<int32_t>(i);
  return -1;
}

// The rows that `items` name in `table`, or false when the table has none of them.
bool ItemRows(const TTableInfo& table, uint8_t items, int32_t& first, int32_t& last) {
  // With Top 2, Bottom 10, one header row and one totals row, the data rows are 3 to 9. Headers
  // alone then give 2 to 2, totals alone 10 to 10, and headers with data 2 to 9.
  const int32_t dataTop = table.Top + table.HeaderRows;
  const int32_t dataBottom = table.Bottom - table.TotalsRows;
  // No item named means the data rows, so "T1[Amount]" leaves out the header and the totals.
  if (items == 0) items = TStructRef::kData;
  if (items & TStructRef::kAll) {
    first = table.Top;
    last = table.Bottom;
    return true;
  }
  const bool headers = (items & TStructRef::kHeaders) != 0;
  const bool data = (items & TStructRef::kData) != 0;
  const bool totals = (items & TStructRef::kTotals) != 0;
  // A missing header or totals row is an error when asked for without data. Together with data it
  // adds nothing, because Top then equals dataTop, or Bottom equals dataBottom.
  if ((headers && table.HeaderRows == 0 && !data) || (totals && table.TotalsRows == 0 && !data))
    return false;
  first = headers ? table.Top : data ? dataTop : dataBottom + 1;
  last = totals ? table.Bottom : data ? dataBottom : dataTop - 1;
  // Headers with totals but no data between them is no rectangle.
  if (headers && totals && !data) return false;
  // False for a table without data rows when data alone is asked for, since dataTop then lies
  // below dataBottom.
  return first <= last;
}

// The class is taken before Ptg is replaced and put back after it, so the error operand still fits
// the place the reference had in the formula. A token without a class gets the reference class.
void MakeRefError(TBaseParsedToken& token) {
  const TTokenClass cls = token.Class();
  token.Ptg = ptg::AreaErr;
  token.SetClass(cls == TTokenClass::None ? TTokenClass::Reference : cls);
  token.Row1 = token.Row2 = 0;
  token.Col1 = token.Col2 = 0;
  token.Xti = 0;
  token.StructRef.reset();
}

// A reference an XLS file stored by the positions of its columns takes their names.
bool NameColumns(const TTableInfo& table, TStructRef& ref) {
  ref.Table = table.Name;
  // A negative first index means no column was named: the names stay empty, which Cells reads as
  // the full width of the table.
  if (ref.FirstIndex < 0) {
    ref.FirstColumn.clear();
    ref.LastColumn.clear();
    return true;
  }
  const auto count = static_cast<int32_t>(table.Columns.size());
  // A negative last index means a single column, so FirstIndex 1 with LastIndex -1 gives the
  // second column's name for both ends.
  const int32_t last = ref.LastIndex < 0 ? ref.FirstIndex : ref.LastIndex;
  if (ref.FirstIndex >= count || last >= count) return false;
  ref.FirstColumn = table.Columns[static_cast<size_t>(ref.FirstIndex)];
  ref.LastColumn = table.Columns[static_cast<size_t>(last)];
  return true;
}

// Starts from a blank token, so the row, column, sheet and name fields of the reference do not
// linger behind the error code.
void MakeValueError(TBaseParsedToken& token) {
  token = TBaseParsedToken{};
  token.Ptg = ptg::Err;
  token.Code = kValueError;
}

}  // namespace

size_t TStructRefs::ParseSpecifier(UStringView text, size_t pos, TStructRef& ref, UString& error) {
  constexpr size_t npos = UStringView::npos;
  auto fail = [&](UString message) {
    error = std::move(message);
    return npos;
  };
  if (pos >= text.size() || text[pos] != u'[') return fail(u"a structured reference needs \"[\"");
  pos = SkipSpaces(text, pos + 1);
  if (pos >= text.size()) return fail(u"a structured reference is not closed");
  ref.Items = 0;
  ref.FirstColumn.clear();
  ref.LastColumn.clear();
  // One bracketed column, optionally a span "[A]:[B]".
  auto columns = [&](size_t at) -> size_t {
    UString name;
    at = ReadColumnName(text, at + 1, name);
    if (at == npos || name.empty()) return npos;
    if (!ref.FirstColumn.empty()) return npos;  // two column parts
    // A single column is kept as a span from itself to itself; a ":[B]" after it replaces just the
    // last name. Text relies on the two being equal to choose the short form.
    ref.FirstColumn = ref.LastColumn = name;
    at = SkipSpaces(text, at + 1);
    if (at < text.size() && text[at] == u':') {
      at = SkipSpaces(text, at + 1);
      if (at >= text.size() || text[at] != u'[') return npos;
      at = ReadColumnName(text, at + 1, name);
      if (at == npos || name.empty()) return npos;
      ref.LastColumn = name;
      at = SkipSpaces(text, at + 1);
    }
    return at;
  };
  const char16_t c = text[pos];
  // "T1[]" names no item and no column, which Cells takes as all columns of the data rows.
  if (c == u']') return pos + 1;
  if (c == u'@') {
    ref.Items = TStructRef::kThisRow;
    pos = SkipSpaces(text, pos + 1);
    if (pos >= text.size()) return fail(u"a structured reference is not closed");
    if (text[pos] == u']') return pos + 1;
    // After "@" come either bracketed columns, as in "[@[A]:[B]]", or one bare name, as in
    // "[@Amount]". Both leave `pos` on the outer "]", which the check below demands.
    if (text[pos] == u'[') {
      pos = columns(pos);
    } else {
      pos = ReadColumnName(text, pos, ref.FirstColumn);
      ref.LastColumn = ref.FirstColumn;
    }
    if (pos == npos || pos >= text.size() || text[pos] != u']')
      return fail(u"a column of a structured reference is not closed");
    return pos + 1;
  }
  if (c != u'[') {
    // One item or one column, unbracketed.
    UString name;
    pos = ReadColumnName(text, pos, name);
    if (pos == npos) return fail(u"a structured reference is not closed");
    if (!name.empty() && name[0] == u'#') {
      ref.Items = ItemOf(name);
      if (ref.Items == 0) return fail(u"unknown table item \"" + name + u"\"");
    } else {
      ref.FirstColumn = ref.LastColumn = name;
    }
    return pos + 1;
  }
  // A list of bracketed items and at most one column part.
  for (;;) {
    // Each round starts on the "[" of a part and ends after its "]". In "[[#Headers],[Amount]]"
    // the first round sets the headers bit and steps over the comma, the second reads the column
    // and returns at the outer "]".
    if (pos >= text.size() || text[pos] != u'[')
      return fail(u"a part of a structured reference needs \"[\"");
    // The test looks at the raw text, so a column written "['#1]" starts with "'" here and is read
    // as a column, not as an item.
    if (pos + 1 < text.size() && text[pos + 1] == u'#') {
      UString name;
      pos = ReadColumnName(text, pos + 1, name);
      if (pos == npos) return fail(u"a structured reference is not closed");
      const uint8_t item = ItemOf(name);
      if (item == 0) return fail(u"unknown table item \"" + name + u"\"");
      ref.Items |= item;
      pos = SkipSpaces(text, pos + 1);
    } else {
      pos = columns(pos);
      if (pos == npos) return fail(u"a column of a structured reference is not valid");
    }
    if (pos >= text.size()) return fail(u"a structured reference is not closed");
    if (text[pos] == u']') return pos + 1;
    if (text[pos] != u',') return fail(u"\",\" or \"]\" expected in a structured reference");
    pos = SkipSpaces(text, pos + 1);
  }
}

// Uses the shortest form that ParseSpecifier reads back: one column or one item needs no inner
// brackets, while a span or a combination does.
UString TStructRefs::Text(const TStructRef& ref) {
  UString text = ref.Table + u"[";
  if (ref.Items == 0 && ref.FirstColumn.empty()) return text + u"]";
  if (ref.Items == 0 && ref.FirstColumn == ref.LastColumn)
    return text + EscapedColumn(ref.FirstColumn) + u"]";
  std::vector<UString> parts;
  for (const TItemName& item : kItemNames)
    if (ref.Items & item.Item) parts.push_back(u"[" + UString(item.Text) + u"]");
  if (!ref.FirstColumn.empty()) {
    UString columns = u"[" + EscapedColumn(ref.FirstColumn) + u"]";
    if (ref.LastColumn != ref.FirstColumn) columns += u":[" + EscapedColumn(ref.LastColumn) + u"]";
    parts.push_back(std::move(columns));
  }
  // A lone item already carries its own brackets, so its first one is dropped: "T1[" and "[#All]"
  // join to "T1[#All]".
  if (parts.size() == 1 && ref.FirstColumn.empty()) return text + parts[0].substr(1);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += u",";
    text += parts[i];
  }
  return text + u"]";
}

// `cells` is written only on success. On failure `valueError` tells #VALUE! (the row does not fit)
// from #REF! (nothing by that name), and Resolve picks the error token from it.
bool TStructRefs::Cells(const TStructRef& ref, const TTableInfo& table, int32_t row, bool inName,
                        TXlsCellRange& cells, bool& valueError) {
  valueError = false;
  if (table.Left > table.Right || table.Top > table.Bottom) return false;
  int32_t firstCol = table.Left, lastCol = table.Right;
  if (!ref.FirstColumn.empty()) {
    const int32_t a = ColumnIndex(table, ref.FirstColumn);
    const int32_t b = ColumnIndex(table, ref.LastColumn);
    if (a < 0 || b < 0) return false;
    // The ends are put in order first, so "[C]:[A]" covers the same cells as "[A]:[C]". With Left
    // 4 and positions 2 and 0 that is columns 4 to 6.
    firstCol = table.Left + std::min(a, b);
    lastCol = table.Left + std::max(a, b);
  }
  int32_t firstRow = 0, lastRow = 0;
  // "#This Row" is looked at first and decides the row alone; other items given with it have no
  // effect.
  if (ref.Items & TStructRef::kThisRow) {
    const int32_t dataTop = table.Top + table.HeaderRows;
    const int32_t dataBottom = table.Bottom - table.TotalsRows;
    if (inName || row < dataTop || row > dataBottom) {
      valueError = true;
      return false;
    }
    firstRow = lastRow = row;
  } else if (!ItemRows(table, ref.Items, firstRow, lastRow)) {
    return false;
  }
  cells = TXlsCellRange::Create(firstRow, firstCol, lastRow, lastCol);
  return true;
}

bool TStructRefs::Resolve(TBaseParsedToken& token, const TStructRef& given,
                          const ITableList& tables, IFormulaReferences* references, int32_t sheet,
                          int32_t row, int32_t col, bool inName) {
  // A copy, because `given` may belong to the token that is rewritten below, and because
  // NameColumns fills in names.
  TStructRef ref = given;
  const TTableInfo* table = nullptr;
  // References known by table id have no names yet and get them here. Others go by name; without
  // one, as in "[@Amount]", the table around the formula's cell is meant. A defined name has no
  // cell, so there it ends as #REF!.
  if (ref.Pending && ref.Table.empty() && ref.ListId > 0) {
    table = tables.FindTableById(ref.ListId);
    if (table && !NameColumns(*table, ref)) table = nullptr;
  } else {
    table = ref.Table.empty() ? (inName ? nullptr : tables.TableAt(sheet, row, col))
                              : tables.FindTable(ref.Table);
  }
  TXlsCellRange cells = TXlsCellRange::Null();
  bool valueError = false;
  if (!table || !Cells(ref, *table, row, inName, cells, valueError)) {
    if (valueError)
      MakeValueError(token);
    else
      MakeRefError(token);
    return false;
  }
  // The sheet entry is asked for only once the cells are known, so a reference that fails earlier
  // adds none. Without `references`, or when no entry can be had, the result is #REF!.
  const bool threeD = inName || table->Sheet != sheet;
  int32_t xti = 0;
  if (threeD) {
    xti = references ? references->AddLocalXti(table->Sheet, table->Sheet) : -1;
    if (xti < 0) {
      MakeRefError(token);
      return false;
    }
  }
  const TTokenClass cls = token.Class();
  const bool single = cells.Top == cells.Bottom && cells.Left == cells.Right;
  token.Ptg = threeD ? (single ? ptg::Ref3d : ptg::Area3d) : (single ? ptg::Ref : ptg::Area);
  token.SetClass(cls == TTokenClass::None ? TTokenClass::Reference : cls);
  token.Xti = static_cast<uint16_t>(xti);
  // Absolute, but "this row" follows its formula's row when the formula is copied.
  const uint16_t rowFlag = (ref.Items & TStructRef::kThisRow) ? refbits::RowRel : 0;
  token.Row1 = static_cast<uint32_t>(cells.Top);
  token.Row2 = static_cast<uint32_t>(cells.Bottom);
  // The flag for a relative row is kept in the column field beside the masked column number, so
  // both ends need it.
  token.Col1 = static_cast<uint16_t>((cells.Left & refbits::ColMask) | rowFlag);
  token.Col2 = static_cast<uint16_t>((cells.Right & refbits::ColMask) | rowFlag);
  // The attached names are replaced only when something differs, such as the table's own spelling
  // ("T1" for a typed "t1"); otherwise the token keeps the object it has.
  if (!token.StructRef || ref.Pending || ref.Table != table->Name || *token.StructRef != ref) {
    auto resolved = std::make_shared<TStructRef>(ref);
    resolved->Pending = false;
    resolved->ListId = 0;  // written by name again only once an XLS save finds it still holds
    resolved->Table = table->Name;
    token.StructRef = std::move(resolved);
  }
  return true;
}

bool TStructRefs::StillNames(const TBaseParsedToken& token, const ITableList& tables,
                             IFormulaReferences* references) {
  if (!token.StructRef || token.StructRef->Pending) return false;
  const uint8_t id = token.Id();
  if (id != ptg::Ref && id != ptg::Area && id != ptg::Ref3d && id != ptg::Area3d) return false;
  const TTableInfo* table = tables.FindTable(token.StructRef->Table);
  if (!table) return false;
  // A 3-D reference must point at exactly the table's sheet, with both ends of its sheet range
  // there. A plain reference names no sheet, so for it only the cells are compared.
  if (id == ptg::Ref3d || id == ptg::Area3d) {
    if (!references) return false;
    const TXtiInfo xti = references->GetXti(token.Xti);
    if (xti.Kind != TXtiInfo::TKind::Local || xti.FirstSheet != table->Sheet ||
        xti.LastSheet != table->Sheet)
      return false;
  }
  const bool area = id == ptg::Area || id == ptg::Area3d;
  TXlsCellRange cells = TXlsCellRange::Null();
  bool valueError = false;
  // The token's own row stands in for the formula's row, so a "this row" reference holds as long
  // as it lies in the data rows and its columns match.
  if (!Cells(*token.StructRef, *table, token.Row(), false, cells, valueError)) return false;
  return cells.Top == token.Row() && cells.Left == token.Col() &&
         cells.Bottom == (area ? token.LastRow() : token.Row()) &&
         cells.Right == (area ? token.LastCol() : token.Col());
}

bool TStructRefs::ResolvePending(TParsedTokenList& tokens, const ITableList& tables,
                                 IFormulaReferences* references, int32_t sheet, int32_t row,
                                 int32_t col, bool inName, bool* resolved) {
  if (!HasPending(tokens)) return false;
  // Resolved references take the size of what they stand for (a 3-D area, an error).
  const std::vector<int32_t> before = tokens.TokenSizes(false);
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (!token.StructRef || !token.StructRef->Pending) continue;
    // Holding the pointer keeps the names alive while Resolve resets or replaces the token's own.
    const std::shared_ptr<const TStructRef> ref = token.StructRef;
    if (!Resolve(token, *ref, tables, references, sheet, row, col, inName) && resolved)
      *resolved = false;
  }
  tokens.CountJumpsAgain(before, tokens.TokenSizes(false));
  return true;
}

bool TStructRefs::HasPending(const TParsedTokenList& tokens) {
  return std::any_of(tokens.Tokens().begin(), tokens.Tokens().end(),
                     [](const TBaseParsedToken& t) { return t.StructRef && t.StructRef->Pending; });
}

bool TStructRefs::RenameTable(TParsedTokenList& tokens, UStringView oldName, UStringView newName) {
  bool any = false;
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (!token.StructRef || !rtl::SameTextAscii(token.StructRef->Table, oldName)) continue;
    // The names may be shared with other tokens, so a changed copy is attached instead of editing
    // them in place.
    auto renamed = std::make_shared<TStructRef>(*token.StructRef);
    renamed->Table = UString(newName);
    token.StructRef = std::move(renamed);
    any = true;
  }
  return any;
}

bool TStructRefs::RenameColumns(TParsedTokenList& tokens, UStringView table,
                                const TColumnRenames& renames) {
  const auto renamed = [&](const UString& column) -> const UString* {
    for (const auto& [from, to] : renames)
      if (rtl::SameTextAscii(column, from)) return &to;
    return nullptr;
  };
  bool any = false;
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (!token.StructRef || token.StructRef->FirstColumn.empty() ||
        !rtl::SameTextAscii(token.StructRef->Table, table))
      continue;
    // Both ends are looked up by their old names before either is replaced. With A to B and B to
    // A, the span "[A]:[B]" becomes "[B]:[A]".
    const UString* first = renamed(token.StructRef->FirstColumn);
    const UString* last = renamed(token.StructRef->LastColumn);
    if (!first && !last) continue;
    auto ref = std::make_shared<TStructRef>(*token.StructRef);
    if (first) ref->FirstColumn = *first;
    if (last) ref->LastColumn = *last;
    token.StructRef = std::move(ref);
    any = true;
  }
  return any;
}

bool TStructRefs::PrepareForXls(TParsedTokenList& tokens, const ITableList& tables,
                                IFormulaReferences* references) {
  bool any = false;
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (!token.StructRef || token.StructRef->Pending) continue;
    TStructRef ref = *token.StructRef;
    // An id left from an earlier save is dropped first; it is set again only if the reference
    // passes the checks below.
    ref.ListId = 0;
    const TTableInfo* table = tables.FindTable(ref.Table);
    if (table && table->Id > 0 && StillNames(token, tables, references)) {
      // A 3-D token already has its sheet entry; a plain one needs one made, and without it the id
      // stays 0.
      const int32_t xti = token.Is3d() ? token.Xti
                          : references ? references->AddLocalXti(table->Sheet, table->Sheet)
                                       : -1;
      if (xti >= 0) {
        ref.ListId = table->Id;
        ref.ListXti = static_cast<uint16_t>(xti);
        const int32_t a = ref.FirstColumn.empty() ? -1 : ColumnIndex(*table, ref.FirstColumn);
        const int32_t b = ref.FirstColumn.empty() ? -1 : ColumnIndex(*table, ref.LastColumn);
        // Positions are stored in ascending order whichever way the span was written. Both are -1
        // when no column is named, the form NameColumns reads as the whole table.
        ref.FirstIndex = std::min(a, b);
        ref.LastIndex = std::max(a, b);
      }
    }
    if (ref == *token.StructRef) continue;
    token.StructRef = std::make_shared<TStructRef>(std::move(ref));
    any = true;
  }
  return any;
}

// Adding may move the stored tables, so pointers and references handed out earlier must not be
// used afterwards.
void TTableDirectory::Add(TTableInfo table) {
  tables_.push_back(std::move(table));
  indexed_ = false;
}

// `index` must lie in 0 to Count() - 1. Finish a change of name or id before the next lookup: the
// index is marked stale here, not when the table is written to.
TTableInfo& TTableDirectory::Item(int32_t index) {
  indexed_ = false;
  return tables_[static_cast<size_t>(index)];
}

void TTableDirectory::Index() const {
  if (indexed_) return;
  byName_.clear();
  byId_.clear();
  // The first of two tables of one name (or id) answers, as a scan would.
  for (size_t i = 0; i < tables_.size(); ++i) {
    byName_.emplace(rtl::UpperCaseAscii(tables_[i].Name), i);
    byId_.emplace(tables_[i].Id, i);
  }
  indexed_ = true;
}

// Upper-casing both the key and the question makes the search ignore ASCII case; nullptr when no
// table matches.
const TTableInfo* TTableDirectory::FindTable(UStringView name) const {
  Index();
  const auto found = byName_.find(rtl::UpperCaseAscii(name));
  return found == byName_.end() ? nullptr : &tables_[found->second];
}

const TTableInfo* TTableDirectory::FindTableById(int32_t id) const {
  Index();
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : &tables_[found->second];
}

// Scans the tables without the index, since it searches by position. Header and totals rows count
// as inside, so a formula in a totals row finds its table too.
const TTableInfo* TTableDirectory::TableAt(int32_t sheet, int32_t row, int32_t col) const {
  for (const TTableInfo& table : tables_)
    if (table.Sheet == sheet && row >= table.Top && row <= table.Bottom && col >= table.Left &&
        col <= table.Right)
      return &table;
  return nullptr;
}
