// Defined names through the file object: reading, adding, changing and deleting the workbook's
// names, and the print area and print titles of a sheet, which are built-in names local to it.

#include "workbook/api/XlsFile.h"
#include "workbook/api/XlsNamedRange.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaText.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/globals/XlsNameList.h"
#include "workbook/model/globals/XlsNameRecord.h"

namespace {

// The message takes the rejected value, the parameter's name, and the lowest and highest allowed
// values.
constexpr int32_t kMsgIndexOutOfRange = 31;
constexpr int32_t kMsgInvalidSheet = 34;

/// `first`..`last` of one axis as absolute references: "$A:$C" for columns, "$1:$4" for rows.
UString AbsoluteSpan(int32_t first, int32_t last, bool columns) {
  const auto part = [&](int32_t n) {
    return u"$" + (columns ? TCellAddress::EncodeColumn(n) : rtl::IntToStr(n));
  };
  return part(first) + u":" + part(last);
}

/// The range put in order, with a check that it lies inside the grid (1-based).
TXlsCellRange Ordered(const TXlsCellRange& range) {
  // Corners may come in any order: rows 9 to 2 become 2 to 9. Rows and columns are sorted
  // independently, so any two opposite corners give the same range.
  TXlsCellRange r =
      TXlsCellRange::Create(std::min(range.Top, range.Bottom), std::min(range.Left, range.Right),
                            std::max(range.Top, range.Bottom), std::max(range.Left, range.Right));
  TXlsFile::CheckRow(r.Top);
  TXlsFile::CheckRow(r.Bottom);
  TXlsFile::CheckCol(r.Left);
  TXlsFile::CheckCol(r.Right);
  return r;
}

}  // namespace

void TXlsFile::CheckNamedRangeIndex(int32_t index) const {
  const int32_t count = workbook_->Get_Globals().Names.Get_Count();
  // Callers count names from 1. In a workbook without names the count is 0, so every index is
  // refused.
  if (index < 1 || index > count)
    XlsMessages::ThrowException(kMsgIndexOutOfRange, {index, u"Index", 1, count});
}

TRecordPtr<TNameRecord> TXlsFile::NameRecordOf(const TXlsNamedRange& range) const {
  const int32_t sheetCount = workbook_->Get_Sheets().Get_Count();
  // Sheet 0 is allowed and means the whole workbook; 1 to sheetCount mean one sheet. The record
  // stores this less one, so a global name gets -1 and a name on the first sheet gets 0.
  if (range.NameSheetIndex < 0 || range.NameSheetIndex > sheetCount)
    XlsMessages::ThrowException(kMsgInvalidSheet, {range.NameSheetIndex, 0, sheetCount});
  auto tokens =
      std::make_unique<TParsedTokenList>(range.GetFormulaData(workbook_->GetFormulaContext()));
  return TRecordPtr<TNameRecord>(new TNameRecord(
      BiffId::kName, std::move(tokens), range.OptionFlags, range.Name, UString(),
      range.NameSheetIndex - 1, UString(), UString(), UString(), UString(), range.Comment));
}

TXlsNamedRange TXlsFile::GetNamedRange(int32_t index) const {
  CheckFileOpen();
  CheckNamedRangeIndex(index);
  const TNameRecord& name = *workbook_->Get_Globals().Names.Get_Item(index - 1);
  // Undoes the shift made in NameRecordOf: a stored sheet of -1 comes back as 0, and 0 as 1.
  TXlsNamedRange range(name.Get_Name(), name.SheetIndex + 1, UString(), name.OptionFlags);
  range.Comment = name.Comment;
  // A name without formula data is returned with the formula left unset.
  if (name.HasFormulaData()) {
    range.RangeFormula =
        u"=" + TFormulaConvertInternalToText::AsString(
                   name.Get_FormulaData(), workbook_->GetFormulaContext(), false, -1, -1);
  }
  return range;
}

int32_t TXlsFile::FindNamedRange(UStringView name, int32_t nameSheetIndex) const {
  CheckFileOpen();
  // Both numbers are shifted between the 1-based API and the 0-based list, so a position of -1
  // comes out as 0. SetBuiltInName accepts only results above 0 as found.
  return workbook_->Get_Globals().Names.GetNamePos(nameSheetIndex - 1, name) + 1;
}

int32_t TXlsFile::SetNamedRange(const TXlsNamedRange& range) {
  CheckFileOpen();
  bool builtIn = false;
  // An invalid name is not rejected at this point; the outcome is handed to the name list with the
  // record. The built-in flag is required by the call but not used.
  const bool valid = TXlsNamedRange::IsValidRangeName(range.Name, builtIn);
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  return globals.Names.AddName(NameRecordOf(range), valid, &globals) + 1;
}

