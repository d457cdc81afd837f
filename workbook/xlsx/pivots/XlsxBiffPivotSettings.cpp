#include "workbook/xlsx/pivots/XlsxBiffPivotSettings.h"

#include <array>
#include <optional>

#include "workbook/xlsx/pivots/XlsxBiffPivotAreas.h"

namespace {

/// SXEX's option bits: the page fields' direction and wrap count in the low word, then
/// wizard, drill, field dialog, preserved formatting, merged labels, error caption shown, empty
/// caption shown and subtotals of hidden page items.
constexpr uint32_t kAcrossThenDown = 0x00000001;
constexpr uint32_t kEnableWizard = 0x00010000;
constexpr uint32_t kEnableDrill = 0x00020000;
constexpr uint32_t kEnableFieldDialog = 0x00040000;
constexpr uint32_t kPreserveFormatting = 0x00080000;
constexpr uint32_t kMergeLabels = 0x00100000;
constexpr uint32_t kShowError = 0x00200000;
constexpr uint32_t kShowMissing = 0x00400000;
constexpr uint32_t kSubtotalHiddenPageItems = 0x00800000;

/// SXVIEWEX9's print bits: print titles from the table, its item labels on each page.
constexpr uint32_t kPrintTitles = 0x00000002;
constexpr uint32_t kRepeatItemLabels = 0x00000020;

/// The version-12 layout bits of a view.
constexpr uint32_t kCompact = 0x00000002;
constexpr uint32_t kOutline = 0x00000004;
constexpr uint32_t kOutlineData = 0x00000008;
constexpr uint32_t kCompactData = 0x00000010;
constexpr uint32_t kNewDropZones = 0x00000020;
constexpr uint32_t kPublished = 0x00000040;
constexpr uint32_t kNotImmersive = 0x00000080;
constexpr uint32_t kSingleFilterPerField = 0x00000100;
constexpr uint32_t kFieldListSortAscending = 0x00000200;
constexpr uint32_t kNoCustomLists = 0x00000800;
constexpr uint32_t kHideDrill = 0x00002000;
constexpr uint32_t kPrintDrill = 0x00004000;
constexpr uint32_t kMemberPropertyTips = 0x00008000;
constexpr uint32_t kNoDataTips = 0x00010000;
constexpr int32_t kIndentShift = 17;
constexpr uint32_t kNoHeaders = 0x01000000;

/// SXVDEX's option bits of a field.
constexpr uint32_t kShowAllItems = 0x00000001;
constexpr uint32_t kDragToRow = 0x00000002;
constexpr uint32_t kDragToColumn = 0x00000004;
constexpr uint32_t kDragToPage = 0x00000008;
constexpr uint32_t kDragOff = 0x00000010;
constexpr uint32_t kNotDragToData = 0x00000020;
constexpr uint32_t kServerBased = 0x00000080;
constexpr uint32_t kAutoSort = 0x00000200;
constexpr uint32_t kAscendingSort = 0x00000400;
constexpr uint32_t kAutoShow = 0x00000800;
constexpr uint32_t kTopAutoShow = 0x00001000;
constexpr uint32_t kPageBreaks = 0x00004000;
constexpr uint32_t kHideNewItems = 0x00008000;
constexpr uint32_t kFieldOutline = 0x00200000;
constexpr uint32_t kInsertBlankRow = 0x00400000;
constexpr uint32_t kSubtotalAtTop = 0x00800000;
/// A field's newer settings: version 10's drop-down hidden; version 12's level hidden, member
/// property as caption, compact, not sorted by default and new items included in filters.
constexpr uint32_t kFieldDropDownHidden = 0x0002;
constexpr uint32_t kFieldLevelHidden = 0x0002;
constexpr uint32_t kFieldPropertyAsCaption = 0x0004;
constexpr uint32_t kFieldCompact = 0x0008;
constexpr uint32_t kFieldNotSortedByDefault = 0x0010;
constexpr uint32_t kFieldNewItemsInFilter = 0x0020;
/// How many items the automatic top items show: SXVDEX's top byte; 10 unless set.
constexpr int32_t kAutoShowCountShift = 24;
constexpr int32_t kDefaultAutoShowCount = 10;

bool Has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

/// The bits of `settings` for the cache field `name`, when they have some.
std::optional<uint32_t> FieldSettingsOf(const std::map<UString, uint32_t>& settings,
                                        const UString& name) {
  const auto found = settings.find(name);
  if (found == settings.end()) return std::nullopt;
  return found->second;
}

/// Whether `data` names a data field of `t`.
bool IsDataField(const TBiffPivotTable& t, int32_t data) {
  return data >= 0 && static_cast<size_t>(data) < t.DataFields.size();
}

/// The data field of `t` that `field` is sorted by, when it is sorted by one the table has.
std::optional<int32_t> SortDataField(const TBiffPivotTable& t, const TBiffPivotField& field) {
  if (!field.Options || !Has(field.Options->Flags, kAutoSort) ||
      !IsDataField(t, field.Options->AutoSortField))
    return std::nullopt;
  return field.Options->AutoSortField;
}

}  // namespace

