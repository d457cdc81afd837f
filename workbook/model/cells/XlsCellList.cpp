/*
 * Keeps the cells of one sheet in rows of column-sorted entries, and reads, sets, copies, loads,
 * saves and calculates them. SetValue and SetFormula give the row a ROW record and end in
 * StoreCell, while loaders come in through AddRecord and close with FinishLoading. Edits such as
 * SetValue, SetFormula and CopyCell call NoteCalcLost or NoteCellChanged before they touch a cell.
 * A save has to run CalcUsedRange first, because it leaves in the row entries the column bounds
 * that ROW records are written with. Beside the cells, keptXml_ holds content by place, where a
 * negative column means the row itself.
 */
#include "workbook/model/cells/XlsCellList.h"

#include <algorithm>
#include <limits>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kErrInternal = 0;
constexpr int32_t kErrInvalidRow = 37;
constexpr int32_t kErrInvalidCol = 38;
// SaveCells and SaveToPxl write the ROW records of up to this many rows and then the cells of the
// same rows.
constexpr int32_t kRowBlock = 32;
// Rows in one such group share a single pair of column bounds, kept in the group's first entry
// that has a ROW record.
constexpr int32_t kBoundGroup = 16;
constexpr int32_t kCopyNothing = 2;
constexpr int32_t kCopyFormatsOnly = 5;

}  // namespace

TCellList::TCellList(TSST& sst, TExcelFile* workbook, bool isMacroSheet, TColInfoList* columns)
    : sst_(sst), workbook_(workbook), isMacroSheet_(isMacroSheet), columns_(columns) {
  rows_.SetFormulaCache(formulaCache_.get());
}

// The base Clear is called by name, so cells are dropped while the members of this class still
// exist, and without noting a loss of calculation.
TCellList::~TCellList() { TBaseRowColList::Clear(); }

std::unique_ptr<TBaseRowColRecordList> TCellList::CreateRecord(int32_t capacity) const {
  // Every entry is made with this list's formula cache, and the static_casts from EnsureItem
  // elsewhere rely on entries being of this type.
  auto entry = std::make_unique<TCellAndRowRecordList>(formulaCache_.get());
  entry->Reserve(capacity);
  return entry;
}

void TCellList::Clear() {
  NoteCalcLost();
  TBaseRowColList::Clear();
  // A row number left from an earlier load would make AddRecord and FinishLoading trim the wrong
  // row.
  lastAddedRow_ = -1;
  keptXml_.reset();
}

// Takes over the source's rows by swapping, so this list has to be empty and the source is left
// with this list's empty rows. XF numbers then move up by xfOffset: XF 3 with an offset of 21
// becomes 24.
void TCellList::MergeFromPxlCells(TCellList& source, int32_t xfOffset) {
  if (&source == this || Get_Count() > 0) XlsMessages::ThrowException(kErrInternal);
  NoteCalcLost();
  // The entries stay linked to the formula cache their formula cells are in, so the cache
  // moves with them.
  rows_.Swap(source.rows_);
  formulaCache_.swap(source.formulaCache_);
  std::swap(lastAddedRow_, source.lastAddedRow_);
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    TCellAndRowRecordList* entry = Cells(row);
    if (!entry) continue;
    for (int32_t i = 0; i < entry->Get_Count(); ++i)
      entry->SetXF(i, entry->Get_Item(i).Get_XF() + xfOffset);
    // A default row has no XF to shift, and asking for its record would turn the mark into a real
    // one.
    if (entry->HasDefaultRowRecord()) continue;
    TRowRecord* record = entry->Get_RowRecord();
    if (record && record->IsFormatted()) record->Set_XF(record->Get_XF() + xfOffset);
  }
}

bool TCellList::Get_Dates1904() const {
  return workbook_ != nullptr && workbook_->Get_OptionsDates1904();
}

// ---- reading values

void TCellList::CheckRowCol(int32_t row, int32_t col) const {
  // The limits are inclusive and zero-based: Get_Max_Rows and Get_Max_Columns are themselves
  // accepted as the last row and column.
  if (row < 0 || row > TVzConsts::Get_Max_Rows()) {
    XlsMessages::ThrowException(kErrInvalidRow, {row});
  }
  if (col < 0 || col > TVzConsts::Get_Max_Columns()) {
    XlsMessages::ThrowException(kErrInvalidCol, {col});
  }
}

// With a negative cellIndex the cell is looked up by column, and Find fills in its position.
// Otherwise cellIndex is the position in the row's entry, and col serves only the error message.
TCellValue TCellList::GetValue(int32_t row, int32_t col, int32_t cellIndex, int32_t& xf,
                               TCellValueOptions options) const {
  // Stays -1 when there is no cell, which lets callers tell a missing cell from one with XF 0.
  xf = -1;
  if (cellIndex < 0) {
    CheckRowCol(row, col);
  } else if (row < 0 || row > TVzConsts::Get_Max_Rows()) {
    XlsMessages::ThrowException(kErrInvalidRow, {row});
  }
  const TCellAndRowRecordList* entry = Cells(row);
  if (cellIndex >= 0) {
    if (!entry || cellIndex >= entry->Get_Count()) {
      XlsMessages::ThrowException(kErrInvalidCol, {col});
    }
  } else if (!entry || !entry->Find(col, cellIndex)) {
    return TCellValue::Empty();
  }
  const TCell& cell = entry->Get_Item(cellIndex);
  xf = cell.Get_XF();
  // Texts are read from the shared string entry, which gives the rich value; the other kinds go
  // through the cell's GetValue.
  if (const TSSTEntry* text = cell.Get_AsLabel()) return text->GetRichValue(workbook_);
  TCellValue value;
  cell.GetValue(const_cast<TCellList*>(this), options, value);
  return value;
}

int32_t TCellList::GetXFFormat(int32_t row, int32_t col, int32_t cellIndex) const {
  int32_t xf = -1;
  GetValue(row, col, cellIndex, xf);
  return xf;
}

// The returned cell shares its record with the list. The caller must neither free it nor use it
// after the stored cell is changed or removed.
TCell TCellList::GetCell(int32_t row, int32_t col) const {
  const TCellAndRowRecordList* entry = Cells(row);
  int32_t index = 0;
  if (!entry || !entry->Find(col, index)) return TCell::Create();
  return entry->Get_Item(index);
}

// ---- setting values

int32_t TCellList::DefaultXF(int32_t row, int32_t col) const {
  // A row held only as a default mark has no record to point at, so scratch gives PeekRow
  // somewhere to show one without creating it.
  TRowRecord scratch(0);
  const TRowRecord* rowRecord = PeekRow(row, scratch);
  // A formatted row wins over the column's format; 0 is left when neither is known.
  if (rowRecord && rowRecord->IsFormatted()) return rowRecord->Get_XF();
  return columns_ ? columns_->GetXF(col) : 0;
}

