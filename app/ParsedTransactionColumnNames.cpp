/*
 * Keeps two lookups by column caption: a fixed table of widths and alignments, and one
 * process-wide record of where the regular columns stand in the header list. The record starts
 * with every role at kNoColumn and is filled by searching a header for each caption. Readers get a
 * const reference to that same record, so they must have the header built before they compare
 * positions. The attribute lookup has no such order, as its table is constant.
 */
#include "app/ParsedTransactionColumnNames.h"

#include <utility>

namespace {

struct TCaptionAttributes {
  UStringView caption;
  int width;
  bool rightAligned;
};

// Widths are in units of 13 pixels, so the 7 of the date column stands for 91. A caption without
// an entry here gets the caller's fallback.
constexpr TCaptionAttributes kAttributeTable[] = {
    {colRowNumber, 5, true},     {colDate, 7, false},          {colAmount, 7, true},
    {colDebit, 7, true},         {colCredit, 7, true},         {colPayee, 11, false},
    {colCategory, 10, false},    {colNotes, 12, false},        {colSplits[0], 10, true},
    {colSplits[1], 10, true},    {colSplits[2], 10, true},     {colSplits[3], 10, true},
    {colSplits[4], 10, true},    {colSplits[5], 10, true},     {colSplits[6], 10, true},
    {colSplits[7], 10, true},    {colNameType, 11, false},     {colMemo, 12, false},
    {colDescription, 12, false}, {colCheckNum, 12, false},     {colUniqueTransID, 12, false},
    {colAccountName, 12, false}, {colAccountType, 12, false},  {colAccountNumber, 12, false},
    {colBalance, 12, true},      {colAddress, 10, false},      {colAddress2, 10, false},
    {colCleared, 10, false},     {colReimburse, 10, false},    {colInvestmentAction, 10, false},
    {colSecurityID, 10, false},  {colSecurityName, 10, false}, {colTicker, 10, false},
    {colInitiated, 10, false},   {colSettleDate, 10, false},   {colTradeDate, 10, false},
    {colCurrency, 10, false},    {colBankID, 10, false},       {colDebitCredit, 10, false},
    {colPrice, 10, true},        {colRate, 10, true},          {colQuantity, 10, true},
    {colCommission, 10, true},
};

TParsedColumnIndexes& Indexes() {
  static TParsedColumnIndexes indexes;
  return indexes;
}

// The search stops before index 255, so a found position fits the byte and can't be mistaken for
// kNoColumn. The first of two equal captions wins.
uint8_t PositionOf(const rtl::TStringList& header, UStringView caption) {
  for (size_t i = 0; i < header.Count() && i < kNoColumn; ++i) {
    if (header[i] == caption) return static_cast<uint8_t>(i);
  }
  return kNoColumn;
}

}  // namespace

TParsedColumnAttributes ParsedColumnAttributes(int Width, bool RightAligned) {
  TParsedColumnAttributes result;
  result.RightAligned = RightAligned;
  result.Width = Width;
  return result;
}

TParsedColumnAttributes GetParsedColumnAttributes(UStringView name,
                                                  TParsedColumnAttributes fallback) {
  for (const TCaptionAttributes& entry : kAttributeTable) {
    if (entry.caption == name) return ParsedColumnAttributes(entry.width, entry.rightAligned);
  }
  return fallback;
}

const TParsedColumnIndexes& ParsedColumnIndexes() { return Indexes(); }

// Assigns every role, found or not, so no position from an earlier header survives. With the
// regular header Row becomes 0, Date 1 and the splits 8 to 15.
void SetParsedColumnIndexes(const rtl::TStringList& header) {
  TParsedColumnIndexes& indexes = Indexes();
  indexes.Row = PositionOf(header, colRowNumber);
  indexes.Date = PositionOf(header, colDate);
  indexes.Amount = PositionOf(header, colAmount);
  indexes.Debit = PositionOf(header, colDebit);
  indexes.Credit = PositionOf(header, colCredit);
  indexes.Payee = PositionOf(header, colPayee);
  indexes.Category = PositionOf(header, colCategory);
  indexes.Notes = PositionOf(header, colNotes);
  for (size_t i = 0; i < colSplits.size(); ++i) indexes.Split[i] = PositionOf(header, colSplits[i]);
}
