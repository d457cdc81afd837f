#pragma once
// One object read from a kept drawing made the XLS drawing's shape: pictures (their image in the
// picture store, or the file outside the package they link to), shapes of preset or custom
// geometry with their fills, lines and text, connectors, groups, diagrams and charts, and the
// anchor placing it on the sheet. Internal to the units reading a kept drawing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "workbook/xlsx/drawings/XlsxKeptDrawingRead.h"

namespace kept_drawing_xls {

/// Whether an object is a line or a connector.
bool IsLine(const TShapeRead& s);
/// The tokens of the macro `text` names, as an OBJ record holds them; empty without a macro or
/// without formulas to read it against.
TBytes MacroTokensOf(const UString& text, const TFormulaScope& macros);
/// The tokens of the cell a shape's text is taken from, as its TXO record holds them; empty
/// without a link or without formulas to read it against.
TBytes TextLinkTokensOf(const UString& text, const TFormulaScope& scope);
/// The shape an object read becomes, placed by its cells (left to the caller) or, as a member,
/// by its box in its group's units; none when it is left out. `anchored` is the size (EMU) of
/// the anchor placing an object that is no member.
std::optional<TDrawing::TNewShape> ShapeOf(const TSheet& sheet, const TKeptPart& drawing,
                                           const TShapeRead& a, bool member, size_t depth,
                                           const TFormulaScope& macros,
                                           const std::array<int64_t, 2>& anchored = {});
/// The object `s` shows: the fallback of alternative content (of its fallback, ...), else itself.
const TShapeRead& Shown(const TShapeRead& s);
/// Whether `s` is a graphic frame showing a chart.
bool IsChartFrame(const TShapeRead& s);
/// The object of one anchor (with `area`, placed on a chart sheet's page); none when it is left
/// out.
std::optional<TXlsDrawingObject> ObjectOf(const TSheet& sheet, const TKeptPart& drawing,
                                          const TAnchorRead& a, const TFormulaScope& macros,
                                          TChartArea* area = nullptr);

}  // namespace kept_drawing_xls
