#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "rtl/UString.h"
#include "tests/support/TestPaths.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/kit/XorEncryption.h"

namespace {

TEST(XorEncryption, VerifiersOfKnownPasswords) {
  struct Case {
    UStringView password;
    uint16_t verifier;
  };
  const Case cases[] = {
      {u"", 0x0000},
      {u"a", 0xCE88},
      {u"password", 0x83AF},
      {u"Quorvex", 0xE0E2},
      {u"abcdefghijklmno", 0xC6BC},  // 15 characters: the longest accepted
      {u"\u00FF\u00E9", 0xCC13},
      // Characters beyond Latin-1 give one byte each: the low byte, else the high byte.
      {u"\u0100\u4E2D", 0xCEFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TXorEncryption::CalcHash(c.password), c.verifier) << rtl::ToUtf8(c.password);
}

TEST(XorEncryption, RefusesPasswordsOfMoreThanFifteenCharacters) {
  try {
    TXorEncryption::CalcHash(u"abcdefghijklmnop");
    FAIL() << "a 16-character password was accepted";
  } catch (const EVivuZedXlsAdapterException& e) {
    EXPECT_EQ(e.ErrorCode(), 53);
    EXPECT_EQ(e.Message(), u"Password is too long. It must be less than 16 characters.");
  }
}

TEST(XorEncryption, NoPasswordGivesZeroAndNoOtherPasswordDoes) {
  // Zero means "no password" to every reader: bit 15 of a verifier is always set.
  for (char16_t c = 1; c < 0x200; ++c)
    EXPECT_NE(TXorEncryption::CalcHash(UString(1, c)), 0) << static_cast<int>(c);
}

TEST(XorEncryption, IndependentImplementationAgrees) {
  const std::string python = testing_paths::PythonWith("openpyxl.utils.protection");
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl is not installed: cross-check skipped";
  // That implementation takes whole code points, which agrees with ours for Latin-1 text.
  const UString passwords[] = {u"x",
                               u"secret",
                               u"Secret1!",
                               u"  spaces  ",
                               u"0123456789",
                               u"abcdefghijklmno",
                               u"\u00E4\u00F6\u00FC\u00DF",
                               u"~`!@#$%^&*()_+"};
  // Each password goes over as hex of its UTF-8 bytes, so no locale touches it on the way.
  std::string hexPasswords;
  std::string expected;
  for (const auto& p : passwords) {
    char hex[8];
    for (unsigned char b : rtl::ToUtf8(p)) {
      std::snprintf(hex, sizeof hex, "%02x", b);
      hexPasswords += hex;
    }
    hexPasswords += ' ';
    std::snprintf(hex, sizeof hex, "%X\n", TXorEncryption::CalcHash(p));
    expected += hex;
  }
  const std::string script =
      "import sys\n"
      "from openpyxl.utils.protection import hash_password\n"
      "for h in sys.argv[1].split(): print(hash_password(bytes.fromhex(h).decode('utf-8')))\n";
  EXPECT_EQ(testing_paths::RunPython(python, script, {hexPasswords}), expected);
}

}  // namespace
