/*
 * Carries formulas, fonts, formats, strings and defined names from one sheet or workbook to
 * another, giving each the index it has in the destination's tables. Across workbooks, the
 * checking methods walk the tokens first and refuse with one error code, and the copying methods
 * then rewrite the tokens in place. A 3-D reference is looked up among the destination's sheets
 * first; failing that, it becomes a link to the source workbook, and the cells it reads are noted
 * in the destination globals so their values can be kept. Names can use other names, so both
 * passes recurse through name formulas. Within one workbook, most index translations return what
 * they were given, and separate methods point a copied formula at the copied sheet and its own
 * names. Indexes already translated are remembered in the object, so it serves one operation
 * between one pair of workbooks.
 */
#include "workbook/model/globals/XlsSheetInfo.h"

#include <algorithm>

#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/formats/XlsDxfBiff.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"

namespace {

// The code that CanCopyNameByText and CanCopyLocalNameAsGlobal catch and turn into false; an error
// with another code passes through them, so a refusal raised with a different code would no longer
// read as a plain "no".
constexpr int32_t kErrNotSupported = 26;

// Being noreturn matters to the callers: CheckCopyName and CopyName dereference a pointer right
// after refusing a null one, with no return in between.
[[noreturn]] void RefuseCopy(const char16_t* what) {
  XlsMessages::ThrowException(kErrNotSupported, {UString(what)});
}

}  // namespace

// Stores the pointers as given. ExcelFile, ListedCopies and the two table lists keep their null
// defaults, so a caller that needs them sets them afterwards. The maps of copied indexes start
// empty here and are not cleared by any method.
TSheetInfo::TSheetInfo(int32_t insSheet, int32_t sourceFormulaSheet, int32_t destFormulaSheet,
                       TWorkbookGlobals* sourceGlobals, TWorkbookGlobals* destGlobals,
                       TSheet* sourceSheet, TSheet* destSheet, bool semiAbsolute)
    : InsSheet(insSheet),
      SourceFormulaSheet(sourceFormulaSheet),
      DestFormulaSheet(destFormulaSheet),
      SourceSheet(sourceSheet),
      DestSheet(destSheet),
      SourceGlobals(sourceGlobals),
      DestGlobals(destGlobals),
      SemiAbsolute(semiAbsolute) {}

// Without source globals this gives generation 0 at level 0, which compares equal to a freshly
// constructed counter.
TCopiedGen TSheetInfo::CopiedGen() const {
  return SourceGlobals ? SourceGlobals->CopiedGen : TCopiedGen();
}

void TSheetInfo::IncCopiedGen() {
  if (SourceGlobals) SourceGlobals->CopiedGen.IncGeneration();
}

// Push sets the generation back to 0 and the old value is not kept here, so take CopiedGen()
// before calling this and hand that value to PopCopiedGen.
void TSheetInfo::PushCopiedGen() {
  if (SourceGlobals) SourceGlobals->CopiedGen.Push();
}

// Puts back the whole saved value, level and generation together, rather than stepping the level
// down by one.
void TSheetInfo::PopCopiedGen(const TCopiedGen& saved) {
  if (SourceGlobals) SourceGlobals->CopiedGen = saved;
}

int32_t TSheetInfo::CopyNumberFormat(int32_t id) const {
  if (id < TFormatRecordList::kFirstCustomId || !DiffWorkbook() || !SourceGlobals || !DestGlobals)
    return id;
  const UString format = SourceGlobals->Formats.Formats.Format(id);
  // An empty format string is read as "the source has no such format", and nothing is added to the
  // destination.
  if (format.empty()) return -1;
  return DestGlobals->Formats.Formats.AddFormat(format);
}

int32_t TSheetInfo::CopyDXF(int32_t index) const {
  // A negative index is handed back before any lookup, so a table style element with DxfId -1
  // still has -1 after its style is copied.
  if (index < 0 || !DiffWorkbook() || !SourceGlobals || !DestGlobals) return index;
  const std::vector<TDXFRecord>& source = SourceGlobals->Formats.XlsxDxfs;
  if (index >= static_cast<int32_t>(source.size())) return -1;
  // A reference into the source's vector, not a copy. It stays valid through the push_back below
  // because DiffWorkbook has made sure that the two vectors belong to different globals.
  const TDXFRecord& format = source[static_cast<size_t>(index)];
  std::vector<TDXFRecord>& dest = DestGlobals->Formats.XlsxDxfs;
  // Formats are alike when they would be stored alike.
  const TBytes bytes = TDxfBiff::DxfData(format);
  // Turns each destination format into bytes again on every call, so the cost grows with the
  // number of formats there. The first match wins: if entries 2 and 5 are alike, the answer is 2.
  for (size_t i = 0; i < dest.size(); ++i)
    if (TDxfBiff::DxfData(dest[i]) == bytes) return static_cast<int32_t>(i);
  dest.push_back(format);
  return static_cast<int32_t>(dest.size()) - 1;
}

