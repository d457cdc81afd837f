#include "rtl/FormatSettings.h"

namespace rtl {

namespace {
TFormatSettings& Storage() {
  static TFormatSettings settings = TFormatSettings::EnglishUS();
  return settings;
}
}  // namespace

TFormatSettings TFormatSettings::EnglishUS() {
  TFormatSettings s;
  s.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  s.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  s.LongDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                    u"Thursday", u"Friday", u"Saturday"};
  s.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  return s;
}

TFormatSettings& PlatformFormatSettings() { return Storage(); }

ScopedFormatSettings::ScopedFormatSettings(const TFormatSettings& pinned)
    : saved_(PlatformFormatSettings()) {
  PlatformFormatSettings() = pinned;
}

ScopedFormatSettings::~ScopedFormatSettings() { PlatformFormatSettings() = saved_; }

}  // namespace rtl
