#include "workbook/xls/Xls2_4RecordLoader.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/cells/XlsColInfo.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kMsgFileInvalid = 4;
constexpr int32_t kMsgEncryptionNotSupported = 54;
constexpr int32_t kBiff8Layout = 8;

void PutU16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(TBytes& out, uint32_t v) {
  PutU16(out, v);
  PutU16(out, v >> 16);
}

TBytes Head(const TBytes& data, size_t count) {
  return TBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
}

bool IsBofId(uint16_t id) { return id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809; }

// Colour indexes of the older palettes: 0x18 and 0x19 were the automatic colours.
uint32_t OldColor(uint32_t index) {
  if (index == 0x18) return 64;
  if (index == 0x19) return 65;
  return index;
}

// One side of an older border: line style and colour index.
struct TOldLine {
  uint32_t Style = 0;
  uint32_t Color = 64;
};

// What a BIFF5 XF record holds, to be written in its 16-byte layout.
struct TBiff5XF {
  uint16_t Font = 0;
  uint16_t Format = 0;
  uint16_t Options = 0;  // protection, style bit, parent
  uint8_t Align = 0x20;  // bottom aligned
  uint8_t Flags = 0;     // orientation and the used-attribute bits
  uint32_t Pattern = 0;
  uint32_t Fg = 64;
  uint32_t Bg = 65;
  TOldLine Top, Left, Bottom, Right;

  TBytes Bytes() const {
    TBytes out;
    PutU16(out, Font);
    PutU16(out, Format);
    PutU16(out, Options);
    out.push_back(Align);
    out.push_back(Flags);
    PutU32(out, (Fg & 0x7F) | (Bg & 0x7F) << 7 | (Pattern & 0x3F) << 16 | (Bottom.Style & 7) << 22 |
                    (Bottom.Color & 0x7F) << 25);
    PutU32(out, (Top.Style & 7) | (Left.Style & 7) << 3 | (Right.Style & 7) << 6 |
                    (Top.Color & 0x7F) << 9 | (Left.Color & 0x7F) << 16 |
                    (Right.Color & 0x7F) << 23);
    return out;
  }

  // The fill word at 6 and the border bytes at 8 of BIFF3 and BIFF4 XFs.
  void ReadOldFillAndBorders(const TBytes& data) {
    const uint16_t fill = BitConverter::ToUInt16(data, 6);
    Pattern = data[6] & 0x3F;
    Fg = OldColor((fill >> 6) & 0x1F);
    Bg = OldColor(data[7] >> 3);
    TOldLine* lines[] = {&Top, &Left, &Bottom, &Right};
    for (size_t i = 0; i < 4; ++i) {
      lines[i]->Style = data[8 + i] & 0x07;
      lines[i]->Color = OldColor(data[8 + i] >> 3);
    }
  }
};

// BIFF2 names of the built-in names and the one-character codes that stand for them.
constexpr const char16_t* kBuiltInNames[] = {
    u"Consolidate_Area", u"Auto_Open",  u"Auto_Close",   u"Extract",  u"Database",
    u"Criteria",         u"Print_Area", u"Print_Titles", u"Recorder", u"Data_Form",
};

// Records that pass as read, and the section the model keeps them in.
enum class TRoute : uint8_t { None, Globals, Sheet };