void TXlsxBiffPivotSettings::WriteTableAttributes(TOpenXmlWriter& w, const TBiffPivotTable& t) {
  const TBiffPivotViewSettings& s = t.Settings;
  if (s.Options) {
    const TBiffPivotViewOptions& o = *s.Options;
    const uint32_t f = o.Flags;
    if (o.ErrorCaption) w.WriteAtt(u"errorCaption", *o.ErrorCaption);
    w.WriteAtt(u"showError", Has(f, kShowError), false);
    if (o.MissingCaption) w.WriteAtt(u"missingCaption", *o.MissingCaption);
    w.WriteAtt(u"showMissing", Has(f, kShowMissing), true);
    if (o.PageStyle) w.WriteAtt(u"pageStyle", *o.PageStyle);
    if (o.TableStyle) w.WriteAtt(u"pivotTableStyle", *o.TableStyle);
    if (o.VacatedStyle) w.WriteAtt(u"vacatedStyle", *o.VacatedStyle);
    if (o.Tag) w.WriteAtt(u"tag", *o.Tag);
    w.WriteAtt(u"enableWizard", Has(f, kEnableWizard), true);
    w.WriteAtt(u"enableDrill", Has(f, kEnableDrill), true);
    w.WriteAtt(u"enableFieldProperties", Has(f, kEnableFieldDialog), true);
    w.WriteAtt(u"preserveFormatting", Has(f, kPreserveFormatting), true);
    w.WriteAtt(u"pageWrap", static_cast<int32_t>((f >> 1) & 0xFF), 0);
    w.WriteAtt(u"pageOverThenDown", Has(f, kAcrossThenDown), false);
    w.WriteAtt(u"subtotalHiddenItems", Has(f, kSubtotalHiddenPageItems), false);
    w.WriteAtt(u"mergeItem", Has(f, kMergeLabels), false);
  }
  if (s.GrandTotalCaption) w.WriteAtt(u"grandTotalCaption", *s.GrandTotalCaption);
  if (s.PrintOptions) {
    w.WriteAtt(u"fieldPrintTitles", Has(*s.PrintOptions, kPrintTitles), false);
    w.WriteAtt(u"itemPrintTitles", Has(*s.PrintOptions, kRepeatItemLabels), false);
  }
  if (s.RowHeaderCaption) w.WriteAtt(u"rowHeaderCaption", *s.RowHeaderCaption);
  if (s.ColHeaderCaption) w.WriteAtt(u"colHeaderCaption", *s.ColHeaderCaption);
  if (!s.Layout12) {
    // A table of the classic kind: refreshed, it keeps the layout the XLS file showed.
    w.WriteAtt(u"compact", false);
    w.WriteAtt(u"compactData", false);
    w.WriteAtt(u"gridDropZones", true);
    return;
  }
  const uint32_t f = s.Layout12->Flags;
  w.WriteAtt(u"indent", static_cast<int32_t>((f >> kIndentShift) & 0x7F), 1);
  w.WriteAtt(u"showHeaders", !Has(f, kNoHeaders), true);
  w.WriteAtt(u"compact", Has(f, kCompact), true);
  w.WriteAtt(u"outline", Has(f, kOutline), false);
  w.WriteAtt(u"outlineData", Has(f, kOutlineData), false);
  w.WriteAtt(u"compactData", Has(f, kCompactData), true);
  w.WriteAtt(u"published", Has(f, kPublished), false);
  w.WriteAtt(u"gridDropZones", !Has(f, kNewDropZones), false);
  w.WriteAtt(u"immersive", !Has(f, kNotImmersive), true);
  w.WriteAtt(u"multipleFieldFilters", !Has(f, kSingleFilterPerField), true);
  w.WriteAtt(u"showDrill", !Has(f, kHideDrill), true);
  w.WriteAtt(u"printDrill", Has(f, kPrintDrill), false);
  w.WriteAtt(u"showMemberPropertyTips", Has(f, kMemberPropertyTips), true);
  w.WriteAtt(u"showDataTips", !Has(f, kNoDataTips), true);
  w.WriteAtt(u"fieldListSortAscending", Has(f, kFieldListSortAscending), false);
  w.WriteAtt(u"customListSort", !Has(f, kNoCustomLists), true);
}

