/*
 * Turns a Pocket Excel workbook stream into BIFF8-style records, so that the ordinary workbook
 * loader can read it. LoadPxlWorkbook checks the header and hands the loader to the workbook; each
 * Fill call then takes one record from the stream, and Convert emits its wider BIFF8 counterpart.
 * Records carry no length, so the version set by the first BOF decides the size of each fixed
 * part, and Convert itself must read the text or formula tokens that follow it. The read position,
 * the version, the format counter and the list of referenced sheets are state kept from record to
 * record, so records must be taken in stream order.
 */
#include "workbook/xls/XlsPxlRecordLoader.h"

#include "workbook/core/XlsMessages.h"
#include "workbook/kit/ExcelMetrics.h"
#include "workbook/model/formats/XlsFontRecords.h"
#include "workbook/model/globals/XlsNameRecord.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kMsgPasswordProtected = 5;
constexpr int32_t kMsgEndOfStream = 13;
constexpr int32_t kMsgUnknownVersion = 60;
constexpr int32_t kMsgUnknownRecord = 61;

void PutU16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Overwrites two bytes already in `out`, low byte first, where PutU16 appends them. `out` must
// already reach at + 1, and bits of `v` above 16 are dropped.
void SetU16(TBytes& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Does no bounds check: callers rely on the body having the length BodyLength gives for its type
// and version.
uint16_t U16(TByteSpan body, size_t at) {
  return static_cast<uint16_t>(body[at] | (body[at + 1] << 8));
}

// A Pocket Excel colour byte: the palette from index 8 on, anything above 0x7F automatic.
uint32_t PxlColor(uint8_t value) {
  // The mask wraps the last eight palette values round to 0 to 7: 0x00 gives 8, 0x77 gives 0x7F,
  // 0x78 gives 0 and 0x7F gives 7. Every result fits the seven bits a BIFF8 colour index has.
  return value <= 0x7F ? static_cast<uint32_t>((value + 8) & 0x7F) : 0x40u;
}

}  // namespace

// Tests the first record without reading past a short stream: the BOF type byte, a known version,
// then 0x0005, the workbook globals kind. For version 0x010F the bytes after the type are 0F 01 05
// 00.
bool TPxlRecordLoader::CheckHeader(TByteSpan stream) {
  if (stream.size() < 5 || stream[0] != PxlRecordType::kBof) return false;
  const uint16_t version = U16(stream, 1);
  return (version == 0x0009 || version == 0x010E || version == 0x010F) && U16(stream, 3) == 0x0005;
}

TPxlRecordLoader::TPxlRecordLoader(TByteSpan stream, TWorkbookGlobals& globals, UString fileName)
    : stream_(stream), globals_(globals), fileName_(std::move(fileName)) {}

// Moves past `count` bytes and returns a view of them, not a copy. Since pos_ never passes the
// end, the subtraction cannot wrap; the error reports how many bytes are lacking, so asking for 10
// with 4 left reports 6.
TByteSpan TPxlRecordLoader::Read(size_t count) {
  if (count > stream_.size() - pos_)
    XlsMessages::ThrowException(kMsgEndOfStream,
                                {static_cast<int64_t>(count - (stream_.size() - pos_))});
  TByteSpan bytes = stream_.subspan(pos_, count);
  pos_ += count;
  return bytes;
}

UString TPxlRecordLoader::ReadText(size_t count) {
  // Version 1 texts are ASCII, version 2 texts UTF-16.
  if (version_ == 1) return XlsOldFormats::Decode(Read(count), ascii_);
  // `count` is in characters, so twice as many bytes are taken. A count running past the stream
  // throws here, before the text is allocated.
  TByteSpan bytes = Read(2 * count);
  UString text(count, u'\0');
  for (size_t i = 0; i < count; ++i)
    text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return text;
}

