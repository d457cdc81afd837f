#pragma once
// The parsed form of a formula: a list of tokens in reverse Polish order, one per BIFF8 "ptg",
// each holding its operands as the BIFF8 fields they come from (raw words, so that writing the
// list back gives the bytes that were read). The evaluator walks the list from the first token:
// operands push, operators and functions pop their arguments; attribute and memory tokens only
// help Excel skip work and carry no value of their own.

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzExceptions.h"

/// BIFF8 token ids ("ptg"). Classed tokens (0x20 and above) are listed with their reference-class
/// id; the value class adds 0x20, the array class 0x40.
namespace ptg {
constexpr uint8_t Exp = 0x01;  // shared or array formula member: anchor row and column
constexpr uint8_t Tbl = 0x02;  // what-if table member: anchor row and column
constexpr uint8_t Add = 0x03;
constexpr uint8_t Sub = 0x04;
constexpr uint8_t Mul = 0x05;
constexpr uint8_t Div = 0x06;
constexpr uint8_t Power = 0x07;
constexpr uint8_t Concat = 0x08;
constexpr uint8_t LT = 0x09;
constexpr uint8_t LE = 0x0A;
constexpr uint8_t EQ = 0x0B;
constexpr uint8_t GE = 0x0C;
constexpr uint8_t GT = 0x0D;
constexpr uint8_t NE = 0x0E;
constexpr uint8_t Isect = 0x0F;  // intersection (a space between references)
constexpr uint8_t Union = 0x10;  // list of references (a comma inside parentheses)
constexpr uint8_t Range = 0x11;  // smallest range holding both references (":")
constexpr uint8_t Uplus = 0x12;
constexpr uint8_t Uminus = 0x13;
constexpr uint8_t Percent = 0x14;
constexpr uint8_t Paren = 0x15;    // parentheses in the text; no effect on the value
constexpr uint8_t MissArg = 0x16;  // omitted function argument
constexpr uint8_t Str = 0x17;      // string constant
constexpr uint8_t Extend = 0x18;   // natural-language and pivot extensions (second id byte)
constexpr uint8_t Attr = 0x19;     // attribute: volatile, IF/CHOOSE jumps, skip, SUM, spaces
constexpr uint8_t Err = 0x1C;
constexpr uint8_t Bool = 0x1D;
constexpr uint8_t Int = 0x1E;  // unsigned 16-bit integer constant
constexpr uint8_t Num = 0x1F;  // IEEE double constant
constexpr uint8_t Array = 0x20;
constexpr uint8_t Func = 0x21;     // function with a fixed argument count
constexpr uint8_t FuncVar = 0x22;  // function with a stored argument count
constexpr uint8_t Name = 0x23;     // defined name of this workbook (1-based index)
constexpr uint8_t Ref = 0x24;
constexpr uint8_t Area = 0x25;
constexpr uint8_t MemArea = 0x26;  // precalculated reference subexpression
constexpr uint8_t MemErr = 0x27;
constexpr uint8_t MemNoMem = 0x28;
constexpr uint8_t MemFunc = 0x29;
constexpr uint8_t RefErr = 0x2A;  // deleted cell reference
constexpr uint8_t AreaErr = 0x2B;
constexpr uint8_t RefN = 0x2C;  // reference relative to the cell (shared formulas, names)
constexpr uint8_t AreaN = 0x2D;
constexpr uint8_t MemAreaN = 0x2E;
constexpr uint8_t MemNoMemN = 0x2F;
constexpr uint8_t SxName = 0x38;  // pivot-cache formulas only: a field or item, by its name's index
constexpr uint8_t NameX = 0x39;   // name of an external workbook or an add-in function
constexpr uint8_t Ref3d = 0x3A;
constexpr uint8_t Area3d = 0x3B;
constexpr uint8_t RefErr3d = 0x3C;
constexpr uint8_t AreaErr3d = 0x3D;

/// The class-free id of a token byte: itself below 0x20, else its reference-class id.
constexpr uint8_t BaseId(uint8_t token) {
  return token < 0x20 ? token : static_cast<uint8_t>((token & 0x1F) | 0x20);
}
/// Operators taking two operands, from Add to Range: arithmetic, comparison, text joining and
/// the reference operators.
constexpr bool IsBinaryOperator(uint8_t id) { return id >= Add && id <= Range; }
/// Operators taking one operand: Uplus, Uminus and Percent.
constexpr bool IsUnaryOperator(uint8_t id) { return id >= Uplus && id <= Percent; }
}  // namespace ptg