void TSheetInfo::CopyXlsxTableStyle(UStringView name) const {
  if (name.empty() || !DiffWorkbook() || !SourceGlobals || !DestGlobals) return;
  // Compares names exactly, including case, and returns a pointer into the list, or null. It
  // serves both workbooks' lists, so the source and destination are searched by the same rule.
  auto find = [&](const TXlsxTableStyleRecordList& list) -> const TXlsxTableStyleRecord* {
    for (const TXlsxTableStyleRecord& style : list.Styles)
      if (style.Name == name) return &style;
    return nullptr;
  };
  TXlsxTableStyleRecordList& dest = DestGlobals->Formats.XlsxTableStyles;
  const TXlsxTableStyleRecord* style = find(SourceGlobals->Formats.XlsxTableStyles);
  if (!style || find(dest)) return;
  // Worked on as a copy, because the loop below overwrites the DxfId of each element and the
  // source style must keep its own indexes.
  TXlsxTableStyleRecord copy = *style;
  for (TXlsxTableStyleElement& element : copy.Elements) element.DxfId = CopyDXF(element.DxfId);
  dest.Present = true;
  dest.Styles.push_back(std::move(copy));
}

// ---- copying between workbooks

int32_t TSheetInfo::CopyCellXF(int32_t xf) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals) return xf;
  // One lookup both finds and reserves the entry: `added` is true only the first time an index is
  // seen, so the copying work is done once per source XF, however many cells use it.
  const auto [at, added] = copiedXFs_.try_emplace(xf, xf);
  if (added) {
    at->second = DestGlobals->Formats.CopyCellXF(SourceGlobals->Formats, SourceGlobals->Get_Owner(),
                                                 DestGlobals->Get_Owner(), xf);
  }
  return at->second;
}

int32_t TSheetInfo::CopyFont(int32_t font) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals) return font;
  const auto [at, added] = copiedFonts_.try_emplace(font, font);
  if (added) {
    TVzFont value = SourceGlobals->Formats.Fonts.GetFont(font);
    // The colour is converted between the two workbooks before AddFont, so the font is added with
    // the colour as the destination holds it.
    value.Color = value.Color.Copy(SourceGlobals->Get_Owner(), DestGlobals->Get_Owner());
    at->second = DestGlobals->Formats.Fonts.AddFont(value);
  }
  return at->second;
}

// Reads the index from `source` and writes the result to `dest`, so an index already changed in
// `dest` is not translated a second time.
void TSheetInfo::FixCopyFont(size_t position, TByteSpan source, TBytes& dest) const {
  if (!SourceGlobals || !DestGlobals) return;
  // Both bytes of the index must lie inside both buffers: position 4 needs at least 6 bytes in
  // each. Otherwise `dest` is left as it is.
  if (position + 2 > source.size() || position + 2 > dest.size()) return;
  // The low byte comes first: bytes 05 01 give 5 + 256 = 261.
  const int32_t font = source[position] | (source[position + 1] << 8);
  int32_t copied = font;
  if (DiffWorkbook()) {
    copied = CopyFont(font);
  } else {
    // Within one workbook a font only its owner uses (one a chart made for itself) is not
    // shared with the copy: the copy names an equal shareable font, the same one for every
    // record of this operation.
    const TFontRecord* record = SourceGlobals->Formats.Fonts.GetFontRecord(font);
    // For an unknown or shareable font `dest` is not written at all, so it keeps the bytes it came
    // with.
    if (!record || record->Get_Reusable()) return;
    // The map CopyFont uses across workbooks serves here too. The two uses do not mix, since
    // DiffWorkbook gives the same answer as long as the globals of this object stay the same.
    const auto [at, added] = copiedFonts_.try_emplace(font, font);
    if (added) at->second = DestGlobals->Formats.Fonts.AddFont(record->VzFont());
    copied = at->second;
  }
  dest[position] = static_cast<uint8_t>(copied & 0xFF);
  dest[position + 1] = static_cast<uint8_t>((copied >> 8) & 0xFF);
}

