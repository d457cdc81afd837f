/*
 * Turns a sheet's header and footer texts to and from record bytes, in two forms. The plain
 * records hold one text each; the extended record holds a view's GUID, four option flags and the
 * texts for even and first pages. Both encode through StringBytes, which refuses a text that is
 * too long, so sizing, building and saving can all throw. The sizes given include the 4-byte
 * record header, while GetData returns the record's data alone. Saving builds the data before it
 * writes the header, so a refused text leaves no half-written record in the stream.
 */
#include "workbook/model/sheet/XlsHeaderFooter.h"

#include <algorithm>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/records/XlsExcelString.h"

namespace {

// HEADERFOOTER layout.
constexpr int32_t kGuidOffset = 12;
constexpr int32_t kFlagsOffset = 28;
// Four 16-bit counts at 30, 32, 34 and 36, in the order even header, even footer, first header,
// first footer; the strings follow from 38 in the same order.
constexpr int32_t kCountsOffset = 30;
constexpr int32_t kStringsOffset = 38;
constexpr int32_t kFixedSize = 38;
constexpr uint8_t kDiffEvenPages = 0x01;
constexpr uint8_t kDiffFirstPage = 0x02;
constexpr uint8_t kScaleWithDoc = 0x04;
constexpr uint8_t kAlignMargins = 0x08;

// A text of exactly kMaxLength passes; only a longer one throws.
void CheckLength(const UString& text) {
  if (text.size() > static_cast<size_t>(TPageHeaderFooterRecord::kMaxLength)) {
    XlsMessages::ThrowException(64, {text, TPageHeaderFooterRecord::kMaxLength});
  }
}

// The text as a string with a 16-bit count, after the length check.
TBytes StringBytes(const UString& text) {
  CheckLength(text);
  const TExcelString s = TExcelString::Create(nullptr, 2, text, {}, false);
  TBytes bytes(static_cast<size_t>(s.TotalSize()));
  s.CopyToPtr(bytes, 0, true);
  return bytes;
}

}  // namespace

UString TPageHeaderFooterRecord::Text(TByteSpan data) {
  UString text;
  if (!data.empty()) StrOps::GetSimpleString(true, data, 0, false, 0, text);
  return text;
}

// An empty text still takes the 4 bytes of a header, because SaveRecord writes the record with no
// data.
int32_t TPageHeaderFooterRecord::StandardSize(const UString& text) {
  if (text.empty()) return 4;
  return 4 + static_cast<int32_t>(StringBytes(text).size());
}

TBytes TPageHeaderFooterRecord::GetData(const UString& text) {
  return text.empty() ? TBytes{} : StringBytes(text);
}

void TPageHeaderFooterRecord::SaveRecord(IDataStream& dataStream, uint16_t id,
                                         const UString& text) {
  const TBytes bytes = GetData(text);
  dataStream.WriteHeader(id, static_cast<uint16_t>(bytes.size()));
  if (!bytes.empty()) dataStream.Write(bytes, bytes.size());
}

// ScaleWithDoc counts when it is off, the others when they are on. The texts are not looked at, so
// an even or first page text alone does not cause a record.
bool THeaderFooterExtRecord::NeedsToSave(const THeaderAndFooter& value) {
  return value.DiffEvenPages || value.DiffFirstPage || value.AlignMargins || !value.ScaleWithDoc;
}

int32_t THeaderFooterExtRecord::SizeOneString(const UString& text) {
  if (text.empty()) return 0;
  return static_cast<int32_t>(StringBytes(text).size());
}

int32_t THeaderFooterExtRecord::StandardSize(const THeaderAndFooter& value) {
  if (!NeedsToSave(value)) return 0;
  return 4 + kFixedSize + SizeOneString(value.EvenHeader) + SizeOneString(value.EvenFooter) +
         SizeOneString(value.FirstHeader) + SizeOneString(value.FirstFooter);
}

// The count is in characters, not bytes. An empty text adds no bytes at all, not even a zero
// length, so its count of 0 is what tells Parse to skip it.
void THeaderFooterExtRecord::GetOneString(const UString& text, int32_t& count, TBytes& bytes) {
  count = 0;
  bytes.clear();
  if (text.empty()) return;
  bytes = StringBytes(text);
  count = static_cast<int32_t>(text.size());
}

