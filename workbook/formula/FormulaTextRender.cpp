/*
 * Turns a parsed formula, held as tokens in postfix order, back into readable text in A1 or R1C1
 * notation, or in the form an xlsx package stores. The tokens are stepped through once: operands
 * push their text on a stack, while operators and functions pop the text of their operands and
 * push the combined text, so a well-formed formula ends with exactly one string. Whitespace
 * arrives as attribute tokens of its own and waits in a list until the token it stands before
 * takes it. Names, sheets and tables are looked up through the caller's context, and a token that
 * cannot be shown ends the rendering with an ETokenException.
 */
#include <charconv>
#include <cmath>

#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaFunctions.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"

namespace {

// Both sizes must be powers of two, because Coordinates wraps offsets with "& (size - 1)" instead
// of a division.
constexpr int32_t kRowCount = TVzConsts::Get_MaxRowCount();
constexpr int32_t kColCount = TVzConsts::Get_MaxColCount();

// Whitespace of space attributes waiting for the token they stand before.
struct TPendingSpace {
  // One of the attr:: space or line-break codes. SpaceBeforeFormula is not among them, since
  // Attribute puts that text straight into leading_.
  uint8_t kind;
  UString text;
};

// Good for one formula only: Render does not clear the stack, the pending whitespace or the
// leading text, so the entry points below build a new renderer for each call. It keeps a reference
// to the context, which must outlive it.
class TRenderer {
 public:
  // row and col are the zero-based cell the formula stands on, the base for relative references.
  // Negative values are raised to 0.
  TRenderer(const TFormulaContext& context, bool r1c1, int32_t row, int32_t col, bool xlsx = false)
      : context_(context),
        r1c1_(r1c1),
        xlsx_(xlsx),
        row_(std::max(row, 0)),
        col_(std::max(col, 0)) {}

  // Anything but one string left at the end means that operands and operators did not match, and
  // the formula is refused rather than shown in part. An empty token list fails here too, with 0
  // as the reported token.
  UString Render(const TParsedTokenList& tokens) {
    for (const auto& t : tokens.Tokens()) Step(t);
    if (stack_.size() != 1)
      throw ETokenException::Unsupported(tokens.IsEmpty() ? 0 : tokens[0].Ptg);
    return leading_ + stack_.back();
  }

 private:
  // Being noreturn matters: several callers, such as the first cases in Step, have no return or
  // break after it.
  [[noreturn]] void Fail(const TBaseParsedToken& t) { throw ETokenException::Unsupported(t.Ptg); }

  // An operator with too few operands before it fails here instead of reading an empty stack.
  UString Pop(const TBaseParsedToken& t) {
    if (stack_.empty()) Fail(t);
    UString s = std::move(stack_.back());
    stack_.pop_back();
    return s;
  }

