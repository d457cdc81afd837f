/*
 * Turns formula text into BIFF8-style tokens in postfix order, operands before the operator or
 * function that uses them. TParser works by recursive descent: Run calls Expression, which goes
 * down one method per precedence level to Primary, and tokens are appended to out_ on the way back
 * up. The methods share the read position p_, rewound when one reading gives way to another, and
 * pending_, whitespace waiting for its token. Syntax errors throw TParseError, which
 * TFormulaConvertTextToInternal::Parse turns into an exception or a false result with a message.
 */
#include <charconv>
#include <cmath>
#include <optional>

#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaFunctions.h"
#include "workbook/formula/FormulaStructRefs.h"
#include "workbook/formula/FormulaText.h"

namespace {

// Formulas address the sheet's whole grid; what BIFF8 cannot hold is settled when it is written.
constexpr int32_t kRowCount = TVzConsts::Get_MaxRowCount();
constexpr int32_t kColCount = TVzConsts::Get_MaxColCount();
// Also caps the digits of R1C1 parts, so their numbers stay below 10000000 and cannot overflow an
// int32_t.
constexpr size_t kMaxRowDigits = 7;  // 1048576
// Parentheses and calls nested in each other, counted as the "(" that open them. Deep enough for
// what workbooks hold, shallow enough that reading it recursively stays far from the stack's end.
constexpr int32_t kMaxDepth = 255;
constexpr size_t kMaxTextLength = TVzConsts::Get_Max_FormulaLen();  // formula text limit

// A parse failure; turned into ETokenException or a false result by the converter.
struct TParseError {
  UString message;
};

// One corner of a reference as read from the text.
struct TCorner {
  int32_t row = -1;  // -1: whole column
  int32_t col = -1;  // -1: whole row
  bool rowRel = true, colRel = true;
};

// Whitespace read before a token: spaces and line breaks.
struct TSpace {
  int32_t spaces = 0;
  int32_t breaks = 0;
  bool Any() const { return spaces > 0 || breaks > 0; }
};

bool IsNameStart(char16_t c) {
  return rtl::IsAsciiLetter(c) || c == u'_' || c == u'\\' || (c > 0x7F && rtl::IsLetter(c));
}
// Digits, "." and "?" can continue a name but not start one, so Primary can send text that opens
// with a digit or "." to the row and number readers.
bool IsNameChar(char16_t c) {
  return IsNameStart(c) || rtl::IsAsciiDigit(c) || c == u'.' || c == u'?';
}

// One parser serves one Run: position, depth, flags and output are never reset. It holds a
// reference to the context and a view of the text, so both must outlive it.
class TParser {
 public:
  TParser(const TFormulaContext& context, int32_t sheet, UStringView text, TFormulaType type,
          bool r1c1, int32_t row, int32_t col)
      : context_(context),
        sheet_(sheet),
        s_(text),
        type_(type),
        r1c1_(r1c1),
        row_(row),
        col_(col) {}

  /// Functions the engine does not know are taken as calls of a macro's or an add-in's own.
  void SetUserFunctions(bool value) { userFunctions_ = value; }
  /// Structured references are left for the load to resolve (TStructRef::Pending).
  void SetPendingStructRefs(bool value) { pendingStructRefs_ = value; }
  /// A reference through a workbook link the file does not hold reads as #REF! (the cell or
  /// name keeps the rest of its formula) instead of failing the formula.
  void SetDanglingLinks(bool value) { danglingLinks_ = value; }

  // The formula type picks the class wanted from the whole expression: arrays for an array
  // formula, references for a name, a value otherwise. Each level hands the class down until an
  // operand token takes it.
  TParsedTokenList Run() {
    if (s_.size() > kMaxTextLength) Error(u"the formula is too long");
    if (!s_.empty() && s_[0] == u'=') ++p_;
    TSpace lead = SkipSpace();
    Pend(lead);
    TTokenClass cls = type_ == TFormulaType::Array  ? TTokenClass::Array
                      : type_ == TFormulaType::Name ? TTokenClass::Reference
                                                    : TTokenClass::Value;
    Expression(cls);
    // A name may list several references at its top level (print titles: columns, then rows).
    while (type_ == TFormulaType::Name && (SkipSpace(), Peek() == u',')) {
      ++p_;
      TSpace after = SkipSpace();
      Pend(after);
      size_t next = out_.size();
      Expression(TTokenClass::Reference);
      RetypeFrom(next, TTokenClass::Reference);
      // Union follows its two operands, so a list of three gives a, b, Union, c, Union.
      out_.push_back(Simple(ptg::Union));
    }
    SkipSpace();  // trailing whitespace has no token
    // Expression stops at the first character it cannot use, so anything left over is a syntax
    // error, such as the ")" in "1)".
    if (p_ < s_.size()) Error(u"unexpected text at position " + rtl::IntToStr(p_ + 1));
    // The marker goes in front last. Jump distances are already filled in by then, and they count
    // bytes between tokens, so shifting the whole list leaves them right.
    if (volatile_) {
      TBaseParsedToken v;
      v.Ptg = ptg::Attr;
      v.Code = attr::Volatile;
      out_.insert(out_.begin(), v);
    }
    TParsedTokenList list(std::move(out_));
    list.SetArrayFormula(type_ == TFormulaType::Array);
    return list;
  }

 private:
  [[noreturn]] void Error(UString message) { throw TParseError{std::move(message)}; }

  // Gives U+0000 past the end, so callers can test characters without checking the length.
  char16_t Peek(size_t ahead = 0) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : u'\0'; }

  TSpace SkipSpace() {
    TSpace sp;
    while (p_ < s_.size()) {
      char16_t c = s_[p_];
      if (c == u' ')
        ++sp.spaces;
      else if (c == u'\n' || c == u'\r')
        ++sp.breaks;
      else
        break;
      ++p_;
    }
    return sp;
  }

  // The kind goes into the low byte of AttrData and the count into the high byte, so longer runs
  // are split: 300 spaces give one token for 255 and one for 45. Callers emit this right before
  // the token the whitespace belongs to.
  void EmitSpace(const TSpace& sp, uint8_t spaceKind, uint8_t crKind) {
    auto add = [&](uint8_t kind, int32_t count) {
      while (count > 0) {
        int32_t n = std::min(count, 255);
        TBaseParsedToken t;
        t.Ptg = ptg::Attr;
        t.Code = attr::Space;
        t.AttrData = static_cast<uint16_t>(kind | (n << 8));
        out_.push_back(t);
        count -= n;
      }
    };
    add(crKind, sp.breaks);
    add(spaceKind, sp.spaces);
  }

  // Whitespace read before an operand waits for the token that starts the operand's text.
  void Pend(const TSpace& sp) {
    pending_.spaces += sp.spaces;
    pending_.breaks += sp.breaks;
  }
  TSpace TakePending() {
    TSpace sp = pending_;
    pending_ = TSpace{};
    return sp;
  }
  // Waiting whitespace lands in front of the operand. Prefix signs, parentheses and calls must
  // take pending_ before they read their contents, or the first inner operand would claim it.
  void PushOperand(TBaseParsedToken t) {
    EmitSpace(TakePending(), attr::SpaceBefore, attr::CrBefore);
    out_.push_back(std::move(t));
  }

  static TBaseParsedToken Simple(uint8_t id) {
    TBaseParsedToken t;
    t.Ptg = id;
    return t;
  }

  // Binary levels, lowest precedence first.
  void Expression(TTokenClass cls) { Comparison(cls); }

  // Operators compute on values, so operands in a Reference context are read as Value; only Array
  // passes through.
  TTokenClass Operand(TTokenClass cls) const {
    return cls == TTokenClass::Array ? TTokenClass::Array : TTokenClass::Value;
  }