// The size of a record's fixed part after its type byte. Text and tokens that follow are not
// counted, because their lengths stand inside this part; a wrong size here would make Fill take
// data for the next record's type.
size_t TPxlRecordLoader::BodyLength(uint8_t type) const {
  const bool v2 = version_ == 2;
  switch (type) {
    case PxlRecordType::kBlank:
      return 5;
    case PxlRecordType::kNumber:
      return 13;
    case PxlRecordType::kLabel:
    case PxlRecordType::kBoolErr:
      return 7;
    case PxlRecordType::kFormula:
      return 16;
    case PxlRecordType::kString:
      return 2;
    case PxlRecordType::kRow:
      return 8;
    case PxlRecordType::kBof:
    case PxlRecordType::kDefRowHeight:
    case PxlRecordType::kWindow1:
    case PxlRecordType::kCountry:
      return 4;
    case PxlRecordType::kEof:
      return 0;
    case PxlRecordType::kName:
      return v2 ? 7 : 5;
    case PxlRecordType::kSelection:
    case PxlRecordType::kPane:
      return 9;
    case PxlRecordType::kFormat:
      return 1;
    case PxlRecordType::kFilePass:
      return 14;
    case PxlRecordType::kFont:
      return 15;
    case PxlRecordType::kWindow2:
      return v2 ? 5 : 3;
    case PxlRecordType::kCodePage:
    case PxlRecordType::kBoundSheet:
      return 2;
    case PxlRecordType::kDefColWidth:
      return 6;
    case PxlRecordType::kColInfo:
      return v2 ? 9 : 6;
    case PxlRecordType::kXF:
      return 22;
    default:
      // With no length in the record, an unknown type cannot be skipped, so the load stops.
      XlsMessages::ThrowException(kMsgUnknownRecord, {static_cast<int32_t>(type)});
  }
}

// Takes one record and answers false at the end of the stream. Later BOFs, such as those of
// sheets, go the common way through BodyLength and leave the version as it is.
bool TPxlRecordLoader::Fill() {
  if (pos_ >= stream_.size()) return false;
  const uint8_t type = Read(1)[0];
  if (type == PxlRecordType::kBof && version_ == 0) {
    // The first BOF fixes the version, and with it the body lengths.
    TByteSpan body = Read(4);
    switch (U16(body, 0)) {
      case 0x0009:
        version_ = 1;
        break;
      case 0x010E:
      case 0x010F:
        version_ = 2;
        break;
      default:
        XlsMessages::ThrowException(kMsgUnknownVersion);
    }
    Convert(type, body);
    return true;
  }
  // Before the first BOF no body length is known, so any other record in first place is an error.
  if (version_ == 0) XlsMessages::ThrowException(kMsgUnknownVersion);
  Convert(type, Read(BodyLength(type)));
  return true;
}

// Builds the row, column and format index that begin a BIFF8 cell record. The column grows from
// one byte to two, so the head has six bytes while its source has five, and a cell's own data
// starts at body[5].
TBytes TPxlRecordLoader::CellHead(TByteSpan body) const {
  TBytes head;
  PutU16(head, U16(body, 0));  // row
  PutU16(head, body[2]);       // column
  PutU16(head, U16(body, 3));
  return head;
}