// Works on its own copy of the string, so the source entry keeps its fonts. DestGlobals must be
// set even within one workbook, as the new entry is added to its string table.
TSSTEntry* TSheetInfo::CopyString(const TSSTEntry& entry) const {
  TExcelString value = entry.Value;
  // Each run entry is the first character (u16) and the font index (u16) from there on.
  for (size_t pos = 0; pos + 4 <= value.RichTextRuns.size(); pos += 4) {
    // Bytes 03 00 05 00 are a run that starts at character 3 with font 5; only the font half is
    // rewritten. The loop condition leaves trailing bytes that do not make up a full run of 4
    // untouched.
    const int32_t font = value.RichTextRuns[pos + 2] | (value.RichTextRuns[pos + 3] << 8);
    const int32_t copied = CopyFont(font);
    value.RichTextRuns[pos + 2] = static_cast<uint8_t>(copied & 0xFF);
    value.RichTextRuns[pos + 3] = static_cast<uint8_t>((copied >> 8) & 0xFF);
  }
  return DestGlobals->SST.AddExcelString(std::move(value));
}

// Starts with an empty set, so names count as checked only within this one call.
void TSheetInfo::CheckCopyTokens(const TParsedTokenList& tokens) const {
  std::set<int32_t> checked;
  CheckCopyTokens(tokens, checked);
}

void TSheetInfo::CheckCopyTokensWithoutLinks(const TParsedTokenList& tokens) const {
  // CheckLinkToSourceSheets reads this flag, however deep in name formulas it is reached. It has
  // to be cleared on the throwing path as well, or later ordinary checks on this object would
  // refuse links they should allow.
  linksRefused_ = true;
  try {
    CheckCopyTokens(tokens);
  } catch (...) {
    linksRefused_ = false;
    throw;
  }
  linksRefused_ = false;
}

// Recurses with CheckCopyName: tokens lead to names, and names to the tokens of their formulas.
// The shared set `checked` ends that recursion.
void TSheetInfo::CheckCopyTokens(const TParsedTokenList& tokens, std::set<int32_t>& checked) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals) return;
  for (const TBaseParsedToken& token : tokens.Tokens()) {
    if (token.Is3d()) {
      // A reference is refused only when both ways fail: no sheet of the destination can stand for
      // it and no link to the source can be made.
      if (!TReferences::CanCopySheet(token.Xti, *this)) CheckLinkToSource(token.Xti);
    } else if (token.Id() == ptg::Name) {
      // Tokens count names from 1 and the name list from 0. A token holding 0 becomes -1, which
      // CheckCopyName refuses as a missing name.
      CheckCopyName(token.NameIndex - 1, checked);
    } else if (token.Id() == ptg::NameX) {
      if (!TReferences::CanCopyExternName(token.Xti, token.NameIndex, *this))
        RefuseCopy(u"formulas that call a name the workbook they are copied from lacks");
      // A name called through the source's own book can be a defined name; CopyTokens then copies
      // that name, so its formula has to pass the same check.
      const int32_t defined = OwnBookDefinedName(token);
      if (defined >= 0) CheckCopyName(defined, checked);
    }
  }
}

// Follows the token step by step: its Xti to a book, the book's name record to a text and a sheet,
// and those to a position among the defined names. Each index is checked before it is used, and a
// failure gives -1.
int32_t TSheetInfo::OwnBookDefinedName(const TBaseParsedToken& token) const {
  const TReferences& references = SourceGlobals->References;
  if (token.Xti >= references.Get_ExternRefsCount()) return -1;
  const int32_t book = references.GetSupBook(token.Xti);
  if (book < 0 || book >= references.Get_SupBookCount() || !references.IsLocal(book)) return -1;
  const TExternNameRecordList& names = references.Get_SupBook(book)->Get_ExternNames();
  if (token.NameIndex < 1 || token.NameIndex > names.Get_Count()) return -1;
  const TExternNameRecord& name = *names.Get_Item(token.NameIndex - 1);
  // The name record says which sheet's own name it is (its sheet word, 0 for the workbook's).
  const int32_t sheetWord = name.Get_SheetIndexInOtherFile();
  // The sheet word counts from 1: word 3 looks among the names of sheet index 2, and word 0
  // becomes -1, the global scope.
  return SourceGlobals->Names.GetNamePos(sheetWord == 0 ? -1 : sheetWord - 1, name.Get_Name());
}

void TSheetInfo::CopyNameToken(TBaseParsedToken& token) const {
  const TNameRecordList& names = SourceGlobals->Names;
  // An index outside the list leaves `name` null and goes on to CopyName, which raises the
  // refusal.
  const int32_t index = token.NameIndex - 1;
  const TNameRecord* name =
      index >= 0 && index < names.Get_Count() ? names.Get_Item(index) : nullptr;
  // Another sheet's own name is that workbook's name of that sheet, linked from here.
  if (name && IsOtherSheetsName(*name))
    LinkNameToSource(token, *name);
  else
    token.NameIndex = static_cast<uint16_t>(CopyName(index) + 1);
}

