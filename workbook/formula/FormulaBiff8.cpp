/*
 * Turns BIFF8 formula bytes into a list of tokens held in the sheet's larger grid, turns such a
 * list back into bytes, and answers a few questions about a list. Reading goes through
 * ParseTokens: each token is read and widened in turn, then a second pass picks up the array
 * values and rectangles stored behind the expression. Writing narrows each live reference to
 * BIFF8's limits on the way out, so one that does not fit leaves as #REF!. Jump distances count
 * bytes, so both directions recount them when the list holds a table reference, whose BIFF8 form
 * is longer than a plain area. Bytes that run out or cannot be understood end the reading with
 * ETokenException.
 */
#include "workbook/formula/FormulaBiff8.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaFunctions.h"

namespace {

// A bounded cursor over an expression; running out raises ETokenException for the token read.
class TTokenReader {
 public:
  // `begin` and `end` are offsets into `data`. The reads are checked against `end` alone, so `end`
  // must not exceed data.size(), and `begin` must not exceed `end`, or Remaining() would wrap
  // round to a huge count.
  TTokenReader(TByteSpan data, size_t begin, size_t end) : data_(data), pos_(begin), end_(end) {}

  bool AtEnd() const { return pos_ >= end_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return end_ - pos_; }
  void SetToken(uint8_t token) { token_ = token; }