TRoute PassingRoute(uint16_t id) {
  switch (id) {
    case 0x000C:  // CALCCOUNT
    case 0x000D:  // CALCMODE
    case 0x000F:  // REFMODE
    case 0x0010:  // DELTA
    case 0x0011:  // ITERATION
    case 0x005F:  // SAVERECALC
    case 0x0026:  // LEFTMARGIN
    case 0x0027:  // RIGHTMARGIN
    case 0x0028:  // TOPMARGIN
    case 0x0029:  // BOTTOMMARGIN
    case 0x002A:  // PRINTHEADERS
    case 0x002B:  // PRINTGRIDLINES
    case 0x0081:  // WSBOOL
    case 0x0082:  // GRIDSET
    case 0x0083:  // HCENTER
    case 0x0084:  // VCENTER
    case 0x0055:  // DEFCOLWIDTH
    case 0x0099:  // STANDARDWIDTH
    case 0x0012:  // PROTECT
    case 0x0013:  // PASSWORD
    case 0x0063:  // OBJPROTECT
    case 0x00DD:  // SCENPROTECT
    case OldBiffId::kSelection:
    case 0x0041:  // PANE
    case 0x00A0:  // SCL
    case 0x0080:  // GUTS
    case OldBiffId::kDefRowHeight:
    case 0x00AB:  // GCW
    case BiffId::kBlank:
    case BiffId::kNumber:
    case 0x0205:  // BOOLERR
    case BiffId::kRk:
    case OldBiffId::kRow:
    case OldBiffId::kTable:
      return TRoute::Sheet;
    case 0x000E:  // PRECISION
    case 0x0022:  // DATEMODE
    case 0x0040:  // BACKUP
    case 0x008D:  // HIDEOBJ
    case 0x01B7:  // REFRESHALL
    case 0x0060:  // TEMPLATE
    case 0x0019:  // WINDOWPROTECT
    case 0x0086:  // WRITEPROT
    case 0x01AF:  // PROT4REV
    case 0x01BC:  // PROT4REVPASS
    case 0x0092:  // PALETTE
    case 0x008C:  // COUNTRY
      return TRoute::Globals;
    default:
      return TRoute::None;
  }
}

// Records of the globals when the file holds BIFF8 layouts (a raw stream of version 0x0600).
bool IsGlobalsId(uint16_t id) {
  switch (id) {
    case OldBiffId::kFont:
    case OldBiffId::kXF:
    case OldBiffId::kFormat:
    case OldBiffId::kStyle:
    case OldBiffId::kName:
    case OldBiffId::kWindow1:
    case OldBiffId::kWriteAccess:
    case OldBiffId::kFileSharing:
    case OldBiffId::kCodePage:
      return true;
    default:
      return PassingRoute(id) == TRoute::Globals;
  }
}

}  // namespace

bool TXls2_4RecordLoader::CheckHeader(TByteSpan file, int32_t* version) {
  if (file.size() < 8) return false;
  const uint16_t id = BitConverter::ToUInt16(file, 0);
  const uint16_t size = BitConverter::ToUInt16(file, 2);
  if (size != 4 && size != 6) return false;
  if (file.size() < 4u + size || (id & 0xFF) != 0x09) return false;
  int32_t found = 0;
  switch (id >> 8) {
    case 0x00:
      found = 2;
      break;
    case 0x02:
      found = 3;
      break;
    case 0x04:
      found = 4;
      break;
    case 0x08:
      found = BitConverter::ToUInt16(file, 4);
      break;
    default:
      return false;
  }
  if (BitConverter::ToUInt16(file, 6) != 0x0010) return false;  // a worksheet
  if (version) *version = found;
  return true;
}

TXls2_4RecordLoader::TXls2_4RecordLoader(TByteSpan file, const TEncoding* encoding,
                                         UString sheetName, TWorkbookGlobals& globals)
    : file_(file),
      globals_(globals),
      sheetName_(sheetName.empty() ? UString(u"Sheet") : std::move(sheetName)),
      encoding_(encoding ? *encoding : TEncoding::Default()),
      encodingGiven_(encoding != nullptr) {
  if (!CheckHeader(file_, &version_)) XlsMessages::ThrowException(kMsgFileInvalid);
  // A raw stream of BIFF8 records (BOF version 0x0600) has BIFF8 texts and XFs.
  if (version_ > 4) version_ = version_ == 0x0600 ? kBiff8Layout : 4;
  globals_.XFsInBiff5Layout = version_ != kBiff8Layout;
}

TXls2_4RecordLoader::~TXls2_4RecordLoader() { globals_.XFsInBiff5Layout = false; }