void TSheetInfo::CheckCopyName(int32_t index, std::set<int32_t>& checked) const {
  // The index is entered before the name's formula is looked at. With A using B and B using A, the
  // second visit to A returns here instead of recursing without end.
  if (!checked.insert(index).second) return;  // checked already, or a name that uses itself
  const TNameRecordList& names = SourceGlobals->Names;
  const TNameRecord* name =
      index >= 0 && index < names.Get_Count() ? names.Get_Item(index) : nullptr;
  if (!name) RefuseCopy(u"formulas that use a name the workbook they are copied from lacks");
  // Such a name will be linked, not copied, so the check is whether a link can be made; its
  // formula is not followed into further names.
  if (IsOtherSheetsName(*name)) {
    CheckLinkedName(*name);
    return;
  }
  // A global name the destination has already is used as it stands there.
  if (name->SheetIndex < 0 && DestGlobals->Names.GetName(-1, name->Get_Name())) return;
  // Reached also for a name of the copied sheet's own that the destination sheet already has,
  // although CopyName would then reuse that one without copying a formula.
  CheckCopyTokens(name->Get_FormulaData(), checked);
}

int32_t TSheetInfo::CopyName(int32_t index) const {
  TNameRecordList& names = SourceGlobals->Names;
  TNameRecord* name = index >= 0 && index < names.Get_Count() ? names.Get_Item(index) : nullptr;
  if (!name) RefuseCopy(u"formulas that use a name the workbook they are copied from lacks");
  // A name of the sheet's own moves to the sheet where the copy lands; a global name stays global.
  const int32_t scope = name->SheetIndex < 0 ? -1 : DestFormulaSheet;
  TNameRecordList& dest = DestGlobals->Names;
  // A name of the copied sheet's own (a global name that refers only to it comes along as one)
  // stands before a global name of the same text, as it does in formula text.
  int32_t found = dest.GetNamePos(DestFormulaSheet, name->Get_Name());
  // Only a global name may fall back to the destination's global one. A sheet's own name that the
  // destination sheet lacks is added there, even if a global name of that text exists.
  if (found < 0 && scope < 0) found = dest.GetNamePos(-1, name->Get_Name());
  if (found >= 0) return found;
  return AddNameCopy(*name, scope);
}

// Does not look for an existing name of that text; callers decide that first.
int32_t TSheetInfo::AddNameCopy(TNameRecord& name, int32_t scope) const {
  TNameRecordList& dest = DestGlobals->Names;
  TRecordPtr<TNameRecord> copy(
      static_cast<TNameRecord*>(name.DoCopyTo(const_cast<TSheetInfo*>(this))));
  copy->SheetIndex = scope;
  // Kept because the move below empties `copy`, while the formula still has to be translated
  // through this pointer.
  TNameRecord* added = copy.get();
  dest.Add(std::move(copy));
  // Taken before the formula is translated: names copied for that formula are added behind this
  // one, and the count would then point at the last of them.
  const int32_t position = dest.Get_Count() - 1;
  // Added first, so that a name whose formula uses itself finds its copy.
  added->CopyTokensBetweenWorkbooks(*this);
  return position;
}

void TSheetInfo::CheckCopyNameByText(UStringView text) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals) return;
  // A global name of that text in the destination settles the matter, whatever it refers to and
  // whether or not the source has one.
  if (DestGlobals->Names.GetName(-1, text)) return;
  const int32_t index = SourceGlobals->Names.GetNamePos(-1, text);
  if (index < 0)
    RefuseCopy(u"objects that read a table or name the workbook they are copied into lacks");
  std::set<int32_t> checked;
  CheckCopyName(index, checked);
}

// Runs the real check and reads its outcome, so the answer cannot drift from what the check
// refuses. Within one workbook the check returns at once and the answer is true.
bool TSheetInfo::CanCopyNameByText(UStringView text) const {
  try {
    CheckCopyNameByText(text);
  } catch (const EVivuZedXlsAdapterException& e) {
    if (e.ErrorCode() != kErrNotSupported) throw;
    return false;
  }
  return true;
}