/// Bits of the column word of a BIFF8 reference: the column in the low bits, then whether the row
/// (bit 15) and the column (bit 14) are relative. Other readers of the format read them so; getting
/// them the other way round mirrors every mixed reference ($A1 becomes A$1).
namespace refbits {
constexpr uint16_t RowRel = 0x8000;
constexpr uint16_t ColRel = 0x4000;
constexpr uint16_t Flags = RowRel | ColRel;
constexpr uint16_t ColMask = 0x3FFF;
}  // namespace refbits

/// Bits of the ptgAttr option byte.
namespace attr {
constexpr uint8_t Volatile = 0x01;
constexpr uint8_t If = 0x02;
constexpr uint8_t Choose = 0x04;
constexpr uint8_t Skip = 0x08;  // jump: skip the given number of bytes plus one
constexpr uint8_t Sum = 0x10;   // SUM with one argument
constexpr uint8_t Baxcel = 0x20;
constexpr uint8_t Space = 0x40;  // whitespace in the text (data: kind, count)

/// Kinds of whitespace of a space attribute.
constexpr uint8_t SpaceBefore = 0;
constexpr uint8_t CrBefore = 1;
constexpr uint8_t SpaceBeforeOpen = 2;
constexpr uint8_t CrBeforeOpen = 3;
constexpr uint8_t SpaceBeforeClose = 4;
constexpr uint8_t CrBeforeClose = 5;
constexpr uint8_t SpaceBeforeFormula = 6;
}  // namespace attr

/// The operand class of a classed token.
enum class TTokenClass : uint8_t { None = 0, Reference = 1, Value = 2, Array = 3 };

/// Raised when the engine cannot read, write or adjust a token; `TokenId` is the token byte.
class ETokenException : public EVivuZedException {
 public:
  ETokenException(UString message, int32_t tokenId)
      : EVivuZedException(std::move(message)), tokenId_(tokenId) {}
  /// "Error reading formula, Token Id: 0x1A is not supported" style message for `tokenId`.
  static ETokenException Unsupported(int32_t tokenId);
  /// A formula whose bytes end inside the token `tokenId`.
  static ETokenException Truncated(int32_t tokenId);
  int32_t TokenId() const noexcept { return tokenId_; }

 private:
  int32_t tokenId_;
};

/// One value of an array constant. Type 0x00 empty, 0x01 number, 0x02 string, 0x04 Boolean,
/// 0x10 error; the 8 bytes after the type are kept as read for every type but strings.
struct TArrayConstItem {
  uint8_t Type = 0;
  uint8_t Raw[8] = {};
  UString Text;          // strings
  uint8_t StrFlags = 0;  // strings: the flag byte (bit 0: 16-bit characters)

  double Number() const;
  void SetNumber(double value);
  uint8_t Code() const { return Raw[0]; }  // Boolean or error code
  bool operator==(const TArrayConstItem& other) const;
};

/// The extra data of a ptgArray: columns and rows of values, row by row.
struct TArrayConstant {
  int32_t Cols = 1;
  int32_t Rows = 1;
  std::vector<TArrayConstItem> Items;  // Rows * Cols, row by row
  bool operator==(const TArrayConstant&) const = default;
};

/// A rectangle of a ptgMemArea's extra data.
struct TMemAreaRect {
  uint16_t FirstRow = 0, LastRow = 0, FirstCol = 0, LastCol = 0;
  bool operator==(const TMemAreaRect&) const = default;
};

