/*
 * Reads and rewrites the records that tell a pivot cache where its data comes from: a cell range,
 * a defined name or a built-in name, each with an optional file text. Parsing gives small structs
 * that carry the byte positions of the texts, and the rewriting code uses those positions to swap
 * a text while keeping the bytes around it. Edits of a sheet go through Arrange, which works out
 * and checks the new ranges before it changes a record; a source whose cells are gone becomes a
 * name with an error formula. The cache list part treats a flat record list as runs, each begun by
 * a stream id record, and counts, extracts or drops whole runs.
 */
#include "workbook/model/globals/XlsPivotSources.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/globals/XlsBoundSheet.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/globals/XlsSupBook.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

constexpr int32_t kErrNotMovable = 26;
// DCONREF: first and last row (16 bits each), first and last column (8 bits each), the length of
// the file text in characters, then the text: a flag byte (1: two bytes a character) and the
// characters. A text starting with character 2 names a sheet of this workbook by the rest.
constexpr size_t kColsAt = 4;
constexpr size_t kLengthAt = 6;
// Also the smallest DCONREF that is read: with a length of 0 the record may end here, without even
// a flag byte.
constexpr size_t kTextAt = 8;
constexpr char16_t kThisWorkbook = 0x02;
// A file text starting so is an encoded path, as a SUPBOOK stores a workbook's file name.
constexpr char16_t kEncodedPath = 0x01;
// DCONBIN: the built-in name's code (8 bits), six reserved bytes, the length of the file text in
// characters, then the text as DCONREF's.
constexpr size_t kBuiltInLengthAt = 7;
// The code at 0, the reserved bytes at 1 to 6 and the length word at 7 and 8 come before it, so
// this is also the smallest DCONBIN that is read.
constexpr size_t kBuiltInTextAt = 9;
// 0-based, the highest row a 16-bit field holds; Arrange and ReadCellsOfOtherBook check against it
// before they narrow a row.
constexpr int32_t kLastRow = 0xFFFF;
// The longest file text the records hold, as their other texts.
constexpr size_t kMaxFileText = 255;
constexpr int32_t kLastCol = 0xFF;

[[noreturn]] void Refuse() {
  XlsMessages::ThrowException(kErrNotMovable, {UString(u"pivot tables")});
}

using TSourceRef = TPivotSourceRef;

// Low byte first. Nothing is checked here: the caller must know that `at + 1` is inside the data.
int32_t WordAt(TByteSpan d, size_t at) { return d[at] | (d[at + 1] << 8); }

// Null when the record does not hold what its lengths say.
std::optional<TSourceRef> ReadSource(const TxBaseRecord& record) {
  // The lengths are checked against one block of data, so a record that goes on in a CONTINUE is
  // not read.
  if (record.Continue) return std::nullopt;
  return TXlsPivotSources::ReadSourceRef(record.Data);
}

bool IsSourceRef(const TBaseRecord* record) {
  return record && record->Get_GetId() == BiffId::kDConRef;
}

// Every DCONREF of `records` that reads cells of `sheet`, with what it reads; one that does not
// read refuses the edit.
std::vector<std::pair<TxBaseRecord*, TSourceRef>> ReadSourcesOn(TMiscRecordList& records,
                                                                const TSheetNameList& names,
                                                                int32_t sheet) {
  std::vector<std::pair<TxBaseRecord*, TSourceRef>> found;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    if (!IsSourceRef(records.Get_Item(i))) continue;
    auto* record = dynamic_cast<TxBaseRecord*>(records.Get_Item(i));
    std::optional<TSourceRef> ref = record ? ReadSource(*record) : std::nullopt;
    // Without its sheet nobody can tell whether the edit touches this source, so one unreadable
    // DCONREF stops the edit, whichever sheet it reads.
    if (!ref) Refuse();
    // The record holds the sheet's name, not its index, so the name list must still know the sheet
    // by the name written in the record.
    if (ref->SameWorkbook && names.Get_Item(ref->Sheet) == sheet)
      found.emplace_back(record, std::move(*ref));
  }
  return found;
}

