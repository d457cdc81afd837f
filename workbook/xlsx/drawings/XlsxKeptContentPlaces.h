#pragma once
// Internal to TXlsxKeptAnchorsXml: the places of the content a sheet keeps as read inside its rows
// and cells.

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

// The places the content kept inside the sheet's rows and cells names, into `anchors`.
void ReadContent(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                 TXlsxKeptAnchors& anchors);

// Writes the places of the content kept inside rows and cells as edits left them into its text;
// the places of content that is no more (its cells deleted or cleared) are dropped.
void CommitContent(TSheet& sheet, const TFormulaContext& formulas);

}  // namespace kept_anchors_xml
