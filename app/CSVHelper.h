#pragma once
// The output writers: the list of output targets, the CSV and clipboard writers, and the proposed
// output file names.

#include <cstdint>
#include <span>

#include "app/utils_ui.h"
#include "parsing/ParsedTransaction.h"
#include "rtl/Encoding.h"
#include "rtl/StringList.h"
#include "rtl/UString.h"

/// Output target ids: each is the target's position in the list FillCSVTargets builds and the
/// index of the choice the user makes, and the text stored in the settings' list of used targets.
enum TCSVTarget : uint8_t {
  ctRegularCSV = 0,
  ctXLSXExcel = 1,
  ctXLSExcel = 2,
  ctQuickbooksOnline = 3,
  ctXero = 4,
  ctMint = 5,
  ctPOSH = 6,
  ctClipboard = 7,
};
inline constexpr int kCSVTargetCount = 8;
/// The most transactions the "XLS Excel" target holds: its sheet has 65,536 rows, one of them
/// the header.
inline constexpr int kXlsMaxTransactions = 65535;

/// The transactions to write, in output order; the writers never own or change them.
using TTransactionList = std::span<TParsedTransaction* const>;

/// The writers. Never instantiated: class functions only.
class TCSVHelper {
 public:
  TCSVHelper() = delete;

  /// Replaces list's content (when given) with the eight target captions in id order.
  static void FillCSVTargets(rtl::TStringList* list);
  /// The caption of a target id; empty for an unknown id.
  static UString CSVTargetCaption(uint8_t CSVTarget);
  /// The hint shown after the first successful use of a target; empty when it has none.
  static UString CSVTargetHint(uint8_t CSVTarget);

  /// Writes the target and talks to the user. On success: opens aFileName with its default
  /// application when OpenAfterSave (never for the clipboard), then shows the target's first-use
  /// hint when ShowInfo. On failure: shows "Cannot save to this file" (file targets) or "Cannot
  /// copy to clipboard", opens nothing and shows no hint. Returns whether the output was written;
  /// never raises.
  static bool SaveCSV(uint8_t CSVTarget, TTransactionList list, bool ShowInfo,
                      UStringView aFileName, bool OpenAfterSave);

  /// Writes the header line and one line per transaction in the target's layout: to filename in
  /// `encoding` for the CSV targets ("," between values, LF after each line, no byte-order mark;
  /// a character the encoding cannot hold becomes '?'), or to the clipboard (TAB between values)
  /// for ctClipboard. Workbook targets go to CreateExcel. The file is written to a temporary file
  /// beside it and renamed over it when complete, so a failed write leaves any old file as it was.
  /// Amounts carry '.' as decimal separator whatever the locale: the process-wide separator is
  /// pinned for the call and restored in every case. Returns false when the output could not be
  /// written or the target is unknown; never raises.
  static bool CreateCSV(uint8_t CSVTarget, TTransactionList tlist, UStringView filename,
                        rtl::TextEncoding encoding);
  /// True for the "XLS Excel" target given more than kXlsMaxTransactions transactions (null
  /// entries are not written and do not count); SaveCSV then says so instead of saving.
  static bool ExceedsXlsRows(uint8_t CSVTarget, TTransactionList tlist);

  /// The text CreateCSV writes for a CSV or clipboard target, each line ended by LF ("" for the
  /// workbook targets and unknown ids). Pins the decimal separator like CreateCSV.
  static UString CSVText(uint8_t CSVTarget, TTransactionList tlist);

  /// Writes a workbook target (ctXLSXExcel as XLSX, ctXLSExcel as XLS) from the empty template:
  /// the captions in row 1, one row per transaction below. The cells of the date and amount
  /// columns are typed values: amounts read with "." as decimal mark and no thousands separator
  /// whatever the culture, dates with the output date format (and shown in it); every other cell
  /// is the text exactly as in the grid; a transaction without a date has an empty date cell.
  /// The "XLS Excel" target refuses more than kXlsMaxTransactions transactions. The file is written
  /// beside the target and renamed over it when complete. Returns false, with no new file and any
  /// old one as it was, when anything fails; never raises.
  static bool CreateExcel(uint8_t CSVTarget, TTransactionList tlist, UStringView filename);

  /// Appends the line of one transaction in the target's layout, values separated by c.
  static void TransactionToCSV(uint8_t CSVTarget, const TParsedTransaction& T,
                               rtl::TStringList& lines, char16_t c);

  /// The output name offered for a file target when the input is edFileName: the input's base name
  /// plus "-qbo", "-xero", "-mint" or "-posh" (unless the base already holds it), or "-new" when
  /// no suffix applies and the input already has the target's extension, then ".CSV", ".xlsx" or
  /// ".xls". Not meaningful for the clipboard.
  static TOutputNameProposal ProposeOutputName(uint8_t CSVTarget, UStringView edFileName);
  /// The name to write after the user chose `chosen` in the save dialog: chosen with its extension
  /// replaced by the target's, except that an extension equal to the target's ignoring case is
  /// kept, so the file written is the one the user confirmed.
  static UString FinalOutputName(uint8_t CSVTarget, UStringView chosen);
};

/// Sets the process-wide decimal separator to '.' for its lifetime and restores the previous one
/// when it ends, also when an exception passes through.
class TDecimalPointScope {
 public:
  TDecimalPointScope();
  ~TDecimalPointScope();
  TDecimalPointScope(const TDecimalPointScope&) = delete;
  TDecimalPointScope& operator=(const TDecimalPointScope&) = delete;

 private:
  char16_t saved_;
};
