#include "workbook/xlsx/sheets/XlsxCellReader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "workbook/core/Convert.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/core/_UCoreClasses.VzDateTime.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/cells/XlsFormulaRecords.h"
#include "workbook/model/cells/XlsRowRecord.h"
#include "workbook/model/cells/XlsValueCellRecords.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/FutureStorage.h"
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

namespace {

constexpr int32_t kErrFileInvalid = 4;
constexpr int32_t kErrInvalidRow = 37;

// One shared-formula group: its master cell and the master's tokens in shared (relative) form.
struct TSharedFmlaData {
  int32_t Row = 0;
  int32_t Col = 0;
  TParsedTokenList Tokens;
};

// State of one sheetData pass.
struct TSheetDataState {
  explicit TSheetDataState(const TXlsxSheetDataTarget& target) : Target(target) {}

  const TXlsxSheetDataTarget& Target;
  std::unordered_map<int32_t, TSharedFmlaData> Shared;
  int32_t LastRow = -1;
  // Set once an array or table over more than one cell was met: from then on a cell that meets
  // an existing formula gives it its cached result instead of replacing it.
  bool MultiCellArray = false;
  // Cells laid out so far by the sheet's arrays and tables.
  int64_t LaidOutCells = 0;
  // The value text and the type of the cell being read; their storage serves every cell of the
  // sheet.
  UString Value;
  UString Type;
  // Virtual mode: the anchors of arrays and tables read so far. Their members read their
  // formula from them, so they stay until the sheet's data ends.
  std::vector<std::pair<int32_t, int32_t>> VirtualAnchors;
  // A blank row already read (see PassKnownBlankRows): the row its explicit number gave (-1:
  // numbered after the row before), and where in which view of the reader's text it was last
  // passed over.
  struct TKnownBlankRow {
    int32_t Row = -1;
    uint64_t SeenInView = 0;
    size_t SeenAt = 0;
  };
  std::unordered_map<UString, TKnownBlankRow, vz_hash_detail::OrdinalHash,
                     vz_hash_detail::OrdinalEqual>
      KnownBlankRows;
  // Views of the reader's text taken so far: a position is only good within its view.
  uint64_t TextViews = 0;
  size_t KnownBlankRowChars = 0;
  // The known blank row passed over last, and its entry's row.
  UString LastKnown;
  int32_t LastKnownRow = -1;
  // The unknown blank row the next read stands to read, and where its text ends in the reader's
  // buffer: once read it becomes known.
  UString Candidate;
  const char16_t* CandidateEnd = nullptr;
  // The namespaces in scope the known rows were read under (TXmlReader::NamespaceScope).
  std::pair<uint64_t, size_t> Scope{0, 0};
};

// The array or table range of the cell being read (null when it carries neither).
struct TArrayAndTableFmlaData {
  TXlsCellRange Array = TXlsCellRange::Null();
  TXlsCellRange Table = TXlsCellRange::Null();
};

bool IsOneLetter(const TOpenXmlReader& r, char16_t letter) {
  return r.RecordNameChar() == letter && r.RecordLocalName().size() == 1;
}

double ParseNumber(const UString& text) { return Convert::ToDouble(text, kInvariantCulture); }

// Keeps the element the reader stands on whole for the row (`col` -1) or the cell, telling
// whether it names cells, which would not follow edits of the sheet.
void KeepInside(TOpenXmlReader& r, TCellList& cells, int32_t row, int32_t col) {
  TRecordPtr<TBaseRecord> kept = KeepWholeElement(r);
  const bool namesCells =
      TXlsxKeptElements::NamesCells(static_cast<const TFutureStorageRecord&>(*kept).Xml());
  cells.AddKeptXml(row, col, std::move(kept), namesCells);
}

int32_t CheckedXF(const TXlsxSheetDataTarget& target, int32_t xf) {
  // The styles are read before the sheets, so an index past them can be told here, once.
  if (target.CellXFCount >= 0 && (xf < 0 || xf >= target.CellXFCount)) return 0;
  return xf < 0 ? 0 : xf;
}

// The `ref` of an array formula or table: 0-based, inside the sheet and of at most one column's
// worth of cells, so a hostile ref cannot make the loader lay out billions of formulas.
TXlsCellRange ReadFormulaReferences(TOpenXmlReader& r) {
  const UString text = r.GetAttribute(u"ref");
  if (text.empty()) XlsMessages::ThrowException(kErrFileInvalid);
  if (text.find(u'!') != UString::npos) XlsMessages::ThrowException(kErrFileInvalid);
  TXlsCellRange range = TXlsCellRange::Create(text);
  if (range.IsNull()) XlsMessages::ThrowException(kErrFileInvalid);
  range.Top--;
  range.Left--;
  range.Bottom--;
  range.Right--;
  if (range.Top < 0 || range.Left < 0 || range.Bottom > TVzConsts::Get_Max_Rows() ||
      range.Right > TVzConsts::Get_Max_Columns() || range.Top > range.Bottom ||
      range.Left > range.Right)
    XlsMessages::ThrowException(kErrFileInvalid);
  const int64_t cells =
      static_cast<int64_t>(range.Get_RowCount()) * static_cast<int64_t>(range.Get_ColCount());
  if (cells > TXlsxCellReader::kMaxFormulaRangeCells) XlsMessages::ThrowException(kErrFileInvalid);
  return range;
}

// A 1-based input cell of a table; (0, 0) when the attribute is absent.
TCellAddress ReadCellInput(TOpenXmlReader& r, UStringView name) {
  const TCellAddress address = r.GetAttributeAsAddress(name);
  return address.IsNull() ? TCellAddress::Create(0, 0) : address;
}

TSingleFormulaValue FormulaResult(const UString& value, bool hasValue, UStringView type,
                                  bool dates1904) {
  if (!hasValue) return TSingleFormulaValue::Empty();
  if (type == u"b") return TSingleFormulaValue::Create(TXlsxCellReader::ParseBoolean(value));
  if (type == u"e")
    return TSingleFormulaValue::Create(TFormulaMessages::StringToErrCode(value, false));
  if (type == u"str") return TSingleFormulaValue::Create(value);
  if (type == u"d")
    return TSingleFormulaValue::Create(TVzDateTime::FromISO8601Local(value, dates1904));
  if (type == u"s" || type == u"inlineStr") XlsMessages::ThrowException(kErrFileInvalid);
  if (value.empty()) return TSingleFormulaValue::Create(0.0);
  return TSingleFormulaValue::Create(ParseNumber(value));
}

TParsedTokenList ParseFormula(const TSheetDataState& state, UString text, int32_t row, int32_t col,
                              TFormulaType type) {
  TFormulaConvertTextToInternal parser(state.Target.Formulas, state.Target.SheetIndex, true,
                                       std::move(text), type);
  parser.SetStartForRelativeRefs(row, col);
  parser.SetReadingXlsx(true);
  parser.Parse();
  return parser.GetTokens();
}

// Reads one `f` element; the reader ends past it. Null when the element yields no formula (an
// empty text that names no shared group).
std::unique_ptr<TFormulaRecord> GetFormula(TOpenXmlReader& r, TSheetDataState& state, int32_t row,
                                           int32_t col, TArrayAndTableFmlaData& spans) {
  const UString kind = r.GetAttribute(u"t");
  const int32_t si = r.GetAttributeAsInt(u"si", -1);
  const bool ca = r.GetAttributeAsBool(u"ca", false);
  const bool aca = r.GetAttributeAsBool(u"aca", false);
  const bool bx = r.GetAttributeAsBool(u"bx", false);
  const int32_t options = ca ? 1 : 0;
  const int32_t arrayOptions = aca ? 1 : 0;

  bool sharedMaster = false;
  if (kind == u"array") {
    spans.Array = ReadFormulaReferences(r);
  } else if (kind == u"dataTable") {
    const TXlsCellRange range = ReadFormulaReferences(r);
    spans.Table = range;
    const bool dtr = r.GetAttributeAsBool(u"dtr", false);
    const bool dt2D = r.GetAttributeAsBool(u"dt2D", false);
    const bool del1 = r.GetAttributeAsBool(u"del1", false);
    const bool del2 = r.GetAttributeAsBool(u"del2", false);
    const TCellAddress r1 = del1 ? TCellAddress::Create(0, 0) : ReadCellInput(r, u"r1");
    const TCellAddress r2 = del2 ? TCellAddress::Create(0, 0) : ReadCellInput(r, u"r2");
    const int32_t tableOptions =
        options | (dtr ? TTableRecord::kInputIsRow : 0) | (dt2D ? TTableRecord::kTwoInputs : 0) |
        (del1 ? TTableRecord::kDeleted1 : 0) | (del2 ? TTableRecord::kDeleted2 : 0);
    auto tokens = std::make_unique<TParsedTokenList>(
        std::vector<TBaseParsedToken>{TTableToken::Create(range.Top, range.Left)});
    auto record =
        std::make_unique<TFormulaRecord>(row, col, std::move(tokens), TSingleFormulaValue::Empty(),
                                         options, nullptr, TXlsCellRange::Null(), 0, bx);
    record->SetTable(new TTableRecord(BiffId::kTable, tableOptions, range.Top, range.Left,
                                      range.Bottom, range.Right, r1.Row - 1, r1.Col - 1, r2.Row - 1,
                                      r2.Col - 1));
    r.FinishTagAndIgnoreChildren();
    return record;
  } else if (kind == u"shared" && si >= 0) {
    const auto group = state.Shared.find(si);
    if (group != state.Shared.end()) {
      auto record = std::make_unique<TFormulaRecord>(row, col, std::make_unique<TParsedTokenList>(),
                                                     TSingleFormulaValue::Empty(), options, nullptr,
                                                     TXlsCellRange::Null(), 0, bx);
      record->MixShared(group->second.Tokens, TVzConsts::Get_MaxRowCount(),
                        TVzConsts::Get_MaxColCount());
      r.FinishTagAndIgnoreChildren();
      return record;
    }
    sharedMaster = true;
  }

  UString text = ReadTextElement(r);
  if (text.empty()) return nullptr;
  if (text[0] == u'=') text.erase(0, 1);

  const TFormulaType type = sharedMaster            ? TFormulaType::Shared
                            : !spans.Array.IsNull() ? TFormulaType::Array
                                                    : TFormulaType::Cell;
  TParsedTokenList tokens = ParseFormula(state, u"=" + text, row, col, type);

  std::unique_ptr<TFormulaRecord> record;
  if (!spans.Array.IsNull()) {
    auto arrayTokens = std::make_unique<TParsedTokenList>(std::move(tokens));
    arrayTokens->SetArrayFormula(true);
    auto own = std::make_unique<TParsedTokenList>(
        std::vector<TBaseParsedToken>{TExp_Token::Create(spans.Array.Top, spans.Array.Left)});
    record = std::make_unique<TFormulaRecord>(
        row, col, std::move(own), TSingleFormulaValue::Empty(), options, std::move(arrayTokens),
        spans.Array, arrayOptions, bx);
  } else if (sharedMaster) {
    TSharedFmlaData& entry = state.Shared[si];
    entry.Row = row;
    entry.Col = col;
    entry.Tokens = tokens.Clone();
    record = std::make_unique<TFormulaRecord>(row, col, std::make_unique<TParsedTokenList>(),
                                              TSingleFormulaValue::Empty(), options, nullptr,
                                              TXlsCellRange::Null(), 0, bx);
    record->MixShared(entry.Tokens, TVzConsts::Get_MaxRowCount(), TVzConsts::Get_MaxColCount());
  } else {
    record = std::make_unique<TFormulaRecord>(
        row, col, std::make_unique<TParsedTokenList>(std::move(tokens)),
        TSingleFormulaValue::Empty(), options, nullptr, TXlsCellRange::Null(), 0, bx);
  }
  return record;
}

// A cell without a formula: its value by type, or the shared blank when it has none.
TCell GetSimpleCell(int32_t col, int32_t xf, const UString& value, bool hasValue,
                    const TRichString* rich, UStringView type, const TXlsxSheetDataTarget& target) {
  if ((!hasValue || value.empty()) && type != u"inlineStr")
    return TCell::CreateBlank(col, xf, TBlankRecord::Instance());
  if (type.empty()) return TCell::CreateNumber(col, xf, ParseNumber(value));
  if (type.size() == 1) {
    switch (type[0]) {
      case u'b':
        return TCell::Create(col, xf, new TBoolErrRecord(TXlsxCellReader::ParseBoolean(value)));
      case u'd':
        return TCell::CreateNumber(col, xf, TVzDateTime::FromISO8601Local(value, target.Dates1904));
      case u'e':
        return TCell::Create(col, xf,
                             new TBoolErrRecord(TFormulaMessages::StringToErrCode(value, false)));
      case u's':
        return TCell::Create(col, xf, target.SST->AttachToSST(Convert::ToInt64(rtl::Trim(value))));
      default:
        return TCell::CreateNumber(col, xf, ParseNumber(value));
    }
  }
  if (type == u"inlineStr") {
    TSSTEntry* entry = rich ? target.SST->AddString(*rich, target.Workbook)
                            : target.SST->AddString(target.Workbook, UString(), {});
    return TCell::Create(col, xf, entry);
  }
  if (type == u"str") return TCell::Create(col, xf, new TxLabelRecord(value));
  return TCell::CreateNumber(col, xf, ParseNumber(value));
}

// Every cell of `range` but its anchor gets a copy of the anchor's formula, with the anchor's XF;
// values the file lists later for those cells become their cached results.
void PopulateArrayFormula(TSheetDataState& state, const TXlsCellRange& range, const TCell& anchor,
                          int32_t anchorRow) {
  if (range.Get_RowCount() > 1 || range.Get_ColCount() > 1) state.MultiCellArray = true;
  const TFormulaRecord* formula = anchor.Get_AsFormula();
  if (!formula) TVzMessages::ThrowException(VzErr::InternalError);
  state.LaidOutCells +=
      static_cast<int64_t>(range.Get_RowCount()) * static_cast<int64_t>(range.Get_ColCount());
  if (state.LaidOutCells > state.Target.MaxLaidOutCells)
    XlsMessages::ThrowException(kErrFileInvalid);
  TCellList& cells = *state.Target.Cells;
  for (int32_t row = range.Top; row <= range.Bottom; ++row) {
    for (int32_t col = range.Left; col <= range.Right; ++col) {
      if (row == anchorRow && col == anchor.Get_Col()) continue;
      auto* copy = new TFormulaRecord(row, col, formula->CloneData(), TSingleFormulaValue::Empty(),
                                      formula->Get_Options(), nullptr, TXlsCellRange::Null(), 0,
                                      formula->Get_bx());
      copy->SetCachedResult(TSingleFormulaValue::Empty());  // no result until one is read
      cells.AddRecord(TCell::Create(col, anchor.Get_XF(), copy), row, state.MultiCellArray);
    }
  }
}

// Reads one `c` element; the reader ends past it.
TCell GetCell(TOpenXmlReader& r, TSheetDataState& state, int32_t row, int32_t& lastCol,
              TArrayAndTableFmlaData& spans) {
  spans = TArrayAndTableFmlaData{};
  const TXlsxSheetDataTarget& target = state.Target;
  // Read in place: a sheet has millions of these and none needs a copy of its own.
  const UStringView reference = r.GetAttributeView(u"r");
  int32_t col;
  if (std::all_of(reference.begin(), reference.end(), [](char16_t c) { return c <= u' '; })) {
    col = lastCol + 1;
    if (col > TVzConsts::Get_Max_Columns())
      TVzMessages::ThrowException(VzErr::InvalidCell, {UString(reference)});
  } else {
    col = TXlsxCellReader::ReadSimpleCol(reference);
    if (col < 0) TVzMessages::ThrowException(VzErr::InvalidCell, {UString(reference)});
  }
  lastCol = col;
  const int32_t xf = CheckedXF(target, r.GetAttributeAsInt(u"s", 0));
  UString& type = state.Type;
  type.assign(r.GetAttributeView(u"t"));

  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return TCell::CreateBlank(col, xf, TBlankRecord::Instance());
  }