// Where a source record names a sheet of this workbook by its file text: where the text's length
// stands, where its characters end, and the sheet.
struct TSheetText {
  size_t LengthAt = 0;
  size_t End = 0;
  UString Sheet;
};

std::optional<TSheetText> SheetTextOf(const TxBaseRecord& record) {
  if (record.Id == BiffId::kDConRef) {
    std::optional<TSourceRef> ref = ReadSource(record);
    if (!ref || !ref->SameWorkbook) return std::nullopt;
    return TSheetText{kLengthAt, ref->TextEnd, std::move(ref->Sheet)};
  }
  // Answers nothing for a record that is neither DCONNAME nor DCONBIN, so other kinds of record
  // end here too.
  std::optional<TPivotSourceName> name = TXlsPivotSources::ReadNamedSource(record);
  // An empty file text names no sheet, and one without the marker is no sheet of this workbook.
  if (!name || name->File.empty() || name->File[0] != kThisWorkbook) return std::nullopt;
  return TSheetText{name->FileLengthAt, name->FileEnd, name->File.substr(1)};
}

}  // namespace

// Reads a flag byte at `at` and `length` characters after it, and answers the position behind
// them, where the next field starts. Three two-byte characters at 8 have their flag at 8 and their
// bytes at 9 to 14, so the answer is 15.
std::optional<size_t> TXlsPivotSources::ReadChars(TByteSpan d, size_t at, size_t length,
                                                  UString& text) {
  text.clear();
  // An empty text has no flag byte, so nothing is consumed and the next field starts at `at`
  // itself.
  if (length == 0) return at;
  if (d.size() < at + 1) return std::nullopt;
  const bool wide = (d[at] & 1) != 0;
  const size_t first = at + 1;
  // Dividing the bytes left, rather than multiplying `length`, cannot overflow; the size check
  // above keeps the subtraction from going below zero.
  if ((d.size() - first) / (wide ? 2 : 1) < length) return std::nullopt;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const size_t c = first + i * (wide ? 2 : 1);
    text.push_back(wide ? static_cast<char16_t>(d[c] | (d[c + 1] << 8)) : d[c]);
  }
  return first + length * (wide ? 2 : 1);
}

// Replaces a counted text inside `d` and updates its length word. Each check comes before the
// first change, so on false `d` is as it was.
bool TXlsPivotSources::ReplaceChars(TBytes& d, size_t lengthAt, size_t at, UStringView text) {
  constexpr size_t kMaxChars = 255;
  // The length word must lie wholly before the text, so that the erase and insert below do not
  // shift it.
  if (text.size() > kMaxChars || d.size() < lengthAt + 2 || at < lengthAt + 2) return false;
  UString old;
  // The old text is read only to learn where it ends.
  const std::optional<size_t> end = ReadChars(d, at, WordAt(d, lengthAt), old);
  if (!end) return false;
  // One character above 0xFF makes the whole text two bytes a character, since one flag covers all
  // of it.
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  TBytes chars{static_cast<uint8_t>(wide ? 1 : 0)};
  for (const char16_t c : text) {
    chars.push_back(static_cast<uint8_t>(c & 0xFF));
    if (wide) chars.push_back(static_cast<uint8_t>(c >> 8));
  }
  d.erase(d.begin() + static_cast<std::ptrdiff_t>(at),
          d.begin() + static_cast<std::ptrdiff_t>(*end));
  d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), chars.begin(), chars.end());
  // Counts characters, not bytes: a text of five characters stores 5 whether it takes five bytes
  // or ten.
  d[lengthAt] = static_cast<uint8_t>(text.size() & 0xFF);
  d[lengthAt + 1] = static_cast<uint8_t>(text.size() >> 8);
  return true;
}