  // The operand that ends the output turned out to feed an operator: it gives a value (or an
  // array in array context), not a reference.
  void RetypeRoot(TTokenClass cls) {
    for (size_t i = out_.size(); i-- > 0;) {
      TBaseParsedToken& t = out_[i];
      if (t.Id() == ptg::Attr || t.Id() == ptg::Paren) continue;
      bool classed = t.IsReference() || t.Id() == ptg::Name || t.Id() == ptg::NameX ||
                     t.Id() == ptg::Func || t.Id() == ptg::FuncVar;
      if (classed && t.Class() == TTokenClass::Reference) t.SetClass(cls);
      return;
    }
  }

  // Reads one left-associative level. next reads an operand of the tighter level; match sets the
  // operator's token and returns its length, or 0 for none. "8-3-2" gives 8, 3, Sub, 2, Sub.
  template <typename Next, typename Match>
  void BinaryLevel(TTokenClass cls, Next next, Match match) {
    next(cls);
    bool retyped = false;
    for (;;) {
      // Whitespace is handed back when no operator of this level follows, because a looser level
      // or the caller reads it again and may store it with its own token.
      size_t save = p_;
      TSpace sp = SkipSpace();
      uint8_t op = 0;
      size_t len = match(op);
      if (len == 0) {
        p_ = save;
        return;
      }
      p_ += len;
      // The left operand was read before the operator was seen, so its class is corrected now.
      // Where a reference is wanted, A1 in "A1+B1" was read as Reference and becomes Value, while
      // B1 is read as Value at once. On later passes the output ends in an operator, which has no
      // class to change.
      if (!retyped) RetypeRoot(Operand(cls));
      retyped = true;
      TSpace after = SkipSpace();
      Pend(after);
      next(Operand(cls));
      // Whitespace before the operator is stored with it, hence after the right operand: "A1 +B1"
      // gives A1, B1, Space, Add.
      if (sp.Any()) EmitSpace(sp, attr::SpaceBefore, attr::CrBefore);
      out_.push_back(Simple(op));
    }
  }

  void Comparison(TTokenClass cls) {
    BinaryLevel(
        cls, [&](TTokenClass c) { Concat(c); },
        [&](uint8_t& op) -> size_t {
          char16_t a = Peek(), b = Peek(1);
          // Two-character operators are tested first; otherwise "<=" would be taken as "<" and
          // leave "=" where an operand is due.
          if (a == u'<' && b == u'=') return op = ptg::LE, 2;
          if (a == u'>' && b == u'=') return op = ptg::GE, 2;
          if (a == u'<' && b == u'>') return op = ptg::NE, 2;
          if (a == u'<') return op = ptg::LT, 1;
          if (a == u'>') return op = ptg::GT, 1;
          if (a == u'=') return op = ptg::EQ, 1;
          return 0;
        });
  }
  void Concat(TTokenClass cls) {
    BinaryLevel(
        cls, [&](TTokenClass c) { Additive(c); },
        [&](uint8_t& op) -> size_t {
          if (Peek() == u'&') return op = ptg::Concat, 1;
          return 0;
        });
  }
  void Additive(TTokenClass cls) {
    BinaryLevel(
        cls, [&](TTokenClass c) { Multiplicative(c); },
        [&](uint8_t& op) -> size_t {
          if (Peek() == u'+') return op = ptg::Add, 1;
          if (Peek() == u'-') return op = ptg::Sub, 1;
          return 0;
        });
  }
  void Multiplicative(TTokenClass cls) {
    BinaryLevel(
        cls, [&](TTokenClass c) { Power(c); },
        [&](uint8_t& op) -> size_t {
          if (Peek() == u'*') return op = ptg::Mul, 1;
          if (Peek() == u'/') return op = ptg::Div, 1;
          return 0;
        });
  }
  void Power(TTokenClass cls) {
    BinaryLevel(
        cls, [&](TTokenClass c) { Percent(c); },
        [&](uint8_t& op) -> size_t {
          if (Peek() == u'^') return op = ptg::Power, 1;
          return 0;
        });
  }

  void Percent(TTokenClass cls) {
    Unary(cls);
    for (;;) {
      size_t save = p_;
      TSpace sp = SkipSpace();
      if (Peek() != u'%') {
        p_ = save;
        return;
      }
      ++p_;
      RetypeRoot(Operand(cls));
      if (sp.Any()) EmitSpace(sp, attr::SpaceBefore, attr::CrBefore);
      out_.push_back(Simple(ptg::Percent));
    }
  }

  // A sign binds tighter than "%" and "^" because this level sits below theirs: "-2^2" gives 2,
  // Uminus, 2, Power, which is 4.
  void Unary(TTokenClass cls) {
    char16_t c = Peek();
    if (c == u'-' || c == u'+') {
      // Whitespace before the sign belongs to the operator token, which comes last.
      TSpace mine = TakePending();
      ++p_;
      Pend(SkipSpace());
      Unary(Operand(cls));
      EmitSpace(mine, attr::SpaceBefore, attr::CrBefore);
      out_.push_back(Simple(c == u'-' ? ptg::Uminus : ptg::Uplus));
      return;
    }
    Intersection(cls);
  }

  // Reference operators bind tightest: range ":" then intersection " ".
  void Intersection(TTokenClass cls) {
    RangeOp(cls);
    for (;;) {
      size_t save = p_;
      TSpace sp = SkipSpace();
      // A gap is an intersection only if it has spaces, no line break, and something that can be a
      // reference on both sides. "A1:A5 A3:C3" yields one Isect however wide the gap; in "A1 +B1"
      // the "+" starts no reference, so the space is handed back.
      if (sp.spaces == 0 || sp.breaks > 0 || !StartsReference() || !EndsWithReference()) {
        p_ = save;
        return;
      }
      RetypeLastOperand(TTokenClass::Reference);
      RangeOp(TTokenClass::Reference);
      out_.push_back(Simple(ptg::Isect));
    }
  }

  // Plain "A1:B2" is already one Area token from ReferenceOrName. The loop serves sides that
  // cannot be read that way, such as "A1:INDEX(B1:B9,3)", which ends in a Range token.
  void RangeOp(TTokenClass cls) {
    size_t first = out_.size();
    Primary(cls);
    while (Peek() == u':') {
      // The range operator joins references only ("2:2.0" is no range).
      if (!EndsWithReference()) Error(u"a reference is expected before \":\"");
      ++p_;
      // The left side was read with the caller's class before the ":" was seen; the range operator
      // needs references on both sides, not cell values.
      RetypeFrom(first, TTokenClass::Reference);
      Primary(TTokenClass::Reference);
      if (!EndsWithReference()) Error(u"a reference is expected after \":\"");
      out_.push_back(Simple(ptg::Range));
    }
  }

  // After the fact an operand turned out to be part of a reference expression.
  void RetypeFrom(size_t first, TTokenClass cls) {
    for (size_t i = first; i < out_.size(); ++i)
      if (out_[i].IsReference() || out_[i].Id() == ptg::Name || out_[i].Id() == ptg::NameX)
        out_[i].SetClass(cls);
  }
  void RetypeLastOperand(TTokenClass cls) {
    if (!out_.empty() && (out_.back().IsReference() || out_.back().Id() == ptg::Name))
      out_.back().SetClass(cls);
  }

  bool StartsReference() const {
    char16_t c = Peek();
    return IsNameStart(c) || c == u'$' || c == u'\'' || c == u'(';
  }
  // The output so far ends with something that can be a reference (an intersection operand).
  bool EndsWithReference() const {
    for (size_t i = out_.size(); i-- > 0;) {
      const TBaseParsedToken& t = out_[i];
      if (t.Id() == ptg::Attr && (t.Code & attr::Space)) continue;
      switch (t.Id()) {
        case ptg::Name:
        case ptg::NameX:
        case ptg::Paren:
        case ptg::Range:
        case ptg::Isect:
        case ptg::Union:
        // Functions count because some, such as INDEX and OFFSET, return references. Whether this
        // one does is not checked here.
        case ptg::Func:
        case ptg::FuncVar:
          return true;
        default:
          return t.IsReference();
      }
    }
    return false;
  }