// Within one workbook this answers false, where CanCopyNameByText answers true.
bool TSheetInfo::CanCopyLocalNameAsGlobal(int32_t sheet, UStringView text) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals || sheet < 0) return false;
  if (DestGlobals->Names.GetName(-1, text)) return false;
  const TNameRecord* name = SourceGlobals->Names.GetName(sheet, text);
  if (!name) return false;
  try {
    std::set<int32_t> checked;
    // Checks the formula directly instead of going through CheckCopyName, which would treat a name
    // of a sheet other than SourceFormulaSheet as one to link rather than copy.
    CheckCopyTokens(name->Get_FormulaData(), checked);
  } catch (const EVivuZedXlsAdapterException& e) {
    if (e.ErrorCode() != kErrNotSupported) throw;
    return false;
  }
  return true;
}

void TSheetInfo::CopyLocalNameAsGlobal(int32_t sheet, UStringView text) const {
  const int32_t index = SourceGlobals->Names.GetNamePos(sheet, text);
  if (index < 0)
    RefuseCopy(u"objects that read a table or name the workbook they are copied into lacks");
  // Scope -1 makes the copy global, although the source's name belongs to a sheet.
  AddNameCopy(*SourceGlobals->Names.Get_Item(index), -1);
}

void TSheetInfo::CopyNameByText(UStringView text) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals) return;
  if (DestGlobals->Names.GetName(-1, text)) return;
  const int32_t index = SourceGlobals->Names.GetNamePos(-1, text);
  if (index < 0)
    RefuseCopy(u"objects that read a table or name the workbook they are copied into lacks");
  // Read as a name of the workbook: a name of the copied sheet's own of that text (one that came
  // along with the sheet) does not stand for it.
  AddNameCopy(*SourceGlobals->Names.Get_Item(index), -1);
}

void TSheetInfo::CopyTokens(TParsedTokenList& tokens) const {
  if (!DiffWorkbook() || !SourceGlobals || !DestGlobals) return;
  TReferences& references = DestGlobals->References;
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (token.Is3d()) {
      // The destination's own sheets come first; a negative answer means none fits, and only then
      // is a link to the source made.
      int32_t entry = references.CopySheet(token.Xti, *this);
      if (entry < 0) entry = LinkToSource(token);
      // A formula holds the entry in 16 bits, and 0xFFFF there names no sheet.
      if (entry < 0 || entry >= 0xFFFF)
        RefuseCopy(u"formulas that refer to other sheets of the workbook they are copied from");
      token.Xti = static_cast<uint16_t>(entry);
    } else if (token.Id() == ptg::Name) {
      CopyNameToken(token);
    } else if (const int32_t defined = token.Id() == ptg::NameX ? OwnBookDefinedName(token) : -1;
               defined >= 0) {
      // A defined name called through the workbook's own book is called here as the name the
      // copy brings along, as a formula calling it by its text alone does.
      token.Ptg = static_cast<uint8_t>((token.Ptg & 0x60) | ptg::Name);
      token.Xti = 0;
      // Still a position in the source's list, counted from 1, as CopyNameToken expects; that call
      // replaces it with the destination's.
      token.NameIndex = static_cast<uint16_t>(defined + 1);
      CopyNameToken(token);
    } else if (token.Id() == ptg::NameX) {
      int32_t nameIndex = token.NameIndex;
      const int32_t entry = references.CopyExternName(token.Xti, nameIndex, *this);
      if (entry < 0 || entry >= 0xFFFF)
        RefuseCopy(u"formulas that call a name the workbook they are copied from lacks");
      token.Xti = static_cast<uint16_t>(entry);
      token.NameIndex = static_cast<uint16_t>(nameIndex);
    }
  }
}

// ---- copying within the workbook

void TSheetInfo::ArrangeTokensOfCopy(TParsedTokenList& tokens) const {
  // Across workbooks CopyTokens has already given the tokens indexes of the destination, so
  // arranging them here would shift them again.
  if (DiffWorkbook()) return;
  ArrangeCopiedSheetRefs(tokens, DestFormulaSheet);
  CallNamesOfCopy(tokens);
}

void TSheetInfo::CallNamesOfCopy(TParsedTokenList& tokens) const {
  if (DiffWorkbook() || !DestGlobals || SourceFormulaSheet == DestFormulaSheet) return;
  TNameRecordList& names = DestGlobals->Names;
  for (TBaseParsedToken& token : tokens.Tokens()) {
    if (token.Id() != ptg::Name) continue;
    const int32_t index = token.NameIndex - 1;
    const TNameRecord* name =
        index >= 0 && index < names.Get_Count() ? names.Get_Item(index) : nullptr;
    // A name of another sheet is called through that sheet: it stays.
    if (!name || name->Get_IsAddin() ||
        (name->SheetIndex >= 0 && name->SheetIndex != SourceFormulaSheet))
      continue;
    // With sheet 0 copied to sheet 3, a token that calls a global name or one of sheet 0 looks for
    // the same text among the names of sheet 3. If that is at position 7, the token gets 8.
    const int32_t own = names.GetNamePos(DestFormulaSheet, name->Get_Name());
    // The limit 0xFFFE leaves room for the + 1 in 16 bits. Without a name of the copy's own the
    // token keeps calling the name it called.
    if (own >= 0 && own <= 0xFFFE) token.NameIndex = static_cast<uint16_t>(own + 1);
  }
}

