// The delimited-text export of the active sheet. Each row is walked by the positions of its used
// cells, so empty columns cost one delimiter each and no cell lookup.

#include "workbook/api/TextDelim.h"

#include <algorithm>
#include <unordered_map>

#include "workbook/api/XlsFile.h"
#include "workbook/core/VzNumberFormat.h"
#include "workbook/xlsx/__VzXmlWriter.h"

namespace {

constexpr char16_t kQuote = u'"';

/// The number-format strings of the cell formats met so far, by XF.
class TFormatStrings {
 public:
  explicit TFormatStrings(const TXlsFile& file) : file_(file) {}
  const UString& Get(int32_t xf) {
    auto found = strings_.find(xf);
    if (found == strings_.end()) found = strings_.emplace(xf, file_.GetFormatString(xf)).first;
    return found->second;
  }

 private:
  const TXlsFile& file_;
  std::unordered_map<int32_t, UString> strings_;
};

}  // namespace

void TextDelim::Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                      bool exportHidden) {
  Write(writer, file, delimiter, exportHidden, TXlsCellRange::Null());
}

void TextDelim::Write(TXmlStreamWriter& writer, const TXlsFile& file, char16_t delimiter,
                      bool exportHidden, const TXlsCellRange& range) {
  file.CheckFileOpen();
  int32_t top = range.Top;
  int32_t left = range.Left;
  int32_t bottom = range.Bottom;
  int32_t right = range.Right;
  if (!range.NotNull) {
    top = 1;
    left = 1;
    bottom = file.Get_RowCount();
    right = file.GetColCount(file.Get_ActiveSheet(), false);
  }

  TNumberFormatRenderer renderer(&file);
  TFormatStrings formats(file);
  UString text;
  // Columns 1..right are asked about once each, not once per row.
  std::vector<int8_t> hiddenCols;
  const auto colHidden = [&](int32_t col) {
    if (exportHidden) return false;
    if (hiddenCols.size() <= static_cast<size_t>(col)) hiddenCols.resize(col + 1, -1);
    int8_t& known = hiddenCols[static_cast<size_t>(col)];
    if (known < 0) known = file.GetColHidden(col) ? 1 : 0;
    return known == 1;
  };

  for (int32_t r = top; r <= bottom; ++r) {
    if (!exportHidden && file.GetRowHidden(r)) continue;
    int32_t next = left;
    const int32_t first = file.ColToIndex(r, std::max(left, 1));
    const int32_t last = file.ColCountInRow(r) + 1;
    for (int32_t i = first; i <= last; ++i) {
      const int32_t c = i == last ? right : file.ColFromIndex(r, i);
      if (c < left) continue;
      for (int32_t k = next; k <= std::min(c - 1, right - 1); ++k) {
        if (!colHidden(k)) writer.Write(delimiter);
      }
      if (c > right) {
        writer.WriteLine();
        break;
      }
      next = c + 1;
      if (i == last) {
        writer.WriteLine();
        break;
      }
      if (colHidden(c)) continue;

      int32_t xf = -1;
      const TCellValue value = file.GetCellValueIndexed(r, i, xf);
      // An XF the file does not hold reads as the default format, never past the list.
      renderer.Render(value, formats.Get(std::max(xf, 0)), text);
      if (ContainsDelims(delimiter, text)) text = QuotedStr(text, kQuote);
      writer.Write(text);
      if (c < right) {
        writer.Write(delimiter);
      } else {
        writer.WriteLine();
        break;
      }
    }
  }
}

bool TextDelim::ContainsDelims(char16_t delimiter, UStringView text) {
  return std::any_of(text.begin(), text.end(), [delimiter](char16_t ch) {
    return ch == delimiter || ch == kQuote || ch == u'\r' || ch == u'\n';
  });
}

UString TextDelim::QuotedStr(UStringView text, char16_t quote) {
  UString quoted;
  quoted.reserve(text.size() + 2);
  quoted += quote;
  for (const char16_t ch : text) {
    quoted += ch;
    if (ch == quote) quoted += quote;
  }
  quoted += quote;
  return quoted;
}
