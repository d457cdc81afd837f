#pragma once
// The file-encryption settings of a workbook file object, as far as opening needs them: the
// password that opens an encrypted workbook and the event asked when it does not.

#include <functional>
#include <optional>

#include "rtl/UString.h"

class TProtection {
 public:
  /// Tried first on every encrypted open; empty by default.
  UString OpenPassword;
  /// Asked once when OpenPassword does not open an encrypted file: the password to try instead,
  /// or nullopt when there is none. Unset by default (the open then fails at once).
  std::function<std::optional<UString>()> OnPassword;
};