TBytes THeaderFooterExtRecord::GetData(const TViewGuid& viewGuid, const THeaderAndFooter& value) {
  // Every text is checked and encoded before the data is put together.
  const UString* texts[] = {&value.EvenHeader, &value.EvenFooter, &value.FirstHeader,
                            &value.FirstFooter};
  int32_t counts[4];
  TBytes strings[4];
  for (int i = 0; i < 4; ++i) GetOneString(*texts[i], counts[i], strings[i]);
  uint8_t flags = 0;
  // With different even pages and scaling on, for example, flags becomes 0x01 | 0x04 = 0x05.
  if (value.DiffEvenPages) flags |= kDiffEvenPages;
  if (value.DiffFirstPage) flags |= kDiffFirstPage;
  if (value.ScaleWithDoc) flags |= kScaleWithDoc;
  if (value.AlignMargins) flags |= kAlignMargins;

  TBytes data(kFixedSize, 0);
  // The data repeats the record id in its first word; the rest of the 12 bytes before the GUID
  // stays zero.
  BitOps::SetWord(data, 0, BiffId::kHeaderFooter);
  std::copy(viewGuid.begin(), viewGuid.end(), data.begin() + kGuidOffset);
  BitOps::SetWord(data, kFlagsOffset, flags);
  for (int i = 0; i < 4; ++i) BitOps::SetWord(data, kCountsOffset + 2 * i, counts[i]);
  for (const TBytes& text : strings) data.insert(data.end(), text.begin(), text.end());
  return data;
}

void THeaderFooterExtRecord::SaveRecord(IDataStream& dataStream, const TViewGuid& viewGuid,
                                        const THeaderAndFooter& value) {
  if (!NeedsToSave(value)) return;
  const TBytes data = GetData(viewGuid, value);
  dataStream.WriteHeader(BiffId::kHeaderFooter, static_cast<uint16_t>(data.size()));
  dataStream.Write(data, data.size());
}

THeaderFooterExt THeaderFooterExtRecord::Parse(TByteSpan data) {
  THeaderFooterExt result;
  // The GUID fills bytes 12 to 27, so shorter data yields a result without a view.
  if (data.size() < static_cast<size_t>(kFlagsOffset)) return result;
  result.HasView = true;
  std::copy_n(data.begin() + kGuidOffset, result.ViewGuid.size(), result.ViewGuid.begin());
  if (data.size() <= static_cast<size_t>(kFlagsOffset)) return result;

  THeaderAndFooter& value = result.Value;
  const uint8_t flags = data[kFlagsOffset];
  value.DiffEvenPages = (flags & kDiffEvenPages) != 0;
  value.DiffFirstPage = (flags & kDiffFirstPage) != 0;
  value.ScaleWithDoc = (flags & kScaleWithDoc) != 0;
  value.AlignMargins = (flags & kAlignMargins) != 0;
  // Data ending at or before byte 38 has no strings, so the flags alone are kept.
  if (data.size() <= static_cast<size_t>(kStringsOffset)) return result;

  UString* targets[] = {&value.EvenHeader, &value.EvenFooter, &value.FirstHeader,
                        &value.FirstFooter};
  const bool wanted[] = {value.DiffEvenPages, value.DiffEvenPages, value.DiffFirstPage,
                         value.DiffFirstPage};
  int64_t pos = kStringsOffset;
  for (int i = 0; i < 4; ++i) {
    if (BitOps::GetWord(data, kCountsOffset + 2 * i) == 0) continue;
    // A string needs at least its count and option byte.
    if (pos + 3 > static_cast<int64_t>(data.size())) break;
    UString text;
    const int64_t size =
        StrOps::GetSimpleString(true, data, static_cast<int32_t>(pos), false, 0, text);
    // A text whose flag is off is still decoded, since its size is needed to find the next string,
    // but it is then dropped.
    if (wanted[i]) *targets[i] = std::move(text);
    pos += size;
  }
  return result;
}