void TPxlRecordLoader::Convert(uint8_t type, TByteSpan body) {
  switch (type) {
    case PxlRecordType::kBof: {
      TBytes bof(16, 0);
      // 0x0600 is the BIFF8 version; the substream kind is kept from the source, so globals and
      // sheets stay distinct.
      SetU16(bof, 0, 0x0600);
      SetU16(bof, 2, U16(body, 2));
      SetU16(bof, 4, 0x18D3);  // build
      Emit(BiffId::kBof, std::move(bof));
      return;
    }
    case PxlRecordType::kEof:
      Emit(BiffId::kEof, TBytes());
      return;
    case PxlRecordType::kBlank:
      Emit(BiffId::kBlank, CellHead(body));
      return;
    case PxlRecordType::kNumber: {
      TBytes out = CellHead(body);
      out.insert(out.end(), body.begin() + 5, body.begin() + 13);
      Emit(BiffId::kNumber, std::move(out));
      return;
    }
    case PxlRecordType::kLabel: {
      TBytes out = CellHead(body);
      // The body ends with the character count; the characters follow it in the stream and must be
      // read here.
      XlsOldFormats::AppendBiff8String(out, ReadText(U16(body, 5)), 2);
      Emit(BiffId::kLabel, std::move(out));
      return;
    }
    case PxlRecordType::kBoolErr: {
      TBytes out = CellHead(body);
      out.push_back(body[5]);
      out.push_back(body[6]);
      Emit(0x0205, std::move(out));
      return;
    }
    case PxlRecordType::kString: {
      TBytes out;
      // Version 1 takes the count from the first byte alone, version 2 from both.
      XlsOldFormats::AppendBiff8String(out, ReadText(version_ == 1 ? body[0] : U16(body, 0)), 2);
      Emit(OldBiffId::kString, std::move(out));
      return;
    }
    case PxlRecordType::kFormula: {
      TBytes out = CellHead(body);
      out.insert(out.end(), body.begin() + 5, body.begin() + 13);  // the cached result
      // Clears bits 0x04, 0x20 and 0x80 of the options byte and widens the rest to BIFF8's 16-bit
      // word.
      PutU16(out, body[13] & 0x5B);
      out.insert(out.end(), {0, 0, 0, 0});
      const size_t tokenLength = U16(body, 14);
      // The tokens stand after the fixed part and must be consumed whatever the conversion makes
      // of them, or the next Fill would start inside them.
      const TByteSpan tokens = Read(tokenLength);
      const TBytes expression = TBiff5FormulaConverter::ConvertExpression(
          tokens, static_cast<int32_t>(tokenLength), 5, &encoding_, externSheets_);
      out.insert(out.end(), expression.begin(), expression.end());
      // In virtual mode the cell's text is made before the load ends: the sheets its tokens
      // name must be known by then (the sheet list is complete once cells come).
      if (globals_.VirtualReader) RegisterExternSheets();
      Emit(OldBiffId::kFormula, std::move(out));
      return;
    }
    case PxlRecordType::kRow: {
      TBytes out(16, 0);
      SetU16(out, 0, U16(body, 0));
      // Version 1 stores the height in pixels.
      const uint32_t height = version_ == 1 ? U16(body, 2) * 15u : U16(body, 2);
      SetU16(out, 6, height);
      // Bit 0x20 hides the row and follows the source's flag; 0x40 (height set by hand) and 0x80
      // (the row has its own format) are set for every row.
      out[12] = (body[4] & 0x01) ? 0xE0 : 0xC0;
      SetU16(out, 14, U16(body, 6));
      Emit(OldBiffId::kRow, std::move(out));
      return;
    }
    case PxlRecordType::kBoundSheet: {
      // An options byte, then the name's length as a byte.
      TBytes out(6, 0);
      XlsOldFormats::AppendBiff8String(out, ReadText(body[1]), 1);
      Emit(BiffId::kBoundSheet, std::move(out));
      return;
    }
    case PxlRecordType::kFormat: {
      TBytes out;
      // The record holds only its text, so ids are given by order of arrival; dropping or
      // reordering a format would shift the ids of those after it.
      PutU16(out, static_cast<uint32_t>(nextFormat_++));
      XlsOldFormats::AppendBiff8String(out, ReadText(body[0]), 2);
      Emit(OldBiffId::kFormat, std::move(out));
      return;
    }
    case PxlRecordType::kFont: {
      // The body is the fixed part of a BIFF8 FONT with the name's length last.
      TBytes out(body.begin(), body.begin() + 14);
      // Replaces both bytes of BIFF8's colour index, so the source's byte 5 is not carried over.
      SetU16(out, 4, PxlColor(body[4]));
      XlsOldFormats::AppendBiff8String(out, ReadText(body[14]), 1);
      Emit(OldBiffId::kFont, std::move(out));
      return;
    }
    case PxlRecordType::kXF:
      ConvertXF(body);
      return;
    case PxlRecordType::kName:
      ConvertName(body);
      return;
    case PxlRecordType::kWindow1: {
      TBytes out(18, 0);
      // Shows both scroll bars and the sheet tabs.
      out[8] = 0x38;
      SetU16(out, 10, U16(body, 2));  // active sheet
      SetU16(out, 16, 0x0258);        // tab ratio
      Emit(OldBiffId::kWindow1, std::move(out));
      return;
    }
    case PxlRecordType::kWindow2: {
      TBytes out(18, 0);
      // Gridlines, headings, zero values, the default grid colour and outline symbols are shown.
      uint32_t options = 0x00B6;
      // Version 1 bodies have only three bytes, so the flags at 3 and 4 exist in version 2 alone.
      if (version_ == 2 && body.size() > 3) {
        if (body[3] & 0x08) options |= 0x0008;  // frozen panes
        if (body[4] & 0x01) options |= 0x0100;
      }
      SetU16(out, 0, options);
      SetU16(out, 2, U16(body, 0));
      out[4] = body[2];
      out[6] = 0x40;
      Emit(OldBiffId::kWindow2, std::move(out));
      return;
    }
    case PxlRecordType::kPane: {
      TBytes out(body.begin(), body.end());
      // BIFF8's PANE has ten bytes; the last one is unused.
      out.push_back(0);
      Emit(0x0041, std::move(out));
      return;
    }
    case PxlRecordType::kSelection: {
      TBytes out(15, 0);
      // Pane 3 is the top left one, which is also the only pane of an unsplit window.
      out[0] = 3;
      SetU16(out, 1, U16(body, 6));  // active cell
      out[3] = body[8];
      out[7] = 1;  // one range
      SetU16(out, 9, U16(body, 0));
      SetU16(out, 11, U16(body, 3));
      out[13] = body[2];
      out[14] = body[5];
      Emit(OldBiffId::kSelection, std::move(out));
      return;
    }
    case PxlRecordType::kColInfo:
      ConvertColInfo(body);
      return;
    case PxlRecordType::kDefColWidth: {
      TBytes out;
      PutU16(out, body[3]);
      Emit(0x0055, std::move(out));
      return;
    }
    case PxlRecordType::kDefRowHeight: {
      TBytes out(4, 0);
      out[0] = (body[0] & 0x01) ? 2 : 0;
      SetU16(out, 2, U16(body, 2));
      Emit(OldBiffId::kDefRowHeight, std::move(out));
      return;
    }
    case PxlRecordType::kCodePage:
      Emit(OldBiffId::kCodePage, TBytes(body.begin(), body.end()));
      return;
    case PxlRecordType::kCountry:
      Emit(0x008C, TBytes(body.begin(), body.end()));
      return;
    case PxlRecordType::kFilePass:
      XlsMessages::ThrowException(kMsgPasswordProtected, {fileName_});
    default:
      XlsMessages::ThrowException(kMsgUnknownVersion);
  }
}

