/*
 * Encrypts an XLSX package into an OLE2 container and decrypts one back, in two schemes: agile (an
 * XML description, AES-CBC in segments, HMAC) and standard (a binary description, SHA-1, AES-ECB).
 * `TPackageEncryptionInfo::Read` turns the description stream into checked sizes, salts and
 * encrypted values, and the later steps index into those without checking again. `Decrypt` then
 * derives a key from each password tried, proves it against the verifier, and only afterwards
 * decrypts the data. `Encrypt` writes the agile form only and runs the same derivations the other
 * way, so a change to a block key, IV or padding must be made for both directions.
 */
#include "workbook/xlsx/package/PackageEncryption.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

// Message numbers handed to `XlsMessages`: damaged input, no matching password, and an encryption
// method or libcrypto call that cannot be carried out.
constexpr int32_t kFileInvalid = 4;
constexpr int32_t kInvalidPassword = 52;
constexpr int32_t kUnsupportedEncryption = 54;

/// Real descriptions take about a kilobyte; anything near this is not one.
constexpr size_t kMaxEncryptionInfoSize = 1 << 20;
/// The data is encrypted in segments of this many bytes, each with an IV of its own.
constexpr size_t kSegmentSize = 4096;
// `kSegmentSize` must stay a multiple of this: then only the last segment of a package ever needs
// padding, and plain and encrypted offsets stay equal.
constexpr size_t kAesBlock = 16;
constexpr size_t kMaxSaltSize = 65536;
/// The standard method's fixed number of re-hashes.
constexpr uint32_t kStandardSpinCount = 50000;

// Version words of the description.
constexpr uint16_t kAgileVersion = 4;
constexpr uint32_t kAgileReserved = 0x40;
// Flags of the standard method's header.
constexpr uint32_t kFlagCryptoApi = 0x04;
constexpr uint32_t kFlagExternal = 0x10;
constexpr uint32_t kFlagAes = 0x20;
// Algorithm ids of the standard header; `ReadStandard` maps the three AES ids to 128, 192 and 256
// bits.
constexpr uint32_t kAlgAes128 = 0x660E;
constexpr uint32_t kAlgAes192 = 0x660F;
constexpr uint32_t kAlgAes256 = 0x6610;
constexpr uint32_t kAlgSha1 = 0x8004;

// The agile method's block keys: each derived key or IV is the hash of a secret and one of them.
constexpr std::array<uint8_t, 8> kVerifierInputBlock = {0xFE, 0xA7, 0xD2, 0x76,
                                                        0x3B, 0x4B, 0x9E, 0x79};
constexpr std::array<uint8_t, 8> kVerifierValueBlock = {0xD7, 0xAA, 0x0F, 0x6D,
                                                        0x30, 0x61, 0x34, 0x4E};
constexpr std::array<uint8_t, 8> kKeyValueBlock = {0x14, 0x6E, 0x0B, 0xE7, 0xAB, 0xAC, 0xD0, 0xD6};
constexpr std::array<uint8_t, 8> kHmacKeyBlock = {0x5F, 0xB2, 0xAD, 0x01, 0x0C, 0xB9, 0xE1, 0xF6};
constexpr std::array<uint8_t, 8> kHmacValueBlock = {0xA0, 0x67, 0x7F, 0x02, 0xB2, 0x2C, 0x84, 0x33};

// Tells password key encryptors from other kinds, such as certificate ones; `ReadAgile` skips an
// `encryptedKey` under any other URI.
constexpr char16_t kPasswordEncryptorUri[] =
    u"http://schemas.microsoft.com/office/2006/keyEncryptor/password";

// Both throwing helpers are `[[noreturn]]`, which lets value-returning functions end in a call to
// them without a return statement.
[[noreturn]] void Damaged(UStringView stream) {
  throw EOpenXmlReaderException(XlsMessages::GetString(kFileInvalid), kFileInvalid,
                                UString(stream));
}
[[noreturn]] void Unsupported() { XlsMessages::ThrowException(kUnsupportedEncryption); }

