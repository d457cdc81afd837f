#include "workbook/model/XlsPxlStream.h"

#include "workbook/core/XlsMessages.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/XlsWorkbookGlobals.h"

void TPxlStream::Write16(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value & 0xFF));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void TPxlStream::WriteDouble(double value) {
  const TBytes raw = BitConverter::GetBytes(value);
  bytes_.insert(bytes_.end(), raw.begin(), raw.end());
}

void TPxlStream::WriteString16(UStringView text) {
  if (text.size() > 0xFFFF) XlsMessages::ThrowException(15);
  Write16(static_cast<uint16_t>(text.size()));
  for (char16_t c : text) Write16(static_cast<uint16_t>(c));
}

void TPxlStream::WriteString8(UStringView text) {
  if (text.size() > 0xFF) XlsMessages::ThrowException(15);
  WriteByte(static_cast<uint8_t>(text.size()));
  for (char16_t c : text) Write16(static_cast<uint16_t>(c));
}

std::optional<TBytes> PxlFormulaTokens(const TSaveData& saveData, const TParsedTokenList& tokens) {
  if (!saveData.PxlFormulas || !saveData.Globals) return std::nullopt;
  TBytes tokenBytes;
  TBytes extraBytes;
  TFormulaConvertInternalToBiff8::GetTokenData(tokens, tokenBytes, extraBytes);
  if (!extraBytes.empty()) return std::nullopt;
  std::optional<TBytes> converted =
      saveData.PxlFormulas->ToPxl(tokenBytes, extraBytes, saveData.Globals->References);
  if (converted && converted->size() > 0xFFFF) return std::nullopt;
  return converted;
}
