// Encrypted workbook streams: the corpus's XOR-obfuscated file opened with and without its
// password, and streams encrypted by our own engines read back through the record loader for
// every method, across the 1024-byte rekeying blocks, with records written in pieces.

#include <gtest/gtest.h>

#include <filesystem>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/xls/XlsFileEncryption.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the code of the adapter exception that `f` throws, or -1 when it throws nothing, so a test
// can compare success and failure with one number. An exception of another type passes through and
// fails the test.
template <class F>
int XlsErrorOf(F&& f) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  }
  return -1;
}

/// Reads every record of `stream`, starting the decoder at its FILEPASS; gives the records read
/// after it (ids and plain data).
std::vector<std::pair<uint16_t, Bytes>> ReadAll(TByteSpan stream, TEncryptionData& encryption) {
  // The first header is read once, before the loop. The loop itself calls just LoadRecord and
  // Get_Eof, so each LoadRecord has to leave the loader at the next header.
  TMemoryBiffStream source(stream);
  TBinRecordLoader loader(source, encryption);
  loader.ReadHeader();
  std::vector<std::pair<uint16_t, Bytes>> records;
  while (!loader.Get_Eof()) {
    TLoadedRecord r = loader.LoadRecord();
    // Decoding has to start before the next LoadRecord, because the data after FILEPASS is
    // encrypted. FILEPASS itself is left out of the result, while the BOF ahead of it stays in.
    if (r.Id == BiffId::kFilePass) {
      StartDecoding(encryption, r.Data);
      continue;
    }
    records.emplace_back(r.Id, r.Data);
    // The loader hangs CONTINUE records on the record they continue. Walking the chain puts them
    // back in stream order, so 3000 bytes followed by a CONTINUE of 700 give two entries, as they
    // were written.
    for (TxBaseRecord* c = r.Continue.get(); c; c = c->Continue.get())
      records.emplace_back(static_cast<uint16_t>(c->Id), c->Data);
  }
  return records;
}

// Gives an empty stream when the file is absent, which the tests take as their cue to skip. `file`
// is declared before `ole` so that it outlives it.
TBytes CorpusXorStream() {
  const auto path = testing_paths::CorpusDir() / "workbooks" / "sheetjs__password_2002_40_xor.xls";
  if (!std::filesystem::exists(path)) return {};
  rtl::TMemoryStream file(rtl::ReadFileBytes(path));
  TOle2File ole(file);
  ole.SelectStream(u"Workbook");
  return ole.ReadAll();
}

TEST(XlsFileEncryptionCorpus, TheXorFileNeedsItsPassword) {
  QUORVEX_REQUIRE_CORPUS();
  const TBytes stream = CorpusXorStream();
  if (stream.empty()) GTEST_SKIP() << "password_2002_40_xor.xls is not in the corpus";
  // "Password" differs from the right one in case alone, and the last text has 24 characters, more
  // than the XOR method's 15. When opening, a password that is too long counts as a wrong one
  // (52). Each try gets its own TEncryptionData, so nothing carries over from the one before.
  for (const char16_t* wrong :
       {u"", u"Password", u"VelvetSweatshop", u"a much too long password"}) {
    TEncryptionData encryption;
    encryption.Password = wrong;
    EXPECT_EQ(XlsErrorOf([&] { ReadAll(stream, encryption); }), 52);
  }
  // The file's stored verifier is that of "password".
  TEncryptionData encryption;
  encryption.Password = u"password";
  const auto records = ReadAll(stream, encryption);
  // Gives a copy of the first record with this id, or no bytes when there is none, so a missing
  // record fails the checks below.
  auto find = [&](uint16_t id) {
    for (const auto& [rid, data] : records)
      if (rid == id) return data;
    return Bytes();
  };
  EXPECT_EQ(find(0x0042), Bytes({0xB0, 0x04}));  // CODEPAGE 1200
  EXPECT_EQ(find(0x00E1), Bytes({0xB0, 0x04}));  // INTERFACEHDR, stored in the clear
  const Bytes writeAccess = find(0x005C);
  // The user name's text starts after three bytes of length and flags, and spaces fill the record
  // to 112 bytes. Looking at both the start and the last byte shows that the key stays in step
  // through the whole record.
  ASSERT_EQ(writeAccess.size(), 112u);
  EXPECT_EQ(Bytes(writeAccess.begin() + 3, writeAccess.begin() + 6), Bytes({'F', 'o', 'o'}));
  EXPECT_EQ(writeAccess.back(), ' ');
  const Bytes font = find(0x0031);
  // The name follows 16 bytes of fixed fields, and five letters of two bytes make 26.
  ASSERT_GE(font.size(), 26u);
  EXPECT_EQ(Bytes(font.begin() + 16, font.end()), Bytes({'A', 0, 'r', 0, 'i', 0, 'a', 0, 'l', 0}));
  // Every sheet offset names a BOF of the stream.
  for (const auto& [id, data] : records) {
    if (id != BiffId::kBoundSheet) continue;
    // The offset is stored low byte first and is looked up in the stream as it lies in the file.
    // That works because record headers are not encrypted: a BOF, 0x0809, shows as 09 08.
    const size_t offset = data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24);
    ASSERT_LT(offset + 1, stream.size());
    EXPECT_EQ(stream[offset], 0x09);
    EXPECT_EQ(stream[offset + 1], 0x08);
  }
}

