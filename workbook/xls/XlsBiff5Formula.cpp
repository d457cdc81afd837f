/*
 * Rewrites formula token streams between the BIFF2 to BIFF5 layouts and BIFF8. A rewriter converts
 * the tokens one by one into separate buffers, then corrects the jump distances and lengths that
 * changed with the token sizes, and last converts the array constants and cell rectangles stored
 * behind the tokens, in the order of the tokens that own them. On the way to BIFF8, references to
 * other sheets become indexes into an extern-sheet list shared by the formulas of a workbook; that
 * list must later be registered under the same numbers. The converter class wraps a run, keeps its
 * result and copies it out as tokens followed by extra data.
 */
#include "workbook/xls/XlsBiff5Formula.h"

#include <algorithm>
#include <cstring>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsReferences.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/xls/XlsOldFormats.h"

namespace {

constexpr int32_t kMsgInternalError = 0;
constexpr int32_t kMsgFileInvalid = 4;
// Raised with the id of the token that stopped the conversion, or with 0 when the token range
// itself does not fit the data.
constexpr int32_t kMsgTokenNotSupported = 10;

// Token ids (class-free) the rewriting looks at.
namespace tk {
// Ids from 0x20 up are listed without their class, which sits in bits 0x60 of the stored byte: a
// reference stored as 0x44 is looked up as Ref (0x24).
constexpr uint8_t Exp = 0x01, Tbl = 0x02, Str = 0x17, Extend = 0x18, Attr = 0x19, Sheet = 0x1A,
                  EndSheet = 0x1B, Err = 0x1C, Bool = 0x1D, Int = 0x1E, Num = 0x1F, Array = 0x20,
                  Func = 0x21, FuncVar = 0x22, Name = 0x23, Ref = 0x24, Area = 0x25, MemArea = 0x26,
                  MemErr = 0x27, MemNoMem = 0x28, MemFunc = 0x29, RefErr = 0x2A, AreaErr = 0x2B,
                  RefN = 0x2C, AreaN = 0x2D, MemAreaN = 0x2E, MemNoMemN = 0x2F, NameX = 0x39,
                  Ref3d = 0x3A, Area3d = 0x3B, RefErr3d = 0x3C, AreaErr3d = 0x3D;
}  // namespace tk

// The attribute codes whose data word leads to distances inside the stream. The data of other
// codes is copied as a plain word.
constexpr uint8_t kAttrIf = 0x02, kAttrChoose = 0x04, kAttrSkip = 0x08;
constexpr int32_t kBiff8Layout = 8;

// Stops a conversion at the token (or array value type) that cannot be rewritten.
struct TTokenStop {
  // The token byte as stored, class bits included, except where an array value type or the bare
  // Array id is reported.
  int32_t TokenId;
};

// A bounded cursor: running out of bytes stops at the token being read.
class TCursor {
 public:
  // `begin` must not lie past `end`, nor `end` past the data: Remaining() subtracts unsigned
  // positions and would wrap to a huge count.
  TCursor(TByteSpan data, size_t begin, size_t end) : data_(data), pos_(begin), end_(end) {}
  bool AtEnd() const { return pos_ >= end_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return end_ - pos_; }
  // Names the token to blame if a later read runs out of bytes, so it has to be set before the
  // token's operands are read.
  void SetToken(int32_t token) { token_ = token; }
  uint8_t U8() {
    Need(1);
    return data_[pos_++];
  }
  uint16_t U16() {
    Need(2);
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  // A view of what is left, without moving on. It lets a string's byte length be measured before
  // its bytes are taken.
  TByteSpan Rest() const { return data_.subspan(pos_, end_ - pos_); }
  TByteSpan Bytes(size_t count) {
    Need(count);
    TByteSpan s = data_.subspan(pos_, count);
    pos_ += count;
    return s;
  }

 private:
  // Compares with the bytes left rather than adding to the position, so a large count cannot
  // overflow the test.
  void Need(size_t count) const {
    if (Remaining() < count) throw TTokenStop{token_};
  }
  TByteSpan data_;
  size_t pos_;
  size_t end_;
  int32_t token_ = 0;
};

void PutU8(TBytes& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void PutU16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutZeros(TBytes& out, size_t count) { out.insert(out.end(), count, 0); }
void PutBytes(TBytes& out, TByteSpan bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

UString Decode(TByteSpan bytes, const TEncoding& encoding) {
  UString text;
  StrOps::GetBiff5String(bytes, 0, static_cast<int32_t>(bytes.size()), &encoding, text);
  return text;
}

// Characters in BIFF8 form after their option byte: one byte each when all fit, else UTF-16.
void PutBiff8Chars(TBytes& out, UStringView text) {
  // The option byte is written for an empty text too, since the reader expects it after the
  // character count.
  const bool wide = StrOps::IsWide(text);
  PutU8(out, wide ? 1 : 0);
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c));
    if (wide) out.push_back(static_cast<uint8_t>(c >> 8));
  }
}

// `count` BIFF8 characters from `in` (two bytes each when `wide`, else one) in the older form:
// a count byte, then one byte a character.
void PutBiff5Chars(TCursor& in, TBytes& out, uint16_t count, bool wide) {
  // Taking all the bytes at once stops at a cut-off text before anything is written for it.
  TByteSpan raw = in.Bytes(static_cast<size_t>(count) * (wide ? 2 : 1));
  UString text(count, u'\0');
  for (size_t i = 0; i < count; ++i)
    text[i] = wide ? static_cast<char16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)) : raw[i];
  // The count is stored in one byte, so callers must pass 255 at most: ConvertString reads it from
  // a byte and ConvertArrayString refuses more.
  PutU8(out, count);
  const size_t at = out.size();
  // Room for one byte a character is made first, then filled in place from `at`.
  PutZeros(out, count);
  StrOps::CompressBestUnicode(text, out, static_cast<int64_t>(at));
}

// One cell corner of a reference. For the relative forms (RefN, AreaN) a relative row or column
// is a signed offset from the formula's cell.
struct TCorner {
  int32_t Row = 0;
  int32_t Col = 0;
  bool RowRel = false;
  bool ColRel = false;
};

