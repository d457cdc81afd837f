// Feeds arbitrary bytes to the reader of an encrypted package's description (the
// "EncryptionInfo" stream): the version words, the agile XML with its base64 values and counts,
// or the standard method's binary header and verifier. Every input must end in a description or
// the engine's own error, without a crash, a hang or an allocation beyond the input's size. The
// key derivation is left out: its cost is bounded by the spin count the reader accepts.
//
// Input: the bytes of an EncryptionInfo stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/core/VzExceptions.h"
#include "workbook/xlsx/package/PackageEncryption.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const TPackageEncryptionInfo info = TPackageEncryptionInfo::Read(TByteSpan(data, size));
    // What a description that reads promises the decryption.
    if (info.Agile && info.SpinCount > TPackageEncryption::kMaxSpinCount) std::abort();
    if (info.KeyData.KeySize != 16 && info.KeyData.KeySize != 24 && info.KeyData.KeySize != 32)
      std::abort();
    if (info.EncryptedVerifierHashInput.size() % 16 != 0) std::abort();
  } catch (const EVivuZedException&) {
  }
  return 0;
}
