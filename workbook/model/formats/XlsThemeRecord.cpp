/*
 * Moves a theme between its model and the bytes of a THEME record. On load the constructor joins
 * the continuation data and has the factory read the package into this record. On save CalcData
 * comes before TotalSize and SaveToStream, since both look only at data_. Existing bytes win over
 * the model: CalcData leaves them alone, so a changed theme is written only once InvalidateData
 * has cleared them.
 */
#include "workbook/model/formats/XlsThemeRecord.h"

#include <algorithm>

#include "workbook/core/DefaultTheme.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

constexpr int32_t kFileInvalid = 4;
constexpr size_t kContinueHeader = 12;

}  // namespace

TThemeRecord::TThemeRecord() : theme_(TTheme_Create()) {}

TThemeRecord::TThemeRecord(TBytes data, std::unique_ptr<TContinueRecord>& continueRecord,
                           IThemeReaderFactory* factory)
    : data_(std::move(data)), theme_(TTheme_Create()) {
  // The version is a four-byte value at offset 12, so the whole 16-byte header must be present;
  // shorter data leaves the new theme's version as it was.
  if (data_.size() >= kHeaderSize)
    theme_->Set_ThemeVersion(static_cast<int32_t>(BitOps::GetCardinal(data_, 12)));
  // The move empties the caller's pointer, and the local frees the chain on exit, even when
  // JoinContinues throws.
  const std::unique_ptr<TContinueRecord> chain = std::move(continueRecord);
  JoinContinues(chain.get());
  // Runs last because the reader fills this very record and needs the joined package; a bare
  // 16-byte header carries none.
  if (data_.size() > kHeaderSize && factory)
    factory->ReadTheme(TByteSpan(data_).subspan(kHeaderSize), *this);
}

// Walks the chain twice: the first pass checks each length and sums the payload, so a short record
// throws before any byte is appended. A continuation of exactly 12 bytes is accepted and adds
// nothing.
void TThemeRecord::JoinContinues(const TContinueRecord* chain) {
  size_t extra = 0;
  for (const TContinueRecord* c = chain; c; c = c->Continue.get()) {
    if (c->Data.size() < kContinueHeader) XlsMessages::ThrowException(kFileInvalid);
    extra += c->Data.size() - kContinueHeader;
  }
  data_.reserve(data_.size() + extra);
  for (const TContinueRecord* c = chain; c; c = c->Continue.get())
    data_.insert(data_.end(), c->Data.begin() + kContinueHeader, c->Data.end());
}

int32_t TThemeRecord::CalcContinues() const {
  const auto length = static_cast<int64_t>(data_.size());
  if (length <= kFirstChunk) return 0;
  // Rounds up: 8224 bytes give 0 / 8211 + 1 = 1 continuation, 16434 still give 1, and 16435 give
  // 2.
  return static_cast<int32_t>((length - kFirstChunk - 1) / kNextChunk + 1);
}

void TThemeRecord::CalcData(IThemePackageWriter& writer) {
  if (!data_.empty() || !theme_ || IsDefaultTheme()) return;
  const TBytes package = writer.WriteThemePackage(*this);
  // The zero fill also makes the version at offset 12 read as 0.
  TBytes data(kHeaderSize, 0);
  BitOps::SetWord(data, 0, BiffId::kTheme);
  data.insert(data.end(), package.begin(), package.end());
  data_ = std::move(data);
}

void TThemeRecord::InvalidateData() {
  if (theme_) theme_->Set_ThemeVersion(0);
  data_.clear();
  originalPart_.clear();
}

void TThemeRecord::TakeThemeFrom(TThemeRecord& source) {
  // Saved before the move replaces theme_, because the version stays with this record, as data_
  // does.
  const int32_t version = theme_ ? theme_->Get_ThemeVersion() : 0;
  theme_ = std::move(source.theme_);
  // The source gets a default theme back, so it never holds a null one afterwards.
  source.theme_ = TTheme_Create();
  if (theme_) theme_->Set_ThemeVersion(version);
  themeStorage_ = std::move(source.themeStorage_);
  elementsStorage_ = std::move(source.elementsStorage_);
  colorStorage_ = std::move(source.colorStorage_);
  fontStorage_ = std::move(source.fontStorage_);
  majorStorage_ = std::move(source.majorStorage_);
  minorStorage_ = std::move(source.minorStorage_);
  originalPart_ = std::move(source.originalPart_);
  originalPartStrict_ = source.originalPartStrict_;
  source.originalPart_.clear();
}

void TThemeRecord::ResetTheme() {
  // A new record has no kept XML and no original part, so taking from it clears both here.
  TThemeRecord fresh;
  TakeThemeFrom(fresh);
}

void TThemeRecord::SetOriginalPart(TBytes bytes, bool strict) {
  originalPart_ = std::move(bytes);
  originalPartStrict_ = strict;
}