// Reads the low `bits` bits as a two's complement number. With 14 bits 0x3FFF gives 8191 - 8192 =
// -1, and with 8 bits 0xFE gives 126 - 128 = -2.
int32_t SignExtend(int32_t value, int32_t bits) {
  const int32_t sign = 1 << (bits - 1);
  return (value & (sign - 1)) - (value & sign);
}

// What a byte count inside the stream counts, so it can be recomputed once the converted token
// sizes are known: the value read is a distance from a base position in the source; the field
// at `Field` of the token's output gets the same distance between the converted positions.
struct TFixup {
  size_t Token = 0;       // index of the token holding the field
  size_t Field = 0;       // offset of the 16-bit field in that token's output
  size_t SourceBase = 0;  // source position the distance counts from
  size_t OutBase = 0;     // offset of that position within the token's output
  int32_t Value = 0;      // the distance as read
  int32_t Bias = 0;       // skip jumps count one byte less than they jump
};

enum class TExtraKind : uint8_t { Array, MemArea };

// A source token's range in the input and its converted bytes. `Out` stays empty for a dropped
// token, whose start then maps to the start of whatever follows it.
struct TConvertedToken {
  size_t SourceStart = 0;
  size_t SourceEnd = 0;
  TBytes Out;
};

// One rewriting of a token stream from the layout of `source` (2 to 5, or 8) into BIFF8 or, for
// a BIFF8 source, into BIFF5.
class TTokenRewriter {
 public:
  // `encoding` is kept by reference and must outlive the rewriter. `externSheets` may be null only
  // for a BIFF8 source, which never adds to it. Without `inFile`, or with a negative `sheet` for
  // references to the own sheet, references after a sheet token become error references.
  TTokenRewriter(int32_t source, const TEncoding& encoding, TExternSheetList* externSheets,
                 const TExternSheetInFileList* inFile, int32_t sheet)
      : source_(source),
        toBiff8_(source != kBiff8Layout),
        encoding_(encoding),
        externSheets_(externSheets),
        inFile_(inFile),
        sheet_(sheet) {}

  /// For a BIFF8 source: 3-D references to this workbook's sheets are resolved through
  /// `references` and kept; without it they stop the rewriting.
  TTokenRewriter& WithReferences(const IFormulaReferences* references) {
    references_ = references;
    return *this;
  }

  // Converts the tokens in [start, end) and the extra data that runs from `end` to the end of
  // `data`. The token, fixup and extra lists are not cleared, so a rewriter serves for one run.
  void Run(TByteSpan data, size_t start, size_t end, TBytes& tokensOut, TBytes& extraOut) {
    TCursor in(data, start, end);
    while (!in.AtEnd()) {
      TConvertedToken t;
      t.SourceStart = in.Position();
      ReadToken(in, t.Out);
      t.SourceEnd = in.Position();
      tokens_.push_back(std::move(t));
    }
    // Distances can point forward, so they are corrected only when every token has its final size,
    // and before the buffers are joined.
    ApplyFixups(end);
    for (const auto& t : tokens_) PutBytes(tokensOut, t.Out);
    // Extra data carries no tag telling which token it belongs to. Only the order of the tokens
    // tells, so it is read in the order the tokens were queued. Bytes left over at the end are
    // ignored.
    TCursor extra(data, end, data.size());
    for (const auto& [kind, token] : extras_) {
      extra.SetToken(token);
      if (kind == TExtraKind::Array)
        ConvertArray(extra, extraOut);
      else
        ConvertMemAreas(extra, extraOut, token);
    }
  }

 private:
  // These layouts mark references to other sheets with a pair of sheet tokens around them instead
  // of 3-D tokens.
  bool Old() const { return source_ < 5; }  // BIFF2 to BIFF4