  void Primary(TTokenClass cls) {
    char16_t c = Peek();
    if (c == u'(') return Parenthesis(cls);
    if (c == u'"') return StringConstant();
    if (c == u'{') return ArrayConstant(cls);
    if (c == u'#') {
      // The deleted-sheet form is tried first because "#REF!" is also the start of "#REF!A1"; in
      // the other order "A1" would be left over as unexpected text.
      size_t save = p_;
      if (DeletedSheetReference(cls)) return;
      if (ErrorConstant()) return;
      p_ = save;
    }
    // In A1 style a "$" before a digit can only open a row range such as "$2:$5", so a failed
    // attempt is an error rather than a reason to try another reading.
    if (c == u'$' && rtl::IsAsciiDigit(Peek(1)) && !r1c1_) {
      if (TryRowRange(cls)) return;
      Error(u"a row range is expected at position " + rtl::IntToStr(p_ + 1));
    }
    if (rtl::IsAsciiDigit(c) || c == u'.') {
      // "1:3" opens like a number, so the row range goes first. It rewinds p_ when it does not
      // fit, and the digits are then read as a number.
      if (!r1c1_ && TryRowRange(cls)) return;
      return NumberConstant();
    }
    // With a reader present, pivot names win over cells: a field called "Q1" is taken here before
    // it can be read as cell Q1.
    if (context_.PivotNameReader && (IsNameStart(c) || c == u'\'') && TryPivotName()) return;
    if (IsNameStart(c) || c == u'$' || c == u'\'' || c == u'[') return ReferenceOrName(cls);
    if (c == u'\0') Error(u"the formula ends where a value is expected");
    Error(u"unexpected character at position " + rtl::IntToStr(p_ + 1));
  }

  void Parenthesis(TTokenClass cls) {
    if (++depth_ > kMaxDepth) Error(u"the formula nests too deeply");
    // Paren is written after the contents, so whitespace before the "(" is set aside until then.
    TSpace mine = TakePending();
    ++p_;
    Pend(SkipSpace());
    size_t first = out_.size();
    Expression(cls);
    bool unionList = false;
    for (;;) {
      TSpace before = SkipSpace();
      if (Peek() == u',') {
        // A comma inside parentheses lists references.
        ++p_;
        // The first item was read before a comma showed this to be a list, so it becomes a
        // reference only now. "(A1,B1)" gives A1, B1, Union, Paren. Commas between call arguments
        // do not come here: FunctionCall reads those itself.
        if (!unionList) RetypeFrom(first, TTokenClass::Reference);
        unionList = true;
        TSpace after = SkipSpace();
        Pend(after);
        size_t next = out_.size();
        Expression(TTokenClass::Reference);
        RetypeFrom(next, TTokenClass::Reference);
        out_.push_back(Simple(ptg::Union));
        continue;
      }
      if (Peek() != u')') Error(u"a closing parenthesis is missing");
      ++p_;
      EmitSpace(mine, attr::SpaceBefore, attr::CrBefore);
      EmitSpace(before, attr::SpaceBeforeClose, attr::CrBeforeClose);
      out_.push_back(Simple(ptg::Paren));
      --depth_;
      return;
    }
  }

  // Starts on the opening quote. A doubled quote stands for one, so "a""b" holds the three
  // characters a"b, and the limit of 255 applies to the text after that.
  void StringConstant() {
    ++p_;
    UString text;
    for (;;) {
      if (p_ >= s_.size()) Error(u"a string is not closed");
      char16_t c = s_[p_++];
      if (c == u'"') {
        if (Peek() == u'"') {
          text += u'"';
          ++p_;
          continue;
        }
        break;
      }
      text += c;
    }
    if (text.size() > 255) Error(u"a text constant is longer than 255 characters");
    TBaseParsedToken t = Simple(ptg::Str);
    t.StrFlags = NeedsWide(text) ? 1 : 0;
    t.Text = std::move(text);
    PushOperand(std::move(t));
  }

  static bool NeedsWide(const UString& text) {
    for (char16_t c : text)
      if (c > 0xFF) return true;
    return false;
  }

  // "#REF!A1": a reference into a sheet that was deleted, as packages write it. It reads as the
  // reference error it is.
  bool DeletedSheetReference(TTokenClass cls) {
    const UString ref = TFormulaMessages::ErrString(23);
    if (!rtl::SameTextAscii(s_.substr(p_, ref.size()), ref)) return false;
    const size_t save = p_;
    p_ += ref.size();
    TCorner a;
    if (!ReadCorner(a, true)) {
      p_ = save;
      return false;
    }
    bool area = false;
    if (Peek() == u':') {
      const size_t colon = p_++;
      TCorner b;
      area = ReadCorner(b, a.row < 0) && (a.row < 0) == (b.row < 0);
      if (!area) p_ = colon;
    }
    // Letters alone count only within a span: "#REF!A:B" is accepted, "#REF!A" is not and leaves
    // everything unread. The corners only show where the text ends; the error token does not keep
    // them.
    if (a.row < 0 && !area) {
      p_ = save;
      return false;
    }
    TBaseParsedToken t = Simple(area ? ptg::AreaErr : ptg::RefErr);
    t.SetClass(cls);
    PushOperand(t);
    return true;
  }

  bool ErrorConstant() {
    static constexpr int32_t kCodes[] = {0, 7, 15, 23, 29, 36, 42};
    for (int32_t code : kCodes) {
      UString text = TFormulaMessages::ErrString(code);
      if (s_.substr(p_, text.size()).size() == text.size() &&
          rtl::SameTextAscii(s_.substr(p_, text.size()), text)) {
        p_ += text.size();
        TBaseParsedToken t = Simple(ptg::Err);
        t.Code = static_cast<uint8_t>(code);
        PushOperand(t);
        return true;
      }
    }
    return false;
  }

  // Reads a number; false when the text there is not one.
  bool ReadNumber(double& value, bool& integral) {
    size_t start = p_;
    integral = true;
    while (rtl::IsAsciiDigit(Peek())) ++p_;
    if (Peek() == u'.') {
      integral = false;
      ++p_;
      while (rtl::IsAsciiDigit(Peek())) ++p_;
    }
    // At least one digit is needed: "5." and ".5" pass, "." alone does not.
    if (p_ == start || (p_ == start + 1 && s_[start] == u'.')) {
      p_ = start;
      return false;
    }
    if (Peek() == u'e' || Peek() == u'E') {
      // An "e" with no digits behind it is not an exponent and stays unread along with its sign,
      // so "1e+" reads as 1.
      size_t save = p_;
      ++p_;
      if (Peek() == u'+' || Peek() == u'-') ++p_;
      if (!rtl::IsAsciiDigit(Peek())) {
        p_ = save;
      } else {
        integral = false;
        while (rtl::IsAsciiDigit(Peek())) ++p_;
      }
    }
    std::string ascii;
    for (size_t i = start; i < p_; ++i) ascii.push_back(static_cast<char>(s_[i]));
    // from_chars ignores the locale, so "." is the decimal point under any user settings. It
    // accepts no leading "+", but signs are read by Unary or ArrayItem and never reach it. "1E999"
    // fails here as out of range.
    auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (res.ec != std::errc() || !std::isfinite(value)) Error(u"a number is out of range");
    return true;
  }

