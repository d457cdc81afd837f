#pragma once
// The settings store: one ini file in the user's configuration folder, every value in section
// "main", every write on disk when the call returns. One process-wide instance (Storage) serves
// the program.

#include <memory>

#include "rtl/Clock.h"
#include "rtl/IniFile.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"

/// The keys the program stores in section "main" (spelled as stored files have them).
namespace settings_keys {
inline constexpr UStringView kLoadPath = u"loadpath";
inline constexpr UStringView kSavePath = u"savepath";
inline constexpr UStringView kPayeeMemoDuplicate = u"payeememoduplicate";
inline constexpr UStringView kShowDates = u"showdates";
inline constexpr UStringView kFormLeft = u"formleft";
inline constexpr UStringView kFormTop = u"formtop";
inline constexpr UStringView kFormWidth = u"formwidth";
inline constexpr UStringView kFormHeight = u"formheight";
inline constexpr UStringView kMaximized = u"Maximized";
inline constexpr UStringView kOpenAfterSave = u"OpenAfterSave";
inline constexpr UStringView kNoBodyDetection = u"nobodydetection";
inline constexpr UStringView kEncoding = u"encoding";
inline constexpr UStringView kInputDateFormat = u"inputdateformat";
inline constexpr UStringView kCSVTarget = u"csvtarget";
inline constexpr UStringView kCSVOutputDateFormat = u"csvoutpudateformat";
inline constexpr UStringView kCSVTargetUsed = u"csvtargetused";
}  // namespace settings_keys

/// The settings store over one ini file. Keys are matched ignoring ASCII case. Before AssignFile
/// (or after ReleaseIni) reads give the caller's default and writes are ignored.
///
/// Writes return whether the value reached the disk. They never raise: a folder without write
/// access only makes them return false, so neither start-up nor closing the window can fail on
/// the settings. A value holding CR or LF is refused (false, nothing stored), since it would
/// otherwise add keys of its own to the file.
class TStorage {
 public:
  TStorage() = default;
  /// Writes the file back (ReleaseIni).
  ~TStorage();
  TStorage(const TStorage&) = delete;
  TStorage& operator=(const TStorage&) = delete;

  /// Opens the store on aFileName (read when it exists) and writes it at once, so a missing file
  /// is created when its folder allows.
  void AssignFile(UStringView aFileName);
  /// The full name of the settings file; empty before AssignFile.
  const UString& FileName() const { return FIniFileName; }
  /// The folder of the settings file with its trailing '/'.
  UString StorageFolder() const;

  UString ReadString(UStringView key, UStringView value) const;
  int32_t ReadInteger(UStringView key, int32_t value) const;
  /// "0" is false, any other integer true; text that is no integer gives value.
  bool ReadBoolean(UStringView key, bool value) const;
  /// Dates are stored as "yyyy-mm-dd"; anything else gives value.
  rtl::TDateTime ReadDate(UStringView key, rtl::TDateTime value) const;
  /// Floats are stored with '.' whatever the locale; anything else gives value.
  double ReadFloat(UStringView key, double value) const;

  bool WriteString(UStringView key, UStringView value);
  bool WriteInteger(UStringView key, int32_t value);
  bool WriteBoolean(UStringView key, bool value);
  bool WriteDate(UStringView key, rtl::TDateTime value);
  bool WriteFloat(UStringView key, double value);

  /// Replaces value's items by the stored list K: the count under key K, the items under "0",
  /// "1", ... of section "main_" + K; empty and missing items are skipped. Unchanged when no file
  /// is assigned.
  void ReadStringList(UStringView key, rtl::TStringList& value) const;
  /// Stores value as a list: the count (removed for an empty list), then the section "main_" + K
  /// replaced whole by the items, so neither stale items nor anything hand-written in it stay.
  /// Refused as a whole (false) when an item holds CR or LF.
  bool WriteStringList(UStringView key, const rtl::TStringList& value);

  bool DeleteValue(UStringView key);
  /// True when a file is assigned and the key exists.
  bool ValueStored(UStringView key) const;

  /// Writes the whole store to its file (temporary file and rename); false when it cannot.
  bool Flush();
  /// Writes the store back and reads the same file again.
  void Reload();
  /// Writes the store back and closes it; later reads give defaults.
  void ReleaseIni();

 private:
  UString FIniFileName;
  std::unique_ptr<rtl::TIniFile> FIni;
};

/// The process-wide store, created on first use.
TStorage& Storage();

/// Chooses the settings file and assigns it to Storage(): AppName + ".ini" directly in the
/// configuration folder when that file exists, else in its "Brambleton" subfolder, which is
/// created when missing. A folder that cannot be created leaves a store whose writes fail
/// quietly.
void InitStorage(UStringView AppName);

/// Releases the process-wide store's file so tests start from an unassigned store.
void ResetStorageForTests();