  void ReadToken(TCursor& in, TBytes& out) {
    const uint8_t t = in.U8();
    in.SetToken(t);
    // Bit 0x80 belongs to neither the id nor the class, so such a byte would be mistaken for
    // another token once masked.
    if (t >= 0x80) throw TTokenStop{t};
    // Splits the byte into id and class: 0x5A gives id 0x3A (Ref3d) and class 0x40. Ids below 0x20
    // have no class and are taken whole.
    const uint8_t id = t < 0x20 ? t : static_cast<uint8_t>((t & 0x1F) | 0x20);
    const uint8_t cls = static_cast<uint8_t>(t & 0x60);
    // Puts another id into the class of the token read, so that a replacement is evaluated the
    // same way: class 0x40 with RefErr (0x2A) gives 0x4A.
    auto classed = [cls](uint8_t base) { return static_cast<uint8_t>(cls | (base & 0x1F)); };
    // These are a single byte in every layout and pass through unchanged.
    if (id >= 0x03 && id <= 0x16) {  // operators, parenthesis, missing argument
      PutU8(out, t);
      return;
    }
    switch (id) {
      case tk::Exp:
      case tk::Tbl:
        if (!toBiff8_) throw TTokenStop{t};
        PutU8(out, t);
        PutU16(out, in.U16());
        // BIFF2 keeps the column in one byte; BIFF8 needs a word.
        PutU16(out, source_ == 2 ? in.U8() : in.U16());
        return;
      case tk::Str:
        return ConvertString(in, out, t);
      case tk::Attr:
        return ConvertAttr(in, out, t);
      case tk::Sheet:
        // From BIFF5 on other sheets are reached through 3-D tokens, so a sheet token there stops
        // the conversion.
        if (!Old()) throw TTokenStop{t};
        in.Bytes(4);
        // Stays in force for the names and references that follow, until the EndSheet token clears
        // it.
        sheetToken_ = source_ == 2 ? in.U8() : in.U16();
        in.Bytes(1);
        return;  // dropped: the references after it become 3-D
      case tk::EndSheet:
        if (!Old()) throw TTokenStop{t};
        in.Bytes(source_ == 2 ? 2 : 3);
        sheetToken_.reset();
        return;
      case tk::Err:
      case tk::Bool:
        PutU8(out, t);
        PutU8(out, in.U8());
        return;
      case tk::Int:
        PutU8(out, t);
        PutU16(out, in.U16());
        return;
      case tk::Num:
        PutU8(out, t);
        PutBytes(out, in.Bytes(8));
        return;
      case tk::Array:
        // The token holds only unused bytes, seven of them except in BIFF2, which has six and gets
        // one zero more. The values lie behind the token stream and are converted in a second
        // pass.
        PutU8(out, t);
        if (source_ == 2) {
          PutBytes(out, in.Bytes(6));
          PutZeros(out, 1);
        } else {
          PutBytes(out, in.Bytes(7));
        }
        extras_.emplace_back(TExtraKind::Array, t);
        return;
      case tk::Func:
        PutU8(out, t);
        // Function indexes are one byte up to BIFF3 and a word from BIFF4 on.
        PutU16(out, source_ <= 3 ? in.U8() : in.U16());
        return;
      case tk::FuncVar:
        PutU8(out, t);
        PutU8(out, in.U8());
        PutU16(out, source_ <= 3 ? in.U8() : in.U16());
        return;
      case tk::Name: {
        const uint16_t index = in.U16();
        // The filler differs by layout: a BIFF5 name shrinks from 14 bytes after its id to 4 in
        // BIFF8, and grows back the other way.
        in.Bytes(NameFiller(source_));
        if (Old() && sheetToken_) {  // a name of another sheet or file cannot be followed
          PutU8(out, classed(tk::RefErr));
          // The four zero bytes are a BIFF8 row word and column word; only sources older than
          // BIFF5 get here, so the target is BIFF8.
          PutZeros(out, 4);
          return;
        }
        PutU8(out, t);
        PutU16(out, index);
        PutZeros(out, NameFiller(toBiff8_ ? kBiff8Layout : 5));
        return;
      }
      case tk::Ref:
      case tk::RefN:
      case tk::RefErr:
      case tk::Area:
      case tk::AreaN:
      case tk::AreaErr:
        return ConvertReference(in, out, t, id, cls);
      case tk::MemArea:
      case tk::MemErr:
      case tk::MemNoMem:
        PutU8(out, t);
        PutBytes(out, in.Bytes(4));
        // The length that follows counts the bytes of the subexpression after the token, which
        // change size when its tokens are converted.
        AddCceFixup(in, out);
        // Of these three tokens only MemArea has rectangles in the extra data. Queuing the others
        // would shift all later extra data.
        if (id == tk::MemArea) extras_.emplace_back(TExtraKind::MemArea, t);
        return;
      case tk::MemFunc:
      case tk::MemAreaN:
      case tk::MemNoMemN:
        PutU8(out, t);
        AddCceFixup(in, out);
        return;
      case tk::NameX:
        // Only BIFF5 names of this kind can be rewritten. The 24 bytes after the id shrink to 6,
        // of which the name's index word is taken from the source.
        if (source_ != 5) throw TTokenStop{t};
        in.Bytes(10);
        PutU8(out, t);
        PutU16(out, 0);
        PutU16(out, in.U16());
        PutU16(out, 0);
        in.Bytes(12);
        return;
      case tk::Ref3d:
      case tk::Area3d:
      case tk::RefErr3d:
      case tk::AreaErr3d:
        // A BIFF8 source needs its reference index resolved into sheet numbers; a BIFF5 source
        // already holds the sheet numbers.
        if (source_ == kBiff8Layout) return Convert3dToBiff5(in, out, t, id);
        if (source_ != 5) throw TTokenStop{t};
        return Convert3d(in, out, t, id, cls);
      default:
        throw TTokenStop{t};
    }
  }

  // Filler bytes after a name's index word.
  static size_t NameFiller(int32_t layout) {
    switch (layout) {
      case 2:
        return 5;
      case 3:
      case 4:
        return 8;
      case 5:
        return 12;
      default:
        return 2;
    }
  }

  void ConvertString(TCursor& in, TBytes& out, uint8_t t) {
    const uint8_t count = in.U8();
    PutU8(out, t);
    if (toBiff8_) {
      // The count is of characters: a double-byte code page takes more bytes.
      const size_t bytes = XlsOldFormats::ByteLength(encoding_, in.Rest(), 0, count);
      UString text = Decode(in.Bytes(bytes), encoding_);
      // The BIFF8 count is one byte, so a text that decodes to more than 255 UTF-16 units is cut.
      if (text.size() > 255) text.resize(255);
      PutU8(out, static_cast<uint32_t>(text.size()));
      PutBiff8Chars(out, text);
      return;
    }
    // Bit 0 tells two-byte characters from one-byte ones. The older form has no such byte, so it
    // is dropped.
    const uint8_t flags = in.U8();
    const bool wide = (flags & 1) != 0;
    PutBiff5Chars(in, out, count, wide);
  }

  void ConvertAttr(TCursor& in, TBytes& out, uint8_t t) {
    const uint8_t code = in.U8();
    // BIFF2 stores the data, and the jump table entries below, as single bytes.
    const uint16_t data = source_ == 2 ? in.U8() : in.U16();
    PutU8(out, t);
    PutU8(out, code);
    const size_t dataField = out.size();
    PutU16(out, data);
    if (code & kAttrChoose) {
      // The jump table starts right behind the data word and its entries count from its own first
      // byte. The base is therefore taken before the entries are read, in the source and in the
      // output alike.
      const size_t sourceTable = in.Position();
      const size_t outTable = out.size();
      // One entry more than `data` says: with 2 choices there are three, the last leading past the
      // choices.
      for (uint32_t i = 0; i <= data; ++i) {
        const int32_t offset = source_ == 2 ? in.U8() : in.U16();
        AddFixup(out.size(), sourceTable, outTable, offset, 0);
        PutU16(out, static_cast<uint32_t>(offset));
      }
    } else if (code & (kAttrIf | kAttrSkip)) {
      // Both distances count from the end of this token. A skip holds one byte less than it jumps,
      // so a stored 3 leads to the fourth byte after the base.
      AddFixup(dataField, in.Position(), out.size(), data, (code & kAttrIf) ? 0 : 1);
    }
  }