// ---- formulas that keep naming the other sheets of the workbook they come from

namespace {

// Shared by the check and by LinkToSource, so the same refusal reads the same whichever step meets
// it.
const char16_t* const kCopyLinkReferencesUsedUp =
    u"formulas that refer to other sheets of the workbook they are copied from, into a workbook "
    u"whose 65,535 sheet references are used up";

}  // namespace

const std::vector<UString>& TSheetInfo::SourceSheetNames() const {
  // Filled on first use and kept, so the vector's positions are the source's sheet indexes as they
  // stood then. A sheet added or renamed later in the operation is not seen.
  if (sourceSheetNames_.empty() && SourceGlobals) {
    const int32_t count = SourceGlobals->BoundSheets.Get_Count();
    for (int32_t i = 0; i < count; ++i)
      sourceSheetNames_.push_back(SourceGlobals->BoundSheets.Get_BoundSheets().GetSheetName(i));
  }
  return sourceSheetNames_;
}

void TSheetInfo::CheckLinkToSource(int32_t entry) const {
  const TReferences& source = SourceGlobals->References;
  const TExternRef e = source.Get_ExternRef(entry);
  if (!source.IsLocal(e.SupBook))
    RefuseCopy(u"formulas that refer to sheets the workbook they are copied from lacks");
  // The two ends may come in either order: first sheet 4 and last sheet 2 are checked as the range
  // 2 to 4.
  CheckLinkToSourceSheets(std::min(e.FirstSheet, e.LastSheet), std::max(e.FirstSheet, e.LastSheet));
}

// The tests go from what the source lacks to what the destination cannot hold. The range must be
// known to exist before it is noted for linking below.
void TSheetInfo::CheckLinkToSourceSheets(int32_t lo, int32_t hi) const {
  const std::vector<UString>& names = SourceSheetNames();
  if (lo < 0 || hi >= static_cast<int32_t>(names.size()))
    RefuseCopy(u"formulas that refer to sheets the workbook they are copied from lacks");
  if (linksRefused_)
    RefuseCopy(
        u"conditional formats and validations that refer to other sheets of the workbook they "
        u"are copied from");
  const UString& link = SourceGlobals->LinkName;
  if (link.empty())
    RefuseCopy(
        u"formulas that refer to other sheets of a workbook that has neither a file name nor a "
        u"title");
  // The encoded form is measured, since that is what the limit applies to; it need not be as long
  // as the plain name.
  if (TSupBookRecord::EncodeFileName(link).size() >
      static_cast<size_t>(TSupBookRecord::kMaxEncodedName))
    RefuseCopy(
        u"formulas that refer to other sheets of a workbook whose file name is too long "
        u"for a link");
  // A reference to the list in the destination globals: the range is noted there already while
  // checking. Each later check, and LinkBookSheets itself, thus sees the ranges of all formulas
  // together, and a range that fits alone but not beside the others is caught early.
  std::vector<std::pair<int32_t, int32_t>>& linked = DestGlobals->SourceSheetsLinked;
  if (std::find(linked.begin(), linked.end(), std::pair{lo, hi}) == linked.end())
    linked.emplace_back(lo, hi);
  if (!DestGlobals->References.CanLinkBookSheets(link, names, linked))
    RefuseCopy(
        u"formulas that refer to ranges of sheets which a link of the workbook they are copied "
        u"into cannot hold side by side while its references keep naming the sheets they name");
  // A formula's reference holds the entry in 16 bits, of which 0xFFFF names none.
  if (DestGlobals->References.Get_ExternRefsCount() >= 0xFFFF &&
      DestGlobals->References.LinkBookSheetsAddsEntry(link, names, lo, hi))
    RefuseCopy(kCopyLinkReferencesUsedUp);
}