// Builds the cell for a value that is not a formula. "No cell" comes back for an empty value whose
// XF is the default, which makes StoreCell remove what was there. With a default of 5, an empty
// value with XF 5 stores nothing, and one with XF 7 stores a blank.
TCell TCellList::MakeCell(int32_t col, const TCellValue& value, int32_t defaultXF, int32_t xf) {
  auto emptyCell = [&]() { return xf == defaultXF ? TCell::Create() : CreateBlankCell(col, xf); };
  switch (value.Kind) {
    case TCellValueKind::Empty:
      return emptyCell();
    case TCellValueKind::Number:
    case TCellValueKind::DateTime: {
      // Dates are stored as serial numbers counted in the workbook's date system, so the same date
      // gives different numbers under the 1904 option.
      const double number = value.Kind == TCellValueKind::Number
                                ? value.NumberValue
                                : TVzDateTime::ToOADate(Get_Dates1904(), value.AsDateTime());
      // A number costs no record at all.
      return TCell::CreateNumber(col, xf, number);
    }
    case TCellValueKind::StringValue:
      // An empty text is treated as an empty value unless the list is set to keep empty strings.
      if (value.RichText.Value.empty() && !allowEmptyStrings_) return emptyCell();
      return TCell::Create(col, xf,
                           sst_.AddString(workbook_, value.RichText.Value, value.RichText.RTFRuns));
    case TCellValueKind::Boolean:
      return TCell::Create(col, xf, new TBoolErrRecord(value.NumberValue != 0));
    case TCellValueKind::Error:
      return TCell::Create(col, xf, new TBoolErrRecord(value.AsError()));
    // SetValue builds formula cells itself and does not come here with one; a formula that does
    // arrive ends in the internal error below.
    case TCellValueKind::Formula:
      break;
  }
  TVzMessages::ThrowException(VzErr::InternalError);
}

// When Find fails it leaves the position where the column belongs, so Insert keeps the row sorted.
// A cell whose words are all 0 means removal.
void TCellList::StoreCell(int32_t row, int32_t col, const TCell& cell) {
  TBaseRowColRecordList& entry = EnsureItem(row);
  int32_t index = 0;
  const bool found = entry.Find(col, index);
  if (cell.Get_IsEmpty()) {
    if (found) entry.RemoveAt(index);
  } else if (found) {
    entry.Replace(index, cell);
  } else {
    entry.Insert(index, cell);
  }
}

void TCellList::SetValue(int32_t row, int32_t col, const TCellValue& value, int32_t xf) {
  CheckRowCol(row, col);
  // The text is parsed before anything changes, so a rejected formula leaves the cell alone.
  std::unique_ptr<TFormulaRecord> formula;
  if (value.IsFormula()) {
    formula = std::make_unique<TFormulaRecord>(
        row, col,
        std::make_unique<TParsedTokenList>(ParseFormula(row, col, value.RichText.Value, false)),
        value.FormulaResult, 0, nullptr, TXlsCellRange::Null(), 0, false);
  }
  AddRow(row);
  const int32_t defaultXF = DefaultXF(row, col);
  const TCell existing = GetCell(row, col);
  // A negative xf means "keep the format": that of the existing cell, or the row's or column's
  // default when there is none.
  if (xf < 0) xf = existing.Get_IsEmpty() ? defaultXF : existing.Get_XF();
  // A formula on either side of the change counts: the new value being one, or the old cell having
  // held one.
  NoteCellChanged(row, col, formula || existing.Get_AsFormula());
  if (formula) {
    // The cell takes the record over from the unique_ptr and owns it from here on.
    StoreCell(row, col, TCell::Create(col, xf, formula.release()));
    return;
  }
  StoreCell(row, col, MakeCell(col, value, defaultXF, xf));
}

void TCellList::SetValue(int32_t row, int32_t col, double value, int32_t xf) {
  SetValue(row, col, TCellValue(value), xf);
}

void TCellList::SetValue(int32_t row, int32_t col, const UString& text, int32_t xf) {
  SetValue(row, col, TCellValue(text), xf);
}

void TCellList::SetValue(int32_t row, int32_t col, const TRichString& text, int32_t xf) {
  SetValue(row, col, TCellValue(text), xf);
}

void TCellList::SetFormat(int32_t row, int32_t col, int32_t xf) {
  CheckRowCol(row, col);
  TCellAndRowRecordList* entry = Cells(row);
  int32_t index = 0;
  if (HasRow(row) && entry && entry->Find(col, index)) {
    // A formula's result may be kept as its format shows it.
    if (entry->Get_Item(index).Get_AsFormula()) NoteCalcLost();
    // On an existing cell a negative xf resets the format to 0. On a missing cell it does nothing,
    // as the branch below asks for xf >= 0.
    entry->SetXF(index, std::max(xf, 0));
  } else if (xf >= 0) {
    // Goes through MakeCell with an empty value, so a blank is stored only when xf differs from
    // the default of the place.
    SetValue(row, col, TCellValue::Empty(), xf);
  }
}

void TCellList::ClearCell(int32_t row, int32_t col) {
  TCellAndRowRecordList* entry = Cells(row);
  int32_t index = 0;
  if (entry && entry->Find(col, index)) {
    NoteCellChanged(row, col, entry->Get_Item(index).Get_AsFormula() != nullptr);
    entry->RemoveAt(index);
  }
  if (keptXml_) {
    keptXml_->erase(TCellRowAndCol{row, col});
    // The table is dropped once it is empty, so the other methods can take a null keptXml_ as
    // "nothing kept" and return at once.
    if (keptXml_->empty()) keptXml_.reset();
  }
}

// ---- content of rows and cells kept as read

void TCellList::AddKeptXml(int32_t row, int32_t col, TRecordPtr<TBaseRecord> fragment,
                           bool namesCells) {
  if (!fragment) return;
  if (!keptXml_) keptXml_ = std::make_unique<TKeptXmlTable>();
  TKeptXml& kept = (*keptXml_)[TCellRowAndCol{row, col}];
  // Several fragments for one place are collected in one store, and NamesCells stays true once any
  // of them has set it.
  TFutureStorage::Add(kept.Xml, std::move(fragment));
  kept.NamesCells = kept.NamesCells || namesCells;
}

// The store still belongs to the table, so the pointer must not be held across calls that move or
// clear kept content.
const TFutureStorage* TCellList::KeptXml(int32_t row, int32_t col) const {
  if (!keptXml_) return nullptr;
  const auto found = keptXml_->find(TCellRowAndCol{row, col});
  return found == keptXml_->end() ? nullptr : found->second.Xml.get();
}

// Entries that have a PlacesId are passed over; only those that name cells without one count.
bool TCellList::KeptXmlNamesCells() const {
  if (!keptXml_) return false;
  return std::any_of(keptXml_->begin(), keptXml_->end(), [](const auto& entry) {
    return entry.second.NamesCells && entry.second.PlacesId < 0;
  });
}

void TCellList::ForEachKeptXml(
    const std::function<void(int32_t row, int32_t col, TKeptXml&)>& visit) {
  if (!keptXml_) return;
  for (auto& [place, kept] : *keptXml_) visit(place.Row, place.Col, kept);
}

void TCellList::ForEachKeptXml(
    const std::function<void(int32_t row, int32_t col, const TKeptXml&)>& visit) const {
  if (!keptXml_) return;
  for (const auto& [place, kept] : *keptXml_) visit(place.Row, place.Col, kept);
}