  void AddCceFixup(TCursor& in, TBytes& out) {
    const int32_t cce = source_ == 2 ? in.U8() : in.U16();
    const size_t field = out.size();
    PutU16(out, static_cast<uint32_t>(cce));
    // The length counts from just behind its own field, so both base positions are taken after the
    // field was read and written.
    AddFixup(field, in.Position(), out.size(), cce, 0);
  }

  void AddFixup(size_t field, size_t sourceBase, size_t outBase, int32_t value, int32_t bias) {
    // The current token is appended only after it has been read, so the size of `tokens_` is
    // already its index.
    fixups_.push_back(TFixup{tokens_.size(), field, sourceBase, outBase, value, bias});
  }

  // The converted position of source position `pos`: a token start maps to the start of its
  // conversion; the byte before a token start to the byte before its conversion.
  std::optional<size_t> MapPosition(size_t pos, const std::vector<size_t>& outStarts,
                                    size_t sourceEnd) const {
    auto find = [&](size_t p) -> std::optional<size_t> {
      // The end of the stream is a valid target, as for a jump past the last token, but no token
      // starts there.
      if (p == sourceEnd) return outStarts.back();
      // A binary search works because each token takes at least one byte, which leaves the source
      // starts strictly rising.
      auto it =
          std::lower_bound(tokens_.begin(), tokens_.end(), p,
                           [](const TConvertedToken& t, size_t v) { return t.SourceStart < v; });
      // A position inside a token has no counterpart in the output.
      if (it == tokens_.end() || it->SourceStart != p) return std::nullopt;
      return outStarts[static_cast<size_t>(it - tokens_.begin())];
    };
    if (auto exact = find(pos)) return exact;
    // Tried second, so that a true token start wins over the byte before the next one. The test
    // against 0 keeps the subtraction from wrapping when the tokens before were dropped.
    if (auto next = find(pos + 1); next && *next > 0) return *next - 1;
    return std::nullopt;
  }

  void ApplyFixups(size_t sourceEnd) {
    if (fixups_.empty()) return;
    // Running totals of the converted sizes; the extra last entry is the length of the whole
    // output.
    std::vector<size_t> outStarts(tokens_.size() + 1, 0);
    for (size_t i = 0; i < tokens_.size(); ++i)
      outStarts[i + 1] = outStarts[i] + tokens_[i].Out.size();
    // An If jump of 4 over one BIFF5 reference (4 bytes) must become 5 in BIFF8. With the If token
    // at 0, base and value give target 8, which maps to 9 in the output; less the output base of 4
    // this leaves 5.
    for (const TFixup& f : fixups_) {
      const size_t target =
          f.SourceBase + static_cast<size_t>(f.Value) + static_cast<size_t>(f.Bias);
      const auto mapped = MapPosition(target, outStarts, sourceEnd);
      const size_t base = outStarts[f.Token] + f.OutBase;
      // A target that matches no token boundary, or lies before the base, leaves the field with
      // the source's distance instead of a wrapped one.
      if (!mapped || *mapped < base + static_cast<size_t>(f.Bias)) continue;  // kept as read
      const size_t value = *mapped - base - static_cast<size_t>(f.Bias);
      // The field has only 16 bits; a longer distance is not stored.
      if (value > 0xFFFF) continue;
      TBytes& out = tokens_[f.Token].Out;
      out[f.Field] = static_cast<uint8_t>(value);
      out[f.Field + 1] = static_cast<uint8_t>(value >> 8);
    }
  }

  TCorner ReadCorner(bool relativeForm, uint16_t rowWord, uint16_t colField) const {
    TCorner c;
    if (toBiff8_) {  // row word with the flags, column byte
      // A row word of 0xC004 gives row 4 with both flags set. In a relative form 0xFFFF gives row
      // offset -1, as the low 14 bits are all ones.
      c.RowRel = (rowWord & 0x8000) != 0;
      c.ColRel = (rowWord & 0x4000) != 0;
      c.Row = rowWord & 0x3FFF;
      c.Col = colField & 0xFF;
      // Offsets of the relative forms wrap at 16384 rows: the 14-bit field is signed.
      if (relativeForm && c.RowRel) c.Row = SignExtend(c.Row, 14);
      if (relativeForm && c.ColRel) c.Col = SignExtend(c.Col, 8);
    } else {  // row word, column word with the flags
      // BIFF8 moves the two flags to the column word, which leaves all 16 bits of the row word for
      // the row.
      c.RowRel = (colField & refbits::RowRel) != 0;
      c.ColRel = (colField & refbits::ColRel) != 0;
      c.Row = rowWord;
      c.Col = colField & refbits::ColMask;
      if (relativeForm && c.RowRel) c.Row = SignExtend(c.Row, 16);
      // A column offset is eight bits wide even though the BIFF8 field has room for more.
      if (relativeForm && c.ColRel) c.Col = SignExtend(c.Col & 0xFF, 8);
    }
    return c;
  }