TEST(XlsFileEncryptionCorpus, ThePasswordEventIsAskedOnce) {
  QUORVEX_REQUIRE_CORPUS();
  const TBytes stream = CorpusXorStream();
  if (stream.empty()) GTEST_SKIP() << "password_2002_40_xor.xls is not in the corpus";
  struct Case {
    const char* what;
    std::optional<UString> answer;
    int error;
  };
  const Case cases[] = {
      {"right answer", UString(u"password"), -1},
      {"wrong answer", UString(u"guess"), 52},
      {"no answer", std::nullopt, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TEncryptionData encryption;
    int asked = 0;
    // Password is left unset, so it has to come from this handler. A wrong answer or none ends in
    // error 52 without a second question.
    encryption.OnPassword = [&]() -> std::optional<UString> {
      ++asked;
      return c.answer;
    };
    EXPECT_EQ(XlsErrorOf([&] { ReadAll(stream, encryption); }), c.error);
    EXPECT_EQ(asked, 1);
  }
}

/// Appends a record whose data is encrypted by `engine` (unless it is stored in the clear),
/// written in pieces of `piece` bytes as a record writer would.
void Rec(Bytes& s, uint16_t id, const Bytes& plain, TXlsEncryptionEngine* engine, size_t piece) {
  // The header is not encrypted and gives the length of the whole record, whatever the size of the
  // pieces that follow. A record without data ends here.
  s.insert(s.end(), {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8),
                     static_cast<uint8_t>(plain.size()), static_cast<uint8_t>(plain.size() >> 8)});
  const bool clear = !engine || id == BiffId::kBof || id == BiffId::kInterfaceHdr;
  size_t done = 0;
  while (done < plain.size()) {
    // Encode gets the stream position of the part's first byte and the length of the whole record,
    // since the key depends on where a byte lies and not on how the writing was split. With pieces
    // of 21, 3000 bytes go out as 142 full pieces and one of 18.
    const size_t n = std::min(piece, plain.size() - done);
    const TByteSpan part(plain.data() + done, n);
    const Bytes out = clear ? Bytes(part.begin(), part.end())
                            : engine->Encode(part, static_cast<int64_t>(s.size()),
                                             static_cast<int32_t>(plain.size()));
    s.insert(s.end(), out.begin(), out.end());
    done += n;
  }
  // All the data was encrypted first, so the key stays in step for the rest. Then the first four
  // bytes are put back as they were, which needs `plain` to hold at least four.
  if (id == BiffId::kBoundSheet && engine)  // the sheet's offset stays readable
    std::copy(plain.begin(), plain.begin() + 4, s.end() - static_cast<long>(plain.size()));
}

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  // Values wrap at 256. As 7 is odd, they repeat only after 256 bytes, so data shifted by a few
  // bytes does not compare equal.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
  return b;
}