// Builds a 20-byte BIFF8 XF. In version 1 the number format, alignment and border bytes stand two
// bytes later than in version 2, which `a` accounts for; the font index is first in both.
void TPxlRecordLoader::ConvertXF(TByteSpan body) {
  const size_t a = version_ == 1 ? 2 : 0;
  TBytes out(20, 0);
  SetU16(out, 0, U16(body, 0));      // font
  SetU16(out, 2, U16(body, a + 2));  // number format
  out[4] = 1;                        // locked, a cell XF of parent 0
  const uint8_t align = body[a + 10];
  // The low four bits are kept, and the vertical alignment goes from counting from 1 to counting
  // from 0: 0x21 becomes 0x11. A stored 0 wraps to 3.
  out[6] = static_cast<uint8_t>((align & 0x0F) | ((((align >> 4) & 0x03) - 1) & 0x03) << 4);
  // Marks all six attribute groups as the cell's own instead of its parent's.
  out[9] = 0xFC;
  // Each border present is a thin line.
  const uint8_t borders = body[a + 11];
  // BIFF8 holds left and right in this byte and top and bottom in the next, four bits each. Source
  // bits 0x01, 0x02, 0x04 and 0x08 are top, left, bottom and right, so 0x05 gives 0x00 here and
  // 0x11 below.
  out[10] = static_cast<uint8_t>(((borders & 0x02) ? 0x01 : 0) | ((borders & 0x08) ? 0x10 : 0));
  out[11] = static_cast<uint8_t>(((borders & 0x01) ? 0x01 : 0) | ((borders & 0x04) ? 0x10 : 0));
  if (version_ == 1) {
    // Automatic colour 0x40 for both sides of the pair: 0x40 + 128 * 0x40 = 0x2040.
    SetU16(out, 12, 0x2040);
    SetU16(out, 14, 0x2040);
  } else {
    SetU16(out, 12, PxlColor(body[17]) + 128 * PxlColor(body[19]));
    SetU16(out, 14, PxlColor(body[16]) + 128 * PxlColor(body[18]));
  }
  if (body[14] != 0xFF) {
    out[17] = 4;  // solid
    // The top bit belongs to the background colour. With 0x20 in the last byte it makes index
    // 0x41, the automatic background, whether or not the cell is filled.
    out[18] = static_cast<uint8_t>(PxlColor(body[14]) | 0x80);
  } else {
    out[18] = 0xC0;
  }
  out[19] = 0x20;
  Emit(OldBiffId::kXF, std::move(out));
}

