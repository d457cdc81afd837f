/*
 * Creates, checks and writes the BOF that opens a section and the EOF that closes it. New BOFs
 * start from one template in which the type, or the version fields of a workbook, are patched;
 * they pass the same constructor check as loaded ones. The version bytes kept in the record serve
 * BiffFileFormat, but SaveToStream puts a fixed stamp in their place, so a saved file does not
 * carry them.
 */
#include "workbook/model/records/XlsBofRecord.h"

#include <array>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsPxlStream.h"

namespace {

constexpr int32_t kOldVersion = 16;
// The bytes between the type word and the reserved tail that every saved BOF carries.
constexpr size_t kStampPos = 4;
constexpr size_t kStampSize = 10;
constexpr size_t kTailPos = kStampPos + kStampSize;
using TStamp = std::array<uint8_t, kStampSize>;
// The first stamp (build 8220, highest edit version 3, last saved by 3) and the second (build
// 8106, highest edit version 4, last saved by 4).
constexpr TStamp kFirstStamp = {0x1C, 0x20, 0xCD, 0x07, 0xC9, 0xC0, 0x00, 0x00, 0x06, 0x03};
constexpr TStamp kSecondStamp = {0xAA, 0x1F, 0xCD, 0x07, 0xC9, 0x00, 0x01, 0x00, 0x06, 0x04};

constexpr size_t kFlagsByte1 = 9;
constexpr size_t kFlagsByte2 = 10;
constexpr size_t kLastSavedVersion = 13;
constexpr int32_t kFirstBuildOf2016 = 14420;
constexpr int32_t kLastBuildOf2016 = 16729;

TBytes TemplateWithType(int32_t type) {
  // Works on a copy; the template is shared and stays unchanged.
  TBytes data = TBOFRecord::TemplateData();
  BitOps::SetWord(data, 2, type);
  return data;
}

}  // namespace

const TBytes& TBOFRecord::TemplateData() {
  // Bytes 4 to 13 are the same as kSecondStamp.
  static const TBytes data = {0x00, 0x06, 0x05, 0x00, 0xAA, 0x1F, 0xCD, 0x07,
                              0xC9, 0x00, 0x01, 0x00, 0x06, 0x04, 0x00, 0x00};
  return data;
}

TBOFRecord::TBOFRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {
  CheckData();
}

TBOFRecord::TBOFRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) { CheckData(); }