void TXlsFile::SetNamedRange(int32_t index, const TXlsNamedRange& range) {
  CheckFileOpen();
  CheckNamedRangeIndex(index);
  bool builtIn = false;
  const bool valid = TXlsNamedRange::IsValidRangeName(range.Name, builtIn);
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  // Unlike the overload without an index, this replaces the name at a known position, which was
  // checked above.
  globals.Names.ReplaceName(index - 1, NameRecordOf(range), valid, &globals);
}

void TXlsFile::DeleteNamedRange(int32_t index) {
  CheckFileOpen();
  CheckNamedRangeIndex(index);
  workbook_->Get_Globals().Names.DeleteName(index - 1, *workbook_);
}

void TXlsFile::SetBuiltInName(int32_t sheet, int32_t code, const UString& formula) {
  const UString text = TXlsNamedRange::GetInternalName(code);
  // The search is limited to this sheet, so removing its print area or titles leaves those of
  // other sheets alone.
  const int32_t existing = FindNamedRange(text, sheet);
  // An empty formula means removal, and removing a name that does not exist does nothing. This is
  // how the print setters clear their setting.
  if (formula.empty()) {
    if (existing > 0) DeleteNamedRange(existing);
    return;
  }
  SetNamedRange(TXlsNamedRange(text, sheet, formula, TNameOptions::BuiltIn));
}

void TXlsFile::SetPrintArea(int32_t sheet, const TXlsCellRange& range) {
  CheckFileOpen();
  CheckSheet(sheet);
  UString formula;
  // A null range leaves the formula empty, which deletes the print area. Rows 2 to 9 and columns 2
  // to 4 give the sheet prefix followed by $B$2:$D$9.
  if (range.NotNull) {
    const TXlsCellRange r = Ordered(range);
    formula = TCellAddress::QuoteSheet(GetSheetName(sheet)) + u"!" +
              TCellAddress::Create(r.Top, r.Left, true, true).Get_CellRef() + u":" +
              TCellAddress::Create(r.Bottom, r.Right, true, true).Get_CellRef();
  }
  SetBuiltInName(sheet, TXlsNamedRange::kPrintArea, formula);
}

void TXlsFile::SetPrintTitles(int32_t sheet, const TXlsCellRange& rows, const TXlsCellRange& cols) {
  CheckFileOpen();
  CheckSheet(sheet);
  const UString prefix = TCellAddress::QuoteSheet(GetSheetName(sheet)) + u"!";
  UString formula;
  if (cols.NotNull) {
    // Only the columns matter here; row 1 is a filler that passes the grid check in Ordered. The
    // rows below use column 1 the same way.
    const TXlsCellRange c = Ordered(TXlsCellRange::Create(1, cols.Left, 1, cols.Right));
    formula = prefix + AbsoluteSpan(c.Left, c.Right, true);
  }
  if (rows.NotNull) {
    const TXlsCellRange r = Ordered(TXlsCellRange::Create(rows.Top, 1, rows.Bottom, 1));
    // Columns come first, and a comma joins the two parts, each with its own sheet prefix. Columns
    // 1 to 2 with rows 1 to 3 give $A:$B and $1:$3. If both are null the name is deleted.
    if (!formula.empty()) formula += u",";
    formula += prefix + AbsoluteSpan(r.Top, r.Bottom, false);
  }
  SetBuiltInName(sheet, TXlsNamedRange::kPrintTitles, formula);
}

TXlsCellRange TXlsFile::GetPrintArea(int32_t sheet) const {
  CheckFileOpen();
  CheckSheet(sheet);
  TWorkbookGlobals& globals = workbook_->Get_Globals();
  const TNameRecord* name =
      globals.Names.GetName(sheet - 1, TXlsNamedRange::GetInternalName(TXlsNamedRange::kPrintArea));
  TXlsCellRange none;
  none.NotNull = false;
  if (!name) return none;
  int32_t nameSheet = -1, top = -1, left = -1, bottom = -1, right = -1;
  // A print area that does not resolve to a range, or that points to another sheet, is reported as
  // no print area.
  if (!name->CalcRC(*workbook_, nameSheet, top, left, bottom, right) || nameSheet != sheet - 1)
    return none;
  // CalcRC gives 0-based coordinates: top 1, left 1, bottom 8, right 3 become rows 2 to 9 and
  // columns 2 to 4.
  return TXlsCellRange::Create(top + 1, left + 1, bottom + 1, right + 1);
}