const TBytes* TThemeRecord::GetOriginalPart(bool strict) const {
  if (originalPart_.empty() || originalPartStrict_ != strict) return nullptr;
  return &originalPart_;
}

bool TThemeRecord::IsDefaultTheme() const {
  // The version alone does not tell: an XLSX package gives every theme, its own ones too, the
  // version of the application that saved it.
  if (!theme_ || theme_->Get_Name() != TDefaultTheme::kThemeName) return false;
  if (!theme_->Get_Elements() || !theme_->Get_Elements()->Get_IsStandard()) return false;
  return !themeStorage_ && !elementsStorage_ && !colorStorage_ && !fontStorage_ && !majorStorage_ &&
         !minorStorage_;
}

void TThemeRecord::AddFutureStorage(TRecordPtr<TBaseRecord> element) {
  TFutureStorage::Add(themeStorage_, std::move(element));
}
void TThemeRecord::AddElementsFutureStorage(TRecordPtr<TBaseRecord> element) {
  TFutureStorage::Add(elementsStorage_, std::move(element));
}
void TThemeRecord::AddColorFutureStorage(TRecordPtr<TBaseRecord> element) {
  TFutureStorage::Add(colorStorage_, std::move(element));
}
void TThemeRecord::AddFontFutureStorage(TRecordPtr<TBaseRecord> element) {
  TFutureStorage::Add(fontStorage_, std::move(element));
}

void TThemeRecord::AddMajorMinorFontFutureStorage(const TThemeFont* font,
                                                  TRecordPtr<TBaseRecord> element) {
  // The fonts are told apart by address, not content: `font` must come from this record's current
  // scheme, and an equal copy or null ends in the exception.
  const TThemeFontScheme* scheme =
      theme_ && theme_->Get_Elements() ? theme_->Get_Elements()->Get_FontScheme().get() : nullptr;
  if (scheme && font && font == scheme->Get_MajorFont())
    TFutureStorage::Add(majorStorage_, std::move(element));
  else if (scheme && font && font == scheme->Get_MinorFont())
    TFutureStorage::Add(minorStorage_, std::move(element));
  else
    XlsMessages::ThrowException(0);
}

TBaseRecord* TThemeRecord::DoCopyTo(TSheetInfo*) {
  auto* copy = new TThemeRecord();
  copy->data_ = data_;
  copy->originalPart_ = originalPart_;
  copy->originalPartStrict_ = originalPartStrict_;
  if (theme_) {
    copy->theme_ = theme_->Clone();
    copy->theme_->Set_Name(theme_->Get_Name());
    copy->theme_->Set_ThemeVersion(theme_->Get_ThemeVersion());
  } else {
    // The constructor already gave the copy a default theme, which must go for a null theme to
    // stay null.
    copy->theme_ = nullptr;
  }
  copy->themeStorage_ = TFutureStorage::Clone(themeStorage_.get());
  copy->elementsStorage_ = TFutureStorage::Clone(elementsStorage_.get());
  copy->colorStorage_ = TFutureStorage::Clone(colorStorage_.get());
  copy->fontStorage_ = TFutureStorage::Clone(fontStorage_.get());
  copy->majorStorage_ = TFutureStorage::Clone(majorStorage_.get());
  copy->minorStorage_ = TFutureStorage::Clone(minorStorage_.get());
  return copy;
}

TBaseRecord* TThemeRecord::MemberwiseClone() const {
  // The owned kept content cannot be shared between two owners here: a copy is a deep one.
  return const_cast<TThemeRecord*>(this)->DoCopyTo(nullptr);
}

void TThemeRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  if (data_.empty()) return;
  const size_t first = std::min<size_t>(data_.size(), kFirstChunk);
  dataStream.WriteHeader(BiffId::kTheme, static_cast<uint16_t>(first));
  dataStream.Write(data_, 0, first);
  static const uint8_t kZeros[10] = {};
  for (size_t pos = first; pos < data_.size();) {
    const size_t chunk = std::min<size_t>(data_.size() - pos, kNextChunk);
    // The length counts the 12-byte inner header, so a full continuation is 8211 + 12 = 8223
    // bytes, as large as the first chunk.
    dataStream.WriteHeader(BiffId::kContinueFrt12, static_cast<uint16_t>(chunk + kContinueHeader));
    // The inner header is the record id again and ten zero bytes, the 12 bytes JoinContinues skips
    // on load.
    dataStream.Write16(BiffId::kContinueFrt12);
    dataStream.WriteMem(kZeros, sizeof kZeros);
    dataStream.Write(data_, pos, chunk);
    pos += chunk;
  }
}

int32_t TThemeRecord::TotalSize() {
  if (data_.empty()) return 0;
  // Each continuation costs 4 + 12 header bytes: 16435 data bytes take 16435 + 4 + 2 * 16 = 16471.
  return static_cast<int32_t>(data_.size()) + 4 + 16 * CalcContinues();
}
