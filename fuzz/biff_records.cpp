// Feeds arbitrary bytes to the record loader as a "Workbook" stream: walks the sections, reads
// the globals record by record with their continuation chains, keeps a sheet of unknown kind
// raw and skips the others, once plain (decoding after a FILEPASS that the password opens) and
// once through a decoder of its own. Every input must end in a result or the engine's own
// error: no crash, no hang, no allocation beyond the input's size.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/XlsRecordLoader.h"

namespace {

struct TXorDecoder : IXlsRecordDecoder {
  TBytes Decode(TByteSpan bytes, int64_t streamPosition) override {
    TBytes out(bytes.begin(), bytes.end());
    for (size_t i = 0; i < out.size(); ++i) out[i] ^= static_cast<uint8_t>(streamPosition + i);
    return out;
  }
};

void Walk(TByteSpan data, bool encrypted) {
  TMemoryBiffStream stream(data);
  TEncryptionData encryption;
  if (encrypted) encryption.Engine = std::make_shared<TXorDecoder>();
  TBinRecordLoader loader(stream, encryption);
  try {
    loader.LoadSections([&](const TBofInfo& bof, TLoadedRecord&) {
      switch (BiffBofType::KindOf(bof.Type)) {
        case TBiffSectionKind::Globals: {
          TRCX rcx;
          for (;;) {
            const uint16_t id = loader.RecordHeader().Id;
            TLoadedRecord record = loader.LoadRecord(&rcx);
            if (id == BiffId::kEof) break;
            // The seeds' XOR-obfuscated stream opens with this password.
            if (id == BiffId::kFilePass && !encrypted) {
              encryption.Password = u"password";
              StartDecoding(encryption, record.Data);
            }
          }
          return true;
        }
        case TBiffSectionKind::Other: {
          std::vector<TLoadedRecord> kept;
          int32_t level = 1;
          while (level > 0) loader.LoadUnsupportedRecord(kept, level);
          return true;
        }
        default:
          loader.SkipSection();
          return loader.SheetIndex < 1000;
      }
    });
  } catch (const EVivuZedException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TByteSpan bytes(data, size);
  Walk(bytes, false);
  Walk(bytes, true);
  return 0;
}
