#include "workbook/xlsx/package/FutureStorage.h"

#include "rtl/Streams.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

// ---------------------------------------------------------------------------------------------
// TXlsxBaseRecord

TBaseRecord* TXlsxBaseRecord::DoCopyTo(TSheetInfo*) { return MemberwiseClone(); }

void TXlsxBaseRecord::SaveToStream(IDataStream&, TSaveData&, int32_t) {}

// ---------------------------------------------------------------------------------------------
// TFutureStorageRecord

TFutureStorageRecord::TFutureStorageRecord(UStringView xml) : xml_(RemoveIncompatible(xml)) {}

TBaseRecord* TFutureStorageRecord::MemberwiseClone() const {
  return new TFutureStorageRecord(TRawXml{}, xml_);
}

namespace {

constexpr UStringView kAlternateContent = u"AlternateContent";

bool IsEndOfText(const EXlsxException& e) {
  return e.Message() == u"Reached the end of the xml file.";
}

// Reads one block whose start tag's name the reader has just passed, up to and including its end
// tag, adding the inner XML of every Fallback child to `result`. False when the text ended first.
bool ReadBlock(TXmlReader& reader, UString& result) {
  // The rest of the block's start tag holds no "<", so the next tag is its first child.
  if (!reader.Read()) return false;
  while (true) {
    if (reader.IsEndElement()) {
      if (reader.LocalName() == kAlternateContent) return true;
    } else if (reader.LocalName() == u"Fallback") {
      result += reader.ReadUntilCloseTag();
    } else {
      reader.ReadUntilCloseTag();  // a Choice, or anything else: passed over with its content
    }
    if (!reader.Read()) return false;
  }
}

// Drops every empty prefixed AlternateContent element ("<mc:AlternateContent ... />"): it holds no
// fallback, and the pull reader cannot tell from outside that it has no content, so left in place
// it would take the elements after it for its children.
UString DropEmptyBlocks(UStringView xml) {
  UString out;
  size_t copied = 0;
  for (size_t lt = xml.find(u'<'); lt != UStringView::npos; lt = xml.find(u'<', lt + 1)) {
    size_t nameEnd = lt + 1;
    while (nameEnd < xml.size() && xml[nameEnd] != u'>' && xml[nameEnd] != u'/' &&
           xml[nameEnd] != u' ' && xml[nameEnd] != u'\t' && xml[nameEnd] != u'\n' &&
           xml[nameEnd] != u'\r')
      ++nameEnd;
    const UStringView name = xml.substr(lt + 1, nameEnd - lt - 1);
    const size_t colon = name.find(u':');
    if (colon == UStringView::npos || colon == 0 || name.substr(colon + 1) != kAlternateContent)
      continue;
    char16_t quote = 0;
    size_t gt = nameEnd;
    for (; gt < xml.size(); ++gt) {
      const char16_t c = xml[gt];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == u'"' || c == u'\'') {
        quote = c;
      } else if (c == u'>') {
        break;
      }
    }
    if (gt >= xml.size() || xml[gt - 1] != u'/') continue;
    out.append(xml.substr(copied, lt - copied));
    copied = gt + 1;
    lt = gt;
  }
  if (copied == 0) return UString(xml);
  out.append(xml.substr(copied));
  return out;
}

}  // namespace

UString TFutureStorageRecord::RemoveIncompatible(UStringView xml) {
  // Too short to hold a block (and below what the reader accepts as a document).
  if (xml.size() < kAlternateContent.size() + 3) return UString(xml);
  const std::string utf8 = rtl::ToUtf8(DropEmptyBlocks(xml));
  rtl::TMemoryStream stream(std::vector<uint8_t>(utf8.begin(), utf8.end()));
  TXmlReader reader(stream);
  UString result;
  while (true) {
    result += reader.ReadUntilTag(kAlternateContent, true);
    if (reader.Eof()) return result;  // no further block
    try {
      if (!ReadBlock(reader, result)) return result;
    } catch (const EXlsxException& e) {
      if (IsEndOfText(e)) return result;
      throw;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TWorkbookOrSheetExtLstRecord

TWorkbookOrSheetExtLstRecord::TWorkbookOrSheetExtLstRecord(
    UStringView xml, UString parentLocalName, UString parentPrefix, UString parentNamespace,
    std::vector<TXlsxAttribute> parentAttributes, UString extUri)
    : TFutureStorageRecord(xml),
      parentTag_{std::move(parentLocalName), std::move(parentNamespace), std::move(parentPrefix),
                 std::move(parentAttributes)},
      extUri_(std::move(extUri)) {}

TWorkbookOrSheetExtLstRecord::TWorkbookOrSheetExtLstRecord(TRawXml,
                                                           const TWorkbookOrSheetExtLstRecord& from)
    : TFutureStorageRecord(TRawXml{}, from.Xml()),
      parentTag_(from.parentTag_),
      extUri_(from.extUri_) {}

TBaseRecord* TWorkbookOrSheetExtLstRecord::MemberwiseClone() const {
  return new TWorkbookOrSheetExtLstRecord(TRawXml{}, *this);
}