  std::unique_ptr<TFormulaRecord> formula;
  UString& value = state.Value;
  value.clear();
  bool hasValue = false;
  std::optional<TRichString> rich;
  ForEachChild(r, [&] {
    if (IsOneLetter(r, u'v')) {
      ReadTextElementInto(r, value);
      hasValue = true;
    } else if (IsOneLetter(r, u'f')) {
      formula = GetFormula(r, state, row, col, spans);
    } else if (r.RecordLocalName() == u"is") {
      rich = TxSSTRecord::LoadRichStringFromXml(r);
    } else {
      // Cell-level extensions have no place in the model: kept by position to be written back
      // inside the same cell. Every such child is kept, in order.
      KeepInside(r, *target.Cells, row, col);
    }
  });

  if (!formula) {
    spans = TArrayAndTableFmlaData{};
    return GetSimpleCell(col, xf, value, hasValue, rich ? &*rich : nullptr, type, target);
  }
  // Streaming writers put a formula's text result inline (t="inlineStr" with an `is` child)
  // rather than in `v`; that text is the result, not a reason to drop it.
  if (type == u"inlineStr" && rich)
    formula->SetCachedResult(TSingleFormulaValue::Create(rich->ToString()));
  else
    formula->SetCachedResult(FormulaResult(value, hasValue, type, target.Dates1904));
  return TCell::Create(col, xf, formula.release());
}

