/*
 * Builds record bytes from small pieces and turns loaded records back into comparable text. Word,
 * Text8 and Double make the fields, Cat joins them and Rec puts the header in front. CellLines
 * goes the other way: it pulls records from a loader one at a time, decodes them with U16, F64,
 * RkValue and Biff8Text, and collects the results in a map. Number and Escaped must format values
 * just as the Python script at the end does, or equal cells would compare as different.
 */
#pragma once
// Record streams of the older formats built by the tests, and a reading of the BIFF8 records a
// loader hands out: the cell values per worksheet, one line each, in the form the xlrd
// cross-check script prints.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/sheet/XlsSheet.h"

namespace oldtest {

/// One record: id word, length word, data.
inline TBytes Rec(uint16_t id, const TBytes& data) {
  // Both words are little-endian, so id 0x0809 with four data bytes starts 09 08 04 00. The length
  // keeps 16 bits, so data must stay below 65536 bytes.
  TBytes r = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
              static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

inline TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

inline TBytes Word(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

inline TBytes Text8(const std::string& bytes) { return TBytes(bytes.begin(), bytes.end()); }

inline TBytes Double(double v) {
  TBytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

inline uint16_t U16(const TBytes& d, size_t at) {
  // A field past the end of the data reads as 0.
  return static_cast<uint16_t>(d.size() >= at + 2 ? d[at] | (d[at + 1] << 8) : 0);
}

inline double F64(const TBytes& d, size_t at) {
  double v = 0;
  if (d.size() >= at + 8) std::memcpy(&v, d.data() + at, 8);
  return v;
}

// Bit 1 selects a signed 30-bit integer over the top of a double, and bit 0 divides by 100. So
// 0xC0E7 is 12345 / 100 = 123.45, and 0x3FF00000 is 1.0.
inline double RkValue(uint32_t rk) {
  double v = 0;
  if (rk & 2) {
    // The shift is done on the signed type so that negative integers keep their sign.
    v = static_cast<int32_t>(rk) >> 2;
  } else {
    const uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

/// A BIFF8 string (count of `lengthBytes`, option byte, characters) at `at`.
inline UString Biff8Text(const TBytes& d, size_t at, int lengthBytes) {
  if (d.size() < at + static_cast<size_t>(lengthBytes) + 1) return UString();
  const size_t count = lengthBytes == 1 ? d[at] : U16(d, at);
  const bool wide = d[at + static_cast<size_t>(lengthBytes)] & 1;
  size_t p = at + static_cast<size_t>(lengthBytes) + 1;
  UString text;
  // Stops at the end of the data even if the count promises more, so a cut-off string yields the
  // characters present.
  for (size_t i = 0; i < count && p + (wide ? 1 : 0) < d.size(); ++i) {
    text.push_back(wide ? static_cast<char16_t>(d[p] | (d[p + 1] << 8)) : d[p]);
    p += wide ? 2 : 1;
  }
  return text;
}

inline std::string Number(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

inline std::string Escaped(const UString& text) {
  std::string out;
  for (char c : rtl::ToUtf8(text)) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

/// The cells of every worksheet the records hold, as "sheet row col kind value" lines sorted by
/// sheet, row and column. Number, text, Boolean and error cells only (blank ones are left out).
inline std::string CellLines(TBaseRecordLoader& source) {
  // The integer key gives the sort order, with row 10 after row 2, and a later record for the same
  // cell replaces the earlier one.
  std::map<std::tuple<int, int, int>, std::string> cells;
  int worksheet = -1;
  int depth = 0;
  bool inWorksheet = false;
  std::tuple<int, int, int> pendingString{-1, -1, -1};
  // The bound ends the loop even if the loader never delivers a closing record at depth 0.
  for (int guard = 0; guard < 10000000; ++guard) {
    TRecordPtr<TxBaseRecord> r = source.NextRecord();
    const TBytes& d = r->Data;
    if (r->Id == 0x0809) {
      if (depth++ == 0) {
        // Only outermost substreams of type 0x0010 advance the worksheet number; other kinds take
        // none.
        inWorksheet = U16(d, 2) == 0x0010;
        if (inWorksheet) ++worksheet;
      }
      continue;
    }
    if (r->Id == 0x000A) {
      if (depth == 0) break;  // the source is exhausted
      --depth;
      continue;
    }
    // Depth 2 or more is a substream nested in the sheet, whose cells must not mix with the
    // sheet's own.
    if (!inWorksheet || depth != 1) continue;
    const int row = U16(d, 0);
    const int col = U16(d, 2);
    auto key = std::make_tuple(worksheet, row, col);
    switch (r->Id) {
      case 0x0203:
        cells[key] = "n " + Number(F64(d, 6));
        break;
      case 0x027E:
        cells[key] = "n " + Number(RkValue(U16(d, 6) | (static_cast<uint32_t>(U16(d, 8)) << 16)));
        break;
      case 0x00BD:
        // Six-byte entries start at 4 and the last two bytes are no entry: 18 bytes give entries
        // at 4 and 10.
        for (size_t at = 4, c = static_cast<size_t>(col); at + 6 <= d.size() - 2; at += 6, ++c)
          cells[std::make_tuple(worksheet, row, static_cast<int>(c))] =
              "n " +
              Number(RkValue(U16(d, at + 2) | (static_cast<uint32_t>(U16(d, at + 4)) << 16)));
        break;
      case 0x0204:
      case 0x00D6:
        cells[key] = "s " + Escaped(Biff8Text(d, 6, 2));
        break;
      case 0x0205:
        cells[key] = d.size() > 7 && d[7] ? "e " + std::to_string(d[6])
                                          : "b " + std::to_string(d.size() > 6 ? d[6] : 0);
        break;
      case 0x0006:
        // 0xFFFF here marks a result that is not a number. It also proves that 14 bytes are
        // present, so d[6] and d[8] exist.
        if (U16(d, 12) != 0xFFFF) {
          cells[key] = "n " + Number(F64(d, 6));
        } else if (d[6] == 0) {
          // The text comes in a later 0x0207 record, so the cell is remembered until then.
          pendingString = key;
        } else if (d[6] == 1) {
          cells[key] = "b " + std::to_string(d[8]);
        } else if (d[6] == 2) {
          cells[key] = "e " + std::to_string(d[8]);
        } else if (d[6] == 3) {
          cells[key] = "s ";
        }
        break;
      case 0x0207:
        if (std::get<0>(pendingString) >= 0)
          cells[pendingString] = "s " + Escaped(Biff8Text(d, 0, 2));
        // Cleared so that a further string record without its own formula changes no cell.
        pendingString = {-1, -1, -1};
        break;
      default:
        break;
    }
  }
  std::string out;
  for (const auto& [k, v] : cells)
    out += std::to_string(std::get<0>(k)) + " " + std::to_string(std::get<1>(k)) + " " +
           std::to_string(std::get<2>(k)) + " " + v + "\n";
  return out;
}

/// The same lines as read by python3-xlrd (dates as their serial numbers).
constexpr const char* kXlrdCellsScript = R"(
import os, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], logfile=open(os.devnull, "w"))
out = []
def esc(t):
    return t.replace("\n", "\\n").replace("\r", "\\r")
ws = 0
for s in book.sheets():
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            if cell.ctype in (2, 3):
                out.append("%d %d %d n %s" % (ws, r, c, "%.15g" % cell.value))
            elif cell.ctype == 1:
                out.append("%d %d %d s %s" % (ws, r, c, esc(cell.value)))
            elif cell.ctype == 4:
                out.append("%d %d %d b %d" % (ws, r, c, cell.value))
            elif cell.ctype == 5:
                out.append("%d %d %d e %d" % (ws, r, c, cell.value))
    ws += 1
sys.stdout.buffer.write("".join(l + "\n" for l in out).encode("utf-8"))
)";

}  // namespace oldtest
