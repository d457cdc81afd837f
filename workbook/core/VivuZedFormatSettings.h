#pragma once
// The two cultures of the workbook engine: the user's (Current), for what the user sees and types,
// and a fixed invariant one (Invariant), for everything read from or written to files. Both wrap a
// runtime format record (separators, date and time patterns, month and day names) together with a
// locale name and the ICU locale that name stands for.

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"

class TVivuZedFormatSettings : public TVivuZedObject {
 public:
  /// Copies `settings` and uses the copy for every conversion; looks the locale up by name (an
  /// unknown or empty name leaves LocaleID empty).
  TVivuZedFormatSettings(UStringView localeName, const rtl::TFormatSettings& settings);
  TVivuZedFormatSettings(const TVivuZedFormatSettings&) = delete;
  TVivuZedFormatSettings& operator=(const TVivuZedFormatSettings&) = delete;
  ~TVivuZedFormatSettings() override = default;

  /// The settings of a culture name ("de-DE", "fr_FR") with its culture data from ICU; a name ICU
  /// does not know gets English (United States) data and an empty LocaleID.
  static std::unique_ptr<TVivuZedFormatSettings> CreateForCulture(UStringView cultureName);

  /// The user's culture. Its record is the process-wide runtime record itself (not a copy), so a
  /// change made there (the converter switches the decimal separator while it writes; tests pin it
  /// with rtl::ScopedFormatSettings) shows through at once, at every call.
  static const TVivuZedFormatSettings& Current();
  /// The fixed culture of files: "." decimal point, "," grouping, "M/d/yyyy", English names.
  static const TVivuZedFormatSettings& Invariant();
  /// The invariant record itself (a fresh copy each call).
  static rtl::TFormatSettings CreateInvariantFormat();

  /// The locale's name; empty for the invariant instance.
  const UString& LocaleName() const { return localeName_; }
  /// The ICU locale id ("en_US", "de_DE") the name stands for, used for culture-aware text
  /// comparison; empty when ICU does not know the name.
  const std::string& LocaleID() const { return localeId_; }
  /// The record conversions read. Only the Current instance's record changes after start-up.
  const rtl::TFormatSettings& NumberFormat() const { return *numberFormat_; }

  /// Same locale name, locale id and every record field (name arrays included).
  bool SameAs(const TVivuZedFormatSettings& other) const;

 private:
  struct FollowPlatform {};
  TVivuZedFormatSettings(FollowPlatform, UStringView localeName);

  UString localeName_;
  std::string localeId_;
  rtl::TFormatSettings copy_;
  const rtl::TFormatSettings* numberFormat_;
};

/// The name of the process's default locale (ICU's default, from the environment) as a locale
/// name such as "en_US"; empty when ICU has no data for that locale.
UString MachineLocaleName();

/// Copies of the records behind the two cultures: changing a copy changes nothing else.
struct TRegionalSettings {
  static rtl::TFormatSettings CurrentCulture();
  static rtl::TFormatSettings InvariantCulture();
};

/// Equality and hash of settings objects, for keying a dictionary by culture: equal when SameAs;
/// the hash covers the locale name and the scalar and text fields of the record (not the name
/// arrays), so equal objects hash alike.
struct TFFSComparer {
  static bool Equals(const TVivuZedFormatSettings& a, const TVivuZedFormatSettings& b);
  static int32_t GetHashCode(const TVivuZedFormatSettings& settings);
};

/// Field-by-field equality of two format records, the name arrays included.
bool SameFormatSettings(const rtl::TFormatSettings& a, const rtl::TFormatSettings& b);
