#pragma once
// The file-encryption settings of a workbook file object: the password that opens an encrypted
// workbook, the event asked when it does not, and the method an XLS save encrypts with.

#include <cstdint>
#include <functional>
#include <optional>

#include "rtl/UString.h"

/// The method an XLS save encrypts with: XOR obfuscation, RC4, or RC4 through the CryptoAPI
/// with an encryption header. Values are those of the stored setting.
enum class TEncryptionType : int32_t { Xor = 0, Standard = 1, Strong = 2 };

class TProtection {
 public:
  /// Tried first on every encrypted open; empty by default. An XLS save with an open password
  /// encrypts the workbook stream with it. An encrypted open that succeeds leaves here the
  /// password that opened the file, so that saving it again keeps it encrypted.
  UString OpenPassword;
  /// Asked once when OpenPassword does not open an encrypted file: the password to try instead,
  /// or nullopt when there is none. Unset by default (the open then fails at once).
  std::function<std::optional<UString>()> OnPassword;
  /// The method of an encrypted XLS save; an encrypted open sets it to the file's method.
  TEncryptionType EncryptionType = TEncryptionType::Strong;
};