// The callbacks get copies of the row and column, so whatever they write there leaves the table as
// it is. A place counts as staying when its callback returns true.
std::vector<int32_t> TCellList::KeptXmlPlacesStaying(
    const std::function<bool(int32_t& row, int32_t& col)>& cellPlace,
    const std::function<bool(int32_t& row)>& rowPlace) const {
  std::vector<int32_t> ids;
  ForEachKeptXml([&](int32_t row, int32_t col, const TKeptXml& kept) {
    if (kept.PlacesId < 0) return;
    if (col < 0 ? rowPlace(row) : cellPlace(row, col)) ids.push_back(kept.PlacesId);
  });
  // Several places may share one id. Sorting first brings equal ids together for unique: 4, 2, 4
  // becomes 2, 4.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// What this list kept before is dropped, even when the source has nothing. The entries are cloned,
// so the two lists share none.
void TCellList::CopyKeptXml(const TCellList& source) {
  keptXml_.reset();
  if (!source.keptXml_) return;
  keptXml_ = std::make_unique<TKeptXmlTable>();
  for (const auto& [place, kept] : *source.keptXml_) keptXml_->emplace(place, kept.Clone());
}

void TCellList::PlaceKeptXml(const std::function<bool(int32_t& row, int32_t& col)>& cellPlace,
                             const std::function<bool(int32_t& row)>& rowPlace) {
  if (!keptXml_) return;
  // Places are worked out from the table as it is: content that moves may land where other
  // content moves away from.
  TKeptXmlTable stays, moved;
  for (auto& [place, kept] : *keptXml_) {
    // The callbacks change the row and column in `to`, and false drops the content. A negative
    // column marks row content, which only rowPlace is asked about.
    TCellRowAndCol to = place;
    const bool keeps = to.Col < 0 ? rowPlace(to.Row) : cellPlace(to.Row, to.Col);
    if (!keeps) continue;
    (to == place ? stays : moved)[to] = std::move(kept);
  }
  // Content that moved is put in last and so replaces content that stayed at the same place.
  for (auto& [place, kept] : moved) stays[place] = std::move(kept);
  *keptXml_ = std::move(stays);
  if (keptXml_->empty()) keptXml_.reset();
}

// Collects copies without changing the table, so a destination that overlaps the source still gets
// the source's content as it was. PutKeptXmlCopies stores them afterwards. Each corner is the
// top-left cell of one destination: row 4 of a source starting at row 2, copied to a corner at row
// 10, lands in row 12.
TCellList::TKeptXmlCopies TCellList::KeptXmlCopies(
    const TXlsCellRange& source, const std::vector<std::pair<int32_t, int32_t>>& corners,
    int32_t copyMode, bool wholeRows) const {
  TKeptXmlCopies copies;
  if (!keptXml_) return copies;
  const auto copyOf = [&](int32_t row, int32_t col) {
    // A source cell without kept content still yields an entry, an empty one, so that the
    // destination loses what it had.
    const auto found = keptXml_->find(TCellRowAndCol{row, col});
    for (const auto& [toRow, toCol] : corners) {
      copies.emplace_back(
          TCellRowAndCol{row - source.Top + toRow, col < 0 ? col : col - source.Left + toCol},
          found == keptXml_->end() ? TKeptXml{} : found->second.Clone());
    }
  };
  const int32_t last = std::min(source.Bottom, Get_Count() - 1);
  for (int32_t row = std::max(source.Top, 0); row <= last; ++row) {
    if (wholeRows) copyOf(row, -1);
    const TCellAndRowRecordList* entry = Cells(row);
    if (!entry) continue;
    for (int32_t i = 0; i < entry->Get_Count(); ++i) {
      const TCell& cell = entry->Get_Item(i);
      // Only cells that this copy mode really copies bring their content along.
      if (source.HasCol(cell.Get_Col()) && CopiesCell(cell, copyMode)) copyOf(row, cell.Get_Col());
    }
  }
  return copies;
}

void TCellList::PutKeptXmlCopies(TKeptXmlCopies copies) {
  if (copies.empty()) return;
  if (!keptXml_) keptXml_ = std::make_unique<TKeptXmlTable>();
  for (auto& [place, copy] : copies) {
    // A copy without Xml stands for "nothing at the source" and clears the destination.
    if (copy.Xml)
      (*keptXml_)[place] = std::move(copy);
    else
      keptXml_->erase(place);
  }
  if (keptXml_->empty()) keptXml_.reset();
}

void TCellList::ClearKeptXml(const TXlsCellRange& range) {
  if (!keptXml_) return;
  std::erase_if(*keptXml_, [&](const auto& entry) {
    // Row content has a negative column and is left alone, even when its row lies inside the
    // range.
    return entry.first.Col >= 0 && range.Contains(entry.first.Row, entry.first.Col);
  });
  if (keptXml_->empty()) keptXml_.reset();
}

// ---- formulas

void TCellList::SetFormula(int32_t row, int32_t col, const TParsedTokenList& tokens, int32_t xf) {
  CheckRowCol(row, col);
  NoteCalcLost();
  AddRow(row);
  // As in SetValue, a negative xf keeps the existing cell's format or falls back to the default.
  if (xf < 0) {
    const TCell existing = GetCell(row, col);
    xf = existing.Get_IsEmpty() ? DefaultXF(row, col) : existing.Get_XF();
  }
  // The tokens are cloned, so the caller keeps its own list and may pass the same one for many
  // cells, as AddArrayFmla and AddWhatIfTable do.
  auto* formula =
      new TFormulaRecord(row, col, std::make_unique<TParsedTokenList>(tokens.Clone()),
                         TSingleFormulaValue::Empty(), 0, nullptr, TXlsCellRange::Null(), 0, false);
  // Nothing is calculated here: the result stays empty until the file or a calculation gives it.
  formula->SetCachedResult(TSingleFormulaValue::Empty());
  StoreCell(row, col, TCell::Create(col, xf, formula));
}

TParsedTokenList TCellList::ParseFormula(int32_t row, int32_t col, UStringView text,
                                         bool array) const {
  if (array) {
    // The braces mark the formula as an array formula; they are no part of its expression.
    if (!text.empty() && text.front() == u'{') text.remove_prefix(1);
    if (!text.empty() && text.back() == u'}') text.remove_suffix(1);
  }
  TFormulaConvertTextToInternal parser(formulaContext_, sheetIndex_, true, UString(text),
                                       array ? TFormulaType::Array : TFormulaType::Cell, r1c1_);
  // Relative references are read as seen from this cell, so the place has to be set before Parse
  // runs.
  parser.SetStartForRelativeRefs(row, col);
  parser.Parse();
  return parser.GetTokens();
}

// Each cell of the span gets a formula holding just a token that points at the top-left cell, and
// that cell's record then receives the array with the real expression. A span of 0 counts as 1.
void TCellList::AddArrayFmla(int32_t row, int32_t col, int32_t xf, const TCellValue& formula) {
  const TFormulaSpan& span = formula.FormulaSpan;
  const int32_t rows = std::max(span.Get_RowSpan(), 1);
  const int32_t cols = std::max(span.Get_ColSpan(), 1);
  // The far corner is checked before any cell is written: row 4 with 3 rows ends at row 6.
  CheckRowCol(row + rows - 1, col + cols - 1);
  const TParsedTokenList member({TExp_Token::Create(row, col)});
  // Runs from the bottom right to the top left, so the anchor is the last cell set.
  for (int32_t r = row + rows - 1; r >= row; --r) {
    for (int32_t c = col + cols - 1; c >= col; --c) SetFormula(r, c, member, xf);
  }
  // Fetched only after the loop, because SetFormula has just put a new record there.
  TFormulaRecord* anchor = GetCell(row, col).Get_AsFormula();
  if (!anchor) TVzMessages::ThrowException(VzErr::InternalError);
  auto tokens =
      std::make_unique<TParsedTokenList>(ParseFormula(row, col, formula.RichText.Value, true));
  tokens->SetArrayFormula(true);
  anchor->SetArray(new TArrayRecord(BiffId::kArray, std::move(tokens),
                                    TXlsCellRange::Create(row, col, row + rows - 1, col + cols - 1),
                                    0));
}

// Gives the array only for the anchor cell. The other members hold a pointer token and no array,
// so they give null.
TArrayRecord* TCellList::FoundArrayFormula(int32_t row, int32_t col) const {
  const TFormulaRecord* formula = GetCell(row, col).Get_AsFormula();
  return formula ? formula->Get_Array() : nullptr;
}

TTableRecord* TCellList::FoundTableFormula(int32_t row, int32_t col) const {
  const TFormulaRecord* formula = GetCell(row, col).Get_AsFormula();
  return formula ? formula->Get_Table() : nullptr;
}

namespace {

// Finds the formula or raises the error that fits: row outside the list, column outside the grid,
// or no formula in the cell. The reference leads into the record, so it outlives the temporary
// TCell but not a change of the cell.
const TFormulaRecord& AnchorFormula(const TCellList& list, int32_t row, int32_t col) {
  if (row < 0 || row >= list.Get_Count()) XlsMessages::ThrowException(kErrInvalidRow, {row});
  if (col < 0 || col > TVzConsts::Get_Max_Columns()) {
    XlsMessages::ThrowException(kErrInvalidCol, {col});
  }
  const TFormulaRecord* formula = list.GetCell(row, col).Get_AsFormula();
  if (!formula) XlsMessages::ThrowException(40);
  return *formula;
}

}  // namespace

const TParsedTokenList& TCellList::ArrayFormula(int32_t row, int32_t col) const {
  const TFormulaRecord& formula = AnchorFormula(*this, row, col);
  if (!formula.Get_Array()) XlsMessages::ThrowException(8, {row, col, 1});
  return formula.Get_Array()->Tokens();
}

TTableRecord& TCellList::TableFormula(int32_t row, int32_t col) const {
  const TFormulaRecord& formula = AnchorFormula(*this, row, col);
  if (!formula.Get_Table()) XlsMessages::ThrowException(8, {row, col, 1});
  return *formula.Get_Table();
}

const TParsedTokenList* TCellList::GetFormulaTokens(int32_t row, int32_t col) const {
  return GetCell(row, col).GetFormulaTokens();
}

// Turns the 1-based input addresses into the 0-based fields of a TABLE record; GetTable does the
// reverse. A lone input goes into the first pair whichever it is, and kInputIsRow tells which one
// it was: input2 alone at row 3, column 2 gives flags 0, row1 2 and col1 1.
void TCellList::CalcTableFlags(const TCellAddress* input1, const TCellAddress* input2,
                               int32_t& flags, int32_t& row1, int32_t& col1, int32_t& row2,
                               int32_t& col2) {
  row2 = 0;
  col2 = 0;
  if (input1 && input2) {
    flags = TTableRecord::kTwoInputs;
    row1 = input1->Row - 1;
    col1 = input1->Col - 1;
    row2 = input2->Row - 1;
    col2 = input2->Col - 1;
  } else if (input1) {
    flags = TTableRecord::kInputIsRow;
    row1 = input1->Row - 1;
    col1 = input1->Col - 1;
  } else if (input2) {
    flags = 0;
    row1 = input2->Row - 1;
    col1 = input2->Col - 1;
  } else {
    // With no input at all both are marked deleted, and -1 stands for the missing address.
    flags = TTableRecord::kInputIsRow | TTableRecord::kDeleted1 | TTableRecord::kDeleted2;
    row1 = -1;
    col1 = -1;
  }
}

void TCellList::AddWhatIfTable(const TXlsCellRange& range, const TCellAddress* input1,
                               const TCellAddress* input2, int32_t xf) {
  // A range turned inside out holds no cells and is ignored.
  if (range.Left > range.Right || range.Top > range.Bottom) return;
  const TParsedTokenList tokens({TTableToken::Create(range.Top, range.Left)});
  for (int32_t row = range.Bottom; row >= range.Top; --row) {
    for (int32_t col = range.Right; col >= range.Left; --col) SetFormula(row, col, tokens, xf);
  }
  TFormulaRecord* anchor = GetCell(range.Top, range.Left).Get_AsFormula();
  if (!anchor) TVzMessages::ThrowException(VzErr::InternalError);
  int32_t flags = 0, row1 = 0, col1 = 0, row2 = 0, col2 = 0;
  CalcTableFlags(input1, input2, flags, row1, col1, row2, col2);
  // The anchor's record takes ownership of the table; the other cells reach it only through their
  // token.
  anchor->SetTable(new TTableRecord(BiffId::kTable, flags, range.Top, range.Left, range.Bottom,
                                    range.Right, row1, col1, row2, col2));
}

TXlsCellRange TCellList::GetTable(int32_t row, int32_t col, TCellAddress& input1,
                                  TCellAddress& input2) const {
  input1 = TCellAddress::Empty();
  input2 = TCellAddress::Empty();
  const TTableRecord* table = FoundTableFormula(row, col);
  if (!table) return TXlsCellRange::Null();
  const auto address = [](int32_t r, int32_t c) {
    // A negative column is how a missing input is stored, so it comes back as an empty address.
    // Others go from 0-based to 1-based.
    return c < 0 ? TCellAddress::Empty() : TCellAddress::Create(r + 1, c + 1);
  };
  if (table->Get_Has2Entries()) {
    input1 = address(table->Input1Row(), table->Input1Col());
    input2 = address(table->Input2Row(), table->Input2Col());
  } else if (table->Get_CellInputIsRow()) {
    input1 = address(table->Input1Row(), table->Input1Col());
  } else {
    // The record keeps its only input in the first pair, but with kInputIsRow off it was given as
    // input2 and goes back there.
    input2 = address(table->Input1Row(), table->Input1Col());
  }
  return table->Range().Inc();
}

namespace {

UStringView TrimBlanks(UStringView text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// Takes `word` (ASCII case ignored) from the start of `text` after blanks.
bool TakeWord(UStringView& text, UStringView word) {
  // The text loses its outer blanks even when the word is not found; the word itself is removed
  // only on success.
  text = TrimBlanks(text);
  if (text.size() < word.size() || !rtl::SameTextAscii(text.substr(0, word.size()), word)) {
    return false;
  }
  text.remove_prefix(word.size());
  return true;
}

}  // namespace

bool TCellList::GetInputCell(UStringView text, TCellAddress& address, bool r1c1, int32_t row,
                             int32_t col) {
  address = TCellAddress::Empty();
  text = TrimBlanks(text);
  if (text.empty()) return false;
  TCellAddress parsed;
  // The base cell of relative R1C1 references is given 1-based, hence the + 1 on row and column.
  const bool read =
      r1c1 ? parsed.TrySetCellRef(text, kR1C1Mode, row + 1, col + 1) : parsed.TrySetCellRef(text);
  // An R1C1 text that names a whole row or column is no input cell.
  if (!read || parsed.Row < 1 || parsed.Col < 1) return false;
  address = parsed;
  return true;
}

// Recognises {=TABLE(a,b)} with blanks between the parts and in any letter case. An input that is
// missing or cannot be read stays empty and does not make the result false: {=TABLE(,B3)} gives an
// empty input1 and B3 as input2.
bool TCellList::IsWhatIf(UStringView text, TCellAddress& input1, TCellAddress& input2, bool r1c1,
                         int32_t row, int32_t col) {
  input1 = TCellAddress::Empty();
  input2 = TCellAddress::Empty();
  if (!TakeWord(text, u"{") || !TakeWord(text, u"=") || !TakeWord(text, u"TABLE") ||
      !TakeWord(text, u"(")) {
    return false;
  }
  // The closing brace and parenthesis are peeled off from the end, which leaves just the two
  // inputs and their comma.
  text = TrimBlanks(text);
  if (text.empty() || text.back() != u'}') return false;
  text.remove_suffix(1);
  text = TrimBlanks(text);
  if (text.empty() || text.back() != u')') return false;
  text.remove_suffix(1);
  const size_t comma = text.find(u',');
  // Exactly one comma is asked for, even when one of the inputs is left out.
  if (comma == UStringView::npos || text.find(u',', comma + 1) != UStringView::npos) return false;
  GetInputCell(text.substr(0, comma), input1, r1c1, row, col);
  GetInputCell(text.substr(comma + 1), input2, r1c1, row, col);
  return true;
}

void TCellList::SetValueWithArrays(int32_t row, int32_t col, const TCellValue& value, int32_t xf) {
  if (!value.IsFormula()) {
    SetValue(row, col, value, xf);
    return;
  }
  const UString& text = value.RichText.Value;
  const TFormulaSpan& span = value.FormulaSpan;
  TCellAddress input1, input2;
  // Tested before IsArray, because a what-if formula stands in braces as well.
  if (IsWhatIf(text, input1, input2, r1c1_, row, col)) {
    // The top-left cell of the span fills the whole range. The other cells only take their format,
    // which leaves the formula they were given in place.
    if (span.Get_IsTopLeft()) {
      AddWhatIfTable(TXlsCellRange::Create(row, col, row + span.Get_RowSpan() - 1,
                                           col + span.Get_ColSpan() - 1),
                     input1.IsNull() ? nullptr : &input1, input2.IsNull() ? nullptr : &input2, xf);
    } else {
      SetFormat(row, col, xf);
    }
    return;
  }
  if (IsArray(text)) {
    if (span.Get_IsTopLeft()) {
      AddArrayFmla(row, col, xf, value);
    } else {
      SetFormat(row, col, xf);
    }
    return;
  }
  SetValue(row, col, value, xf);
}

void TCellList::FinishLoading() {
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    TCellAndRowRecordList* entry = Cells(row);
    if (!entry) continue;
    for (int32_t i = 0; i < entry->Get_Count(); ++i) {
      const TCell& cell = entry->Get_Item(i);
      // Only texts set without the table have LABEL's id; asking the record for its id first
      // spares a cast per cell.
      const TBaseRowColRecord* record = cell.Get_AsRecord();
      if (!record || record->Get_GetId() != BiffId::kLabel) continue;
      const auto* text = dynamic_cast<const TxLabelRecord*>(record);
      if (!text) continue;
      // The text moves into the shared string table, and the cell keeps its column and XF.
      entry->Replace(i, TCell::Create(cell.Get_Col(), cell.Get_XF(),
                                      sst_.AddString(workbook_, text->Text(), {})));
    }
  }
  // AddRecord trims a row when the next one begins, so the last row loaded still has its spare
  // room and is trimmed here.
  if (TCellAndRowRecordList* last = Cells(lastAddedRow_)) last->TrimToSize();
}

// ---- copying

void TCellList::CopyCell(const TCellList& source, int32_t sourceRow, int32_t sourceCol,
                         int32_t destRow, int32_t destCol, int32_t copyMode,
                         TSheetInfo* sheetInfo) {
  if (copyMode == kCopyNothing) return;
  NoteCalcLost();
  if (copyMode == kCopyFormatsOnly) {
    CopyFmt(source, sourceRow, sourceCol, destRow, destCol);
    return;
  }
  const TCell from = source.GetCell(sourceRow, sourceCol);
  // Modes other than 0 and 4 copy just those cells whose record allows it; inline numbers are
  // passed over, and the destination stays as it is.
  if (copyMode != 0 && copyMode != 4 && !from.Get_AllowCopyOnOnlyFormula()) return;
  // A formula of another workbook names its sheets, names and books by that workbook's tables:
  // checked before the destination cell changes, made this workbook's after the copy.
  const bool otherWorkbook = sheetInfo && sheetInfo->DiffWorkbook();
  TFormulaRecord* formula = from.Get_AsFormula();
  if (otherWorkbook && formula) {
    sheetInfo->CheckCopyTokens(formula->Get_Tokens());
    if (TArrayRecord* array = formula->Get_Array()) sheetInfo->CheckCopyTokens(array->Get_Tokens());
  }
  // The destination is emptied before the source is looked at, so copying an empty cell clears the
  // target and its kept content.
  ClearCell(destRow, destCol);
  if (from.Get_IsEmpty()) return;
  const int32_t xf = FixCopyFormat(source, from.Get_XF());
  TCell copy;
  // The source's entry belongs to its own string table, so the text is entered anew in this list's
  // table instead of being cloned.
  if (const TSSTEntry* text = from.Get_AsLabel()) {
    copy = TCell::Create(
        destCol, xf,
        sst_.CreateEntryFromOtherString(workbook_, text->GetRichValue(source.Get_Workbook())));
  } else {
    copy = from.Clone(sheetInfo, destCol, xf);
  }
  // A blank with XF 0 shows nothing that a missing cell would not, so none is stored.
  if (copy.Get_IsBlank() && copy.Get_XF() == 0) return;
  // Offsets are destination minus source: from row 2 to row 5 the record is told 3.
  copy.ArrangeCopyRange(destRow - sourceRow, destCol - sourceCol, sheetInfo);
  if (TFormulaRecord* copied = otherWorkbook ? copy.Get_AsFormula() : nullptr) {
    sheetInfo->CopyTokens(copied->Get_Tokens());
    if (TArrayRecord* array = copied->Get_Array()) sheetInfo->CopyTokens(array->Get_Tokens());
  }
  AddRow(destRow);
  StoreCell(destRow, destCol, copy);
}

int32_t TCellList::FixCopyFormat(const TCellList& source, int32_t xf) const {
  // Without format tables on both sides there is nothing to translate, and the number is used as
  // it stands.
  if (!source.formats_ || !formats_) return xf;
  return formats_->CopyCellXF(*source.formats_, source.workbook_, workbook_, xf);
}

void TCellList::CopyFmt(const TCellList& source, int32_t sourceRow, int32_t sourceCol,
                        int32_t destRow, int32_t destCol) {
  const TCell from = source.GetCell(sourceRow, sourceCol);
  // An empty source counts as XF 0: an existing destination cell is reset to 0, and a missing one
  // stays missing.
  const int32_t xf = from.Get_IsEmpty() ? 0 : FixCopyFormat(source, from.Get_XF());
  TCellAndRowRecordList* entry = Cells(destRow);
  int32_t index = 0;
  const bool destExists = entry && entry->Find(destCol, index);
  if (!destExists) {
    if (xf == 0) return;
    AddRow(destRow);
    StoreCell(destRow, destCol, CreateBlankCell(destCol, xf));
    return;
  }
  entry->SetXF(index, xf);
}

// ---- rows

bool TCellList::HasRow(int32_t row) const {
  // An entry may hold cells without a ROW record, so having cells does not make this true.
  const TCellAndRowRecordList* entry = Cells(row);
  return entry && entry->HasRowRecord();
}

// The result may point into scratch, so the caller has to keep scratch alive while using it and
// must not count on changes made there reaching the row.
const TRowRecord* TCellList::PeekRow(int32_t row, TRowRecord& scratch) const {
  const TCellAndRowRecordList* entry = Cells(row);
  return entry ? entry->PeekRowRecord(scratch) : nullptr;
}

TRowRecord* TCellList::RowRecord(int32_t row) const {
  const TCellAndRowRecordList* entry = Cells(row);
  return entry ? entry->Get_RowRecord() : nullptr;
}

TRowRecord* TCellList::CreateDefaultRow() const { return new TRowRecord(defRowHeight_); }

void TCellList::AddRow(int32_t row) {
  // A row that already has a record keeps its height and options.
  if (HasRow(row)) return;
  AddDefaultRowRecord(row, defRowHeight_);
}

void TCellList::AddDefaultRowRecord(int32_t row, int32_t height) {
  if (row < 0 || row > TVzConsts::Get_Max_Rows()) {
    XlsMessages::ThrowException(kErrInvalidRow, {row});
  }
  // A default ROW record is only a mark in the entry until someone asks for the record.
  if (row >= Get_Count()) {
    // Read before Resize, because afterwards the last row would be the new, empty one.
    const int32_t capacity = LastRowCapacity(Get_Count());
    rows_.Resize(row + 1);
    rows_.Ensure(row, capacity).SetDefaultRowRecord(height);
    return;
  }
  static_cast<TCellAndRowRecordList&>(EnsureItem(row)).SetDefaultRowRecord(height);
}

void TCellList::AddRowRecord(int32_t row, TRowRecord* record) {
  // Ownership is taken first, so the record is released when the row number is refused or the row
  // already has a record.
  TRecordPtr<TRowRecord> owned(record);
  if (row < 0 || row > TVzConsts::Get_Max_Rows()) {
    XlsMessages::ThrowException(kErrInvalidRow, {row});
  }
  NoteCalcLost();
  if (row >= Get_Count()) {
    // Empty rows between cost nothing; the new row gets room for as many cells as the row
    // before it, which is what a loader filling rows in order will need.
    const int32_t capacity = LastRowCapacity(Get_Count());
    rows_.Resize(row + 1);
    rows_.Ensure(row, capacity).Set_RowRecord(owned.release());
    return;
  }
  auto& entry = static_cast<TCellAndRowRecordList&>(EnsureItem(row));
  // The first record given for a row stays; a later one for the same row is discarded.
  if (!entry.HasRowRecord()) entry.Set_RowRecord(owned.release());
}

int32_t TCellList::RowOptions(int32_t row) const {
  TRowRecord scratch(0);
  const TRowRecord* record = PeekRow(row, scratch);
  return record ? record->GetOptions() : 0;
}

void TCellList::SetRowOptions(int32_t row, int32_t options) {
  NoteCalcLost();  // hidden rows change what SUBTOTAL counts
  AddRow(row);
  // AddRow has just made sure that there is a record, so the pointer needs no check here.
  RowRecord(row)->SetOptions(options);
}

void TCellList::CollapseRows(int32_t row, int32_t level, int32_t mode, bool apply) {
  NoteCalcLost();
  AddRow(row);
  RowRecord(row)->Collapse(level, mode, apply);
}

// Returns -1 for a row without a record, which callers can tell from the 0 of a hidden row.
int32_t TCellList::RowHeight(int32_t row, bool hiddenIsZero) const {
  TRowRecord scratch(0);
  const TRowRecord* record = PeekRow(row, scratch);
  if (!record) return -1;
  if (hiddenIsZero && record->IsHidden()) return 0;
  return record->Get_Height();
}

void TCellList::SetRowHeight(int32_t row, int32_t height) {
  AddRow(row);
  TRowRecord* record = RowRecord(row);
  record->Set_Height(height);
  record->ManualHeight();
}

void TCellList::AutoRowHeight(int32_t row, bool autoHeight) {
  // A row without a record already counts as automatic, see IsAutoRowHeight, so none is created
  // for it.
  if (autoHeight && !HasRow(row)) return;
  AddRow(row);
  if (autoHeight) {
    RowRecord(row)->AutoHeight();
  } else {
    RowRecord(row)->ManualHeight();
  }
}

bool TCellList::IsAutoRowHeight(int32_t row) const {
  TRowRecord scratch(0);
  const TRowRecord* record = PeekRow(row, scratch);
  return record == nullptr || record->IsAutoHeight();
}

int32_t TCellList::CalcRowGuts() const {
  int32_t level = 0;
  TRowRecord scratch(0);
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    if (const TRowRecord* record = PeekRow(row, scratch)) {
      level = std::max(level, record->GetRowOutlineLevel());
    }
  }
  return level;
}

