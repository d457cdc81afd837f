/*
 * Holds one defined name as an object that owns its parsed formula tokens, and converts it from
 * and to the bytes of its BIFF8 record. Loading and saving share one layout: a fixed head, the
 * name's text, the formula with its array data, then four texts; the comment travels in a second
 * record that names its owner. Changes to sheets and ranges rewrite the tokens in place, through a
 * wrapper that reports a failing token under the name's text. To find the range a name refers to,
 * its formula is evaluated against a thin view of the workbook globals in which cells are empty.
 * The constructor and the formula setter turn a null formula into an empty list, and the other
 * methods rely on that when they dereference it.
 */
#include "workbook/model/globals/XlsNameRecord.h"

#include <algorithm>
#include <array>

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaCalc.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

// Flags (2), shortcut (1), name length (1), formula length (2), a zero word (2), sheet (2) and
// four text lengths (4) make 14 bytes.
constexpr int32_t kHeadSize = 14;
// The record id repeated (2), ten zero bytes and two length words (4) make 16 bytes.
constexpr int32_t kCommentHeadSize = 16;
constexpr int32_t kTooManySheets = 51;
constexpr int32_t kErrorInName = 9;

// The position in this array is the built-in code, so the order must not change: code 6 is the
// print area in both lookup directions.
constexpr std::array<UStringView, TBuiltInNames::Count> kXlsxNames = {
    u"_xlnm.Consolidate_Area", u"_xlnm.Auto_Open",      u"_xlnm.Auto_Close",
    u"_xlnm.Extract",          u"_xlnm.Database",       u"_xlnm.Criteria",
    u"_xlnm.Print_Area",       u"_xlnm.Print_Titles",   u"_xlnm.Recorder",
    u"_xlnm.Data_Form",        u"_xlnm.Auto_Activate",  u"_xlnm.Auto_Deactivate",
    u"_xlnm.Sheet_Title",      u"_xlnm._FilterDatabase"};

// A BIFF8 string without its count field, `count` characters at `pos`; what is there of it when
// the data ends early. Answers the bytes the string takes.
int64_t ReadText(TByteSpan data, int64_t pos, int32_t count, UString& text) {
  // Cleared first, so the caller gets an empty text, not an old one, when nothing can be read.
  text.clear();
  if (count <= 0 || pos >= static_cast<int64_t>(data.size())) return 0;
  return StrOps::GetSimpleString(false, data, static_cast<int32_t>(pos), true, count, text);
}

// Lengths count UTF-16 units. The name, menu, description, help topic and status text have a
// one-byte length in the record, where 256 would be stored as 0.
void CheckTextLength(UStringView text) {
  if (text.size() > static_cast<size_t>(TNameRecord::kMaxTextLength))
    TVzMessages::ThrowException(VzErr::NameTooLong, {TNameRecord::kMaxTextLength});
}

// Anything but a single ASCII letter becomes 0, which the loader reads as no shortcut. The letter
// keeps its case.
uint8_t ShortcutByte(UStringView shortcut) {
  if (shortcut.size() != 1) return 0;
  const char16_t c = shortcut[0];
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ? static_cast<uint8_t>(c) : 0;
}

}  // namespace

UStringView TBuiltInNames::XlsxName(int32_t code) {
  return code >= 0 && code < Count ? kXlsxNames[static_cast<size_t>(code)] : UStringView();
}

// The comparison is exact, letter case included: "_xlnm.Print_Area" gives 6, "_xlnm.print_area"
// gives -1.
int32_t TBuiltInNames::CodeOfXlsxName(UStringView text) {
  for (int32_t i = 0; i < Count; ++i)
    if (kXlsxNames[static_cast<size_t>(i)] == text) return i;
  return -1;
}

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// Characters beyond ASCII count as letters, as in the spreadsheet's own names; blanks do not.
bool IsNameLetter(char16_t c) {
  // The three exclusions are the no-break space, the ideographic space and the zero-width no-break
  // space. Surrogates pass, so characters outside the basic plane are accepted as pairs.
  return IsAsciiLetter(c) || (c >= 0x80 && c != 0xA0 && c != 0x3000 && c != 0xFEFF);
}

