// Feeds arbitrary text to the HTML tokenizer and to the rich-text conversion built on it. Both
// must finish without a crash in time linear in the input and keep their promises: tag positions
// that never decrease and stay inside the text, no NUL or half surrogate pair that the input did
// not already hold, runs strictly ascending below the text length, and font sizes that a workbook
// can store.
//
// Input: byte 0 holds flags (bit 0: sizes in twentieths of a point; bit 1: the rest is UTF-8,
// otherwise UTF-16LE code units, so NULs and lone surrogates reach the tokenizer).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtl/UString.h"
#include "tests/workbook/core/FakeExcelFile.h"
#include "workbook/core/_UMiscClasses.RichStringHtml.h"
#include "workbook/core/_UMiscClasses.h"
#include "workbook/core/_UVivuZedHtml.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasLoneSurrogate(UStringView text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool sizeInTwips = (data[0] & 1) != 0;
  UString html;
  if ((data[0] & 2) != 0) {
    html = rtl::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    for (size_t i = 1; i + 1 < size; i += 2)
      html.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  const THtmlParsedString parsed(html);
  int32_t previous = 0;
  for (const THtmlTag& tag : parsed.Tags) {
    Check(tag.Position >= previous);
    Check(tag.Position <= static_cast<int32_t>(parsed.Text.size()));
    previous = tag.Position;
  }
  if (html.find(u'\0') == UString::npos) Check(parsed.Text.find(u'\0') == UString::npos);
  if (!HasLoneSurrogate(html)) Check(!HasLoneSurrogate(parsed.Text));
  Check(parsed.Text.size() <= html.size());

  static TFakeExcelFile workbook;  // only read: palette and fonts stay as made
  TVzFormat format = TVzFormat::CreateStandard2007();
  const TRichString rich = TRichString::FromHtml(html, format, &workbook);
  Check(rich.Value == parsed.Text);
  TRichString boxText;
  boxText.SetFromHtml(html, format, sizeInTwips, &workbook);
  for (const TRichString* text : {&rich, static_cast<const TRichString*>(&boxText)}) {
    int32_t last = -1;
    for (const TRTFRun& run : text->RTFRuns) {
      Check(run.FirstChar > last && run.FirstChar < text->Get_Length());
      last = run.FirstChar;
      Check(run.Font.Size20 == format.Font.Size20 ||
            (run.Font.Size20 >= TRichStringHtml::kMinSize20 &&
             run.Font.Size20 <= TRichStringHtml::kMaxSize20));
    }
  }
  return 0;
}