// Gives the range, the end of the file text and one of three cases: a sheet of this workbook,
// another file, or, for an empty text, neither flag set. Nothing when the data is shorter than its
// length word says.
std::optional<TPivotSourceRef> TXlsPivotSources::ReadSourceRef(TByteSpan d) {
  if (d.size() < kTextAt) return std::nullopt;
  TPivotSourceRef ref;
  // The record stores both rows and then both columns, while Create takes top, left, bottom,
  // right; hence the crossed order.
  ref.Range = TXlsCellRange::Create(WordAt(d, 0), d[kColsAt], WordAt(d, 2), d[kColsAt + 1]);
  UString text;
  const std::optional<size_t> end =
      ReadChars(d, kTextAt, static_cast<size_t>(WordAt(d, kLengthAt)), text);
  if (!end) return std::nullopt;
  ref.TextEnd = *end;
  if (!text.empty() && text[0] == kThisWorkbook) {
    ref.SameWorkbook = true;
    ref.Sheet = text.substr(1);
  } else {
    ref.OtherWorkbook = !text.empty();
    ref.File = std::move(text);
  }
  return ref;
}

// For a four-character name of one byte each, the flag is at 2, the characters at 3 to 6, the file
// text's length at 7 and its flag at 9. The position of that second length depends on the name, so
// it is handed back in FileLengthAt.
std::optional<TPivotSourceName> TXlsPivotSources::ReadSourceName(TByteSpan d) {
  // DCONNAME: the name's length and characters, then the file text's length and characters
  // (none when the length is 0).
  if (d.size() < 2) return std::nullopt;
  TPivotSourceName name;
  const std::optional<size_t> nameEnd =
      ReadChars(d, 2, static_cast<size_t>(WordAt(d, 0)), name.Name);
  // A source without a name is no source, and the two bytes of the file text's length must be
  // there before they are read.
  if (!nameEnd || name.Name.empty() || d.size() < *nameEnd + 2) return std::nullopt;
  const std::optional<size_t> fileEnd =
      ReadChars(d, *nameEnd + 2, static_cast<size_t>(WordAt(d, *nameEnd)), name.File);
  if (!fileEnd) return std::nullopt;
  name.FileLengthAt = *nameEnd;
  name.FileEnd = *fileEnd;
  return name;
}

std::optional<TPivotSourceName> TXlsPivotSources::ReadSourceBuiltIn(TByteSpan d) {
  if (d.size() < kBuiltInTextAt || d[0] >= TBuiltInNames::Count) return std::nullopt;
  // A reserved byte that is not zero makes the record unreadable here, rather than having its
  // meaning ignored.
  for (size_t i = 1; i < kBuiltInLengthAt; ++i)
    if (d[i] != 0) return std::nullopt;
  TPivotSourceName name;
  // The code itself becomes a one-character text, the form in which TBuiltInNames knows built-in
  // names. Code 0 thus gives a text of length 1, not an empty one.
  name.Name = UString(1, static_cast<char16_t>(d[0]));
  const std::optional<size_t> fileEnd =
      ReadChars(d, kBuiltInTextAt, static_cast<size_t>(WordAt(d, kBuiltInLengthAt)), name.File);
  if (!fileEnd) return std::nullopt;
  name.FileLengthAt = kBuiltInLengthAt;
  name.FileEnd = *fileEnd;
  return name;
}

std::optional<TPivotSourceName> TXlsPivotSources::ReadNamedSource(const TxBaseRecord& record) {
  if (record.Continue) return std::nullopt;
  if (record.Id == BiffId::kDConName) return ReadSourceName(record.Data);
  if (record.Id == BiffId::kDConBin) return ReadSourceBuiltIn(record.Data);
  return std::nullopt;
}

// Splits an encoded file text into file and sheet. A decoded path C:\Data\[Book.xls]Sheet1 has its
// brackets at 8 and 17, which gives the file C:\Data\Book.xls and the sheet Sheet1.
std::optional<TPivotSourceBook> TXlsPivotSources::ReadOtherBook(UStringView fileText) {
  if (fileText.size() < 2 || fileText[0] != kEncodedPath) return std::nullopt;
  const UString path = TSupBookRecord::DecodeFileName(fileText.substr(1));
  TPivotSourceBook book;
  const size_t close = path.rfind(u']');
  // Without brackets the whole path is the file and the sheet stays empty; an opening bracket that
  // is never closed makes the text unreadable.
  if (close == UString::npos) {
    if (path.find(u'[') != UString::npos) return std::nullopt;
    book.FileName = path;
  } else {
    // The file name in brackets after its folder, the sheet after them.
    const size_t open = path.rfind(u'[', close);
    if (open == UString::npos || close == open + 1) return std::nullopt;
    const UStringView folder = UStringView(path).substr(0, open);
    // Brackets in the folder would leave it unclear which pair holds the file name.
    if (folder.find_first_of(u"[]") != UStringView::npos) return std::nullopt;
    book.FileName = UString(folder) + path.substr(open + 1, close - open - 1);
    book.Sheet = path.substr(close + 1);
  }
  // A path ending in a backslash names a folder, not a file.
  if (book.FileName.empty() || book.FileName.back() == u'\\') return std::nullopt;
  return book;
}