// Calls `visit` once per child of the row the reader stands on, as ForEachChild does, but leaves
// the reader on the row's own end (the empty element or the end tag): the sheet's data loop looks
// at what follows before it reads on.
template <typename F>
void ForEachRowChild(TOpenXmlReader& r, F&& visit) {
  if (r.Get_IsSimpleTag()) return;
  const UString raw = r.RecordRawName();
  r.NextTag();
  while (!r.AtEndTag(raw)) visit();
}

// A row in virtual mode: each cell is read as always (an array formula lays out its cells, which
// the cells listed later complete), handed to the reader with its value and removed at once, so
// that the sheet holds no more than the arrays and tables. The row itself is not kept.
void ReadVirtualRow(TOpenXmlReader& r, TSheetDataState& state, int32_t row) {
  TVirtualReader& reader = *state.Target.Virtual;
  TCellList& cells = *state.Target.Cells;
  int32_t lastCol = -1;
  ForEachRowChild(r, [&] {
    if (!IsOneLetter(r, u'c') || reader.Get_StopReading()) {
      r.FinishTagAndIgnoreChildren();
      return;
    }
    TArrayAndTableFmlaData spans;
    const TCell cell = GetCell(r, state, row, lastCol, spans);
    const int32_t col = cell.Get_Col();
    if (spans.Array.IsNull() && spans.Table.IsNull() && !state.MultiCellArray) {
      // Nothing else of the sheet needs this cell: its value is taken without filing it, so
      // the sheet does not even gain an entry for its row.
      TCellValue value;
      if (const TSSTEntry* text = cell.Get_AsLabel()) {
        value = text->GetRichValue(cells.Get_Workbook());
      } else {
        // Formula text in the caller's notation; the sheet's own parsing stays A1.
        cells.SetFormulaR1C1(reader.Get_FormulaR1C1());
        cell.GetValue(&cells, 0, value);
        cells.SetFormulaR1C1(false);
      }
      const int32_t xf = cell.Get_XF();
      cell.FreeRec();
      cells.ClearCell(row, col);  // what the cell kept of its XML
      reader.Read(row, col, value, xf);
      return;
    }
    cells.AddRecord(cell, row, state.MultiCellArray);
    if (!spans.Array.IsNull())
      PopulateArrayFormula(state, spans.Array, cell, row);
    else if (!spans.Table.IsNull())
      PopulateArrayFormula(state, spans.Table, cell, row);
    int32_t xf = -1;
    cells.SetFormulaR1C1(reader.Get_FormulaR1C1());
    const TCellValue value = cells.GetValue(row, col, -1, xf);
    cells.SetFormulaR1C1(false);
    if (spans.Array.IsNull() && spans.Table.IsNull())
      cells.ClearCell(row, col);
    else
      state.VirtualAnchors.emplace_back(row, col);
    reader.Read(row, col, value, xf);
  });
}