bool TXls2_4RecordLoader::Fill() {
  if (done_) return false;
  done_ = true;
  ReadFile();
  Emit(BiffId::kBof, TBOFRecord::CreateFromBiff5(TBytes{0x00, 0x05, 0x05, 0x00})->Data);
  for (auto& r : globalsRecords_) EmitRecord(std::move(r));
  TBytes bound = {0, 0, 0, 0, 0, 0};
  XlsOldFormats::AppendBiff8String(bound, sheetName_, 1);
  Emit(BiffId::kBoundSheet, std::move(bound));
  Emit(BiffId::kEof, TBytes());
  Emit(BiffId::kBof, TBOFRecord::CreateSheetFromBiff2_4()->Data);
  for (auto& r : sheetRecords_) EmitRecord(std::move(r));
  for (auto& r : columnDefaults_) EmitRecord(std::move(r));
  Emit(BiffId::kEof, TBytes());
  globalsRecords_.clear();
  sheetRecords_.clear();
  columnDefaults_.clear();
  return true;
}

void TXls2_4RecordLoader::ReadFile() {
  TMemoryBiffStream stream(file_);
  TEncryptionData encryption;
  TBinRecordLoader loader(stream, encryption);
  loader.ReadHeader();
  loader.LoadRecord();  // the BOF CheckHeader looked at
  for (;;) {
    // The file is one worksheet closed by its EOF record: running out of bytes before it (a
    // copy or download cut short, perhaps inside a record header) is damage, not the end of the
    // sheet, and loading the cells read so far would pass a part for the whole.
    if (loader.HoldsSyntheticEof()) XlsMessages::ThrowException(kMsgFileInvalid);
    const TRecordHeader header = loader.RecordHeader();
    if (header.Id == BiffId::kFilePass) XlsMessages::ThrowException(kMsgEncryptionNotSupported);
    if (header.Id == BiffId::kContinue) XlsMessages::ThrowException(kMsgFileInvalid);
    TLoadedRecord record = loader.LoadRecord();
    if (record.Id == BiffId::kEof) break;
    // Notes and pictures wait for the sheet; they have no BIFF8 record of their own here.
    if (version_ != kBiff8Layout && objects_.Read(0, record.Id, record, Encoding())) continue;
    if (IsBofId(record.Id)) {
      loader.SkipSection();  // an embedded chart: not read from these files
      continue;
    }
    // FONTCOLOR (and a second font record of some writers) refer to the font just read.
    if (record.Id != OldBiffId::kFontColor && record.Id != OldBiffId::kFontDummy) lastFont_ = -1;
    if (version_ == kBiff8Layout) {
      const uint16_t id = record.Id;
      auto r =
          TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(record.Data), record.Continue));
      (IsGlobalsId(id) ? globalsRecords_ : sheetRecords_).push_back(std::move(r));
      continue;
    }
    Convert(record.Id, record.Data);
  }
  objects_.EndSheet();
}

