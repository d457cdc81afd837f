#include "workbook/xls/Xls95RecordLoader.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsBofRecord.h"
#include "workbook/model/records/XlsOptionRecords.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kMsgFileInvalid = 4;
constexpr int32_t kMsgEncryptionNotSupported = 54;
constexpr uint16_t kGlobalsType = 0x0005;
constexpr uint16_t kWorksheetType = 0x0010;

// Records whose BIFF5 layout is the BIFF8 one: they pass as read.
bool PassesUnchanged(uint16_t id) {
  switch (id) {
    case BiffId::kBlank:
    case BiffId::kNumber:
    case 0x0205:  // BOOLERR
    case BiffId::kRk:
    case BiffId::kMulRk:
    case BiffId::kMulBlank:
    case OldBiffId::kRow:
    case OldBiffId::kTable:
    case 0x087C:  // XFCRC
    case 0x087D:  // XFEXT
    case 0x0892:  // STYLEEXT
    case 0x0092:  // PALETTE
    case 0x00AB:  // GCW
    // Value records.
    case 0x000C:  // CALCCOUNT
    case 0x000D:  // CALCMODE
    case 0x000E:  // PRECISION
    case 0x000F:  // REFMODE
    case 0x0010:  // DELTA
    case 0x0011:  // ITERATION
    case 0x0022:  // DATEMODE
    case 0x0026:  // LEFTMARGIN
    case 0x0027:  // RIGHTMARGIN
    case 0x0028:  // TOPMARGIN
    case 0x0029:  // BOTTOMMARGIN
    case 0x002A:  // PRINTHEADERS
    case 0x002B:  // PRINTGRIDLINES
    case 0x0040:  // BACKUP
    case 0x0055:  // DEFCOLWIDTH
    case 0x005F:  // SAVERECALC
    case 0x0060:  // TEMPLATE
    case 0x0061:  // PRINTSIZE
    case 0x0081:  // WSBOOL
    case 0x0082:  // GRIDSET
    case 0x0083:  // HCENTER
    case 0x0084:  // VCENTER
    case 0x008D:  // HIDEOBJ
    case 0x0099:  // STANDARDWIDTH
    case 0x01B7:  // REFRESHALL
    case 0x1001:  // UNITS
    // Protection.
    case 0x0012:  // PROTECT
    case 0x0013:  // PASSWORD
    case 0x0019:  // WINDOWPROTECT
    case 0x01AF:  // PROT4REV
    case 0x01BC:  // PROT4REVPASS
    case 0x0063:  // OBJPROTECT
    case 0x00DD:  // SCENPROTECT
    // Windows and the rest of the sheet settings.
    case OldBiffId::kWindow1:
    case 0x0041:  // PANE
    case OldBiffId::kSelection:
    case 0x00A0:  // SCL
    case 0x0080:  // GUTS
    case OldBiffId::kDefRowHeight:
    case 0x00E5:  // MERGECELLS
    case OldBiffId::kSetup:
    case 0x0086:  // WRITEPROT
    case 0x008C:  // COUNTRY
    case 0x00DA:  // BOOKBOOL
      return true;
    default:
      return false;
  }
}