// Digits only, and not empty unless `emptyOk`; the value is capped so long runs cannot overflow.
bool ReadNumber(UStringView text, bool emptyOk, int64_t& value) {
  value = 0;
  if (text.empty()) return emptyOk;
  for (char16_t c : text) {
    if (!IsDigit(c)) return false;
    // The cap is applied after each digit: 2^40 times ten still fits in 64 bits, and the capped
    // value stays above any 32-bit row limit, so a very long number is still seen as too large.
    value = std::min<int64_t>(value * 10 + (c - u'0'), int64_t{1} << 40);
  }
  return true;
}

// True for text that reads as a cell address within the sheet limits. "AB12" gives column 1 * 26 +
// 2 = 28 and row 12. "TAX2024" gives column 13570, so whether it is an address depends on the
// column limit.
bool LooksLikeA1(UStringView text) {
  size_t letters = 0;
  while (letters < text.size() && IsAsciiLetter(text[letters])) ++letters;
  if (letters == 0 || letters > 3) return false;
  int64_t column = 0;
  // Setting bit 0x20 folds the letter to lower case; the scan above let only ASCII letters
  // through, so the difference from 'a' lies in 0 to 25.
  for (size_t i = 0; i < letters; ++i) column = column * 26 + ((text[i] | 0x20) - u'a' + 1);
  int64_t row = 0;
  return ReadNumber(text.substr(letters), false, row) && row >= 1 &&
         row <= TVzConsts::Get_MaxRowCount() && column <= TVzConsts::Get_MaxColCount();
}

// Covers C, C5, R, R12, RC, RC3, R2C and R2C3 in either letter case. The numbers are not held
// against the sheet limits. "RC_total" is no reference, because what follows the C is not all
// digits.
bool LooksLikeR1C1(UStringView text) {
  if (text.empty()) return false;
  const char16_t first = static_cast<char16_t>(text[0] | 0x20);
  int64_t value = 0;
  if (first == u'c') return ReadNumber(text.substr(1), true, value);
  if (first != u'r') return false;
  size_t c = 1;
  while (c < text.size() && IsDigit(text[c])) ++c;
  if (c == text.size()) return true;  // R or R12
  return (text[c] | 0x20) == u'c' && ReadNumber(text.substr(c + 1), true, value);
}

}  // namespace

// Sets `builtIn` on each path, also when the answer is false. A built-in text is accepted at once,
// since its control character would fail the letter test below.
bool TBuiltInNames::IsValidRangeName(UStringView text, bool& builtIn) {
  builtIn = IsBuiltIn(text);
  if (builtIn) return true;
  if (text.empty() || text.size() > static_cast<size_t>(TNameRecord::kMaxTextLength)) return false;
  const char16_t first = text[0];
  // Digits, dots and question marks are allowed from the second character on, not as the first.
  if (!IsNameLetter(first) && first != u'_' && first != u'\\') return false;
  for (char16_t c : text.substr(1))
    if (!IsNameLetter(c) && !IsDigit(c) && c != u'_' && c != u'.' && c != u'\\' && c != u'?')
      return false;
  // Needed after the character test because addresses consist of permitted characters: "Q1" is
  // refused here, while "Q1_total" passes.
  return !LooksLikeA1(text) && !LooksLikeR1C1(text);
}

