#pragma once
// Defined names: the NAME record (a text, usually a cell reference as a formula, global or local
// to one sheet), the comment a NAMECMT record gives it, and the fourteen built-in names.

#include <cstdint>
#include <memory>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"
#include "workbook/formula/FormulaArrange.h"
#include "workbook/formula/FormulaCalcContext.h"
#include "workbook/formula/FormulaContext.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaTokens.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace BiffId {
constexpr uint16_t kName = 0x0018;     ///< NAME: a defined name
constexpr uint16_t kNameCmt = 0x0894;  ///< NAMECMT: the comment of a defined name
}  // namespace BiffId

/// Option bits of a NAME the model reads or sets; all others are kept as read.
namespace TNameOptions {
constexpr int32_t Hidden = 0x0001;
constexpr int32_t Func = 0x0002;
constexpr int32_t OB = 0x0004;
constexpr int32_t Proc = 0x0008;
constexpr int32_t BuiltIn = 0x0020;
}  // namespace TNameOptions

/// The built-in names: a one-character text holding code 0 to 13.
struct TBuiltInNames {
  static constexpr int32_t Count = 14;
  static constexpr char16_t Database = 4;
  static constexpr char16_t PrintArea = 6;
  static constexpr char16_t PrintTitles = 7;
  static constexpr char16_t FilterDatabase = 13;

  /// True for a one-character text of code 0 to 13.
  static bool IsBuiltIn(UStringView name) { return name.size() == 1 && name[0] < Count; }
  /// The XLSX text of built-in `code` ("_xlnm.Print_Area"...); empty outside 0 to 13.
  static UStringView XlsxName(int32_t code);
  /// The code of an XLSX built-in text (exact), or -1.
  static int32_t CodeOfXlsxName(UStringView text);
  /// Whether `text` may name a range: a built-in name (`builtIn` set), or 1 to 255 characters
  /// starting with a letter, "_" or "\\", going on with letters, digits, "_", ".", "\\" or "?",
  /// that a formula would not read as a cell reference (A1, R1C1, a lone R or C).
  static bool IsValidRangeName(UStringView text, bool& builtIn);
};

/// One defined name. Its formula is an owned token list of the formula engine, never null (an
/// empty list is a name without formula).
class TNameRecord : public TBaseRecord {
 public:
  static constexpr int32_t kMaxTextLength = 255;
  static constexpr int32_t kMaxSheetIndex = 65531;

  /// A name from the data of a NAME record. The formula length word counts the token bytes; the
  /// extra data the tokens need (array constants) follows them and is read with them, and the
  /// optional texts come after both. Data that ends before the formula gives an empty formula;
  /// texts are read only while data remains. Raises EXlsRecordError for data shorter than the
  /// 14-byte head and the engine's ETokenException for damaged tokens.
  static TRecordPtr<TNameRecord> CreateFromBiff8(const TFormulaContext& context, int32_t id,
                                                 TByteSpan data);
  /// A name from its parts; takes the token list (null: an empty one).
  TNameRecord(int32_t id, std::unique_ptr<TParsedTokenList> formulaData, int32_t optionFlags,
              UString name, UString keyboardShortcut, int32_t sheetIndex, UString menu,
              UString description, UString helpTopic, UString statusText, UString comment);
  /// A placeholder without formula (copying formulas between workbooks).
  static TRecordPtr<TNameRecord> CreateTempName(UString name, int32_t sheetIndex);
  /// A global add-in function name: with `withNameError` its formula is #NAME? and its flags
  /// 0x000B, else no formula and flags 0x000E.
  static TRecordPtr<TNameRecord> CreateAddin(UString name, bool withNameError);

  int32_t Id = BiffId::kName;
  int32_t OptionFlags = 0;
  UString Comment;
  int32_t CachedIndex = -1;
  UString KeyboardShortcut;
  /// 0-based sheet of a local name, -1 for a global one.
  int32_t SheetIndex = -1;
  UString Menu;
  UString Description;
  UString HelpTopic;
  UString StatusText;

  const UString& Get_Name() const { return name_; }
  /// A text equal to the current one ignoring ASCII case changes nothing.
  void Set_Name(UStringView name);
  int32_t Get_NameLength() const { return static_cast<int32_t>(name_.size()); }
  bool Get_IsAddin() const;
  bool Get_IsBuiltIn() const { return (OptionFlags & TNameOptions::BuiltIn) != 0; }
  /// A name a file holds for what it is rather than for a definition, and keeps without one: a
  /// built-in name (the Database name of the oldest files has no formula) or the name of a macro
  /// or add-in function.
  bool Get_StandsWithoutFormula() const {
    return TBuiltInNames::IsBuiltIn(name_) ||
           (OptionFlags & (TNameOptions::Func | TNameOptions::Proc)) != 0;
  }
  bool HasFormulaData() const { return !formulaData_->IsEmpty(); }
  const TParsedTokenList& Get_FormulaData() const { return *formulaData_; }
  /// Takes the list (null: an empty one).
  void Set_FormulaData(std::unique_ptr<TParsedTokenList> formulaData);

  /// A name with the same texts, flags and sheet and no formula.
  TRecordPtr<TNameRecord> CopyWithoutFormulaData() const;
  /// Sheets inserted (count > 0) or deleted (count < 0) at `firstSheet`: a local name on or after
  /// it moves. XLS error 51 above sheet 65531.
  void ArrangeInsertSheets(int32_t firstSheet, int32_t sheetCount);
  /// True when the formula refers to another workbook.
  bool HasExternRefs(const IFormulaReferences* references) const;

  // Following changes of the workbook. Each turns a token the engine cannot adjust into XLS
  // error 9 naming this name and the token.

