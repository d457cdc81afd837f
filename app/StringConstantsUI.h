#pragma once
// Fixed texts the converter shows to the user: writer failures and the first-use hints of the
// output targets.

#include "rtl/UString.h"

/// Shown when an output file cannot be written (any target that writes a file).
inline constexpr UStringView sCannotSaveToThisFile = u"Cannot save to this file";
/// Shown when more transactions are to go to the "XLS Excel" target than its sheet has rows for.
inline constexpr UStringView sXlsRowLimit =
    u"Cannot save to this file: the XLS format holds at most 65,535 transactions (65,536 rows "
    u"with the header). Choose \"XLSX Excel\", which has no such limit.";
/// Shown when the clipboard refuses the converted text or there is no clipboard to write to.
inline constexpr UStringView sCannotCopyToClipboard = u"Cannot copy to clipboard";
/// Shown by the statement loaders when a file cannot be read.
inline constexpr UStringView sCannotOpenTheFile =
    u"Cannot open the file. If you have it opened in Excel, please close there and try again.";

/// First-use hints, one per target that has one.
inline constexpr UStringView sHintQuickbooksOnline =
    u"Open QB Online, Click Transactions, Import transactions, Import from other sources.";
inline constexpr UStringView sHintXero = u"Open Xero and import the CSV file.";
inline constexpr UStringView sHintMint =
    u"Copy CSV file to your Mac, start Quicken 2015+ for Mac and select "
    u"File->Import->Mint.com (CSV)";
inline constexpr UStringView sHintClipboard =
    u"Switch to Excel or other spreadhseet software and click Paste or CTRL+V on PC or Command+V "
    u"on Mac.";
