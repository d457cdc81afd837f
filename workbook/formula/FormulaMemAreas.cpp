#include "workbook/formula/FormulaMemAreas.h"

#include <algorithm>

#include "workbook/core/VzConsts.h"

namespace {

// A reference that still names cells: not an error form, not an offset from a cell.
bool NamesCellsForMemArea(const TBaseParsedToken& t) {
  const uint8_t id = t.Id();
  return id == ptg::Ref || id == ptg::Area || id == ptg::Ref3d || id == ptg::Area3d;
}

// The list is of the file's grid, which the arranged references of an XLS record stay on.
TMemAreaRect MemAreaRectOf(const TBaseParsedToken& t) {
  const bool area = t.IsArea();
  const auto row = [](int32_t v) {
    return static_cast<uint16_t>(std::min(v, TVzConsts::kXlsLastRow));
  };
  const auto col = [](int32_t v) {
    return static_cast<uint16_t>(std::min(v, TVzConsts::kXlsLastCol));
  };
  TMemAreaRect r;
  r.FirstRow = row(t.Row());
  r.LastRow = row(area ? t.LastRow() : t.Row());
  r.FirstCol = col(t.Col());
  r.LastCol = col(area ? t.LastCol() : t.Col());
  return r;
}

}  // namespace

void TMemAreaLists::Remake(TParsedTokenList& tokens, const TParsedTokenList& before) {
  RemakeLists(tokens, before, true);
}

void TMemAreaLists::Follow(TParsedTokenList& tokens, const TParsedTokenList& before) {
  RemakeLists(tokens, before, false);
}

bool TMemAreaLists::Holds(const TParsedTokenList& tokens) {
  for (const TBaseParsedToken& t : tokens.Tokens())
    if (t.Id() == ptg::MemArea || t.Id() == ptg::MemAreaN) return true;
  return false;
}

void TMemAreaLists::RemakeLists(TParsedTokenList& tokens, const TParsedTokenList& before,
                                bool strict) {
  std::vector<TBaseParsedToken>& list = tokens.Tokens();
  const std::vector<TBaseParsedToken>& old = before.Tokens();
  if (old.size() != list.size()) {
    if (strict) throw ETokenException::Unsupported(0);
    return;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    TBaseParsedToken& mem = list[i];
    if (mem.Id() != ptg::MemArea) continue;
    // The tokens its size counts, which must end on a token.
    size_t end = i + 1;
    int32_t bytes = 0;
    while (end < list.size() && bytes < mem.Cce) bytes += list[end++].TokenSize();
    if (bytes != mem.Cce) {
      if (strict) throw ETokenException::Unsupported(mem.Ptg);
      continue;
    }
    // The offset form carries no list: placed for a cell, it needs one whatever moved.
    bool changed = old[i].Id() != ptg::MemArea;
    for (size_t k = i + 1; k < end && !changed; ++k) changed = !(list[k] == old[k]);
    if (!changed) continue;
    std::vector<TMemAreaRect> rects;
    for (size_t k = i + 1; k < end; ++k)
      if (NamesCellsForMemArea(list[k])) rects.push_back(MemAreaRectOf(list[k]));
    mem.MemAreas = std::move(rects);
  }
}