  // Writes a corner in the target layout: BIFF8 row word and column word, or BIFF5 row word and
  // column byte. `last` marks the last row of an area, where a whole column changes height.
  void WriteCorners(TBytes& out, const TCorner* corners, size_t count, bool area, bool relativeForm,
                    uint8_t t) const {
    // Both corners are worked out before anything is written, because the layouts store all rows
    // first and then all columns.
    uint32_t rows[2] = {};
    uint32_t cols[2] = {};
    for (size_t i = 0; i < count; ++i) {
      const TCorner& c = corners[i];
      const bool last = area && i == 1;
      // An offset must not be taken for a row number: 0x3FFF as an offset means one row up, not
      // the last row.
      const bool rowOffset = relativeForm && c.RowRel;
      const bool colOffset = relativeForm && c.ColRel;
      if (toBiff8_) {
        int32_t row = c.Row;
        // The older sheets end at row 0x3FFF and BIFF8 sheets at 0xFFFF, so an area down to the
        // old last row is stretched to the new one. Only the end row is tested, whatever row the
        // area starts at.
        if (!rowOffset && last && row == 0x3FFF) row = 0xFFFF;  // whole column height
        // A negative offset is stored in two's complement: -1 becomes 0xFFFF here, and 0xFF in the
        // column's low byte below, where masking keeps it off the flags.
        rows[i] = static_cast<uint16_t>(row);
        cols[i] = static_cast<uint32_t>(colOffset ? (c.Col & 0xFF) : c.Col) |
                  (c.RowRel ? refbits::RowRel : 0u) | (c.ColRel ? refbits::ColRel : 0u);
      } else {
        int32_t row = c.Row;
        if (rowOffset) {
          // The row field has 14 signed bits in this layout. An offset outside them would come
          // back as a different one, so the conversion stops.
          if (row < -8192 || row > 8191) throw TTokenStop{t};
          row &= 0x3FFF;
        } else if (row > 0x3FFF) {
          // Reverses the stretching above: an area's end at 0xFFFF becomes 0x3FFF, while any other
          // row past 0x3FFF has no place in the older layout.
          if (!(last && row == 0xFFFF)) throw TTokenStop{t};
          row = 0x3FFF;
        }
        // Columns have one byte, signed for offsets and unsigned for plain columns.
        if (colOffset ? (c.Col < -128 || c.Col > 127) : c.Col > 0xFF) throw TTokenStop{t};
        rows[i] =
            static_cast<uint32_t>(row) | (c.RowRel ? 0x8000u : 0u) | (c.ColRel ? 0x4000u : 0u);
        cols[i] = static_cast<uint8_t>(c.Col);
      }
    }
    // An area comes out as first row, last row, first column, last column.
    for (size_t i = 0; i < count; ++i) PutU16(out, rows[i]);
    for (size_t i = 0; i < count; ++i) toBiff8_ ? PutU16(out, cols[i]) : PutU8(out, cols[i]);
  }

  // The corners of a reference or area in the source layout.
  size_t ReadCorners(TCursor& in, bool area, bool relativeForm, TCorner* corners) {
    const size_t count = area ? 2 : 1;
    uint16_t rowWords[2] = {};
    uint16_t colFields[2] = {};
    // Read in the stored order, rows before columns; the corners can be put together only after
    // both.
    for (size_t i = 0; i < count; ++i) rowWords[i] = in.U16();
    for (size_t i = 0; i < count; ++i) colFields[i] = toBiff8_ ? in.U8() : in.U16();
    for (size_t i = 0; i < count; ++i)
      corners[i] = ReadCorner(relativeForm, rowWords[i], colFields[i]);
    return count;
  }

  size_t ReferenceSize(bool area) const {
    // A BIFF8 corner takes 4 bytes and an older one 3, so an area takes 8 or 6.
    return (area ? 2 : 1) * (toBiff8_ ? 4 : 3);  // in the target layout
  }

  void ConvertReference(TCursor& in, TBytes& out, uint8_t t, uint8_t id, uint8_t cls) {
    const bool area = id == tk::Area || id == tk::AreaN || id == tk::AreaErr;
    const bool relativeForm = id == tk::RefN || id == tk::AreaN;
    TCorner corners[2];
    // The operands are read even for an error token, whose corners are not used, to bring the
    // cursor to the next token.
    const size_t count = ReadCorners(in, area, relativeForm, corners);
    const bool error = id == tk::RefErr || id == tk::AreaErr;
    // Between sheet tokens a plain reference gains a 3-D index and grows by two bytes. An error
    // reference points nowhere and stays as it is.
    if (Old() && sheetToken_ && !error) {  // a reference to another sheet or file
      const int32_t xti = ResolveSheetToken();
      if (xti < 0) {
        // The replacement keeps the class and the reference or area shape, so the formula around
        // it still parses.
        PutU8(out, static_cast<uint8_t>(cls | ((area ? tk::AreaErr : tk::RefErr) & 0x1F)));
        PutZeros(out, ReferenceSize(area));
        return;
      }
      PutU8(out, static_cast<uint8_t>(cls | ((area ? tk::Area3d : tk::Ref3d) & 0x1F)));
      PutU16(out, static_cast<uint32_t>(xti));
      WriteCorners(out, corners, count, area, relativeForm, t);
      return;
    }
    PutU8(out, t);
    if (error) {
      PutZeros(out, ReferenceSize(area));
      return;
    }
    WriteCorners(out, corners, count, area, relativeForm, t);
  }

  // The extern-sheet entry of the sheet token in force, or -1 when it names an add-in or
  // nothing that can be followed.
  int32_t ResolveSheetToken() {
    const int32_t index = static_cast<int32_t>(*sheetToken_) - 1;  // the token counts from 1
    // Without the file's own sheet list, or for an add-in, there is no sheet to point at and the
    // caller writes an error reference.
    if (!inFile_ || !inFile_->InBounds(index) || inFile_->IsAddin(index)) return -1;
    if (inFile_->IsRefToLocalSheet(index))
      return sheet_ >= 0 ? externSheets_->AddExternSheet(sheet_, sheet_) : -1;
    // These files name a document rather than a sheet in it, so the sheet name is derived from the
    // file name and serves as both first and last sheet.
    const UString sheetName = inFile_->SheetName(index);
    return externSheets_->AddExternSheet(inFile_->FileName(index), sheetName, sheetName);
  }

  void Convert3d(TCursor& in, TBytes& out, uint8_t t, uint8_t id, uint8_t cls) {
    const bool area = id == tk::Area3d || id == tk::AreaErr3d;
    // The sign decides: a negative word such as 0xFFFF means this workbook, zero or above another
    // one.
    const int16_t bookIndex = static_cast<int16_t>(in.U16());
    in.Bytes(8);
    const uint16_t first = in.U16();
    const uint16_t last = in.U16();
    TCorner corners[2];
    const size_t count = ReadCorners(in, area, false, corners);
    if (bookIndex >= 0) {  // another workbook: the link is not kept
      PutU8(out, static_cast<uint8_t>(cls | ((area ? tk::AreaErr3d : tk::RefErr3d) & 0x1F)));
      // The index 0xFFFF goes with the error form of the token, and no entry is added to the
      // extern-sheet list.
      PutU16(out, 0xFFFF);
      PutZeros(out, ReferenceSize(area));
      return;
    }
    PutU8(out, t);
    // The index written is the position in the shared list. It holds only if AddToReferences later
    // registers the entries under the same numbers.
    PutU16(out, static_cast<uint32_t>(externSheets_->AddExternSheet(first, last)));
    WriteCorners(out, corners, count, area, false, t);
  }

