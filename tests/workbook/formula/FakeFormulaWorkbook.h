/*
 * Answers the formula engine's questions about sheets, names and external references from public
 * vectors that a test fills directly. Context() passes this one object as both name list and
 * reference table, so the workbook must outlive the context. Lookups scan from the front and take
 * the first match; a miss gives -1, an empty text or a default entry. The two Add methods look for
 * a fitting entry before they append, so parsing a text may lengthen xtis.
 */
#pragma once
// A workbook as the formula engine sees it, held in plain vectors: sheets, EXTERNSHEET entries,
// external and add-in names, defined names.

#include <string>
#include <vector>

#include "workbook/formula/FormulaContext.h"

class TFakeFormulaWorkbook : public INameRecordList, public IFormulaReferences {
 public:
  struct TXti {
    TXtiInfo info;
    std::vector<UString> externNames;  // 1-based in the file
  };
  struct TName {
    UString text;
    // 0-based sheet that owns the name; -1 makes it global.
    int32_t sheet = -1;
  };

  std::vector<UString> sheets;
  std::vector<TXti> xtis;
  std::vector<TName> names;
  // Makes the Add methods fail where they would have to append; entries that already exist are
  // still found.
  bool refuseNewEntries = false;

  // INameRecordList
  int32_t GetNamedRangeIndex(UStringView name, int32_t sheet, bool alsoGlobal) override {
    // The sheet argument is 1-based while names store it 0-based: 1 matches a stored 0, and 0
    // matches the global -1.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i].sheet == sheet - 1 && rtl::SameTextAscii(names[i].text, name))
        return static_cast<int32_t>(i);
    // A second pass, so that a sheet's own name wins over a global one of the same text even when
    // the global one is listed first.
    if (alsoGlobal)
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i].sheet == -1 && rtl::SameTextAscii(names[i].text, name))
          return static_cast<int32_t>(i);
    return -1;
  }
  void UpdateIndexes() override {}
  int32_t NameCount() const override { return static_cast<int32_t>(names.size()); }
  // The index is not checked here or in NameSheet; it must lie in 0 to NameCount() - 1.
  UString NameText(int32_t index) const override { return names[static_cast<size_t>(index)].text; }
  int32_t NameSheet(int32_t index) const override {
    return names[static_cast<size_t>(index)].sheet;
  }

  // IFormulaReferences
  int32_t SheetCount() const override { return static_cast<int32_t>(sheets.size()); }
  UString SheetName(int32_t sheet) const override {
    return sheet >= 0 && sheet < SheetCount() ? sheets[static_cast<size_t>(sheet)] : UString();
  }
  int32_t FindSheet(UStringView name) const override {
    for (size_t i = 0; i < sheets.size(); ++i)
      if (rtl::SameTextAscii(sheets[i], name)) return static_cast<int32_t>(i);
    return -1;
  }
  TXtiInfo GetXti(int32_t xti) const override {
    if (xti < 0 || static_cast<size_t>(xti) >= xtis.size()) return TXtiInfo{};
    return xtis[static_cast<size_t>(xti)].info;
  }
  int32_t AddLocalXti(int32_t first, int32_t last) override {
    for (size_t i = 0; i < xtis.size(); ++i) {
      const auto& x = xtis[i].info;
      if (x.Kind == TXtiInfo::TKind::Local && x.FirstSheet == first && x.LastSheet == last)
        return static_cast<int32_t>(i);
    }
    if (refuseNewEntries) return -1;
    TXti x;
    x.info.Kind = TXtiInfo::TKind::Local;
    x.info.FirstSheet = first;
    x.info.LastSheet = last;
    xtis.push_back(x);
    return static_cast<int32_t>(xtis.size()) - 1;
  }
  int32_t FindExternXti(UStringView workbook, UStringView first, UStringView last) const override {
    for (size_t i = 0; i < xtis.size(); ++i) {
      const auto& x = xtis[i].info;
      if (x.Kind == TXtiInfo::TKind::External && rtl::SameTextAscii(x.Workbook, workbook) &&
          rtl::SameTextAscii(x.FirstSheetName, first) && rtl::SameTextAscii(x.LastSheetName, last))
        return static_cast<int32_t>(i);
    }
    return -1;
  }
  UString ExternNameText(int32_t xti, int32_t nameIndex) const override {
    if (xti < 0 || static_cast<size_t>(xti) >= xtis.size()) return {};
    const auto& n = xtis[static_cast<size_t>(xti)].externNames;
    // Name indexes start at 1: index 1 reads element 0, and 0 counts as out of range.
    if (nameIndex < 1 || static_cast<size_t>(nameIndex) > n.size()) return {};
    return n[static_cast<size_t>(nameIndex) - 1];
  }
  bool AddAddInName(UStringView name, int32_t& xti, int32_t& nameIndex) override {
    for (size_t i = 0; i < xtis.size(); ++i) {
      auto& x = xtis[i];
      if (x.info.Kind != TXtiInfo::TKind::AddIn) continue;
      // Set before the outcome is known, so the output arguments mean something only when the
      // method returns true.
      xti = static_cast<int32_t>(i);
      for (size_t j = 0; j < x.externNames.size(); ++j)
        if (rtl::SameTextAscii(x.externNames[j], name)) {
          nameIndex = static_cast<int32_t>(j) + 1;
          return true;
        }
      // The first add-in entry decides: the name is found there, added there or refused, and later
      // add-in entries are not looked at.
      if (refuseNewEntries) return false;
      x.externNames.emplace_back(name);
      nameIndex = static_cast<int32_t>(x.externNames.size());
      return true;
    }
    if (refuseNewEntries) return false;
    TXti x;
    x.info.Kind = TXtiInfo::TKind::AddIn;
    x.externNames.emplace_back(name);
    xtis.push_back(x);
    xti = static_cast<int32_t>(xtis.size()) - 1;
    nameIndex = 1;
    return true;
  }

  TFormulaContext Context() { return TFormulaContext{this, this}; }
};

#include <iomanip>
#include <ostream>

#include "workbook/formula/FormulaBiff8.h"

/// Token lists print as their BIFF8 bytes in failure messages.
inline void PrintTo(const TParsedTokenList& tokens, std::ostream* os) {
  *os << std::hex << std::setfill('0');
  // The cast keeps a byte from printing as a character, and the width is set again for each byte
  // because a stream drops it after one output: 15 prints as 0f.
  for (uint8_t b : TFormulaConvertInternalToBiff8::GetTokenData(tokens))
    *os << std::setw(2) << static_cast<int>(b) << ' ';
  *os << std::dec;
}