// The attributes of a row element, as views into the reader (valid until it moves). A sheet may
// hold millions of rows, so they are gathered in one pass over the tag instead of one lookup
// each; the first attribute of a name counts, as for a lookup.
struct TRowAttributes {
  UStringView R, S, CustomFormat, Ht, CustomHeight, Collapsed, Hidden, OutlineLevel, Ph, ThickTop,
      ThickBot;

  explicit TRowAttributes(const TOpenXmlReader& r) {
    r.ForEachAttribute([this](UStringView name, UStringView value) {
      if (UStringView* slot = Slot(name); slot && slot->data() == nullptr) *slot = value;
    });
  }

 private:
  UStringView* Slot(UStringView name) {
    switch (name.size()) {
      case 1:
        return name == u"r" ? &R : name == u"s" ? &S : nullptr;
      case 2:
        return name == u"ht" ? &Ht : name == u"ph" ? &Ph : nullptr;
      case 6:
        return name == u"hidden" ? &Hidden : nullptr;
      case 8:
        return name == u"thickTop" ? &ThickTop : name == u"thickBot" ? &ThickBot : nullptr;
      case 9:
        return name == u"collapsed" ? &Collapsed : nullptr;
      case 12:
        return name == u"customFormat"   ? &CustomFormat
               : name == u"customHeight" ? &CustomHeight
               : name == u"outlineLevel" ? &OutlineLevel
                                         : nullptr;
      default:
        return nullptr;
    }
  }
};