  void NumberConstant() {
    double value = 0;
    bool integral = false;
    if (!ReadNumber(value, integral)) Error(u"a number is expected");
    TBaseParsedToken t;
    // Whole numbers that fit are stored as integers however they are written ("2.0" too).
    (void)integral;
    // Int holds an unsigned 16-bit value: 65535 becomes Int, 65536 and 0.5 become Num. A minus
    // sign is an operator of its own, so "-5" is Int 5 followed by Uminus.
    if (value >= 0 && value <= 65535 && value == std::floor(value)) {
      t.Ptg = ptg::Int;
      t.IntValue = static_cast<uint16_t>(value);
    } else {
      t.Ptg = ptg::Num;
      t.SetNumber(value);
    }
    PushOperand(t);
  }

  void ArrayConstant(TTokenClass cls) {
    ++p_;
    TBaseParsedToken t;
    t.Ptg = ptg::Array;
    // The constant is classed as a value only where a value is wanted and the enclosing argument
    // does not keep arrays; in other places it stays an array.
    t.SetClass(cls == TTokenClass::Value && !arrayArgument_ ? TTokenClass::Value
                                                            : TTokenClass::Array);
    auto& a = t.ArrayData;
    std::vector<TArrayConstItem> row;
    int32_t cols = -1;
    for (;;) {
      SkipSpace();
      row.push_back(ArrayItem());
      SkipSpace();
      char16_t c = Peek();
      if (c == u',') {
        ++p_;
        continue;
      }
      if (c != u';' && c != u'}') Error(u"an array constant is not closed");
      ++p_;
      // The first row sets the width the others must match. "{1,2;3,4}" gives cols = 2 and four
      // items stored row by row, so Rows = 4 / 2 = 2. A row has at least one item when its
      // separator is read, so the division below never meets zero.
      if (cols < 0) cols = static_cast<int32_t>(row.size());
      if (static_cast<int32_t>(row.size()) != cols) Error(u"array rows differ in length");
      a.Items.insert(a.Items.end(), row.begin(), row.end());
      row.clear();
      if (c == u'}') break;
    }
    a.Cols = cols;
    a.Rows = static_cast<int32_t>(a.Items.size()) / cols;
    if (a.Cols > 256 || a.Rows > 65536) Error(u"an array constant is too large");
    PushOperand(std::move(t));
  }

  TArrayConstItem ArrayItem() {
    TArrayConstItem item;
    char16_t c = Peek();
    if (c == u'"') {
      // StringConstant pushes a token; its text is copied into the item and the output is cut
      // back, so the item leaves no token of its own. Errors are read the same way.
      size_t before = out_.size();
      StringConstant();
      item.Type = 0x02;
      item.Text = out_.back().Text;
      item.StrFlags = out_.back().StrFlags;
      out_.resize(before);
      return item;
    }
    if (c == u'#') {
      size_t before = out_.size();
      if (!ErrorConstant()) Error(u"an array holds an unknown error");
      item.Type = 0x10;
      item.Raw[0] = out_.back().Code;
      out_.resize(before);
      return item;
    }
    for (const char16_t* word : {u"TRUE", u"FALSE"}) {
      UStringView w(word);
      if (rtl::SameTextAscii(s_.substr(p_, w.size()), w) && !IsNameChar(Peek(w.size()))) {
        p_ += w.size();
        item.Type = 0x04;
        item.Raw[0] = w.size() == 4 ? 1 : 0;
        return item;
      }
    }
    bool negative = false;
    // The operator levels are not used inside braces, so the sign is folded into the number here:
    // "{-1}" holds -1 and needs no Uminus.
    if (c == u'-' || c == u'+') {
      negative = c == u'-';
      ++p_;
    }
    double value = 0;
    bool integral = false;
    if (!ReadNumber(value, integral)) Error(u"an array holds something other than constants");
    item.Type = 0x01;
    item.SetNumber(negative ? -value : value);
    return item;
  }

  // "1:3", "$2:$2": whole rows.
  bool TryRowRange(TTokenClass cls) {
    // Both parts must be rows and the text must end there. "2:2.0" fails because "." can continue
    // a name; p_ then goes back for the caller to try another reading.
    size_t save = p_;
    TCorner a, b;
    if (!ReadRowPart(a) || Peek() != u':') {
      p_ = save;
      return false;
    }
    ++p_;
    if (!ReadRowPart(b) || IsNameChar(Peek())) {
      p_ = save;
      return false;
    }
    // Whole rows are stored as an area across all columns: "1:3" covers rows 0 to 2 and columns 0
    // to kColCount - 1. The column bounds are absolute, so EmitReference does not turn them into
    // offsets in a shared formula.
    a.col = 0;
    b.col = kColCount - 1;
    a.colRel = b.colRel = false;
    EmitReference(-1, a, &b, cls);
    return true;
  }

  // Reads "5" or "$5" and stores it counted from 0, here as 4. Row 0, rows past the grid and
  // numbers of more than seven digits fail. A failure leaves p_ where reading stopped, so the
  // caller must restore it.
  bool ReadRowPart(TCorner& c) {
    c.rowRel = true;
    if (Peek() == u'$') {
      c.rowRel = false;
      ++p_;
    }
    int64_t row = 0;
    size_t start = p_;
    while (rtl::IsAsciiDigit(Peek()) && p_ - start < kMaxRowDigits)
      row = row * 10 + (s_[p_++] - u'0');
    if (p_ == start || row < 1 || row > kRowCount || rtl::IsAsciiDigit(Peek())) return false;
    c.row = static_cast<int32_t>(row - 1);
    return true;
  }

  // Reads letters as a base-26 number with A = 1: "AB" is 1 * 26 + 2 = 28, stored as column 27. A
  // fourth letter or a column past the grid fails, and p_ is restored here.
  bool ReadColPart(TCorner& c) {
    c.colRel = true;
    size_t start = p_;
    if (Peek() == u'$') {
      c.colRel = false;
      ++p_;
    }
    int32_t col = 0;
    size_t letters = 0;
    while (rtl::IsAsciiLetter(Peek()) && letters < 3) {
      col = col * 26 + (rtl::UpperCaseAscii(UString(1, s_[p_]))[0] - u'A' + 1);
      ++p_;
      ++letters;
    }
    if (letters == 0 || col > kColCount || rtl::IsAsciiLetter(Peek())) {
      p_ = start;
      return false;
    }
    c.col = col - 1;
    return true;
  }

  // A1 cell, or column part only (whole columns) when `allowColumn`.
  bool ReadA1Corner(TCorner& c, bool allowColumn) {
    size_t save = p_;
    if (!ReadColPart(c)) return false;
    size_t afterCol = p_;
    // A cell must end where its row does. "LOG10(" reads as column LOG, row 10, and only the "("
    // shows that it is a function; "A1B" can only be a name.
    if (ReadRowPart(c) && !IsNameChar(Peek()) && Peek() != u'(') return true;
    p_ = afterCol;
    // A column alone is just a candidate: the caller must find a second one after ":" or give it
    // up.
    if (allowColumn && !IsNameChar(Peek()) && Peek() != u'(') {
      c.row = -1;
      return true;
    }
    p_ = save;
    return false;
  }

  // R1C1 part: "R", "R3", "R[-2]".
  bool ReadR1C1Part(char16_t letter, int32_t base, int32_t size, int32_t& value, bool& rel) {
    if (Peek() != letter && Peek() != static_cast<char16_t>(letter + 32)) return false;
    ++p_;
    rel = true;
    int32_t offset = 0;
    if (Peek() == u'[') {
      ++p_;
      bool neg = false;
      if (Peek() == u'-' || Peek() == u'+') neg = s_[p_++] == u'-';
      size_t start = p_;
      while (rtl::IsAsciiDigit(Peek()) && p_ - start < kMaxRowDigits)
        offset = offset * 10 + (s_[p_++] - u'0');
      if (p_ == start || Peek() != u']') return false;
      ++p_;
      if (neg) offset = -offset;
    } else if (rtl::IsAsciiDigit(Peek())) {
      int32_t n = 0;
      size_t start = p_;
      while (rtl::IsAsciiDigit(Peek()) && p_ - start < kMaxRowDigits)
        n = n * 10 + (s_[p_++] - u'0');
      if (n < 1 || n > size) return false;
      rel = false;
      // Without brackets the number is absolute and counted from 1, so "R3" gives 2.
      value = n - 1;
      return true;
    }
    if (offset <= -size || offset >= size) return false;
    // Relative parts wrap round the edge of the grid: from row 0, "R[-1]" gives size - 1, the last
    // row. The check above keeps base + offset greater than -size, so adding size once is enough
    // to avoid a negative result.
    value = ((base + offset) % size + size) % size;
    return true;
  }

