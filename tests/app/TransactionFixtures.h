#pragma once
// Small statement lines for the converter's tests.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "parsing/ParsedTransaction.h"
#include "rtl/DateTime.h"

namespace app_test {

inline TDate MakeDate(int year, int month, int day) {
  rtl::TDateTime date = 0;
  EXPECT_TRUE(rtl::TryEncodeDate(year, month, day, date));
  return date;
}

/// A detached transaction with the fields the layouts read most.
inline std::unique_ptr<TParsedTransaction> MakeTransaction(int row, TDate date, double amount,
                                                           UStringView payee = u"",
                                                           UStringView memo = u"") {
  auto T = std::make_unique<TParsedTransaction>();
  T->SetRow(row);
  T->SetDate(date);
  T->SetAmount(amount);
  if (!payee.empty()) T->SetPayee(payee);
  if (!memo.empty()) T->SetMemo(memo);
  return T;
}

/// Owns transactions and hands the writers the non-owning list they take.
struct TransactionSet {
  std::vector<std::unique_ptr<TParsedTransaction>> owned;
  std::vector<TParsedTransaction*> list;

  TParsedTransaction& Add(std::unique_ptr<TParsedTransaction> T) {
    list.push_back(T.get());
    owned.push_back(std::move(T));
    return *list.back();
  }
};

}  // namespace app_test
