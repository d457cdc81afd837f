#pragma once
// Conditional-format and validation records built for tests: a CONDFMT with one CF rule, and a
// DVAL with its DV records, each over a list of cell ranges, as a spreadsheet program writes them.

#include <vector>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace range_list_records {

inline TBytes Words(std::initializer_list<int> words) {
  TBytes out;
  for (int w : words) {
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
  }
  return out;
}

inline TRecordPtr<TxBaseRecord> Rec(uint16_t id, const TBytes& data) {
  return TRecordPtr<TxBaseRecord>(RecordFromImage(RecordImage(id, data)).release());
}

/// A formula of one integer constant.
inline TBytes IntFormula(int value) {
  return TBytes{0x1E, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

/// A formula of one relative cell reference (0-based).
inline TBytes RefFormula(int row, int col) {
  return Concat({TBytes{0x44}, Words({row, col | 0xC000})});
}

/// A range list: the count, then first row, last row, first column, last column of each range.
inline TBytes RangeList(const std::vector<std::vector<int>>& ranges) {
  TBytes out = Words({static_cast<int>(ranges.size())});
  for (const auto& r : ranges) out = Concat({out, Words({r[0], r[1], r[2], r[3]})});
  return out;
}

/// A CONDFMT over `ranges` (as RangeList takes them) with one CF rule "cell value greater than
/// `formula`".
inline void AddCondFormat(TSheet& sheet, const TBytes& formula,
                          const std::vector<std::vector<int>>& ranges) {
  sheet.CondFormats.Add(
      Rec(BiffId::kCondFmt, Concat({Words({1, 1, 0, 0, 0, 0}), RangeList(ranges)})));
  sheet.CondFormats.Add(Rec(
      BiffId::kCf,
      Concat({TBytes{1, 5}, Words({static_cast<int>(formula.size()), 0}), TBytes(6, 0), formula})));
}

/// A DV "whole number between `formula` and 10" over `ranges`, its four texts empty; the DVAL
/// before it is made or counts one more.
inline void AddValidation(TSheet& sheet, const TBytes& formula,
                          const std::vector<std::vector<int>>& ranges) {
  if (sheet.DataValidations.IsEmpty())
    sheet.DataValidations.Add(Rec(BiffId::kDVal, Words({0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 0})));
  TxBaseRecord& dval = *sheet.DataValidations.Get_Item(0);
  dval.SetWord(14, dval.GetWord(14) + 1);
  const TBytes text{1, 0, 0, 0};
  sheet.DataValidations.Add(Rec(
      BiffId::kDv,
      Concat({Words({1, 0}), text, text, text, text, Words({static_cast<int>(formula.size()), 0}),
              formula, Words({3, 0}), IntFormula(10), RangeList(ranges)})));
}

/// The ranges of record `index` as (top, left, bottom, right), sorted.
inline std::vector<std::vector<int>> RangesOf(const TRangeListSheetObject& list, int index) {
  std::vector<std::vector<int>> out;
  for (const TXlsCellRange& r : list.RecordRanges(index))
    out.push_back({r.Top, r.Left, r.Bottom, r.Right});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace range_list_records