TEST(XlsFileEncryption, OurEncryptionReadsBackForEveryMethod) {
  const std::vector<std::pair<uint16_t, Bytes>> plain = {
      {BiffId::kInterfaceHdr, {0xB0, 0x04}},
      {BiffId::kBoundSheet, {0x34, 0x12, 0, 0, 0, 0, 6, 0, 'S', 'h', 'e', 'e', 't', '1'}},
      {0x00FC, Pattern(3000, 1)},  // across two rekeying blocks
      {BiffId::kContinue, Pattern(700, 2)},
      {0x0203, Pattern(14, 3)},
      {0x0042, {}},
      {0x00E0, Pattern(8224, 4)},
  };
  struct Case {
    TXlsEncryptionKind kind;
    const char16_t* password;
  };
  // The second XOR password has exactly 15 characters, the most that method takes, some of them
  // outside ASCII.
  const Case cases[] = {
      {TXlsEncryptionKind::Xor, u"password"},
      {TXlsEncryptionKind::Xor, u"r\u00e9sum\u00e9-\u20ac15chars"},
      {TXlsEncryptionKind::Rc4, u"Kontoauszug 2024 \u00fc"},
      {TXlsEncryptionKind::Rc4CryptoApi, u"\u65e5\u672c"},
  };
  for (const Case& c : cases) {
    // 9000 is more than the longest record, 8224, so each record is encrypted in one call. 21 does
    // not divide 1024, so some pieces run across a rekeying block.
    for (size_t piece : {size_t{9000}, size_t{21}}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " pieces of " << piece);
      const auto engine = TXlsEncryptionEngine::Create(c.kind, c.password);
      ASSERT_EQ(engine->Kind(), c.kind);
      Bytes stream;
      // BOF and FILEPASS are written without the engine, since a reader needs both before it has a
      // key.
      Rec(stream, BiffId::kBof, {0, 6, 5, 0, 0, 0, 0, 0}, nullptr, piece);
      Rec(stream, BiffId::kFilePass, engine->FilePassData(), nullptr, piece);
      for (const auto& [id, data] : plain) Rec(stream, id, data, engine.get(), piece);
      // A fresh engine made from the FILEPASS record, as a reader makes it.
      TEncryptionData right;
      right.Password = c.password;
      auto read = ReadAll(stream, right);
      // One more than was encrypted, for the BOF. The check must stop the test here, because
      // erasing from an empty list is undefined.
      ASSERT_EQ(read.size(), plain.size() + 1);
      read.erase(read.begin());  // the BOF
      EXPECT_TRUE(read == plain);
      TEncryptionData wrong;
      wrong.Password = u"passwort";
      EXPECT_EQ(XlsErrorOf([&] { ReadAll(stream, wrong); }), 52);
    }
  }
}

TEST(XlsFileEncryption, FilePassRecordsItCannotUseAreRefused) {
  struct Case {
    const char* what;
    Bytes data;
    int error;
  };
  const auto rc4 = TXlsEncryptionEngine::Create(TXlsEncryptionKind::Rc4CryptoApi, u"x");
  Bytes aes = rc4->FilePassData();
  // Type, version, flags and header size take 14 bytes, and the algorithm id lies 8 bytes into the
  // header after them. Low byte first, the two bytes make 0x660E.
  aes[14 + 8] = 0x0E;  // AES-128 instead of RC4
  aes[14 + 9] = 0x66;
  Bytes cut = rc4->FilePassData();
  cut.resize(cut.size() - 10);
  // Error 54 stands for a method that is not supported and 4 for a record that ends too early. The
  // XOR case has one byte after its type, where a key and a verifier of two bytes each belong.
  const Case cases[] = {
      {"unknown type", {0x02, 0x00, 0, 0, 0, 0}, 54},
      {"unknown RC4 version", {0x01, 0x00, 0x03, 0x00, 0x03, 0x00}, 54},
      {"RC4 header cut short", {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 1, 2, 3}, 4},
      {"XOR without its verifier", {0x00, 0x00, 0x12}, 4},
      {"an algorithm other than RC4", aes, 54},
      {"CryptoAPI verifier cut short", cut, 4},
      {"nothing", {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(XlsErrorOf([&] { TXlsEncryptionEngine::Open(c.data, u"x"); }), c.error);
  }
  EXPECT_EQ(XlsErrorOf([&] { TXlsEncryptionEngine::Create(TXlsEncryptionKind::Xor, u""); }), 52);
  // Sixteen characters are one too many for XOR. Creating an engine reports this as 53, while
  // opening a file with such a password gives 52.
  EXPECT_EQ(XlsErrorOf([&] {
              TXlsEncryptionEngine::Create(TXlsEncryptionKind::Xor, u"sixteen chars!!!");
            }),
            53);
}

}  // namespace