int32_t TCellList::MinFormattedCol() const { return columns_ ? columns_->MinFormattedCol() : -1; }

int32_t TCellList::MaxFormattedCol() const { return columns_ ? columns_->MaxFormattedCol() : -1; }

int32_t TCellList::Get_ColCount() const {
  int32_t count = 0;
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = Cells(row);
    if (entry && entry->Get_Count() > 0) {
      // Cells are sorted by column, so the last one of each row is enough. A last column of 6
      // gives a count of 7.
      count = std::max(count, entry->Get_Item(entry->Get_Count() - 1).Get_Col() + 1);
    }
  }
  return count;
}

// Gives a default ROW record to each row from firstRow on that has cells but no record.
// CalcUsedRange and the first pass of SaveCells skip rows without one.
void TCellList::FixRows(int32_t firstRow) {
  for (int32_t row = NextRow(firstRow); row < Get_Count(); row = NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = Cells(row);
    if (entry && entry->Get_Count() > 0 && !entry->HasRowRecord()) AddRow(row);
  }
}

// Gives rows with cells a record, and takes the record from empty rows that differ in nothing from
// the default. Working from the bottom up lets the list shrink: with ten default rows and cells
// only in row 4, rows 9 to 5 are removed, rows 3 to 0 lose their record, and five rows remain.
void TCellList::DeleteEmptyRowRecords(int32_t defaultHeight, int32_t defaultFlags,
                                      const std::function<bool(int32_t row)>& hasNotes) {
  const bool defaultHidden = (defaultFlags & 2) != 0;
  TRowRecord scratch(0);
  // A trailing place with neither cells nor a row record (the cells of a virtual-mode load were
  // handed out and dropped) holds nothing: it goes, so the sheet's rows end with its last real
  // row. Rows without an entry are passed over, not visited.
  const auto dropTrailing = [&] {
    const int32_t last = PrevRow(Get_Count() - 1);
    if (last < Get_Count() - 1) rows_.Resize(last + 1);
  };
  dropTrailing();
  for (int32_t row = Get_Count() - 1; row >= 0; row = PrevRow(row - 1)) {
    TCellAndRowRecordList* entry = Cells(row);
    // entry needs no null test: the loop visits only rows that have one, as dropTrailing has just
    // made the last row such a row.
    if (entry->Get_Count() > 0) {
      if (!entry->HasRowRecord()) AddRow(row);
      continue;
    }
    const TRowRecord* record = entry->PeekRowRecord(scratch);
    if (!record && row == Get_Count() - 1) {
      RemoveAt(row);
      dropTrailing();
      continue;
    }
    // A changed height or hidden state is worth keeping, so such a row stays even without cells.
    if (!record || record->IsModified(defaultHeight, defaultHidden)) continue;
    if (hasNotes && hasNotes(row)) continue;
    // Content a package kept inside the row goes back with its row only.
    if (KeptXml(row, -1)) continue;
    if (row == Get_Count() - 1) {
      RemoveAt(row);
      dropTrailing();
    } else {
      // A row further up cannot be removed without shifting those below, so only its record goes.
      entry->Set_RowRecord(nullptr);
    }
  }
}

