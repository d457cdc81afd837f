#include "app/CSVHelper.h"

#include <algorithm>
#include <exception>

#include "app/ParsedTransactionColumnNames.h"
#include "app/ParsedTransactionView.h"
#include "app/StringConstantsUI.h"
#include "app/utils_csv.h"
#include "app/utils_ui.h"
#include "rtl/FormatSettings.h"
#include "rtl/Paths.h"
#include "rtl/Streams.h"
#include "workbook/api/XlsFile.h"

namespace {

enum class TWriterKind { Text, Workbook, Clipboard };

struct TTargetInfo {
  UStringView Caption;
  TWriterKind Writer;
  UStringView Hint;
  UStringView NameSuffix;
  UStringView Extension;
};

constexpr UStringView kCSVExtension = u".CSV";

constexpr TTargetInfo kTargets[kCSVTargetCount] = {
    {u"Regular CSV", TWriterKind::Text, u"", u"", kCSVExtension},
    {u"XLSX Excel", TWriterKind::Workbook, u"", u"", u".xlsx"},
    {u"XLS Excel", TWriterKind::Workbook, u"", u"", u".xls"},
    {u"CSV Quickbooks Online", TWriterKind::Text, sHintQuickbooksOnline, u"-qbo", kCSVExtension},
    {u"CSV Xero", TWriterKind::Text, sHintXero, u"-xero", kCSVExtension},
    {u"Quicken Mac (CSV Mint)", TWriterKind::Text, sHintMint, u"-mint", kCSVExtension},
    {u"POSH", TWriterKind::Text, u"", u"-posh", kCSVExtension},
    {u"Clipboard", TWriterKind::Clipboard, sHintClipboard, u"", u""},
};

const TTargetInfo* FindTarget(uint8_t id) { return id < kCSVTargetCount ? &kTargets[id] : nullptr; }

void AppendJoined(UString& line, const rtl::TStringList& values, char16_t separator) {
  for (size_t i = 0; i < values.Count(); ++i) {
    if (i > 0) line.push_back(separator);
    line += PrepareCSVValue(values[i], separator);
  }
}

rtl::TStringList HeaderOf(uint8_t target) {
  switch (target) {
    case ctMint:
      return TParsedTransactionView::MintHeader();
    case ctQuickbooksOnline:
      return TParsedTransactionView::QBHeader();
    case ctXero:
      return TParsedTransactionView::XeroHeader();
    case ctPOSH:
      return TParsedTransactionView::POSHHeader();
    default:
      return TParsedTransactionView::Header();
  }
}

rtl::TStringList RowOf(uint8_t target, const TParsedTransaction& T) {
  switch (target) {
    case ctMint:
      return TParsedTransactionView::MintRow(T);
    case ctQuickbooksOnline:
      return TParsedTransactionView::QBRow(T);
    case ctXero:
      return TParsedTransactionView::XeroRow(T);
    case ctPOSH:
      return TParsedTransactionView::POSHRow(T);
    default:
      return TParsedTransactionView::Row(T, true);
  }
}

char16_t SeparatorOf(uint8_t target) { return target == ctClipboard ? u'\t' : u','; }

/// The output date format (letters D, M, Y in either case, other characters quoted) in the
/// workbook's own notations: as a pattern of its date reader (reader true: d, M, y, other
/// characters quoted so that they must stand in the text as written) or as a number format (d, m,
/// y, other characters escaped), so that a date cell shows the date as the output writes it.
UString WorkbookDateFormat(UStringView outputFormat, bool reader) {
  UString result;
  bool quoted = false;
  for (const char16_t c : outputFormat) {
    if (c == u'"') {
      quoted = !quoted;
      result.push_back(c);
    } else if (quoted) {
      result.push_back(c);
    } else if (c == u'D' || c == u'd') {
      result.push_back(u'd');
    } else if (c == u'M' || c == u'm') {
      result.push_back(reader ? u'M' : u'm');
    } else if (c == u'Y' || c == u'y') {
      result.push_back(u'y');
    } else if (reader) {
      result += u'"';
      result.push_back(c);
      result += u'"';
    } else {
      result.push_back(u'\\');
      result.push_back(c);
    }
  }
  if (quoted) result.push_back(u'"');
  return result;
}

/// Amounts and dates are written as texts and read back by the workbook engine, which reads with
/// the user's culture. For the length of one workbook write the culture reads "." as the decimal
/// mark and knows no thousands separator, so "1234.50" is 1234.5 also where "." groups thousands.
class TWorkbookNumberScope {
 public:
  TWorkbookNumberScope() : pinned_(Pinned()) {}

