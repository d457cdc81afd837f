#include "workbook/kit/XorEncryption.h"

#include "workbook/core/XlsMessages.h"

namespace {

constexpr int32_t kPasswordTooLong = 53;

// One step of the verifier: rotate the 15-bit value left by one, then mix in the next byte.
uint16_t RotateAndMix(uint16_t verifier, uint8_t value) {
  const uint16_t carried = (verifier & 0x4000) != 0 ? 1 : 0;
  const uint16_t shifted = static_cast<uint16_t>((verifier << 1) & 0x7FFF);
  return static_cast<uint16_t>((carried | shifted) ^ value);
}

uint8_t PasswordByte(char16_t c) {
  const auto low = static_cast<uint8_t>(c & 0xFF);
  return low != 0 ? low : static_cast<uint8_t>(c >> 8);
}

}  // namespace

uint16_t TXorEncryption::CalcHash(UStringView password) {
  if (password.size() > MaxPasswordLength) XlsMessages::ThrowException(kPasswordTooLong);
  if (password.empty()) return 0;
  // The bytes are taken last to first, and the length closes the sequence as if it were one more
  // byte in front of the password.
  uint16_t verifier = 0;
  for (auto it = password.rbegin(); it != password.rend(); ++it)
    verifier = RotateAndMix(verifier, PasswordByte(*it));
  verifier = RotateAndMix(verifier, static_cast<uint8_t>(password.size()));
  return static_cast<uint16_t>(verifier ^ 0xCE4B);
}
