#pragma once
// Encryption of a workbook stream ("password to open"): the three methods a FILEPASS record can
// name, XOR obfuscation, RC4 and RC4 CryptoAPI, as the Office document cryptography
// documentation defines them. Hashes and RC4 come from OpenSSL's libcrypto. One engine decodes
// what it is given on reading and encodes on writing; record headers are never encrypted, but
// the cipher positions count them.

#include <cstdint>
#include <functional>
#include <memory>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/kit/Protection.h"
#include "workbook/model/records/XlsDataStream.h"
#include "workbook/xls/XlsRecordLoader.h"

/// The encryption methods of a FILEPASS record.
enum class TXlsEncryptionKind { Xor, Rc4, Rc4CryptoApi };

/// The password a workbook stream is encrypted with when it has no password to open but a
/// workbook-protection password: readers try it first when they are given no password.
inline constexpr char16_t kDefaultXlsPassword[] = u"VelvetSweatshop";

/// The engine of one encrypted workbook stream.
class TXlsEncryptionEngine : public IXlsRecordDecoder, public IXlsRecordEncoder {
 public:
  /// The engine the data of a FILEPASS record describes when `password` opens the stream; null
  /// when it does not (a password the method cannot hold does not open it either). Raises XLS
  /// message 54 for a method or algorithm this program does not read and 4 for data too short
  /// for the method it names.
  static std::unique_ptr<TXlsEncryptionEngine> Open(TByteSpan filePassData, UStringView password);

  /// A new engine that encrypts with `password`. The RC4 methods take a 16-byte `salt` (random
  /// when empty). XLS message 53 for an XOR password over 15 characters or an RC4 one over 255,
  /// 52 for an empty password.
  static std::unique_ptr<TXlsEncryptionEngine> Create(TXlsEncryptionKind kind, UStringView password,
                                                      TByteSpan salt = {});

  virtual TXlsEncryptionKind Kind() const = 0;
  /// The data of the FILEPASS record that lets a reader open what this engine encrypts. The RC4
  /// methods draw a new random verifier on every call.
  virtual TBytes FilePassData() const = 0;
  /// The FILEPASS record with its header, made once: the size counted before a save and the
  /// bytes written must be the same.
  const TBytes& HeaderRecord() override;

  /// The plain form of a whole record's (or continuation's) data that began at
  /// `streamPosition`.
  TBytes Decode(TByteSpan bytes, int64_t streamPosition) override = 0;
  /// The encrypted form of `bytes` that stand at `streamPosition` inside a record whose data is
  /// `recordLength` bytes long (a record may be written in pieces).
  TBytes Encode(TByteSpan bytes, int64_t streamPosition, int32_t recordLength) override = 0;

 private:
  TBytes headerRecord_;
};

/// The password trial every encrypted open makes: `opens` is run with the stored password (the
/// default password when none is stored); when that fails and a password event is set, the event
/// is asked once and `opens` runs with its answer, which replaces the stored password. False when
/// no password opened.
bool TryPasswords(TEncryptionData& encryption, const std::function<bool(UStringView)>& opens);

/// What StartDecoding needs of the loader's side: the password data of the open. Makes the
/// engine for a FILEPASS record's data with the stored password; when that fails and a password
/// event is set, asks it once and tries its answer (which replaces the stored password). XLS
/// message 52 when no password opens the stream. The engine is stored in `encryption`.
void StartDecoding(TEncryptionData& encryption, TByteSpan filePassData);

/// The engine an XLS save encrypts with, or null for a plain save: made from the open password
/// of `protection`, or from the default password when there is none and the workbook has a
/// protection password (`hasWorkbookPassword`), by the protection's method. XLS message 54 for
/// a method outside the three, 53 for a password the method cannot hold.
std::unique_ptr<TXlsEncryptionEngine> CreateSaveEncryption(const TProtection& protection,
                                                           bool hasWorkbookPassword);
/// The protection setting that saves with the method of `kind`.
TEncryptionType EncryptionTypeOf(TXlsEncryptionKind kind);