// Missing and empty attributes are alike and give the default, as the reader's lookups do.
bool RowBool(UStringView text) { return !text.empty() && TXlsxCellReader::ParseBoolean(text); }
int32_t RowInt(UStringView text, int32_t defaultValue) {
  return text.empty() ? defaultValue : Convert::ToInt32(text);
}

// Reads the row the reader stands on, leaving the reader on the row's own end. True when the row
// gave its number (`r`), false when it took the number after the row before.
bool ReadRow(TOpenXmlReader& r, TSheetDataState& state) {
  const TXlsxSheetDataTarget& target = state.Target;
  const TRowAttributes a(r);
  const bool numbered = !a.R.empty();  // the views go when the reader moves
  int32_t row;
  if (!a.R.empty()) {
    const int64_t number = Convert::ToInt64(a.R);
    if (number < 1 || number > TVzConsts::Get_MaxRowCount())
      XlsMessages::ThrowException(kErrInvalidRow, {number});
    row = static_cast<int32_t>(number - 1);
  } else {
    row = state.LastRow + 1;
    if (row > TVzConsts::Get_Max_Rows()) XlsMessages::ThrowException(kErrInvalidRow, {row + 1});
  }
  state.LastRow = row;

  const int32_t xf = CheckedXF(target, RowInt(a.S, 0));
  const bool customFormat = RowBool(a.CustomFormat);
  const double height = a.Ht.empty() ? static_cast<double>(target.DefaultRowHeight) / 20.0
                                     : Convert::ToDouble(a.Ht, kInvariantCulture);
  const double twips = std::nearbyint(height * 20.0);
  const int32_t heightTwips = !(twips >= 0) ? 0
                              : twips > TVzConsts::Get_MaxRowHeight()
                                  ? TVzConsts::Get_MaxRowHeight()
                                  : static_cast<int32_t>(twips);
  const bool customHeight = RowBool(a.CustomHeight);
  const bool collapsed = RowBool(a.Collapsed);
  const bool hidden = RowBool(a.Hidden);
  const int32_t outlineLevel = RowInt(a.OutlineLevel, 0);
  const bool phonetic = RowBool(a.Ph);
  const bool thickTop = RowBool(a.ThickTop);
  const bool thickBottom = RowBool(a.ThickBot);
  TCellList& cells = *target.Cells;
  if (target.Virtual) {
    ReadVirtualRow(r, state, row);
    return numbered;
  }
  if (!customFormat && !customHeight && !collapsed && !hidden && outlineLevel == 0 && !phonetic &&
      !thickTop && !thickBottom) {
    // Most rows carry nothing but their height: kept as a mark, they cost no record object.
    cells.AddDefaultRowRecord(row, heightTwips);
  } else {
    cells.AddRowRecord(row, new TRowRecord(xf, customFormat, heightTwips, customHeight, collapsed,
                                           hidden, outlineLevel, phonetic, thickTop, thickBottom));
  }

  int32_t lastCol = -1;
  ForEachRowChild(r, [&] {
    if (!IsOneLetter(r, u'c')) {
      KeepInside(r, cells, row, -1);
      return;
    }
    TArrayAndTableFmlaData spans;
    const TCell cell = GetCell(r, state, row, lastCol, spans);
    cells.AddRecord(cell, row, state.MultiCellArray);
    if (!spans.Array.IsNull())
      PopulateArrayFormula(state, spans.Array, cell, row);
    else if (!spans.Table.IsNull())
      PopulateArrayFormula(state, spans.Table, cell, row);
  });
  return numbered;
}

