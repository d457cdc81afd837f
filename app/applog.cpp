/*
 * Keeps one process-wide pointer to a borrowed list; log tests it first, so without a list neither
 * the clock nor the format settings are touched.
 */
#include "app/applog.h"

#include "rtl/Clock.h"
#include "rtl/DateTime.h"
#include "rtl/FormatSettings.h"

namespace {
rtl::TStringList* gLogList = nullptr;
}  // namespace

void AttachLog(rtl::TStringList* list) { gLogList = list; }

rtl::TStringList* AttachedLog() { return gLogList; }

void log(UStringView msg) {
  if (gLogList == nullptr) return;
  const rtl::TFormatSettings& settings = rtl::PlatformFormatSettings();
  UString line = rtl::FormatDateTime(settings.LongTimeFormat, rtl::Now(), settings);
  line += u':';
  line += msg;
  gLogList->Add(std::move(line));
}
