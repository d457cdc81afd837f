/*
 * Does the work behind rich strings: BIFF8 run bytes become font runs and back, texts are cut,
 * joined and replaced, and the font stack is popped. Text and runs stay in step because each run's
 * FirstChar is shifted along with the characters before it. The workbook supplies the fonts:
 * writing runs may add fonts to it, while reading only looks them up by index. The string
 * operations build new values and leave their operands as they were.
 */
#include "workbook/core/_UMiscClasses.h"

#include <algorithm>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzMessages.h"
#include "workbook/core/VzText.h"

namespace {

constexpr size_t kRunEntrySize = 4;

// Low byte first, and only the lower 16 bits are written: 0x0102 gives 02 01.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The form in which a case-blind search compares texts exactly: each code unit upper-cased by the
// user locale's one-to-one mapping, so positions in it are positions in the text.
UString FoldForSearch(UStringView text) {
  UString folded(text);
  for (char16_t& c : folded) c = Char_ToUpper(c);
  return folded;
}

// Does no bounds check: the caller makes sure that pos + 1 still lies inside the bytes.
uint16_t GetU16(std::span<const uint8_t> bytes, size_t pos) {
  return static_cast<uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

}  // namespace

// ---------------------------------------------------------------- BIFF8 runs

std::vector<uint8_t> TRTFRun::ToRawByteArray(TExcelFile& workbook, std::span<const TRTFRun> runs) {
  std::vector<TRTFRun> sorted(runs.begin(), runs.end());
  // The sort must be stable: runs at one position keep their given order, which decides the one
  // that survives below.
  std::stable_sort(sorted.begin(), sorted.end(), RTFFirstCharComparer());
  // Of several runs at one position the last in sorted order wins.
  std::vector<const TRTFRun*> kept;
  kept.reserve(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    // Equal positions are neighbours after the sort, so one look ahead is enough: of runs at 0, 4,
    // 4 the first and third stay. The font of a dropped run is never added to the workbook.
    if (i + 1 < sorted.size() && sorted[i].FirstChar == sorted[i + 1].FirstChar) continue;
    // These pointers lead into `sorted`, which must not change until the bytes are written.
    kept.push_back(&sorted[i]);
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(kept.size() * kRunEntrySize);
  for (const TRTFRun* run : kept) {
    PutU16(bytes, static_cast<uint32_t>(run->FirstChar));
    PutU16(bytes, static_cast<uint32_t>(workbook.AddFont(run->Font)));
  }
  return bytes;
}

std::vector<TRTFRun> TRTFRun_ToRTFRunArray(const TExcelFile& workbook,
                                           std::span<const uint8_t> bytes) {
  // The division drops a partial entry (10 bytes give 2 runs) and so keeps the reads below inside
  // the bytes.
  const size_t count = bytes.size() / kRunEntrySize;
  std::vector<TRTFRun> runs;
  runs.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t pos = k * kRunEntrySize;
    runs.push_back(TRTFRun::Create(GetU16(bytes, pos), workbook.GetFont(GetU16(bytes, pos + 2))));
  }
  return runs;
}

// ---------------------------------------------------------------- TRichString

TRichString TRichString::Create(UString value, std::span<const TRTFRun> runs) {
  return TRichString(std::move(value), std::vector<TRTFRun>(runs.begin(), runs.end()));
}

TRichString TRichString::CreateWithoutCopy(UString value, std::vector<TRTFRun> runs) {
  return TRichString(std::move(value), std::move(runs));
}

TRichString TRichString::Create(UString value, std::span<const uint8_t> runBytes,
                                const TExcelFile& workbook) {
  return TRichString(std::move(value), TRTFRun_ToRTFRunArray(workbook, runBytes));
}

TRichString TRichString::Create(UString value, const TRichString& source, int32_t start) {
  // Summed in 64 bits because start plus length may exceed int32_t.
  const int64_t end = int64_t{start} + static_cast<int64_t>(value.size());
  std::vector<TRTFRun> runs;
  const TRTFRun* inForce = nullptr;
  for (const TRTFRun& run : source.RTFRuns) {
    // Looks for the greatest FirstChar not above `start`, so this step does not depend on the
    // order of the runs.
    if (run.FirstChar <= start && (inForce == nullptr || run.FirstChar > inForce->FirstChar)) {
      inForce = &run;
    }
  }
  // A run that begins exactly at `start` is left to the next loop; adding it here too would double
  // it. With runs at 0, 5 and 9, start 6 and a value of 4 characters, the run at 5 moves to 0 and
  // the run at 9 to 3.
  if (inForce != nullptr && inForce->FirstChar < start) {
    runs.push_back(TRTFRun::Create(0, inForce->Font));
  }
  for (const TRTFRun& run : source.RTFRuns) {
    if (run.FirstChar >= start && run.FirstChar < end) {
      runs.push_back(TRTFRun::Create(run.FirstChar - start, run.Font));
    }
  }
  return TRichString(std::move(value), std::move(runs));
}

TRTFRun TRichString::RTFRun(int32_t index) const {
  // Without runs no index is valid, not even 0.
  if (index < 0 || index >= Get_RTFRunCount()) {
    TVzMessages::ThrowException(VzErr::InvalidParameterRange,
                                {u"index", index, 0, Get_RTFRunCount() - 1});
  }
  return RTFRuns[static_cast<size_t>(index)];
}

TRichString operator+(const TRichString& a, const TRichString& b) {
  if (a.Value.empty()) return b;
  if (b.Value.empty()) return a;
  std::vector<TRTFRun> runs;
  runs.reserve(a.RTFRuns.size() + b.RTFRuns.size());
  runs.insert(runs.end(), a.RTFRuns.begin(), a.RTFRuns.end());
  const int32_t shift = a.Get_Length();
  for (const TRTFRun& run : b.RTFRuns)
    runs.push_back(TRTFRun::Create(run.FirstChar + shift, run.Font));
  return TRichString(a.Value + b.Value, std::move(runs));
}

TRichString TRichString::Replace(UStringView search, UStringView newText, bool ignoreCase) const {
  if (Value.empty()) return TRichString();
  if (search.empty()) return *this;
  const auto searchLength = static_cast<int32_t>(search.size());
  // Negative when the new text is shorter than the search text.
  const int32_t change = static_cast<int32_t>(newText.size()) - searchLength;

  // Case is folded once for the whole text (one code unit for one), so every search after the
  // first goes on from the last match instead of folding the text again.
  const UString foldedText = ignoreCase ? FoldForSearch(Value) : UString();
  const UString foldedSearch = ignoreCase ? FoldForSearch(search) : UString();
  const UStringView haystack = ignoreCase ? UStringView(foldedText) : UStringView(Value);
  const UStringView needle = ignoreCase ? UStringView(foldedSearch) : search;

  std::vector<int32_t> matches;
  UString text;
  size_t copied = 0;
  for (size_t pos = haystack.find(needle); pos != UStringView::npos;
       pos = haystack.find(needle, copied)) {
    matches.push_back(static_cast<int32_t>(pos));
    text.append(Value, copied, pos - copied);
    text.append(newText);
    // Going on behind the match keeps matches from overlapping and never searches the inserted
    // text again.
    copied = pos + needle.size();
  }
  text.append(Value, copied);

  std::vector<TRTFRun> runs;
  for (const TRTFRun& run : RTFRuns) {
    // Matches that start at or before the run; the last of them may hold the run inside it.
    const auto after = std::upper_bound(matches.begin(), matches.end(), run.FirstChar);
    auto before = static_cast<int32_t>(after - matches.begin());
    if (before > 0) {
      const int32_t lastStart = *(after - 1);
      if (run.FirstChar > lastStart && run.FirstChar < lastStart + searchLength) continue;
      if (run.FirstChar == lastStart) --before;  // a run at a match start stays before it
    }
    // Each match before the run moves it by `change`. Replacing "bc" by "X" in "abcabc" gives
    // change -1 and matches at 1 and 4: a run at 3 moves to 2, a run at 4 moves to 3, and a run at
    // 2 was dropped above.
    const int32_t moved = run.FirstChar + before * change;
    if (!runs.empty()) {
      // An empty new text can bring two runs together: with "bc" deleted from "abcd", runs at 1
      // and 3 both land on 1. The later one holds for the text that remains.
      if (moved == runs.back().FirstChar) {
        runs.back() = TRTFRun::Create(moved, run.Font);
        continue;
      }
      // Reached only when the source runs were not in ascending order.
      if (moved < runs.back().FirstChar) continue;
    }
    runs.push_back(TRTFRun::Create(moved, run.Font));
  }
  return TRichString(std::move(text), std::move(runs));
}

// ---------------------------------------------------------------- TFontState

void TFontState::Pop(TVzFont& font) {
  if (Stack.empty()) return;
  // The copy has to come first, since pop_back destroys the top font.
  Stack.back().CopyTo(font);
  Stack.pop_back();
}
