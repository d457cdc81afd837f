#include "workbook/xlsx/pivots/XlsxPivotFormulas.h"

#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"

namespace {

using K = TBiffPivotValue::TKind;

constexpr uint8_t kErrRef = static_cast<uint8_t>(TVzFormulaErrorValue::ErrRef);

/// The text naming `item` between the brackets after its field; empty for an item no text
/// names (a blank, an error, an empty text).
UString ItemText(const TBiffPivotValue& item) {
  switch (item.Kind) {
    case K::Text:
      return item.Text.empty() ? UString() : TCellAddress::QuoteSheet(item.Text);
    case K::Number:
      // Always quoted: bare digits between the brackets name the item at that position (or, with
      // a sign, that many places from the item computed), not the item of that value.
      return TCellAddress::QuoteSheet(TFormulaConvertInternalToText::NumberText(item.Number));
    case K::Date:
      // Always quoted: the digits and dashes of a date would read as a sum.
      return TCellAddress::QuoteSheet(item.IsoDate());
    case K::Boolean:
      return item.Number != 0 ? u"TRUE" : u"FALSE";
    default:
      return UString();
  }
}

/// Whether `item` is the one named by `text` (quotes removed; `quoted`: it was quoted). A text
/// needing quotes must have them; numbers and dates are always quoted, true/false never.
bool ItemNamed(const TBiffPivotValue& item, const UString& text, bool quoted) {
  switch (item.Kind) {
    case K::Text:
      return !item.Text.empty() && item.Text == text &&
             (quoted || TCellAddress::QuoteSheet(text) == text);
    case K::Date:
      return quoted && item.IsoDate() == text;
    case K::Number:
      return quoted && TFormulaConvertInternalToText::NumberText(item.Number) == text;
    case K::Boolean:
      return !quoted && ItemText(item) == text;
    default:
      return false;
  }
}

/// The names of one formula of a cache, as its text shows them.
class TCacheFormulaNames : public IPivotFormulaNames {
 public:
  TCacheFormulaNames(const TBiffPivotCache& cache, const TBiffPivotFormula& formula)
      : cache_(cache), formula_(formula) {}

  UString PivotNameText(uint32_t index) const override {
    if (index >= formula_.Names.size()) return UString();
    const TBiffPivotFormulaName& name = formula_.Names[index];
    if (name.Deleted)
      return TFormulaMessages::ErrString(static_cast<int32_t>(TVzFormulaErrorValue::ErrRef));
    const TBiffPivotCacheField& field = cache_.Fields[static_cast<size_t>(name.Field)];
    if (field.Name.empty()) return UString();
    const UString fieldText = TCellAddress::QuoteSheet(field.Name);
    if (name.Item < 0) return fieldText;
    const UString itemText = ItemText(field.VisibleItems()[static_cast<size_t>(name.Item)]);
    if (itemText.empty()) return UString();
    return fieldText + u"[" + itemText + u"]";
  }

 private:
  const TBiffPivotCache& cache_;
  const TBiffPivotFormula& formula_;
};

/// The fields and items a formula's text names, each becoming a name of the formula in the order
/// read; a text that more than one field or item could stand for names none.
class TCacheFormulaNameReader : public IPivotFormulaNameReader {
 public:
  explicit TCacheFormulaNameReader(const TBiffPivotCache& cache) : cache_(cache) {}

  int32_t ReadPivotName(UStringView fieldText, bool fieldQuoted, const UString* itemText,
                        bool itemQuoted) override {
    // A plain name that would read as something else (TRUE, A1) is quoted when it is a field.
    if (!fieldQuoted && TCellAddress::QuoteSheet(fieldText) != fieldText) return -1;
    const int32_t field = Unique(cache_.Fields, [&](const TBiffPivotCacheField& f) {
      return !f.Name.empty() && f.Name == fieldText;
    });
    if (field < 0) return -1;
    TBiffPivotFormulaName name;
    name.Field = field;
    if (itemText) {
      name.Item =
          Unique(cache_.Fields[static_cast<size_t>(field)].VisibleItems(),
                 [&](const TBiffPivotValue& v) { return ItemNamed(v, *itemText, itemQuoted); });
      if (name.Item < 0) return -1;
    }
    Names.push_back(name);
    return static_cast<int32_t>(Names.size()) - 1;
  }

  std::vector<TBiffPivotFormulaName> Names;