 private:
  static rtl::TFormatSettings Pinned() {
    rtl::TFormatSettings settings = rtl::PlatformFormatSettings();
    settings.DecimalSeparator = u'.';
    settings.ThousandSeparator = 0;
    return settings;
  }
  rtl::ScopedFormatSettings pinned_;
};

void WriteWorkbook(uint8_t CSVTarget, TTransactionList tlist, UStringView filename) {
  const TWorkbookNumberScope numbers;
  TXlsFile xls;
  xls.NewFile(1);

  // Row 1: the captions; the typed columns are noted by position.
  const rtl::TStringList& header = TParsedTransactionView::Header();
  const rtl::TStringList typedCaptions = TParsedTransactionView::DateAmountColumns();
  std::vector<bool> typed(header.Count(), false);
  int32_t dateColumn = -1;
  for (size_t i = 0; i < header.Count(); ++i) {
    const auto col = static_cast<int32_t>(i + 1);
    xls.SetCellFromHtml(1, col, header[i]);
    typed[i] = typedCaptions.IndexOf(header[i]) >= 0;
    if (header[i] == colDate) dateColumn = col;
  }

  // Dates are read with the pattern they are written in, never by the culture's day order, and
  // their cells show them in that pattern.
  const UString& outputDate = TParsedTransactionView::OutputDateFormat();
  const UString datePatterns[] = {WorkbookDateFormat(outputDate, true)};
  TVzFormat dateFormat = xls.GetDefaultFormat();
  dateFormat.Format = WorkbookDateFormat(outputDate, false);
  const int32_t dateXf = xls.AddFormat(dateFormat);
  int32_t wrapXf = -1;  // text with line breaks shows them

  rtl::TStringList values;
  int32_t row = 1;
  for (const TParsedTransaction* T : tlist) {
    if (T == nullptr) continue;
    ++row;
    TParsedTransactionView::Row(*T, true, values);
    for (size_t i = 0; i < values.Count() && i < typed.size(); ++i) {
      const UString& value = values[i];
      // Empty values stay empty cells; a date the statement did not give is one of them.
      if (value.empty()) continue;
      const auto col = static_cast<int32_t>(i + 1);
      if (typed[i]) {
        xls.SetCellFromString(xls.Get_ActiveSheet(), row, col, TRichString(value),
                              col == dateColumn ? dateXf : -1, datePatterns);
      } else if (value.find(u'\n') != UString::npos) {
        // Payees, categories and notes are plain text: "&", "<" and runs of blanks stay as
        // they are.
        if (wrapXf < 0) {
          TVzFormat wrap = xls.GetDefaultFormat();
          wrap.WrapText = true;
          wrapXf = xls.AddFormat(wrap);
        }
        xls.SetCellValue(row, col, value, wrapXf);
      } else {
        xls.SetCellValue(row, col, value, -1);
      }
    }
  }

  // Written beside the target and renamed over it when complete: a failed save leaves no file
  // and any old file as it was.
  xls.Set_ReplaceExistingFiles(true);
  xls.Save(UString(filename), CSVTarget == ctXLSExcel ? TFileFormats::Xls : TFileFormats::Xlsx);
}

}  // namespace

TDecimalPointScope::TDecimalPointScope() : saved_(rtl::PlatformFormatSettings().DecimalSeparator) {
  rtl::PlatformFormatSettings().DecimalSeparator = u'.';
}

TDecimalPointScope::~TDecimalPointScope() {
  rtl::PlatformFormatSettings().DecimalSeparator = saved_;
}

void TCSVHelper::FillCSVTargets(rtl::TStringList* list) {
  if (list == nullptr) return;
  list->Clear();
  for (const TTargetInfo& target : kTargets) list->Add(UString(target.Caption));
}

UString TCSVHelper::CSVTargetCaption(uint8_t CSVTarget) {
  const TTargetInfo* target = FindTarget(CSVTarget);
  return target != nullptr ? UString(target->Caption) : UString();
}

UString TCSVHelper::CSVTargetHint(uint8_t CSVTarget) {
  const TTargetInfo* target = FindTarget(CSVTarget);
  return target != nullptr ? UString(target->Hint) : UString();
}

bool TCSVHelper::SaveCSV(uint8_t CSVTarget, TTransactionList list, bool ShowInfo,
                         UStringView aFileName, bool OpenAfterSave) {
  if (ExceedsXlsRows(CSVTarget, list)) {
    TPlatformUI::ShowMessage(sXlsRowLimit);
    return false;
  }
  const bool ok = CreateCSV(CSVTarget, list, aFileName, rtl::TextEncoding::Ansi);
  if (!ok) {
    TPlatformUI::ShowMessage(CSVTarget == ctClipboard ? sCannotCopyToClipboard
                                                      : sCannotSaveToThisFile);
    return false;
  }
  if (OpenAfterSave && CSVTarget != ctClipboard) TPlatformUI::OpenFile(aFileName);
  if (ShowInfo) {
    const UString hint = CSVTargetHint(CSVTarget);
    if (!hint.empty()) TPlatformUI::ShowMessage(hint);
  }
  return true;
}

