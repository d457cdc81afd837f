/*
 * Builds the byte buffer of a Pocket Excel file and prepares formulas for it. Numbers go out low
 * byte first and strings as a length followed by UTF-16 units. Formula tokens are first serialised
 * as BIFF8, then converted against a view of the references that uses the file's own sheet
 * numbering; nullopt tells the caller that no converted formula is available.
 */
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

// The length counts UTF-16 units, not bytes: "AB" becomes 02 00 41 00 42 00. WriteString8 differs
// only in its one-byte length.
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

namespace {

/// The workbook's references as a Pocket Excel file that leaves sheets out sees them: sheets
/// numbered by their positions in the file, a reference that reaches a sheet left out invalid.
class TPxlSheetReferences : public IFormulaReferences {
 public:
  TPxlSheetReferences(IFormulaReferences& inner, const TSaveData& saveData)
      : inner_(inner), saveData_(saveData) {}
  int32_t SheetCount() const override { return inner_.SheetCount(); }
  UString SheetName(int32_t sheet) const override { return inner_.SheetName(sheet); }
  int32_t FindSheet(UStringView name) const override { return inner_.FindSheet(name); }
  TXtiInfo GetXti(int32_t xti) const override {
    TXtiInfo info = inner_.GetXti(xti);
    if (info.Kind != TXtiInfo::TKind::Local || info.FirstSheet < 0) return info;
    info.FirstSheet = saveData_.PxlSheet(info.FirstSheet);
    info.LastSheet = saveData_.PxlSheet(info.LastSheet);
    // Only the two ends are tested, so a span whose middle sheet is left out stays valid and
    // simply becomes shorter.
    if (info.FirstSheet < 0 || info.LastSheet < 0) info.Kind = TXtiInfo::TKind::Invalid;
    return info;
  }
  int32_t AddLocalXti(int32_t first, int32_t last) override {
    return inner_.AddLocalXti(first, last);
  }
  UString ExternNameText(int32_t xti, int32_t nameIndex) const override {
    return inner_.ExternNameText(xti, nameIndex);
  }
  bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) override {
    return inner_.AddAddInName(name, xti, nameIndex);
  }

 private:
  IFormulaReferences& inner_;
  const TSaveData& saveData_;
};

}  // namespace

TPxlSaveData::TPxlSaveData(const TSaveData& base, const std::vector<bool>& written)
    : TSaveData(base) {
  int32_t next = 0;
  for (const bool w : written) {
    // Written sheets are numbered without gaps: flags true, false, true give positions 0, -1, 1.
    positions_.push_back(w ? next++ : -1);
    anySheet_ = anySheet_ || w;
  }
  // This points into the object itself, so it must not be used after the object is gone.
  PxlSheets = &positions_;
}

std::optional<TBytes> PxlFormulaTokens(const TSaveData& saveData, const TParsedTokenList& tokens) {
  if (!saveData.PxlFormulas || !saveData.Globals) return std::nullopt;
  TBytes tokenBytes;
  TBytes extraBytes;
  TFormulaConvertInternalToBiff8::GetTokenData(tokens, tokenBytes, extraBytes);
  // A formula whose tokens need extra data behind them is given up before conversion.
  if (!extraBytes.empty()) return std::nullopt;
  TPxlSheetReferences references(saveData.Globals->References, saveData);
  std::optional<TBytes> converted = saveData.PxlFormulas->ToPxl(tokenBytes, extraBytes, references);
  // 0xFFFF is the largest size a 16-bit length can state.
  if (converted && converted->size() > 0xFFFF) return std::nullopt;
  return converted;
}