// The `Put` helpers write little-endian by shifting, so the result does not depend on the host's
// byte order: `Put32` of 0x40 appends 40 00 00 00.
void Put16(TBytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(TBytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append(TBytes& b, TByteSpan bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
TBytes Concat(TByteSpan a, TByteSpan b) {
  TBytes out(a.begin(), a.end());
  Append(out, b);
  return out;
}
TBytes Le32(uint32_t v) {
  TBytes b;
  Put32(b, v);
  return b;
}

/// The password as the hashes take it: UTF-16LE, no terminator.
TBytes PasswordBytes(UStringView password) {
  TBytes b;
  b.reserve(password.size() * 2);
  for (char16_t c : password) Put16(b, c);
  return b;
}

TBytes RandomBytes(size_t count) {
  TBytes b(count);
  // A failed generator must stop the encryption; otherwise the zero-filled buffer would be used as
  // a key or salt.
  if (RAND_bytes(b.data(), static_cast<int>(count)) != 1) Unsupported();
  return b;
}

/// Constant-time comparison of the first `count` bytes: what a verifier check compares is secret.
bool SamePrefix(TByteSpan a, TByteSpan b, size_t count) {
  // Input that is too short counts as a mismatch, which also keeps the comparison from reading
  // past either span.
  if (a.size() < count || b.size() < count) return false;
  return CRYPTO_memcmp(a.data(), b.data(), count) == 0;
}

// --- libcrypto ---------------------------------------------------------------------------------

const EVP_MD* Md(TPackageHash hash) {
  // The built-in handles serve the one-shot `HMAC` call; repeated hashing goes through `TDigest`
  // instead.
  switch (hash) {
    case TPackageHash::Sha1:
      return EVP_sha1();
    case TPackageHash::Sha256:
      return EVP_sha256();
    case TPackageHash::Sha384:
      return EVP_sha384();
    case TPackageHash::Sha512:
      return EVP_sha512();
  }
  Unsupported();
}

uint32_t DigestSize(TPackageHash hash) {
  // `ReadCipher` requires the description's `hashSize` to equal this, so `HashSize` can later be
  // used as the exact length of a digest.
  switch (hash) {
    case TPackageHash::Sha1:
      return 20;
    case TPackageHash::Sha256:
      return 32;
    case TPackageHash::Sha384:
      return 48;
    case TPackageHash::Sha512:
      return 64;
  }
  Unsupported();
}

/// The algorithm's name, as libcrypto fetches it and as the description writes it.
const char* MdName(TPackageHash hash) {
  // SHA-512 leaves the switch by `break`, so the function has a return on every path without a
  // throwing end. The names written here must stay ones that `ReadHashName` accepts.
  switch (hash) {
    case TPackageHash::Sha1:
      return "SHA1";
    case TPackageHash::Sha256:
      return "SHA256";
    case TPackageHash::Sha384:
      return "SHA384";
    case TPackageHash::Sha512:
      break;
  }
  return "SHA512";
}

/// One digest context reused for many hashes (the spin loop runs up to millions of them). The
/// algorithm is fetched once: initialising by a built-in handle would fetch it on every hash,
/// which takes most of the spin loop's time.
class TDigest {
 public:
  explicit TDigest(TPackageHash hash)
      : md_(EVP_MD_fetch(nullptr, MdName(hash), nullptr)), ctx_(EVP_MD_CTX_new()) {
    // The destructor does not run when a constructor throws, so whichever of the two allocations
    // succeeded is released here. The libcrypto free functions accept null.
    if (!md_ || !ctx_) {
      EVP_MD_free(md_);
      EVP_MD_CTX_free(ctx_);
      Unsupported();
    }
  }
  ~TDigest() {
    EVP_MD_CTX_free(ctx_);
    EVP_MD_free(md_);
  }
  // The object owns two raw libcrypto handles; a copy would free them twice.
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;

  /// The hash of the parts, one after the other, into `out` (resized to the digest size).
  void Hash(std::initializer_list<TByteSpan> parts, TBytes& out) {
    // `out` must not be the storage behind one of `parts`: resizing may move it while a span still
    // points at the old place. When `out` already has the digest size, nothing is allocated, which
    // matters in the spin loop.
    out.resize(static_cast<size_t>(EVP_MD_get_size(md_)));
    unsigned int size = 0;
    // Each call restarts the context, so nothing carries over from the hash before. Once a step
    // fails, `ok` short-circuits the rest and the single check at the end throws.
    bool ok = EVP_DigestInit_ex2(ctx_, md_, nullptr) == 1;
    for (TByteSpan part : parts) ok = ok && EVP_DigestUpdate(ctx_, part.data(), part.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(ctx_, out.data(), &size) == 1 && size == out.size();
    if (!ok) Unsupported();
  }
  TBytes Hash(std::initializer_list<TByteSpan> parts) {
    TBytes out;
    Hash(parts, out);
    return out;
  }

 private:
  EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

const EVP_CIPHER* AesCipher(size_t keySize, bool cbc) {
  // The length of the key alone picks the AES variant, so callers must cut or pad a key to 16, 24
  // or 32 bytes first.
  switch (keySize) {
    case 16:
      return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
      return cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
      return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default:
      Unsupported();
  }
}

/// AES without padding over whole blocks: CBC when an IV is given, else ECB. The callers check
/// that `data` is whole blocks.
class TAes {
 public:
  TAes() : ctx_(EVP_CIPHER_CTX_new()) {
    if (!ctx_) Unsupported();
  }
  ~TAes() { EVP_CIPHER_CTX_free(ctx_); }
  TAes(const TAes&) = delete;
  TAes& operator=(const TAes&) = delete;

  // `out` must have room for `data.size()` bytes. The IV is passed as a bare pointer, so a
  // non-empty one must hold a full 16-byte block. The context is initialised anew on each call, so
  // one object can switch key, direction and mode. The length limit exists because
  // `EVP_CipherUpdate` takes an `int`.
  void Run(bool encrypt, TByteSpan key, TByteSpan iv, TByteSpan data, uint8_t* out) {
    const EVP_CIPHER* cipher = AesCipher(key.size(), !iv.empty());
    int n = 0;
    int tail = 0;
    // Padding is switched off after the initialisation and before the data. With libcrypto's
    // default padding, encryption would add a block, and decryption would hold back the last block
    // and check it for padding bytes that this format does not have.
    const bool ok =
        data.size() % kAesBlock == 0 && data.size() <= INT32_MAX &&
        EVP_CipherInit_ex2(ctx_, cipher, key.data(), iv.empty() ? nullptr : iv.data(),
                           encrypt ? 1 : 0, nullptr) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx_, 0) == 1 &&
        EVP_CipherUpdate(ctx_, out, &n, data.data(), static_cast<int>(data.size())) == 1 &&
        EVP_CipherFinal_ex(ctx_, out + n, &tail) == 1 &&
        static_cast<size_t>(n + tail) == data.size();
    if (!ok) Unsupported();
  }
  TBytes Run(bool encrypt, TByteSpan key, TByteSpan iv, TByteSpan data) {
    TBytes out(data.size());
    Run(encrypt, key, iv, data, out.data());
    return out;
  }

 private:
  EVP_CIPHER_CTX* ctx_;
};

TBytes Hmac(TPackageHash hash, TByteSpan key, TByteSpan data) {
  // The buffer starts at the largest digest size and is then cut to what was written, for example
  // 20 bytes for SHA-1.
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  if (!HMAC(Md(hash), key.data(), static_cast<int>(key.size()), data.data(), data.size(),
            out.data(), &size))
    Unsupported();
  out.resize(size);
  return out;
}

std::string Base64(TByteSpan bytes) {
  // `EVP_EncodeBlock` also writes a terminating zero, hence the extra byte. A 16-byte salt needs 4
  // * 6 + 1 = 25 bytes, and the returned count of 24 drops the terminator again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

/// Base64 text of an attribute; white space is ignored. Damage for anything else that is not
/// base64.
TBytes FromBase64(UStringView text) {
  // The characters are filtered before the cast to `char`, since narrowing a UTF-16 unit could
  // otherwise turn a foreign character into a valid base64 one.
  std::string clean;
  clean.reserve(text.size());
  for (char16_t c : text) {
    if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') continue;
    const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                    (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' || c == u'=';
    if (!ok) Damaged(TPackageEncryption::kEncryptionInfoStream);
    clean.push_back(static_cast<char>(c));
  }
  if (clean.size() % 4 != 0) Damaged(TPackageEncryption::kEncryptionInfoStream);
  TBytes out(clean.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) Damaged(TPackageEncryption::kEncryptionInfoStream);
  // The decoder counts the padding as zero bytes.
  size_t padding = 0;
  // At most two trailing `=` count. A 16-byte value is written as 24 characters ending in `==`:
  // the decoder reports 18 bytes, and taking off 2 gives 16. Empty text gives an empty result,
  // which the callers' size checks deal with.
  for (size_t i = clean.size(); i > 0 && clean[i - 1] == '=' && padding < 2; --i) ++padding;
  out.resize(static_cast<size_t>(n) - padding);
  return out;
}

// --- key derivation ----------------------------------------------------------------------------

/// The password hash after `spinCount` re-hashes of hash(salt + password), each re-hash taking
/// the round's number first.
TBytes SpinPasswordHash(TPackageHash hash, TByteSpan salt, UStringView password,
                        uint32_t spinCount) {
  TDigest digest(hash);
  // The temporary from `PasswordBytes` lives until the end of this statement, so the span to it
  // stays valid during the hash.
  TBytes h = digest.Hash({salt, PasswordBytes(password)});
  TBytes next;
  std::array<uint8_t, 4> round{};
  for (uint32_t i = 0; i < spinCount; ++i) {
    // The round number goes in as four little-endian bytes, so round 258 is 02 01 00 00. It comes
    // before the previous hash; swapping the two would give a different key.
    for (int k = 0; k < 4; ++k) round[k] = static_cast<uint8_t>(i >> (8 * k));
    // Two buffers take turns as input and output: the digest is never written over the input it is
    // reading, and after the first round no memory is allocated.
    digest.Hash({round, h}, next);
    h.swap(next);
  }
  return h;
}

/// `bytes` cut or padded with 0x36 to `size`: how derived keys and IVs fit their cipher.
TBytes FitTo(TBytes bytes, size_t size) {
  // SHA-512 gives 64 bytes, so a 32-byte key is its first half; SHA-1 gives 20, so a 32-byte key
  // ends in twelve 0x36 bytes. `bytes` is taken by value, so the caller's copy, such as a cipher's
  // salt, is left alone.
  bytes.resize(size, 0x36);
  return bytes;
}

/// An agile key: hash(password hash + block key), fitted to the key size.
TBytes AgileKey(const TPackageCipher& cipher, TByteSpan passwordHash, TByteSpan block) {
  return FitTo(TDigest(cipher.Hash).Hash({passwordHash, block}), cipher.KeySize);
}

/// An agile IV: the salt, or hash(salt + block key) when a block key is given, fitted to the
/// block size.
TBytes AgileIv(const TPackageCipher& cipher, TByteSpan block) {
  // The plain salt is the IV for the three values under the password key. The two HMAC values use
  // a block key, so each has an IV of its own under the shared data key.
  if (block.empty()) return FitTo(cipher.Salt, cipher.BlockSize);
  return FitTo(TDigest(cipher.Hash).Hash({cipher.Salt, block}), cipher.BlockSize);
}

/// The standard method's key: the password hash with block 0, widened through the 0x36 and
/// 0x5C pads and cut to the key size.
TBytes StandardKey(const TPackageCipher& cipher, UStringView password) {
  const TBytes h = SpinPasswordHash(TPackageHash::Sha1, cipher.Salt, password, kStandardSpinCount);
  TDigest sha1(TPackageHash::Sha1);
  const TBytes final = sha1.Hash({h, Le32(0)});
  std::array<uint8_t, 64> pad1{};
  std::array<uint8_t, 64> pad2{};
  pad1.fill(0x36);
  pad2.fill(0x5C);
  // Only the first 20 bytes of each 64-byte pad are changed, as that is the length of a SHA-1
  // digest; the rest keeps its fill value.
  for (size_t i = 0; i < final.size(); ++i) {
    pad1[i] ^= final[i];
    pad2[i] ^= final[i];
  }
  // Two digests give 40 bytes, enough for the largest key. AES-128 uses only the first 16, while
  // AES-256 takes all 20 of the first digest and 12 of the second.
  TBytes key = Concat(sha1.Hash({pad1}), sha1.Hash({pad2}));
  key.resize(cipher.KeySize);
  return key;
}

/// The agile data key when `password` opens the package, else empty.
TBytes OpenAgile(const TPackageEncryptionInfo& info, UStringView password) {
  const TPackageCipher& pk = info.PasswordKey;
  // This is the slow step. The three keys below all come from this one hash and differ only in
  // their block key, so the spin loop runs once per password.
  const TBytes h = SpinPasswordHash(pk.Hash, pk.Salt, password, info.SpinCount);
  const TBytes iv = AgileIv(pk, {});
  TAes aes;
  const TBytes verifier =
      aes.Run(false, AgileKey(pk, h, kVerifierInputBlock), iv, info.EncryptedVerifierHashInput);
  const TBytes verifierHash =
      aes.Run(false, AgileKey(pk, h, kVerifierValueBlock), iv, info.EncryptedVerifierHashValue);
  // The verifier is as long as the salt, and only that many bytes are hashed; anything after them
  // is block padding. `ReadAgile` has checked that the encrypted value is at least this long,
  // which `first` relies on.
  const TBytes expected = TDigest(pk.Hash).Hash({TByteSpan(verifier).first(pk.Salt.size())});
  // An empty result means a wrong password. It cannot be confused with a real key, since
  // `ReadCipher` allows only sizes of 16, 24 and 32 bytes.
  if (!SamePrefix(expected, verifierHash, pk.HashSize)) return {};
  TBytes key = aes.Run(false, AgileKey(pk, h, kKeyValueBlock), iv, info.EncryptedKeyValue);
  // Drops block padding: a 24-byte key is stored in 32 encrypted bytes. The size comes from
  // `KeyData`, because this key decrypts the package and may differ in length from the keys made
  // from the password.
  key.resize(info.KeyData.KeySize);
  return key;
}

/// The standard key when `password` opens the package, else empty.
TBytes OpenStandard(const TPackageEncryptionInfo& info, UStringView password) {
  TBytes key = StandardKey(info.KeyData, password);
  TAes aes;
  const TBytes verifier = aes.Run(false, key, {}, info.EncryptedVerifierHashInput);
  const TBytes verifierHash = aes.Run(false, key, {}, info.EncryptedVerifierHashValue);
  // The whole 16-byte verifier is hashed. The stored hash decrypts to 32 bytes, of which the first
  // 20 are compared and the rest is padding.
  const TBytes expected = TDigest(TPackageHash::Sha1).Hash({verifier});
  if (!SamePrefix(expected, verifierHash, expected.size())) return {};
  return key;
}

// --- reading the description -------------------------------------------------------------------

/// A decimal count of an attribute; damage when it is no plain number below 2^32.
uint32_t ReadCount(UStringView text) {
  // Ten digits are enough for 4294967295 and keep `value` far from overflowing 64 bits, so the
  // range check after the loop is reliable: 4294967296 gets that far and is rejected there.
  if (text.empty() || text.size() > 10) Damaged(TPackageEncryption::kEncryptionInfoStream);
  uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') Damaged(TPackageEncryption::kEncryptionInfoStream);
    value = value * 10 + static_cast<uint64_t>(c - u'0');
  }
  if (value > UINT32_MAX) Damaged(TPackageEncryption::kEncryptionInfoStream);
  return static_cast<uint32_t>(value);
}

TPackageHash ReadHashName(UStringView name) {
  if (name == u"SHA1" || name == u"SHA-1") return TPackageHash::Sha1;
  if (name == u"SHA256") return TPackageHash::Sha256;
  if (name == u"SHA384") return TPackageHash::Sha384;
  if (name == u"SHA512") return TPackageHash::Sha512;
  Unsupported();
}

/// The cipher attributes shared by keyData and encryptedKey, checked against each other.
TPackageCipher ReadCipher(TXmlReader& xml) {
  if (xml.GetAttributeView(u"cipherAlgorithm") != u"AES" ||
      xml.GetAttributeView(u"cipherChaining") != u"ChainingModeCBC")
    Unsupported();
  TPackageCipher cipher;
  // The hash must be read before `hashSize`, which is checked against it. An unknown algorithm or
  // key length is reported as unsupported, while sizes that contradict each other are reported as
  // damage.
  cipher.Hash = ReadHashName(xml.GetAttributeView(u"hashAlgorithm"));
  const uint32_t keyBits = ReadCount(xml.GetAttributeView(u"keyBits"));
  if (keyBits != 128 && keyBits != 192 && keyBits != 256) Unsupported();
  cipher.KeySize = keyBits / 8;
  cipher.BlockSize = ReadCount(xml.GetAttributeView(u"blockSize"));
  if (cipher.BlockSize != kAesBlock) Damaged(TPackageEncryption::kEncryptionInfoStream);
  cipher.HashSize = ReadCount(xml.GetAttributeView(u"hashSize"));
  if (cipher.HashSize != DigestSize(cipher.Hash))
    Damaged(TPackageEncryption::kEncryptionInfoStream);
  const uint32_t saltSize = ReadCount(xml.GetAttributeView(u"saltSize"));
  cipher.Salt = FromBase64(xml.GetAttributeView(u"saltValue"));
  // The declared size must match the decoded salt exactly. A zero size is refused, so `Salt` is
  // never empty after this.
  if (saltSize == 0 || saltSize > kMaxSaltSize || cipher.Salt.size() != saltSize)
    Damaged(TPackageEncryption::kEncryptionInfoStream);
  return cipher;
}

/// Encrypted values must be whole cipher blocks holding at least `need` bytes.
void CheckEncryptedValue(const TBytes& value, size_t need) {
  // `need` is the useful length and the value may be longer through padding: a 20-byte SHA-1 hash
  // is stored as 32 bytes. An empty value fails here, as all the callers pass a `need` above zero.
  if (value.size() < need || value.size() % kAesBlock != 0)
    Damaged(TPackageEncryption::kEncryptionInfoStream);
}

TPackageEncryptionInfo ReadAgile(TByteSpan xmlBytes) {
  TPackageEncryptionInfo info;
  rtl::TMemoryStream stream(TBytes(xmlBytes.begin(), xmlBytes.end()));
  TXmlReader xml(stream, UString(TPackageEncryption::kEncryptionInfoStream));
  bool haveKeyData = false;
  bool havePasswordKey = false;
  bool inPasswordEncryptor = false;
  while (xml.Read()) {
    const UString& name = xml.LocalName();
    // End tags are handled first and skipped, so an element's attributes are not read a second
    // time when it closes.
    if (xml.IsEndElement()) {
      if (name == u"keyEncryptor") inPasswordEncryptor = false;
      continue;
    }
    // The first `keyData` wins, as does the first `encryptedKey` of a password encryptor; later
    // ones are ignored.
    if (name == u"keyData" && !haveKeyData) {
      info.KeyData = ReadCipher(xml);
      haveKeyData = true;
    } else if (name == u"dataIntegrity") {
      info.EncryptedHmacKey = FromBase64(xml.GetAttributeView(u"encryptedHmacKey"));
      info.EncryptedHmacValue = FromBase64(xml.GetAttributeView(u"encryptedHmacValue"));
    } else if (name == u"keyEncryptor") {
      // An empty `keyEncryptor` element has no content to apply to and may bring no end tag to
      // reset the flag, so it must not set it.
      inPasswordEncryptor =
          !xml.IsEmptyElement() && xml.GetAttributeView(u"uri") == kPasswordEncryptorUri;
    } else if (name == u"encryptedKey" && inPasswordEncryptor && !havePasswordKey) {
      info.PasswordKey = ReadCipher(xml);
      info.SpinCount = ReadCount(xml.GetAttributeView(u"spinCount"));
      // The count is capped while reading, before any hashing, because each password tried costs
      // that many rounds.
      if (info.SpinCount > TPackageEncryption::kMaxSpinCount)
        Damaged(TPackageEncryption::kEncryptionInfoStream);
      info.EncryptedVerifierHashInput =
          FromBase64(xml.GetAttributeView(u"encryptedVerifierHashInput"));
      info.EncryptedVerifierHashValue =
          FromBase64(xml.GetAttributeView(u"encryptedVerifierHashValue"));
      info.EncryptedKeyValue = FromBase64(xml.GetAttributeView(u"encryptedKeyValue"));
      havePasswordKey = true;
    }
  }
  // The checks wait until the whole document is read, since they compare values from different
  // elements and so must not depend on the order of those elements.
  if (!haveKeyData) Damaged(TPackageEncryption::kEncryptionInfoStream);
  // Packages encrypted only for certificates cannot be opened with a password.
  if (!havePasswordKey) Unsupported();
  CheckEncryptedValue(info.EncryptedVerifierHashInput, info.PasswordKey.Salt.size());
  CheckEncryptedValue(info.EncryptedVerifierHashValue, info.PasswordKey.HashSize);
  CheckEncryptedValue(info.EncryptedKeyValue, info.KeyData.KeySize);
  // The HMAC key and value come together or not at all. When both are empty, `Decrypt` skips the
  // integrity check.
  if (info.EncryptedHmacKey.empty() != info.EncryptedHmacValue.empty())
    Damaged(TPackageEncryption::kEncryptionInfoStream);
  if (!info.EncryptedHmacKey.empty()) {
    CheckEncryptedValue(info.EncryptedHmacKey, info.KeyData.HashSize);
    CheckEncryptedValue(info.EncryptedHmacValue, info.KeyData.HashSize);
  }
  return info;
}

TPackageEncryptionInfo ReadStandard(TVzByteReader& r) {
  TPackageEncryptionInfo info;
  // `Decrypt` chooses the scheme by this flag; `ReadAgile` leaves it at its default. `BlockSize`
  // is not set for this method, and the ECB path does not use it.
  info.Agile = false;
  const uint32_t flags = r.ReadU32();
  const uint32_t headerSize = r.ReadU32();
  if (headerSize < 32 || headerSize > r.Remaining())
    Damaged(TPackageEncryption::kEncryptionInfoStream);
  // The header gets a reader of its own, so fields that are not used here can be left unread while
  // `r` already stands at the verifier behind them.
  TVzByteReader header(r.ReadBytes(headerSize));
  header.Skip(8);  // flags again, size extra
  const uint32_t algId = header.ReadU32();
  const uint32_t hashId = header.ReadU32();
  uint32_t keyBits = header.ReadU32();
  if ((flags & kFlagExternal) || !(flags & kFlagCryptoApi) || !(flags & kFlagAes) ||
      (hashId != 0 && hashId != kAlgSha1))
    Unsupported();
  // The algorithm id fixes the key size; id 0 leaves it to the key size (AES-128 when that is
  // 0 too). RC4 and anything else is not read here.
  const uint32_t idBits = algId == kAlgAes128   ? 128
                          : algId == kAlgAes192 ? 192
                          : algId == kAlgAes256 ? 256
                                                : 0;
  if (algId != 0 && idBits == 0) Unsupported();
  // An id of 0x6610 with size 0 gives 256 bits, id 0 with size 192 gives 192, and id 0 with size 0
  // gives 128. An id of 0x660E with size 256 contradicts itself and is refused below.
  if (keyBits == 0) keyBits = idBits != 0 ? idBits : 128;
  if ((idBits != 0 && keyBits != idBits) || (keyBits != 128 && keyBits != 192 && keyBits != 256))
    Unsupported();
  info.KeyData.KeySize = keyBits / 8;
  info.KeyData.Hash = TPackageHash::Sha1;
  info.KeyData.HashSize = 20;
  // The verifier: salt size, salt, encrypted verifier, hash size, encrypted hash.
  if (r.ReadU32() != 16) Damaged(TPackageEncryption::kEncryptionInfoStream);
  const TByteSpan salt = r.ReadBytes(16);
  info.KeyData.Salt.assign(salt.begin(), salt.end());
  const TByteSpan verifier = r.ReadBytes(16);
  info.EncryptedVerifierHashInput.assign(verifier.begin(), verifier.end());
  if (r.ReadU32() != 20) Damaged(TPackageEncryption::kEncryptionInfoStream);
  // The 20-byte hash is stored encrypted, so it takes up two whole AES blocks, 32 bytes.
  const TByteSpan hash = r.ReadBytes(32);
  info.EncryptedVerifierHashValue.assign(hash.begin(), hash.end());
  info.SpinCount = kStandardSpinCount;
  return info;
}

// --- the data space storage of an encrypted package ----------------------------------------------

/// A length-prefixed UTF-16 text padded to four bytes.
void PutLengthText(TBytes& b, UStringView text) {
  // The length counts the text without its padding. The 25 characters of
  // `StrongEncryptionTransform` give a length of 50, and at offset 8 the text ends at 62, so two
  // zero bytes follow. Alignment is measured from the start of `b`, so a buffer built separately
  // must later be placed at a multiple of four.
  Put32(b, static_cast<uint32_t>(text.size() * 2));
  for (char16_t c : text) Put16(b, c);
  while (b.size() % 4 != 0) b.push_back(0);
}

void PutVersions(TBytes& b) {
  for (int i = 0; i < 3; ++i) {  // reader, updater, writer: 1.0
    Put16(b, 1);
    Put16(b, 0);
  }
}

TBytes DataSpaceVersion() {
  TBytes b;
  PutLengthText(b, u"Microsoft.Container.DataSpaces");
  PutVersions(b);
  return b;
}

TBytes DataSpaceMap() {
  TBytes entry;
  Put32(entry, 1);  // one reference component
  Put32(entry, 0);  // a stream
  PutLengthText(entry, TPackageEncryption::kEncryptedPackageStream);
  PutLengthText(entry, u"StrongEncryptionDataSpace");
  TBytes b;
  Put32(b, 8);  // header length
  Put32(b, 1);  // one entry
  // The entry's length includes this four-byte field itself. The entry then starts at offset 12,
  // which keeps the padding done inside `entry` aligned.
  Put32(b, static_cast<uint32_t>(entry.size() + 4));
  Append(b, entry);
  return b;
}

TBytes DataSpaceDefinition() {
  TBytes b;
  Put32(b, 8);  // header length
  Put32(b, 1);  // one transform
  PutLengthText(b, u"StrongEncryptionTransform");
  return b;
}

TBytes EncryptionTransformInfo() {
  constexpr UStringView kTransformId = u"{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}";
  TBytes b;
  // The 12 bytes are this field, the type and the length prefix of the id. With the id's 38
  // characters that makes 12 + 76 = 88, a multiple of four, so no padding comes before the name.
  Put32(b, static_cast<uint32_t>(12 + kTransformId.size() * 2));  // bytes before the name
  Put32(b, 1);                                                    // a password transform
  PutLengthText(b, kTransformId);
  PutLengthText(b, u"Microsoft.Container.EncryptionTransform");
  PutVersions(b);
  Put32(b, 0);  // no encryption name
  Put32(b, 0);  // block size
  Put32(b, 0);  // cipher mode
  Put32(b, 4);  // reserved
  return b;
}

// --- writing the description -------------------------------------------------------------------

std::string CipherAttributes(const TPackageCipher& cipher) {
  // The values are numbers, base64 and fixed names, none of which contain characters that XML
  // would need escaped. `ReadCipher` must be able to read back each attribute written here.
  return "saltSize=\"" + std::to_string(cipher.Salt.size()) + "\" blockSize=\"" +
         std::to_string(cipher.BlockSize) + "\" keyBits=\"" + std::to_string(cipher.KeySize * 8) +
         "\" hashSize=\"" + std::to_string(cipher.HashSize) +
         "\" cipherAlgorithm=\"AES\" cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"" +
         MdName(cipher.Hash) + "\" saltValue=\"" + Base64(cipher.Salt) + "\"";
}

TBytes AgileEncryptionInfo(const TPackageEncryptionInfo& info) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
      "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
      "<keyData " +
      CipherAttributes(info.KeyData) + "/><dataIntegrity encryptedHmacKey=\"" +
      Base64(info.EncryptedHmacKey) + "\" encryptedHmacValue=\"" + Base64(info.EncryptedHmacValue) +
      "\"/><keyEncryptors><keyEncryptor "
      "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"><p:encryptedKey "
      "spinCount=\"" +
      std::to_string(info.SpinCount) + "\" " + CipherAttributes(info.PasswordKey) +
      " encryptedVerifierHashInput=\"" + Base64(info.EncryptedVerifierHashInput) +
      "\" encryptedVerifierHashValue=\"" + Base64(info.EncryptedVerifierHashValue) +
      "\" encryptedKeyValue=\"" + Base64(info.EncryptedKeyValue) +
      "\"/></keyEncryptor></keyEncryptors></encryption>";
  TBytes b;
  // The eight bytes before the XML are the two version words and the reserved value that
  // `TPackageEncryptionInfo::Read` tests before it passes the rest to `ReadAgile`.
  Put16(b, kAgileVersion);
  Put16(b, kAgileVersion);
  Put32(b, kAgileReserved);
  b.insert(b.end(), xml.begin(), xml.end());
  return b;
}

/// `bytes` padded with zeros to whole cipher blocks.
TBytes PadToBlocks(TByteSpan bytes) {
  TBytes out(bytes.begin(), bytes.end());
  // 20 bytes become 32, while 16 stay 16 and none stay none. The padding does not record its own
  // length, so the real length has to be known from elsewhere, such as the size field before the
  // package.
  out.resize((out.size() + kAesBlock - 1) / kAesBlock * kAesBlock, 0);
  return out;
}

}  // namespace

// --- TPackageEncryptionInfo --------------------------------------------------------------------

TPackageEncryptionInfo TPackageEncryptionInfo::Read(TByteSpan stream) {
  // The size is checked before parsing, as `ReadAgile` copies the XML part of the stream.
  if (stream.size() > kMaxEncryptionInfoSize) Damaged(TPackageEncryption::kEncryptionInfoStream);
  try {
    TVzByteReader r(stream);
    const uint16_t major = r.ReadU16();
    const uint16_t minor = r.ReadU16();
    if (major == kAgileVersion && minor == kAgileVersion) {
      if (r.ReadU32() != kAgileReserved) Damaged(TPackageEncryption::kEncryptionInfoStream);
      return ReadAgile(stream.subspan(r.Position()));
    }
    // Minor version 3 is the extensible method; other versions are unknown.
    if (major < 2 || major > 4 || minor != 2) Unsupported();
    return ReadStandard(r);
  } catch (const EVivuZedCoreException&) {
    // A field cut off by the end of the stream.
    Damaged(TPackageEncryption::kEncryptionInfoStream);
  } catch (const EXlsxException&) {
    // A description that is not well-formed XML.
    Damaged(TPackageEncryption::kEncryptionInfoStream);
  }
}

// --- TPackageEncryption ------------------------------------------------------------------------

bool TPackageEncryption::IsEncryptedPackage(rtl::TStream& stream) {
  // The caller's position is put back whether or not the probe succeeds. The OLE2 object is gone
  // by then, since it lives only inside the `try`, and an exception of the two caught families
  // simply means "not encrypted".
  const uint64_t position = stream.Position();
  bool encrypted = false;
  try {
    TOle2File ole(stream, true);
    encrypted = !ole.NotXls() && ole.SelectStream(kEncryptionInfoStream, true) &&
                ole.SelectStream(kEncryptedPackageStream, true);
  } catch (const EVivuZedException&) {
  } catch (const ERtlException&) {
  }
  stream.Seek(position);
  return encrypted;
}

TBytes TPackageEncryption::Decrypt(rtl::TStream& stream, TEncryptionData& passwords) {
  TBytes infoBytes;
  TBytes data;
  {
    TOle2File ole(stream);
    ole.SelectStream(kEncryptionInfoStream);
    // The length is checked before `ReadAll`, so an oversized description is not loaded into
    // memory.
    if (ole.Get_Length() > static_cast<int64_t>(kMaxEncryptionInfoSize))
      Damaged(kEncryptionInfoStream);
    infoBytes = ole.ReadAll();
    ole.SelectStream(kEncryptedPackageStream);
    data = ole.ReadAll();
  }
  const TPackageEncryptionInfo info = TPackageEncryptionInfo::Read(infoBytes);

  // The package's size, then its encrypted bytes; the size must fit in what is there.
  if (data.size() < 8) Damaged(kEncryptedPackageStream);
  // A negative stored size becomes a huge unsigned value and fails the range check below.
  const uint64_t size = BitConverter::ToInt64(data, 0);
  const TByteSpan encrypted = TByteSpan(data).subspan(8);
  // The first comparison has to come first: it bounds `size`, so rounding it up cannot overflow. A
  // size of 100 needs 112 encrypted bytes. Surplus bytes at the end are allowed and are not
  // decrypted.
  if (size > encrypted.size() || (size + kAesBlock - 1) / kAesBlock * kAesBlock > encrypted.size())
    Damaged(kEncryptedPackageStream);
  const size_t used = static_cast<size_t>((size + kAesBlock - 1) / kAesBlock * kAesBlock);

  TBytes key;
  // The callback leaves the key in `key` as a side effect and reports success by its being
  // non-empty. The key used below must therefore come from the call that returned true.
  const bool opened = TryPasswords(passwords, [&](UStringView password) {
    key = info.Agile ? OpenAgile(info, password) : OpenStandard(info, password);
    return !key.empty();
  });
  if (!opened) XlsMessages::ThrowException(kInvalidPassword);

  TAes aes;
  TBytes plain(used);
  if (!info.Agile) {
    // The standard method has no IV or segments, so the package is decrypted in one run, and there
    // is no integrity value to check.
    aes.Run(false, key, {}, encrypted.first(used), plain.data());
  } else {
    const TPackageCipher& kd = info.KeyData;
    if (!info.EncryptedHmacKey.empty()) {
      // The integrity check covers the stream as stored, size field included.
      const TBytes hmacKey = aes.Run(false, key, AgileIv(kd, kHmacKeyBlock), info.EncryptedHmacKey);
      const TBytes hmacValue =
          aes.Run(false, key, AgileIv(kd, kHmacValueBlock), info.EncryptedHmacValue);
      // The decrypted key is cut to the hash size, because a 20-byte SHA-1 key carries 12 bytes of
      // padding that must not enter the HMAC. This check runs before any of the package is
      // decrypted.
      const TBytes actual = Hmac(kd.Hash, TByteSpan(hmacKey).first(kd.HashSize), data);
      if (!SamePrefix(actual, hmacValue, kd.HashSize)) Damaged(kEncryptedPackageStream);
    }
    TDigest digest(kd.Hash);
    // Each IV is hash(salt + segment number), cut to one block. A package of 5000 bytes has `used`
    // = 5008 and is read as segments 0 with 4096 bytes and 1 with 912.
    for (size_t at = 0, segment = 0; at < used; at += kSegmentSize, ++segment) {
      const size_t n = std::min(kSegmentSize, used - at);
      const TBytes iv =
          FitTo(digest.Hash({kd.Salt, Le32(static_cast<uint32_t>(segment))}), kd.BlockSize);
      aes.Run(false, key, iv, encrypted.subspan(at, n), plain.data() + at);
    }
  }
  // Cuts off the zero padding of the last block, so the caller gets exactly the stored size.
  plain.resize(static_cast<size_t>(size));
  return plain;
}

void TPackageEncryption::Encrypt(TByteSpan package, UStringView password, rtl::TStream& output,
                                 uint32_t spinCount) {
  if (password.empty()) XlsMessages::ThrowException(kInvalidPassword);
  TPackageEncryptionInfo info;
  // Both ciphers get the same parameters but separate salts, since one serves the package data and
  // the other the password.
  for (TPackageCipher* cipher : {&info.KeyData, &info.PasswordKey}) {
    cipher->Hash = TPackageHash::Sha512;
    cipher->HashSize = 64;
    cipher->KeySize = 32;
    cipher->BlockSize = kAesBlock;
    cipher->Salt = RandomBytes(16);
  }
  info.SpinCount = spinCount;
  // The package is encrypted with this random key, not with one made from the password; the
  // password only protects the stored copy of it in `EncryptedKeyValue`.
  const TBytes key = RandomBytes(info.KeyData.KeySize);
  const TPackageCipher& kd = info.KeyData;
  const TPackageCipher& pk = info.PasswordKey;

  TAes aes;
  const TBytes h = SpinPasswordHash(pk.Hash, pk.Salt, password, spinCount);
  const TBytes iv = AgileIv(pk, {});
  // The verifier must be as long as the password salt, because `OpenAgile` hashes exactly that
  // many decrypted bytes.
  const TBytes verifier = RandomBytes(pk.Salt.size());
  info.EncryptedVerifierHashInput =
      aes.Run(true, AgileKey(pk, h, kVerifierInputBlock), iv, PadToBlocks(verifier));
  info.EncryptedVerifierHashValue = aes.Run(true, AgileKey(pk, h, kVerifierValueBlock), iv,
                                            PadToBlocks(TDigest(pk.Hash).Hash({verifier})));
  info.EncryptedKeyValue = aes.Run(true, AgileKey(pk, h, kKeyValueBlock), iv, PadToBlocks(key));

  TBytes data;
  // Room for the size field, the package and its padding of at most 15 bytes, so the buffer does
  // not move while segments are added.
  data.reserve(8 + package.size() + kAesBlock);
  // The unpadded size is stored in clear in front of the segments; it is what lets `Decrypt`
  // remove the padding. An empty package yields just these eight bytes.
  Put64(data, package.size());
  TDigest digest(kd.Hash);
  for (size_t at = 0, segment = 0; at < package.size(); at += kSegmentSize, ++segment) {
    const TBytes plain =
        PadToBlocks(package.subspan(at, std::min(kSegmentSize, package.size() - at)));
    const TBytes segmentIv =
        FitTo(digest.Hash({kd.Salt, Le32(static_cast<uint32_t>(segment))}), kd.BlockSize);
    const size_t end = data.size();
    data.resize(end + plain.size());
    aes.Run(true, key, segmentIv, plain, data.data() + end);
  }

  // The HMAC has to wait until all segments are written, since it covers `data` with its size
  // field, just as `Decrypt` computes it. The HMAC itself is taken with the plain key, and both
  // are then stored encrypted.
  const TBytes hmacKey = RandomBytes(kd.HashSize);
  info.EncryptedHmacKey = aes.Run(true, key, AgileIv(kd, kHmacKeyBlock), PadToBlocks(hmacKey));
  info.EncryptedHmacValue =
      aes.Run(true, key, AgileIv(kd, kHmacValueBlock), PadToBlocks(Hmac(kd.Hash, hmacKey, data)));

  // The data space storage tells readers that EncryptedPackage goes through the encryption
  // transform; some refuse a package without it.
  std::vector<TOle2NewEntry> entries;
  // Returns the new entry's index, which its children pass as `parent`; -1 places an entry at the
  // top level. A storage therefore has to be added before what it contains.
  auto add = [&](UString name, bool storage, int32_t parent, TBytes bytes) {
    entries.push_back({std::move(name), storage, parent, std::move(bytes)});
    return static_cast<int32_t>(entries.size() - 1);
  };
  // The literal is split because a hex escape takes in all hex digits that follow: in one piece,
  // the `Da` of `DataSpaces` would become part of the character code.
  const int32_t dataSpaces =
      add(u"\x06"
          u"DataSpaces",
          true, -1, {});
  add(u"Version", false, dataSpaces, DataSpaceVersion());
  add(u"DataSpaceMap", false, dataSpaces, DataSpaceMap());
  const int32_t infoStorage = add(u"DataSpaceInfo", true, dataSpaces, {});
  add(u"StrongEncryptionDataSpace", false, infoStorage, DataSpaceDefinition());
  const int32_t transforms = add(u"TransformInfo", true, dataSpaces, {});
  const int32_t transform = add(u"StrongEncryptionTransform", true, transforms, {});
  add(u"\x06"
      u"Primary",
      false, transform, EncryptionTransformInfo());
  // The description can be built only now that the HMAC values are filled in. `data` is moved in
  // the next call, so nothing may read it after that.
  add(UString(kEncryptionInfoStream), false, -1, AgileEncryptionInfo(info));
  add(UString(kEncryptedPackageStream), false, -1, std::move(data));
  TOle2File::WriteNew(output, entries);
}
