#include "workbook/xls/XlsFileEncryption.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/kit/XorEncryption.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// XLS message numbers for ThrowException. A wrong password is reported by a null engine while
// opening; these exceptions then stand for damaged data, unsupported methods or passwords that
// cannot be used.
constexpr int32_t kFileInvalid = 4;
constexpr int32_t kInvalidPassword = 52;
constexpr int32_t kPasswordTooLong = 53;
constexpr int32_t kUnsupportedEncryption = 54;

// First word of the FilePass data. Both RC4 methods share the value 1 and are told apart by the
// two version words after it.
constexpr uint16_t kTypeXor = 0x0000;
constexpr uint16_t kTypeRc4 = 0x0001;
/// The stream is rekeyed every this many bytes (by stream position) with the block's number.
constexpr int64_t kRc4BlockSize = 1024;
// Also the value that the salt size field of the CryptoAPI verifier must hold.
constexpr size_t kSaltSize = 16;
// Counted in UTF-16 units, for both RC4 methods. A longer password is simply a wrong one when
// opening, but raises an error when creating.
constexpr size_t kMaxRc4Password = 255;
constexpr uint32_t kAlgRc4 = 0x6801;
constexpr uint32_t kAlgSha1 = 0x8004;
// Written twice in the CryptoAPI form: once before the header size and again as the first field of
// the header, so the two stay equal.
constexpr uint32_t kCryptoApiFlag = 0x04;
constexpr uint32_t kProvRsaFull = 1;
// Goes into the saved CryptoAPI header only; opening a file does not look at the provider name.
const char16_t kCspName[] = u"Microsoft Enhanced Cryptographic Provider v1.0";

// Low byte first whatever the machine's byte order, matching what U16 reads back.
void Put16(TBytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Append(TBytes& b, TByteSpan bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }

/// The password as the hashes take it: UTF-16LE, no terminator.
TBytes PasswordBytes(UStringView password) {
  TBytes b;
  b.reserve(password.size() * 2);
  for (char16_t c : password) Put16(b, c);
  return b;
}

// --- libcrypto ---------------------------------------------------------------------------------

/// RC4 lives in OpenSSL's legacy provider; it is loaded once, into a library context of our
/// own, so the process's default context keeps its configuration.
EVP_CIPHER* Rc4Cipher() {
  // A failed first attempt is final: call_once counts a normal return as done, so `cipher` stays
  // null and each later call raises the error without loading again. On success the context and
  // the cipher are kept for the life of the process.
  static std::once_flag once;
  static EVP_CIPHER* cipher = nullptr;
  std::call_once(once, [] {
    OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
    if (!context) return;
    if (!OSSL_PROVIDER_load(context, "legacy") || !OSSL_PROVIDER_load(context, "default")) return;
    cipher = EVP_CIPHER_fetch(context, "RC4", nullptr);
  });
  if (!cipher) XlsMessages::ThrowException(kUnsupportedEncryption);
  return cipher;
}

// Hashes the parts as if they were joined in list order. N must be the digest's own size, or the
// final check fails. After a first failure `ok` skips the remaining steps, so the context is freed
// on the one path before the error is raised.
template <size_t N>
std::array<uint8_t, N> Digest(const EVP_MD* md, std::initializer_list<TByteSpan> parts) {
  std::array<uint8_t, N> out{};
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int size = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx, md, nullptr) == 1;
  for (TByteSpan part : parts) ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, out.data(), &size) == 1 && size == N;
  EVP_MD_CTX_free(ctx);
  if (!ok) XlsMessages::ThrowException(kUnsupportedEncryption);
  return out;
}
std::array<uint8_t, 16> Md5(std::initializer_list<TByteSpan> parts) {
  return Digest<16>(EVP_md5(), parts);
}
std::array<uint8_t, 20> Sha1(std::initializer_list<TByteSpan> parts) {
  return Digest<20>(EVP_sha1(), parts);
}

