/*
 * Answers questions about single tokens of a parsed formula, such as their byte size, argument
 * count and kind of reference, and about whole token lists. Sizes come in two forms: TokenSize for
 * the token in memory, and Biff8Size, which differs only for references written as table
 * references. When sizes change, the caller passes the sizes before and after, one entry per
 * token, to CountJumpsAgain, which corrects the jump offsets in place. StackUse relies on ArgCount
 * to tell how many values a function call takes from the stack.
 */
#include "workbook/formula/FormulaTokens.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaFunctions.h"

namespace {

constexpr int32_t kMsgTokenNotSupported = 10;  // "Error reading formula, Token Id: 0x.. is not ..."

// Copying the bytes keeps every bit and avoids the undefined behaviour of reading an integer
// through a double pointer.
double BitsToDouble(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint64_t DoubleToBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

ETokenException ETokenException::Unsupported(int32_t tokenId) {
  return ETokenException(XlsMessages::GetString(kMsgTokenNotSupported, {tokenId}), tokenId);
}

ETokenException ETokenException::Truncated(int32_t tokenId) {
  return ETokenException(
      XlsMessages::GetString(kMsgTokenNotSupported, {tokenId}) + u" (the formula ends inside it)",
      tokenId);
}

// Raw holds the lowest byte first, so the loop starts at Raw[7] and the result does not depend on
// the machine's byte order. For 1.0, Raw[7] is 0x3F, Raw[6] is 0xF0 and the rest are zero.
double TArrayConstItem::Number() const {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | Raw[i];
  return BitsToDouble(bits);
}

void TArrayConstItem::SetNumber(double value) {
  uint64_t bits = DoubleToBits(value);
  for (int i = 0; i < 8; ++i) Raw[i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Numbers are compared by their stored bytes, not as doubles: 0.0 and -0.0 differ, while a NaN
// equals another with the same bits.
bool TArrayConstItem::operator==(const TArrayConstItem& other) const {
  return Type == other.Type && std::memcmp(Raw, other.Raw, sizeof Raw) == 0 && Text == other.Text &&
         StrFlags == other.StrFlags;
}

// Bits 5 and 6 hold the class and the low five bits the kind, so 0x24 set to Value becomes 0x04 |
// 0x40 = 0x44. Tokens below 0x20 have no class bits, and changing them would turn them into other
// tokens.
void TBaseParsedToken::SetClass(TTokenClass cls) {
  if (Ptg < 0x20 || cls == TTokenClass::None) return;
  Ptg = static_cast<uint8_t>((Ptg & 0x1F) | (static_cast<uint8_t>(cls) << 5));
}

int32_t TBaseParsedToken::ArgCount() const {
  switch (Id()) {
    case ptg::FuncVar:
      return ArgByte & 0x7F;
    case ptg::Func: {
      const TFunctionInfo* info = TFunctionTable::ById(FunctionId());
      // An id the table does not know counts as taking no arguments, and StackUse then reports no
      // pops for it.
      return info ? info->MinArgs : 0;
    }
    case ptg::Attr:
      return (Code & attr::Sum) ? 1 : 0;
    default:
      return 0;
  }
}

double TBaseParsedToken::Number() const { return BitsToDouble(NumBits); }

void TBaseParsedToken::SetNumber(double value) { NumBits = DoubleToBits(value); }

bool TBaseParsedToken::IsReference() const {
  switch (Id()) {
    case ptg::Ref:
    case ptg::Area:
    case ptg::RefErr:
    case ptg::AreaErr:
    case ptg::RefN:
    case ptg::AreaN:
    case ptg::Ref3d:
    case ptg::Area3d:
    case ptg::RefErr3d:
    case ptg::AreaErr3d:
      return true;
    default:
      return false;
  }
}

bool TBaseParsedToken::Is3d() const {
  uint8_t id = Id();
  return id == ptg::Ref3d || id == ptg::Area3d || id == ptg::RefErr3d || id == ptg::AreaErr3d;
}

bool TBaseParsedToken::IsArea() const {
  uint8_t id = Id();
  return id == ptg::Area || id == ptg::AreaN || id == ptg::AreaErr || id == ptg::Area3d ||
         id == ptg::AreaErr3d;
}

// The names alone are not enough: a reference that has become an error form still carries them but
// is written as an ordinary token.
bool TBaseParsedToken::IsBiff8List() const {
  if (!StructRef || !StructRef->WritesAsList()) return false;
  const uint8_t id = Id();
  return id == ptg::Ref || id == ptg::Area || id == ptg::Ref3d || id == ptg::Area3d;
}

int32_t TBaseParsedToken::Biff8Size() const {
  constexpr int32_t kListSize = 14;  // id, second id, sheet entry, flags, table id, two columns
  return IsBiff8List() ? kListSize : TokenSize();
}

int32_t TBaseParsedToken::TokenSize() const {
  switch (Id()) {
    case ptg::Exp:
    case ptg::Tbl:
      return 5;
    case ptg::Str:
      // Bit 0 of the flags selects two bytes per character, so a two-character text takes 5 bytes
      // without it and 7 with it.
      return 3 + static_cast<int32_t>(Text.size()) * ((StrFlags & 1) ? 2 : 1);
    case ptg::Extend:
      return 6;
    case ptg::Attr:
      // The jump table has one word more than there are choices: three choices give 4 + 2 * 4 = 12
      // bytes.
      return 4 + ((Code & attr::Choose) ? 2 * static_cast<int32_t>(ChooseOffsets.size()) : 0);
    case ptg::Err:
    case ptg::Bool:
      return 2;
    case ptg::Int:
      return 3;
    case ptg::Num:
      return 9;
    case ptg::Array:
      return 8;
    case ptg::Func:
      return 3;
    case ptg::FuncVar:
      return 4;
    case ptg::Name:
      return 5;
    case ptg::Ref:
    case ptg::RefErr:
    case ptg::RefN:
      return 5;
    case ptg::Area:
    case ptg::AreaErr:
    case ptg::AreaN:
      return 9;
    case ptg::MemArea:
    case ptg::MemErr:
    case ptg::MemNoMem:
      return 7;
    case ptg::MemFunc:
    case ptg::MemAreaN:
    case ptg::MemNoMemN:
      return 3;
    case ptg::NameX:
      return 7;
    case ptg::SxName:
      return 5;
    case ptg::Ref3d:
    case ptg::RefErr3d:
      return 7;
    case ptg::Area3d:
    case ptg::AreaErr3d:
      return 11;
    default:  // operators and ptgMissArg
      return 1;
  }
}

// An array constant has a 3-byte header, then 9 bytes for each value that is not a string. One
// number and a two-character string of 8-bit characters take 3 + 9 + 6 = 18 bytes.
int32_t TBaseParsedToken::ExtraSize() const {
  switch (Id()) {
    case ptg::Array: {
      int32_t size = 3;
      for (const auto& item : ArrayData.Items)
        size += item.Type == 0x02
                    ? 4 + static_cast<int32_t>(item.Text.size()) * ((item.StrFlags & 1) ? 2 : 1)
                    : 9;
      return size;
    }
    case ptg::MemArea:
      return 2 + 8 * static_cast<int32_t>(MemAreas.size());
    default:
      return 0;
  }
}

// Works on the magnitude and restores the sign last, so that rounding up always moves away from
// zero. For -1234 with -2 digits, the scaled 12.34 becomes 13 and the result is -1300.
double TBaseParsedToken::UpRound(double value, int32_t digits) {
  if (!std::isfinite(value) || value == 0) return value;
  double scale = std::pow(10.0, digits);
  // Extreme digit counts make the power infinite or zero; the value is returned as it is, since
  // the division below could not undo such a scale.
  if (!std::isfinite(scale) || scale == 0) return value;
  double scaled = std::fabs(value) * scale;
  // Products such as 2.2 * 10 land a hair above the integer; take the nearest integer when the
  // value is that integer to 15 significant digits, as the spreadsheet compares.
  double nearest = std::round(scaled);
  double rounded =
      std::fabs(scaled - nearest) <= std::fabs(scaled) * 1e-15 ? nearest : std::ceil(scaled);
  double result = rounded / scale;
  return value < 0 ? -result : result;
}

// Number constants are compared by bits. Names of structured references match when both tokens
// share one object or when their contents are equal.
bool TBaseParsedToken::operator==(const TBaseParsedToken& o) const {
  return Ptg == o.Ptg && Eptg == o.Eptg && Row1 == o.Row1 && Row2 == o.Row2 && Col1 == o.Col1 &&
         Col2 == o.Col2 && Xti == o.Xti && NameIndex == o.NameIndex && FuncWord == o.FuncWord &&
         ArgByte == o.ArgByte && PivotName == o.PivotName && IntValue == o.IntValue &&
         NumBits == o.NumBits && Code == o.Code && AttrData == o.AttrData &&
         ChooseOffsets == o.ChooseOffsets && Text == o.Text && StrFlags == o.StrFlags &&
         Reserved == o.Reserved && Cce == o.Cce && ArrayData == o.ArrayData &&
         MemAreas == o.MemAreas &&
         (StructRef == o.StructRef || (StructRef && o.StructRef && *StructRef == *o.StructRef));
}

TParsedTokenList TParsedTokenList::Clone(bool /*diffWorkbook*/) const {
  // The constructor takes only the tokens, so the array-formula flag has to be copied separately.
  // Structured reference names stay shared with the source, which is fine because they are
  // replaced, never edited.
  TParsedTokenList copy(tokens_);
  copy.arrayFormula_ = arrayFormula_;
  return copy;
}

// The outputs are written only on success; otherwise the caller's variables keep their values.
bool TParsedTokenList::IsExp(int32_t& row, int32_t& col) const {
  if (tokens_.size() != 1 || tokens_[0].Ptg != ptg::Exp) return false;
  row = tokens_[0].Row1;
  col = tokens_[0].Col1;
  return true;
}

bool TParsedTokenList::IsTable(int32_t& row, int32_t& col) const {
  if (tokens_.size() != 1 || tokens_[0].Ptg != ptg::Tbl) return false;
  row = tokens_[0].Row1;
  col = tokens_[0].Col1;
  return true;
}

bool TParsedTokenList::HasFunction(int32_t functionId) const {
  // Walked from the end: the outermost call is last, and SUBTOTAL is usually outermost.
  for (auto it = tokens_.rbegin(); it != tokens_.rend(); ++it) {
    uint8_t id = it->Id();
    if ((id == ptg::Func || id == ptg::FuncVar) && it->FunctionId() == functionId) return true;
    // A one-argument SUM may be stored as an attribute without a function id, so it needs its own
    // test.
    if (functionId == fn::Sum && it->IsAttr(attr::Sum)) return true;
  }
  return false;
}

std::vector<int32_t> TParsedTokenList::TokenSizes(bool biff8) const {
  std::vector<int32_t> sizes;
  sizes.reserve(tokens_.size());
  for (const TBaseParsedToken& t : tokens_) sizes.push_back(biff8 ? t.Biff8Size() : t.TokenSize());
  return sizes;
}

void TParsedTokenList::CountJumpsAgain(const std::vector<int32_t>& from,
                                       const std::vector<int32_t>& to) {
  const size_t n = tokens_.size();
  // Both lists must describe the current tokens one for one; tokens cannot have been added or
  // removed between the two measurements.
  if (from.size() != n || to.size() != n || from == to) return;
  // Running totals: entry i is where token i starts, and the extra last entry is the formula's
  // end, a valid jump target.
  std::vector<int64_t> startFrom(n + 1, 0), startTo(n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    startFrom[i + 1] = startFrom[i] + from[i];
    startTo[i + 1] = startTo[i] + to[i];
  }
  // `count` bytes after the start of token `first`, counted again; -1 when not on a token.
  auto again = [&](size_t first, int64_t count) -> int64_t {
    const int64_t target = startFrom[first] + count;
    // Token sizes are positive, so the starts are in rising order as the binary search requires.
    // It begins at `first`, so a target before that token is never matched.
    const auto at = std::lower_bound(startFrom.begin() + static_cast<std::ptrdiff_t>(first),
                                     startFrom.end(), target);
    if (at == startFrom.end() || *at != target) return -1;
    return startTo[static_cast<size_t>(at - startFrom.begin())] - startTo[first];
  };
  for (size_t j = 0; j < n; ++j) {
    TBaseParsedToken& t = tokens_[j];
    if (t.Ptg != ptg::Attr) continue;
    if (t.Code & attr::Choose) {
      // Offsets count from the start of the jump table, which the token itself holds.
      const int64_t table = 2 * static_cast<int64_t>(t.ChooseOffsets.size());
      for (uint16_t& offset : t.ChooseOffsets) {
        // Offset 9 with a 4-byte table means 5 bytes past the token. If the 5-byte token there
        // grows to 14, the offset becomes 14 + 4 = 18.
        const int64_t counted = again(j + 1, offset - table);
        if (counted >= 0 && counted + table <= 0xFFFF)
          offset = static_cast<uint16_t>(counted + table);
      }
    } else if (t.Code & (attr::If | attr::Skip)) {
      // A skip passes over its count plus one byte.
      const int64_t extra = (t.Code & attr::Skip) ? 1 : 0;
      // A skip with data 3 passes 4 bytes, exactly one ptgFuncVar, and so lands just after the
      // function call.
      const int64_t counted = again(j + 1, t.AttrData + extra);
      // Rejects the -1 of a missed target, and a skip of zero bytes, whose stored count would wrap
      // around below zero.
      if (counted >= extra && counted - extra <= 0xFFFF)
        t.AttrData = static_cast<uint16_t>(counted - extra);
    }
  }
}

int32_t TParsedTokenList::TokenBytesSize() const {
  int32_t size = 0;
  // Uses the stored size rather than TokenSize, so a table reference counts 14 bytes here.
  for (const auto& t : tokens_) size += t.Biff8Size();
  return size;
}

int32_t TParsedTokenList::ExtraBytesSize() const {
  int32_t size = 0;
  for (const auto& t : tokens_) size += t.ExtraSize();
  return size;
}

// Over a complete formula the pushes exceed the pops by one. SUM(A1,B1) pushes twice, then the
// function takes two values and leaves one.
TStackUse StackUse(const TBaseParsedToken& t) {
  if (ptg::IsBinaryOperator(t.Id())) return {2, 1};
  if (ptg::IsUnaryOperator(t.Id())) return {1, 1};
  switch (t.Id()) {
    case ptg::Paren:
    case ptg::MemArea:
    case ptg::MemErr:
    case ptg::MemNoMem:
    case ptg::MemFunc:
    case ptg::MemAreaN:
    case ptg::MemNoMemN:
      return {0, 0};
    case ptg::Attr:
      return t.IsAttr(attr::Sum) ? TStackUse{1, 1} : TStackUse{0, 0};
    case ptg::Func:
    case ptg::FuncVar:
      return {t.ArgCount(), 1};
    // Operands, including an omitted argument: it must push a value too, or the function's stored
    // count would take one that belongs to something else.
    default:
      return {0, 1};
  }
}

// The anchor is stored as plain numbers without relative flags, which is why IsExp can return Col1
// unmasked.
TBaseParsedToken TExp_Token::Create(int32_t row, int32_t col) {
  TBaseParsedToken t;
  t.Ptg = ptg::Exp;
  t.Row1 = static_cast<uint32_t>(row);
  t.Col1 = static_cast<uint16_t>(col);
  return t;
}

TBaseParsedToken TTableToken::Create(int32_t row, int32_t col) {
  // Both kinds keep their anchor in the same fields, so only the token byte changes.
  TBaseParsedToken t = TExp_Token::Create(row, col);
  t.Ptg = ptg::Tbl;
  return t;
}