/// What a structured reference names: rows of a table (its items) and a span of its columns. The
/// token that carries it holds the plain reference it stands for, so the evaluator, the BIFF8
/// bytes and the reference maintenance see an ordinary reference; packages write the names back.
struct TStructRef {
  static constexpr uint8_t kAll = 0x01;
  static constexpr uint8_t kData = 0x02;
  static constexpr uint8_t kHeaders = 0x04;
  static constexpr uint8_t kTotals = 0x08;
  static constexpr uint8_t kThisRow = 0x10;

  UString Table;        // empty in text that means the formula's own table, until resolved
  UString FirstColumn;  // empty: every column of the table
  UString LastColumn;   // equal to FirstColumn for a single column
  uint8_t Items = 0;    // 0: the data rows
  // Read from a file before its tables were: the reference holds no cells yet, and the load
  // resolves it once every table is known (TStructRefs::ResolvePending).
  bool Pending = false;
  // How an XLS file stores the reference: the table's id, its sheet's EXTERNSHEET entry and the
  // 0-based positions of the columns (-1: every column). Set by an XLS save for the references
  // that still name their table (those are written by name, the others as their cells), and by
  // an XLS load, whose references name their table and columns only so until resolved.
  int32_t ListId = 0;
  uint16_t ListXti = 0;
  int32_t FirstIndex = -1;
  int32_t LastIndex = -1;

  /// Whether BIFF8 writes the reference by table and columns rather than as its cells.
  bool WritesAsList() const { return !Pending && ListId > 0; }

  bool operator==(const TStructRef&) const = default;
};

/// One token. Only the fields its kind uses mean anything; they hold the BIFF8 words as stored.
struct TBaseParsedToken {
  uint8_t Ptg = 0;   // the token byte, class bits included
  uint8_t Eptg = 0;  // ptgExtend: the second id byte

  // References (ptgRef, Area, RefN, AreaN, RefErr, AreaErr, the 3-D forms), ptgExp, ptgTbl:
  // rows and column words (column in bits 0-13, bit 14 column relative, bit 15 row relative).
  // They hold the sheet's whole grid (1048576 rows, 16384 columns), not only what BIFF8 can store:
  // BIFF8 bytes are widened on reading (a whole column or row reaches the grid's end) and narrowed
  // on writing. Relative parts of ptgRefN/AreaN hold signed offsets: the row as a 32-bit value,
  // the column as a 14-bit value.
  uint32_t Row1 = 0, Row2 = 0;
  uint16_t Col1 = 0, Col2 = 0;
  uint16_t Xti = 0;        // 3-D references and ptgNameX: EXTERNSHEET index
  uint16_t NameIndex = 0;  // ptgName, ptgNameX: 1-based name index
  uint16_t FuncWord = 0;   // ptgFunc, ptgFuncVar: function id (bit 15: command equivalent)
  uint8_t ArgByte = 0;     // ptgFuncVar: argument count (bit 7: prompt)
  uint32_t PivotName = 0;  // ptgSxName: 0-based index of the pivot formula's name
  uint16_t IntValue = 0;   // ptgInt
  uint64_t NumBits = 0;    // ptgNum: the IEEE bits
  uint8_t Code = 0;        // ptgErr, ptgBool value; ptgAttr option byte
  uint16_t AttrData = 0;   // ptgAttr data word (space: kind in the low byte, count in the high)
  std::vector<uint16_t> ChooseOffsets;  // ptgAttr choose: the jump table (count + 1 words)
  UString Text;                         // ptgStr
  uint8_t StrFlags = 0;                 // ptgStr flag byte
  // Reserved bytes kept as read (name, namex, mem, array, extend; references: the unused bits
  // 8-13 of BIFF8 column words).
  uint64_t Reserved = 0;
  uint16_t Cce = 0;                    // memory tokens: size of the subexpression that follows
  TArrayConstant ArrayData;            // ptgArray extra data
  std::vector<TMemAreaRect> MemAreas;  // ptgMemArea extra data
  // References written as a structured reference: the names they were written with. Shared
  // between copies of a token list; replaced, never changed in place.
  std::shared_ptr<const TStructRef> StructRef;