  // A BIFF8 3-D reference in the BIFF5 form: this workbook (a negative book word), 8 zero
  // bytes, the first and last sheet, then the reference. Only references to this workbook's
  // sheets can be written so.
  void Convert3dToBiff5(TCursor& in, TBytes& out, uint8_t t, uint8_t id) {
    const bool area = id == tk::Area3d || id == tk::AreaErr3d;
    const bool error = id == tk::RefErr3d || id == tk::AreaErr3d;
    const uint16_t xti = in.U16();
    TCorner corners[2];
    const size_t count = ReadCorners(in, area, false, corners);
    // Without a resolver the index cannot be turned into sheet numbers, so even an error reference
    // stops here.
    if (!references_) throw TTokenStop{t};
    const TXtiInfo sheets = references_->GetXti(xti);
    // Keeps both sheet numbers within a word and below 0xFFFF.
    constexpr int32_t kMaxSheet = 0xFFFE;
    if (sheets.Kind != TXtiInfo::TKind::Local || sheets.FirstSheet < 0 ||
        sheets.LastSheet < sheets.FirstSheet || sheets.LastSheet > kMaxSheet)
      throw TTokenStop{t};
    PutU8(out, t);
    // Read as a signed word this is -1, the mark for this workbook that Convert3d looks for.
    PutU16(out, 0xFFFF);
    PutZeros(out, 8);
    PutU16(out, static_cast<uint32_t>(sheets.FirstSheet));
    PutU16(out, static_cast<uint32_t>(sheets.LastSheet));
    if (error) {
      PutZeros(out, ReferenceSize(area));
      return;
    }
    WriteCorners(out, corners, count, area, false, t);
  }

  void ConvertArray(TCursor& in, TBytes& out) {
    int32_t cols = 0;
    int32_t rows = 0;
    // The older layouts store the counts themselves, with a column byte of 0 meaning 256, while
    // BIFF8 stores each count less one. An array of 3 columns and 2 rows is 3 and 2 in the older
    // form and 2 and 1 in BIFF8.
    if (toBiff8_) {
      cols = in.U8();
      if (cols == 0) cols = 256;
      rows = in.U16();
    } else {
      cols = in.U8() + 1;
      rows = in.U16() + 1;
    }
    // Zero rows can come only from an older source; less one they would be written as 0xFFFF.
    if (rows == 0 || (!toBiff8_ && cols > 256)) throw TTokenStop{tk::Array};
    // Every value takes at least two bytes: the counts cannot claim more than the bytes left.
    const size_t count = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    // Refuses an absurd size before the loop starts: 256 columns by 1000 rows would need at least
    // 512000 bytes.
    if (count > in.Remaining() / 2) throw TTokenStop{tk::Array};
    if (toBiff8_) {
      PutU8(out, static_cast<uint32_t>(cols - 1));
      PutU16(out, static_cast<uint32_t>(rows - 1));
    } else {
      // 256 columns are stored as 0, as the older reader expects.
      PutU8(out, static_cast<uint32_t>(cols & 0xFF));
      PutU16(out, static_cast<uint32_t>(rows));
    }
    for (size_t i = 0; i < count; ++i) {
      const uint8_t type = in.U8();
      PutU8(out, type);
      switch (type) {
        // Values of these types take eight bytes in both layouts, used or not, and are copied as
        // they are.
        case 0x00:
        case 0x01:
        case 0x04:
        case 0x10:
          PutBytes(out, in.Bytes(8));
          break;
        case 0x02:
          ConvertArrayString(in, out);
          break;
        default:
          // The type is reported in place of a token id. The length of an unknown value is not
          // known, so reading on is impossible.
          throw TTokenStop{type};
      }
    }
  }

  void ConvertArrayString(TCursor& in, TBytes& out) {
    if (toBiff8_) {
      // The older count is one byte and the BIFF8 count a word, so the decoded text needs no
      // cutting here, unlike a string token.
      const uint8_t count = in.U8();
      const UString text =
          Decode(in.Bytes(XlsOldFormats::ByteLength(encoding_, in.Rest(), 0, count)), encoding_);
      PutU16(out, static_cast<uint32_t>(text.size()));
      PutBiff8Chars(out, text);
      return;
    }
    const uint16_t count = in.U16();
    const bool wide = (in.U8() & 1) != 0;
    // The BIFF5 form has a one-byte count. A longer text stops the conversion rather than being
    // shortened.
    if (count > 255) throw TTokenStop{tk::Array};
    PutBiff5Chars(in, out, count, wide);
  }

  void ConvertMemAreas(TCursor& in, TBytes& out, uint8_t t) {
    const uint16_t count = in.U16();
    // A rectangle has two row words and two columns, which are bytes in the older layouts and
    // words in BIFF8.
    const size_t sourceSize = toBiff8_ ? 6 : 8;
    // Checked as a whole, so a false count stops before any rectangle is written.
    if (static_cast<size_t>(count) * sourceSize > in.Remaining()) throw TTokenStop{t};
    PutU16(out, count);
    for (uint16_t i = 0; i < count; ++i) {
      const uint16_t firstRow = in.U16();
      const uint16_t lastRow = in.U16();
      const uint16_t firstCol = toBiff8_ ? in.U8() : in.U16();
      const uint16_t lastCol = toBiff8_ ? in.U8() : in.U16();
      // Such a rectangle cannot be expressed in 16384 rows and 256 columns.
      if (!toBiff8_ && (firstRow > 0x3FFF || lastRow > 0x3FFF || firstCol > 0xFF || lastCol > 0xFF))
        throw TTokenStop{t};
      PutU16(out, firstRow);
      PutU16(out, lastRow);
      toBiff8_ ? PutU16(out, firstCol) : PutU8(out, firstCol);
      toBiff8_ ? PutU16(out, lastCol) : PutU8(out, lastCol);
    }
  }