  uint8_t U8() {
    Need(1);
    return data_[pos_++];
  }
  uint16_t U16() {
    Need(2);
    uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint64_t Bytes(size_t count) {  // up to 8 bytes, little-endian
    Need(count);
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    pos_ += count;
    return v;
  }
  // `count` is in characters, not bytes. The bytes are checked before the string is allocated, so
  // a corrupt count cannot ask for more text than the data holds. Narrow text widens byte by byte:
  // 0xE9 becomes U+00E9.
  UString Chars(size_t count, bool wide) {
    Need(count * (wide ? 2 : 1));
    UString text(count, u'\0');
    for (size_t i = 0; i < count; ++i) {
      text[i] = wide ? static_cast<char16_t>(data_[pos_] | (data_[pos_ + 1] << 8))
                     : static_cast<char16_t>(data_[pos_]);
      pos_ += wide ? 2 : 1;
    }
    return text;
  }

 private:
  // Compares with what is left instead of adding to pos_, so a large count cannot overflow the
  // sum. Each read calls it before touching data_.
  void Need(size_t count) {
    if (Remaining() < count) throw ETokenException::Truncated(token_);
  }
  TByteSpan data_;
  size_t pos_;
  size_t end_;
  uint8_t token_ = 0;
};

// Appends little-endian fields to a buffer the caller owns and must keep alive. Values are cut to
// the field's width without a check, so range rules have to be met before a value gets here.
class TTokenWriter {
 public:
  explicit TTokenWriter(TBytes& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void Bytes(uint64_t v, size_t count) {
    for (size_t i = 0; i < count; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  // With `wide` false the high byte of each character is dropped, so the flag has to agree with
  // the text, as it does when both come from the same token.
  void Chars(const UString& text, bool wide) {
    for (char16_t c : text) {
      out_.push_back(static_cast<uint8_t>(c));
      if (wide) out_.push_back(static_cast<uint8_t>(c >> 8));
    }
  }

 private:
  TBytes& out_;
};

// Second id bytes of ptgExtend that carry four bytes and no extra data.
bool IsPlainExtend(uint8_t eptg) {
  switch (eptg) {
    case 0x01:  // label reference
    case 0x02:  // row of a label
    case 0x03:  // column of a label
    case 0x06:  // row of a label, value
    case 0x07:  // column of a label, value
    case 0x0A:  // radical
    case 0x10:  // radical with label
    case 0x1D:  // pivot-table name
      return true;
    default:
      return false;
  }
}

// ---- table references (the second id byte 0x19 of ptgExtend)

constexpr uint8_t kListEptg = 0x19;
// Flags word: which columns (bits 0-1), the rows (bits 2-6), the operand class (bits 10-11), an
// invalid reference (bit 12) and a table of another workbook (bit 13).
constexpr uint16_t kListAllColumns = 0;
constexpr uint16_t kListOneColumn = 1;
constexpr uint16_t kListColumnSpan = 2;
constexpr int kListRowShift = 2;
constexpr int kListClassShift = 10;
constexpr uint16_t kListInvalid = 1u << 12;
constexpr uint16_t kListOtherWorkbook = 1u << 13;
// Rows as the flags word gives them; data and headers trade places against TStructRef's bits.
constexpr uint8_t kListRowsHeaders = 0x02;
// Both row masks apply after the shift by kListRowShift: 0x02 is bit 3 of the flags word and 0x04
// is bit 4.
constexpr uint8_t kListRowsData = 0x04;

// Its own inverse, which is why ReadList and WriteList can both call it. For example 0x05 becomes
// 0x03: bit 0 stays, and 0x04 moves to 0x02; applied again, 0x03 gives 0x05.
uint8_t SwapDataAndHeaders(uint8_t items) {
  const uint8_t kept = items & static_cast<uint8_t>(~(kListRowsHeaders | kListRowsData));
  return static_cast<uint8_t>(kept | ((items & kListRowsHeaders) ? kListRowsData : 0) |
                              ((items & kListRowsData) ? kListRowsHeaders : 0));
}

// A table reference read: an area of its class whose cells the load finds through the table's
// id (TStructRefs::ResolvePending); an invalid one, or one into another workbook, is #REF!.
void ReadList(TTokenReader& in, TBaseParsedToken& t) {
  // All the fields are read before any is judged, so the cursor stands behind the token even when
  // the reference turns out invalid.
  const uint16_t xti = in.U16();
  const uint16_t flags = in.U16();
  const uint32_t listId = static_cast<uint32_t>(in.Bytes(4));
  const int32_t firstCol = in.U16();
  const int32_t lastCol = in.U16();
  auto cls = static_cast<TTokenClass>((flags >> kListClassShift) & 3);
  if (cls == TTokenClass::None) cls = TTokenClass::Reference;
  // The token arrives as ptgExtend with its second id byte set. Starting afresh leaves nothing of
  // that behind in what is from here on an area or an area error.
  t = TBaseParsedToken{};
  const uint16_t columns = flags & 3;
  // The id is kept in a signed 32-bit field, hence the upper limit. A column mode of 3 has no
  // meaning here and is treated like an invalid reference.
  if ((flags & (kListInvalid | kListOtherWorkbook)) || listId == 0 || listId > INT32_MAX ||
      columns > kListColumnSpan) {
    t.Ptg = ptg::AreaErr;
    t.SetClass(cls);
    return;
  }
  t.Ptg = ptg::Area;
  t.SetClass(cls);
  auto ref = std::make_shared<TStructRef>();
  ref->Pending = true;
  ref->ListId = static_cast<int32_t>(listId);
  ref->ListXti = xti;
  ref->Items = SwapDataAndHeaders(static_cast<uint8_t>((flags >> kListRowShift) & 0x1F));
  // A span stored backwards is put in order: 5 to 2 becomes 2 to 5. For a single column the second
  // field is ignored. For all columns the indexes keep their defaults, and WriteList takes a
  // FirstIndex below 0 to mean just that.
  if (columns != kListAllColumns) {
    ref->FirstIndex = std::min(firstCol, columns == kListOneColumn ? firstCol : lastCol);
    ref->LastIndex = std::max(firstCol, columns == kListOneColumn ? firstCol : lastCol);
  }
  t.StructRef = std::move(ref);
}

// Needs a token with a StructRef. The column mode is not stored but derived from the indexes: 3 to
// 3 is one column, 3 to 5 a span. The token takes 14 bytes, the size ReadList's form has with its
// two id bytes.
void WriteList(TTokenWriter& out, const TBaseParsedToken& t) {
  const TStructRef& ref = *t.StructRef;
  uint16_t columns = kListAllColumns;
  if (ref.FirstIndex >= 0)
    columns = ref.LastIndex > ref.FirstIndex ? kListColumnSpan : kListOneColumn;
  const auto cls =
      static_cast<uint16_t>(t.Class() == TTokenClass::None ? TTokenClass::Reference : t.Class());
  out.U8(ptg::Extend);
  out.U8(kListEptg);
  out.U16(ref.ListXti);
  out.U16(static_cast<uint16_t>(columns | (SwapDataAndHeaders(ref.Items) << kListRowShift) |
                                (cls << kListClassShift)));
  out.Bytes(static_cast<uint32_t>(ref.ListId), 4);
  // The fields are unsigned, so the negative indexes of an all-columns reference go out as 0.
  out.U16(static_cast<uint16_t>(std::max(ref.FirstIndex, 0)));
  out.U16(static_cast<uint16_t>(std::max(ref.LastIndex, 0)));
}

// `pivotNames`: the expression is a pivot cache's formula, where fields and items are tokens of
// their own; elsewhere such a token is refused.
void ReadToken(TTokenReader& in, TBaseParsedToken& t, bool pivotNames) {
  // The id is handed to the reader before any operand is read, so that an exception for missing
  // bytes names this token and not the one before.
  t.Ptg = in.U8();
  in.SetToken(t.Ptg);
  if (t.Ptg >= 0x80) throw ETokenException::Unsupported(t.Ptg);
  // Operators carry no data of their own.
  if (ptg::IsBinaryOperator(t.Id()) || ptg::IsUnaryOperator(t.Id())) return;
  switch (t.Id()) {
    case ptg::Exp:
    case ptg::Tbl:
      t.Row1 = in.U16();
      t.Col1 = in.U16();
      return;
    case ptg::Paren:
    case ptg::MissArg:
      return;
    case ptg::Str: {
      // The count is a single byte of characters; bit 0 of the flags that follow says whether each
      // takes one byte or two.
      uint8_t count = in.U8();
      t.StrFlags = in.U8();
      t.Text = in.Chars(count, (t.StrFlags & 1) != 0);
      return;
    }
    case ptg::Extend:
      t.Eptg = in.U8();
      if (t.Eptg == kListEptg) return ReadList(in, t);
      if (!IsPlainExtend(t.Eptg)) throw ETokenException::Unsupported(t.Ptg);
      t.Reserved = in.Bytes(4);
      return;
    case ptg::Attr:
      t.Code = in.U8();
      t.AttrData = in.U16();
      if (t.Code & attr::Choose) {
        // The table holds one offset more than AttrData says: 3 stands for four offsets, eight
        // bytes. The size is checked before the reserve, so a bad count fails at once.
        size_t count = static_cast<size_t>(t.AttrData) + 1;
        if (in.Remaining() < 2 * count) throw ETokenException::Truncated(t.Ptg);
        t.ChooseOffsets.reserve(count);
        for (size_t i = 0; i < count; ++i) t.ChooseOffsets.push_back(in.U16());
      }
      return;
    case ptg::Err:
    case ptg::Bool:
      t.Code = in.U8();
      return;
    case ptg::Int:
      t.IntValue = in.U16();
      return;
    case ptg::Num:
      // Kept as bits, not as a double, so the number writes back exactly as it was read.
      t.NumBits = in.Bytes(8);
      return;
    case ptg::Array:
      // These seven bytes are mere filler in the expression; the array's dimensions and values lie
      // behind it and are fetched by ReadExtra.
      t.Reserved = in.Bytes(7);
      return;
    case ptg::Func:
      t.FuncWord = in.U16();
      return;
    case ptg::FuncVar:
      t.ArgByte = in.U8();
      t.FuncWord = in.U16();
      return;
    case ptg::Name:
      t.NameIndex = in.U16();
      t.Reserved = in.U16();
      return;
    case ptg::Ref:
    case ptg::RefErr:
    case ptg::RefN:
      t.Row1 = in.U16();
      t.Col1 = in.U16();
      return;
    case ptg::Area:
    case ptg::AreaErr:
    case ptg::AreaN:
      t.Row1 = in.U16();
      t.Row2 = in.U16();
      t.Col1 = in.U16();
      t.Col2 = in.U16();
      return;
    case ptg::MemArea:
    case ptg::MemErr:
    case ptg::MemNoMem:
      // Cce is stored but not used to skip anything: the tokens it spans are read one by one by
      // the loop in ParseTokens.
      t.Reserved = in.Bytes(4);
      t.Cce = in.U16();
      return;
    case ptg::MemFunc:
    case ptg::MemAreaN:
    case ptg::MemNoMemN:
      t.Cce = in.U16();
      return;
    case ptg::NameX:
      t.Xti = in.U16();
      t.NameIndex = in.U16();
      t.Reserved = in.U16();
      return;
    case ptg::SxName:
      if (!pivotNames) throw ETokenException::Unsupported(t.Ptg);
      t.PivotName = static_cast<uint32_t>(in.Bytes(4));
      return;
    case ptg::Ref3d:
    case ptg::RefErr3d:
      t.Xti = in.U16();
      t.Row1 = in.U16();
      t.Col1 = in.U16();
      return;
    case ptg::Area3d:
    case ptg::AreaErr3d:
      t.Xti = in.U16();
      t.Row1 = in.U16();
      t.Row2 = in.U16();
      t.Col1 = in.U16();
      t.Col2 = in.U16();
      return;
    default:
      // The size of an unknown token is unknown too, so there is no way to step over it and go on.
      throw ETokenException::Unsupported(t.Ptg);
  }
}

// ---- between BIFF8's grid (65536 x 256) and the sheet's (1048576 x 16384)

constexpr uint32_t kGridLastRow = static_cast<uint32_t>(TVzConsts::Get_Max_Rows());
constexpr int32_t kGridLastCol = TVzConsts::Get_Max_Columns();

bool IsOffsetForm(uint8_t id) { return id == ptg::RefN || id == ptg::AreaN; }
bool IsLiveArea(uint8_t id) { return id == ptg::Area || id == ptg::AreaN || id == ptg::Area3d; }
// The error forms are left out on purpose: their row and column fields mean nothing, so they are
// neither widened nor narrowed and write back as read.
bool IsLiveReference(uint8_t id) {
  return id == ptg::Ref || id == ptg::RefN || id == ptg::Ref3d || IsLiveArea(id);
}

// Bits 8-13 of a BIFF8 column word: unused, as BIFF8 has 256 columns, but kept as read (in the
// token's reserved bytes) so that what was read writes back as it was.
constexpr uint16_t kBiff8UnusedColBits = 0x3F00;

// The token in the sheet's grid: relative parts of ptgRefN/AreaN become signed offsets; an area
// over all BIFF8 rows (columns) becomes an area over all of the sheet's, as whole columns (rows)
// are everywhere else in the model.
void WidenFromBiff8(TBaseParsedToken& t) {
  const uint8_t id = t.Id();
  if (!IsLiveReference(id)) return;
  // `shift` gives each corner its own byte of Reserved: a first column word of 0x0105 leaves 0x01
  // in byte 0 and 0x0005 as the column. The spare bits must go before the sign extension, because
  // in the sheet's grid they belong to the column number.
  auto widen = [&](uint32_t& row, uint16_t& colWord, int shift) {
    t.Reserved |= static_cast<uint64_t>((colWord & kBiff8UnusedColBits) >> 8) << shift;
    colWord = static_cast<uint16_t>(colWord & ~kBiff8UnusedColBits);
    if (!IsOffsetForm(id)) return;
    // A relative part of an offset form is signed. Row 0xFFFF, one row up, becomes 0xFFFFFFFF, and
    // column 0xFF, one column to the left, becomes 0x3FFF, which is -1 in the 14 column bits.
    if (colWord & refbits::RowRel) row = static_cast<uint32_t>(static_cast<int16_t>(row));
    if (colWord & refbits::ColRel)
      colWord = static_cast<uint16_t>(
          (colWord & refbits::Flags) |
          (static_cast<int8_t>(colWord & 0xFF) & static_cast<int32_t>(refbits::ColMask)));
  };
  widen(t.Row1, t.Col1, 0);
  if (!IsLiveArea(id)) return;
  widen(t.Row2, t.Col2, 8);
  // Rows 0 to 65535 become 0 to 1048575. Ends with a relative flag are left alone, since in an
  // offset form they hold distances and not the edge of the grid.
  if (!t.RowRel() && !t.LastRowRel() && t.Row1 == 0 && t.Row2 == TVzConsts::kXlsLastRow)
    t.Row2 = kGridLastRow;
  if (!t.ColRel() && !t.LastColRel() && t.Col() == 0 && t.LastCol() == TVzConsts::kXlsLastCol)
    t.SetLastCol(kGridLastCol);
}

// The error token of the same class and size for a reference BIFF8 cannot hold.
TBaseParsedToken ErrorForm(const TBaseParsedToken& t) {
  // Keeping the class bits (0x60) matters to the function that takes the operand: a value-class
  // ptgRef3d, 0x5A, becomes 0x5C. Keeping the size means that jumps across the token still land
  // where they did. The coordinates are dropped.
  TBaseParsedToken e;
  uint8_t id = ptg::RefErr;
  switch (t.Id()) {
    case ptg::Area:
    case ptg::AreaN:
      id = ptg::AreaErr;
      break;
    case ptg::Ref3d:
      id = ptg::RefErr3d;
      break;
    case ptg::Area3d:
      id = ptg::AreaErr3d;
      break;
    default:
      break;
  }
  e.Ptg = static_cast<uint8_t>((id & 0x1F) | (t.Ptg & 0x60));
  e.Xti = t.Xti;
  return e;
}

// The token as BIFF8 stores it. An area that reaches past BIFF8's last row (column) from inside
// its grid ends at BIFF8's last one, as a whole column (row) does: an XLS sheet has no cells
// past it, and an area of a sheet read from XLS whose end rows were pushed along by inserted rows
// keeps what it covered. Any other reference past BIFF8's grid, an area wholly past it among
// them, or an offset BIFF8's fields cannot hold, becomes #REF! rather than a wrong cell. Only an
// offset end tells nothing of where it lies; a relative end of any other form is a coordinate.
TBaseParsedToken NarrowToBiff8(const TBaseParsedToken& t) {
  // Works on the copy `n` but compares with `t`, so narrowing one end does not change what the
  // other end is measured against.
  const uint8_t id = t.Id();
  const bool area = IsLiveArea(id);
  const bool offsets = IsOffsetForm(id);
  TBaseParsedToken n = t;
  auto narrowRow = [&](uint32_t& row, bool rel, uint32_t other, bool otherRel) {
    if (offsets && rel) {
      // Rows hold offsets as signed numbers in an unsigned field: 0xFFFFFFFF is -1 and goes out as
      // 0xFFFF. Beyond 16 bits the offset would point to another row, so the reference is given
      // up.
      const int32_t offset = static_cast<int32_t>(row);
      if (offset < -32768 || offset > 32767) return false;
      row = static_cast<uint16_t>(offset);
      return true;
    }
    // Rows 10 to 70000 end at 65535. With rows 70000 to 80000 the first end is the smaller one and
    // is not cut, so it fails the test below and the whole area becomes #REF!.
    if (area && row > TVzConsts::kXlsLastRow && row >= other &&
        ((offsets && otherRel) || other <= TVzConsts::kXlsLastRow))
      row = TVzConsts::kXlsLastRow;
    return row <= TVzConsts::kXlsLastRow;
  };
  auto narrowCol = [&](uint16_t& colWord, bool rel, int32_t other, bool otherRel, int shift) {
    int32_t col = colWord & refbits::ColMask;
    if (offsets && rel) {
      // Undoes the 14-bit form: 0x3FFF lies in the upper half, so it is -1 and is stored as 0xFF.
      // BIFF8 has eight bits for it, hence -128 to 127.
      const int32_t offset = col > refbits::ColMask / 2 ? col - (refbits::ColMask + 1) : col;
      if (offset < -128 || offset > 127) return false;
      col = offset & 0xFF;
    } else {
      if (area && col > TVzConsts::kXlsLastCol && col >= other &&
          ((offsets && otherRel) || other <= TVzConsts::kXlsLastCol))
        col = TVzConsts::kXlsLastCol;
      if (col > TVzConsts::kXlsLastCol) return false;
    }
    // Puts back the spare bits WidenFromBiff8 set aside; `shift` must name the same byte of
    // Reserved for the same corner as it does there.
    colWord = static_cast<uint16_t>((colWord & refbits::Flags) | col |
                                    (((t.Reserved >> shift) & 0x3F) << 8));
    return true;
  };
  n.Reserved = 0;
  // One part that does not fit turns the whole token into an error, because a half-narrowed
  // reference would point at the wrong cells.
  bool ok = narrowRow(n.Row1, t.RowRel(), t.Row2, t.LastRowRel()) &&
            narrowCol(n.Col1, t.ColRel(), t.LastCol(), t.LastColRel(), 0);
  if (ok && area)
    ok = narrowRow(n.Row2, t.LastRowRel(), t.Row1, t.RowRel()) &&
         narrowCol(n.Col2, t.LastColRel(), t.Col(), t.ColRel(), 8);
  return ok ? n : ErrorForm(t);
}

// Called for every token in list order. The extra data carries no ids, so order is the one thing
// that ties a block to its token; tokens without extra data read nothing.
void ReadExtra(TTokenReader& in, TBaseParsedToken& t) {
  in.SetToken(t.Ptg);
  if (t.Id() == ptg::Array) {
    auto& a = t.ArrayData;
    // Both dimensions are stored less one: a byte of 0 is one column and 255 is 256.
    a.Cols = in.U8() + 1;
    a.Rows = in.U16() + 1;
    // Every value takes at least 4 bytes: the count cannot claim more than the bytes left.
    size_t count = static_cast<size_t>(a.Cols) * static_cast<size_t>(a.Rows);
    if (count > in.Remaining() / 4) throw ETokenException::Truncated(t.Ptg);
    a.Items.resize(count);
    for (auto& item : a.Items) {
      item.Type = in.U8();
      switch (item.Type) {
        case 0x00:
        case 0x01:
        case 0x04:
        case 0x10: {
          // Kinds other than text fill eight bytes whatever they hold. They are kept raw, so bytes
          // that carry no meaning also survive a round trip.
          uint64_t raw = in.Bytes(8);
          for (int i = 0; i < 8; ++i) item.Raw[i] = static_cast<uint8_t>(raw >> (8 * i));
          break;
        }
        case 0x02: {
          // Here the character count has 16 bits, against 8 for a string token in the expression.
          uint16_t count16 = in.U16();
          item.StrFlags = in.U8();
          item.Text = in.Chars(count16, (item.StrFlags & 1) != 0);
          break;
        }
        default:
          throw ETokenException::Unsupported(t.Ptg);
      }
    }
  } else if (t.Id() == ptg::MemArea) {
    // Each rectangle takes eight bytes, checked before the resize. The related ptgMemErr and
    // ptgMemNoMem have no such list.
    uint16_t count = in.U16();
    if (static_cast<size_t>(count) * 8 > in.Remaining()) throw ETokenException::Truncated(t.Ptg);
    t.MemAreas.resize(count);
    for (auto& r : t.MemAreas) {
      r.FirstRow = in.U16();
      r.LastRow = in.U16();
      r.FirstCol = in.U16();
      r.LastCol = in.U16();
    }
  }
}

// The mirror of ReadToken: fields must go out in the order they are read there. Rows are cut to 16
// bits, so a live reference has to pass through NarrowToBiff8 first, as WriteToken sees to.
void WriteTokenBytes(TTokenWriter& out, const TBaseParsedToken& t) {
  out.U8(t.Ptg);
  switch (t.Id()) {
    case ptg::Exp:
    case ptg::Tbl:
    case ptg::Ref:
    case ptg::RefErr:
    case ptg::RefN:
      out.U16(static_cast<uint16_t>(t.Row1));
      out.U16(t.Col1);
      return;
    case ptg::Str:
      out.U8(static_cast<uint8_t>(t.Text.size()));
      out.U8(t.StrFlags);
      out.Chars(t.Text, (t.StrFlags & 1) != 0);
      return;
    case ptg::Extend:
      out.U8(t.Eptg);
      out.Bytes(t.Reserved, 4);
      return;
    case ptg::Attr:
      out.U8(t.Code);
      out.U16(t.AttrData);
      // Writes as many offsets as the list holds; a reader will expect AttrData + 1 of them.
      if (t.Code & attr::Choose)
        for (uint16_t offset : t.ChooseOffsets) out.U16(offset);
      return;
    case ptg::Err:
    case ptg::Bool:
      out.U8(t.Code);
      return;
    case ptg::Int:
      out.U16(t.IntValue);
      return;
    case ptg::Num:
      out.Bytes(t.NumBits, 8);
      return;
    case ptg::Array:
      out.Bytes(t.Reserved, 7);
      return;
    case ptg::Func:
      out.U16(t.FuncWord);
      return;
    case ptg::FuncVar:
      out.U8(t.ArgByte);
      out.U16(t.FuncWord);
      return;
    case ptg::Name:
      out.U16(t.NameIndex);
      out.Bytes(t.Reserved, 2);
      return;
    case ptg::Area:
    case ptg::AreaErr:
    case ptg::AreaN:
      out.U16(static_cast<uint16_t>(t.Row1));
      out.U16(static_cast<uint16_t>(t.Row2));
      out.U16(t.Col1);
      out.U16(t.Col2);
      return;
    case ptg::MemArea:
    case ptg::MemErr:
    case ptg::MemNoMem:
      out.Bytes(t.Reserved, 4);
      out.U16(t.Cce);
      return;
    case ptg::MemFunc:
    case ptg::MemAreaN:
    case ptg::MemNoMemN:
      out.U16(t.Cce);
      return;
    case ptg::NameX:
      out.U16(t.Xti);
      out.U16(t.NameIndex);
      out.Bytes(t.Reserved, 2);
      return;
    case ptg::SxName:
      out.Bytes(t.PivotName, 4);
      return;
    case ptg::Ref3d:
    case ptg::RefErr3d:
      out.U16(t.Xti);
      out.U16(static_cast<uint16_t>(t.Row1));
      out.U16(t.Col1);
      return;
    case ptg::Area3d:
    case ptg::AreaErr3d:
      out.U16(t.Xti);
      out.U16(static_cast<uint16_t>(t.Row1));
      out.U16(static_cast<uint16_t>(t.Row2));
      out.U16(t.Col1);
      out.U16(t.Col2);
      return;
    // Operators, parentheses and missing arguments consist of their id alone.
    default:
      return;
  }
}

// The table test comes first because such a token carries an area's id and would otherwise be
// written as plain cells.
void WriteToken(TTokenWriter& out, const TBaseParsedToken& t) {
  if (t.IsBiff8List())
    WriteList(out, t);
  else if (IsLiveReference(t.Id()))
    WriteTokenBytes(out, NarrowToBiff8(t));
  else
    WriteTokenBytes(out, t);
}

// The mirror of ReadExtra, and like it to be called in token order. Dimensions go out less one, so
// both must be at least 1.
void WriteExtra(TTokenWriter& out, const TBaseParsedToken& t) {
  if (t.Id() == ptg::Array) {
    const auto& a = t.ArrayData;
    out.U8(static_cast<uint8_t>(a.Cols - 1));
    out.U16(static_cast<uint16_t>(a.Rows - 1));
    for (const auto& item : a.Items) {
      out.U8(item.Type);
      if (item.Type == 0x02) {
        out.U16(static_cast<uint16_t>(item.Text.size()));
        out.U8(item.StrFlags);
        out.Chars(item.Text, (item.StrFlags & 1) != 0);
      } else {
        for (uint8_t b : item.Raw) out.U8(b);
      }
    }
  } else if (t.Id() == ptg::MemArea) {
    out.U16(static_cast<uint16_t>(t.MemAreas.size()));
    for (const auto& r : t.MemAreas) {
      out.U16(r.FirstRow);
      out.U16(r.LastRow);
      out.U16(r.FirstCol);
      out.U16(r.LastCol);
    }
  }
}

}  // namespace

namespace {

// `data` holds the expression in the `cce` bytes from `start`, with any extra data right behind.
// `extraConsumed` may be null; otherwise it receives the number of bytes used there, 0 if there
// were none. If a token fails, the exception leaves it unset.
TParsedTokenList ParseTokens(TByteSpan data, int32_t start, int32_t cce, int32_t* extraConsumed,
                             bool pivotNames) {
  // The length is compared with what remains after `start`, not added to it, so the test cannot
  // overflow.
  if (start < 0 || cce < 0 || static_cast<size_t>(start) > data.size() ||
      static_cast<size_t>(cce) > data.size() - static_cast<size_t>(start))
    throw ETokenException::Truncated(0);
  size_t tokenEnd = static_cast<size_t>(start) + static_cast<size_t>(cce);
  TTokenReader in(data, static_cast<size_t>(start), tokenEnd);
  std::vector<TBaseParsedToken> tokens;
  // A rough guess at three bytes a token, to save reallocations; the list may grow past it.
  tokens.reserve(static_cast<size_t>(cce) / 3 + 1);
  std::vector<int32_t> sizes;  // as read, where table references were read
  bool needsExtra = false;
  bool lists = false;
  while (!in.AtEnd()) {
    const size_t at = in.Position();
    // The reference is good until the next emplace_back, which may move the tokens, so it must not
    // outlive this turn of the loop.
    TBaseParsedToken& t = tokens.emplace_back();
    ReadToken(in, t, pivotNames);
    WidenFromBiff8(t);
    needsExtra = needsExtra || t.Id() == ptg::Array || t.Id() == ptg::MemArea;
    lists = lists || t.StructRef != nullptr;
    // Measured on the cursor, because the token no longer shows it: a table reference took 14
    // bytes where the area it became takes 9.
    sizes.push_back(static_cast<int32_t>(in.Position() - at));
  }
  int32_t extra = 0;
  if (needsExtra) {
    // The extra data lies outside `cce`, so this reader is bounded by the end of `data`. The pass
    // waits for the whole expression because its end is where the extra data starts.
    TTokenReader extraIn(data, tokenEnd, data.size());
    for (auto& t : tokens) ReadExtra(extraIn, t);
    extra = static_cast<int32_t>(extraIn.Position() - tokenEnd);
  }
  if (extraConsumed) *extraConsumed = extra;
  TParsedTokenList list(std::move(tokens));
  // Jumps read from the bytes span the sizes as stored; they are recounted for the sizes the
  // tokens have in the list.
  if (lists) list.CountJumpsAgain(sizes, list.TokenSizes(false));
  return list;
}

}  // namespace

TParsedTokenList TFormulaConvertBiff8ToInternal::ParseRPN(TByteSpan data, int32_t start,
                                                          int32_t cce, int32_t* extraConsumed) {
  return ParseTokens(data, start, cce, extraConsumed, false);
}

// For a pivot cache's formula: field and item tokens are accepted, and how much extra data was
// used is not reported.
TParsedTokenList TFormulaConvertBiff8ToInternal::ParsePivotRPN(TByteSpan data, int32_t start,
                                                               int32_t cce) {
  return ParseTokens(data, start, cce, nullptr, true);
}

// Both buffers are emptied first, so whatever they held is lost. They stay separate because the
// length stored with a formula covers the tokens but not the extra data.
void TFormulaConvertInternalToBiff8::GetTokenData(const TParsedTokenList& tokens,
                                                  TBytes& tokenBytes, TBytes& extraBytes) {
  tokenBytes.clear();
  extraBytes.clear();
  tokenBytes.reserve(static_cast<size_t>(tokens.TokenBytesSize()));
  TTokenWriter out(tokenBytes);
  TTokenWriter extra(extraBytes);
  const TParsedTokenList* written = &tokens;
  TParsedTokenList counted;
  // The list is copied only if it holds a table reference, since its jumps must then be recounted
  // for the longer stored form. The caller's list stays as it is, and `counted` has to live as
  // long as `written` points to it.
  if (std::any_of(tokens.Tokens().begin(), tokens.Tokens().end(),
                  [](const TBaseParsedToken& t) { return t.IsBiff8List(); })) {
    counted = tokens;
    counted.CountJumpsAgain(tokens.TokenSizes(false), tokens.TokenSizes(true));
    written = &counted;
  }
  for (const auto& t : written->Tokens()) {
    WriteToken(out, t);
    WriteExtra(extra, t);
  }
}

// Tokens and extra data in one piece, with no mark between them. A caller that has to store the
// expression's length needs the overload with two buffers.
TBytes TFormulaConvertInternalToBiff8::GetTokenData(const TParsedTokenList& tokens) {
  TBytes tokenBytes, extraBytes;
  GetTokenData(tokens, tokenBytes, extraBytes);
  tokenBytes.insert(tokenBytes.end(), extraBytes.begin(), extraBytes.end());
  return tokenBytes;
}

// The context and the cell play no part in the parsing; the caller owns the list returned.
std::unique_ptr<TParsedTokenList> TTokenManipulator::CreateFromBiff8(
    const TFormulaContext& /*context*/, TByteSpan data, int32_t start, int32_t length,
    int32_t /*row*/, int32_t /*col*/, int32_t* extraConsumed) {
  return std::make_unique<TParsedTokenList>(
      TFormulaConvertBiff8ToInternal::ParseRPN(data, start, length, extraConsumed));
}

// Appends a 16-bit length, the tokens and then the extra data, the layout ParseTokens reads. The
// length leaves out the extra data, which a reader finds through the tokens.
void TTokenManipulator::SaveToStream(TBytes& out, const TParsedTokenList& tokens) {
  TBytes tokenBytes, extraBytes;
  TFormulaConvertInternalToBiff8::GetTokenData(tokens, tokenBytes, extraBytes);
  // Tested before anything is appended, so a formula over 65535 bytes leaves `out` untouched. The
  // exception names the first token, as no single one is to blame.
  if (tokenBytes.size() > std::numeric_limits<uint16_t>::max())
    throw ETokenException::Unsupported(tokens.IsEmpty() ? 0 : tokens[0].Ptg);
  TTokenWriter w(out);
  w.U16(static_cast<uint16_t>(tokenBytes.size()));
  out.insert(out.end(), tokenBytes.begin(), tokenBytes.end());
  out.insert(out.end(), extraBytes.begin(), extraBytes.end());
}

int32_t TTokenManipulator::TotalSizeWithArray(const TParsedTokenList& tokens) {
  return tokens.TokenBytesSize() + tokens.ExtraBytesSize();
}

namespace {

// Without a resolver nothing counts as external.
bool IsExternalXti(const IFormulaReferences* refs, int32_t xti) {
  return refs && refs->GetXti(xti).Kind == TXtiInfo::TKind::External;
}

// Net number of values a token leaves on the evaluation stack (pushes minus pops).
int32_t StackEffect(const TBaseParsedToken& t) {
  const TStackUse use = StackUse(t);
  return use.Pushes - use.Pops;
}

// `argCount` must be at least 1. For SUM(1+2,3) the tokens are 1, 2, +, 3 and the function;
// walking back from it the sum goes 1, 0, 1, 2, and the 2 is reached at index 0. Gives -1 if the
// tokens run out first, as in a malformed expression.
int32_t FirstArgumentStart(const TParsedTokenList& tokens, int32_t funcIndex, int32_t argCount) {
  // Every proper tail of a well-formed argument leaves at most nothing on the stack, so walking
  // back the first position where the arguments have produced `argCount` values is the first
  // argument's start.
  int32_t produced = 0;
  for (int32_t i = funcIndex - 1; i >= 0; --i) {
    produced += StackEffect(tokens[i]);
    if (produced == argCount) return i;
  }
  return -1;
}

}  // namespace

bool TTokenManipulator::HasExternRefs(const TParsedTokenList& tokens,
                                      const IFormulaReferences* refs) {
  for (const auto& t : tokens.Tokens())
    if ((t.Is3d() || t.Id() == ptg::NameX) && IsExternalXti(refs, t.Xti)) return true;
  return false;
}

bool TTokenManipulator::HasExternLinks(const TParsedTokenList& tokens,
                                       const IFormulaReferences* refs) {
  return HasExternRefs(tokens, refs);
}

// True if the formula names `sheet` in a 3-D reference or uses a defined name that belongs to it.
// References without a sheet are not considered, nor are those into other workbooks.
bool TTokenManipulator::NamesSheet(const TParsedTokenList& tokens, int32_t sheet,
                                   const IFormulaReferences* refs, const INameRecordList* names) {
  for (const auto& t : tokens.Tokens()) {
    if (t.Is3d() && refs) {
      const TXtiInfo x = refs->GetXti(t.Xti);
      // The two ends may come in either order: a reference from sheet 4 to sheet 2 still covers
      // sheet 3.
      if (x.Kind == TXtiInfo::TKind::Local && std::min(x.FirstSheet, x.LastSheet) <= sheet &&
          std::max(x.FirstSheet, x.LastSheet) >= sheet)
        return true;
    } else if (t.Id() == ptg::Name && names && t.NameIndex >= 1 &&
               t.NameIndex <= names->NameCount() && names->NameSheet(t.NameIndex - 1) == sheet) {
      return true;
    }
  }
  return false;
}

// An add-in function is stored as a call to ExternalCall whose first argument is the function's
// name, a ptgNameX. The id is found by looking that name up in the function table; -1 stands for
// any other token, an unknown name or no resolver.
int32_t TTokenManipulator::AddInFunctionId(const TParsedTokenList& tokens, int32_t funcIndex,
                                           const IFormulaReferences* refs) {
  if (!refs || funcIndex < 0 || funcIndex >= tokens.Get_Count()) return -1;
  const auto& f = tokens[funcIndex];
  if (f.Id() != ptg::FuncVar || f.FunctionId() != fn::ExternalCall || f.ArgCount() < 1) return -1;
  // ArgCount includes the name itself, so the start of the first argument is where the name must
  // be.
  int32_t start = FirstArgumentStart(tokens, funcIndex, f.ArgCount());
  if (start < 0 || tokens[start].Id() != ptg::NameX) return -1;
  UString name = refs->ExternNameText(tokens[start].Xti, tokens[start].NameIndex);
  const TFunctionInfo* info = TFunctionTable::ByName(name);
  return info ? info->Id : -1;
}

// Tries the tokens' own ids first and resolves add-in names only if that fails. Without `refs`
// add-in calls go unnoticed. `functionId` must be a real id, since -1 is what AddInFunctionId
// gives for a call it cannot resolve.
bool TTokenManipulator::HasFunction(const TParsedTokenList& tokens, int32_t functionId,
                                    const IFormulaReferences* refs) {
  if (tokens.HasFunction(functionId)) return true;
  if (!refs) return false;
  for (int32_t i = tokens.Get_Count() - 1; i >= 0; --i)
    if (tokens[i].Id() == ptg::FuncVar && tokens[i].FunctionId() == fn::ExternalCall &&
        AddInFunctionId(tokens, i, refs) == functionId)
      return true;
  return false;
}