TNameRecord::TNameRecord(int32_t id, std::unique_ptr<TParsedTokenList> formulaData,
                         int32_t optionFlags, UString name, UString keyboardShortcut,
                         int32_t sheetIndex, UString menu, UString description, UString helpTopic,
                         UString statusText, UString comment)
    : Id(id),
      OptionFlags(optionFlags),
      Comment(std::move(comment)),
      KeyboardShortcut(std::move(keyboardShortcut)),
      SheetIndex(sheetIndex),
      Menu(std::move(menu)),
      Description(std::move(description)),
      HelpTopic(std::move(helpTopic)),
      StatusText(std::move(statusText)),
      name_(std::move(name)),
      formulaData_(formulaData ? std::move(formulaData) : std::make_unique<TParsedTokenList>()) {}

// Reads the record front to back; `consumed` counts the bytes used after the head, so the next
// part starts at kHeadSize + consumed. A narrow name of 5 characters takes 6 bytes with its flag
// byte, which puts the formula at offset 20.
TRecordPtr<TNameRecord> TNameRecord::CreateFromBiff8(const TFormulaContext& context, int32_t id,
                                                     TByteSpan data) {
  // The head fields below are read without further bounds checks and depend on this one.
  if (data.size() < kHeadSize) ThrowRecordError(id, static_cast<int64_t>(data.size()));
  const int32_t optionFlags = BitOps::GetWord(data, 0);
  UString shortcut;
  if (data[2] != 0) shortcut = UString(1, static_cast<char16_t>(data[2]));
  UString name;
  int64_t consumed = 0;
  if (data[3] > 0) consumed = ReadText(data, kHeadSize, data[3], name);

  std::unique_ptr<TParsedTokenList> formula;
  // When the data ends after the name, the formula stays null and the constructor makes it an
  // empty list.
  if (static_cast<int64_t>(data.size()) > kHeadSize + consumed) {
    const int32_t cce = BitOps::GetWord(data, 4);
    int32_t extra = 0;
    formula = TTokenManipulator::CreateFromBiff8(
        context, data, static_cast<int32_t>(kHeadSize + consumed), cce, -1, -1, &extra);
    // `extra` is the array data behind the tokens, which the length word does not count. Without
    // it the menu text would be read from the middle of that data.
    consumed += cce + extra;
  }
  // The file counts sheets from 1 and uses 0 for a global name: 0 becomes -1, 3 becomes 2.
  // SaveToStream adds the 1 back.
  const int32_t sheetIndex = BitOps::GetWord(data, 8) - 1;

  UString texts[4];
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t length = data[static_cast<size_t>(10 + i)];
    // Data that ends early leaves the remaining texts empty instead of failing.
    if (static_cast<int64_t>(data.size()) <= kHeadSize + consumed) break;
    // An empty text has no flag byte in the file either, so nothing is consumed for it;
    // WriteString keeps to the same rule.
    if (length == 0) continue;
    consumed += ReadText(data, kHeadSize + consumed, length, texts[i]);
  }
  // The comment starts empty because it comes in a record of its own, which the name list matches
  // to a name by text.
  return TRecordPtr<TNameRecord>(new TNameRecord(
      id, std::move(formula), optionFlags, std::move(name), std::move(shortcut), sheetIndex,
      std::move(texts[0]), std::move(texts[1]), std::move(texts[2]), std::move(texts[3]), u""));
}

TRecordPtr<TNameRecord> TNameRecord::CreateTempName(UString name, int32_t sheetIndex) {
  return TRecordPtr<TNameRecord>(new TNameRecord(BiffId::kName, nullptr, 0, std::move(name), u"",
                                                 sheetIndex, u"", u"", u"", u"", u""));
}

// The name is global in both cases. With `withNameError` its formula is the single #NAME? token,
// otherwise it is empty; the flags differ accordingly.
TRecordPtr<TNameRecord> TNameRecord::CreateAddin(UString name, bool withNameError) {
  std::unique_ptr<TParsedTokenList> formula;
  if (withNameError) {
    static const uint8_t kNameError[] = {0x1C, 0x1D};  // ptgErr #NAME?
    formula = std::make_unique<TParsedTokenList>(
        TFormulaConvertBiff8ToInternal::ParseRPN(kNameError, 0, sizeof kNameError));
  }
  const int32_t flags = withNameError ? 0x000B : 0x000E;
  return TRecordPtr<TNameRecord>(new TNameRecord(
      BiffId::kName, std::move(formula), flags, std::move(name), u"", -1, u"", u"", u"", u"", u""));
}