  /// Rows (`rowCount`) or columns (`colCount`) inserted (> 0) or deleted (< 0) at `range` on the
  /// context's InsSheet.
  void ArrangeInsertRange(const TXlsCellRange& range, int32_t rowCount, int32_t colCount,
                          const TSheetInfo& sheetInfo);
  /// The name copied with cells of `range`: its relative parts move by the offsets.
  void ArrangeCopyRange(const TXlsCellRange& range, int32_t copyRowOffset, int32_t copyColOffset,
                        const TSheetInfo& sheetInfo);
  /// The cells of `source` on the context's InsSheet moved by the offsets.
  void ArrangeMoveRange(const TXlsCellRange& source, int32_t rowOffset, int32_t colOffset,
                        const TSheetInfo& sheetInfo);
  /// A table got a new name; true when the formula changed.
  bool ArrangeRenameTable(UStringView oldName, UStringView newName);
  /// Columns of table `table` got new names; true when the formula changed.
  bool ArrangeRenameTableColumns(UStringView table, const TColumnRenames& renames);
  /// Marks the names this one's formula uses, or renumbers them after deletions.
  void UpdateDeletedRanges(IDeletedRanges& deletedRanges);
  /// The name goes with a copy of its sheet: references to the source sheet alone now name the
  /// context's InsSheet, and so does the name's sheet. From another workbook, every reference,
  /// name and book of the formula is the destination's too (TSheetInfo::CopyTokens). Answers
  /// itself.
  TNameRecord* ArrangeCopySheet(const TSheetInfo& sheetInfo);
  /// A copy of the name made with a copy of its sheet within the workbook calls the copy's own
  /// names (TSheetInfo::CallNamesOfCopy, the context's DestFormulaSheet being the copy).
  void CallNamesOfCopy(const TSheetInfo& sheetInfo);
  /// The formula's sheet references, names and books, which are the source workbook's of the
  /// context, become the destination's (TSheetInfo::CopyTokens).
  void CopyTokensBetweenWorkbooks(const TSheetInfo& sheetInfo);
  /// A deep copy local to `sheetIndex` (-1: global), its relative parts moved by the offsets.
  TRecordPtr<TNameRecord> CopyTo(int32_t sheetIndex, int32_t copyRowOffset,
                                 const TSheetInfo& sheetInfo, int32_t copyColOffset);

  /// The cells the name refers to, evaluated as a reference in `workbook` (0-based). One area
  /// on one sheet gives its sheet and corners; an area over several sheets gives the corners and
  /// sheet -1; anything else (no reference, several areas, a formula the engine cannot
  /// evaluate) gives -1 in all six. False in that last case.
  bool CalcRC(ICalcWorkbook& workbook, int32_t& sheet, int32_t& firstRow, int32_t& firstCol,
              int32_t& lastRow, int32_t& lastCol) const;
  /// CalcRC against the names and sheets of `globals` alone (no cell is read).
  bool CalcRC(TWorkbookGlobals& globals, int32_t& sheet, int32_t& firstRow, int32_t& firstCol,
              int32_t& lastRow, int32_t& lastCol) const;
  /// The sheet CalcRC gives, -1 when the name is no reference into one sheet.
  int32_t RefersToSheet(ICalcWorkbook& workbook) const;
  int32_t RefersToSheet(TWorkbookGlobals& globals) const;

  /// A deep copy (the token list cloned); the cached position is not copied.
  TBaseRecord* DoCopyTo(TSheetInfo* sheetInfo) override;
  TBaseRecord* MemberwiseClone() const override;
  int32_t Get_GetId() const override { return Id; }
  /// The NAME record and, when the name has a comment, a NAMECMT right after it. Engine message
  /// 155 for a text or comment of more than 255 characters.
  void SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t row) override;
  /// The Pocket Excel NAME: the hidden flag, the name, its sheet and its formula in that form.
  /// A name whose formula the save's converter cannot rewrite (or a save without converter)
  /// writes nothing, nor does one holding array constants.
  void SaveToPxl(TPxlStream& pxlStream, TSaveData& saveData, int32_t row) override;
  /// Both records.
  int32_t TotalSize() override;
  /// The NAME record's data.
  int32_t TotalSizeNoHeaders() override;
  int32_t CommentTotalSize() const;
  int32_t CommentTotalSizeNoHeaders() const;

  /// The first 255 characters.
  static UString Trim255(UStringView text);
  /// Bytes of `text` as a BIFF8 string without count: 0 when empty, else 1 + 1 or 2 per character.
  static int32_t GetByteLen(UStringView text);
  static int32_t GetWordLen(UStringView text) { return GetByteLen(text); }
  /// Writes `text` as a BIFF8 string without count; nothing for an empty text.
  static void WriteString(IDataStream& dataStream, UStringView text);

 private:
  UString name_;
  std::unique_ptr<TParsedTokenList> formulaData_;
};

/// A NAMECMT record as read: it only carries a comment to its name and is never written itself.
class TNameCmtRecord : public TBaseRecord {
 public:
  /// Reads the name (count at 12, text at 16) and the comment after it (count at 14). Raises
  /// EXlsRecordError for data shorter than the 16-byte head.
  TNameCmtRecord(int32_t id, TByteSpan data);
  TNameCmtRecord(UString name, UString comment)
      : Name(std::move(name)), Comment(std::move(comment)) {}

  UString Name;
  UString Comment;

  TBaseRecord* DoCopyTo(TSheetInfo*) override { return nullptr; }
  TBaseRecord* MemberwiseClone() const override { return new TNameCmtRecord(Name, Comment); }
  int32_t Get_GetId() const override { return BiffId::kNameCmt; }
  void SaveToStream(IDataStream&, TSaveData&, int32_t) override {}
  int32_t TotalSize() override { return 0; }
  int32_t TotalSizeNoHeaders() override { return 0; }
};