void PutU16(TBytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

TBytes Head(const TBytes& data, size_t count) {
  return TBytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

TXls95RecordLoader::TXls95RecordLoader(IBiffStream& stream, TEncryptionData& encryption,
                                       const TEncoding* encoding, TWorkbookGlobals& globals)
    : loader_(stream, encryption),
      globals_(globals),
      encoding_(encoding ? *encoding : TEncoding::Default()),
      encodingGiven_(encoding != nullptr) {
  globals_.XFsInBiff5Layout = true;
}

TXls95RecordLoader::~TXls95RecordLoader() { globals_.XFsInBiff5Layout = false; }

bool TXls95RecordLoader::Fill() {
  if (!started_) {
    loader_.ReadHeader();
    started_ = true;
  }
  const TRecordHeader header = loader_.RecordHeader();
  // The held EOF with nothing after it is the end (or the EOF put in for a cut stream).
  if (loader_.Get_Eof() && header.Id == BiffId::kEof && header.Size == 0) {
    if (inWorksheet_) {
      inWorksheet_ = false;
      objects_.EndSheet();  // a note whose text the stream cut off
    }
    return false;
  }
  if (header.Id == BiffId::kFilePass) XlsMessages::ThrowException(kMsgEncryptionNotSupported);
  // Continuations are gathered behind their record: one here has no record before it.
  if (header.Id == BiffId::kContinue) XlsMessages::ThrowException(kMsgFileInvalid);
  TLoadedRecord record = loader_.LoadRecord();
  if (record.Id == BiffId::kBof) {
    ConvertBof(record);
    return true;
  }
  if (!inSection_) return true;  // nothing stands between sections but padding
  if (record.Id == BiffId::kEof) {
    if (inWorksheet_) objects_.EndSheet();
    Emit(BiffId::kEof, TBytes());
    inSection_ = false;
    inWorksheet_ = false;
    return true;
  }
  if (!encoding_) {  // the stream went on in BIFF8: records pass whole
    EmitRecord(TRecordPtr<TxBaseRecord>(
        new TxBaseRecord(record.Id, std::move(record.Data), record.Continue)));
    return true;
  }
  if (inWorksheet_ && objects_.Read(sheetIndex_, record.Id, record, Encoding())) return true;
  Convert(record.Id, record);
  return true;
}

void TXls95RecordLoader::ConvertBof(TLoadedRecord& record) {
  const TBofInfo info = TBofInfo::Read(record.Data);
  if (inSection_) {
    // A section inside a sheet is an embedded chart: dropped with its records.
    loader_.SkipSection();
    return;
  }
  const bool biff8Globals = info.Version == 0x0600 && info.Type == kGlobalsType;
  if (biff8Globals && !encodingGiven_) {
    encoding_.reset();
    globals_.XFsInBiff5Layout = false;
  }
  TBytes bof = encoding_ ? TBOFRecord::CreateFromBiff5(record.Data)->Data : record.Data;
  if (info.Type == kGlobalsType && globalsSeen_) {
    loader_.SkipSection();  // a second globals section has no place in the workbook
    return;
  }
  Emit(BiffId::kBof, std::move(bof));
  if (info.Type != kGlobalsType) ++sheetIndex_;
  if (info.Type == kGlobalsType || info.Type == kWorksheetType) {
    globalsSeen_ = globalsSeen_ || info.Type == kGlobalsType;
    inSection_ = true;
    inWorksheet_ = info.Type == kWorksheetType;
    return;
  }
  // Chart sheets, macro sheets and modules keep their place in the sheet list, empty.
  loader_.SkipSection();
  Emit(BiffId::kEof, TBytes());
}

const TEncoding& TXls95RecordLoader::CellEncoding(TByteSpan data) {
  int32_t charSet = 0;
  if (data.size() >= 6) {
    const size_t xf = BitConverter::ToUInt16(data, 4);
    if (xf < xfFonts_.size()) {
      // Font 4 is never written: indexes above it count one less.
      size_t font = xfFonts_[xf];
      if (font > 4) --font;
      if (font < fontCharSets_.size()) charSet = fontCharSets_[font];
    }
  }
  const int32_t codePage = XlsOldFormats::CharSetCodePage(charSet);
  if (codePage == 0) return Encoding();
  if (charSet != cachedCharSet_) {
    cachedEncoding_ = XlsOldFormats::CodePageEncoding(codePage);
    cachedCharSet_ = charSet;
  }
  return cachedEncoding_;
}

void TXls95RecordLoader::Convert(uint16_t id, TLoadedRecord& record) {
  const TBytes& data = record.Data;
  if (id == BiffId::kCountry && inWorksheet_) {
    // Every BIFF5 sheet carries the file's COUNTRY; BIFF8 has one, among the globals, and
    // readers refuse a sheet that brings its own. The first one goes to the globals when they
    // have none.
    if (!globals_.Get_Country()) {
      TxBaseRecord country(id, std::move(record.Data));
      globals_.LoadRecord(country);
    }
    return;
  }
  if (PassesUnchanged(id)) {
    Emit(id, std::move(record.Data));
    return;
  }
  TBytes converted;
  if (XlsOldFormats::ConvertTextRecord(id, data, Encoding(), converted)) {
    Emit(id, std::move(converted));
    return;
  }
  switch (id) {
    case BiffId::kLabel: {
      XlsOldFormats::Need(id, data, 6);
      TBytes out = Head(data, 6);
      XlsOldFormats::AppendBiff8String(
          out, XlsOldFormats::ReadString(id, data, 6, 2, CellEncoding(data)), 2);
      Emit(id, std::move(out));
      return;
    }
    case OldBiffId::kRString:
      ConvertRString(data);
      return;
    case OldBiffId::kFormula:
    case OldBiffId::kFormula4:
      Emit(OldBiffId::kFormula,
           TBiff5FormulaConverter::ConvertTokens(data, 20, &CellEncoding(data), externSheets_));
      return;
    case OldBiffId::kArray2:
    case OldBiffId::kArray:
      Emit(OldBiffId::kArray,
           TBiff5FormulaConverter::ConvertTokens(data, 12, &Encoding(), externSheets_));
      return;
    case OldBiffId::kShrFmla:
      Emit(id, TBiff5FormulaConverter::ConvertTokens(data, 8, &Encoding(), externSheets_));
      return;
    case OldBiffId::kFont: {
      XlsOldFormats::Need(id, data, 15);
      TBytes out = Head(data, 14);
      XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 14, 1, Encoding()),
                                       1);
      fontCharSets_.push_back(data[12]);
      Emit(id, std::move(out));
      return;
    }
    case OldBiffId::kXF:
      XlsOldFormats::Need(id, data, 16);
      xfFonts_.push_back(BitConverter::ToUInt16(data, 0));
      Emit(id, std::move(record.Data));
      return;
    case OldBiffId::kFormat: {
      XlsOldFormats::Need(id, data, 2);
      TBytes out = Head(data, 2);
      XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 2, 1, Encoding()),
                                       2);
      Emit(id, std::move(out));
      return;
    }
    case BiffId::kBoundSheet: {
      XlsOldFormats::Need(id, data, 6);
      TBytes out = Head(data, 6);
      XlsOldFormats::AppendBiff8String(out, XlsOldFormats::ReadString(id, data, 6, 1, Encoding()),
                                       1);
      Emit(id, std::move(out));
      return;
    }
    case OldBiffId::kName:
      ConvertName(data);
      return;
    case OldBiffId::kCodePage:
      if (!encodingGiven_ && data.size() >= 2) {
        encoding_ = XlsOldFormats::CodePageEncoding(BitConverter::ToUInt16(data, 0));
        cachedCharSet_ = -1;
      }
      return;
    default:
      // EXTERNSHEET (3-D references carry their sheets), drawing objects other than pictures
      // and every record the model has no BIFF8 place for.
      return;
  }
}