// ---- loading

void TCellList::AddRecord(const TCell& cell, int32_t row, bool mergeValues) {
  if (row < 0 || row > TVzConsts::Get_Max_Rows()) {
    // A row read from a file that the grid cannot hold: the cell is not kept.
    cell.FreeRec();
    XlsMessages::ThrowException(kErrInvalidRow, {row});
  }
  if (row >= Get_Count()) {
    rows_.Resize(row + 1);
  }
  // A loader fills rows in order: the row before this one tells how many cells to expect. A
  // row made by its ROW record, before the cells of the rows above it were read, is given that
  // room when its first cell comes, instead of growing cell by cell.
  TCellAndRowRecordList* entry = Cells(row);
  if (!entry) {
    // CopiedRow tells how many cells the row above holds or was given, and the new entry starts
    // with that room.
    entry = &rows_.Ensure(row, row > 0 ? CopiedRow(row - 1) : 0);
  } else if (entry->Get_Count() == 0 && row > 0) {
    entry->Reserve(CopiedRow(row - 1));
  }
  // In merge mode a cell with a value may meet a formula already laid out for its place, which
  // SetRecordValue looks after. Blank records also count as having a value here.
  if (mergeValues && cell.Get_HasValue()) {
    SetRecordValue(cell, *entry);
  } else {
    int32_t index = entry->Get_Count();
    // Files normally list a row's cells left to right; one that does not still ends sorted, and
    // a second cell for a column replaces the first.
    if (index > 0 && entry->Get_Item(index - 1).Get_Col() >= cell.Get_Col()) {
      entry->Add(cell);
    } else {
      entry->Insert(index, cell);
    }
  }
  // The first cell of another row means the previous row is finished, and its spare room is given
  // back.
  if (row != lastAddedRow_) {
    if (TCellAndRowRecordList* finished = Cells(lastAddedRow_)) finished->TrimToSize();
    lastAddedRow_ = row;
  }
}