void TXls2_4RecordLoader::ToGlobals(uint16_t id, TBytes data) {
  globalsRecords_.push_back(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
}

void TXls2_4RecordLoader::ToSheet(uint16_t id, TBytes data) {
  sheetRecords_.push_back(TRecordPtr<TxBaseRecord>(new TxBaseRecord(id, std::move(data))));
}

TBytes TXls2_4RecordLoader::CellHead(uint16_t id, const TBytes& data, size_t& valueAt) const {
  if (id >= 0x0100) {  // BIFF3 and BIFF4: row, column and XF words
    XlsOldFormats::Need(id, data, 6);
    valueAt = 6;
    return Head(data, 6);
  }
  // BIFF2: three attribute bytes whose first holds a 6-bit XF; 63 defers to the IXFE record.
  XlsOldFormats::Need(id, data, 7);
  valueAt = 7;
  const int32_t index = data[4] & 0x3F;
  const int32_t xf = (index == 63 && lastIxfe_ >= 0 ? lastIxfe_ : index) + 2;
  TBytes head = Head(data, 4);
  PutU16(head, static_cast<uint32_t>(xf));
  return head;
}

void TXls2_4RecordLoader::Convert(uint16_t id, const TBytes& data) {
  switch (PassingRoute(id)) {
    case TRoute::Globals:
      ToGlobals(id, data);
      return;
    case TRoute::Sheet:
      ToSheet(id, data);
      return;
    case TRoute::None:
      break;
  }
  TBytes converted;
  if (XlsOldFormats::ConvertTextRecord(id, data, Encoding(), converted)) {
    const bool globals =
        id == OldBiffId::kStyle || id == OldBiffId::kWriteAccess || id == OldBiffId::kFileSharing;
    globals ? ToGlobals(id, std::move(converted)) : ToSheet(id, std::move(converted));
    return;
  }
  size_t valueAt = 0;
  switch (id) {
    case OldBiffId::kBlank2:
      ToSheet(BiffId::kBlank, CellHead(id, data, valueAt));
      return;
    case OldBiffId::kInteger2: {
      TBytes out = CellHead(id, data, valueAt);
      XlsOldFormats::Need(id, data, valueAt + 2);
      // Every 16-bit integer has an RK form: the value shifted, with the integer flag.
      PutU32(out, (static_cast<uint32_t>(BitConverter::ToUInt16(data, 7)) << 2) | 2u);
      ToSheet(BiffId::kRk, std::move(out));
      return;
    }
    case OldBiffId::kNumber2:
    case OldBiffId::kBoolErr2: {
      TBytes out = CellHead(id, data, valueAt);
      const size_t size = id == OldBiffId::kNumber2 ? 8 : 2;
      XlsOldFormats::Need(id, data, valueAt + size);
      out.insert(out.end(), data.begin() + 7, data.begin() + 7 + static_cast<std::ptrdiff_t>(size));
      ToSheet(id == OldBiffId::kNumber2 ? BiffId::kNumber : 0x0205, std::move(out));
      return;
    }
    case OldBiffId::kLabel2:
    case BiffId::kLabel: {
      TBytes out = CellHead(id, data, valueAt);
      XlsOldFormats::AppendBiff8String(
          out,
          XlsOldFormats::ReadString(id, data, valueAt, id == BiffId::kLabel ? 2 : 1, Encoding()),
          2);
      ToSheet(BiffId::kLabel, std::move(out));
      return;
    }
    case OldBiffId::kFormula:
    case OldBiffId::kFormula3:
    case OldBiffId::kFormula4:
      ConvertFormula(id, data);
      return;
    case OldBiffId::kString2: {
      TBytes out;
      XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 0, 1, Encoding()),
                                       2);
      ToSheet(OldBiffId::kString, std::move(out));
      return;
    }
    case OldBiffId::kArray2:
    case OldBiffId::kArray:
      ConvertArray(id, data);
      return;
    case OldBiffId::kTable2:
    case OldBiffId::kTable2b: {
      // The range and the input cells as they stand; the flags say which kind of table it is.
      XlsOldFormats::Need(id, data, 8);
      TBytes out = Head(data, 6);
      const uint16_t flags = id == OldBiffId::kTable2b ? 0x08 : (data[7] ? 0x04 : 0);
      PutU16(out, flags);
      out.insert(out.end(), data.begin() + 8, data.end());
      out.resize(16, 0);
      ToSheet(OldBiffId::kTable, std::move(out));
      return;
    }
    case OldBiffId::kRow2: {
      XlsOldFormats::Need(id, data, 8);
      TBytes out = Head(data, 8);
      PutU32(out, 0);
      const bool formatted = data.size() >= 18 && data[10] == 1;
      PutU16(out, formatted ? 0x0180 : 0x0100);
      PutU16(out, formatted ? BitConverter::ToUInt16(data, 16) & 0x0FFF : 0);
      ToSheet(OldBiffId::kRow, std::move(out));
      return;
    }
    case OldBiffId::kExternSheet:
      externSheetsInFile_.Add(XlsOldFormats::ReadString(id, data, 0, 1, Encoding()));
      return;
    case OldBiffId::kName:
    case OldBiffId::kName3:
      ConvertName(id, data);
      return;
    case OldBiffId::kFormat2:
    case OldBiffId::kFormat: {
      // Older formats are numbered by their place in the file.
      const UString text =
          XlsOldFormats::ReadString(id, data, id == OldBiffId::kFormat ? 2 : 0, 1, Encoding());
      TBytes out;
      PutU16(out, static_cast<uint32_t>(formatCount_++));
      XlsOldFormats::AppendBiff8String(out, text, 2);
      ToGlobals(OldBiffId::kFormat, std::move(out));
      return;
    }
    case OldBiffId::kColWidth: {
      XlsOldFormats::Need(id, data, 4);
      TBytes out;
      PutU16(out, data[0]);
      PutU16(out, data[1]);
      PutU16(out, BitConverter::ToUInt16(data, 2));
      PutU16(out, 0);
      PutU16(out, 0x0002);  // a set width
      PutU16(out, 0);
      ToSheet(OldBiffId::kColInfo, std::move(out));
      return;
    }
    case OldBiffId::kDefRowHeight2: {
      XlsOldFormats::Need(id, data, 2);
      TBytes out;
      PutU16(out, 0);
      PutU16(out, BitConverter::ToUInt16(data, 0) & 0x7FFF);
      ToSheet(OldBiffId::kDefRowHeight, std::move(out));
      return;
    }
    case OldBiffId::kFont:
    case OldBiffId::kFont3:
      ConvertFont(id, data);
      return;
    case OldBiffId::kFontColor:
      if (lastFont_ >= 0 && data.size() >= 2) {
        TBytes& font = globalsRecords_[static_cast<size_t>(lastFont_)]->Data;
        const uint32_t color = OldColor(BitConverter::ToUInt16(data, 0));
        font[4] = static_cast<uint8_t>(color);
        font[5] = static_cast<uint8_t>(color >> 8);
      }
      return;
    case OldBiffId::kWindow1: {
      XlsOldFormats::Need(id, data, 9);
      TBytes out = Head(data, 8);
      PutU16(out, (data[8] & 0x01) | 0x38);
      PutU16(out, 0);    // active sheet
      PutU16(out, 0);    // first visible tab
      PutU16(out, 1);    // selected tabs
      PutU16(out, 600);  // tab ratio
      ToGlobals(id, std::move(out));
      return;
    }
    case OldBiffId::kWindow2v2: {
      XlsOldFormats::Need(id, data, 9);
      // Formulas, grid, headings, frozen panes and zeros, one byte each.
      uint32_t options = 0;
      for (size_t i = 0; i < 5; ++i)
        if (data[i]) options |= 1u << i;
      TBytes out;
      PutU16(out, options);
      PutU16(out, BitConverter::ToUInt16(data, 5));
      PutU16(out, BitConverter::ToUInt16(data, 7));
      out.resize(18, 0);
      out[6] = 0x40;
      ToSheet(OldBiffId::kWindow2, std::move(out));
      return;
    }
    case OldBiffId::kCodePage:
      if (!encodingGiven_ && data.size() >= 2)
        encoding_ = XlsOldFormats::CodePageEncoding(BitConverter::ToUInt16(data, 0));
      return;
    case OldBiffId::kXF2:
    case OldBiffId::kXF3:
    case OldBiffId::kXF4:
      ConvertXF(id, data);
      return;
    case OldBiffId::kIxfe:
      if (data.size() >= 2) lastIxfe_ = BitConverter::ToUInt16(data, 0);
      return;
    case OldBiffId::kColumnDefault:
      ConvertColumnDefault(data);
      return;
    case OldBiffId::kSetup: {
      XlsOldFormats::Need(id, data, 12);
      TBytes out = Head(data, 10);
      PutU16(out, BitConverter::ToUInt16(data, 10) & 0x000F);
      out.resize(34, 0);
      ToSheet(id, std::move(out));
      return;
    }
    default:
      // Records the model has no place for are passed over.
      return;
  }
}

