#pragma once
// Packages with a password to open: the whole XLSX or XLSM package encrypted into the
// "EncryptedPackage" stream of a compound file, beside an "EncryptionInfo" stream that says how,
// as the Office document cryptography documentation defines them. Reading takes the agile method
// (AES-CBC with SHA-1, SHA-256, SHA-384 or SHA-512 key derivation and an integrity HMAC) and the
// standard one (AES-ECB with SHA-1); writing uses agile AES-256 with SHA-512. Hashes, AES, HMAC
// and random bytes come from OpenSSL's libcrypto.
//
// Everything read is hostile: the description is parsed with bounded sizes, spin counts beyond
// the documented maximum are refused before any hashing, and the stated package size must fit in
// the encrypted bytes that are really there.

#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/xls/XlsRecordLoader.h"

/// The hash functions a package's key derivation may name.
enum class TPackageHash { Sha1, Sha256, Sha384, Sha512 };

/// The cipher and hash of one encrypted item (agile: the data, or the password's key).
struct TPackageCipher {
  TPackageHash Hash = TPackageHash::Sha1;
  /// Digest size in bytes.
  uint32_t HashSize = 20;
  /// AES key size in bytes: 16, 24 or 32.
  uint32_t KeySize = 16;
  /// AES block size in bytes (always 16).
  uint32_t BlockSize = 16;
  TBytes Salt;
};

/// What an "EncryptionInfo" stream says about its package.
struct TPackageEncryptionInfo {
  /// Agile (CBC, per-segment IVs, integrity HMAC) or standard (ECB over the whole package).
  bool Agile = true;
  /// Agile: the data's cipher and the salt of its IVs. Standard: the one cipher and the
  /// verifier's salt.
  TPackageCipher KeyData;
  /// Agile only: the cipher of the password key encryptor.
  TPackageCipher PasswordKey;
  /// Agile only: how often the password hash is re-hashed (standard: always 50000).
  uint32_t SpinCount = 0;
  /// Agile: encrypted verifier, its encrypted hash and the encrypted data key. Standard: the
  /// encrypted verifier and its encrypted hash (no key value).
  TBytes EncryptedVerifierHashInput;
  TBytes EncryptedVerifierHashValue;
  TBytes EncryptedKeyValue;
  /// Agile: the encrypted HMAC key and value; both empty when the package carries none.
  TBytes EncryptedHmacKey;
  TBytes EncryptedHmacValue;

  /// Reads the stream's bytes. XLS message 54 for a method or algorithm not read here
  /// (extensible encryption, RC4, certificate-only key encryptors, chaining other than CBC);
  /// XLS message 4 (naming "EncryptionInfo") for damaged or contradictory data, a spin count
  /// over kMaxSpinCount among it.
  static TPackageEncryptionInfo Read(TByteSpan stream);
};

struct TPackageEncryption {
  /// The documented upper bound of the agile spin count; a larger one is damage, refused before
  /// any hashing so that a hostile file cannot make the open hash for hours.
  static constexpr uint32_t kMaxSpinCount = 10'000'000;
  /// The spin count of our saves.
  static constexpr uint32_t kSaveSpinCount = 100'000;
  static constexpr UStringView kEncryptionInfoStream = u"EncryptionInfo";
  static constexpr UStringView kEncryptedPackageStream = u"EncryptedPackage";

  /// True when `stream` holds, from its position, a compound file with the two streams of an
  /// encrypted package. The position is put back; damage just means "not encrypted".
  static bool IsEncryptedPackage(rtl::TStream& stream);

  /// The package inside the encrypted compound file at the stream's position, decrypted with
  /// the passwords of `passwords` (the stored one, or the default password when none is stored,
  /// then the password event's answer). XLS message 52 when no password opens it, 54 for an
  /// unsupported method, 4 for damage (a failed integrity check, a package size beyond the
  /// encrypted bytes), and the compound file's own errors.
  static TBytes Decrypt(rtl::TStream& stream, TEncryptionData& passwords);

  /// Writes `package` encrypted with `password` as a compound file to `output` (agile, AES-256,
  /// SHA-512, `spinCount` rounds, fresh random salts and keys). XLS message 52 for an empty
  /// password; 54 when libcrypto fails.
  static void Encrypt(TByteSpan package, UStringView password, rtl::TStream& output,
                      uint32_t spinCount = kSaveSpinCount);
};
