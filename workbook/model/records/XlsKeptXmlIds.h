#pragma once
// Numbers that XML kept as read gives by attribute (a differential format's `dxfId`, a number
// format's `numFmtId`) name entries of their workbook's lists; XML copied into another workbook
// names that workbook's entries instead. The values are changed in the text, every other byte as
// read. The scan is not a full XML reader: it follows tags, quoted values and comments, which is
// all it takes to tell an attribute from text, and works on any text whose markup is ASCII.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rtl/UString.h"

struct TKeptXmlIds {
  /// What a number becomes; a negative answer: it names nothing there.
  using TMap = std::function<int32_t(int32_t)>;

  /// `xml` with the value of every attribute `name` (without a prefix, of any element) that reads
  /// as a number not below 0 replaced by `map(value)`. Where `map` answers a negative number the
  /// attribute goes when `dropUnmapped`, else it stays as written. Text, comments and other
  /// attributes' values that spell the name are left alone.
  static UString Mapped(UStringView xml, UStringView name, const TMap& map, bool dropUnmapped);
  static std::string Mapped(std::string_view xml, std::string_view name, const TMap& map,
                            bool dropUnmapped);
};