// Reads the name's text and then its tokens, the order they have in the stream. Version 2 puts two
// bytes, the first holding the hidden flag, before the fields both versions share.
void TPxlRecordLoader::ConvertName(TByteSpan body) {
  const size_t a = version_ == 2 ? 2 : 0;
  const uint8_t nameLength = body[a];
  const uint16_t formulaLength = U16(body, a + 1);
  const uint16_t sheetWord = U16(body, a + 3);
  const bool global = sheetWord == 0xFFFF;
  uint16_t options = 0;
  if (version_ == 2 && (body[0] & 0x01)) options |= 0x0001;  // hidden
  const UString name = ReadText(nameLength);
  // The format keeps no built-in flag: a one-character name of a built-in code (the print area,
  // the print titles, ...) can only be that built-in name, never one a user typed.
  if (TBuiltInNames::IsBuiltIn(name)) options |= TNameOptions::BuiltIn;
  const TByteSpan tokens = Read(formulaLength);
  const TBytes expression = TBiff5FormulaConverter::ConvertExpression(tokens, formulaLength, 5,
                                                                      &encoding_, externSheets_);
  const UString noTexts[4];
  TBytes out =
      XlsOldFormats::Biff8Name(options, 0, name, global ? 0 : sheetWord, expression, noTexts);
  if (!global) SetU16(out, 6, sheetWord);
  Emit(OldBiffId::kName, std::move(out));
}

void TPxlRecordLoader::ConvertColInfo(TByteSpan body) {
  TBytes out(12, 0);
  if (version_ == 1) {
    SetU16(out, 0, U16(body, 0));
    SetU16(out, 2, U16(body, 0));
    // Widths are stored in pixels of the workbook's first font.
    TVzFont font0 = TVzFont::Create();
    // The fonts must have come before the columns; with none loaded yet, the created default font
    // gives the scale.
    if (globals_.Formats.Fonts.Get_Count() > 0)
      font0 = globals_.Formats.Fonts.Get_Item(0)->VzFont();
    // The low 14 bits are the width, and bit 0x4000 of the same word is the hidden flag read
    // below. The small addition keeps a product just under a whole number from being cut to the
    // one below.
    const double width = (U16(body, 2) & 0x3FFF) * TExcelMetrics::ColMult(font0) + 0.00001;
    SetU16(out, 4, static_cast<uint32_t>(std::min(width, 65535.0)));
    SetU16(out, 6, U16(body, 4));
    out[8] = (body[3] & 0x40) ? 1 : 0;
  } else {
    // First column, last column and width already have BIFF8's layout in version 2.
    std::copy(body.begin(), body.begin() + 6, out.begin());
    SetU16(out, 6, U16(body, 6));
    out[8] = body[8] & 0x01;
  }
  Emit(OldBiffId::kColInfo, std::move(out));
}

// Registers the sheets added since the last call, so repeated calls do no work twice. Each must
// get the same index in the workbook's references as in externSheets_; a mismatch stops the load.
void TPxlRecordLoader::RegisterExternSheets() {
  for (; registeredExternSheets_ < externSheets_.Get_Count(); ++registeredExternSheets_) {
    const int32_t index = externSheets_.Get_Item(registeredExternSheets_)
                              .AddReference(globals_.BoundSheets.Get_Count(), globals_.References);
    if (index != registeredExternSheets_) XlsMessages::ThrowException(4);
  }
}

void LoadPxlWorkbook(TByteSpan stream, TWorkbook& workbook, UString fileName) {
  if (!TPxlRecordLoader::CheckHeader(stream)) XlsMessages::ThrowException(4);
  TWorkbookGlobals& globals = workbook.Get_Globals();
  TPxlRecordLoader loader(stream, globals, std::move(fileName));
  workbook.LoadFromStream(loader);
  // Runs after the load, when the number of sheets is final.
  loader.ExternSheets().AddToReferences(globals.BoundSheets.Get_Count(), globals.References);
}