void TBOFRecord::CheckData() {
  if (Data.size() < 2 || BitOps::GetWord(Data, 0) != kBiff8Version)
    XlsMessages::ThrowException(kOldVersion);
  // Short data is filled with zeros because BiffFileFormat reads byte 13 and SaveToStream
  // subtracts kTailPos from the size, both without a test of their own. A version byte filled this
  // way reads as 0, which gives v2003.
  if (Data.size() < kTailPos) Data.resize(kDataSize, 0);
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateEmptyWorkbook(int32_t lastEdited, int32_t build) {
  TBytes data = TemplateData();
  // A build below 1 keeps the template's, 8106.
  if (build >= 1) BitOps::SetWord(data, kStampPos, build);
  // The stored number differs from the argument: 5 is stored as 6, which BiffFileFormat answers as
  // v2010.
  if (lastEdited == 5) data[kLastSavedVersion] = 6;
  if (lastEdited >= 6) {
    // Bits 14 to 17 of the flags hold the highest version that edited the file.
    if (build >= kFirstBuildOf2016) {
      data[kLastSavedVersion] = 8;
      data[kFlagsByte2] = 2;
      // Byte 10 supplies the upper two bits and byte 9 the lower two: 2 * 4 + 0 = 8.
      data[kFlagsByte1] &= 0x3F;
    } else {
      data[kLastSavedVersion] = 7;
      data[kFlagsByte2] = 1;
      // The same split for version 7: 1 * 4 + 3, the 3 being the two top bits of byte 9.
      data[kFlagsByte1] |= 0xC0;
    }
  }
  return TRecordPtr<TBOFRecord>(new TBOFRecord(BiffId::kBof, std::move(data)));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateEmptyWorksheet(TSheetType sheetType) {
  // TSheetType::Other keeps this value.
  int32_t type = TBofType::Globals;
  switch (sheetType) {
    case TSheetType::Worksheet:
    case TSheetType::Dialog:
      type = TBofType::Worksheet;
      break;
    case TSheetType::Chart:
      type = TBofType::Chart;
      break;
    case TSheetType::Macro:
      type = TBofType::Macro;
      break;
    case TSheetType::Other:
      break;
  }
  return TRecordPtr<TBOFRecord>(new TBOFRecord(BiffId::kBof, TemplateWithType(type)));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateFromBiff5(TByteSpan data) {
  // The type word ends at byte 4, so shorter data cannot be converted. Nothing but the type is
  // taken from the old record.
  if (data.size() < 4) ThrowRecordError(BiffId::kBof, static_cast<int64_t>(data.size()));
  const int32_t type = BitOps::GetWord(data, 2);
  // These arguments patch nothing, so a globals BOF is the plain template.
  if (type == TBofType::Globals) return CreateEmptyWorkbook(4, -1);
  return TRecordPtr<TBOFRecord>(new TBOFRecord(BiffId::kBof, TemplateWithType(type)));
}

TRecordPtr<TBOFRecord> TBOFRecord::CreateSheetFromBiff2_4() {
  return TRecordPtr<TBOFRecord>(
      new TBOFRecord(BiffId::kBof, TemplateWithType(TBofType::Worksheet)));
}

TExcelFileFormat TBOFRecord::BiffFileFormat() const {
  const uint8_t lastSaved = Data[kLastSavedVersion];
  switch (lastSaved) {
    case 0:
    case 1:
    case 2:
    case 3:
      return TExcelFileFormat::v2003;
    case 4:
      return TExcelFileFormat::v2007;
    case 5:
      return TExcelFileFormat::v2019;
    case 6:
      return TExcelFileFormat::v2010;
    case 7:
      return TExcelFileFormat::v2013;
    case 8:
      // Both releases store 8 here, so the build decides: 16729 gives v2016 and 16730 gives v2019.
      return GetWord(static_cast<int32_t>(kStampPos)) <= kLastBuildOf2016 ? TExcelFileFormat::v2016
                                                                          : TExcelFileFormat::v2019;
    default:
      return TExcelFileFormat::v2019;
  }
}

// Copies the id and data without passing on a continuation.
TBaseRecord* TBOFRecord::MemberwiseClone() const { return new TBOFRecord(Id, Data); }

void TBOFRecord::SaveToStream(IDataStream& dataStream, TSaveData& saveData, int32_t) {
  if (saveData.IsExcluded(TExcludedRecords::Bof)) return;
  const TStamp& stamp = saveData.Option == 1 ? kFirstStamp : kSecondStamp;
  // The length holds because the stamp replaces as many bytes as it writes: 4 + 10 + (size - 14).
  dataStream.WriteHeader(static_cast<uint16_t>(Id), static_cast<uint16_t>(Data.size()));
  // The BOF opens the stream before any encryption starts: it is never encoded.
  dataStream.WriteRaw(Data, 0, kStampPos);
  dataStream.WriteRaw(stamp, kStampSize);
  dataStream.WriteRaw(Data, kTailPos, Data.size() - kTailPos);
}

void TBOFRecord::RaiseNotValidOnPxl() {
  throw EVivuZedException(u"Only streams valid on Pxl are Globals and Worksheets");
}

void TBOFRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  const int32_t type = Get_BOFType();
  // Checked before the first byte goes out, so a refused section leaves the stream untouched.
  if (type != TBofType::Globals && type != TBofType::Worksheet) RaiseNotValidOnPxl();
  pxlStream.WriteByte(0x09);
  pxlStream.Write16(0x010F);
  pxlStream.Write16(static_cast<uint16_t>(type));
}

TEOFRecord::TEOFRecord() : TxBaseRecord(BiffId::kEof, TBytes{}) {}

TEOFRecord::TEOFRecord(int32_t id, TBytes data, std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, std::move(data), continueRecord) {}

TBaseRecord* TEOFRecord::MemberwiseClone() const { return CloneRecordAs<TEOFRecord>(*this); }

void TEOFRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  // In this format the EOF is a lone byte, with no length and none of the record's data.
  pxlStream.WriteByte(0x0A);
}