// A text that differs only in ASCII letter case counts as unchanged, so "Total" stays when "TOTAL"
// is set. The name list's index files names under their text and is not told here, so a caller
// that renames a filed name must file it again.
void TNameRecord::Set_Name(UStringView name) {
  if (rtl::SameTextAscii(name, name_)) return;
  name_ = UString(name);
}

// Both bits are required; a name with just one of them is an ordinary function or procedure name.
bool TNameRecord::Get_IsAddin() const {
  const int32_t both = TNameOptions::Func | TNameOptions::Proc;
  return (OptionFlags & both) == both;
}

void TNameRecord::Set_FormulaData(std::unique_ptr<TParsedTokenList> formulaData) {
  formulaData_ = formulaData ? std::move(formulaData) : std::make_unique<TParsedTokenList>();
}

// The list position is not carried over, unlike in MemberwiseClone.
TRecordPtr<TNameRecord> TNameRecord::CopyWithoutFormulaData() const {
  return TRecordPtr<TNameRecord>(new TNameRecord(Id, nullptr, OptionFlags, name_, KeyboardShortcut,
                                                 SheetIndex, Menu, Description, HelpTopic,
                                                 StatusText, Comment));
}

// With firstSheet 2, a name on sheet 4 moves to 7 for a count of 3 and to 3 for a count of -1. A
// name on a deleted sheet would be moved as well, so those names must be removed or made global
// before this runs.
void TNameRecord::ArrangeInsertSheets(int32_t firstSheet, int32_t sheetCount) {
  if (SheetIndex < 0 || SheetIndex == 0xFFFF || firstSheet > SheetIndex) return;
  // Added in 64 bits so that a large count cannot overflow before the limit check, which throws
  // while SheetIndex is still unchanged.
  const int64_t moved = static_cast<int64_t>(SheetIndex) + sheetCount;
  if (moved > kMaxSheetIndex) XlsMessages::ThrowException(kTooManySheets, {moved, kMaxSheetIndex});
  SheetIndex = static_cast<int32_t>(moved);
}

bool TNameRecord::HasExternRefs(const IFormulaReferences* references) const {
  return TTokenManipulator::HasExternLinks(*formulaData_, references);
}

namespace {

// Rows and columns of a whole sheet: the range a name's copy is arranged over.
const TXlsCellRange kWholeSheet =
    TXlsCellRange::Create(0, 0, TVzConsts::Get_Max_Rows(), TVzConsts::Get_Max_Columns());

// Runs one adjustment of the name's tokens; a token the engine cannot adjust is reported
// with the name it stands in.
template <class F>
void ArrangeTokens(const TNameRecord& name, F&& arrange) {
  // Only token failures are translated; other exceptions pass through as they are.
  try {
    arrange();
  } catch (const ETokenException& e) {
    XlsMessages::ThrowException(kErrorInName, {name.Get_Name(), e.TokenId()});
  }
}

// The workbook as the calculation sees it for evaluating a name as a reference: names and
// sheets of the globals, every cell empty.
class TGlobalsReferenceWorkbook : public ICalcWorkbook {
 public:
  // Keeps a reference, so the globals must outlive this object; CalcRC and RefersToSheet create it
  // on the stack for one evaluation.
  explicit TGlobalsReferenceWorkbook(TWorkbookGlobals& globals) : globals_(globals) {}
  IFormulaCell* ReadCell(int32_t, int32_t, int32_t, TSingleFormulaValue& value) override {
    value = TSingleFormulaValue();
    return nullptr;
  }
  bool GetUsedRange(int32_t, int32_t&, int32_t&, int32_t&, int32_t&) override { return false; }
  bool IsRowHidden(int32_t, int32_t) override { return false; }
  bool Get_Dates1904() const override { return globals_.Dates1904; }
  bool Get_AllowCircularReferences() const override { return false; }
  TFormulaContext GetFormulaContext() override {
    return TFormulaContext{&globals_.Names, &globals_.References, globals_.Tables};
  }
  // A position outside the list gives null instead of an access past its end. The tokens stay
  // owned by the name.
  const TParsedTokenList* GetNameTokens(int32_t index) override {
    if (index < 0 || index >= globals_.Names.Get_Count()) return nullptr;
    const TNameRecord* name = globals_.Names.Get_Item(index);
    return name ? &name->Get_FormulaData() : nullptr;
  }
  UString FormatValue(const TFormatInput&, UStringView) override { return UString(); }

