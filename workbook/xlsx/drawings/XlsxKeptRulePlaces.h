#pragma once
// Internal to TXlsxKeptAnchorsXml: the places of conditional formats, validations, sparklines and
// the other entries of a sheet's kept extension list.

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

// Writes the rules' cells, formulas and formats as edits left them into the kept XML.
void CommitRules(TSheet& sheet, const TFormulaContext& formulas);

// The rules of the sheet's kept conditional formats, validations and sparklines, into
// `anchors`.
void ReadRules(TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
               TXlsxKeptAnchors& anchors);

// The ranges and formulas of the other entries of the sheet's kept extension list, into
// `anchors`.
void ReadEntries(const TSheet& sheet, const TFormulaContext& formulas, int32_t sheetIndex,
                 TXlsxKeptAnchors& anchors);

// The text to write for an entry's formula an edit reached (EditedText). One read as a list of
// references in parentheses is written without them, as it was read.
std::optional<UString> EntryText(const TKeptFormula& f, const TFormulaContext& formulas);

// Writes the entries' ranges and formulas as edits left them into the extension list; a list
// whose entries are no longer those read is left as it is.
void CommitEntries(TSheet& sheet, const TFormulaContext& formulas);

}  // namespace kept_anchors_xml