  // Both letters are required, though either may stand bare: "RC" is the formula's own cell.
  // ReadR1C1Part does not restore p_ when it fails, so that is done here for both parts.
  bool ReadR1C1Corner(TCorner& c) {
    size_t save = p_;
    if (ReadR1C1Part(u'R', row_, kRowCount, c.row, c.rowRel) &&
        ReadR1C1Part(u'C', col_, kColCount, c.col, c.colRel) && !IsNameChar(Peek()) &&
        Peek() != u'(')
      return true;
    p_ = save;
    return false;
  }

  // One side of an R1C1 whole row ("R2", "R[-1]", "R": the formula's own row) or whole column
  // ("C2", "C[1]", "C"). It ends where the reference does: "R2C3" is a cell, "Rate" a name.
  bool ReadR1C1Line(char16_t letter, TCorner& c) {
    size_t save = p_;
    bool ok = letter == u'R' ? ReadR1C1Part(u'R', row_, kRowCount, c.row, c.rowRel)
                             : ReadR1C1Part(u'C', col_, kColCount, c.col, c.colRel);
    if (ok && !IsNameChar(Peek()) && Peek() != u'(') return true;
    p_ = save;
    return false;
  }

  // R1C1 whole rows and columns, one ("R2") or a span of them ("C[-1]:C[1]").
  bool TryR1C1Lines(int32_t xti, TTokenClass cls) {
    for (char16_t letter : {u'R', u'C'}) {
      TCorner a;
      if (!ReadR1C1Line(letter, a)) continue;
      // A single line is stored as a span of one, so "R2" has both corners on row 1.
      TCorner b = a;
      if (Peek() == u':') {
        size_t colon = p_++;
        if (!ReadR1C1Line(letter, b)) p_ = colon;
      }
      if (letter == u'R') {
        a.col = 0;
        b.col = kColCount - 1;
        a.colRel = b.colRel = false;
      } else {
        a.row = 0;
        b.row = kRowCount - 1;
        a.rowRel = b.rowRel = false;
      }
      EmitReference(xti, a, &b, cls);
      return true;
    }
    return false;
  }

  bool ReadCorner(TCorner& c, bool allowColumn) {
    return r1c1_ ? ReadR1C1Corner(c) : ReadA1Corner(c, allowColumn);
  }

  // A sheet prefix: Sheet1!, 'My sheet'!, Sheet1:Sheet3!. Gives the EXTERNSHEET index.
  bool TrySheetPrefix(int32_t& xti) {
    // Without a "!" behind the name there is no prefix: p_ goes back and the result is false, as
    // for the "A1" in "A1:B2". Once the "!" is found, a sheet that cannot be resolved is an error,
    // not a reason to try another reading.
    size_t save = p_;
    UString first, last;
    if (Peek() == u'\'') {
      UString name;
      if (!ReadQuoted(name)) Error(u"a quoted sheet name is not closed");
      if (Peek() != u'!') {
        p_ = save;
        return false;
      }
      ++p_;
      // A path before a book ("C:\dir\[Book.xls]S1:S2") holds colons of its own.
      const size_t bookEnd = name.find(u']');
      size_t colon = name.find(u':', bookEnd == UString::npos ? 0 : bookEnd);
      first = colon == UString::npos ? name : name.substr(0, colon);
      last = colon == UString::npos ? name : name.substr(colon + 1);
    } else {
      size_t start = p_;
      if (Peek() == u'[') {  // [Book.xls]Sheet1!
        while (p_ < s_.size() && s_[p_] != u']') ++p_;
        if (p_ >= s_.size()) Error(u"a workbook name is not closed");
        ++p_;
      }
      while (IsNameChar(Peek())) ++p_;
      first = UString(s_.substr(start, p_ - start));
      last = first;
      if (Peek() == u':') {
        size_t mid = ++p_;
        while (IsNameChar(Peek())) ++p_;
        last = UString(s_.substr(mid, p_ - mid));
      }
      if (first.empty() || last.empty() || Peek() != u'!') {
        p_ = save;
        return false;
      }
      ++p_;
    }
    if (!context_.References) Error(u"sheet references need the workbook");
    const size_t open = first.find(u'[');
    if (open != UString::npos) {
      // "[Book]Sheet", or a path with the book in brackets: "C:\dir\[Book.xls]Sheet".
      const size_t close = first.find(u']', open);
      if (close == UString::npos) Error(u"a workbook name is not closed");
      const bool noSpan = last == first;
      // Path and book name are joined: "C:\dir\[Book.xls]S1" gives the workbook "C:\dir\Book.xls"
      // and the sheet "S1". In "[Book]!Name" the sheet is left empty.
      UString workbook = first.substr(0, open) + first.substr(open + 1, close - open - 1);
      first.erase(0, close + 1);
      // Without a span, last still holds the book as well and takes the trimmed name. In a span it
      // came from behind the ":" and is already a bare sheet name.
      if (noSpan) last = first;
      xti = context_.References->AddExternXti(workbook, first, last);
      // This index lets the rest of the reference be read to its end; the code that would use the
      // index then pushes #REF! instead.
      if (xti < 0 && danglingLinks_) xti = kDanglingXti;
      if (xti < 0 && xti != kDanglingXti)
        Error(u"unknown external reference \"[" + workbook + u"]" + first + u"\"");
      return true;
    }
    int32_t a = context_.References->FindSheet(first);
    int32_t b = context_.References->FindSheet(last);
    if (a < 0 || b < 0) Error(u"unknown sheet \"" + (a < 0 ? first : last) + u"\"");
    // The sheets are put in ascending order, so "Sheet3:Sheet1" asks for the same span as
    // "Sheet1:Sheet3".
    xti = context_.References->AddLocalXti(std::min(a, b), std::max(a, b));
    if (xti < 0) Error(u"the workbook cannot hold another sheet reference");
    return true;
  }

  // "[Amount]" and "[@Amount]" name the formula's own table; "[1]Sheet1!A1" and "[Book]Sheet!"
  // are other workbooks: a sheet name or "!" follows their "]".
  bool StartsStructuredReference() const {
    if (Peek() != u'[') return false;
    const char16_t next = Peek(1);
    if (next == u'[' || next == u'@' || next == u'#') return true;
    const size_t close = s_.find(u']', p_);
    // With no "]", or one at the very end, there is no room for a sheet name, so the text counts
    // as structured and ParseSpecifier judges it.
    if (close == UStringView::npos || close + 1 >= s_.size()) return true;
    const char16_t after = s_[close + 1];
    return !(IsNameChar(after) || after == u'!' || after == u'\'');
  }

  // Text quoted as a sheet name is ('It''s'), from the opening quote at p_; false (p_ past what
  // was read) when the quote is not closed.
  bool ReadQuoted(UString& text) {
    ++p_;
    text.clear();
    while (p_ < s_.size()) {
      const char16_t c = s_[p_++];
      if (c != u'\'') {
        text += c;
        continue;
      }
      if (Peek() != u'\'') return true;
      text += u'\'';
      ++p_;
    }
    return false;
  }