void TXls2_4RecordLoader::ConvertColumnDefault(const TBytes& data) {
  // The first column and the one after the last, then three attribute bytes per column whose
  // first holds the 6-bit XF index; cell XFs count from 2 (see CellHead).
  const uint16_t id = OldBiffId::kColumnDefault;
  XlsOldFormats::Need(id, data, 4);
  const uint16_t first = BitConverter::ToUInt16(data, 0);
  const uint16_t limit = BitConverter::ToUInt16(data, 2);
  if (limit <= first) return;
  XlsOldFormats::Need(id, data, 4 + 3 * static_cast<size_t>(limit - first));
  TBytes out;
  PutU16(out, first);
  for (size_t i = 0; i < static_cast<size_t>(limit - first); ++i) {
    const uint32_t index = data[4 + 3 * i] & 0x3F;
    PutU16(out, index > 0 ? index + 2 : 0);
  }
  columnDefaults_.push_back(TRecordPtr<TxBaseRecord>(
      new TColumnDefaultRecord(TColumnDefaultRecord::kId, std::move(out))));
}

void TXls2_4RecordLoader::ConvertFormula(uint16_t id, const TBytes& data) {
  size_t valueAt = 0;
  TBytes head = CellHead(id, data, valueAt);
  if (id == OldBiffId::kFormula) {
    // BIFF2: the value and the recalculation byte follow the attributes; the length is a byte.
    XlsOldFormats::Need(id, data, 17);
    head.insert(head.end(), data.begin() + 7, data.begin() + 16);
    head.push_back(0);
  } else {
    XlsOldFormats::Need(id, data, 18);
    head.insert(head.end(), data.begin() + 6, data.begin() + 16);
  }
  PutU32(head, 0);  // the chain word of BIFF8
  ToSheet(OldBiffId::kFormula, TBiff5FormulaConverter::ConvertTokens(
                                   data, 16, id == OldBiffId::kFormula ? 1 : 2, head, version_,
                                   &Encoding(), externSheets_, &externSheetsInFile_, 0));
}