 private:
  TWorkbookGlobals& globals_;
};

}  // namespace

void TNameRecord::ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                                     const TSheetInfo& sheetInfo) {
  // Insertion and copying share one engine call: here the copy offsets are 0, in ArrangeCopyRange
  // the inserted counts are.
  ArrangeTokens(*this, [&] {
    TTokenManipulator::ArrangeInsertAndCopyRange(*formulaData_, range, rowCount, colCount, 0, 0,
                                                 sheetInfo.ArrangeInfo(SheetIndex));
  });
}

void TNameRecord::ArrangeCopyRange(const TXlsCellRange& range, int32_t copyRowOffset,
                                   int32_t copyColOffset, const TSheetInfo& sheetInfo) {
  ArrangeTokens(*this, [&] {
    TTokenManipulator::ArrangeInsertAndCopyRange(*formulaData_, range, 0, 0, copyRowOffset,
                                                 copyColOffset, sheetInfo.ArrangeInfo(SheetIndex));
  });
}

void TNameRecord::ArrangeMoveRange(const TXlsCellRange& source, int32_t rowOffset,
                                   int32_t colOffset, const TSheetInfo& sheetInfo) {
  ArrangeTokens(*this, [&] {
    TTokenManipulator::ArrangeMoveRange(*formulaData_, source, rowOffset, colOffset,
                                        sheetInfo.ArrangeInfo(SheetIndex));
  });
}

bool TNameRecord::ArrangeRenameTable(UStringView oldName, UStringView newName) {
  return formulaData_->ArrangeRenameTable(oldName, newName);
}

bool TNameRecord::ArrangeRenameTableColumns(UStringView table, const TColumnRenames& renames) {
  return TStructRefs::RenameColumns(*formulaData_, table, renames);
}

// Serves both passes of a deletion: the state of `deletedRanges` decides whether name references
// are marked or renumbered.
void TNameRecord::UpdateDeletedRanges(IDeletedRanges& deletedRanges) {
  ArrangeTokens(*this,
                [&] { TTokenManipulator::UpdateDeletedRanges(*formulaData_, deletedRanges); });
}

// Changes this object and returns it, so it is meant to be called on a copy, not on the source
// name.
TNameRecord* TNameRecord::ArrangeCopySheet(const TSheetInfo& sheetInfo) {
  // Tokens from another workbook must first be carried over to the destination; within one
  // workbook it is enough to redirect the references of the copied sheet.
  if (sheetInfo.DiffWorkbook()) {
    CopyTokensBetweenWorkbooks(sheetInfo);
    SheetIndex = sheetInfo.InsSheet;
    return this;
  }
  ArrangeTokens(*this,
                [&] { sheetInfo.ArrangeCopiedSheetRefs(*formulaData_, sheetInfo.InsSheet); });
  // Set after the token work, so a name whose tokens could not be adjusted keeps its old sheet.
  SheetIndex = sheetInfo.InsSheet;
  return this;
}

void TNameRecord::CallNamesOfCopy(const TSheetInfo& sheetInfo) {
  sheetInfo.CallNamesOfCopy(*formulaData_);
}

