#include "workbook/xlsx/sheets/XlsxSheetPrintReader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "rtl/Streams.h"
#include "workbook/core/CellAddress.h"
#include "workbook/core/VzConsts.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSecurityDescriptor.h"
#include "workbook/model/sheet/XlsSheetGlobals.h"
#include "workbook/model/sheet/XlsSheetProtection.h"
#include "workbook/xlsx/package/XlsxException.h"
#include "workbook/xlsx/package/__VzXmlReader.h"

namespace {

// Bits of the SETUP option word a package spells out attribute by attribute.
constexpr int32_t kOverThenDown = 0x0001;
constexpr int32_t kBlackAndWhite = 0x0008;
constexpr int32_t kDraft = 0x0010;
constexpr int32_t kPrintComments = 0x0020;
constexpr int32_t kCommentsAtEnd = 0x0200;
constexpr int32_t kErrorsShift = 10;

/// The attribute as a number the record keeps in `low`..`high`; nothing when it is missing or
/// outside (the record then keeps what it has).
std::optional<int32_t> NumberIn(TOpenXmlReader& r, UStringView name, int64_t low, int64_t high) {
  if (!r.HasAttribute(name)) return std::nullopt;
  const int64_t value = r.GetAttributeAsLong(name, 0);
  if (value < low || value > high) return std::nullopt;
  return static_cast<int32_t>(value);
}

/// The printer values a pageSetup gives only once the printer settings count as set.
bool SetsPrinterValues(TOpenXmlReader& r) {
  const UString orientation = r.GetAttribute(u"orientation");
  return orientation == u"portrait" || orientation == u"landscape" ||
         r.HasAttribute(u"paperSize") || r.HasAttribute(u"scale") ||
         r.HasAttribute(u"horizontalDpi") || r.HasAttribute(u"verticalDpi") ||
         r.HasAttribute(u"copies");
}

int32_t ErrorsCode(UStringView text) {
  if (text == u"blank") return 1;
  if (text == u"dash") return 2;
  if (text == u"NA") return 3;
  return 0;  // displayed
}

/// A package that gives margins or a page setup but no headerFooter means headers and footers
/// aligned with the margins, which the records say only with a HEADERFOOTER; a headerFooter
/// read later replaces this.
void TakePackageHeaderFooterDefaults(TSheet& sheet) {
  THeaderAndFooter value = sheet.Get_HeaderAndFooter();
  THeaderAndFooter recordDefaults;
  recordDefaults.ScaleWithDoc = true;
  if (!(value == recordDefaults)) return;
  value.AlignMargins = true;
  sheet.Set_HeaderAndFooter(value);
}

void ReadPrinterSettingsPart(TOpenXmlReader& r, TSheet& sheet) {
  UString contentType;
  UString target;
  std::vector<uint8_t> data;
  try {
    r.GetRelationshipData(u"id", 0, 0, contentType, target, data);
  } catch (const std::exception&) {
    return;  // a missing or damaged part: the sheet prints with the printer's defaults
  }
  if (!data.empty()) sheet.Set_PrinterDriverSettings(TPrinterDriverSettings{std::move(data)});
}

/// "A1", "A1:B2" as a 0-based range inside the sheet; nothing for anything else.
std::optional<TXlsCellRange> CellRange(UStringView text) {
  const size_t colon = text.find(u':');
  const UStringView first = text.substr(0, colon);
  const UStringView last = colon == UStringView::npos ? first : text.substr(colon + 1);
  try {
    const TCellAddress a = TCellAddress::Create(first);
    const TCellAddress b = TCellAddress::Create(last);
    const TXlsCellRange range = TXlsCellRange::Create(a.Row - 1, a.Col - 1, b.Row - 1, b.Col - 1);
    if (range.Top < 0 || range.Left < 0 || range.Top > range.Bottom || range.Left > range.Right ||
        range.Bottom > TVzConsts::Get_Max_Rows() || range.Right > TVzConsts::Get_Max_Columns())
      return std::nullopt;
    return range;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

/// Gives `range` the security descriptor of `text`; false when it already has one or the text
/// does not convert (the range then stays as read).
bool SetSecurityDescriptor(TProtectedRange& range, UStringView text, bool attribute) {
  if (!range.SecurityDescriptor.empty()) return false;
  std::optional<TBytes> bytes = TSecurityDescriptor::FromText(text);
  if (!bytes) return false;
  range.SecurityDescriptor = std::move(*bytes);
  range.SecurityDescriptorText = UString(text);
  range.SecurityDescriptorAttribute = attribute;
  return true;
}

/// The children of a `protectedRange` start tag: one `securityDescriptor` element. False for
/// anything else (a second descriptor too: the record holds one).
bool ReadProtectedRangeChildren(TXmlReader& x, TProtectedRange& range) {
  while (x.Read()) {
    if (x.IsEndElement()) return true;  // the range's end tag
    if (x.LocalName() != u"securityDescriptor" || x.IsEmptyElement()) return false;
    // Leaves the descriptor's end tag current.
    if (!SetSecurityDescriptor(range, x.ReadElementContentAsString(), false)) return false;
  }
  return false;
}

/// One `protectedRange`, or nothing when it says more than an allow-edit range holds.
std::optional<TProtectedRange> ProtectedRangeOf(const TXmlReader& x) {
  TProtectedRange range;
  bool hasName = false;
  std::optional<std::vector<TXlsCellRange>> cells;
  for (const TXmlAtt& a : x.GetAttributes()) {
    if (a.Prefix == u"xmlns" || (a.Prefix.empty() && a.LocalName == u"xmlns")) continue;
    if (a.LocalName == u"name") {
      range.Name = a.Value;
      hasName = true;
    } else if (a.LocalName == u"sqref") {
      cells = TXlsxSheetPrintReader::SqrefRanges(a.Value);
      if (!cells) return std::nullopt;
    } else if (a.LocalName == u"password") {
      // The 16-bit verifier in hexadecimal.
      if (a.Value.empty() || a.Value.size() > 4) return std::nullopt;
      uint32_t hash = 0;
      for (char16_t c : a.Value) {
        const int digit = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                                                   : -1;
        if (digit < 0) return std::nullopt;
        hash = hash * 16 + static_cast<uint32_t>(digit);
      }
      range.PasswordHash = hash;
    } else if (a.LocalName == u"securityDescriptor") {
      if (!SetSecurityDescriptor(range, a.Value, true)) return std::nullopt;
    } else {
      return std::nullopt;  // a modern hash
    }
  }
  if (!hasName || !cells) return std::nullopt;
  range.Ranges = std::move(*cells);
  return range;
}

}  // namespace

std::optional<std::vector<TXlsCellRange>> TXlsxSheetPrintReader::SqrefRanges(UStringView sqref) {
  std::vector<TXlsCellRange> ranges;
  size_t at = 0;
  while (at < sqref.size()) {
    const size_t end = std::min(sqref.find(u' ', at), sqref.size());
    if (end > at) {
      const std::optional<TXlsCellRange> range = CellRange(sqref.substr(at, end - at));
      if (!range) return std::nullopt;
      ranges.push_back(*range);
    }
    at = end + 1;
  }
  if (ranges.empty()) return std::nullopt;
  return ranges;
}

void TXlsxSheetPrintReader::ReadPageBreaks(TOpenXmlReader& r, TSheet& sheet, bool rows) {
  TPageBreakList& target = rows ? static_cast<TPageBreakList&>(sheet.SheetGlobals->HPageBreaks)
                                : static_cast<TPageBreakList&>(sheet.SheetGlobals->VPageBreaks);
  const int32_t lastPos = rows ? TVzConsts::Get_Max_Rows() : TVzConsts::Get_Max_Columns();
  const int32_t lastOther = rows ? TVzConsts::Get_Max_Columns() : TVzConsts::Get_Max_Rows();
  std::vector<TPageBreak> breaks;
  for (int32_t i = 0; i < target.Get_Count(); ++i) breaks.push_back(target.Get_Item(i));
  ForEachChild(r, [&] {
    if (r.RecordName() == u"brk") {
      try {
        TPageBreak b;
        const int64_t pos = r.GetAttributeAsLong(u"id", 0);
        const int64_t from = r.GetAttributeAsLong(u"min", 0);
        const int64_t to = r.GetAttributeAsLong(u"max", 0);
        // Breaks not set by hand are where the writer's own pagination fell: the sheet's
        // breaks are manual ones, and those are worked out again. A pivot table's break is a
        // manual one to the sheet. A break stands before its row (column): none before the
        // first.
        if (r.GetAttributeAsBool(u"man", false) && pos >= 1 && pos <= lastPos) {
          b.Pos = static_cast<int32_t>(pos);
          b.From = static_cast<int32_t>(std::clamp<int64_t>(from, 0, lastOther));
          b.To = static_cast<int32_t>(std::clamp<int64_t>(to, 0, lastOther));
          breaks.push_back(b);
        }
      } catch (const std::exception&) {
        // A break whose numbers do not read only moves where a page starts: it is left out.
      }
    }
    r.FinishTagAndIgnoreChildren();
  });
  std::stable_sort(breaks.begin(), breaks.end(),
                   [](const TPageBreak& a, const TPageBreak& b) { return a.Pos < b.Pos; });
  breaks.erase(std::unique(breaks.begin(), breaks.end(),
                           [](const TPageBreak& a, const TPageBreak& b) { return a.Pos == b.Pos; }),
               breaks.end());
  target.Clear();
  for (const TPageBreak& b : breaks) target.Add(b);
}

void TXlsxSheetPrintReader::ReadPrintOptions(TOpenXmlReader& r, TSheet& sheet) {
  sheet.Set_PrintHCentered(r.GetAttributeAsBool(u"horizontalCentered", false));
  sheet.Set_PrintVCentered(r.GetAttributeAsBool(u"verticalCentered", false));
  TSheetGlobals& globals = *sheet.SheetGlobals;
  globals.PrintHeaders = r.GetAttributeAsBool(u"headings", false);
  globals.PrintGridLines = r.GetAttributeAsBool(u"gridLines", false);
  globals.GridSet = r.GetAttributeAsBool(u"gridLinesSet", true);
  r.FinishTagAndIgnoreChildren();
}

void TXlsxSheetPrintReader::ReadPageMargins(TOpenXmlReader& r, TSheet& sheet) {
  TXlsMargins margins = sheet.Get_Margins();
  auto read = [&](UStringView name, double& value) {
    if (!r.HasAttribute(name)) return;
    const double inches = r.GetAttributeAsDouble(name, 0);
    if (std::isfinite(inches) && inches >= 0) value = inches;
  };
  read(u"left", margins.Left);
  read(u"right", margins.Right);
  read(u"top", margins.Top);
  read(u"bottom", margins.Bottom);
  read(u"header", margins.Header);
  read(u"footer", margins.Footer);
  sheet.Set_Margins(margins);
  TakePackageHeaderFooterDefaults(sheet);
  r.FinishTagAndIgnoreChildren();
}

void TXlsxSheetPrintReader::ReadPageSetup(TOpenXmlReader& r, TSheet& sheet) {
  // The printer settings first: taking them marks the printer values as set, which the
  // attributes below decide instead.
  ReadPrinterSettingsPart(r, sheet);
  std::unique_ptr<TSetupRecord> setup = sheet.GetSetup();
  if (SetsPrinterValues(r)) {
    setup->InitPrintOptions();
    if (const auto v = NumberIn(r, u"paperSize", 0, 0xFFFF)) setup->Set_PaperSize(*v);
    if (const auto v = NumberIn(r, u"scale", 0, 0xFFFF)) setup->Set_Scale(*v);
    if (const auto v = NumberIn(r, u"horizontalDpi", 0, 0xFFFF)) setup->Set_HPrintRes(*v);
    if (const auto v = NumberIn(r, u"verticalDpi", 0, 0xFFFF)) setup->Set_VPrintRes(*v);
    if (const auto v = NumberIn(r, u"copies", 0, 0xFFFF)) setup->Set_Copies(*v);
    if (r.GetAttribute(u"orientation") == u"landscape") setup->SetPageLandscape(true);
  } else {
    setup->UnInitPrintOptions();
  }
  if (const auto v = NumberIn(r, u"fitToWidth", 0, 0xFFFF)) setup->Set_FitWidth(*v);
  if (const auto v = NumberIn(r, u"fitToHeight", 0, 0xFFFF)) setup->Set_FitHeight(*v);
  if (const auto v = NumberIn(r, u"firstPageNumber", -32768, 32767)) setup->Set_PageStart(*v);
  setup->Set_PageStartInitialized(r.GetAttributeAsBool(u"useFirstPageNumber", false));

  constexpr int32_t kSpelledOut = kOverThenDown | kBlackAndWhite | kDraft | kPrintComments |
                                  kCommentsAtEnd | (3 << kErrorsShift);
  int32_t options = setup->GetWord(10) & ~kSpelledOut;
  if (r.GetAttribute(u"pageOrder") == u"overThenDown") options |= kOverThenDown;
  if (r.GetAttributeAsBool(u"blackAndWhite", false)) options |= kBlackAndWhite;
  if (r.GetAttributeAsBool(u"draft", false)) options |= kDraft;
  const UString comments = r.GetAttribute(u"cellComments");
  if (comments == u"asDisplayed") options |= kPrintComments;
  if (comments == u"atEnd") options |= kPrintComments | kCommentsAtEnd;
  options |= ErrorsCode(r.GetAttribute(u"errors")) << kErrorsShift;
  setup->SetPrintOptions(options);
  sheet.SetSetup(*setup);
  TakePackageHeaderFooterDefaults(sheet);
  r.FinishTagAndIgnoreChildren();
}

void TXlsxSheetPrintReader::ReadHeaderFooter(TOpenXmlReader& r, TSheet& sheet) {
  THeaderAndFooter value;
  value.DiffEvenPages = r.GetAttributeAsBool(u"differentOddEven", false);
  value.DiffFirstPage = r.GetAttributeAsBool(u"differentFirst", false);
  value.ScaleWithDoc = r.GetAttributeAsBool(u"scaleWithDoc", true);
  value.AlignMargins = r.GetAttributeAsBool(u"alignWithMargins", true);
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    UString* text = name == u"oddHeader"     ? &value.DefaultHeader
                    : name == u"oddFooter"   ? &value.DefaultFooter
                    : name == u"evenHeader"  ? &value.EvenHeader
                    : name == u"evenFooter"  ? &value.EvenFooter
                    : name == u"firstHeader" ? &value.FirstHeader
                    : name == u"firstFooter" ? &value.FirstFooter
                                             : nullptr;
    if (text)
      *text = ReadTextElement(r);
    else
      r.FinishTagAndIgnoreChildren();
  });
  sheet.Set_HeaderAndFooter(value);
}