  int32_t source_;
  // Gives the direction; the layout of the target follows from it, as BIFF8 or BIFF5.
  bool toBiff8_;
  const TEncoding& encoding_;
  // Not owned. Null for a BIFF8 source, whose conversions never reach it.
  TExternSheetList* externSheets_;
  const TExternSheetInFileList* inFile_;
  // The sheet holding the formula, used for references to the own sheet; negative when there is
  // none.
  int32_t sheet_;
  // BIFF8 to BIFF5: resolves the reference indexes of 3-D references (null: none resolve).
  const IFormulaReferences* references_ = nullptr;
  // The number from the last sheet token, counting from 1; empty outside a pair of sheet tokens.
  std::optional<uint16_t> sheetToken_;
  // In source order, which the search in MapPosition relies on.
  std::vector<TConvertedToken> tokens_;
  std::vector<TFixup> fixups_;
  // The tokens that own extra data, in stream order, each with the token byte to report on
  // failure.
  std::vector<std::pair<TExtraKind, uint8_t>> extras_;
};

}  // namespace

// ---- extern-sheet lists ----

bool TExternSheetLocalEntry::LocalEquals(int32_t first, int32_t last) const {
  return first == first_ && last == last_;
}

int32_t TExternSheetLocalEntry::AddReference(int32_t sheetCount, TReferences& references) const {
  return references.AddSheet(sheetCount, first_, last_);
}

bool TExternSheetExternEntry::ExtEquals(UStringView fileName, UStringView firstSheet,
                                        UStringView lastSheet) const {
  // Sheet names must match exactly, while the file name goes through the text comparison for
  // ASCII.
  return rtl::SameTextAscii(fileName, fileName_) && firstSheet == firstSheet_ &&
         lastSheet == lastSheet_;
}

int32_t TExternSheetExternEntry::AddReference(int32_t, TReferences& references) const {
  return references.AddSheetFromExternalFile(fileName_, firstSheet_, lastSheet_);
}

// Returns the entry of an equal range if there is one, so repeated references share an index.
// Entries are only appended, which keeps the indexes already written into formulas valid.
int32_t TExternSheetList::AddExternSheet(int32_t first, int32_t last) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->LocalEquals(first, last)) return static_cast<int32_t>(i);
  entries_.push_back(std::make_unique<TExternSheetLocalEntry>(first, last));
  return Get_Count() - 1;
}

int32_t TExternSheetList::AddExternSheet(UStringView fileName, UStringView firstSheet,
                                         UStringView lastSheet) {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i]->ExtEquals(fileName, firstSheet, lastSheet)) return static_cast<int32_t>(i);
  entries_.push_back(std::make_unique<TExternSheetExternEntry>(
      UString(fileName), UString(firstSheet), UString(lastSheet)));
  return Get_Count() - 1;
}

// Formulas already hold positions in this list, so entry i has to become reference i. If the
// references number an entry otherwise, say because they were not empty before, the formulas would
// point at wrong sheets, and loading stops with message 4.
void TExternSheetList::AddToReferences(int32_t sheetCount, TReferences& references) const {
  for (int32_t i = 0; i < Get_Count(); ++i)
    if (entries_[static_cast<size_t>(i)]->AddReference(sheetCount, references) != i)
      XlsMessages::ThrowException(kMsgFileInvalid);
}

bool TExternSheetInFileList::IsRefToLocalSheet(int32_t index) const {
  if (!InBounds(index)) return false;
  const UString& t = texts_[static_cast<size_t>(index)];
  // The reference is a lone control character with no name after it.
  return t.size() == 1 && (t[0] == 0x02 || t[0] == 0x00);
}

bool TExternSheetInFileList::IsAddin(int32_t index) const {
  if (!InBounds(index)) return false;
  const UString& t = texts_[static_cast<size_t>(index)];
  // An add-in is marked by character 1 followed by a colon, with or without more text behind.
  return t.size() >= 2 && t[0] == 0x01 && t[1] == u':';
}

UString TExternSheetInFileList::FileName(int32_t index) const {
  if (!InBounds(index)) return UString();
  const UString& t = texts_[static_cast<size_t>(index)];
  if (t.empty()) return UString();
  // A leading character below 10 is a marker, not part of the name: character 1 followed by
  // BOOK.XLS gives BOOK.XLS. Only the first one is removed.
  if (t[0] < 10) return t.substr(1);
  return t;
}

UString TExternSheetInFileList::SheetName(int32_t index) const {
  // A text of one character is a bare marker or too short to name a file.
  if (!InBounds(index) || texts_[static_cast<size_t>(index)].size() < 2) return UString();
  UString name = FileName(index);
  // Folders may be separated either way, and an encoded path uses control characters.
  const size_t slash = name.find_last_of(u"\\/:\x01\x02\x03\x04\x05\x06\x07\x08\x09");
  // Folders go before the extension, so that a dot in a folder name is not taken for it:
  // C:\MY.DIR\SALES gives SALES, and C:\DATA\A.B.XLS gives A.B.
  if (slash != UString::npos) name.erase(0, slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != UString::npos) name.erase(dot);
  return name;
}

// ---- the converter ----

void TBiff5FormulaConverter::LoadBiff5(TByteSpan data, int32_t start, int32_t end, int32_t version,
                                       const TEncoding* encoding, TExternSheetList& externSheets,
                                       const TExternSheetInFileList* inFile, int32_t sheet) {
  if (version < 2 || version > 5) XlsMessages::ThrowException(kMsgInternalError);
  // `end` closes the tokens only; whatever follows it in `data` is taken as their extra data.
  if (start < 0 || end < start || static_cast<size_t>(end) > data.size())
    XlsMessages::ThrowException(kMsgTokenNotSupported, {0});
  const TEncoding enc = encoding ? *encoding : TEncoding::Default();
  TBytes tokens;
  TBytes extra;
  try {
    // Sheets met before a token that fails stay in the extern-sheet list.
    TTokenRewriter(version, enc, &externSheets, inFile, sheet)
        .Run(data, static_cast<size_t>(start), static_cast<size_t>(end), tokens, extra);
  } catch (const TTokenStop& stop) {
    XlsMessages::ThrowException(kMsgTokenNotSupported, {stop.TokenId});
  }
  // Stored only after a complete run, so a failed load leaves the earlier result in place.
  tokens_ = std::move(tokens);
  extra_ = std::move(extra);
}