void TNameRecord::CopyTokensBetweenWorkbooks(const TSheetInfo& sheetInfo) {
  ArrangeTokens(*this, [&] { sheetInfo.CopyTokens(*formulaData_); });
}

TRecordPtr<TNameRecord> TNameRecord::CopyTo(int32_t sheetIndex, int32_t copyRowOffset,
                                            const TSheetInfo& sheetInfo, int32_t copyColOffset) {
  // The smart pointer takes the raw copy at once, so it is freed if arranging its tokens throws.
  // The const_cast is harmless here because DoCopyTo merely asks `sheetInfo` whether the workbooks
  // differ.
  TRecordPtr<TNameRecord> copy(
      static_cast<TNameRecord*>(DoCopyTo(const_cast<TSheetInfo*>(&sheetInfo))));
  // Must precede ArrangeCopyRange, which looks up the sheet information by the copy's own
  // SheetIndex.
  copy->SheetIndex = sheetIndex;
  copy->ArrangeCopyRange(kWholeSheet, copyRowOffset, copyColOffset, sheetInfo);
  return copy;
}

// Evaluates the formula as a reference and answers true for exactly one area. A constant, a union
// of two areas or a failed evaluation gives false with -1 in all outputs.
bool TNameRecord::CalcRC(ICalcWorkbook& workbook, int32_t& sheet, int32_t& firstRow,
                         int32_t& firstCol, int32_t& lastRow, int32_t& lastCol) const {
  // Set before anything can fail; RefersToSheet ignores the result and depends on the -1.
  sheet = firstRow = firstCol = lastRow = lastCol = -1;
  std::vector<TCalcArea> areas;
  try {
    TWorkbookInfo info;
    info.Workbook = &workbook;
    // A global name has no sheet of its own and is evaluated as if it stood on the first one.
    info.Sheet = SheetIndex >= 0 ? SheetIndex : 0;
    TCalcState state;
    TCalcStack stack;
    areas = formulaData_->EvaluateAllRef(info, state, stack);
  } catch (const EVivuZedException&) {
    return false;
  }
  if (areas.size() != 1) return false;
  const TCalcArea& area = areas.front();
  // An area across several sheets, say 1 to 3, still answers true with its rows and columns, but
  // with sheet -1. Callers that need a sheet must test for that.
  sheet = area.Sheet1 == area.Sheet2 ? area.Sheet1 : -1;
  firstRow = area.Row1;
  firstCol = area.Col1;
  lastRow = area.Row2;
  lastCol = area.Col2;
  return true;
}

bool TNameRecord::CalcRC(TWorkbookGlobals& globals, int32_t& sheet, int32_t& firstRow,
                         int32_t& firstCol, int32_t& lastRow, int32_t& lastCol) const {
  TGlobalsReferenceWorkbook workbook(globals);
  return CalcRC(workbook, sheet, firstRow, firstCol, lastRow, lastCol);
}

// -1 stands for both no single range and a range across several sheets.
int32_t TNameRecord::RefersToSheet(ICalcWorkbook& workbook) const {
  int32_t sheet, firstRow, firstCol, lastRow, lastCol;
  CalcRC(workbook, sheet, firstRow, firstCol, lastRow, lastCol);
  return sheet;
}

int32_t TNameRecord::RefersToSheet(TWorkbookGlobals& globals) const {
  TGlobalsReferenceWorkbook workbook(globals);
  return RefersToSheet(workbook);
}

TBaseRecord* TNameRecord::DoCopyTo(TSheetInfo* sheetInfo) {
  auto* copy = static_cast<TNameRecord*>(MemberwiseClone());
  // Replaces the clone's tokens with ones cloned for the destination; a null `sheetInfo` counts as
  // the same workbook.
  copy->formulaData_ = std::make_unique<TParsedTokenList>(
      formulaData_->Clone(sheetInfo != nullptr && sheetInfo->DiffWorkbook()));
  // The copy is in no list yet, and the source's cached position would point to the source.
  copy->CachedIndex = -1;
  return copy;
}