// ---- blank rows read once
//
// A package can hold gigabytes of rows without cells in a few megabytes (the same short row
// written again and again deflates to almost nothing), and reading each through the XML reader
// costs a hundred nanoseconds. A row holding nothing read again changes nothing: the first ROW
// record of a row stays, so only the row number carries on to the next row. So once a blank row
// was read, its exact text is known, and later copies of that text are passed over in the
// reader's buffer, comparing characters only. The text decides everything the reader would make
// of it, as long as the namespaces in scope are the same, which they are inside one `sheetData`.

// Most text the known rows of one sheet keep; past it they are forgotten and learnt again.
constexpr size_t kMaxKnownBlankRowChars = size_t{1} << 20;
// Longest row text worth knowing.
constexpr size_t kMaxBlankRowLength = 1024;

bool IsXmlTagSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x10;
}

// The length of the start tag at the start of `text` ("<" up to its ">"), parsed as the XML reader
// parses attributes (name, "=", quoted value); 0 when the text holds no whole tag of that form.
// `selfClosing` tells whether it ends in "/>".
size_t StartTagLength(UStringView text, size_t nameEnd, bool& selfClosing) {
  size_t i = nameEnd;
  const size_t n = text.size();
  auto skipSpace = [&] {
    while (i < n && IsXmlTagSpace(text[i])) ++i;
  };
  while (true) {
    skipSpace();
    if (i >= n) return 0;
    if (text[i] == u'>') {
      selfClosing = false;
      return i + 1;
    }
    if (text[i] == u'/') {
      if (i + 1 >= n || text[i + 1] != u'>') return 0;
      selfClosing = true;
      return i + 2;
    }
    const size_t nameStart = i;
    while (i < n && !IsXmlTagSpace(text[i]) && text[i] != u'/' && text[i] != u'=' &&
           text[i] != u'>')
      ++i;
    if (i == nameStart) return 0;
    skipSpace();
    if (i >= n || text[i] != u'=') return 0;
    ++i;
    skipSpace();
    if (i >= n || (text[i] != u'"' && text[i] != u'\'')) return 0;
    const size_t close = text.find(text[i], i + 1);
    if (close == UStringView::npos) return 0;
    i = close + 1;
  }
}