void TXls2_4RecordLoader::ConvertArray(uint16_t id, const TBytes& data) {
  const size_t headSize = id == OldBiffId::kArray2 ? 7 : 8;
  XlsOldFormats::Need(id, data, headSize + 1);
  TBytes head = Head(data, headSize);
  head.resize(12, 0);
  ToSheet(OldBiffId::kArray,
          TBiff5FormulaConverter::ConvertTokens(
              data, static_cast<int32_t>(headSize), id == OldBiffId::kArray2 ? 1 : 2, head,
              version_, &Encoding(), externSheets_, &externSheetsInFile_, 0));
}

void TXls2_4RecordLoader::ConvertName(uint16_t id, const TBytes& data) {
  const bool biff2 = id == OldBiffId::kName;
  XlsOldFormats::Need(id, data, biff2 ? 5 : 6);
  uint16_t options = 0;
  uint8_t shortcut = 0;
  if (biff2) {
    const uint8_t flags = data[0];
    const uint8_t command = data[1];
    if (flags & 0x02) options |= command == 1 ? 0x000A : 0x0008;
    if (flags & 0x04) options |= 0x0010;
    if (data[2] != 0 && (flags & 0x02) && command != 1) shortcut = data[2];
  } else {
    options = data[0];
    shortcut = data[2];
  }
  const size_t nameAt = biff2 ? 5 : 6;
  const size_t tokenLength = biff2 ? data[4] : BitConverter::ToUInt16(data, 4);
  const size_t nameBytes = XlsOldFormats::ByteLength(Encoding(), data, nameAt, data[3]);
  XlsOldFormats::Need(id, data, nameAt + nameBytes);
  UString name = XlsOldFormats::Decode(TByteSpan(data.data() + nameAt, nameBytes), Encoding());
  if (biff2) {
    for (size_t code = 0; code < std::size(kBuiltInNames); ++code) {
      if (name == kBuiltInNames[code]) {
        name = UString(1, static_cast<char16_t>(code));
        options |= 0x0020;
        break;
      }
    }
  }
  const size_t tokensAt = nameAt + nameBytes;
  TBytes expression = {0, 0};
  if (tokenLength > 0 && tokensAt + tokenLength <= data.size())
    expression = TBiff5FormulaConverter::ConvertExpression(
        TByteSpan(data.data() + tokensAt, data.size() - tokensAt),
        static_cast<int32_t>(tokenLength), version_, &Encoding(), externSheets_,
        &externSheetsInFile_, 0);
  // A built-in name belongs to the one sheet; every other name is global.
  const uint16_t sheet = (options & 0x0020) ? 1 : 0;
  const UString noTexts[4];
  ToGlobals(OldBiffId::kName,
            XlsOldFormats::Biff8Name(options, shortcut, name, sheet, expression, noTexts));
}

