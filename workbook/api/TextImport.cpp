// The delimited-text importer. The text is walked twice: once to find how far the records and
// fields reach (so that a file too large for the sheet is refused before a cell changes), once
// to store the fields. Both walks are linear in the text.

#include "workbook/api/TextImport.h"

#include <algorithm>

#include "rtl/Encoding.h"
#include "workbook/api/XlsFile.h"
#include "workbook/core/VzConsts.h"

namespace {

constexpr uint32_t kUtf8 = 65001;
constexpr uint32_t kUtf16LE = 1200;
constexpr uint32_t kUtf16BE = 1201;

/// The code page a byte-order mark at the start of `bytes` names, and its length; 0 for none.
uint32_t BomCodePage(TByteSpan bytes, size_t& length) {
  length = 0;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    length = 3;
    return kUtf8;
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    length = 2;
    return kUtf16LE;
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    length = 2;
    return kUtf16BE;
  }
  return 0;
}

/// The column a field lands in: its place among the fields not skipped, from `firstCol` on.
class TImportColumns {
 public:
  TImportColumns(std::span<const TColumnImportType> formats, int32_t firstCol)
      : formats_(formats), firstCol_(firstCol) {
    for (const TColumnImportType kind : formats)
      skippedBefore_.push_back(skipped_ += kind == TColumnImportType::Skip ? 1 : 0);
  }
  TColumnImportType Kind(int64_t field) const {
    return field < static_cast<int64_t>(formats_.size()) ? formats_[static_cast<size_t>(field)]
                                                         : TColumnImportType::General;
  }
  /// The 1-based sheet column of a field that is not skipped.
  int64_t Column(int64_t field) const {
    const int64_t skipped = field < static_cast<int64_t>(skippedBefore_.size())
                                ? skippedBefore_[static_cast<size_t>(field)]
                                : skipped_;
    return firstCol_ + field - skipped;
  }

 private:
  std::span<const TColumnImportType> formats_;
  int64_t firstCol_;
  int64_t skipped_ = 0;
  std::vector<int64_t> skippedBefore_;  // skipped fields up to and including each one
};

}  // namespace

UString TextImport::Decode(TByteSpan bytes, const TEncoding& encoding, bool detectBom) {
  uint32_t codePage = encoding.CodePage;
  size_t bomLength = 0;
  const uint32_t bomCodePage = detectBom ? BomCodePage(bytes, bomLength) : 0;
  if (bomCodePage != 0) {
    codePage = bomCodePage;
    bytes = bytes.subspan(bomLength);
  }
  if (codePage == static_cast<uint32_t>(rtl::kSystemAnsiCodePage) && rtl::IsValidUtf8(bytes))
    codePage = kUtf8;
  UString text;
  if (!rtl::DecodeCodePage(bytes, static_cast<int>(codePage), text))
    throw EEncodingError("The code page " + std::to_string(codePage) +
                         " cannot be read on this platform.");
  return text;
}

void TextImport::ForEachField(
    UStringView text, char16_t delimiter, char16_t quote,
    const std::function<void(int64_t record, int64_t field, UStringView content)>& field) {
  int64_t record = 0;
  int64_t index = 0;
  UString quoted;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    UStringView content;
    if (text[i] == quote) {
      // A quoted field: doubled quotes stand for one; text after the closing quote up to the
      // delimiter or the line end belongs to the field as it stands.
      quoted.clear();
      ++i;
      for (;;) {
        const size_t close = text.find(quote, i);
        if (close == UStringView::npos) {
          quoted.append(text.substr(i));
          i = n;
          break;
        }
        quoted.append(text.substr(i, close - i));
        i = close + 1;
        if (i < n && text[i] == quote) {
          quoted += quote;
          ++i;
          continue;
        }
        break;
      }
      size_t end = i;
      while (end < n && text[end] != delimiter && text[end] != u'\r' && text[end] != u'\n') ++end;
      quoted.append(text.substr(i, end - i));
      i = end;
      content = quoted;
    } else {
      size_t end = i;
      while (end < n && text[end] != delimiter && text[end] != u'\r' && text[end] != u'\n') ++end;
      content = text.substr(i, end - i);
      i = end;
    }
    field(record, index, content);
    if (i >= n) break;
    if (text[i] == delimiter) {
      ++i;
      ++index;
      // A delimiter at the very end leaves one more, empty field.
      if (i >= n) field(record, index, UStringView());
      continue;
    }
    // A line end: CR LF counts once.
    if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    ++i;
    ++record;
    index = 0;
    // An empty line is a record of one empty field, unless it ends the text.
    while (i < n && (text[i] == u'\r' || text[i] == u'\n')) {
      field(record, 0, UStringView());
      if (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      ++i;
      ++record;
    }
  }
}

void TextImport::Import(TXlsFile& file, int32_t sheet, UStringView text, int32_t firstRow,
                        int32_t firstCol, char16_t delimiter,
                        std::span<const TColumnImportType> columnFormats,
                        std::span<const UString> dateFormats) {
  file.CheckSheet(sheet);
  TXlsFile::CheckRow(firstRow);
  TXlsFile::CheckCol(firstCol);
  constexpr char16_t kQuote = u'"';
  const TImportColumns columns(columnFormats, firstCol);
  int64_t lastRecord = -1;
  int64_t lastColumn = 0;
  ForEachField(text, delimiter, kQuote, [&](int64_t record, int64_t field, UStringView content) {
    if (content.empty() || columns.Kind(field) == TColumnImportType::Skip) return;
    lastRecord = std::max(lastRecord, record);
    lastColumn = std::max(lastColumn, columns.Column(field));
  });
  if (lastRecord < 0) return;
  const int64_t lastRow = firstRow + lastRecord;
  if (lastRow > TVzConsts::Get_MaxRowCount())
    TXlsFile::CheckRow(static_cast<int32_t>(std::min<int64_t>(lastRow, INT32_MAX)));
  if (lastColumn > TVzConsts::Get_MaxColCount())
    TXlsFile::CheckCol(static_cast<int32_t>(std::min<int64_t>(lastColumn, INT32_MAX)));

  ForEachField(text, delimiter, kQuote, [&](int64_t record, int64_t field, UStringView content) {
    const TColumnImportType kind = columns.Kind(field);
    if (content.empty() || kind == TColumnImportType::Skip) return;
    const auto row = static_cast<int32_t>(firstRow + record);
    const auto col = static_cast<int32_t>(columns.Column(field));
    if (kind == TColumnImportType::Text) {
      file.SetCellValue(sheet, row, col, UString(content), -1);
    } else {
      TRichString rich;
      rich.Value = UString(content);
      file.SetCellFromString(sheet, row, col, rich, -1, dateFormats);
    }
  });
}
