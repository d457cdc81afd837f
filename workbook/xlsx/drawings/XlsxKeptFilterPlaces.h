#pragma once
// Internal to TXlsxKeptAnchorsXml: the places of a sheet's kept autofilter and its sort state.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/formula/FormulaContext.h"
#include "workbook/model/records/XlsKeptXmlText.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/xlsx/drawings/XlsxKeptAnchorsText.h"
#include "workbook/xlsx/package/FutureStorage.h"

namespace kept_anchors_xml {

// The places of the sheet's kept autofilter, into `anchors`.
void ReadFilter(const TSheet& sheet, TXlsxKeptAnchors& anchors);

// Writes the kept autofilter's places as edits left them.
void CommitFilter(TSheet& sheet);

}  // namespace kept_anchors_xml