 private:
  /// The place of the one element of `list` that `match` accepts; -1 for none or several.
  template <typename T, typename Match>
  static int32_t Unique(const std::vector<T>& list, Match match) {
    int32_t found = -1;
    for (size_t i = 0; i < list.size(); ++i) {
      if (!match(list[i])) continue;
      if (found >= 0) return -1;
      found = static_cast<int32_t>(i);
    }
    return found;
  }

  const TBiffPivotCache& cache_;
};

/// The name a token of `formula` stands for; null for another token or a name it lacks.
const TBiffPivotFormulaName* NameOf(const TBiffPivotFormula& formula, const TBaseParsedToken& t) {
  if (t.Id() != ptg::SxName || t.PivotName >= formula.Names.size()) return nullptr;
  return &formula.Names[t.PivotName];
}

/// Whether token `t` of `formula` stands for something deleted: a deleted name, or #REF!.
bool StandsForDeleted(const TBiffPivotFormula& formula, const TBaseParsedToken& t) {
  if (const TBiffPivotFormulaName* name = NameOf(formula, t)) return name->Deleted;
  return t.Id() == ptg::Err && t.Code == kErrRef;
}

}  // namespace

std::optional<std::vector<UString>> TXlsxPivotFormulas::Texts(const TBiffPivotCache& cache) {
  std::vector<UString> texts;
  texts.reserve(cache.Formulas.size());
  for (const TBiffPivotFormula& formula : cache.Formulas) {
    const TCacheFormulaNames names(cache, formula);
    TFormulaContext context;
    context.PivotNames = &names;
    try {
      texts.push_back(TFormulaConvertInternalToText::AsXlsxString(formula.Tokens, context, 0, 0));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    // A text that reads back as another formula (a name standing for two items, say) would
    // compute something else: the cache is left out instead.
    const std::optional<TBiffPivotFormula> read = Read(texts.back(), cache);
    if (!read || !SameFormula(formula, *read)) return std::nullopt;
  }
  return texts;
}

std::optional<TBiffPivotFormula> TXlsxPivotFormulas::Read(const UString& text,
                                                          const TBiffPivotCache& cache) {
  TCacheFormulaNameReader names(cache);
  TFormulaContext context;
  context.PivotNameReader = &names;
  TBiffPivotFormula formula;
  try {
    TFormulaConvertTextToInternal parser(context, -1, false, text);
    if (!parser.Parse()) return std::nullopt;
    formula.Tokens = parser.GetTokens();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  formula.Names = std::move(names.Names);
  return formula;
}

bool TXlsxPivotFormulas::SameFormula(const TBiffPivotFormula& a, const TBiffPivotFormula& b) {
  const std::vector<TBaseParsedToken>& x = a.Tokens.Tokens();
  const std::vector<TBaseParsedToken>& y = b.Tokens.Tokens();
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const bool deletedX = StandsForDeleted(a, x[i]), deletedY = StandsForDeleted(b, y[i]);
    if (deletedX || deletedY) {
      if (deletedX != deletedY) return false;
      continue;
    }
    const TBiffPivotFormulaName* nameX = NameOf(a, x[i]);
    const TBiffPivotFormulaName* nameY = NameOf(b, y[i]);
    if (nameX || nameY) {
      if (!nameX || !nameY || nameX->Field != nameY->Field || nameX->Item != nameY->Item)
        return false;
      continue;
    }
    if (!(x[i] == y[i])) return false;
  }
  return true;
}

void TXlsxPivotFormulas::WriteCalculatedItems(TOpenXmlWriter& w,
                                              const std::vector<TXlsxCalculatedItem>& items,
                                              const std::vector<UString>& texts) {
  if (items.empty()) return;
  w.WriteStartElement(u"calculatedItems", false);
  w.WriteAtt(u"count", static_cast<int32_t>(items.size()));
  for (const TXlsxCalculatedItem& item : items) {
    w.WriteStartElement(u"calculatedItem", false);
    w.WriteAtt(u"formula", texts[static_cast<size_t>(item.Formula)]);
    // The area of the item: its field and the item by its place among the cache's items.
    w.WriteStartElement(u"pivotArea", false);
    w.WriteAtt(u"cacheIndex", true);
    w.WriteAtt(u"outline", false);
    w.WriteAtt(u"fieldPosition", 0);
    w.WriteStartElement(u"references", false);
    w.WriteAtt(u"count", 1);
    w.WriteStartElement(u"reference", false);
    w.WriteAtt(u"field", item.Field);
    w.WriteAtt(u"count", 1);
    w.WriteStartElement(u"x", false);
    w.WriteAtt(u"v", item.CacheItem);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
}
