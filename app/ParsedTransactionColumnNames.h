#pragma once
// The column vocabulary shared by the transaction grid, the column mapping panel and the regular
// outputs: the captions, their widths and alignment, and the position of every regular column.

#include <array>
#include <cstdint>

#include "rtl/StringList.h"
#include "rtl/UString.h"

// The sixteen regular columns, in the order the grid and the regular outputs show them.
inline constexpr UStringView colRowNumber = u"Row #";
inline constexpr UStringView colDate = u"Date";
inline constexpr UStringView colAmount = u"Amount";
inline constexpr UStringView colDebit = u"Debit";
inline constexpr UStringView colCredit = u"Credit";
inline constexpr UStringView colPayee = u"Name (Payee/r)";
inline constexpr UStringView colCategory = u"Category";
inline constexpr UStringView colNotes = u"Notes";
inline constexpr std::array<UStringView, 8> colSplits = {
    u"Split 1", u"Split 2", u"Split 3", u"Split 4", u"Split 5", u"Split 6", u"Split 7", u"Split 8"};

// Further captions the attribute table and the output layouts know.
inline constexpr UStringView colNameType = u"Name Type";
inline constexpr UStringView colMemo = u"Memo";
inline constexpr UStringView colDescription = u"Description";
inline constexpr UStringView colCheckNum = u"Doc/Check #";
inline constexpr UStringView colUniqueTransID = u"Unique Trans. ID";
inline constexpr UStringView colAccountName = u"Account Name";
inline constexpr UStringView colAccountType = u"Account Type";
inline constexpr UStringView colAccountNumber = u"Account #";
inline constexpr UStringView colBalance = u"Balance";
inline constexpr UStringView colAddress = u"Address";
inline constexpr UStringView colAddress2 = u"Address2";
inline constexpr UStringView colCleared = u"Cleared";
inline constexpr UStringView colReimburse = u"Reimburse";
inline constexpr UStringView colInvestmentAction = u"Investment Action";
inline constexpr UStringView colSecurityID = u"Security ID";
inline constexpr UStringView colSecurityName = u"Security Name";
inline constexpr UStringView colTicker = u"Ticker";
inline constexpr UStringView colInitiated = u"Initiated";
inline constexpr UStringView colSettleDate = u"Settle Date";
inline constexpr UStringView colTradeDate = u"Trade Date";
inline constexpr UStringView colCurrency = u"Currency";
inline constexpr UStringView colBankID = u"Bank ID";
inline constexpr UStringView colDebitCredit = u"DEBIT/CREDIT";
inline constexpr UStringView colPrice = u"Price";
inline constexpr UStringView colRate = u"Rate";
inline constexpr UStringView colQuantity = u"Quantity of Shares";
inline constexpr UStringView colCommission = u"Commission";
inline constexpr UStringView colWithdrawal = u"Withdrawal";
inline constexpr UStringView colDeposit = u"Deposit";

/// Width and alignment of a column caption. Widths count units of kColumnWidthUnitPixels.
struct TParsedColumnAttributes {
  bool RightAligned = false;
  int Width = 0;
};

inline constexpr int kColumnWidthUnitPixels = 13;

/// Fills the record.
TParsedColumnAttributes ParsedColumnAttributes(int Width, bool RightAligned);

/// The width and alignment of a caption (compared exactly). A caption the vocabulary does not know
/// gives `fallback`.
TParsedColumnAttributes GetParsedColumnAttributes(UStringView name,
                                                  TParsedColumnAttributes fallback = {});

/// Position of a regular column's caption in the header list; kNoColumn for a role without one.
inline constexpr uint8_t kNoColumn = 255;

/// The column index variables: one position per column role.
struct TParsedColumnIndexes {
  uint8_t Row = kNoColumn;
  uint8_t Date = kNoColumn;
  uint8_t Amount = kNoColumn;
  uint8_t Debit = kNoColumn;
  uint8_t Credit = kNoColumn;
  uint8_t Payee = kNoColumn;
  uint8_t Category = kNoColumn;
  uint8_t Notes = kNoColumn;
  std::array<uint8_t, 8> Split = {kNoColumn, kNoColumn, kNoColumn, kNoColumn,
                                  kNoColumn, kNoColumn, kNoColumn, kNoColumn};
};

/// The positions as the regular header list set them (all kNoColumn before that list exists).
const TParsedColumnIndexes& ParsedColumnIndexes();

/// Records the position of every role's caption in header (roles without one get kNoColumn).
/// Called once by the view that builds the header list.
void SetParsedColumnIndexes(const rtl::TStringList& header);