void TXlsxSheetPrintReader::ReadSheetProtection(TOpenXmlReader& r, TSheet& sheet) {
  TSheetProtectionOptions options;
  options.Contents = r.GetAttributeAsBool(u"sheet", false);
  options.Objects = r.GetAttributeAsBool(u"objects", false);
  options.Scenarios = r.GetAttributeAsBool(u"scenarios", false);
  options.EditObjects = !options.Objects;
  options.EditScenarios = !options.Scenarios;
  // An attribute that is true locks its action; the record keeps the actions allowed.
  options.CellFormatting = !r.GetAttributeAsBool(u"formatCells", true);
  options.ColumnFormatting = !r.GetAttributeAsBool(u"formatColumns", true);
  options.RowFormatting = !r.GetAttributeAsBool(u"formatRows", true);
  options.InsertColumns = !r.GetAttributeAsBool(u"insertColumns", true);
  options.InsertRows = !r.GetAttributeAsBool(u"insertRows", true);
  options.InsertHyperlinks = !r.GetAttributeAsBool(u"insertHyperlinks", true);
  options.DeleteColumns = !r.GetAttributeAsBool(u"deleteColumns", true);
  options.DeleteRows = !r.GetAttributeAsBool(u"deleteRows", true);
  options.SelectLockedCells = !r.GetAttributeAsBool(u"selectLockedCells", false);
  options.SortCellRange = !r.GetAttributeAsBool(u"sort", true);
  options.EditAutoFilters = !r.GetAttributeAsBool(u"autoFilter", true);
  options.EditPivotTables = !r.GetAttributeAsBool(u"pivotTables", true);
  options.SelectUnlockedCells = !r.GetAttributeAsBool(u"selectUnlockedCells", false);
  sheet.SetSheetProtectionOptions(options);

  TSheetProtection& protection = *sheet.Protection;
  const UString hashValue = r.GetAttribute(u"hashValue");
  if (!hashValue.empty()) {
    protection.Password.reset(new TPasswordRecord(r.GetAttribute(u"algorithmName"), hashValue,
                                                  r.GetAttribute(u"saltValue"),
                                                  r.GetAttributeAsInt(u"spinCount", 0)));
  } else if (r.HasAttribute(u"password")) {
    const int64_t verifier = r.GetAttributeAsHex(u"password", 0);
    if (verifier > 0 && verifier <= 0xFFFF)
      protection.Password.reset(new TPasswordRecord(static_cast<uint16_t>(verifier)));
  }
  r.FinishTagAndIgnoreChildren();
}

bool TXlsxSheetPrintReader::ReadProtectedRanges(UStringView xml, TSheet& sheet) {
  const std::string bytes = rtl::ToUtf8(xml);
  rtl::TMemoryStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  TProtectedRangeList ranges;
  try {
    TXmlReader x(in, u"protectedRanges");
    int32_t depth = 0;
    while (x.Read()) {
      if (x.IsEndElement()) {
        if (--depth == 0) break;
        continue;
      }
      if (depth == 1) {
        if (x.LocalName() != u"protectedRange") return false;
        std::optional<TProtectedRange> range = ProtectedRangeOf(x);
        if (!range || (!x.IsEmptyElement() && !ReadProtectedRangeChildren(x, *range))) return false;
        ranges.push_back(std::move(*range));
        continue;  // its children, if any, were read to its end tag
      } else if (depth > 1) {
        return false;
      }
      if (!x.IsEmptyElement()) ++depth;
      if (depth == 0) break;
    }
  } catch (const EXlsxException&) {
    return false;
  }
  TProtectedRangeList& target = sheet.Protection->AllowEditRanges;
  target.insert(target.end(), ranges.begin(), ranges.end());
  return true;
}
