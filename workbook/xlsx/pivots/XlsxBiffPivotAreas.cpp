/*
 * Checks that the areas of a pivot table's formats can be resolved against the table, and writes
 * them as `pivotArea` elements. Fits tests the area's type and each filter's field, place and
 * items, while WriteArea tests nothing and indexes the type names directly, so an area must pass
 * Fits before it is written. The axis numbers 1, 2, 4 and 8 are shared by the filter check and the
 * conversions to and from axis names.
 */
#include "workbook/xlsx/pivots/XlsxBiffPivotAreas.h"

namespace {

/// Whether the field at `position` of the axis a filter names is the filter's field; a filter
/// of the data axis or of none names no place.
bool StandsWhereItSays(const TBiffPivotAreaFilter& filter, const TBiffPivotTable& t) {
  // A negative position becomes a huge unsigned number here, so the size tests below reject it as
  // well.
  const size_t position = static_cast<size_t>(filter.Position);
  switch (filter.Axis) {
    case 1:
      return position < t.RowFields.size() && t.RowFields[position] == filter.Field;
    case 2:
      return position < t.ColFields.size() && t.ColFields[position] == filter.Field;
    case 4:
      return position < t.PageFields.size() && t.PageFields[position].Field == filter.Field;
    default:
      return true;
  }
}

void WriteReference(TOpenXmlWriter& w, const TBiffPivotAreaFilter& filter) {
  w.WriteStartElement(u"reference", false);
  // The data fields are the field 0xFFFFFFFE, as the unsigned number the package holds.
  w.WriteAtt(u"field", static_cast<uint32_t>(filter.Field));
  w.WriteAtt(u"count", static_cast<int32_t>(filter.Items.size()));
  w.WriteAtt(u"selected", filter.Selected, true);
  // Bit 0 is the default subtotal and bit s + 1 belongs to the name at index s: 0x0005 sets
  // `defaultSubtotal` and the name at index 1 (0x0002 << 1 is 0x0004).
  w.WriteAtt(u"defaultSubtotal", (filter.Subtotals & 0x0001) != 0, false);
  const auto& names = TXlsxBiffPivotAreas::kSubtotalAttributes;
  for (size_t s = 0; s < names.size(); ++s)
    w.WriteAtt(names[s], (filter.Subtotals & (0x0002 << s)) != 0, false);
  for (const int32_t item : filter.Items) {
    w.WriteStartElement(u"x", false);
    w.WriteAtt(u"v", item);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace

UStringView TXlsxBiffPivotAreas::AxisName(int32_t axis) {
  switch (axis) {
    case 1:
      return u"axisRow";
    case 2:
      return u"axisCol";
    case 4:
      return u"axisPage";
    case 8:
      return u"axisValues";
    default:
      return {};
  }
}

// Inverse of AxisName; an empty or unknown name gives 0, for which AxisName in turn gives an empty
// name.
int32_t TXlsxBiffPivotAreas::AxisOfName(UStringView name) {
  for (const int32_t axis : {1, 2, 4, 8})
    if (AxisName(axis) == name) return axis;
  return 0;
}

bool TXlsxBiffPivotAreas::Fits(const TBiffPivotArea& area, const TBiffPivotTable& t,
                               const std::function<size_t(int32_t)>& cacheItemCount) {
  if (area.Type < 0 || static_cast<size_t>(area.Type) >= TXlsxBiffPivotAreas::kAreaTypes.size())
    return false;
  for (const TBiffPivotAreaFilter& filter : area.Filters) {
    size_t items = 0;
    // Tested before the range check, which would refuse this field because it is negative as a
    // signed number.
    if (filter.Field == kBiffPivotDataFields)
      items = t.DataFields.size();
    else if (filter.Field < 0 || static_cast<size_t>(filter.Field) >= t.Fields.size())
      return false;
    else
      items = area.CacheIndex ? cacheItemCount(filter.Field)
                              : t.Fields[static_cast<size_t>(filter.Field)].Items.size();
    if (!StandsWhereItSays(filter, t)) return false;
    // A filter without items passes. With 3 items, 0 to 2 fit and 3 refuses the whole area.
    for (const int32_t item : filter.Items)
      if (item < 0 || static_cast<size_t>(item) >= items) return false;
  }
  return true;
}

void TXlsxBiffPivotAreas::WriteArea(TOpenXmlWriter& w, const TBiffPivotArea& area) {
  w.WriteStartElement(u"pivotArea", false);
  if (area.Field != -1) w.WriteAtt(u"field", area.Field);
  if (area.Type != 1)
    w.WriteAtt(u"type", TXlsxBiffPivotAreas::kAreaTypes[static_cast<size_t>(area.Type)]);
  w.WriteAtt(u"dataOnly", area.DataOnly, true);
  w.WriteAtt(u"labelOnly", area.LabelOnly, false);
  w.WriteAtt(u"grandRow", area.GrandRow, false);
  w.WriteAtt(u"grandCol", area.GrandCol, false);
  w.WriteAtt(u"cacheIndex", area.CacheIndex, false);
  // An axis value without a name, such as 0, leaves out the field position too.
  if (const UStringView axis = TXlsxBiffPivotAreas::AxisName(area.Axis); !axis.empty()) {
    w.WriteAtt(u"axis", axis);
    w.WriteAtt(u"fieldPosition", area.FieldPosition);
  }
  if (!area.Filters.empty()) {
    w.WriteStartElement(u"references", false);
    w.WriteAtt(u"count", static_cast<int32_t>(area.Filters.size()));
    for (const TBiffPivotAreaFilter& filter : area.Filters) WriteReference(w, filter);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}