void TXlsxBiffPivotSettings::WriteFieldAttributes(TOpenXmlWriter& w, const TBiffPivotTable& t,
                                                  const TBiffPivotField& field,
                                                  const UString& cacheFieldName) {
  const std::optional<uint32_t> v10 = FieldSettingsOf(t.Settings.FieldVersion10, cacheFieldName);
  const std::optional<uint32_t> v12 = FieldSettingsOf(t.Settings.FieldVersion12, cacheFieldName);
  // A field without settings of its own takes the table's form: the fields of a classic table
  // are not compact either.
  const std::optional<TBiffPivotLayout12>& layout = t.Settings.Layout12;
  w.WriteAtt(u"compact", v12 ? Has(*v12, kFieldCompact) : layout && Has(layout->Flags, kCompact),
             true);
  if (v10) w.WriteAtt(u"showDropDowns", !Has(*v10, kFieldDropDownHidden), true);
  if (v12) {
    w.WriteAtt(u"hiddenLevel", Has(*v12, kFieldLevelHidden), false);
    w.WriteAtt(u"showPropAsCaption", Has(*v12, kFieldPropertyAsCaption), false);
    w.WriteAtt(u"nonAutoSortDefault", Has(*v12, kFieldNotSortedByDefault), false);
    w.WriteAtt(u"includeNewItemsInFilter", Has(*v12, kFieldNewItemsInFilter), false);
  }
  if (!field.Options) {
    w.WriteAtt(u"showAll", false);
    return;
  }
  const TBiffPivotFieldOptions& o = *field.Options;
  const uint32_t f = o.Flags;
  if (o.SubtotalCaption) w.WriteAtt(u"subtotalCaption", *o.SubtotalCaption);
  if (o.NumberFormat > 0) w.WriteAtt(u"numFmtId", o.NumberFormat);
  w.WriteAtt(u"outline", Has(f, kFieldOutline), true);
  w.WriteAtt(u"subtotalTop", Has(f, kSubtotalAtTop), true);
  w.WriteAtt(u"dragToRow", Has(f, kDragToRow), true);
  w.WriteAtt(u"dragToCol", Has(f, kDragToColumn), true);
  w.WriteAtt(u"dragToPage", Has(f, kDragToPage), true);
  w.WriteAtt(u"dragToData", !Has(f, kNotDragToData), true);
  w.WriteAtt(u"dragOff", Has(f, kDragOff), true);
  w.WriteAtt(u"showAll", Has(f, kShowAllItems));
  w.WriteAtt(u"insertBlankRow", Has(f, kInsertBlankRow), false);
  w.WriteAtt(u"serverField", Has(f, kServerBased), false);
  w.WriteAtt(u"insertPageBreak", Has(f, kPageBreaks), false);
  w.WriteAtt(u"hideNewItems", Has(f, kHideNewItems), false);
  // Sorted by its own labels, or by a data field its scope names; a sort by a data field the
  // table does not have is left out.
  if (Has(f, kAutoSort) && (o.AutoSortField < 0 || SortDataField(t, field)))
    w.WriteAtt(u"sortType", Has(f, kAscendingSort) ? u"ascending" : u"descending");
  // The automatic top (or bottom) items rank by a data field; without one the field shows all.
  const bool ranked = IsDataField(t, o.AutoShowField);
  w.WriteAtt(u"autoShow", Has(f, kAutoShow) && ranked, false);
  w.WriteAtt(u"topAutoShow", Has(f, kTopAutoShow), true);
  if (const int32_t count = static_cast<int32_t>(f >> kAutoShowCountShift); count > 0)
    w.WriteAtt(u"itemPageCount", count, kDefaultAutoShowCount);
  if (ranked) w.WriteAtt(u"rankBy", o.AutoShowField);
}

void TXlsxBiffPivotSettings::WriteAutoSortScope(TOpenXmlWriter& w, const TBiffPivotTable& t,
                                                const TBiffPivotField& field) {
  const std::optional<int32_t> data = SortDataField(t, field);
  if (!data) return;
  // The sort's scope: the values of that data field, wherever they stand.
  TBiffPivotArea scope;
  scope.Type = 1;
  scope.DataOnly = false;
  TBiffPivotAreaFilter values;
  values.Field = kBiffPivotDataFields;
  values.Items = {*data};
  scope.Filters.push_back(std::move(values));
  w.WriteStartElement(u"autoSortScope", false);
  TXlsxBiffPivotAreas::WriteArea(w, scope);
  w.WriteEndElement();
}

void TXlsxBiffPivotSettings::WriteFormats(
    TOpenXmlWriter& w, const TBiffPivotTable& t,
    const std::function<int32_t(const TBiffPivotFormat&)>& dxfOf) {
  if (t.Formats.empty()) return;
  w.WriteStartElement(u"formats", false);
  w.WriteAtt(u"count", static_cast<int32_t>(t.Formats.size()));
  for (const TBiffPivotFormat& format : t.Formats) {
    w.WriteStartElement(u"format", false);
    if (format.Action == 0) w.WriteAtt(u"action", u"blank");
    if (!format.Dxf.empty()) w.WriteAtt(u"dxfId", dxfOf(format));
    TXlsxBiffPivotAreas::WriteArea(w, format.Area);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void TXlsxBiffPivotSettings::WriteStyleInfo(TOpenXmlWriter& w, const TBiffPivotTable& t) {
  if (!t.Settings.Style) return;
  const TBiffPivotStyleInfo& s = *t.Settings.Style;
  w.WriteStartElement(u"pivotTableStyleInfo", false);
  w.WriteAtt(u"name", s.Name, true);
  w.WriteAtt(u"showRowHeaders", s.RowHeaders);
  w.WriteAtt(u"showColHeaders", s.ColHeaders);
  w.WriteAtt(u"showRowStripes", s.RowStripes);
  w.WriteAtt(u"showColStripes", s.ColStripes);
  w.WriteAtt(u"showLastColumn", s.LastColumn);
  w.WriteEndElement();
}