void TXls2_4RecordLoader::ConvertFont(uint16_t id, const TBytes& data) {
  const bool biff2 = id == OldBiffId::kFont;
  XlsOldFormats::Need(id, data, biff2 ? 5 : 7);
  const uint16_t options = BitConverter::ToUInt16(data, 2);
  TBytes out;
  PutU16(out, BitConverter::ToUInt16(data, 0));  // height
  PutU16(out, options);
  PutU16(out, biff2 ? 8 : BitConverter::ToUInt16(data, 4));  // BIFF2 colours come from FONTCOLOR
  PutU16(out, (options & 0x0001) ? 700 : 400);               // bold
  PutU16(out, 0);                                            // escapement
  out.push_back((options & 0x0004) ? 1 : 0);                 // single underline
  out.insert(out.end(), {0, 0, 0});                          // family, character set, reserved
  XlsOldFormats::AppendBiff8String(
      out, XlsOldFormats::ReadString(id, data, biff2 ? 4 : 6, 1, Encoding()), 1);
  ToGlobals(OldBiffId::kFont, std::move(out));
  if (biff2) lastFont_ = static_cast<int64_t>(globalsRecords_.size()) - 1;
}

void TXls2_4RecordLoader::ConvertXF(uint16_t id, const TBytes& data) {
  TBiff5XF xf;
  if (id == OldBiffId::kXF2) {
    XlsOldFormats::Need(id, data, 4);
    xf.Font = data[0];
    const uint16_t protection = ((data[2] & 0x40) ? 0x0001 : 0) | ((data[2] & 0x80) ? 0x0002 : 0);
    xf.Align = static_cast<uint8_t>((data[3] & 0x07) | 0x20);
    // The first BIFF2 XF also stands for the style: a style XF and a plain cell XF come first,
    // which is why a BIFF2 cell's XF index counts from 2.
    if (biff2XFs_++ == 0) {
      TBiff5XF style = xf;
      style.Options = static_cast<uint16_t>(protection | 0x0004 | (0x0FFF << 4));
      ToGlobals(OldBiffId::kXF, style.Bytes());
      TBiff5XF plain = xf;
      plain.Options = protection;
      ToGlobals(OldBiffId::kXF, plain.Bytes());
    }
    xf.Format = data[2] & 0x3F;
    xf.Options = protection;
    if (data[3] & 0x80) xf.Pattern = 0x11;  // shaded
    TOldLine* lines[] = {&xf.Left, &xf.Right, &xf.Top, &xf.Bottom};
    for (size_t i = 0; i < 4; ++i)
      if (data[3] & (0x08 << i)) lines[i]->Style = 1;
    ToGlobals(OldBiffId::kXF, xf.Bytes());
    return;
  }
  XlsOldFormats::Need(id, data, 12);
  xf.Font = data[0];
  xf.Format = data[1];
  if (id == OldBiffId::kXF3) {
    xf.Options =
        static_cast<uint16_t>((BitConverter::ToUInt16(data, 4) & 0xFFF0) | (data[2] & 0x07));
    xf.Align = static_cast<uint8_t>((data[4] & 0x0F) | 0x20);
    xf.Flags = data[3] & 0xFC;
  } else {
    xf.Options = BitConverter::ToUInt16(data, 2);
    xf.Align = data[4] & 0x3F;
    xf.Flags = static_cast<uint8_t>((data[5] & 0xFC) | (data[4] >> 6));
  }
  xf.ReadOldFillAndBorders(data);
  ToGlobals(OldBiffId::kXF, xf.Bytes());
}

void LoadBiff2_4Workbook(TByteSpan file, TWorkbook& workbook, UString sheetName,
                         const TEncoding* encoding) {
  TWorkbookGlobals& globals = workbook.Get_Globals();
  TXls2_4RecordLoader loader(file, encoding, std::move(sheetName), globals);
  workbook.LoadFromStream(loader);
  loader.ExternSheets().AddToReferences(globals.BoundSheets.Get_Count(), globals.References);
  loader.Objects().AddTo(workbook);
}