  // A field of a pivot cache's formula, or one item of a field: Value, 'Unit price', Name[a],
  // Name['a and b'], Year['2020'], Paid[TRUE]. False, with nothing read, when the text names none
  // (a function, a Boolean, a name of something else).
  bool TryPivotName() {
    const size_t save = p_;
    auto fail = [&] {
      p_ = save;
      return false;
    };
    UString field;
    const bool fieldQuoted = Peek() == u'\'';
    if (fieldQuoted) {
      if (!ReadQuoted(field)) return fail();
    } else {
      while (IsNameChar(Peek())) ++p_;
      field = UString(s_.substr(save, p_ - save));
    }
    if (field.empty() || Peek() == u'(' || Peek() == u'!') return fail();
    std::optional<UString> item;
    bool itemQuoted = false;
    if (Peek() == u'[') {
      ++p_;
      itemQuoted = Peek() == u'\'';
      if (itemQuoted) {
        if (!ReadQuoted(item.emplace())) return fail();
      } else {
        const size_t close = s_.find(u']', p_);
        if (close == UStringView::npos) return fail();
        item = UString(s_.substr(p_, close - p_));
        p_ = close;
      }
      if (Peek() != u']') return fail();
      ++p_;
    }
    // The reader is told how each name was quoted and gets a null item when there are no brackets.
    // On a negative index p_ goes back, and Primary tries the text as a reference or a name.
    const int32_t index = context_.PivotNameReader->ReadPivotName(
        field, fieldQuoted, item ? &*item : nullptr, itemQuoted);
    if (index < 0) return fail();
    TBaseParsedToken t = Simple(ptg::SxName);
    t.PivotName = static_cast<uint32_t>(index);
    PushOperand(t);
    return true;
  }

  // A structured reference: "T1[Amount]", "T1[[#Headers],[Amount]]", "[@Amount]". False (and
  // nothing read) when the text is something else.
  bool TryStructuredReference(TTokenClass cls) {
    // In R1C1 style "[" belongs to relative parts: "R[-1]C" would look like a table R with a
    // column "-1".
    if (r1c1_) return false;
    size_t open = p_;
    UString table;
    if (IsNameStart(Peek())) {
      while (open < s_.size() && IsNameChar(s_[open])) ++open;
      if (open >= s_.size() || s_[open] != u'[') return false;
      table = UString(s_.substr(p_, open - p_));
    } else if (!StartsStructuredReference()) {
      return false;
    }
    TStructRef ref;
    ref.Table = table;
    UString error;
    // From here on there is no way back: a bad specifier is an error and the text is not tried as
    // anything else. An empty table name stands for the formula's own table.
    const size_t end = TStructRefs::ParseSpecifier(s_, open, ref, error);
    if (end == UStringView::npos) Error(error);
    p_ = end;
    TBaseParsedToken t = Simple(ptg::Area);
    t.SetClass(cls);
    if (pendingStructRefs_) {
      // A package's formulas come before its tables: the load resolves them afterwards.
      ref.Pending = true;
      t.StructRef = std::make_shared<TStructRef>(std::move(ref));
    } else {
      if (!context_.Tables) Error(u"structured references need the workbook's tables");
      // Resolve gets the token to fill in. A false result is still accepted when the token has
      // become Err: the error is then the operand, and the formula stays valid.
      if (!TStructRefs::Resolve(t, ref, *context_.Tables, context_.References, sheet_, row_, col_,
                                type_ == TFormulaType::Name) &&
          t.Id() != ptg::Err)
        Error(u"the structured reference \"" + TStructRefs::Text(ref) + u"\" names no cells");
    }
    PushOperand(t);
    return true;
  }

  // Tries its readings in a fixed order: structured reference, sheet prefix, R1C1 lines, cell or
  // span, what else may follow a sheet, and last a call, Boolean or name. Cells must come before
  // names, since "A1" fits the rules for names too. No reading pushes a token before it matches,
  // so giving one up only means restoring p_.
  void ReferenceOrName(TTokenClass cls) {
    if (TryStructuredReference(cls)) return;
    size_t start = p_;
    int32_t xti = -1;
    bool hasSheet = TrySheetPrefix(xti);
    if (r1c1_ && TryR1C1Lines(xti, cls)) return;
    TCorner a;
    if (ReadCorner(a, true)) {
      size_t afterFirst = p_;
      if (Peek() == u':') {
        ++p_;
        TCorner b;
        // A cell pairs only with a cell and a column only with a column. Otherwise the ":" is
        // handed back: in "A1:INDEX(B1:B9,3)" A1 is pushed alone and RangeOp carries on from the
        // ":".
        if (ReadCorner(b, a.row < 0) && (a.row < 0) == (b.row < 0)) {
          if (a.row < 0) {
            a.row = 0;
            b.row = kRowCount - 1;
            a.rowRel = b.rowRel = false;
          }
          EmitReference(xti, a, &b, cls);
          return;
        }
        p_ = afterFirst;
      }
      if (a.row >= 0) {
        EmitReference(xti, a, nullptr, cls);
        return;
      }
      // Letters without a span are no reference: "Tax" first passes as column letters and is then
      // read again as a name. The rewind goes back before the sheet prefix, so that has to be read
      // a second time.
      p_ = start;
      if (hasSheet) TrySheetPrefix(xti);
    }
    if (hasSheet && Peek() == u'#') {
      UString ref = TFormulaMessages::ErrString(23);
      if (rtl::SameTextAscii(s_.substr(p_, ref.size()), ref)) {
        p_ += ref.size();
        if (xti == kDanglingXti) return PushRefError();
        TBaseParsedToken t = Simple(ptg::RefErr3d);
        t.SetClass(cls);
        t.Xti = static_cast<uint16_t>(xti);
        PushOperand(t);
        return;
      }
    }
    // "Sheet1!1:3" is handled here because Primary looks for row ranges only at the start of an
    // operand, where the sheet name stands.
    if (hasSheet && !r1c1_ &&
        (rtl::IsAsciiDigit(Peek()) || (Peek() == u'$' && rtl::IsAsciiDigit(Peek(1))))) {
      TCorner r1, r2;
      if (ReadRowPart(r1) && Peek() == u':' && (++p_, ReadRowPart(r2))) {
        r1.col = 0;
        r2.col = kColCount - 1;
        r1.colRel = r2.colRel = false;
        EmitReference(xti, r1, &r2, cls);
        return;
      }
      Error(u"a reference is expected after the sheet name");
    }
    // A name, a function or a Boolean.
    size_t nameStart = p_;
    while (IsNameChar(Peek())) ++p_;
    UString name(s_.substr(nameStart, p_ - nameStart));
    if (name.empty()) Error(u"unexpected character at position " + rtl::IntToStr(p_ + 1));
    size_t afterName = p_;
    TSpace sp = SkipSpace();
    // Whitespace between the name and "(" is accepted but not stored. Calls are tested before the
    // Booleans, so "TRUE()" stays a function call.
    if (Peek() == u'(' && !hasSheet) {
      (void)sp;
      return FunctionCall(name, cls);
    }
    p_ = afterName;
    if (!hasSheet && (rtl::SameTextAscii(name, u"TRUE") || rtl::SameTextAscii(name, u"FALSE"))) {
      TBaseParsedToken t = Simple(ptg::Bool);
      t.Code = rtl::SameTextAscii(name, u"TRUE") ? 1 : 0;
      PushOperand(t);
      return;
    }
    DefinedName(name, hasSheet ? xti : -1, cls);
  }

  // What a reference through a missing link stands for.
  void PushRefError() {
    TBaseParsedToken t = Simple(ptg::Err);
    t.Code = static_cast<uint8_t>(TVzFormulaErrorValue::ErrRef);
    PushOperand(t);
  }