// Works in two passes: the first computes and checks the new range of each source on `sheet`, the
// second writes them. An exception from the first pass therefore leaves the records untouched, and
// a null `applyTo` makes the call a mere check of whether the edit is possible.
void TXlsPivotSources::Arrange(TMiscRecordList& records, const TSheetNameList& names, int32_t sheet,
                               const std::function<void(TParsedTokenList&)>& arrange,
                               TWorkbookGlobals* applyTo) {
  std::vector<std::pair<TxBaseRecord*, TXlsCellRange>> moved;
  for (auto& [record, ref] : ReadSourcesOn(records, names, sheet)) {
    const TXlsCellRange& r = ref.Range;
    // The range is adjusted by the token engine, so a source follows an edit by the same rules as
    // a reference in a formula.
    const TXlsCellRange to = TTokenManipulator::ArrangedArea(r, arrange);
    if (to == r) continue;
    // The message counts from 1: a source pushed to 0-based row 65536 reports 65537 against a
    // limit of 65536.
    if (!to.IsNull() && to.Bottom > kLastRow)
      XlsMessages::ThrowException(49, {to.Bottom + 1, kLastRow + 1});
    if (!to.IsNull() && to.Right > kLastCol)
      XlsMessages::ThrowException(50, {to.Right + 1, kLastCol + 1});
    moved.emplace_back(record, to);
  }
  if (!applyTo) return;
  for (auto& [record, to] : moved) {
    // A cache whose cells all went would read other cells on its next refresh: it reads nothing.
    if (to.IsNull()) {
      LoseSource(*record, *applyTo);
      continue;
    }
    // Only the six range bytes change. The file text behind them keeps its place, and the casts to
    // 8 bits lose nothing because the first pass checked the limits.
    record->SetWord(0, to.Top);
    record->SetWord(2, to.Bottom);
    record->Data[kColsAt] = static_cast<uint8_t>(to.Left);
    record->Data[kColsAt + 1] = static_cast<uint8_t>(to.Right);
  }
}

void TXlsPivotSources::ArrangeInsertRange(TMiscRecordList& records, const TSheetNameList& names,
                                          const TXlsCellRange& range, int32_t rows, int32_t cols,
                                          const TArrangeInfo& info, TWorkbookGlobals* applyTo) {
  if (rows == 0 && cols == 0) return;
  TArrangeInfo onSheet = info;
  // The range is adjusted as if it stood in a formula on the edited sheet; a copy of the info is
  // changed, so the caller's stays as given.
  onSheet.FormulaSheet = info.InsSheet;
  Arrange(
      records, names, info.InsSheet,
      [&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeInsertAndCopyRange(tokens, range, rows, cols, 0, 0, onSheet);
      },
      applyTo);
}

void TXlsPivotSources::ArrangeMoveRange(TMiscRecordList& records, const TSheetNameList& names,
                                        const TXlsCellRange& range, int32_t rowOffset,
                                        int32_t colOffset, const TArrangeInfo& info,
                                        TWorkbookGlobals* applyTo) {
  // Only a move by nothing in both directions is skipped; negative offsets go through like
  // positive ones.
  if (rowOffset == 0 && colOffset == 0) return;
  TArrangeInfo onSheet = info;
  onSheet.FormulaSheet = info.InsSheet;
  Arrange(
      records, names, info.InsSheet,
      [&](TParsedTokenList& tokens) {
        TTokenManipulator::ArrangeMoveRange(tokens, range, rowOffset, colOffset, onSheet);
      },
      applyTo);
}