  // The pending whitespace of the given kinds (before a token, before "(", before ")").
  UString Take(uint8_t spaceKind, uint8_t crKind) {
    // Matching entries are joined in the order they arrived and removed, so no whitespace shows
    // twice. Other kinds stay pending for a later call.
    UString out;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->kind == spaceKind || it->kind == crKind) {
        out += it->text;
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  UString Before() { return Take(attr::SpaceBefore, attr::CrBefore); }
  UString BeforeOpen() { return Take(attr::SpaceBeforeOpen, attr::CrBeforeOpen); }
  UString BeforeClose() { return Take(attr::SpaceBeforeClose, attr::CrBeforeClose); }

  // Takes every pending kind, so nothing that stood before an operand is carried on to the
  // operator or bracket after it.
  void PushOperand(UString text) {
    UString ws = Before();
    ws += BeforeOpen();  // whitespace kinds that cannot apply to an operand still show
    ws += BeforeClose();
    stack_.push_back(ws + text);
  }

  void Binary(const TBaseParsedToken& t, const char16_t* op) {
    // The right operand was pushed last and so comes off first: for the tokens 5, 3, "-" the pops
    // give 3 and then 5, and the result is "5-3". No brackets are added for precedence, as those
    // in the formula have Paren tokens of their own.
    UString right = Pop(t);
    UString left = Pop(t);
    UString ws = Before();
    stack_.push_back(left + ws + op + right);
  }

  // A single whole row or column prints in R1C1 as one line ("R", "C[2]"). Two of them around
  // the range operator would read back as one span ("R:R" is one row, not a range of two), so
  // as the operator's operands they print in full ("R:R:R:R").
  void RangeOfLines(const TBaseParsedToken& t) {
    UString right = Pop(t);
    UString left = Pop(t);
    UString ws = Before();
    stack_.push_back(LineInFull(left) + ws + u":" + LineInFull(right));
  }
  // Doubles text that is exactly one R1C1 line and returns anything else unchanged. "R[-2]"
  // becomes "R[-2]:R[-2]", while "R1C1" stops at the "C" after its digits and stays as it is.
  // Leading whitespace is skipped for the test and kept once, in front of the first half.
  static UString LineInFull(const UString& text) {
    size_t start = 0;
    while (start < text.size() &&
           (text[start] == u' ' || text[start] == u'\r' || text[start] == u'\n'))
      ++start;
    const UStringView line = UStringView(text).substr(start);
    if (line.empty() || (line[0] != u'R' && line[0] != u'C')) return text;
    size_t p = 1;
    if (p < line.size() && line[p] == u'[') {
      ++p;
      if (p < line.size() && line[p] == u'-') ++p;
      const size_t digits = p;
      while (p < line.size() && rtl::IsAsciiDigit(line[p])) ++p;
      // Brackets count only with at least one digit and a closing "]", so "R[" or "R[-]" is not
      // taken for a line.
      if (p == digits || p >= line.size() || line[p] != u']') return text;
      ++p;
    } else {
      while (p < line.size() && rtl::IsAsciiDigit(line[p])) ++p;
    }
    // Text left over after the line means a cell, an area or some longer expression, which needs
    // no doubling.
    if (p != line.size()) return text;
    return text + u":" + UString(line);
  }

  // Columns and rows are zero-based inside and one-based in text: column 0 gives "$A" when
  // absolute and "A" when relative.
  UString ColText(int32_t col, bool rel) const {
    return (rel ? u"" : u"$") + TCellAddress::EncodeColumn(col + 1);
  }
  UString RowText(int32_t row, bool rel) const {
    return (rel ? u"" : u"$") + rtl::IntToStr(row + 1);
  }
  // Builds the row or the column half of an R1C1 reference. With offset set, value already is the
  // distance from the base cell; otherwise it is a zero-based position. For value 6 and base 4 the
  // row part is "R7" when absolute and "R[2]" when relative, and a distance of 0 leaves the bare
  // letter.
  static UString R1C1Part(char16_t letter, int32_t value, int32_t base, bool rel, bool offset,
                          int32_t size) {
    UString s(1, letter);
    if (!rel) return s + rtl::IntToStr(value + 1);
    int32_t delta = offset ? value : value - base;
    // Offsets wrap around the sheet; show the shortest way there.
    if (delta > size / 2) delta -= size;
    if (delta < -size / 2) delta += size;
    if (delta != 0) s += u"[" + rtl::IntToStr(delta) + u"]";
    return s;
  }

  // One corner of a reference: its row and column on the sheet (A1) or as shown in R1C1 (offsets
  // for relative parts of ptgRefN/AreaN).
  void Coordinates(const TBaseParsedToken& t, bool last, int32_t& row, int32_t& col) const {
    bool rowRel = last ? t.LastRowRel() : t.RowRel();
    bool colRel = last ? t.LastColRel() : t.ColRel();
    row = last ? t.LastRow() : t.Row();
    col = last ? t.LastCol() : t.Col();
    if (t.Id() == ptg::RefN || t.Id() == ptg::AreaN) {
      // Shared formulas and names keep relative parts as signed offsets from their cell.
      if (rowRel) row = r1c1_ ? t.RowOffset(last) : (row_ + t.RowOffset(last)) & (kRowCount - 1);
      if (colRel) col = r1c1_ ? t.ColOffset(last) : (col_ + t.ColOffset(last)) & (kColCount - 1);
    }
  }

  UString Corner(const TBaseParsedToken& t, bool last) {
    bool rowRel = last ? t.LastRowRel() : t.RowRel();
    bool colRel = last ? t.LastColRel() : t.ColRel();
    // Has to test the same token kinds as Coordinates. If the two differed, R1C1Part would
    // subtract the base cell from an offset, or print a position as a distance.
    bool offsets = t.Id() == ptg::RefN || t.Id() == ptg::AreaN;
    int32_t row = 0, col = 0;
    Coordinates(t, last, row, col);
    if (r1c1_)
      return R1C1Part(u'R', row, row_, rowRel, offsets, kRowCount) +
             R1C1Part(u'C', col, col_, colRel, offsets, kColCount);
    return ColText(col, colRel) + RowText(row, rowRel);
  }

  // Compares the printed text rather than the coordinates, so two ends that read the same collapse
  // into one: "C2" and "C2" give "C2", "C2" and "C4" give "C2:C4".
  static UString Span(const UString& first, const UString& last) {
    return first == last ? first : first + u":" + last;
  }

  UString Reference(const TBaseParsedToken& t) {
    uint8_t id = t.Id();
    // Error references are settled before any coordinate is read. For the 3D kinds this is only
    // the part after the sheet, as Step puts SheetPrefix in front.
    if (id == ptg::RefErr || id == ptg::AreaErr || id == ptg::RefErr3d || id == ptg::AreaErr3d)
      return TFormulaMessages::ErrString(static_cast<int32_t>(TVzFormulaErrorValue::ErrRef));
    if (!t.IsArea()) return Corner(t, false);
    int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
    Coordinates(t, false, r1, c1);
    Coordinates(t, true, r2, c2);
    // Whole columns and whole rows (absolute over the sheet) print without their rows/columns; in
    // R1C1 a single one prints once ("C2", "R[1]").
    const bool offsets = t.Id() == ptg::RefN || t.Id() == ptg::AreaN;
    // Both row ends must be absolute, since the short form has no place to show that a row is
    // relative; an area with relative ends prints its corners in full. The entire sheet with
    // absolute ends passes this test before the one for rows and so prints as a span of columns.
    if (r1 == 0 && r2 == kRowCount - 1 && !t.RowRel() && !t.LastRowRel()) {
      if (!r1c1_) return ColText(c1, t.ColRel()) + u":" + ColText(c2, t.LastColRel());
      return Span(R1C1Part(u'C', c1, col_, t.ColRel(), offsets, kColCount),
                  R1C1Part(u'C', c2, col_, t.LastColRel(), offsets, kColCount));
    }
    if (c1 == 0 && c2 == kColCount - 1 && !t.ColRel() && !t.LastColRel()) {
      if (!r1c1_) return RowText(r1, t.RowRel()) + u":" + RowText(r2, t.LastRowRel());
      return Span(R1C1Part(u'R', r1, row_, t.RowRel(), offsets, kRowCount),
                  R1C1Part(u'R', r2, row_, t.LastRowRel(), offsets, kRowCount));
    }
    return Corner(t, false) + u":" + Corner(t, true);
  }

  // Returns the sheet part including its "!", ready to stand directly before the text from
  // Reference. A link that is neither local nor external gives the error text in its place.
  UString SheetPrefix(const TBaseParsedToken& t) {
    if (!context_.References) Fail(t);
    TXtiInfo info = context_.References->GetXti(t.Xti);
    switch (info.Kind) {
      case TXtiInfo::TKind::Local: {
        UString first = context_.References->SheetName(info.FirstSheet);
        if (info.FirstSheet == info.LastSheet) return TCellAddress::QuoteSheet(first) + u"!";
        UString last = context_.References->SheetName(info.LastSheet);
        // Sheet1:Sheet3! stays plain when both names are; otherwise the span is quoted whole.
        if (TCellAddress::QuoteSheet(first) == first && TCellAddress::QuoteSheet(last) == last)
          return first + u":" + last + u"!";
        return QuoteAlways(first + u":" + last) + u"!";
      }
      case TXtiInfo::TKind::External: {
        UString sheets = info.FirstSheetName;
        if (info.LastSheetName != info.FirstSheetName) sheets += u":" + info.LastSheetName;
        // Book and sheets are joined before quoting, so that one pair of quotes encloses folder,
        // bracketed file name and sheet.
        return TCellAddress::QuoteSheet(BookInBrackets(info.Workbook) + sheets) + u"!";
      }
      default:
        return TFormulaMessages::ErrString(static_cast<int32_t>(TVzFormulaErrorValue::ErrRef));
    }
  }

  UString NameText(const TBaseParsedToken& t) {
    if (t.Id() == ptg::Name) {
      // Name tokens count from 1 while the name table is asked from 0, so index 0 and indexes
      // above NameCount() are refused before the subtraction.
      if (!context_.Names || t.NameIndex < 1 || t.NameIndex > context_.Names->NameCount()) Fail(t);
      const int32_t index = t.NameIndex - 1;
      UString text = context_.Names->NameText(index);
      // A package reads a bare name as one of the sheet the formula stands on (or a global one),
      // so a local name of any other sheet is called through its sheet.
      const int32_t owner = context_.Names->NameSheet(index);
      if (xlsx_ && owner >= 0 && owner != context_.Sheet && context_.References) {
        const UString sheet = context_.References->SheetName(owner);
        if (!sheet.empty()) return TCellAddress::QuoteSheet(sheet) + u"!" + text;
      }
      return text;
    }
    if (!context_.References) Fail(t);
    UString name = context_.References->ExternNameText(t.Xti, t.NameIndex);
    // An empty text means there is no name to show, and the formula fails rather than printing a
    // gap.
    if (name.empty()) Fail(t);
    TXtiInfo info = context_.References->GetXti(t.Xti);
    if (info.Kind == TXtiInfo::TKind::External) {
      // A name of one sheet there shows that sheet, as a reference to it does.
      const bool ofSheet =
          info.FirstSheet >= 0 && info.FirstSheet == info.LastSheet && !info.FirstSheetName.empty();
      return TCellAddress::QuoteSheet(BookInBrackets(info.Workbook) +
                                      (ofSheet ? info.FirstSheetName : UString())) +
             u"!" + name;
    }
    return name;
  }

  // "C:\dir\[Book.xls]": the file name in brackets, its folder before them.
  static UString BookInBrackets(const UString& book) {
    // Without a backslash start is 0, the folder part is empty and the whole text goes into the
    // brackets: "[Book.xls]".
    const size_t slash = book.rfind(u'\\');
    const size_t start = slash == UString::npos ? 0 : slash + 1;
    return book.substr(0, start) + u"[" + book.substr(start) + u"]";
  }

  // An apostrophe inside the name is doubled so that it does not end the quoted part: It's becomes
  // 'It''s'.
  static UString QuoteAlways(const UString& name) {
    UString s = u"'";
    for (char16_t c : name) {
      s += c;
      if (c == u'\'') s += u'\'';
    }
    return s + u"'";
  }

  // Writes a string literal, doubling the quotes inside it: a"b becomes "a""b".
  static UString Quote(const UString& text) {
    UString s = u"\"";
    for (char16_t c : text) {
      s += c;
      if (c == u'"') s += u'"';
    }
    return s + u"\"";
  }

  UString ArrayText(const TBaseParsedToken& t) {
    const auto& a = t.ArrayData;
    UString s = u"{";
    for (int32_t r = 0; r < a.Rows; ++r) {
      if (r > 0) s += u";";
      for (int32_t c = 0; c < a.Cols; ++c) {
        if (c > 0) s += u",";
        // Items are stored row by row. In an array of 2 rows and 3 columns, row 1 and column 2 is
        // item 1 * 3 + 2 = 5, and the whole prints like {1,2,3;4,5,6}.
        const auto& item = a.Items[static_cast<size_t>(r * a.Cols + c)];
        switch (item.Type) {
          case 0x01:
            s += TFormulaConvertInternalToText::NumberText(item.Number());
            break;
          case 0x02:
            s += Quote(item.Text);
            break;
          case 0x04:
            s += item.Code() ? u"TRUE" : u"FALSE";
            break;
          case 0x10:
            s += TFormulaMessages::ErrString(item.Code());
            break;
          default:
            break;
        }
      }
    }
    return s + u"}";
  }

  // Pops argCount arguments and pushes the finished call. The count is checked against the stack
  // before the vector is sized, so a bad count fails without a huge allocation.
  void Function(const TBaseParsedToken& t, int32_t argCount, const TFunctionInfo* info) {
    if (argCount < 0 || static_cast<size_t>(argCount) > stack_.size()) Fail(t);
    std::vector<UString> args(static_cast<size_t>(argCount));
    // Filled from the back, because the last argument lies on top of the stack.
    for (int32_t i = argCount - 1; i >= 0; --i) args[static_cast<size_t>(i)] = Pop(t);
    UString name;
    size_t first = 0;
    if (info && info->Id == fn::ExternalCall) {
      if (args.empty()) Fail(t);
      name = args[0];  // the add-in or macro name, already text
      // The name takes up one of the counted arguments, so the printed list starts after it: three
      // arguments show as a name with two.
      first = 1;
      if (xlsx_) name = PackageFunctionName(name);
    } else if (info) {
      name = info->GetName();
    } else {
      Fail(t);
    }
    // The arguments took their own whitespace when they were pushed. What is pending now belongs
    // to the call itself: before the name, before "(" and before ")".
    UString ws = Before();
    UString open = BeforeOpen();
    UString close = BeforeClose();
    UString s = ws + name + open + u"(";
    for (size_t i = first; i < args.size(); ++i) {
      if (i > first) s += u",";
      s += args[i];
    }
    stack_.push_back(s + close + u")");
  }

  // A package calls the 2007 file format's functions by their plain names; the "_xlfn." prefix
  // XLS needs for them would make them unknown functions there.
  static UString PackageFunctionName(const UString& name) {
    // The prefix is matched without regard to case, but the table is searched with the full name,
    // prefix included. A name the table does not know keeps its prefix, as does one marked as
    // prefixed in packages too.
    constexpr UStringView kPrefix = u"_xlfn.";
    if (name.size() <= kPrefix.size() ||
        !rtl::SameTextAscii(UStringView(name).substr(0, kPrefix.size()), kPrefix))
      return name;
    const TFunctionInfo* info = TFunctionTable::ByName(name);
    return info && info->Future && !info->PrefixedInXlsx() ? name.substr(kPrefix.size()) : name;
  }

  void Step(const TBaseParsedToken& t) {
    switch (t.Id()) {
      case ptg::Exp:
      case ptg::Tbl:
      case ptg::Extend:
        Fail(t);
      case ptg::Add:
        return Binary(t, u"+");
      case ptg::Sub:
        return Binary(t, u"-");
      case ptg::Mul:
        return Binary(t, u"*");
      case ptg::Div:
        return Binary(t, u"/");
      case ptg::Power:
        return Binary(t, u"^");
      case ptg::Concat:
        return Binary(t, u"&");
      case ptg::LT:
        return Binary(t, u"<");
      case ptg::LE:
        return Binary(t, u"<=");
      case ptg::EQ:
        return Binary(t, u"=");
      case ptg::GE:
        return Binary(t, u">=");
      case ptg::GT:
        return Binary(t, u">");
      case ptg::NE:
        return Binary(t, u"<>");
      case ptg::Isect:
        // The space here is the intersection operator itself. Pending whitespace is added in front
        // of it, so such a formula shows more than one space.
        return Binary(t, u" ");
      case ptg::Union:
        return Binary(t, u",");
      case ptg::Range:
        if (r1c1_) return RangeOfLines(t);
        return Binary(t, u":");
      case ptg::Uplus:
      case ptg::Uminus: {
        UString x = Pop(t);
        stack_.push_back(Before() + (t.Id() == ptg::Uplus ? u"+" : u"-") + x);
        return;
      }
      case ptg::Percent: {
        UString x = Pop(t);
        // The sign follows its operand, so the pending whitespace goes between the two, unlike the
        // signs above, where it goes in front.
        stack_.push_back(x + Before() + u"%");
        return;
      }
      // Brackets are tokens of their own and wrap the text on top of the stack. For 1, 2, "+",
      // Paren, 3, "*" the top goes from "1+2" to "(1+2)", and the result is "(1+2)*3".
      case ptg::Paren: {
        UString x = Pop(t);
        UString open = Before() + BeforeOpen();
        stack_.push_back(open + u"(" + x + BeforeClose() + u")");
        return;
      }
      case ptg::MissArg:
        // An omitted argument still has to push an empty text, or the argument count of its
        // function would no longer match the stack. It shows as nothing between two commas.
        return PushOperand(UString());
      case ptg::Str:
        return PushOperand(Quote(t.Text));
      case ptg::Attr:
        return Attribute(t);
      case ptg::Err:
        return PushOperand(TFormulaMessages::ErrString(t.Code));
      case ptg::Bool:
        return PushOperand(t.Code ? u"TRUE" : u"FALSE");
      case ptg::Int:
        return PushOperand(rtl::IntToStr(t.IntValue));
      case ptg::Num:
        return PushOperand(TFormulaConvertInternalToText::NumberText(t.Number()));
      case ptg::Array:
        return PushOperand(ArrayText(t));
      case ptg::Func: {
        const TFunctionInfo* info = TFunctionTable::ById(t.FunctionId());
        if (!info) Fail(t);
        // This token carries no argument count; the function has a fixed number, which MinArgs
        // gives. FuncVar below brings its own count.
        return Function(t, info->MinArgs, info);
      }
      case ptg::FuncVar:
        // An unknown function id gives a null info here, which Function refuses itself.
        return Function(t, t.ArgCount(), TFunctionTable::ById(t.FunctionId()));
      case ptg::Name:
      case ptg::NameX:
        return PushOperand(NameText(t));
      case ptg::SxName: {
        if (!context_.PivotNames) Fail(t);
        UString name = context_.PivotNames->PivotNameText(t.PivotName);
        if (name.empty()) Fail(t);
        return PushOperand(std::move(name));
      }
      case ptg::Ref:
      case ptg::Area:
      case ptg::Ref3d:
      case ptg::Area3d:
        // A package keeps the table's names while they still say what the reference holds.
        if (t.StructRef && xlsx_ && context_.Tables &&
            TStructRefs::StillNames(t, *context_.Tables, context_.References))
          return PushOperand(TStructRefs::Text(*t.StructRef));
        if (t.Id() == ptg::Ref3d || t.Id() == ptg::Area3d)
          return PushOperand(SheetPrefix(t) + Reference(t));
        return PushOperand(Reference(t));
      case ptg::RefErr:
      case ptg::AreaErr:
      case ptg::RefN:
      case ptg::AreaN:
        return PushOperand(Reference(t));
      case ptg::RefErr3d:
      case ptg::AreaErr3d:
        return PushOperand(SheetPrefix(t) + Reference(t));
      case ptg::MemArea:
      case ptg::MemErr:
      case ptg::MemNoMem:
      case ptg::MemFunc:
      case ptg::MemAreaN:
      case ptg::MemNoMemN:
        return;  // the subexpression that follows gives the value
      default:
        Fail(t);
    }
  }

  void Attribute(const TBaseParsedToken& t) {
    if (t.Code & attr::Space) {
      // The low byte is the kind and the bits above it the number of characters: 0x0300 plus a
      // kind means three spaces or three line breaks.
      uint8_t kind = static_cast<uint8_t>(t.AttrData & 0xFF);
      int32_t count = t.AttrData >> 8;
      bool lineBreak =
          kind == attr::CrBefore || kind == attr::CrBeforeOpen || kind == attr::CrBeforeClose;
      UString text(static_cast<size_t>(count), lineBreak ? u'\n' : u' ');
      if (kind == attr::SpaceBeforeFormula)
        leading_ += text;
      else
        pending_.push_back({kind, std::move(text)});
      return;
    }
    // A SUM with one argument can be stored as this attribute instead of a function token, so the
    // call is built here from the one operand on the stack.
    if (t.Code & attr::Sum) {
      UString x = Pop(t);
      UString ws = Before();
      UString open = BeforeOpen();
      stack_.push_back(ws + u"SUM" + open + u"(" + x + BeforeClose() + u")");
    }
    // Volatile, IF, CHOOSE and skip attributes only steer Excel's evaluation.
  }

  const TFormulaContext& context_;
  bool r1c1_;
  // Affects table references, local names of other sheets and "_xlfn." prefixes. The rest of the
  // text is the same with and without it.
  bool xlsx_;
  int32_t row_, col_;
  std::vector<UString> stack_;
  // In order of arrival, which is also the order in which Take joins the entries.
  std::vector<TPendingSpace> pending_;
  // Whitespace before the whole formula, put in front only when Render has finished, since the
  // first token in the list need not be the first thing printed.
  UString leading_;
};

}  // namespace

UString TFormulaConvertInternalToText::AsString(const TParsedTokenList& tokens,
                                                const TFormulaContext& context, bool r1c1,
                                                int32_t row, int32_t col) {
  return TRenderer(context, r1c1, row, col).Render(tokens);
}

// Always writes A1 notation; there is no R1C1 choice for packages.
UString TFormulaConvertInternalToText::AsXlsxString(const TParsedTokenList& tokens,
                                                    const TFormulaContext& context, int32_t row,
                                                    int32_t col) {
  return TRenderer(context, false, row, col, true).Render(tokens);
}

UString TFormulaConvertInternalToText::NumberText(double value) {
  if (!std::isfinite(value)) return TFormulaMessages::ErrString(36);  // #NUM!
  char buf[64];
  // Without a format argument to_chars writes the fewest digits that read back as the same double,
  // with a decimal point whatever the locale: 0.1 stays "0.1". The buffer is ample for that, so
  // the result code is not examined. No terminating zero is written, hence the string is built
  // from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  std::string s(buf, res.ptr);
  auto e = s.find('e');
  if (e == std::string::npos) return rtl::FromAscii(s);
  // 1e+20 -> 1E+20, 1e-07 -> 1E-07: the exponent form spreadsheets write.
  std::string mantissa = s.substr(0, e);
  std::string exponent = s.substr(e + 1);
  // The sign is read first and then cut off, so the steps below handle digits only. They leave at
  // least two of them: "07" stays "07" and "300" stays "300".
  char sign = exponent[0] == '-' ? '-' : '+';
  if (exponent[0] == '-' || exponent[0] == '+') exponent.erase(0, 1);
  while (exponent.size() > 2 && exponent[0] == '0') exponent.erase(0, 1);
  if (exponent.size() < 2) exponent.insert(0, "0");
  return rtl::FromAscii(mantissa + "E" + sign + exponent);
}