void TCellList::SetRecordValue(const TCell& cell, TCellAndRowRecordList& entry) {
  int32_t index = 0;
  if (!entry.Find(cell.Get_Col(), index)) {
    entry.Insert(index, cell);
    return;
  }
  TFormulaRecord* formula = entry.Get_Item(index).Get_AsFormula();
  // Without a formula at the place, the cell read from the file simply replaces the old one.
  if (!formula) {
    entry.Replace(index, cell);
    return;
  }
  // A formula laid out ahead of its value (an array member of an XLSX sheet): the value read
  // for the cell is the formula's cached result.
  TCellValue value;
  if (const TSSTEntry* text = cell.Get_AsLabel()) {
    value = text->GetRichValue(workbook_);
  } else {
    cell.GetValue(this, 0, value);
  }
  formula->SetCachedResult(value.ToSingleFormulaValue());
  if (cell.Get_XF() != entry.Get_Item(index).Get_XF()) entry.SetXF(index, cell.Get_XF());
  // Only the value was taken over and the cell itself is not stored, so its record has to be
  // released here.
  cell.FreeRec();
}

void TCellList::AddMultipleCells(TMultipleValueRecord& record) {
  // The joined record is taken apart one cell at a time; each piece goes through AddRecord like a
  // cell read alone.
  const int32_t row = record.Get_Row();
  while (!record.Eof()) AddRecord(record.ExtractOneRecord(), row);
}