TBaseRecord* TNameRecord::MemberwiseClone() const {
  auto* copy = new TNameRecord(Id, std::make_unique<TParsedTokenList>(formulaData_->Clone()),
                               OptionFlags, name_, KeyboardShortcut, SheetIndex, Menu, Description,
                               HelpTopic, StatusText, Comment);
  copy->CachedIndex = CachedIndex;
  return copy;
}

UString TNameRecord::Trim255(UStringView text) {
  return UString(text.substr(0, std::min<size_t>(text.size(), kMaxTextLength)));
}

// One flag byte plus one or two bytes per UTF-16 unit, and nothing at all for an empty text:
// "Menu" takes 5 bytes, or 9 if it held a wide character. Must agree with WriteString, since the
// record length is computed from it.
int32_t TNameRecord::GetByteLen(UStringView text) {
  if (text.empty()) return 0;
  return 1 + static_cast<int32_t>(text.size()) * (StrOps::IsWide(text) ? 2 : 1);
}

void TNameRecord::WriteString(IDataStream& dataStream, UStringView text) {
  if (text.empty()) return;
  // A single wide character makes the whole text two bytes per unit, low byte first; the flag byte
  // tells the reader which form follows.
  const bool wide = StrOps::IsWide(text);
  TBytes bytes(static_cast<size_t>(GetByteLen(text)), 0);
  bytes[0] = wide ? 1 : 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (wide) {
      bytes[1 + 2 * i] = static_cast<uint8_t>(text[i]);
      bytes[2 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    } else {
      bytes[1 + i] = static_cast<uint8_t>(text[i]);
    }
  }
  dataStream.Write(bytes, bytes.size());
}

// Has to equal the bytes SaveToStream writes after the header, array data included, because it
// becomes the record's length.
int32_t TNameRecord::TotalSizeNoHeaders() {
  return TTokenManipulator::TotalSizeWithArray(*formulaData_) + kHeadSize + GetByteLen(name_) +
         GetByteLen(Menu) + GetByteLen(Description) + GetByteLen(HelpTopic) +
         GetByteLen(StatusText);
}

int32_t TNameRecord::CommentTotalSizeNoHeaders() const {
  if (Comment.empty()) return 0;
  // The trimming has no effect on a saved comment, as SaveToStream refuses a longer one.
  return kCommentHeadSize + GetWordLen(Trim255(Comment)) + GetWordLen(name_);
}

int32_t TNameRecord::CommentTotalSize() const {
  // The 4 is the record header: an id word and a length word.
  return Comment.empty() ? 0 : CommentTotalSizeNoHeaders() + 4;
}

int32_t TNameRecord::TotalSize() { return TotalSizeNoHeaders() + 4 + CommentTotalSize(); }

void TNameRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  // Lengths and token size are checked before the first write, so a refused name leaves no partial
  // record in the stream.
  for (UStringView text : {UStringView(name_), UStringView(Menu), UStringView(Description),
                           UStringView(HelpTopic), UStringView(StatusText), UStringView(Comment)})
    CheckTextLength(text);
  TBytes tokenBytes;
  TBytes extraBytes;
  TFormulaConvertInternalToBiff8::GetTokenData(*formulaData_, tokenBytes, extraBytes);
  // The length word counts the token bytes alone: readers find array constants after them by
  // walking the tokens, and would read them as tokens if the word covered them too.
  if (tokenBytes.size() > 0xFFFF) TVzMessages::ThrowException(VzErr::FormulaTooLong);

  dataStream.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(TotalSizeNoHeaders()));
  dataStream.Write16(static_cast<uint16_t>(OptionFlags));
  dataStream.WriteByte(ShortcutByte(KeyboardShortcut));
  dataStream.WriteByte(static_cast<uint8_t>(name_.size()));
  dataStream.Write16(static_cast<uint16_t>(tokenBytes.size()));
  // The loader skips this word at offset 6.
  dataStream.Write16(0);
  dataStream.Write16(static_cast<uint16_t>(SheetIndex + 1));
  dataStream.WriteByte(static_cast<uint8_t>(Menu.size()));
  dataStream.WriteByte(static_cast<uint8_t>(Description.size()));
  dataStream.WriteByte(static_cast<uint8_t>(HelpTopic.size()));
  dataStream.WriteByte(static_cast<uint8_t>(StatusText.size()));
  WriteString(dataStream, name_);
  if (!tokenBytes.empty()) dataStream.Write(tokenBytes, tokenBytes.size());
  // The array data must directly follow the tokens, where the loader expects it before the menu
  // text.
  if (!extraBytes.empty()) dataStream.Write(extraBytes, extraBytes.size());
  WriteString(dataStream, Menu);
  WriteString(dataStream, Description);
  WriteString(dataStream, HelpTopic);
  WriteString(dataStream, StatusText);

  if (Comment.empty()) return;
  dataStream.WriteHeader(BiffId::kNameCmt, static_cast<uint16_t>(CommentTotalSizeNoHeaders()));
  // The id is repeated inside the body. With the ten zero bytes this puts the two length words at
  // offsets 12 and 14, where TNameCmtRecord reads them.
  dataStream.Write16(BiffId::kNameCmt);
  static const uint8_t kZeros[10] = {};
  dataStream.WriteMem(kZeros, sizeof kZeros);
  dataStream.Write16(static_cast<uint16_t>(name_.size()));
  dataStream.Write16(static_cast<uint16_t>(Comment.size()));
  WriteString(dataStream, name_);
  WriteString(dataStream, Comment);
}

// A name this format cannot hold is left out without an error; those decisions come before the
// first byte is written. Of the flags only the hidden one is kept.
void TNameRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t) {
  constexpr uint8_t kPxlName = 0x18;
  constexpr uint16_t kGlobalSheet = 0xFFFF;
  if (name_.size() > kMaxTextLength) return;
  // A name of a sheet the file leaves out goes with it.
  const int32_t sheet = SheetIndex < 0 ? -1 : saveData.PxlSheet(SheetIndex);
  if (SheetIndex >= 0 && sheet < 0) return;
  // No value means the formula has no form in this format, and the name is dropped with it.
  const std::optional<TBytes> formula = PxlFormulaTokens(saveData, *formulaData_);
  if (!formula) return;
  pxlStream.WriteByte(kPxlName);
  pxlStream.Write16(static_cast<uint16_t>(OptionFlags & TNameOptions::Hidden));
  pxlStream.WriteByte(static_cast<uint8_t>(name_.size()));
  pxlStream.Write16(static_cast<uint16_t>(formula->size()));
  // Uses the sheet's position among the saved sheets, counted from 1: a name whose sheet is saved
  // at position 2 gets 3.
  pxlStream.Write16(SheetIndex < 0 ? kGlobalSheet : static_cast<uint16_t>(sheet + 1));
  // Always two bytes per unit here, without the flag byte of the BIFF8 texts.
  for (char16_t c : name_) pxlStream.Write16(c);
  pxlStream.Write(*formula);
}

TNameCmtRecord::TNameCmtRecord(int32_t id, TByteSpan data) {
  if (data.size() < kCommentHeadSize) ThrowRecordError(id, static_cast<int64_t>(data.size()));
  const int32_t nameLength = BitOps::GetWord(data, 12);
  const int32_t commentLength = BitOps::GetWord(data, 14);
  // The comment begins where the name's bytes end. An empty name takes no bytes, so the comment
  // then starts at offset 16; data that ends early leaves the missing text short or empty.
  const int64_t nameBytes = ReadText(data, kCommentHeadSize, nameLength, Name);
  ReadText(data, kCommentHeadSize + nameBytes, commentLength, Comment);
}
