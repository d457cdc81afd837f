/*
 * Turns element and attribute-value names into cases of one shared enumeration through constant
 * tables, one per dispatch point. A public function hands its name to its own table, whose Find
 * gets a label from the hashed name list and picks the case at that place in a parallel array. The
 * tables are compile-time constants, so the functions share no changing state and may be called in
 * any order.
 */
#include "workbook/xlsx/XlsAdapterSwitch.h"

#include <array>
#include <string_view>

#include "workbook/core/VzHash.h"

namespace {

using namespace std::string_view_literals;
using S = XlsAdapterSwitch;

/// A switch's names and the case each stands for, in the same order.
template <size_t N>
struct TCaseSwitch {
  TVzSwitchTable<N> Names;
  std::array<S::TCase, N> Cases;
  S::TCase Find(UStringView name) const {
    const int32_t label = Names.Find(name);
    // Labels count from one because zero is kept for a name that is not listed: in kWindow1
    // "veryHidden" has label 2 and takes Cases[1].
    return label == 0 ? S::None : Cases[static_cast<size_t>(label - 1)];
  }
};

constexpr TCaseSwitch<1> kWorkbook{TVzSwitchTable<1>({u"workbook"sv}), {S::Workbook}};

// Change both lists together. A case missing from the end of the second still compiles and becomes
// zero, which is None, and two swapped entries dispatch to the wrong case without an error.
constexpr TCaseSwitch<19> kActualWorkbook{
    TVzSwitchTable<19>({u"bookViews"sv, u"calcPr"sv, u"customWorkbookViews"sv, u"definedNames"sv,
                        u"externalReferences"sv, u"extLst"sv, u"fileRecoveryPr"sv, u"fileSharing"sv,
                        u"fileVersion"sv, u"functionGroups"sv, u"oleSize"sv, u"pivotCaches"sv,
                        u"sheets"sv, u"smartTagPr"sv, u"smartTagTypes"sv, u"webPublishing"sv,
                        u"webPublishObjects"sv, u"workbookPr"sv, u"workbookProtection"sv}),
    {S::BookViews, S::CalcPr, S::CustomWorkbookViews, S::DefinedNames, S::ExternalReferences,
     S::ExtLst, S::FileRecoveryPr, S::FileSharing, S::FileVersion, S::FunctionGroups, S::OleSize,
     S::PivotCaches, S::Sheets, S::SmartTagPr, S::SmartTagTypes, S::WebPublishing,
     S::WebPublishObjects, S::WorkbookPr, S::WorkbookProtection}};

constexpr TCaseSwitch<1> kBookViews{TVzSwitchTable<1>({u"workbookView"sv}), {S::WorkbookView}};

constexpr TCaseSwitch<2> kWindow1{TVzSwitchTable<2>({u"hidden"sv, u"veryHidden"sv}),
                                  {S::Hidden, S::VeryHidden}};

constexpr TCaseSwitch<1> kSheets{TVzSwitchTable<1>({u"sheet"sv}), {S::Sheet}};

constexpr TCaseSwitch<2> kCalcPr{TVzSwitchTable<2>({u"manual"sv, u"autoNoTable"sv}),
                                 {S::Manual, S::AutoNoTable}};

// The listed text "none" gives NoneValue, not zero, so it can be told from a value the table
// lacks.
constexpr TCaseSwitch<4> kWorkbookPr{
    TVzSwitchTable<4>({u"none"sv, u"placeholders"sv, u"always"sv, u"never"sv}),
    {S::NoneValue, S::Placeholders, S::Always, S::Never}};

constexpr TCaseSwitch<1> kDefinedNames{TVzSwitchTable<1>({u"definedName"sv}), {S::DefinedName}};

}  // namespace

S::TCase XlsAdapterSwitch::HashReadWorkbook(UStringView name) { return kWorkbook.Find(name); }
S::TCase XlsAdapterSwitch::HashReadActualWorkbook(UStringView name) {
  return kActualWorkbook.Find(name);
}
S::TCase XlsAdapterSwitch::HashReadBookViews(UStringView name) { return kBookViews.Find(name); }
S::TCase XlsAdapterSwitch::HashReadWindow1(UStringView value) { return kWindow1.Find(value); }
S::TCase XlsAdapterSwitch::HashReadSheets(UStringView name) { return kSheets.Find(name); }
S::TCase XlsAdapterSwitch::HashReadCalcPr(UStringView value) { return kCalcPr.Find(value); }
S::TCase XlsAdapterSwitch::HashReadWorkbookPr(UStringView value) { return kWorkbookPr.Find(value); }
S::TCase XlsAdapterSwitch::HashReadDefinedNames(UStringView name) {
  return kDefinedNames.Find(name);
}