// Collects the DCONREF, DCONNAME and DCONBIN records whose file text names `sheet`. For a rename,
// call it while `names` still holds the old name and pass the result to RenameSheet; afterwards
// the old texts would no longer lead to the sheet. Unlike ReadSourcesOn, it passes over records it
// cannot read.
std::vector<TxBaseRecord*> TXlsPivotSources::SourcesOn(TMiscRecordList& records,
                                                       const TSheetNameList& names, int32_t sheet) {
  std::vector<TxBaseRecord*> sources;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    auto* record = dynamic_cast<TxBaseRecord*>(records.Get_Item(i));
    if (!record) continue;
    const std::optional<TSheetText> text = SheetTextOf(*record);
    if (text && names.Get_Item(text->Sheet) == sheet) sources.push_back(record);
  }
  return sources;
}

namespace {

// Puts `text` in place of the file text of `record` whose length stands at `lengthAt` and whose
// characters end at `end`; what follows is kept as it stands.
void ReplaceFileText(TxBaseRecord& record, size_t lengthAt, size_t end, UStringView text) {
  // Expects a text that is not empty: the flag byte is written in any case, and ReadChars expects
  // none after a length of 0.
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  TBytes data(record.Data.begin(), record.Data.begin() + static_cast<std::ptrdiff_t>(lengthAt));
  data.push_back(static_cast<uint8_t>(text.size()));
  data.push_back(static_cast<uint8_t>(text.size() >> 8));
  data.push_back(wide ? 1 : 0);
  for (const char16_t c : text) {
    data.push_back(static_cast<uint8_t>(c));
    if (wide) data.push_back(static_cast<uint8_t>(c >> 8));
  }
  // The tail moves with the length of the text, so positions read from the record before this call
  // no longer hold.
  data.insert(data.end(), record.Data.begin() + static_cast<std::ptrdiff_t>(end),
              record.Data.end());
  // The new data is built aside because its head and tail are copied from the old data, which must
  // stay whole until then.
  record.Data = std::move(data);
}

}  // namespace

void TXlsPivotSources::RenameSheet(const std::vector<TxBaseRecord*>& sources, UStringView newName) {
  for (TxBaseRecord* record : sources) {
    const std::optional<TSheetText> text = SheetTextOf(*record);
    // The comparison is exact, so a rename that changes only letter case is written too.
    if (!text || text->Sheet == newName) continue;
    ReplaceFileText(*record, text->LengthAt, text->End,
                    UString(1, kThisWorkbook) + UString(newName));
  }
}

// Neither part gives an empty text, a sheet alone the marker and its name, a file alone its
// encoded path. With both, the file name goes in brackets: C:\Data\Book.xls and Sheet1 become
// C:/Data/[Book.xls]Sheet1 before encoding.
UString TXlsPivotSources::FileText(UStringView file, UStringView sheet) {
  if (file.empty()) return sheet.empty() ? UString() : UString(1, kThisWorkbook) + UString(sheet);
  UString path(file);
  // The search for the last folder below knows only the forward slash.
  std::replace(path.begin(), path.end(), u'\\', u'/');
  if (sheet.empty()) return TSupBookRecord::EncodeFileName(path);
  const size_t slash = path.rfind(u'/');
  // Without a folder the bracket opens at the very start of the path.
  const size_t name = slash == UString::npos ? 0 : slash + 1;
  return TSupBookRecord::EncodeFileName(path.substr(0, name) + u"[" + path.substr(name) + u"]" +
                                        UString(sheet));
}