  void DefinedName(const UString& name, int32_t xti, TTokenClass cls) {
    if (xti == kDanglingXti) return PushRefError();
    if (xti >= 0 && context_.References &&
        context_.References->GetXti(xti).Kind == TXtiInfo::TKind::External) {
      // A name defined in another workbook: it goes through that book's name list.
      const int32_t nameIndex = context_.References->AddExternName(xti, name);
      if (nameIndex < 1) Error(u"unknown name \"" + name + u"\"");
      TBaseParsedToken t = Simple(ptg::NameX);
      t.SetClass(cls);
      t.Xti = static_cast<uint16_t>(xti);
      t.NameIndex = static_cast<uint16_t>(nameIndex);
      PushOperand(t);
      return;
    }
    if (!context_.Names) Error(u"unknown name \"" + name + u"\"");
    // The lookup takes sheets counted from 1, while sheet_ and FirstSheet count from 0. In
    // "Sheet2!Rate" the sheet of the prefix replaces the formula's own.
    int32_t sheet = sheet_ + 1;
    if (xti >= 0 && context_.References) sheet = context_.References->GetXti(xti).FirstSheet + 1;
    int32_t index = context_.Names->GetNamedRangeIndex(name, sheet, xti < 0);
    if (index < 0) Error(u"unknown name \"" + name + u"\"");
    TBaseParsedToken t = Simple(ptg::Name);
    t.SetClass(cls);
    // The lookup counts names from 0, the token from 1.
    t.NameIndex = static_cast<uint16_t>(index + 1);
    PushOperand(t);
  }

  void EmitReference(int32_t xti, const TCorner& a, const TCorner* b, TTokenClass cls) {
    if (xti == kDanglingXti) return PushRefError();
    TBaseParsedToken t;
    bool shared = type_ == TFormulaType::Shared;
    auto rowWord = [&](const TCorner& c) {
      // Relative rows in a shared formula are stored as the distance from its base cell: with row_
      // = 5, row 4 gives -1, held as 0xFFFFFFFF.
      return static_cast<uint32_t>(shared && c.rowRel ? c.row - row_ : c.row);
    };
    auto colWord = [&](const TCorner& c) {
      // A column distance is cut to the bits of ColMask, because both relative flags, the row's
      // included, share this word with the column.
      int32_t col = shared && c.colRel ? (c.col - col_) & refbits::ColMask : c.col;
      return static_cast<uint16_t>((col & refbits::ColMask) | (c.rowRel ? refbits::RowRel : 0) |
                                   (c.colRel ? refbits::ColRel : 0));
    };
    if (xti >= 0)
      t.Ptg = b ? ptg::Area3d : ptg::Ref3d;
    else if (shared)
      t.Ptg = b ? ptg::AreaN : ptg::RefN;
    else
      t.Ptg = b ? ptg::Area : ptg::Ref;
    t.SetClass(cls);
    t.Xti = static_cast<uint16_t>(std::max(xti, 0));
    t.Row1 = rowWord(a);
    t.Col1 = colWord(a);
    if (b) {
      // Corners are kept as written; the format does not require them ordered.
      t.Row2 = rowWord(*b);
      t.Col2 = colWord(*b);
    }
    PushOperand(t);
  }

  // Pushes the add-in name if one is needed, the arguments with their jump tokens, the whitespace
  // and then the function token. Jump distances come last, as they depend on the sizes of the
  // tokens in between.
  void FunctionCall(const UString& name, TTokenClass cls) {
    const TFunctionInfo* info = TFunctionTable::ByName(name);
    TFunctionInfo userFunction;
    if (!info) {
      if (!userFunctions_) Error(u"unknown function \"" + name + u"\"");
      // A function of the workbook's macros or of an add-in: files store the call by the
      // function's name, which goes through an add-in name like the functions BIFF8 has no id for.
      userFunction = *TFunctionTable::ById(fn::ExternalCall);
      userFunction.MinArgs = 0;
      userFunction.Future = true;
      // info points at this local copy, and the address test below uses that to tell a user's
      // function, whose name is kept as written, from a known one that may get the "_xlfn."
      // prefix.
      info = &userFunction;
    }
    if (++depth_ > kMaxDepth) Error(u"the formula nests too deeply");
    TSpace mine = TakePending();  // before the name: stored before the function token
    ++p_;                         // "("
    if (info->Volatile) volatile_ = true;

    int32_t nameX = -1, nameIndex = 0;
    if (info->Future) {
      // BIFF8 has no id for it: the call goes through an add-in name.
      UString addInName = info == &userFunction
                              ? name
                              : (info->PrefixedInXls() ? u"_xlfn." : u"") + info->GetName();
      if (!context_.References || !context_.References->AddAddInName(addInName, nameX, nameIndex))
        Error(u"the function \"" + name + u"\" needs an add-in name the workbook cannot hold");
      // The name is the call's first operand, so it is pushed before the arguments and counted
      // with them: a call with two arguments stores 3 in ArgByte.
      TBaseParsedToken x = Simple(ptg::NameX);
      x.Xti = static_cast<uint16_t>(nameX);
      x.NameIndex = static_cast<uint16_t>(nameIndex);
      out_.push_back(x);
    }

    bool isIf = info->Id == fn::If && !info->Future;
    bool isChoose = info->Id == fn::Choose && !info->Future;
    std::vector<size_t> jumps;  // positions of IF/CHOOSE jump tokens to fill in
    size_t chooseAt = 0;
    int32_t argc = 0;
    TSpace closeSpace;
    TSpace first = SkipSpace();
    // "()" is a call without arguments, not one with a single missing argument.
    if (Peek() == u')') {
      closeSpace = first;
      ++p_;
    } else {
      TSpace lead = first;
      for (;;) {
        // argc is the number of arguments read so far, so these tokens fall between arguments: the
        // IF jump or the CHOOSE table after the first, and a Skip behind each value. The last
        // value gets its Skip after the loop.
        if (isIf && argc == 1) jumps.push_back(PushJump(attr::If));
        if (isChoose && argc == 1) {
          chooseAt = out_.size();
          // Only reserves the slot; FillJumps writes the code and the table once the number of
          // values is known.
          out_.push_back(Simple(ptg::Attr));
        }
        if ((isIf || isChoose) && argc >= 2) jumps.push_back(PushJump(attr::Skip));
        // Noted before the value's own whitespace is emitted, so a jump lands on the space token
        // and not behind it.
        if (isChoose && argc >= 1) chooseStarts_.push_back(out_.size());
        // An empty argument needs a token to keep its place: "IF(A1,,2)" pushes MissArg for the
        // second argument.
        if (Peek() == u',' || Peek() == u')') {
          Pend(lead);
          PushOperand(Simple(ptg::MissArg));
        } else {
          Pend(lead);
          TTokenClass argClass = info->ArgClass(argc);
          // Array context reaches through calls: an argument wanted as a value is read as an array
          // when the call itself has to give an array.
          if (argClass == TTokenClass::Value && cls == TTokenClass::Array)
            argClass = TTokenClass::Array;
          // Saved and put back around the argument, because the calls nested in it set the flag
          // for arguments of their own.
          bool keepArrays = arrayArgument_;
          arrayArgument_ = info->ArgKeepsArrays(argc);
          Expression(argClass);
          arrayArgument_ = keepArrays;
        }
        ++argc;
        TSpace before = SkipSpace();
        if (Peek() == u',') {
          ++p_;
          lead = SkipSpace();
          continue;
        }
        if (Peek() != u')') Error(u"a closing parenthesis is missing after \"" + name + u"\"");
        ++p_;
        closeSpace = before;
        break;
      }
      if ((isIf && argc >= 2) || (isChoose && argc >= 2)) jumps.push_back(PushJump(attr::Skip));
    }
    if (argc < info->MinArgs || argc > info->MaxArgs)
      Error(u"wrong number of arguments for \"" + name + u"\"");
    EmitSpace(mine, attr::SpaceBefore, attr::CrBefore);
    EmitSpace(closeSpace, attr::SpaceBeforeClose, attr::CrBeforeClose);

    TBaseParsedToken f;
    // SUM of a single argument has a shorter form, an attribute token that needs no argument
    // count.
    if (info->Id == fn::Sum && argc == 1 && !info->Future) {
      f.Ptg = ptg::Attr;
      f.Code = attr::Sum;
    } else if (info->Future) {
      f.Ptg = ptg::FuncVar;
      f.FuncWord = fn::ExternalCall;
      f.ArgByte = static_cast<uint8_t>(argc + 1);
    } else if (info->FixedArgs()) {
      f.Ptg = ptg::Func;
      f.FuncWord = static_cast<uint16_t>(info->Id);
    } else {
      f.Ptg = ptg::FuncVar;
      f.FuncWord = static_cast<uint16_t>(info->Id);
      f.ArgByte = static_cast<uint8_t>(argc);
    }
    // A function that returns a reference takes the class its caller wants. One that returns a
    // value becomes Array in array context but stays Value where a reference is wanted.
    TTokenClass own = info->ReturnClass;
    if (own == TTokenClass::Reference && cls != TTokenClass::Reference) own = cls;
    if (own == TTokenClass::Value && cls == TTokenClass::Array) own = TTokenClass::Array;
    f.SetClass(own);
    size_t funcAt = out_.size();
    out_.push_back(f);
    if (isIf || isChoose) FillJumps(jumps, funcAt, isChoose ? chooseAt : 0, isChoose, argc);
    --depth_;
  }