  uint8_t Id() const { return ptg::BaseId(Ptg); }
  TTokenClass Class() const {
    return Ptg < 0x20 ? TTokenClass::None : static_cast<TTokenClass>((Ptg >> 5) & 3);
  }
  /// Replaces the class bits of a classed token.
  void SetClass(TTokenClass cls);

  // Decoded views of the raw words.
  int32_t Row() const { return static_cast<int32_t>(Row1); }
  int32_t Col() const { return Col1 & refbits::ColMask; }
  int32_t LastRow() const { return static_cast<int32_t>(Row2); }
  int32_t LastCol() const { return Col2 & refbits::ColMask; }
  bool RowRel() const { return (Col1 & refbits::RowRel) != 0; }
  bool ColRel() const { return (Col1 & refbits::ColRel) != 0; }
  bool LastRowRel() const { return (Col2 & refbits::RowRel) != 0; }
  bool LastColRel() const { return (Col2 & refbits::ColRel) != 0; }
  void SetRow(int32_t row) { Row1 = static_cast<uint32_t>(row); }
  void SetLastRow(int32_t row) { Row2 = static_cast<uint32_t>(row); }
  /// Sets the column, keeping the relative flags.
  void SetCol(int32_t col) {
    Col1 = static_cast<uint16_t>((Col1 & refbits::Flags) | (col & refbits::ColMask));
  }
  void SetLastCol(int32_t col) {
    Col2 = static_cast<uint16_t>((Col2 & refbits::Flags) | (col & refbits::ColMask));
  }
  /// ptgRefN/AreaN offsets: the row as a signed 32-bit value, the column as signed 14 bits.
  int32_t RowOffset(bool last) const { return static_cast<int32_t>(last ? Row2 : Row1); }
  int32_t ColOffset(bool last) const {
    const int32_t col = (last ? Col2 : Col1) & refbits::ColMask;
    return col > refbits::ColMask / 2 ? col - (refbits::ColMask + 1) : col;
  }

  int32_t FunctionId() const { return FuncWord & 0x7FFF; }
  /// ptgFuncVar: the stored count; ptgFunc: the table's fixed count; ptgAttr sum: 1.
  int32_t ArgCount() const;
  double Number() const;
  void SetNumber(double value);
  bool IsAttr(uint8_t bit) const { return Ptg == ptg::Attr && (Code & bit) != 0; }
  /// True for ptgRef/Area/RefN/AreaN/RefErr/AreaErr and their 3-D forms.
  bool IsReference() const;
  /// True for 3-D references (ptgRef3d, Area3d, RefErr3d, AreaErr3d).
  bool Is3d() const;
  /// True for area forms (Area, AreaN, AreaErr, Area3d, AreaErr3d).
  bool IsArea() const;

  /// Whether BIFF8 writes this reference as the table reference it stands for (its names say
  /// so, TStructRef::WritesAsList), which takes more bytes than its cells would.
  bool IsBiff8List() const;
  /// Bytes of the token itself, and of its extra data after the token list. Jump offsets of
  /// attributes count these sizes; BIFF8 bytes count Biff8Size, which differs for table
  /// references (the BIFF8 codec counts the offsets again).
  int32_t TokenSize() const;
  int32_t Biff8Size() const;
  int32_t ExtraSize() const;

  /// Rounds `value` to `digits` decimals away from zero (digits may be negative), as the
  /// spreadsheet's ROUNDUP does.
  static double UpRound(double value, int32_t digits);

  bool operator==(const TBaseParsedToken& other) const;
};

struct TWorkbookInfo;
class TCalcState;
class TCalcStack;
struct TCalcArea;
struct TSingleFormulaValue;

/// An owned formula: tokens in RPN order.
class TParsedTokenList {
 public:
  TParsedTokenList() = default;
  explicit TParsedTokenList(std::vector<TBaseParsedToken> tokens) : tokens_(std::move(tokens)) {}