namespace {

// The file text naming sheet `sheet` of workbook `file`, when it reads back as that file and
// sheet: brackets would not, nor an empty file or a text longer than the records hold; "?"
// stands for a file not named.
std::optional<UString> OtherBookText(UStringView file, UStringView sheet) {
  if (sheet.empty() || file.empty() || file.find_first_of(u"[]?") != UStringView::npos ||
      sheet.find_first_of(u"[]") != UStringView::npos)
    return std::nullopt;
  UString text = TXlsPivotSources::FileText(file, sheet);
  const std::optional<TPivotSourceBook> book = TXlsPivotSources::ReadOtherBook(text);
  // The limit applies to the encoded text, marker, folder, brackets and sheet together, not to the
  // file name alone.
  if (text.size() > kMaxFileText || !book || book->Sheet != sheet) return std::nullopt;
  return text;
}

}  // namespace

// Turns a DCONREF on a sheet of this workbook into one on the same sheet name and cells of `file`.
// The range bytes stay as they are, and on false the record is unchanged.
bool TXlsPivotSources::ReadFromOtherBook(TxBaseRecord& record, UStringView file) {
  if (record.Id != BiffId::kDConRef || record.Continue) return false;
  const std::optional<TSourceRef> ref = ReadSource(record);
  if (!ref || !ref->SameWorkbook) return false;
  const std::optional<UString> text = OtherBookText(file, ref->Sheet);
  if (!text) return false;
  ReplaceFileText(record, kLengthAt, ref->TextEnd, *text);
  return true;
}

// Makes `record` a DCONREF whatever it was before. The range and the text are checked first, so a
// false answer leaves its old content in place.
bool TXlsPivotSources::ReadCellsOfOtherBook(TxBaseRecord& record, const TXlsCellRange& range,
                                            UStringView sheet, UStringView file) {
  if (range.IsNull() || range.Top < 0 || range.Left < 0 || range.Bottom < range.Top ||
      range.Right < range.Left || range.Bottom > kLastRow || range.Right > kLastCol)
    return false;
  const std::optional<UString> text = OtherBookText(file, sheet);
  if (!text) return false;
  // The range with no file text yet, then the byte a DCONREF keeps after its text.
  record.Id = BiffId::kDConRef;
  record.Continue.reset();
  record.Data.assign(kTextAt + 1, 0);
  record.SetWord(0, range.Top);
  record.SetWord(2, range.Bottom);
  record.Data[kColsAt] = static_cast<uint8_t>(range.Left);
  record.Data[kColsAt + 1] = static_cast<uint8_t>(range.Right);
  // The blank record has nine bytes and its empty text ends at 8, so the ninth is kept as the
  // tail. A text of ten one-byte characters gives 8 + 1 + 10 + 1 = 20 bytes.
  ReplaceFileText(record, kLengthAt, kTextAt, *text);
  return true;
}