int32_t TSheetInfo::LinkSourceSheets(int32_t lo, int32_t hi,
                                     std::vector<int32_t>& bookSheets) const {
  // Maps a sheet's old position in the linked book to its new one. With {0, 2, 1}, cells noted for
  // book sheet 1 now belong to 2. LinkToSource notes its own cells after this call, with positions
  // that are already the new ones.
  std::vector<int32_t> moved;
  const int32_t entry =
      DestGlobals->References.LinkBookSheets(SourceGlobals->LinkName, SourceSheetNames(), lo, hi,
                                             DestGlobals->SourceSheetsLinked, bookSheets, moved);
  // Cells noted earlier in this copy stand where their sheets went.
  if (!moved.empty() && entry >= 0) {
    const int32_t book = DestGlobals->References.GetSupBook(entry);
    // Only cells of the same book are moved; the positions in other books have nothing to do with
    // this list.
    for (TWorkbookGlobals::TLinkedCells& cells : DestGlobals->LinkedCellsToCache)
      if (cells.Book == book && cells.BookSheet >= 0 &&
          cells.BookSheet < static_cast<int32_t>(moved.size()))
        cells.BookSheet = moved[static_cast<size_t>(cells.BookSheet)];
  }
  return entry;
}

int32_t TSheetInfo::LinkToSource(const TBaseParsedToken& token) const {
  // Checked again even after CheckCopyTokens, because it also notes the range in
  // SourceSheetsLinked, which LinkSourceSheets passes on.
  CheckLinkToSource(token.Xti);
  const TExternRef e = SourceGlobals->References.Get_ExternRef(token.Xti);
  const int32_t lo = std::min(e.FirstSheet, e.LastSheet);
  const int32_t hi = std::max(e.FirstSheet, e.LastSheet);
  TReferences& dest = DestGlobals->References;
  std::vector<int32_t> bookSheets;
  const int32_t entry = LinkSourceSheets(lo, hi, bookSheets);
  if (entry < 0 || entry >= 0xFFFF) RefuseCopy(kCopyLinkReferencesUsedUp);
  const uint8_t id = token.Id();
  // Other 3-D tokens get their entry but note no cells, as there is no cell range to read from
  // them.
  if (id != ptg::Ref3d && id != ptg::Area3d) return entry;
  // The cells' values go with the link, so the formula shows what it showed before.
  const int32_t maxRow = TVzConsts::Get_Max_Rows();
  const int32_t maxCol = TVzConsts::Get_Max_Columns();
  TWorkbookGlobals::TLinkedCells cells;
  cells.Book = dest.GetSupBook(entry);
  // Puts the corners in order and keeps them on the grid: rows 9 and 4 become 4 to 9, and a
  // negative row becomes 0.
  cells.FirstRow = std::clamp(std::min(token.Row(), token.LastRow()), 0, maxRow);
  cells.LastRow = std::clamp(std::max(token.Row(), token.LastRow()), 0, maxRow);
  cells.FirstCol = std::clamp(std::min(token.Col(), token.LastCol()), 0, maxCol);
  cells.LastCol = std::clamp(std::max(token.Col(), token.LastCol()), 0, maxCol);
  if (id == ptg::Ref3d) {
    // A single cell is described by Row and Col alone, so what was worked out from LastRow and
    // LastCol is replaced.
    cells.FirstRow = cells.LastRow = std::clamp(token.Row(), 0, maxRow);
    cells.FirstCol = cells.LastCol = std::clamp(token.Col(), 0, maxCol);
  }
  // Notes one block per sheet. For sheets 2 to 4 that is three blocks, using bookSheets[0] to
  // bookSheets[2]; the list starts at `lo`, not at sheet 0.
  for (int32_t sheet = lo; sheet <= hi; ++sheet) {
    cells.SourceSheet = sheet;
    cells.BookSheet = bookSheets[static_cast<size_t>(sheet - lo)];
    DestGlobals->LinkedCellsToCache.push_back(cells);
  }
  return entry;
}

// A global name has a negative SheetIndex and so is never another sheet's name.
bool TSheetInfo::IsOtherSheetsName(const TNameRecord& name) const {
  return name.SheetIndex >= 0 && name.SheetIndex != SourceFormulaSheet;
}

bool TSheetInfo::NamesSourceSheets(const TBaseParsedToken& token) const {
  const TReferences& source = SourceGlobals->References;
  // The entry is tested against the count before it is read, so a token with an entry the source
  // lacks gives false instead of an access past the end.
  if (!token.Is3d() || token.Xti >= source.Get_ExternRefsCount()) return false;
  const TExternRef e = source.Get_ExternRef(token.Xti);
  const int32_t count = static_cast<int32_t>(SourceSheetNames().size());
  return source.IsLocal(e.SupBook) && e.FirstSheet >= 0 && e.LastSheet >= 0 &&
         e.FirstSheet < count && e.LastSheet < count;
}