// ---- used range and saving

const TCellAndRowRecordList* TCellList::GroupBoundHolder(int32_t row) const {
  // Searches from the start of the group: for row 37 that is row 32, as 37 % 16 is 5. The first
  // row with a ROW record is the one CalcUsedRange chose to hold the bounds, so the two have to
  // use the same rule.
  for (int32_t r = row - row % kBoundGroup; r <= row; ++r) {
    const TCellAndRowRecordList* entry = Cells(r);
    if (entry && entry->HasRowRecord()) return entry;
  }
  return nullptr;
}

// Works out the sheet's used range and, on the way, stores the column bounds of each group of 16
// rows in its holder. Only rows with a ROW record count.
void TCellList::CalcUsedRange(TXlsCellRange& range) {
  const int32_t count = Get_Count();
  // Without any ROW record top stays at count, one below bottom, which gives an empty range unless
  // the extras widen it.
  int32_t top = count;
  for (int32_t row = NextRow(0); row < count; row = NextRow(row + 1)) {
    if (HasRow(row)) {
      top = row;
      break;
    }
  }
  int32_t bottom = count - 1;
  int32_t left = -1;
  int32_t rightLimit = 0;
  int32_t group = -1;
  TCellAndRowRecordList* holder = nullptr;
  bool groupHasCells = false;
  for (int32_t row = NextRow(top); row < count; row = NextRow(row + 1)) {
    TCellAndRowRecordList* entry = Cells(row);
    if (!entry || !entry->HasRowRecord()) continue;
    if (row / kBoundGroup != group) {
      group = row / kBoundGroup;
      holder = entry;
      // Bounds left from an earlier run are cleared, so a group without cells is written with 0
      // and 0.
      holder->Set_rMinCol(0);
      holder->Set_rMaxCol(0);
      groupHasCells = false;
    }
    if (entry->Get_Count() == 0) continue;
    const int32_t first = entry->Get_Item(0).Get_Col();
    // The upper bound is one past the last column while the range is being gathered: cells in
    // columns 2 to 6 give 2 and 7.
    const int32_t limit = entry->Get_Item(entry->Get_Count() - 1).Get_Col() + 1;
    left = left < 0 ? first : std::min(left, first);
    rightLimit = std::max(rightLimit, limit);
    if (!groupHasCells) {
      holder->Set_rMinCol(first);
      holder->Set_rMaxCol(limit);
      groupHasCells = true;
    } else {
      holder->Set_rMinCol(std::min(holder->Get_rMinCol(), first));
      holder->Set_rMaxCol(std::max(holder->Get_rMaxCol(), limit));
    }
  }
  if (extras_) extras_->WidenUsedRange(top, bottom, left, rightLimit);
  // Formatted columns widen the range sideways even where they have no cells.
  const int32_t minFormatted = MinFormattedCol();
  if (minFormatted >= 0) left = left < 0 ? minFormatted : std::min(left, minFormatted);
  rightLimit = std::max(rightLimit, MaxFormattedCol() + 1);
  if (left < 0) left = 0;
  // Turns the limit back into the last column, 7 into 6; a sheet with nothing in it stays at 0.
  if (rightLimit > 0) --rightLimit;
  range = TXlsCellRange::Create(top, left, bottom, rightLimit);
}

int32_t TCellList::CutRow(int32_t value, int32_t maximum) { return std::clamp(value, 0, maximum); }

void TCellList::WriteDimensions(IDataStream& dataStream, const TXlsCellRange& range) const {
  dataStream.WriteHeader(BiffId::kDimensions, kDimensionsSize - 4);
  dataStream.Write32(static_cast<uint32_t>(CutRow(range.Top, TVzConsts::kXlsLastRow)));
  // DIMENSIONS holds the first row and one past the last: rows 0 to 9 are written as 0 and 10. The
  // columns follow the same rule.
  dataStream.Write32(static_cast<uint32_t>(CutRow(range.Bottom + 1, TVzConsts::kXlsLastRow + 1)));
  dataStream.Write16(static_cast<uint16_t>(CutCol(range.Left, TVzConsts::kXlsLastCol)));
  dataStream.Write16(static_cast<uint16_t>(CutCol(range.Right + 1, TVzConsts::kXlsLastCol + 1)));
  dataStream.Write16(0);
}

void TCellList::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                             const TXlsCellRange& range) const {
  // The used range also sets the column bounds every ROW record of a group is written with.
  TXlsCellRange used;
  const_cast<TCellList*>(this)->CalcUsedRange(used);
  SaveRangeToStream(dataStream, saveData, range.IsNull() ? used : range);
}

TXlsCellRange TCellList::WithinBiff8Rows(const TXlsCellRange& range) const {
  if (range.Bottom <= TVzConsts::kXlsLastRow) return range;
  // A cell past the last row is kept in the range, so that writing it refuses the save.
  for (int32_t row = NextRow(TVzConsts::kXlsLastRow + 1); row < Get_Count();
       row = NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = Cells(row);
    if (entry && entry->Get_Count() > 0) return range;
  }
  TXlsCellRange inside = range;
  // Below the limit there are only rows without cells, so the range can be cut without losing a
  // value.
  inside.Bottom = TVzConsts::kXlsLastRow;
  return inside;
}