void TXls95RecordLoader::ConvertRString(const TBytes& data) {
  const uint16_t id = OldBiffId::kRString;
  size_t end = 0;
  XlsOldFormats::Need(id, data, 6);
  TBytes out = Head(data, 6);
  XlsOldFormats::AppendBiff8String(
      out, XlsOldFormats::ReadString(id, data, 6, 2, CellEncoding(data), &end), 2);
  // The runs: a count byte and (position, font) byte pairs become words. Runs are formatting
  // only: those the record does not hold whole are left out rather than refusing the text.
  size_t runs = end < data.size() ? data[end] : 0;
  runs = std::min(runs, end < data.size() ? (data.size() - end - 1) / 2 : 0);
  PutU16(out, static_cast<uint32_t>(runs));
  for (size_t i = 0; i < runs; ++i) {
    PutU16(out, data[end + 1 + 2 * i]);
    PutU16(out, data[end + 2 + 2 * i]);
  }
  Emit(id, std::move(out));
}

void TXls95RecordLoader::ConvertName(const TBytes& data) {
  const uint16_t id = OldBiffId::kName;
  XlsOldFormats::Need(id, data, 14);
  const uint16_t options = BitConverter::ToUInt16(data, 0);
  const size_t formulaLength = BitConverter::ToUInt16(data, 4);
  const size_t nameLength =
      (options & 0x0020) ? data[3] : XlsOldFormats::ByteLength(Encoding(), data, 14, data[3]);
  XlsOldFormats::Need(id, data, 14 + nameLength);
  const TByteSpan rawName(data.data() + 14, nameLength);
  // A built-in name is its one-character code, whatever the code page.
  UString name;
  if (options & 0x0020)
    for (uint8_t b : rawName) name.push_back(b);
  else
    name = XlsOldFormats::Decode(rawName, Encoding());

  // The menu, description, help and status texts stand at the end of the record.
  size_t textBytes = 0;
  for (size_t i = 10; i < 14; ++i) textBytes += data[i];
  const size_t formulaStart = 14 + nameLength;
  const bool holdsFormula = formulaLength > 0 && formulaStart + formulaLength <= data.size();
  UString texts[4];
  // Texts the record cannot hold after the formula are left out.
  if (!holdsFormula || textBytes > data.size() - formulaStart - formulaLength) textBytes = 0;
  if (textBytes > 0) {
    size_t pos = data.size() - textBytes;
    for (size_t i = 0; i < 4; ++i) {
      texts[i] = XlsOldFormats::Decode(TByteSpan(data.data() + pos, data[10 + i]), Encoding());
      pos += data[10 + i];
    }
  }
  // The converted length word, tokens and extra data; none when the record is too short.
  TBytes expression = {0, 0};
  if (holdsFormula)
    expression = TBiff5FormulaConverter::ConvertExpression(
        TByteSpan(data.data() + formulaStart, data.size() - textBytes - formulaStart),
        static_cast<int32_t>(formulaLength), 5, &Encoding(), externSheets_);
  TBytes out = XlsOldFormats::Biff8Name(options, data[2], name, BitConverter::ToUInt16(data, 8),
                                        expression, texts);
  Emit(id, std::move(out));
}

void LoadBiff5Workbook(IBiffStream& stream, TWorkbook& workbook, const TEncoding* encoding) {
  TEncryptionData encryption;
  TXls95RecordLoader loader(stream, encryption, encoding, workbook.Get_Globals());
  workbook.LoadFromStream(loader);
  TWorkbookGlobals& globals = workbook.Get_Globals();
  loader.ExternSheets().AddToReferences(globals.BoundSheets.Get_Count(), globals.References);
  loader.Objects().AddTo(workbook);
}
