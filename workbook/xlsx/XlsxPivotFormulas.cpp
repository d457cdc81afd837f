/*
 * Turns the formulas of a pivot cache from tokens into text and writes the calculated items that
 * carry it. Texts gives the formula converter a small object that answers for the names in one
 * formula, and collects one text per formula in the cache's order. WriteCalculatedItems picks from
 * that list by each item's Formula index, so it needs the list made from the same cache.
 */
#include "workbook/xlsx/XlsxPivotFormulas.h"

#include "workbook/core/CellAddress.h"
#include "workbook/core/FormulaMessages.h"
#include "workbook/core/VzConsts.h"
#include "workbook/formula/FormulaText.h"

namespace {

/// The names of one formula of a cache, as its text shows them.
class TCacheFormulaNames : public IPivotFormulaNames {
 public:
  TCacheFormulaNames(const TBiffPivotCache& cache, const TBiffPivotFormula& formula)
      : cache_(cache), formula_(formula) {}

  UString PivotNameText(uint32_t index) const override {
    if (index >= formula_.Names.size()) return UString();
    const TBiffPivotFormulaName& name = formula_.Names[index];
    // Tested before Field is used as an index: a deleted name shows the reference error and needs
    // no field.
    if (name.Deleted)
      return TFormulaMessages::ErrString(static_cast<int32_t>(TVzFormulaErrorValue::ErrRef));
    const TBiffPivotCacheField& field = cache_.Fields[static_cast<size_t>(name.Field)];
    if (field.Name.empty()) return UString();
    const UString fieldText = TCellAddress::QuoteSheet(field.Name);
    if (name.Item < 0) return fieldText;
    // A field with a Base takes its items from its groups: Item 2 is then GroupItems[2], not
    // Items[2].
    const std::vector<TBiffPivotValue>& items = field.Base >= 0 ? field.GroupItems : field.Items;
    const TBiffPivotValue& item = items[static_cast<size_t>(name.Item)];
    UString itemText;
    if (item.Kind == TBiffPivotValue::TKind::Text)
      itemText = item.Text;
    else if (item.Kind == TBiffPivotValue::TKind::Number)
      itemText = TFormulaConvertInternalToText::NumberText(item.Number);
    // An item of another kind, or with empty text, gives no name rather than empty brackets.
    if (itemText.empty()) return UString();
    return fieldText + u"[" + TCellAddress::QuoteSheet(itemText) + u"]";
  }

 private:
  const TBiffPivotCache& cache_;
  const TBiffPivotFormula& formula_;
};

}  // namespace

std::optional<std::vector<UString>> TXlsxPivotFormulas::Texts(const TBiffPivotCache& cache) {
  std::vector<UString> texts;
  texts.reserve(cache.Formulas.size());
  for (const TBiffPivotFormula& formula : cache.Formulas) {
    // The context holds only a pointer to this object, so it has to live until the conversion is
    // done.
    const TCacheFormulaNames names(cache, formula);
    TFormulaContext context;
    context.PivotNames = &names;
    try {
      texts.push_back(TFormulaConvertInternalToText::AsXlsxString(formula.Tokens, context, 0, 0));
    } catch (const std::exception&) {
      // Skipping just this formula would shift the later texts, and Formula 3 would then pick the
      // text of formula 4.
      return std::nullopt;
    }
  }
  return texts;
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
    // Closes x, reference, references, pivotArea and calculatedItem; calculatedItems stays open
    // for the next item.
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
  }
  w.WriteEndElement();
}