void TCellList::SaveRangeToStream(IDataStream& dataStream, TSaveData& saveData,
                                  const TXlsCellRange& range) const {
  // The same cut range serves DIMENSIONS and the cells. TotalRangeSize cuts it in the same way, so
  // the size worked out beforehand matches what is written.
  const TXlsCellRange inside = WithinBiff8Rows(range);
  WriteDimensions(dataStream, inside);
  SaveCells(dataStream, saveData, inside);
}

void TCellList::SaveCells(IDataStream& dataStream, TSaveData& saveData,
                          const TXlsCellRange& range) const {
  const int32_t last = std::min(range.Bottom, Get_Count() - 1);
  // Blocks count from the first row of the range: starting at row 5, the first covers rows 5 to
  // 36. The bound groups stay aligned to multiples of 16 all the same.
  for (int32_t blockStart = std::max(range.Top, 0); blockStart <= last; blockStart += kRowBlock) {
    const int32_t blockEnd = std::min(blockStart + kRowBlock - 1, last);
    TRowRecord scratch(0);
    for (int32_t row = blockStart; row <= blockEnd; ++row) {
      const TCellAndRowRecordList* entry = Cells(row);
      if (!entry || !entry->HasRowRecord()) continue;
      // Not null, since this row has a ROW record itself and the search ends with it at the
      // latest.
      const TCellAndRowRecordList* holder = GroupBoundHolder(row);
      const_cast<TRowRecord*>(entry->PeekRowRecord(scratch))
          ->SaveRangeToStream(dataStream, saveData, range.Left, range.Right, row,
                              holder->Get_rMinCol(), holder->Get_rMaxCol());
    }
    for (int32_t row = blockStart; row <= blockEnd; ++row) {
      if (const TCellAndRowRecordList* entry = Cells(row)) {
        entry->SaveAndCalcRange(&dataStream, &saveData, row, range);
      }
    }
  }
}

int64_t TCellList::TotalSizeAll() const {
  TXlsCellRange used;
  const_cast<TCellList*>(this)->CalcUsedRange(used);
  return TotalRangeSize(used);
}

int64_t TCellList::TotalRangeSize(const TXlsCellRange& range) const {
  return TBaseRowColList::TotalRangeSize(WithinBiff8Rows(range)) + kDimensionsSize;
}

void TCellList::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData) const {
  const int32_t count = Get_Count();
  for (int32_t blockStart = 0; blockStart < count; blockStart += kRowBlock) {
    const int32_t blockEnd = std::min(blockStart + kRowBlock, count);
    TRowRecord scratch(0);
    for (int32_t row = blockStart; row < blockEnd; ++row) {
      // Rows and then cells go out block by block as in SaveCells, but over the whole sheet and
      // with no range.
      if (const TRowRecord* record = PeekRow(row, scratch)) {
        const_cast<TRowRecord*>(record)->SaveToPxl(pxlStream, saveData, row);
      }
    }
    for (int32_t row = blockStart; row < blockEnd; ++row) {
      if (const TCellAndRowRecordList* entry = Cells(row)) {
        entry->SaveToPxl(pxlStream, saveData, row);
      }
    }
  }
}

// ---- calculation

void TCellList::Recalc(TUnsupportedFormulaList* unsupported) {
  // Formulas set from text or read from a file count as calculated; a recalculation means all.
  // Allowed circles of the sheet go round in passes within the workbook's iteration settings.
  TCalcState state(unsupported);
  // With a workbook attached, formulas can reach other sheets; otherwise this list alone answers
  // the calculation's questions.
  TFormulaCalc::RecalcIterating(calcWorkbook_ ? *calcWorkbook_ : *this, state, [&] {
    // Runs at the start of each pass, so formulas calculated in the pass before are calculated
    // again.
    formulaCache_->CleanFlags();
    CalcPending(state);
  });
}

void TCellList::CalcPending(TCalcState& state) {
  formulaCache_->Recalc(calcWorkbook_ ? *calcWorkbook_ : *this, sheetIndex_, state);
}

// Gives the calculation either a formula or a value. For a formula cell the record is returned and
// value stays empty; for others the result is null and value is filled. A missing cell gives null
// and an empty value.
IFormulaCell* TCellList::ReadCell(int32_t sheet, int32_t row, int32_t col,
                                  TSingleFormulaValue& value) {
  if (sheet != sheetIndex_) {
    if (calcWorkbook_) return calcWorkbook_->ReadCell(sheet, row, col, value);
    value = TSingleFormulaValue::Empty();
    return nullptr;
  }
  value = TSingleFormulaValue::Empty();
  // The row is checked here because a reference may point outside the rows this list has.
  const TCellAndRowRecordList* entry = row >= 0 && row < Get_Count() ? Cells(row) : nullptr;
  int32_t index = 0;
  if (!entry || !entry->Find(col, index)) return nullptr;
  const TCell& cell = entry->Get_Item(index);
  if (TFormulaRecord* formula = cell.Get_AsFormula()) return formula;
  if (const TSSTEntry* text = cell.Get_AsLabel()) {
    value = TSingleFormulaValue::Create(text->GetRichValue(workbook_).RichText.Value);
    return nullptr;
  }
  TCellValue cellValue;
  cell.GetValue(this, kValueSkipFormulaText, cellValue);
  value = cellValue.ToSingleFormulaValue();
  return nullptr;
}

// Counts only cells, so formatted columns and empty rows do not widen the range as they do in
// CalcUsedRange. The output arguments are left untouched when the sheet has no cells, and false is
// returned.
bool TCellList::GetUsedRange(int32_t sheet, int32_t& firstRow, int32_t& firstCol, int32_t& lastRow,
                             int32_t& lastCol) {
  if (sheet != sheetIndex_) {
    return calcWorkbook_ &&
           calcWorkbook_->GetUsedRange(sheet, firstRow, firstCol, lastRow, lastCol);
  }
  bool any = false;
  for (int32_t row = NextRow(0); row < Get_Count(); row = NextRow(row + 1)) {
    const TCellAndRowRecordList* entry = Cells(row);
    if (!entry || entry->Get_Count() == 0) continue;
    const int32_t first = entry->Get_Item(0).Get_Col();
    const int32_t last = entry->Get_Item(entry->Get_Count() - 1).Get_Col();
    if (!any) {
      firstRow = row;
      firstCol = first;
      lastCol = last;
      any = true;
    } else {
      firstCol = std::min(firstCol, first);
      lastCol = std::max(lastCol, last);
    }
    // Rows come in rising order, so the last assignment is the last row with cells.
    lastRow = row;
  }
  return any;
}

bool TCellList::IsRowHidden(int32_t sheet, int32_t row) {
  if (sheet != sheetIndex_) return calcWorkbook_ && calcWorkbook_->IsRowHidden(sheet, row);
  TRowRecord scratch(0);
  const TRowRecord* record = PeekRow(row, scratch);
  // A row without a record counts as visible.
  return record && record->IsHidden();
}

const TParsedTokenList* TCellList::GetNameTokens(int32_t index) {
  return calcWorkbook_ ? calcWorkbook_->GetNameTokens(index) : nullptr;
}

UString TCellList::FormatValue(const TFormatInput& value, UStringView format) {
  // The workbook's own formatting goes first, and the general one is used by a list that stands
  // alone.
  if (calcWorkbook_) return calcWorkbook_->FormatValue(value, format);
  return TVzNumberFormat::FormatValue(value, format, workbook_);
}
