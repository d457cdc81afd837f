#include "workbook/core/VzStringFormat.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "rtl/Encoding.h"
#include "rtl/NumberText.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VivuZedFormatSettings.h"

namespace {

// A hexadecimal width beyond this is a damaged or hostile format text, not a request for a
// megabyte of zeros.
constexpr int32_t kMaxHexDigits = 255;
// An index read so far above this stops the placeholder: no message has that many arguments.
constexpr int32_t kIndexLimit = 100;

// Reads the hexadecimal width of an "X" spec: the rest as a decimal integer, 1 when it is not one.
int32_t HexWidth(UStringView rest) {
  int32_t width = 1;
  if (!rest.empty() && rtl::TryStrToInt(rest, width)) return std::clamp(width, 0, kMaxHexDigits);
  return 1;
}

void AppendHex(UString& out, int64_t value, UStringView spec) {
  const bool lower = spec.front() == u'x';
  const int32_t width = HexWidth(spec.substr(1));
  const auto bits = static_cast<uint32_t>(value);  // negatives show their 32-bit two's complement
  char digits[9];
  std::snprintf(digits, sizeof digits, lower ? "%x" : "%X", bits);
  const auto len = static_cast<int32_t>(std::char_traits<char>::length(digits));
  if (width > len) out.append(static_cast<size_t>(width - len), u'0');
  for (int32_t i = 0; i < len; ++i) out.push_back(static_cast<char16_t>(digits[i]));
}

// A currency amount is a whole number of ten-thousandths: written exactly (all 19 digits of the
// largest amounts), up to four decimals with trailing zeros dropped, no grouping.
void AppendCurrency(UString& out, int64_t tenThousandths, const rtl::TFormatSettings& settings) {
  const bool negative = tenThousandths < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  if (negative) out.push_back(u'-');
  out += rtl::FromUtf8(std::to_string(magnitude / 10000));
  uint64_t fraction = magnitude % 10000;
  if (fraction == 0) return;
  int digits = 4;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  const std::string text = std::to_string(fraction);
  out.push_back(settings.DecimalSeparator);
  out.append(static_cast<size_t>(digits) - text.size(), u'0');
  out += rtl::FromUtf8(text);
}

// An 8-bit character is a byte of the system's ANSI code page (0x80 is the euro sign).
void AppendAnsiChar(UString& out, uint8_t byte) {
  UString text;
  if (rtl::DecodeCodePage(std::span<const uint8_t>(&byte, 1), rtl::kSystemAnsiCodePage, text))
    out += text;
  else
    out.push_back(static_cast<char16_t>(byte));
}

void AppendArgument(UString& out, const TVzArg& arg, UStringView spec,
                    const rtl::TFormatSettings& settings) {
  switch (arg.GetKind()) {
    case TVzArg::Kind::Int32:
      if (!spec.empty() && (spec.front() == u'X' || spec.front() == u'x'))
        AppendHex(out, arg.IntValue(), spec);
      else
        out += rtl::IntToStr(arg.IntValue());
      break;
    case TVzArg::Kind::Int64:
      out += rtl::IntToStr(arg.IntValue());
      break;
    case TVzArg::Kind::Boolean:
      out += VzboolToStr(arg.IntValue() != 0);
      break;
    case TVzArg::Kind::Char8:
      AppendAnsiChar(out, static_cast<uint8_t>(arg.IntValue()));
      break;
    case TVzArg::Kind::Char16:
      out.push_back(static_cast<char16_t>(arg.IntValue()));
      break;
    case TVzArg::Kind::Double:
      out += spec.empty() ? rtl::FloatToStr(arg.DoubleValue(), settings)
                          : rtl::FormatFloat(spec, arg.DoubleValue(), settings);
      break;
    case TVzArg::Kind::Text:
    case TVzArg::Kind::Object:
    case TVzArg::Kind::ClassRef:
    case TVzArg::Kind::Variant:
      out += arg.TextValue();
      break;
    case TVzArg::Kind::Currency:
      AppendCurrency(out, arg.IntValue(), settings);
      break;
    case TVzArg::Kind::Pointer:
      break;
  }
}

}  // namespace

UString StringFormatWith(UStringView format, TVzArgs args, const rtl::TFormatSettings& settings) {
  UString out;
  out.reserve(format.size());
  const size_t n = format.size();
  const auto lastArg = static_cast<int64_t>(args.size()) - 1;
  // Position of the first "}" at or after the cursor; the cursor only moves forward, so this scan
  // never goes back and the whole run stays linear however the braces are arranged.
  size_t nextClose = 0;
  auto findClose = [&](size_t from) {
    if (nextClose < from) {
      nextClose = format.find(u'}', from);
      if (nextClose == UStringView::npos) nextClose = n;
    }
    return nextClose;
  };

  size_t i = 0;
  while (i < n) {
    const char16_t c = format[i];
    if (c != u'{') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t p = i + 1;
    int32_t index = 0;
    bool abandoned = false;
    while (p < n && format[p] >= u'0' && format[p] <= u'9') {
      if (index > kIndexLimit) {
        abandoned = true;
        break;
      }
      index = index * 10 + (format[p] - u'0');
      ++p;
    }
    if (!abandoned && index > lastArg) abandoned = true;
    UStringView spec;
    if (!abandoned && p < n && format[p] == u':') {
      const size_t close = findClose(p + 1);
      spec = format.substr(p + 1, close - (p + 1));
      p = close;
    }
    if (!abandoned && (p >= n || format[p] != u'}')) abandoned = true;
    if (abandoned) {
      ++i;  // only the "{" is dropped
      continue;
    }
    AppendArgument(out, args[static_cast<size_t>(index)], spec, settings);
    i = p + 1;
  }
  return out;
}

UString StringFormat(UStringView format, TVzArgs args) {
  return StringFormatWith(format, args, TVivuZedFormatSettings::Current().NumberFormat());
}

UString StringFormat(UStringView format, std::initializer_list<TVzArg> args) {
  return StringFormat(format, TVzArgs(args.begin(), args.size()));
}

UString StringFormatInvariant(UStringView format, TVzArgs args) {
  return StringFormatWith(format, args, TVivuZedFormatSettings::Invariant().NumberFormat());
}

UString StringFormatInvariant(UStringView format, std::initializer_list<TVzArg> args) {
  return StringFormatInvariant(format, TVzArgs(args.begin(), args.size()));
}