TBytes TXlsPivotSources::SourceNameData(UStringView name) {
  // As ReadSourceName reads it: the name's length and characters, then no file text.
  const bool wide = std::any_of(name.begin(), name.end(), [](char16_t c) { return c > 0xFF; });
  TBytes data;
  // The 5 is two length words and one flag byte: an eleven-character name of one byte each takes
  // 16 bytes.
  data.reserve(5 + name.size() * (wide ? 2 : 1));
  data.push_back(static_cast<uint8_t>(name.size()));
  data.push_back(static_cast<uint8_t>(name.size() >> 8));
  data.push_back(wide ? 1 : 0);
  for (const char16_t c : name) {
    data.push_back(static_cast<uint8_t>(c));
    if (wide) data.push_back(static_cast<uint8_t>(c >> 8));
  }
  // A length word of 0 for the file text, with no flag byte after it.
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Points the record at a new global name whose formula is an error. The record object is rewritten
// in place, so pointers to it, such as those Arrange holds during its second pass, stay valid.
void TXlsPivotSources::LoseSource(TxBaseRecord& record, TWorkbookGlobals& globals) {
  // A DCONREF cannot say #REF!, a name can.
  static constexpr char16_t kBase[] = u"PivotSource";
  // An error token followed by the code of #REF!.
  static constexpr uint8_t kRefError[] = {ptg::Err, 0x17};
  UString text = kBase;
  // Tries PivotSource, then PivotSource2, PivotSource3 and so on. Tables count as well, because a
  // defined name and a table may not share a name in a workbook.
  for (int32_t n = 2; globals.Names.HasName(text) || globals.HasTableName(text); ++n)
    text = kBase + rtl::FromAscii(std::to_string(n));
  auto formula = std::make_unique<TParsedTokenList>(
      TFormulaConvertBiff8ToInternal::ParseRPN(kRefError, 0, sizeof kRefError));
  // The name is added before the record changes, so the record does not refer to a name that could
  // not be added. Sheet -1 makes it global.
  globals.Names.Add(TRecordPtr<TNameRecord>(new TNameRecord(
      BiffId::kName, std::move(formula), 0, text, u"", -1, u"", u"", u"", u"", u"")));
  record.Id = BiffId::kDConName;
  record.Data = SourceNameData(text);
  record.Continue.reset();
}

// Removes the caches whose place is not in `used` and answers the new place of each old one, -1
// for a dropped one. With three caches and 0 and 2 in use the answer is 0, -1, 1, by which the
// users of the caches can be renumbered.
std::vector<int32_t> TXlsPivotCacheList::DropUnused(TMiscRecordList& records,
                                                    const std::set<int32_t>& used) {
  // Taken out from the back (each step constant) and put back in order: linear in the records.
  std::vector<TMiscRecordList::TItem> all;
  all.reserve(static_cast<size_t>(records.Get_Count()));
  while (records.Get_Count() > 0) all.push_back(records.Extract(records.Get_Count() - 1));
  std::reverse(all.begin(), all.end());
  std::vector<int32_t> places;
  int32_t kept = 0;
  bool keeping = true;  // records before the first cache belong to none
  for (auto& record : all) {
    if (record && record->Get_GetId() == BiffId::kSxStreamId) {
      // A cache's place is the number of stream id records before it, dropped ones included.
      const int32_t place = static_cast<int32_t>(places.size());
      keeping = used.count(place) > 0;
      places.push_back(keeping ? kept++ : -1);
    }
    // Records after a stream id share its fate up to the next one. Those not moved back are still
    // owned by `all` and go with it.
    if (keeping) records.Add(std::move(record));
  }
  return places;
}

int32_t TXlsPivotCacheList::Count(const TMiscRecordList& records) {
  int32_t count = 0;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TBaseRecord* record = records.Get_Item(i);
    if (record && record->Get_GetId() == BiffId::kSxStreamId) ++count;
  }
  return count;
}

// The records of one cache, from its stream id up to the next; empty when `place` is beyond the
// last cache. The list keeps ownership of them.
std::vector<TBaseRecord*> TXlsPivotCacheList::CacheRecords(const TMiscRecordList& records,
                                                           int32_t place) {
  std::vector<TBaseRecord*> found;
  int32_t at = -1;
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    TBaseRecord* record = records.Get_Item(i);
    // The count goes up only on a stream id, as the last test of the condition; moving it forward
    // would count other records.
    if (record && record->Get_GetId() == BiffId::kSxStreamId && ++at > place) break;
    if (at == place && record) found.push_back(record);
  }
  return found;
}

// The id is the record's first word; -1 says that the record is too short or of another class, and
// cannot be mistaken for an unsigned 16-bit id.
int32_t TXlsPivotCacheList::StreamId(const TBaseRecord& streamIdRecord) {
  const auto* record = dynamic_cast<const TxBaseRecord*>(&streamIdRecord);
  return record && record->Get_DataSize() >= 2 ? record->GetWord(0) : -1;
}

// The lowest id not in use: with 1, 2 and 4 taken it answers 3.
int32_t TXlsPivotCacheList::FreeStreamId(const TMiscRecordList& records) {
  std::vector<bool> taken(kLastStreamId + 1, false);
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TBaseRecord* record = records.Get_Item(i);
    if (!record || record->Get_GetId() != BiffId::kSxStreamId) continue;
    // A stream id record that cannot be read reserves nothing.
    if (const int32_t id = StreamId(*record); id >= 0) taken[static_cast<size_t>(id)] = true;
  }
  // The search starts at 1, which leaves 0 free to mean that no id is left.
  for (int32_t id = 1; id <= kLastStreamId; ++id)
    if (!taken[static_cast<size_t>(id)]) return id;
  return 0;
}