  int32_t Get_Count() const { return static_cast<int32_t>(tokens_.size()); }
  bool IsEmpty() const { return tokens_.empty(); }
  const TBaseParsedToken& operator[](int32_t i) const { return tokens_[static_cast<size_t>(i)]; }
  TBaseParsedToken& operator[](int32_t i) { return tokens_[static_cast<size_t>(i)]; }
  const std::vector<TBaseParsedToken>& Tokens() const { return tokens_; }
  std::vector<TBaseParsedToken>& Tokens() { return tokens_; }
  void Add(TBaseParsedToken token) { tokens_.push_back(std::move(token)); }

  /// A deep copy. `diffWorkbook` says the copy goes to another workbook; the tokens are copied as
  /// they are (indexes into names and external sheets are the caller's to map).
  TParsedTokenList Clone(bool diffWorkbook = false) const;

  /// True when the list was made for an array formula (an ARRAY record or "{=...}" text).
  bool IsArrayFormula() const { return arrayFormula_; }
  void SetArrayFormula(bool value) { arrayFormula_ = value; }

  /// True when the list is exactly one ptgExp (member of a shared or array formula), giving the
  /// anchor; likewise one ptgTbl (member of a what-if table).
  bool IsExp(int32_t& row, int32_t& col) const;
  bool IsTable(int32_t& row, int32_t& col) const;
  /// True when a ptgFunc/ptgFuncVar of built-in `functionId` is present (SUBTOTAL 344).
  bool HasFunction(int32_t functionId) const;

  /// A table was renamed: structured references to it take the new name (their cells stay).
  /// True when any did.
  bool ArrangeRenameTable(UStringView oldName, UStringView newName);

  /// The formula's value for the cell in `info`, and the areas it refers to: the calculation's
  /// TFormulaCalc::EvaluateAll and EvaluateAllRef (FormulaCalc.h), which say what they give.
  TSingleFormulaValue EvaluateAll(const TWorkbookInfo& info, TCalcState& state,
                                  TCalcStack& stack) const;
  std::vector<TCalcArea> EvaluateAllRef(const TWorkbookInfo& info, TCalcState& state,
                                        TCalcStack& stack) const;

  /// The size of each token: in memory (TokenSize), or as BIFF8 stores it (Biff8Size).
  std::vector<int32_t> TokenSizes(bool biff8) const;
  /// Jump offsets of IF, CHOOSE and skip attributes count the bytes of the tokens they pass
  /// over. After tokens changed size (`from`: each token's size before, `to`: after), or to
  /// write them in another form, the offsets are counted again; one that does not land on a
  /// token is left as it is.
  void CountJumpsAgain(const std::vector<int32_t>& from, const std::vector<int32_t>& to);

  /// Bytes of the tokens alone as BIFF8 stores them (the "cce" of the file), and of their extra
  /// data.
  int32_t TokenBytesSize() const;
  int32_t ExtraBytesSize() const;

  bool operator==(const TParsedTokenList& other) const {
    return tokens_ == other.tokens_ && arrayFormula_ == other.arrayFormula_;
  }

 private:
  std::vector<TBaseParsedToken> tokens_;
  bool arrayFormula_ = false;
};

/// How a token uses the evaluation stack: the values it takes and the values it leaves.
/// Parentheses, memory-area headers and control attributes take and leave nothing; a one-argument
/// SUM attribute takes one and leaves one; a function takes its arguments and leaves one.
struct TStackUse {
  int32_t Pops = 0;
  int32_t Pushes = 0;
};
TStackUse StackUse(const TBaseParsedToken& token);

/// A ptgExp naming the anchor of the shared or array formula that a cell belongs to.
struct TExp_Token {
  static TBaseParsedToken Create(int32_t row, int32_t col);
};
/// A ptgTbl naming the anchor of the what-if table that a cell belongs to.
struct TTableToken {
  static TBaseParsedToken Create(int32_t row, int32_t col);
};