bool TCSVHelper::CreateCSV(uint8_t CSVTarget, TTransactionList tlist, UStringView filename,
                           rtl::TextEncoding encoding) {
  const TTargetInfo* target = FindTarget(CSVTarget);
  if (target == nullptr) return false;
  if (target->Writer == TWriterKind::Workbook) return CreateExcel(CSVTarget, tlist, filename);
  try {
    const UString text = CSVText(CSVTarget, tlist);
    if (target->Writer == TWriterKind::Clipboard) return TPlatformUI::CopyToClipboard(text);
    if (filename.empty()) return false;
    rtl::WriteFileAtomically(rtl::ToPath(filename), rtl::EncodeText(text, encoding));
    return true;
  } catch (const std::exception&) {
    // A full disk, a folder without write access, a vanished folder: the user is told by SaveCSV
    // and the old file, if any, is still there.
    return false;
  }
}

UString TCSVHelper::CSVText(uint8_t CSVTarget, TTransactionList tlist) {
  const TTargetInfo* target = FindTarget(CSVTarget);
  if (target == nullptr || target->Writer == TWriterKind::Workbook) return {};
  const TDecimalPointScope decimalPoint;
  const char16_t separator = SeparatorOf(CSVTarget);
  rtl::TStringList lines;
  UString headerLine;
  AppendJoined(headerLine, HeaderOf(CSVTarget), separator);
  lines.Add(std::move(headerLine));
  for (const TParsedTransaction* T : tlist) {
    if (T != nullptr) TransactionToCSV(CSVTarget, *T, lines, separator);
  }
  size_t length = 0;
  for (const UString& line : lines.Items()) length += line.size() + 1;
  UString text;
  text.reserve(length);
  for (const UString& line : lines.Items()) {
    text += line;
    text.push_back(u'\n');
  }
  return text;
}

bool TCSVHelper::ExceedsXlsRows(uint8_t CSVTarget, TTransactionList tlist) {
  if (CSVTarget != ctXLSExcel) return false;
  const auto written = std::count_if(tlist.begin(), tlist.end(),
                                     [](const TParsedTransaction* T) { return T != nullptr; });
  return written > kXlsMaxTransactions;
}

bool TCSVHelper::CreateExcel(uint8_t CSVTarget, TTransactionList tlist, UStringView filename) {
  if (CSVTarget != ctXLSXExcel && CSVTarget != ctXLSExcel) return false;
  if (filename.empty()) return false;
  // Refused before anything is written: the engine would fail only at the save.
  if (ExceedsXlsRows(CSVTarget, tlist)) return false;
  try {
    WriteWorkbook(CSVTarget, tlist, filename);
    return true;
  } catch (...) {
    // Any failure of the engine or the file system: SaveCSV says "Cannot save to this file".
    return false;
  }
}

void TCSVHelper::TransactionToCSV(uint8_t CSVTarget, const TParsedTransaction& T,
                                  rtl::TStringList& lines, char16_t c) {
  UString line;
  AppendJoined(line, RowOf(CSVTarget, T), c);
  lines.Add(std::move(line));
}

TOutputNameProposal TCSVHelper::ProposeOutputName(uint8_t CSVTarget, UStringView edFileName) {
  TOutputNameProposal proposal;
  const TTargetInfo* target = FindTarget(CSVTarget);
  proposal.Extension = target != nullptr && !target->Extension.empty() ? UString(target->Extension)
                                                                       : UString(kCSVExtension);
  proposal.InitialDir = rtl::ExtractFilePath(edFileName);

  const UString inputName = rtl::ExtractFileName(edFileName);
  const UString inputExt = rtl::ExtractFileExt(inputName);
  const UString base = inputName.substr(0, inputName.size() - inputExt.size());
  UString suffix;
  if (target != nullptr && !target->NameSuffix.empty() && !rtl::Contains(base, target->NameSuffix))
    suffix = UString(target->NameSuffix);
  if (suffix.empty() && rtl::UpperCaseAscii(inputExt) == rtl::UpperCaseAscii(proposal.Extension))
    suffix = u"-new";
  // The extension is appended, not swapped in: a base such as "june.2021" keeps its dot.
  proposal.FileName = base + suffix + proposal.Extension;
  proposal.Filter = u"(*" + proposal.Extension + u")|*" + proposal.Extension;
  return proposal;
}

UString TCSVHelper::FinalOutputName(uint8_t CSVTarget, UStringView chosen) {
  const TTargetInfo* target = FindTarget(CSVTarget);
  const UString ext = target != nullptr && !target->Extension.empty() ? UString(target->Extension)
                                                                      : UString(kCSVExtension);
  if (rtl::SameTextAscii(rtl::ExtractFileExt(chosen), ext)) return UString(chosen);
  return rtl::ChangeFileExt(chosen, ext);
}