/// An RC4 key stream.
class TRc4Stream {
 public:
  TRc4Stream() = default;
  ~TRc4Stream() { EVP_CIPHER_CTX_free(ctx_); }
  TRc4Stream(const TRc4Stream&) = delete;
  TRc4Stream& operator=(const TRc4Stream&) = delete;

  // Restarts the key stream at its first byte. The order matters: the cipher is chosen first, then
  // the key length, and only then the key, because the key is read with the length set at that
  // moment. The context is kept and reused from one key to the next.
  void SetKey(TByteSpan key) {
    if (!ctx_) ctx_ = EVP_CIPHER_CTX_new();
    const bool ok = ctx_ &&
                    EVP_EncryptInit_ex2(ctx_, Rc4Cipher(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_key_length(ctx_, static_cast<int>(key.size())) == 1 &&
                    EVP_EncryptInit_ex2(ctx_, nullptr, key.data(), nullptr, nullptr) == 1;
    if (!ok) XlsMessages::ThrowException(kUnsupportedEncryption);
  }
  /// XORs the next `count` key-stream bytes into `data`.
  void Apply(uint8_t* data, size_t count) {
    // Works in place and in pieces of at most 1 MiB, since the OpenSSL call takes an int length.
    // RC4 is a stream cipher, so each piece must come out with the length it went in.
    while (count > 0) {
      const int n = static_cast<int>(std::min<size_t>(count, 1 << 20));
      int out = 0;
      if (EVP_EncryptUpdate(ctx_, data, &out, data, n) != 1 || out != n)
        XlsMessages::ThrowException(kUnsupportedEncryption);
      data += n;
      count -= static_cast<size_t>(n);
    }
  }
  // RC4 cannot seek; the unwanted key-stream bytes are used up by encrypting zeros that are thrown
  // away.
  void Skip(size_t count) {
    uint8_t scratch[256];
    while (count > 0) {
      const size_t n = std::min(count, sizeof scratch);
      std::memset(scratch, 0, n);
      Apply(scratch, n);
      count -= n;
    }
  }

 private:
  // Null until the first SetKey, which therefore has to come before Apply or Skip. Owned by this
  // object, hence no copying.
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

/// Raises XLS message 4 unless `count` bytes remain after `pos`.
void Need(TByteSpan data, size_t pos, size_t count) {
  // The position is compared first so that the unsigned subtraction cannot wrap.
  if (pos > data.size() || data.size() - pos < count) XlsMessages::ThrowException(kFileInvalid);
}
uint16_t U16(TByteSpan data, size_t pos) {
  Need(data, pos, 2);
  return static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
}
uint32_t U32(TByteSpan data, size_t pos) {
  Need(data, pos, 4);
  return static_cast<uint32_t>(data[pos]) | (static_cast<uint32_t>(data[pos + 1]) << 8) |
         (static_cast<uint32_t>(data[pos + 2]) << 16) |
         (static_cast<uint32_t>(data[pos + 3]) << 24);
}

// --- XOR obfuscation ---------------------------------------------------------------------------

constexpr uint16_t kInitialCode[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C,
                                       0x0E10, 0xF1CE, 0x313E, 0x1872, 0xE139,
                                       0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
// 15 characters times 7 bits: one entry for each password bit that takes part in the key.
constexpr uint16_t kXorMatrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7,
    0x9DCF, 0x2BBF, 0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4,
    0x1BA8, 0x3750, 0x6EA0, 0xDD40, 0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45,
    0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A, 0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC,
    0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0, 0xB861, 0x60E3, 0xC1C6, 0x93AD,
    0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10, 0xAA51, 0x4483,
    0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373,
    0x06E6, 0x0DCC, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
// Fills the slots of the 16-byte array that the password leaves free.
constexpr uint8_t kPadArray[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80,
                                   0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

/// The password's bytes as the XOR method takes them: the low byte of each character, or its
/// high byte when the low one is 0.
std::vector<uint8_t> XorPasswordBytes(UStringView password) {
  // Gives exactly one byte per character, so the byte count equals the password length that the
  // XOR tables are indexed by. U+0041 gives 0x41; U+0100 has a low byte of 0 and gives 0x01.
  std::vector<uint8_t> bytes;
  for (char16_t c : password) {
    const auto low = static_cast<uint8_t>(c & 0xFF);
    bytes.push_back(low != 0 ? low : static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Needs 1 to 15 bytes, as the length selects the initial code. Characters are taken from last to
// first and their low 7 bits from high to low, while the matrix is walked from its end; bit 7 is
// ignored. For the single byte 0x41 the start is 0xE1F0, bit 6 brings in entry 104 (0x48C4) and
// bit 0 entry 98 (0x1021), giving 0xB915.
uint16_t XorKey(const std::vector<uint8_t>& password) {
  uint16_t key = kInitialCode[password.size() - 1];
  size_t element = std::size(kXorMatrix) - 1;
  for (auto it = password.rbegin(); it != password.rend(); ++it) {
    uint8_t c = *it;
    for (int bit = 0; bit < 7; ++bit) {
      if (c & 0x40) key ^= kXorMatrix[element];
      c = static_cast<uint8_t>(c << 1);
      --element;
    }
  }
  return key;
}

// `n` has to be 1 to 7. Decode rotates by 5 and Encode by 3, which together make a full turn of 8
// bits.
uint8_t RotateRight(uint8_t b, int n) { return static_cast<uint8_t>((b >> n) | (b << (8 - n))); }
uint8_t XorRor(uint8_t a, uint8_t b) { return RotateRight(static_cast<uint8_t>(a ^ b), 1); }

// Builds the 16 bytes that data is XORed with. Even slots are mixed with the key's low byte and
// odd slots with its high byte; password bytes come first and pad bytes fill the rest.
std::array<uint8_t, 16> XorArray(const std::vector<uint8_t>& password, uint16_t key) {
  std::array<uint8_t, 16> out{};
  const auto high = static_cast<uint8_t>(key >> 8);
  const auto low = static_cast<uint8_t>(key);
  size_t index = password.size();
  // An odd length leaves the last password byte in an even slot, so the odd slot after it takes
  // the first pad byte. With 3 characters, slot 3 gets pad 0 and slot 2 the third character.
  if (index % 2 == 1) {
    out[index] = XorRor(kPadArray[0], high);
    --index;
    out[index] = XorRor(password.back(), low);
  }
  while (index > 0) {
    --index;
    out[index] = XorRor(password[index], high);
    --index;
    out[index] = XorRor(password[index], low);
  }
  // Fills from slot 15 downwards. With 3 characters pads 12 to 1 go to slots 15 to 4, pad 0 being
  // used already; with 4 characters pads 11 to 0 go to the same slots. The count left is even
  // either way, so taking two per turn ends exactly at the password.
  int at = 15;
  int pad = 15 - static_cast<int>(password.size());
  while (pad > 0) {
    out[at--] = XorRor(kPadArray[pad--], high);
    out[at--] = XorRor(kPadArray[pad--], low);
  }
  return out;
}

// XOR engine. Its array is fixed once the password is known, so it keeps no state between calls
// and the order of calls does not matter.
class TXorObfuscation : public TXlsEncryptionEngine {
 public:
  /// Null when `password` cannot be an XOR password (empty or over 15 characters).
  static std::unique_ptr<TXorObfuscation> Make(UStringView password) {
    // Has to come before XorKey, which indexes a table with the length minus 1.
    if (password.empty() || password.size() > TXorEncryption::MaxPasswordLength) return nullptr;
    const std::vector<uint8_t> bytes = XorPasswordBytes(password);
    auto engine = std::make_unique<TXorObfuscation>();
    engine->key_ = XorKey(bytes);
    engine->verifier_ = TXorEncryption::CalcHash(password);
    engine->array_ = XorArray(bytes, engine->key_);
    return engine;
  }
  static std::unique_ptr<TXlsEncryptionEngine> Open(TByteSpan data, UStringView password) {
    // The key and the verifier follow the type word. Both are computed again from the password,
    // and both must match for it to be accepted.
    const uint16_t key = U16(data, 2);
    const uint16_t verifier = U16(data, 4);
    auto engine = Make(password);
    if (!engine || engine->key_ != key || engine->verifier_ != verifier) return nullptr;
    return engine;
  }

  TXlsEncryptionKind Kind() const override { return TXlsEncryptionKind::Xor; }
  TBytes FilePassData() const override {
    TBytes b;
    Put16(b, kTypeXor);
    Put16(b, key_);
    Put16(b, verifier_);
    return b;
  }
  // The array index of a byte is its stream position plus the length of its record's data.
  TBytes Decode(TByteSpan bytes, int64_t streamPosition) override {
    // The record length is taken from `bytes`, so the whole data of a record has to be passed at
    // once. For 20 bytes at position 100 the sum is 120, and the first byte uses array slot 120 %
    // 16 = 8.
    TBytes out(bytes.begin(), bytes.end());
    const auto start = static_cast<uint64_t>(streamPosition) + bytes.size();
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = RotateRight(static_cast<uint8_t>(out[i] ^ array_[(start + i) % 16]), 5);
    return out;
  }
  // Undoes Decode by doing the reverse steps in reverse order: rotate, then XOR. The record length
  // is a parameter here, so a record can be encoded in parts, each given its own position and the
  // length of the full record.
  TBytes Encode(TByteSpan bytes, int64_t streamPosition, int32_t recordLength) override {
    TBytes out(bytes.begin(), bytes.end());
    const auto start = static_cast<uint64_t>(streamPosition) + static_cast<uint32_t>(recordLength);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint8_t>(RotateRight(out[i], 3) ^ array_[(start + i) % 16]);
    return out;
  }

 private:
  // The two words as they stand in the FilePass data; the key also shapes the array.
  uint16_t key_ = 0;
  uint16_t verifier_ = 0;
  std::array<uint8_t, 16> array_{};
};

// --- RC4 and RC4 CryptoAPI ---------------------------------------------------------------------

/// The two RC4 methods differ only in how a block's key is made and how the verifier is
/// stored; both rekey every 1024 bytes of the stream.
class TRc4Engine : public TXlsEncryptionEngine {
 public:
  // Decode and Encode are the same operation, since RC4 XORs a key stream into the data. The
  // record length plays no part.
  TBytes Decode(TByteSpan bytes, int64_t streamPosition) override {
    TBytes out(bytes.begin(), bytes.end());
    Transform(out, streamPosition);
    return out;
  }
  TBytes Encode(TByteSpan bytes, int64_t streamPosition, int32_t) override {
    TBytes out(bytes.begin(), bytes.end());
    Transform(out, streamPosition);
    return out;
  }

 protected:
  // The RC4 key of one 1024-byte block; the size of the result sets the key length. Block 0's key
  // also encrypts the verifier and its hash.
  virtual TBytes BlockKey(uint32_t block) const = 0;

  /// True when the verifier and its hash, decrypted with block 0's key, agree.
  template <size_t HashSize>
  bool Verifies(TByteSpan encryptedVerifier, TByteSpan encryptedHash) const {
    // One key stream runs through the verifier and on into the hash, so the two must be decrypted
    // in this order without a new key between them. Callers must have checked that the spans hold
    // 16 and HashSize bytes, as the copies do not. A HashSize of 16 selects MD5, otherwise SHA-1
    // is used.
    TRc4Stream rc4;
    rc4.SetKey(BlockKey(0));
    std::array<uint8_t, 16> verifier{};
    std::memcpy(verifier.data(), encryptedVerifier.data(), 16);
    rc4.Apply(verifier.data(), verifier.size());
    std::array<uint8_t, HashSize> hash{};
    std::memcpy(hash.data(), encryptedHash.data(), HashSize);
    rc4.Apply(hash.data(), hash.size());
    if constexpr (HashSize == 16)
      return Md5({verifier}) == hash;
    else
      return Sha1({verifier}) == hash;
  }
  /// The encrypted verifier and hash for a new random verifier.
  template <size_t HashSize>
  void MakeVerifier(TBytes& encryptedVerifier, TBytes& encryptedHash) const {
    // The hash is taken from the plain verifier, before encryption. Each call draws new random
    // bytes, so two calls give different results for the same password.
    std::array<uint8_t, 16> verifier{};
    if (RAND_bytes(verifier.data(), 16) != 1) XlsMessages::ThrowException(kUnsupportedEncryption);
    TBytes hash;
    if constexpr (HashSize == 16) {
      const auto h = Md5({verifier});
      hash.assign(h.begin(), h.end());
    } else {
      const auto h = Sha1({verifier});
      hash.assign(h.begin(), h.end());
    }
    TRc4Stream rc4;
    rc4.SetKey(BlockKey(0));
    encryptedVerifier.assign(verifier.begin(), verifier.end());
    rc4.Apply(encryptedVerifier.data(), encryptedVerifier.size());
    rc4.Apply(hash.data(), hash.size());
    encryptedHash = std::move(hash);
  }

  // Filled by the constructors of the derived classes. It must be the salt that the keys were
  // derived from, because FilePassData writes it for the reader.
  std::array<uint8_t, kSaltSize> salt_{};

 private:
  /// Reading moves forward through the stream, so the key stream is kept and only rekeyed when
  /// a new block starts or the position goes back.
  void Transform(TBytes& data, int64_t streamPosition) {
    size_t done = 0;
    // Each turn handles the part of the data that lies in one block. 100 bytes at position 1000
    // are split into 24 bytes under block 0's key, from offset 1000, and 76 under block 1's key,
    // from offset 0.
    while (done < data.size()) {
      const int64_t position = streamPosition + static_cast<int64_t>(done);
      const auto block = static_cast<uint32_t>(position / kRc4BlockSize);
      const auto offset = static_cast<size_t>(position % kRc4BlockSize);
      // A smaller offset in the same block means going back, which the key stream cannot do, so
      // the block is started again from its key.
      if (!keyed_ || block != block_ || offset < offset_) {
        stream_.SetKey(BlockKey(block));
        keyed_ = true;
        block_ = block;
        offset_ = 0;
      }
      // Positions passed over between calls use up key-stream bytes as well, so the gap is skipped
      // to stay in step with the stream.
      stream_.Skip(offset - offset_);
      const size_t n = std::min(data.size() - done, static_cast<size_t>(kRc4BlockSize) - offset);
      stream_.Apply(data.data() + done, n);
      offset_ = offset + n;
      done += n;
    }
  }

  TRc4Stream stream_;
  // Together with the block and the offset this says where the key stream stands: `offset_` is the
  // next unused byte in the block and reaches 1024 at its end. Every call that transforms data
  // changes this state, so one engine must not serve two threads at once.
  bool keyed_ = false;
  uint32_t block_ = 0;
  size_t offset_ = 0;
};

// RC4 engine with MD5 key derivation. The password is reduced to 5 bytes, from which the key of
// each block is made.
class TRc4Standard : public TRc4Engine {
 public:
  // `salt` must hold at least 16 bytes. The first 5 bytes of the password's MD5 and the salt are
  // repeated 16 times, making 16 * 21 = 336 bytes, and the first 5 bytes of the MD5 of that are
  // kept.
  TRc4Standard(UStringView password, TByteSpan salt) {
    std::memcpy(salt_.data(), salt.data(), kSaltSize);
    const auto h0 = Md5({PasswordBytes(password)});
    TBytes buffer;
    for (int i = 0; i < 16; ++i) {
      Append(buffer, TByteSpan(h0.data(), 5));
      Append(buffer, salt_);
    }
    const auto h1 = Md5({buffer});
    std::memcpy(h1_.data(), h1.data(), 5);
  }
  static std::unique_ptr<TXlsEncryptionEngine> Open(TByteSpan data, UStringView password) {
    // wEncryptionType, vMajor, vMinor, salt, verifier, verifier hash.
    Need(data, 6, 48);
    // Null tells the caller that the password is wrong, so another can be tried. Too little data
    // has raised an error by this point.
    if (password.size() > kMaxRc4Password) return nullptr;
    auto engine = std::make_unique<TRc4Standard>(password, data.subspan(6, 16));
    if (!engine->Verifies<16>(data.subspan(22, 16), data.subspan(38, 16))) return nullptr;
    return engine;
  }
  TXlsEncryptionKind Kind() const override { return TXlsEncryptionKind::Rc4; }
  // Writes the layout that Open reads: 6 bytes of type and version, then salt, verifier and hash
  // of 16 bytes each, 54 in all.
  TBytes FilePassData() const override {
    TBytes verifier, hash;
    MakeVerifier<16>(verifier, hash);
    TBytes b;
    Put16(b, kTypeRc4);
    Put16(b, 1);
    Put16(b, 1);
    Append(b, salt_);
    Append(b, verifier);
    Append(b, hash);
    return b;
  }

 protected:
  // MD5 of the 5 password bytes followed by the block number, low byte first. The whole 16-byte
  // digest is the key.
  TBytes BlockKey(uint32_t block) const override {
    TBytes number;
    Put32(number, block);
    const auto key = Md5({TByteSpan(h1_.data(), 5), number});
    return TBytes(key.begin(), key.end());
  }

 private:
  std::array<uint8_t, 5> h1_{};
};

// RC4 engine with SHA-1 key derivation, a variable key size and a descriptive header in front of
// the verifier.
class TRc4CryptoApi : public TRc4Engine {
 public:
  /// `keyBits` 40 to 128 in steps of 8.
  TRc4CryptoApi(UStringView password, TByteSpan salt, uint32_t keyBits) : keyBits_(keyBits) {
    std::memcpy(salt_.data(), salt.data(), kSaltSize);
    // The salt comes before the password; changing the order would give other keys for every file.
    h0_ = Sha1({salt_, PasswordBytes(password)});
  }
  static std::unique_ptr<TXlsEncryptionEngine> Open(TByteSpan data, UStringView password) {
    // wEncryptionType, version, flags, header size, header, then the verifier.
    const uint32_t headerSize = U32(data, 10);
    Need(data, 14, headerSize);
    // The fixed fields of the header are eight 32-bit values, 32 bytes in all; the provider name
    // comes after them.
    if (headerSize < 32) XlsMessages::ThrowException(kFileInvalid);
    const uint32_t algId = U32(data, 14 + 8);
    const uint32_t hashId = U32(data, 14 + 12);
    uint32_t keyBits = U32(data, 14 + 16);
    // A key size of 0 stands for 40 bits. Likewise the algorithm ids may be 0, which is taken as
    // RC4 and SHA-1.
    if (keyBits == 0) keyBits = 40;
    if ((algId != 0 && algId != kAlgRc4) || (hashId != 0 && hashId != kAlgSha1) || keyBits < 40 ||
        keyBits > 128 || keyBits % 8 != 0)
      XlsMessages::ThrowException(kUnsupportedEncryption);
    // The verifier block starts where the header ends, and `headerSize` may vary with the provider
    // name. Inside it are the salt size at 0, the salt at 4, the encrypted verifier at 20, the
    // hash size at 36 and the encrypted hash at 40.
    const size_t verifierAt = 14 + static_cast<size_t>(headerSize);
    if (U32(data, verifierAt) != kSaltSize || U32(data, verifierAt + 36) != 20)
      XlsMessages::ThrowException(kUnsupportedEncryption);
    // Covers all 60 bytes of the verifier block, so the subspans below stay inside the data.
    Need(data, verifierAt, 4 + 16 + 16 + 4 + 20);
    if (password.size() > kMaxRc4Password) return nullptr;
    auto engine =
        std::make_unique<TRc4CryptoApi>(password, data.subspan(verifierAt + 4, 16), keyBits);
    if (!engine->Verifies<20>(data.subspan(verifierAt + 20, 16), data.subspan(verifierAt + 40, 20)))
      return nullptr;
    return engine;
  }
  TXlsEncryptionKind Kind() const override { return TXlsEncryptionKind::Rc4CryptoApi; }
  TBytes FilePassData() const override {
    // The header is built first because its size is written ahead of it. With the 46-character
    // provider name and its terminator it takes 32 + 94 = 126 bytes.
    TBytes header;
    Put32(header, kCryptoApiFlag);
    Put32(header, 0);  // size extra
    Put32(header, kAlgRc4);
    Put32(header, kAlgSha1);
    Put32(header, keyBits_);
    Put32(header, kProvRsaFull);
    Put32(header, 0);
    Put32(header, 0);
    for (char16_t c : UStringView(kCspName)) Put16(header, c);
    Put16(header, 0);
    TBytes verifier, hash;
    MakeVerifier<20>(verifier, hash);
    TBytes b;
    Put16(b, kTypeRc4);
    // Version 4.2, which lies in the range that TXlsEncryptionEngine::Open sends to this class.
    Put16(b, 4);
    Put16(b, 2);
    Put32(b, kCryptoApiFlag);
    Put32(b, static_cast<uint32_t>(header.size()));
    Append(b, header);
    Put32(b, kSaltSize);
    Append(b, salt_);
    Append(b, verifier);
    Put32(b, 20);
    Append(b, hash);
    return b;
  }

 protected:
  // SHA-1 of the password hash and the block number, cut to the key size: a 128-bit key takes the
  // first 16 of the 20 digest bytes.
  TBytes BlockKey(uint32_t block) const override {
    TBytes number;
    Put32(number, block);
    const auto h = Sha1({h0_, number});
    // A 40-bit key is used as a 128-bit one whose last 11 bytes are 0.
    TBytes key(h.begin(), h.begin() + keyBits_ / 8);
    if (keyBits_ == 40) key.resize(16, 0);
    return key;
  }

 private:
  // A multiple of 8 from 40 to 128. It is written to the header as it stands, so a reader derives
  // keys of the same size.
  uint32_t keyBits_;
  std::array<uint8_t, 20> h0_{};
};

// A salt of 16 bytes or more is used up to its 16th byte; a shorter one, an empty one included, is
// ignored and replaced by random bytes.
std::array<uint8_t, kSaltSize> SaltOrRandom(TByteSpan salt) {
  std::array<uint8_t, kSaltSize> out{};
  if (salt.size() >= kSaltSize)
    std::memcpy(out.data(), salt.data(), kSaltSize);
  else if (RAND_bytes(out.data(), kSaltSize) != 1)
    XlsMessages::ThrowException(kUnsupportedEncryption);
  return out;
}

}  // namespace

std::unique_ptr<TXlsEncryptionEngine> TXlsEncryptionEngine::Open(TByteSpan filePassData,
                                                                 UStringView password) {
  // The type decides how the rest is laid out: XOR data has its key where the RC4 forms have the
  // major version, so the version words are read only after XOR is ruled out.
  const uint16_t type = U16(filePassData, 0);
  if (type == kTypeXor) return TXorObfuscation::Open(filePassData, password);
  if (type != kTypeRc4) XlsMessages::ThrowException(kUnsupportedEncryption);
  const uint16_t major = U16(filePassData, 2);
  const uint16_t minor = U16(filePassData, 4);
  // Version 1.1 is the MD5 form; majors 2 to 4 with minor 2 are the CryptoAPI form. Other versions
  // raise the unsupported-encryption message and do not count as a wrong password.
  if (major == 1 && minor == 1) return TRc4Standard::Open(filePassData, password);
  if (major >= 2 && major <= 4 && minor == 2) return TRc4CryptoApi::Open(filePassData, password);
  XlsMessages::ThrowException(kUnsupportedEncryption);
}

std::unique_ptr<TXlsEncryptionEngine> TXlsEncryptionEngine::Create(TXlsEncryptionKind kind,
                                                                   UStringView password,
                                                                   TByteSpan salt) {
  if (password.empty()) XlsMessages::ThrowException(kInvalidPassword);
  switch (kind) {
    case TXlsEncryptionKind::Xor:
      if (password.size() > TXorEncryption::MaxPasswordLength)
        XlsMessages::ThrowException(kPasswordTooLong);
      return TXorObfuscation::Make(password);
    case TXlsEncryptionKind::Rc4:
      if (password.size() > kMaxRc4Password) XlsMessages::ThrowException(kPasswordTooLong);
      return std::make_unique<TRc4Standard>(password, SaltOrRandom(salt));
    case TXlsEncryptionKind::Rc4CryptoApi:
      if (password.size() > kMaxRc4Password) XlsMessages::ThrowException(kPasswordTooLong);
      return std::make_unique<TRc4CryptoApi>(password, SaltOrRandom(salt), 128);
  }
  XlsMessages::ThrowException(kUnsupportedEncryption);
}

const TBytes& TXlsEncryptionEngine::HeaderRecord() {
  // Built once and kept, because each FilePassData call of an RC4 engine draws a new random
  // verifier and the bytes would change between calls. The result is the record id, the data size
  // and the data; the reference is valid as long as the engine lives.
  if (headerRecord_.empty()) {
    const TBytes data = FilePassData();
    Put16(headerRecord_, BiffId::kFilePass);
    Put16(headerRecord_, static_cast<uint16_t>(data.size()));
    Append(headerRecord_, data);
  }
  return headerRecord_;
}

// Calls `opens` at most twice: with the stored password, or the default one when none is stored,
// and then with one answer from OnPassword. False means that no password fitted, that there is
// nobody to ask or that no answer came.
bool TryPasswords(TEncryptionData& encryption, const std::function<bool(UStringView)>& opens) {
  // A file encrypted only because its workbook structure has a password opens without one.
  if (opens(encryption.Password.empty() ? UStringView(kDefaultXlsPassword)
                                        : UStringView(encryption.Password)))
    return true;
  if (!encryption.OnPassword) return false;
  std::optional<UString> answer = encryption.OnPassword();
  if (!answer) return false;
  // Stored before it is tried, so the answer stays in `encryption` even when it does not open the
  // file.
  encryption.Password = std::move(*answer);
  return opens(encryption.Password);
}

void StartDecoding(TEncryptionData& encryption, TByteSpan filePassData) {
  // The old engine is dropped first and the new one set only after success, so an error on the way
  // leaves no engine behind.
  encryption.Engine.reset();
  std::shared_ptr<TXlsEncryptionEngine> engine;
  const bool opened = TryPasswords(encryption, [&](UStringView password) {
    // Each attempt overwrites `engine`, so after success it holds the one whose password was
    // accepted.
    engine = TXlsEncryptionEngine::Open(filePassData, password);
    return engine != nullptr;
  });
  if (!opened) XlsMessages::ThrowException(kInvalidPassword);
  encryption.Engine = std::move(engine);
}

// Null means that the file is saved without encryption. A workbook password alone still leads to
// encryption, under the default password that TryPasswords tries when none is stored.
std::unique_ptr<TXlsEncryptionEngine> CreateSaveEncryption(const TProtection& protection,
                                                           bool hasWorkbookPassword) {
  UStringView password = protection.OpenPassword;
  if (password.empty()) {
    if (!hasWorkbookPassword) return nullptr;
    password = kDefaultXlsPassword;
  }
  switch (protection.EncryptionType) {
    case TEncryptionType::Xor:
      return TXlsEncryptionEngine::Create(TXlsEncryptionKind::Xor, password);
    case TEncryptionType::Standard:
      return TXlsEncryptionEngine::Create(TXlsEncryptionKind::Rc4, password);
    case TEncryptionType::Strong:
      return TXlsEncryptionEngine::Create(TXlsEncryptionKind::Rc4CryptoApi, password);
  }
  XlsMessages::ThrowException(kUnsupportedEncryption);
}

// The reverse of the mapping in CreateSaveEncryption; the two must be changed together, or a
// loaded file would be saved with another method.
TEncryptionType EncryptionTypeOf(TXlsEncryptionKind kind) {
  switch (kind) {
    case TXlsEncryptionKind::Xor:
      return TEncryptionType::Xor;
    case TXlsEncryptionKind::Rc4:
      return TEncryptionType::Standard;
    case TXlsEncryptionKind::Rc4CryptoApi:
      break;
  }
  return TEncryptionType::Strong;
}