// The length of the blank row at the start of `text`: `<row .../>`, or `<row ...>` with only text
// up to `</row>`; 0 when the text does not start with a whole one.
size_t BlankRowLength(UStringView text) {
  const size_t limit = std::min(text.size(), kMaxBlankRowLength);
  const UStringView head = text.substr(0, limit);
  if (head.size() < 5 || head.substr(0, 4) != u"<row") return 0;
  const char16_t after = head[4];
  if (!IsXmlTagSpace(after) && after != u'/' && after != u'>') return 0;
  bool selfClosing = false;
  const size_t tag = StartTagLength(head, 4, selfClosing);
  if (tag == 0 || selfClosing) return tag;
  const size_t lt = head.find(u'<', tag);
  if (lt == UStringView::npos || head.substr(lt, 6) != u"</row>") return 0;
  return lt + 6;
}

// The length of the comment or processing instruction at the start of `text`; 0 for anything
// else, for one the reader would refuse, or one not whole in the text.
size_t SkippedMarkupLength(UStringView text) {
  if (text.substr(0, 4) == u"<!--") {
    const size_t dashes = text.find(u"--", 4);
    if (dashes == UStringView::npos || dashes + 2 >= text.size() || text[dashes + 2] != u'>')
      return 0;
    return dashes + 3;
  }
  if (text.substr(0, 2) == u"<?") {
    const size_t end = text.find(u"?>", 2);
    return end == UStringView::npos ? 0 : end + 2;
  }
  return 0;
}

void ForgetKnownBlankRows(TSheetDataState& state) {
  state.KnownBlankRows.clear();
  state.KnownBlankRowChars = 0;
  state.LastKnown.clear();
}

// Whether reading a known blank row now would change nothing but the row number carried on;
// then sets that number. `entryRow` -1: the row takes the number after the last one, which must
// exist already (in virtual mode rows are not kept, so there it only has to be inside the sheet).
bool PassKnownRow(TSheetDataState& state, int32_t entryRow) {
  if (entryRow >= 0) {
    state.LastRow = entryRow;
    return true;
  }
  const int32_t row = state.LastRow + 1;
  if (row > TVzConsts::Get_Max_Rows()) return false;  // read, so that it is refused as always
  if (!state.Target.Virtual && !state.Target.Cells->HasRow(row)) return false;
  state.LastRow = row;
  return true;
}

// Where PassKnownBlankRows stands in one view of the reader's text.
struct TPassingView {
  UStringView Text;
  uint64_t Id = 0;
  // Everything from here up to the position being looked at was passed over, and holds no row
  // numbered after the row before: a stretch of it written again changes nothing.
  size_t NumberedSince = 0;
};

// The length of what starts at `at` in the view (a "<") and may be passed over unread: a known
// blank row that changes nothing, a comment or a processing instruction, or, when a known row
// comes back within a stretch of numbered rows passed over, every copy of that stretch that
// follows (rows written in turn are then passed over a whole turn at once). 0 otherwise; an
// unknown blank row is then noted as the candidate the next read learns.
size_t PassableLength(TPassingView& view, size_t at, TSheetDataState& state) {
  const UStringView text = view.Text.substr(at);
  if (!state.LastKnown.empty() && text.substr(0, state.LastKnown.size()) == state.LastKnown) {
    if (!PassKnownRow(state, state.LastKnownRow)) return 0;
    if (state.LastKnownRow < 0) view.NumberedSince = at + state.LastKnown.size();
    return state.LastKnown.size();
  }
  if (const size_t markup = SkippedMarkupLength(text)) return markup;
  const size_t length = BlankRowLength(text);
  if (length == 0) return 0;
  const UStringView row = text.substr(0, length);
  const auto known = state.KnownBlankRows.find(row);
  if (known == state.KnownBlankRows.end()) {
    state.Candidate.assign(row);
    state.CandidateEnd = row.data() + row.size();
    return 0;
  }
  TSheetDataState::TKnownBlankRow& entry = known->second;
  if (entry.Row >= 0 && entry.SeenInView == view.Id && entry.SeenAt >= view.NumberedSince &&
      entry.SeenAt < at) {
    const size_t turn = at - entry.SeenAt;
    size_t end = at;
    while (end + turn <= view.Text.size() &&
           view.Text.substr(end, turn) == view.Text.substr(end - turn, turn))
      end += turn;
    if (end > at) {
      entry.SeenAt = end - turn;
      return end - at;
    }
  }
  if (!PassKnownRow(state, entry.Row)) return 0;
  if (entry.Row < 0) view.NumberedSince = at + length;
  entry.SeenInView = view.Id;
  entry.SeenAt = at;
  state.LastKnown.assign(row);
  state.LastKnownRow = entry.Row;
  return length;
}

