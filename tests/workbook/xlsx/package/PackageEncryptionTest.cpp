// Encrypted packages: what we encrypt decrypts again with its password only, across segment
// boundaries; packages encrypted by an independent script (Python's hashlib and the openssl
// command, agile with SHA-256 and AES-128, and the standard method) decrypt to what was put in;
// damaged or hostile descriptions and data fail with their messages, before any long hashing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "tests/support/EngineErrors.h"
#include "tests/support/OfficeCryptoPython.h"
#include "tests/support/TestPaths.h"
#include "tests/workbook/xls/Ole2TestFiles.h"
#include "workbook/xls/_UOle2Impl.h"
#include "workbook/xlsx/package/PackageEncryption.h"

namespace {

namespace fs = std::filesystem;
using testing_errors::ErrorOf;

/// Few rounds keep the tests fast; the derivation is the same at any count.
constexpr uint32_t kTestSpinCount = 1000;

// Encrypts in memory with the reduced round count. The count is stored in the description, so
// decryption needs no matching argument.
TBytes EncryptBytes(const TBytes& package, UStringView password) {
  rtl::TMemoryStream out;
  TPackageEncryption::Encrypt(package, password, out, kTestSpinCount);
  // Moves the buffer out of the local stream, which is about to be destroyed, instead of copying
  // it.
  return std::move(out.Bytes());
}

// The password data is taken by non-const reference because decryption stores the password event's
// answer in it, which a test below reads back.
TBytes DecryptBytes(const TBytes& file, TEncryptionData& passwords) {
  rtl::TMemoryStream in(file);
  return TPackageEncryption::Decrypt(in, passwords);
}

// Sets no password event, so a wrong password ends directly in an error instead of a question.
TBytes DecryptWith(const TBytes& file, UStringView password) {
  TEncryptionData passwords;
  passwords.Password = UString(password);
  return DecryptBytes(file, passwords);
}

// Opens the compound file afresh for each call, so reading one stream does not depend on what was
// read before.
TBytes StreamOf(const TBytes& file, UStringView name) {
  rtl::TMemoryStream in(file);
  TOle2File ole(in);
  ole.SelectStream(name);
  return ole.ReadAll();
}

/// An encrypted file made of the two streams as given.
TBytes Wrap(const TBytes& info, const TBytes& package) {
  // Leaves out the data space streams that the encryptor writes. Decryption gets by with these
  // two, as the undamaged file in the damage test shows.
  return ole2test::Build({{u"EncryptionInfo", 2, 0, info}, {u"EncryptedPackage", 2, 0, package}});
}

TEST(PackageEncryption, RoundTripsEverySizeWithItsPasswordOnly) {
  // Characters outside ASCII make the test depend on how the password is turned into bytes, not
  // just on its ASCII letters.
  const UString password = u"Kontoauszug \u00fc \u65e5\u672c 2024";
  // Data is encrypted in segments of 4096 bytes. The sizes cover an empty package, a part of an
  // AES block, exactly one block, one byte either side of a full segment, and 10000, which is two
  // segments and 1808 bytes.
  for (size_t size : {0u, 1u, 16u, 4095u, 4096u, 4097u, 10000u}) {
    SCOPED_TRACE(size);
    const TBytes package = ole2test::Pattern(size, static_cast<uint32_t>(size));
    const TBytes file = EncryptBytes(package, password);
    EXPECT_EQ(DecryptWith(file, password), package);
    // The wrong passwords are an empty one, one that differs in the case of its first letter, and
    // the password Excel itself uses for files that open without asking. Each must give error 52,
    // the wrong-password code, and never return garbage.
    for (UStringView wrong :
         {UStringView(u""), UStringView(u"kontoauszug \u00fc \u65e5\u672c 2024"),
          UStringView(u"VelvetSweatshop")})
      EXPECT_EQ(ErrorOf([&] { DecryptWith(file, wrong); }), 52);
  }
}

TEST(PackageEncryption, AsksThePasswordEventOnceAndKeepsItsAnswer) {
  const TBytes package = ole2test::Pattern(5000, 7);
  const TBytes file = EncryptBytes(package, u"right");
  struct TCase {
    const char* name;
    // An empty optional means the user declined to answer, which is distinct from answering with
    // an empty password.
    std::optional<UString> answer;
    bool opens;
  };
  const TCase cases[] = {
      {"the right answer", UString(u"right"), true},
      {"a wrong answer", UString(u"wrong"), false},
      {"no answer", std::nullopt, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    int asked = 0;
    TEncryptionData passwords;
    // The stored password is tried before the event is raised, so it has to be wrong for the event
    // to be reached at all.
    passwords.Password = u"stored but wrong";
    passwords.OnPassword = [&] {
      ++asked;
      return c.answer;
    };
    if (c.opens) {
      EXPECT_EQ(DecryptBytes(file, passwords), package);
      // The right answer replaces the stored password, so the caller can use it again without
      // asking.
      EXPECT_EQ(passwords.Password, u"right");
    } else {
      // A wrong answer and no answer end in the same error as a wrong password without an event.
      EXPECT_EQ(ErrorOf([&] { DecryptBytes(file, passwords); }), 52);
    }
    // The count is 1 after a wrong answer too: the event is not raised again in a loop.
    EXPECT_EQ(asked, 1);
  }
}

TEST(PackageEncryption, WritesACompoundFileWithTheDataSpacesAndAnAgileDescription) {
  const TBytes file = EncryptBytes(ole2test::Pattern(6000, 3), u"pw");
  rtl::TMemoryStream in(file);
  EXPECT_TRUE(TPackageEncryption::IsEncryptedPackage(in));
  // The check must put the stream back to its start, since the same stream is opened as a compound
  // file next.
  EXPECT_EQ(in.Position(), 0u);
  {
    TOle2File ole(in);
    std::vector<UString> streams = ole.ListStreams();
    // Stream paths as the compound file lists them: every component after a U+0000.
    auto path = [](std::initializer_list<UStringView> parts) {
      UString p;
      for (UStringView part : {UStringView(u"Root Entry")}) p.append(1, u'\0').append(part);
      for (UStringView part : parts) p.append(1, u'\0').append(part);
      return p;
    };
    // The literal is split because a hex escape takes as many hex digits as follow. Written in one
    // piece, the D and a of DataSpaces would become part of the escape and change the character.
    const UString dataSpaces =
        u"\x06"
        u"DataSpaces";
    // The loop variable's scope starts after the list, so the path calls inside the list still
    // mean the lambda above.
    for (const UString& path : {path({u"EncryptionInfo"}), path({u"EncryptedPackage"}),
                                path({dataSpaces, u"Version"}), path({dataSpaces, u"DataSpaceMap"}),
                                path({dataSpaces, u"DataSpaceInfo", u"StrongEncryptionDataSpace"}),
                                path({dataSpaces, u"TransformInfo", u"StrongEncryptionTransform",
                                      u"\x06"
                                      u"Primary"})}) {
      EXPECT_NE(std::find(streams.begin(), streams.end(), path), streams.end())
          << rtl::ToUtf8(path);
    }
  }
  const TBytes info = StreamOf(file, u"EncryptionInfo");
  const TPackageEncryptionInfo read = TPackageEncryptionInfo::Read(info);
  EXPECT_TRUE(read.Agile);
  // The count comes back from the description, which proves that the requested number of rounds
  // was recorded and not a default.
  EXPECT_EQ(read.SpinCount, kTestSpinCount);
  EXPECT_EQ(read.KeyData.Hash, TPackageHash::Sha512);
  // Key sizes are held in bytes: 32 here is the keyBits="256" of the XML.
  EXPECT_EQ(read.KeyData.KeySize, 32u);
  EXPECT_EQ(read.PasswordKey.KeySize, 32u);
  EXPECT_FALSE(read.EncryptedHmacValue.empty());
  // A plain compound file and a zip are not encrypted packages.
  rtl::TMemoryStream plain(ole2test::Build(ole2test::TypicalEntries()));
  EXPECT_FALSE(TPackageEncryption::IsEncryptedPackage(plain));
  // A zip signature with a few zero bytes is shorter than a compound file header, so the check
  // must also cope with very short input.
  rtl::TMemoryStream zip(TBytes{'P', 'K', 3, 4, 0, 0, 0, 0});
  EXPECT_FALSE(TPackageEncryption::IsEncryptedPackage(zip));
}

// --- damage ------------------------------------------------------------------------------------

std::string Text(const TBytes& b, size_t from) { return std::string(b.begin() + from, b.end()); }

/// The description with its XML edited: the first `from` replaced by `to`.
TBytes EditXml(const TBytes& info, const std::string& from, const std::string& to) {
  // The XML starts after 8 bytes: two 16-bit version numbers and a 32-bit reserved word.
  std::string xml = Text(info, 8);
  const size_t at = xml.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // If the text is missing, the expectation above has already failed and the XML stays unedited,
  // so replace is never called with an invalid position.
  if (at != std::string::npos) xml.replace(at, from.size(), to);
  TBytes out(info.begin(), info.begin() + 8);
  // The replacement may have another length, because the 8 bytes in front do not record the size
  // of the XML.
  out.insert(out.end(), xml.begin(), xml.end());
  return out;
}

/// A standard-method description with the given flags, algorithm and key size; `cutShort`
/// ends it inside the verifier's hash.
TBytes StandardInfo(uint32_t flags, uint32_t algId, uint32_t keyBits, bool cutShort = false) {
  TBytes b;
  auto put32 = [&](uint32_t v) {
    // Writes the lowest byte first on any machine: 0x660E becomes 0E 66 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put = [&](const TBytes& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); };
  // Major version 3 and minor version 2, each in 16 bits, select the standard method.
  b.insert(b.end(), {3, 0, 2, 0});
  put32(flags);
  // The eight words that follow take 8 * 4 = 32 bytes, so the header ends without a provider name.
  put32(32);  // header size
  for (uint32_t v : {flags, 0u, algId, 0x8004u, keyBits, 0x18u, 0u, 0u}) put32(v);
  put32(16);
  put(ole2test::Pattern(32, 5));  // salt, encrypted verifier
  // The hash itself is 20 bytes long but is stored encrypted in whole 16-byte blocks, so 32 bytes
  // follow. The short form supplies 20 of them, which would pass a check against the hash size
  // alone.
  put32(20);
  put(ole2test::Pattern(cutShort ? 20 : 32, 6));
  return b;
}

TEST(PackageEncryption, RefusesDamagedOrUnsupportedDescriptions) {
  const TBytes info = StreamOf(EncryptBytes(ole2test::Pattern(100, 1), u"pw"), u"EncryptionInfo");
  // Has to match the attribute as the encryptor writes it, or the edits below find nothing to
  // replace.
  const std::string spin = "spinCount=\"" + std::to_string(kTestSpinCount) + "\"";
  struct TCase {
    const char* name;
    TBytes bytes;
    int32_t code;
  };
  TBytes extensible = info;
  // Byte 2 is the low byte of the minor version, so this turns the agile 4.4 into 4.3.
  extensible[2] = 3;
  TBytes unknownVersion = info;
  unknownVersion[0] = 9;
  TBytes badReserved = info;
  // Clears the low byte of the reserved word, which is 0x40 in an agile description.
  badReserved[4] = 0;
  // Code 4 stands for a damaged description and 54 for a well-formed one that asks for something
  // unsupported. The value -1 marks the descriptions that must be read without an error, which
  // shows that the refused standard ones fail for their flags, algorithm or length and not for the
  // way they are built.
  const TCase cases[] = {
      {"cut inside the version", TBytes(info.begin(), info.begin() + 3), 4},
      {"cut inside the XML", TBytes(info.begin(), info.begin() + 300), 4},
      {"extensible method", extensible, 54},
      {"unknown version", unknownVersion, 54},
      {"agile reserved word", badReserved, 4},
      {"spin count past the maximum", EditXml(info, spin, "spinCount=\"10000001\""), 4},
      {"spin count of 2^32-1", EditXml(info, spin, "spinCount=\"4294967295\""), 4},
      {"spin count past 32 bits", EditXml(info, spin, "spinCount=\"99999999999\""), 4},
      {"negative spin count", EditXml(info, spin, "spinCount=\"-1\""), 4},
      {"key bits of no AES", EditXml(info, "keyBits=\"256\"", "keyBits=\"1024\""), 54},
      {"unknown hash", EditXml(info, "hashAlgorithm=\"SHA512\"", "hashAlgorithm=\"MD5\""), 54},
      {"hash size against its hash", EditXml(info, "hashSize=\"64\"", "hashSize=\"32\""), 4},
      {"block size", EditXml(info, "blockSize=\"16\"", "blockSize=\"8\""), 4},
      {"salt size against the salt", EditXml(info, "saltSize=\"16\"", "saltSize=\"17\""), 4},
      {"salt size of 0", EditXml(info, "saltSize=\"16\"", "saltSize=\"0\""), 4},
      {"salt not base64", EditXml(info, "saltValue=\"", "saltValue=\"*"), 4},
      {"chaining other than CBC", EditXml(info, "ChainingModeCBC", "ChainingModeCFB"), 54},
      {"no data key description", EditXml(info, "<keyData ", "<keyDatum "), 4},
      {"certificate key encryptor only",
       EditXml(info, "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\"",
               "uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/certificate\""),
       54},
      {"verifier not whole blocks",
       EditXml(info, "encryptedVerifierHashInput=\"", "encryptedVerifierHashInput=\"AAAA"), 4},
      {"standard AES-128", StandardInfo(0x24, 0x660E, 128), -1},
      {"standard AES-256 by key size", StandardInfo(0x24, 0, 256), -1},
      {"standard with RC4", StandardInfo(0x04, 0x6801, 128), 54},
      {"standard extensible", StandardInfo(0x34, 0x660E, 128), 54},
      {"standard key size against its algorithm", StandardInfo(0x24, 0x6610, 128), 54},
      {"standard verifier cut short", StandardInfo(0x24, 0x660E, 128, true), 4},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the description is read here. No password is given, so these errors come before any key
    // is derived, even with a spin count of 4294967295.
    EXPECT_EQ(ErrorOf([&] { TPackageEncryptionInfo::Read(c.bytes); }), c.code);
  }
}

TEST(PackageEncryption, RefusesDamagedDataWithTheRightPassword) {
  const TBytes package = ole2test::Pattern(9000, 11);
  const TBytes file = EncryptBytes(package, u"pw");
  const TBytes info = StreamOf(file, u"EncryptionInfo");
  const TBytes data = StreamOf(file, u"EncryptedPackage");
  // Rewrapping the untouched streams must still decrypt. This shows that the failures below come
  // from the changed data and not from the wrapping.
  ASSERT_EQ(DecryptWith(Wrap(info, data), u"pw"), package);

  TBytes flipped = data;
  // The stream starts with an 8-byte size, so the second segment begins at 8 + 4096 = 4104 and
  // this byte lies 896 bytes into it. Decryption alone would give altered plain text there; the
  // integrity value is what exposes the change.
  flipped[5000] ^= 1;
  TBytes bigger = data;
  // The size is stored lowest byte first, so byte 7 is its highest and the value becomes
  // 0x7F00000000002328. It must be refused before it is used to allocate or to loop.
  bigger[7] = 0x7F;  // a size of about 2^63
  TBytes oneMore = data;
  // The size 9000 is 0x2328. Setting the two low bytes to 0x31 and 0x23 gives 0x2331, which is
  // 9009.
  oneMore[0] = 0x31;  // 9009: one byte past the 9008 encrypted bytes
  oneMore[1] = 0x23;
  struct TCase {
    const char* name;
    TBytes data;
  };
  const TCase cases[] = {
      {"a changed byte fails the integrity check", flipped},
      {"a size of about 2^63", bigger},
      {"a size past the last block", oneMore},
      {"no size field", TBytes(data.begin(), data.begin() + 7)},
      {"data cut inside a block", TBytes(data.begin(), data.begin() + 8 + 4096 + 5)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The password is right, so the result must be the damage code 4 and not 52, which would send
    // the user back to the password.
    EXPECT_EQ(ErrorOf([&] { DecryptWith(Wrap(info, c.data), u"pw"); }), 4);
  }
}

// --- independent encryption ------------------------------------------------------------------

// Encrypts a file the way the published documentation describes, with nothing of ours: hashlib
// for the key derivation and the openssl command for AES. Arguments: method, password, the
// package, and where to write the description and the encrypted stream.
constexpr const char* kEncryptScript = R"PY(
method, password, source, info_out, data_out = sys.argv[1:6]
data = open(source, 'rb').read()
pw = password.encode('utf-16-le')

if method == 'agile':
    hn, mode, spin = 'sha256', 'aes-128-cbc', 1500
    ksalt, psalt, key = os.urandom(16), os.urandom(16), os.urandom(16)
    h = H(hn, psalt, pw)
    for i in range(spin):
        h = H(hn, struct.pack('<I', i), h)
    bk = lambda block: fit(H(hn, h, bytes.fromhex(block)), 16)
    verifier = os.urandom(16)
    evi = aes(mode, bk('fea7d2763b4b9e79'), psalt, verifier)
    evh = aes(mode, bk('d7aa0f6d3061344e'), psalt, pad(H(hn, verifier)))
    ekv = aes(mode, bk('146e0be7abacd0d6'), psalt, key)
    enc = struct.pack('<Q', len(data))
    for i in range(0, len(data), 4096):
        iv = fit(H(hn, ksalt, struct.pack('<I', i // 4096)), 16)
        enc += aes(mode, key, iv, pad(data[i:i + 4096]))
    hkey = os.urandom(32)
    hval = hmac.new(hkey, enc, hn).digest()
    ehk = aes(mode, key, fit(H(hn, ksalt, bytes.fromhex('5fb2ad010cb9e1f6')), 16), hkey)
    ehv = aes(mode, key, fit(H(hn, ksalt, bytes.fromhex('a0677f02b22c8433')), 16), hval)
    b = lambda x: base64.b64encode(x).decode()
    common = ('blockSize="16" keyBits="128" hashSize="32" cipherAlgorithm="AES" '
              'cipherChaining="ChainingModeCBC" hashAlgorithm="SHA256"')
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
           '<encryption xmlns="http://schemas.microsoft.com/office/2006/encryption" '
           'xmlns:p="http://schemas.microsoft.com/office/2006/keyEncryptor/password" '
           'xmlns:c="http://schemas.microsoft.com/office/2006/keyEncryptor/certificate">'
           f'<keyData saltSize="16" {common} saltValue="{b(ksalt)}"/>'
           f'<dataIntegrity encryptedHmacKey="{b(ehk)}" encryptedHmacValue="{b(ehv)}"/>'
           '<keyEncryptors>'
           '<keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/certificate">'
           '<c:encryptedKey encryptedKeyValue="AAAA" x509Certificate="AAAA" certVerifier="AAAA"/>'
           '</keyEncryptor>'
           '<keyEncryptor uri="http://schemas.microsoft.com/office/2006/keyEncryptor/password">'
           f'<p:encryptedKey spinCount="{spin}" saltSize="16" {common} saltValue="{b(psalt)}" '
           f'encryptedVerifierHashInput="{b(evi)}" encryptedVerifierHashValue="{b(evh)}" '
           f'encryptedKeyValue="{b(ekv)}"/></keyEncryptor></keyEncryptors></encryption>')
    info = struct.pack('<HHI', 4, 4, 0x40) + xml.encode()
else:
    salt = os.urandom(16)
    h = H('sha1', salt, pw)
    for i in range(50000):
        h = H('sha1', struct.pack('<I', i), h)
    final = H('sha1', h, struct.pack('<I', 0)).ljust(64, b'\0')
    x1 = H('sha1', bytes(a ^ 0x36 for a in final))
    x2 = H('sha1', bytes(a ^ 0x5c for a in final))
    key = (x1 + x2)[:16]
    verifier = os.urandom(16)
    ev = aes('aes-128-ecb', key, None, verifier)
    evh = aes('aes-128-ecb', key, None, pad(H('sha1', verifier)))
    csp = 'Microsoft Enhanced RSA and AES Cryptographic Provider\0'.encode('utf-16-le')
    header = struct.pack('<8I', 0x24, 0, 0x660E, 0x8004, 128, 0x18, 0, 0) + csp
    info = (struct.pack('<HHII', 4, 2, 0x24, len(header)) + header + struct.pack('<I', 16) +
            salt + ev + struct.pack('<I', 20) + evh)
    enc = struct.pack('<Q', len(data)) + aes('aes-128-ecb', key, None, pad(data))
open(info_out, 'wb').write(info)
open(data_out, 'wb').write(enc)
print('ok')
)PY";

TBytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
  // result here, not an exception.
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

TEST(PackageEncryption, DecryptsPackagesEncryptedByAnIndependentScript) {
  // Looks for a Python that can import these modules. Without one, or without openssl below, the
  // test is skipped and not failed, as neither is needed to build the library.
  const std::string python = testing_paths::PythonWith("hashlib, hmac, base64, subprocess");
  if (python.empty()) GTEST_SKIP() << "no Python 3: the independent encryption is not checked";
  if (std::system("openssl version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no openssl command: the independent encryption is not checked";
  // 5000 bytes make a full segment and one of 904 bytes, so the agile script has to derive two
  // initialisation vectors and pad the last segment.
  const TBytes package = ole2test::Pattern(5000, 21);
  const fs::path source = testing_paths::UniqueTempPath("package", ".bin");
  const fs::path info = testing_paths::UniqueTempPath("info", ".bin");
  const fs::path data = testing_paths::UniqueTempPath("data", ".bin");
  {
    // The block closes the file, which flushes it to disk before Python opens it.
    std::ofstream out(source, std::ios::binary);
    out.write(reinterpret_cast<const char*>(package.data()),
              static_cast<std::streamsize>(package.size()));
  }
  const std::string password = "Kontoauszug \xc3\xbc 2024";
  for (const char* method : {"agile", "standard"}) {
    SCOPED_TRACE(method);
    // The prelude comes first because the script relies on it for its imports and for helpers such
    // as H, fit, pad and aes. The script prints ok as its last step, so this output means both
    // result files were written; otherwise the test stops before reading them.
    ASSERT_EQ(testing_paths::RunPython(
                  python, std::string(testing_crypto::kPythonPrelude) + kEncryptScript,
                  {method, password, source.string(), info.string(), data.string()}),
              "ok\n");
    // Both methods use the same three paths, so the files must be read before the next run
    // overwrites them.
    const TBytes file = Wrap(ReadFile(info), ReadFile(data));
    // The agile description lists a certificate key encryptor ahead of the password one, so this
    // also checks that the reader passes over the first to reach the second.
    EXPECT_EQ(DecryptWith(file, rtl::FromUtf8(password)), package);
    // The wrong password lacks just the non-ASCII letter and its space, and both methods must
    // report it as a wrong password.
    EXPECT_EQ(ErrorOf([&] { DecryptWith(file, u"Kontoauszug 2024"); }), 52);
  }
  for (const fs::path& p : {source, info, data}) fs::remove(p);
}

}  // namespace