  // Returns an index rather than a pointer because out_ may move its tokens as it grows.
  size_t PushJump(uint8_t kind) {
    TBaseParsedToken t = Simple(ptg::Attr);
    t.Code = kind;
    out_.push_back(t);
    return out_.size() - 1;
  }

  // Counts from "from" up to but not including "to". The tokens in between must be final, which
  // holds because nested calls have returned before the outer one measures them.
  int32_t BytesBetween(size_t from, size_t to) const {
    int32_t n = 0;
    for (size_t i = from; i < to; ++i) n += out_[i].TokenSize();
    return n;
  }

  // IF: the condition's jump lands on the false branch; every skip jumps past the function token.
  // CHOOSE: the jump table gives the start of each value, counted from the table's start.
  void FillJumps(const std::vector<size_t>& jumps, size_t funcAt, size_t chooseAt, bool isChoose,
                 int32_t argc) {
    size_t funcEnd = funcAt + 1;
    for (size_t j : jumps) {
      TBaseParsedToken& t = out_[j];
      if (t.Code == attr::If) {
        // jumps holds If, Skip, Skip for "IF(a,b,c)" and If, Skip for "IF(a,b)". The token after
        // jumps[1] is therefore the start of c or, without c, the start of what closes the call.
        size_t next = jumps.size() > 1 ? jumps[1] + 1 : funcAt;
        t.AttrData = static_cast<uint16_t>(BytesBetween(j + 1, next));
      } else {
        // The stored distance is one less than the number of bytes up to the end of the function
        // token: a Skip right before a 4-byte function token gets 3.
        t.AttrData = static_cast<uint16_t>(BytesBetween(j + 1, funcEnd) - 1);
      }
    }
    if (isChoose) {
      TBaseParsedToken& c = out_[chooseAt];
      c.Code = attr::Choose;
      int32_t values = argc - 1;
      c.AttrData = static_cast<uint16_t>(values);
      c.ChooseOffsets.assign(static_cast<size_t>(values) + 1, 0);
      // The table has a 2-byte entry for each value and one for the function token. With two
      // values it takes 6 bytes, so the first value, right behind it, has offset 6.
      int32_t tableSize = 2 * (values + 1);
      // chooseStarts_ works as a stack: a nested CHOOSE has already removed its entries, so the
      // last ones belong to this call.
      auto starts = std::vector<size_t>(chooseStarts_.end() - values, chooseStarts_.end());
      chooseStarts_.resize(chooseStarts_.size() - static_cast<size_t>(values));
      for (int32_t i = 0; i < values; ++i)
        c.ChooseOffsets[static_cast<size_t>(i)] = static_cast<uint16_t>(
            tableSize + BytesBetween(chooseAt + 1, starts[static_cast<size_t>(i)]));
      c.ChooseOffsets[static_cast<size_t>(values)] =
          static_cast<uint16_t>(tableSize + BytesBetween(chooseAt + 1, funcAt));
    }
  }

  const TFormulaContext& context_;
  int32_t sheet_;
  UStringView s_;
  TFormulaType type_;
  bool r1c1_;
  // The formula's own cell, counted from 0: the base for relative R1C1 parts and shared formulas,
  // also handed to the resolving of structured references.
  int32_t row_, col_;
  size_t p_ = 0;
  int32_t depth_ = 0;
  bool volatile_ = false;
  bool userFunctions_ = false;
  bool pendingStructRefs_ = false;
  bool danglingLinks_ = false;
  /// The sheet entry of a prefix naming a link the workbook does not hold (danglingLinks_).
  static constexpr int32_t kDanglingXti = -3;
  bool arrayArgument_ = false;  // inside an argument that takes array constants as arrays
  std::vector<TBaseParsedToken> out_;
  std::vector<size_t> chooseStarts_;
  TSpace pending_;
};

}  // namespace

TFormulaConvertTextToInternal::TFormulaConvertTextToInternal(const TFormulaContext& context,
                                                             int32_t sheet, bool raiseOnError,
                                                             UString text, TFormulaType type,
                                                             bool r1c1)
    : context_(context),
      sheet_(sheet),
      raiseOnError_(raiseOnError),
      text_(std::move(text)),
      type_(type),
      r1c1_(r1c1) {}

// Tests length and nesting without parsing. A change to the way TParser counts depth_ has to be
// made here as well, or the two will disagree.
bool TFormulaConvertTextToInternal::FitsLimits(UStringView text) {
  // Readers parse the text behind its "=", which counts towards the length.
  if (text.size() + 1 > kMaxTextLength) return false;
  // The parser's count: every "(" outside texts, quoted names and [book] or R1C1 brackets.
  int32_t depth = 0;
  // Quoted and bracketed text is skipped as a whole. A doubled quote closes one stretch and opens
  // the next at once, so the "(" in "a""(" is still passed over.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"' || c == u'\'' || c == u'[') {
      const char16_t close = c == u'[' ? u']' : c;
      while (++i < text.size() && text[i] != close) {
      }
    } else if (c == u'(') {
      if (++depth > kMaxDepth) return false;
    } else if (c == u')') {
      --depth;
    }
  }
  return true;
}

bool TFormulaConvertTextToInternal::Parse() {
  try {
    TParser parser(context_, sheet_, text_, type_, r1c1_, row_, col_);
    // Outside package reading, unknown functions are errors and structured references are resolved
    // at once. Missing links are tolerated only while reading a package, and only if
    // linksMustExist_ is off.
    parser.SetUserFunctions(readingXlsx_);
    parser.SetPendingStructRefs(readingXlsx_);
    parser.SetDanglingLinks(readingXlsx_ && !linksMustExist_);
    tokens_ = parser.Run();
    error_.clear();
    return true;
  } catch (const TParseError& e) {
    // Exceptions other than TParseError pass through. The message is set and the tokens are
    // emptied before the throw, so a caller that catches it finds no tokens of an earlier parse.
    error_ = u"Invalid formula \"" + text_ + u"\": " + e.message;
    tokens_ = TParsedTokenList();
    if (raiseOnError_) throw ETokenException(error_, 0);
    return false;
  }
}