// The reader stands on the end of a row: passes over the known blank rows (and comments) that
// follow, block by block, up to the first tag that has to be read.
void PassKnownBlankRows(TOpenXmlReader& r, TSheetDataState& state) {
  const std::pair<uint64_t, size_t> scope = r.NamespaceScope();
  if (scope != state.Scope) {
    // A block of alternate content declared or dropped namespaces: what a row's text means
    // may have changed with them.
    ForgetKnownBlankRows(state);
    state.Scope = scope;
  }
  while (true) {
    TPassingView view{r.BufferedText(), ++state.TextViews, 0};
    const UStringView text = view.Text;
    if (text.empty()) return;
    size_t at = 0;
    bool stopped = false;
    while (true) {
      const size_t lt = text.find(u'<', at);
      if (lt == UStringView::npos) {
        at = text.size();  // text between tags, which the reader skips too
        break;
      }
      const size_t length = PassableLength(view, lt, state);
      if (length == 0) {
        at = lt;
        stopped = true;
        break;
      }
      at = lt + length;
    }
    r.PassOver(at);
    if (stopped) return;
  }
}

// After a row was read: the candidate noted before it becomes known when the reader read exactly
// its text, and it was blank (a candidate has no child elements).
void LearnBlankRow(TOpenXmlReader& r, TSheetDataState& state, bool numbered) {
  if (state.Candidate.empty()) return;
  if (r.NamespaceScope() == state.Scope && r.BufferedText().data() == state.CandidateEnd) {
    if (state.KnownBlankRowChars + state.Candidate.size() > kMaxKnownBlankRowChars)
      ForgetKnownBlankRows(state);
    TSheetDataState::TKnownBlankRow entry;
    entry.Row = numbered ? state.LastRow : -1;
    if (state.KnownBlankRows.try_emplace(state.Candidate, entry).second)
      state.KnownBlankRowChars += state.Candidate.size();
  }
  state.Candidate.clear();
  state.CandidateEnd = nullptr;
}

}  // namespace

int32_t TXlsxCellReader::ReadSimpleCol(UStringView reference) {
  int32_t col = 0;
  int32_t letters = 0;
  for (char16_t c : reference) {
    if (c == u'$') continue;
    int32_t digit;
    if (c >= u'A' && c <= u'Z')
      digit = c - u'A' + 1;
    else if (c >= u'a' && c <= u'z')
      digit = c - u'a' + 1;
    else
      break;
    if (++letters > TVzConsts::Get_Max_LettersInColumnName()) return -1;
    col = col * 26 + digit;
  }
  if (letters == 0 || col > TVzConsts::Get_MaxColCount()) return -1;
  return col - 1;
}

bool TXlsxCellReader::ParseBoolean(UStringView text) {
  if (text == u"1" || text == u"true" || text == u"on") return true;
  if (text == u"0" || text == u"false" || text == u"off") return false;
  TVzMessages::ThrowException(VzErr::InvalidCellValue, {UString(text)});
}

void TXlsxCellReader::ReadSheetData(TOpenXmlReader& r, const TXlsxSheetDataTarget& target) {
  if (r.Get_IsSimpleTag()) {
    r.NextTag();
    return;
  }
  if (target.SkipCells) {
    r.FinishTagAndIgnoreChildren();
    return;
  }
  TSheetDataState state{target};
  const UString raw = r.RecordRawName();
  r.NextTag();
  while (!r.AtEndElement(raw)) {
    if (!r.RecordNameIs(u"row")) {
      state.Candidate.clear();
      r.FinishTagAndIgnoreChildren();
      continue;
    }
    const bool numbered = ReadRow(r, state);
    LearnBlankRow(r, state, numbered);
    PassKnownBlankRows(r, state);
    r.NextTag();
  }
  for (const auto& [row, col] : state.VirtualAnchors) target.Cells->ClearCell(row, col);
}