// Reports a token that cannot be rewritten as a return value instead of an exception, so a caller
// can go without the formula. An empty result means success, and on failure the earlier tokens are
// kept.
std::optional<TFormulaErrorValue> TBiff5FormulaConverter::LoadBiff8(
    TByteSpan data, int32_t start, int32_t end, const TEncoding* encoding,
    const IFormulaReferences* references) {
  if (start < 0 || end < start || static_cast<size_t>(end) > data.size())
    return TFormulaErrorValue{0};
  const TEncoding enc = encoding ? *encoding : TEncoding::Default();
  TBytes tokens;
  TBytes extra;
  try {
    // No extern-sheet list is needed, since 3-D references are resolved into sheet numbers. The
    // encoding plays no part in this direction either.
    TTokenRewriter(kBiff8Layout, enc, nullptr, nullptr, -1)
        .WithReferences(references)
        .Run(data, static_cast<size_t>(start), static_cast<size_t>(end), tokens, extra);
  } catch (const TTokenStop& stop) {
    return TFormulaErrorValue{stop.TokenId};
  }
  tokens_ = std::move(tokens);
  extra_ = std::move(extra);
  return std::nullopt;
}

void TBiff5FormulaConverter::CopyToPtr(TMutableByteSpan target, int32_t offset) const {
  // The target has to be sized beforehand, as nothing here grows it.
  if (offset < 0 || static_cast<size_t>(offset) + tokens_.size() + extra_.size() > target.size())
    XlsMessages::ThrowException(kMsgInternalError);
  std::copy(tokens_.begin(), tokens_.end(), target.begin() + offset);
  std::copy(extra_.begin(), extra_.end(),
            target.begin() + offset + static_cast<std::ptrdiff_t>(tokens_.size()));
}

// Returns `head`, a length word, the converted tokens and their extra data. The length field at
// `lengthOffset` is read as one byte when `lengthBytes` is 1 and as a word otherwise, and the
// tokens must follow it directly.
TBytes TBiff5FormulaConverter::ConvertTokens(TByteSpan data, int32_t lengthOffset,
                                             int32_t lengthBytes, TByteSpan head, int32_t version,
                                             const TEncoding* encoding,
                                             TExternSheetList& externSheets,
                                             const TExternSheetInFileList* inFile, int32_t sheet) {
  if (lengthOffset < 0 || static_cast<size_t>(lengthOffset + lengthBytes) > data.size())
    XlsMessages::ThrowException(kMsgFileInvalid);
  const int32_t length = lengthBytes == 1 ? data[static_cast<size_t>(lengthOffset)]
                                          : BitConverter::ToUInt16(data, lengthOffset);
  const size_t start = static_cast<size_t>(lengthOffset + lengthBytes);
  TBytes result(head.begin(), head.end());
  // Everything behind the length field is handed on, because the extra data has no length of its
  // own.
  const TBytes expression = ConvertExpression(data.subspan(start), length, version, encoding,
                                              externSheets, inFile, sheet);
  result.insert(result.end(), expression.begin(), expression.end());
  return result;
}

// The result starts with a length word whatever width the source's length field had, so it fits a
// BIFF8 record as it stands.
TBytes TBiff5FormulaConverter::ConvertExpression(TByteSpan tokensAndExtra, int32_t tokenLength,
                                                 int32_t version, const TEncoding* encoding,
                                                 TExternSheetList& externSheets,
                                                 const TExternSheetInFileList* inFile,
                                                 int32_t sheet) {
  if (tokenLength < 0 || static_cast<size_t>(tokenLength) > tokensAndExtra.size())
    XlsMessages::ThrowException(kMsgFileInvalid);
  TBiff5FormulaConverter converter;
  converter.LoadBiff5(tokensAndExtra, 0, tokenLength, version, encoding, externSheets, inFile,
                      sheet);
  TBytes result;
  // The length counts the tokens alone; the extra data follows uncounted, as it does in the
  // source.
  PutU16(result, static_cast<uint32_t>(converter.Get_Size() - converter.Get_ExtraSize()));
  const size_t at = result.size();
  result.resize(at + static_cast<size_t>(converter.Get_Size()));
  converter.CopyToPtr(result, static_cast<int32_t>(at));
  return result;
}

// The BIFF5 case with a two-byte length, where the bytes before the length field are kept
// unchanged as the head.
TBytes TBiff5FormulaConverter::ConvertTokens(TByteSpan data, int32_t lengthOffset,
                                             const TEncoding* encoding,
                                             TExternSheetList& externSheets) {
  if (lengthOffset < 0 || static_cast<size_t>(lengthOffset) > data.size())
    XlsMessages::ThrowException(kMsgFileInvalid);
  return ConvertTokens(data, lengthOffset, 2, data.first(static_cast<size_t>(lengthOffset)), 5,
                       encoding, externSheets);
}

// ---- Pocket Excel formulas ----

std::optional<TBytes> TPxlFormulaConverter::ToPxl(TByteSpan tokens, TByteSpan extra,
                                                  const IFormulaReferences& references) const {
  // LoadBiff8 looks for the extra data right behind the tokens, so the two are joined first.
  TBytes data(tokens.begin(), tokens.end());
  data.insert(data.end(), extra.begin(), extra.end());
  TBiff5FormulaConverter converter;
  // One token without a BIFF5 form, such as a 3-D reference to another workbook, leaves the whole
  // formula unconverted.
  if (converter.LoadBiff8(data, 0, static_cast<int32_t>(tokens.size()), nullptr, &references))
    return std::nullopt;
  // No length word is written; the bytes are the tokens and then the extra data.
  TBytes out(static_cast<size_t>(converter.Get_Size()));
  converter.CopyToPtr(out, 0);
  return out;
}