// Covers both links LinkNameToSource makes: the sheet that owns the name and the sheets its
// formula reads. Names inside the formula are not followed, since a formula using them is not
// carried over.
void TSheetInfo::CheckLinkedName(const TNameRecord& name) const {
  CheckLinkToSourceSheets(name.SheetIndex, name.SheetIndex);
  for (const TBaseParsedToken& token : name.Get_FormulaData().Tokens())
    if (NamesSourceSheets(token)) CheckLinkToSource(token.Xti);
}

void TSheetInfo::LinkNameToSource(TBaseParsedToken& token, const TNameRecord& name) const {
  CheckLinkedName(name);
  TReferences& dest = DestGlobals->References;
  std::vector<int32_t> bookSheets;
  const int32_t entry = LinkSourceSheets(name.SheetIndex, name.SheetIndex, bookSheets);
  if (entry < 0 || entry >= 0xFFFF)
    RefuseCopy(u"formulas that use names of other sheets of the workbook they are copied from");
  // The position counts from 0, so the token gets index + 1 below.
  const int32_t index = dest.EnsureExternName(entry, name.Get_Name(), true);
  TExternNameRecord& linked =
      *dest.Get_SupBook(dest.GetSupBook(entry))->Get_ExternNames().Get_Item(index);
  // What the name refers to there goes with it where it reads as cells of that workbook, so
  // that its values are kept too; a formula of more (other names, cells of whatever sheet it
  // is used on) stays out, as only the other workbook can tell what it gives.
  TParsedTokenList formula = name.Get_FormulaData();
  bool plain = true;
  // Goes on after a token that makes the formula not plain, so the cells read by the remaining
  // references are still linked and noted.
  for (TBaseParsedToken& t : formula.Tokens()) {
    if (NamesSourceSheets(t)) {
      t.Xti = static_cast<uint16_t>(LinkToSource(t));
    } else if (t.Is3d() || t.Id() == ptg::Name || t.Id() == ptg::NameX || t.Id() == ptg::Ref ||
               t.Id() == ptg::Area || t.Id() == ptg::RefN || t.Id() == ptg::AreaN) {
      plain = false;
    }
  }
  // A formula such as Sheet2!A1*2 is stored with the linked name; Sheet2!A1+Rate is not, because
  // Rate is itself a name, and the link then holds the name without a formula.
  if (plain) {
    TBytes tokens;
    TBytes extra;
    TFormulaConvertInternalToBiff8::GetTokenData(formula, tokens, extra);
    linked.SetFormula(tokens, extra);
  }
  token.Ptg = static_cast<uint8_t>((token.Ptg & 0x60) | ptg::NameX);
  token.Xti = static_cast<uint16_t>(entry);
  token.NameIndex = static_cast<uint16_t>(index + 1);
  token.Reserved = 0;
}

TReferences* TSheetInfo::Get_SourceReferences() const {
  return SourceGlobals ? &SourceGlobals->References : nullptr;
}

TReferences* TSheetInfo::Get_DestReferences() const {
  return DestGlobals ? &DestGlobals->References : nullptr;
}

TNameRecordList* TSheetInfo::Get_SourceNames() const {
  return SourceGlobals ? &SourceGlobals->Names : nullptr;
}

// Falls back to the source, unlike Get_DestReferences, which gives null when there is no
// destination.
TNameRecordList* TSheetInfo::Get_DestNames() const {
  return DestGlobals ? &DestGlobals->Names : Get_SourceNames();
}

// When ListedCopies is set it decides where each reference goes, and `destSheet` is not used.
void TSheetInfo::ArrangeCopiedSheetRefs(TParsedTokenList& tokens, int32_t destSheet) const {
  TReferences* references = Get_DestReferences();
  if (ListedCopies)
    TTokenManipulator::ArrangeCopiedSheets(tokens, *ListedCopies, references);
  else
    TTokenManipulator::ArrangeInsertSheets(tokens, SourceFormulaSheet, destSheet, references);
}

TArrangeInfo TSheetInfo::ArrangeInfo(int32_t formulaSheet) const {
  TArrangeInfo info;
  info.InsSheet = InsSheet;
  info.FormulaSheet = formulaSheet;
  // The source's references stand in when there is no destination, so the formula engine still
  // gets a table to work with.
  info.References = DestGlobals ? &DestGlobals->References : Get_SourceReferences();
  info.SemiAbsolute = SemiAbsolute;
  return info;
}
