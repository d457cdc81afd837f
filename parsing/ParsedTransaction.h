#pragma once
// The statement model every conversion produces and consumes: one TParsedTransaction per
// statement line, each attached to a TParsedAccount of the process-wide account list, and the
// process-wide registry of investment securities.
//
// Ownership: whoever creates transactions owns them (the main window keeps them in an owning
// list). An account only refers to its transactions, but frees the ones still attached when it is
// destroyed, so the owner of a transaction list frees its transactions before the accounts go
// (ResetStatementModel, or process end). Split parts are owned by their parent transaction and
// never belong to an account.
//
// Process-wide state: the account list and the securities registry. Tests call
// ResetStatementModel() between files to start from an empty model.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "rtl/TextLines.h"
#include "rtl/UString.h"

/// A text kept in 8 bytes: up to 3 code units in place, a stretch of a statement's shared text
/// kept as its place there (see TParsedTransaction::SetTextSource), or a longer one on the heap at
/// its exact length. It reads back as a string of its own, since a stretch of a text held at 8
/// bits a character has no UTF-16 units to view. A statement holds millions of the texts every row
/// fills, so this saves the text object's own size and the heap block of every text that is short
/// or a stretch of the statement; the shared text itself is named once by the transaction, not by
/// each of its texts.
class TPackedText {
 public:
  TPackedText() = default;
  ~TPackedText() { Release(); }
  TPackedText(const TPackedText&) = delete;
  TPackedText& operator=(const TPackedText&) = delete;

  /// The text. `source` is the shared text it was assigned from (used only when the text is a
  /// stretch of it).
  UString Value(const rtl::TCompactText* source) const {
    const uint64_t bits = Bits();
    if ((bits & kTagMask) == kViewTag) return source->Copy(StretchStart(bits), StretchLength(bits));
    return UString(OwnView(bits));
  }
  /// The text as a view: of this text's own units, of `source`'s when it is held as UTF-16, or of
  /// the stretch widened into `buffer`; valid until this text or `buffer` changes.
  UStringView View(const rtl::TCompactText* source, UString& buffer) const {
    const uint64_t bits = Bits();
    if ((bits & kTagMask) == kViewTag)
      return source->Stretch(StretchStart(bits), StretchLength(bits), buffer);
    return OwnView(bits);
  }
  /// True when the text is `v` (read where it lies, without a copy).
  bool Equals(UStringView v, const rtl::TCompactText* source) const {
    const uint64_t bits = Bits();
    if ((bits & kTagMask) == kViewTag)
      return source->StretchEquals(StretchStart(bits), StretchLength(bits), v);
    return OwnView(bits) == v;
  }
  /// Stores `v`, which may be a view of this text itself. A text longer than the place inside
  /// that is a stretch of `source` (lies in its UTF-16 units, or in a line of it widened under a
  /// TParsedTransaction::TWidenedLine) is kept as its place there, so Value must then be given
  /// `source` while this text lasts (or it is assigned again first); any other text is copied.
  void Assign(UStringView v, const rtl::TCompactText* source = nullptr);
  /// True when the text is a stretch of a shared text rather than a copy.
  bool IsView() const { return (Bits() & kTagMask) == kViewTag; }

  /// The furthest start and the longest length a stretch is kept as; a text beyond them is copied.
  static constexpr uint64_t kMaxViewStart = 0xFFFFFFFF;
  static constexpr uint64_t kMaxViewLength = (uint64_t{1} << 30) - 1;

 private:
  // The 8 bytes read as one number whose low two bits tell the kind. A heap text is the address of
  // a block holding its length and then its units (blocks from operator new are aligned, so those
  // bits are free; 0 is the empty text); a stretch holds its start in bits 2 to 33 and its length
  // in bits 34 to 63; a text in place holds its length in bits 2 and 3 and its units in units 1
  // to 3.
  static constexpr uint64_t kTagMask = 3;
  static constexpr uint64_t kHeapTag = 0;
  static constexpr uint64_t kViewTag = 1;
  static constexpr uint64_t kInPlaceTag = 2;
  static constexpr size_t kInPlace = 3;
  uint64_t Bits() const {
    uint64_t bits = 0;
    std::memcpy(&bits, units_, sizeof bits);
    return bits;
  }
  void SetBits(uint64_t bits) { std::memcpy(units_, &bits, sizeof bits); }
  static size_t StretchStart(uint64_t bits) { return (bits >> 2) & kMaxViewStart; }
  static size_t StretchLength(uint64_t bits) { return bits >> 34; }
  /// The text when it is not a stretch: on the heap or in place.
  UStringView OwnView(uint64_t bits) const {
    if ((bits & kTagMask) == kHeapTag) return bits == 0 ? UStringView() : HeapView(bits);
    return UStringView(units_ + 1, (bits >> 2) & 3);
  }
  static UStringView HeapView(uint64_t bits) {
    const auto* block = reinterpret_cast<const unsigned char*>(static_cast<uintptr_t>(bits));
    uint64_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return UStringView(reinterpret_cast<const char16_t*>(block + sizeof size), size);
  }
  void Release();
  alignas(8) char16_t units_[4] = {};
};
static_assert(std::endian::native == std::endian::little, "TPackedText keeps its units in place");

/// Date-time number: days since 30 December 1899, time of day as fraction; 0 means no date.
using TDate = double;

class TParsedAccount;

/// An investment security held in the process-wide registry.
class TSecurity {
 public:
  UString ID;
  UString TypeID;
  UString Name;
  UString Ticker;
};

/// The securities registry: an ordered keyed list that owns its securities. Keys compare with
/// letter case ignored in every script (full Unicode upper-casing), although the name keys
/// themselves are upper-cased a to z only; the first entry under a key wins, insertion order is
/// kept (the positions serve as security ids).
class TSecurityRegistry {
 public:
  size_t Count() const { return items_.size(); }
  const UString& Key(size_t index) const { return items_[index].first; }
  TSecurity* Object(size_t index) const { return items_[index].second.get(); }
  /// The first security registered under `key` (case ignored), or nullptr.
  TSecurity* Find(UStringView key) const;
  /// Appends a security under `key` and returns it (kept even when the key already exists).
  TSecurity* Add(UString key, std::unique_ptr<TSecurity> security);

 private:
  std::vector<std::pair<UString, std::unique_ptr<TSecurity>>> items_;
  std::map<UString, size_t> index_;  // fully upper-cased key -> first position
};

/// The registry, created on the first call; lives until ResetStatementModel().
TSecurityRegistry& Securities();
/// True when Securities() has been called since the last reset.
bool SecuritiesExist();
/// Registers (or updates) a security by its id: key = upper-cased TypeID + ":" + ID, an empty
/// TypeID standing for "INTERNAL". A new entry's ID becomes its 0-based position; found or new,
/// its name and ticker are replaced.
void RegisterSecurityLookup(UStringView ID, UStringView TypeID, UStringView Name,
                            UStringView Ticker);

/// The process-wide account list, in creation order. It does not own the accounts; they are freed
/// by ResetStatementModel() (or one by one with `delete`).
const std::vector<TParsedAccount*>& AccountList();

/// Frees the securities registry, then every account (the last first, each freeing the
/// transactions still attached to it), leaving an empty model. Free your own transaction lists
/// before calling it. Tests call it between statements; the program at shutdown.
void ResetStatementModel();

/// One statement line with its raw texts and parsed values.
class TParsedTransaction {
 public:
  /// A detached transaction: everything cleared, Rate 1.0.
  TParsedTransaction();
  /// A transaction that joins `anAccount` (when not null).
  explicit TParsedTransaction(TParsedAccount* anAccount);
  /// A transaction that joins the account of that label (found or created, see AssignAccount).
  TParsedTransaction(UStringView anAccountLabel, UStringView AFileName);
  /// Frees the split parts and leaves the account (whose dates are then recomputed).
  ~TParsedTransaction();
  TParsedTransaction(const TParsedTransaction&) = delete;
  TParsedTransaction& operator=(const TParsedTransaction&) = delete;

  /// Transactions are carved from large blocks of their own rather than taken from the heap one by
  /// one: a statement holds a million, and the heap's header and bookkeeping per block would cost
  /// a twentieth of their memory and much of the time of reading them. The blocks go when the
  /// last transaction does.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;

  /// Destroys `t` without touching its account's dates; the account forgets the transaction.
  static void DestroyButKeepAccount(std::unique_ptr<TParsedTransaction> t);

  // Account attachment -------------------------------------------------------------------------
  /// Finds the first account of the process-wide list whose AccountLabel equals the label exactly
  /// (creating one for AFileName when none has it), moves the transaction there and marks it
  /// touched. Returns the account.
  TParsedAccount* AssignAccount(UStringView anAccountLabel, UStringView AFileName);
  /// Moves the transaction to A and marks it touched; with A null nothing changes. Returns A.
  TParsedAccount* SwitchAccount(TParsedAccount* A);
  TParsedAccount* GetAccount() const { return FAccount; }

  // Split parts ---------------------------------------------------------------------------------
  /// Adopts T as a split part (this becomes a split parent). Returns its index, -1 for null.
  int AddSplitTransaction(std::unique_ptr<TParsedTransaction> T);
  /// The split parts, in order (empty when there are none).
  const std::vector<std::unique_ptr<TParsedTransaction>>& GetSplit() const;
  /// SplitAmount of part `part` (0-based); 0 when out of range.
  double GetSplitAmounts(int part) const;
  /// RawCategory of part `part` (0-based); empty when out of range.
  UString GetSplitCategory(int part) const;

  /// The statement text the raw date, name and memo are taken from: those that are stretches of it
  /// are kept as their places in it instead of copies, and the text is kept while a transaction
  /// uses it. Texts kept as stretches of an earlier source are copied first.
  void SetTextSource(const rtl::TSharedText& text);

  /// While it lives, a raw date, name or memo set from a view of `widened`, the units of `text`
  /// from `start` on widened to UTF-16 (a line of a text held at 8 bits a character, as
  /// rtl::TTextLines::Line gives it), is kept as that stretch of `text` by a transaction whose
  /// text source is `text`, as a view of a text held as UTF-16 is. `widened` must not change while
  /// the scope lives; scopes nest, the innermost counts.
  class TWidenedLine {
   public:
    TWidenedLine(const rtl::TCompactText* text, size_t start, UStringView widened);
    ~TWidenedLine();
    TWidenedLine(const TWidenedLine&) = delete;
    TWidenedLine& operator=(const TWidenedLine&) = delete;
    /// The place in `text` of `v` when the innermost scope is of `text` and `v` lies in its line;
    /// SIZE_MAX otherwise.
    static size_t PlaceOf(UStringView v, const rtl::TCompactText* text);

   private:
    TWidenedLine* outer_;
    const rtl::TCompactText* text_;
    size_t start_;
    UStringView widened_;
  };

  // Flags ---------------------------------------------------------------------------------------
  void SetTouched() { FTouched = true; }
  void SetNotTouched() { FTouched = false; }
  bool GetTouched() const { return FTouched; }
  bool HasAmount() const { return FHasAmount; }
  bool HasCategory() const { return FHasCategory; }
  bool HasMemo() const { return FHasMemo; }
  bool HasCategoryOrMemo() const { return FHasCategory || FHasMemo; }
  /// True once a value that plain statement rows do not carry (an id, a reference, a memo or
  /// payee that differs from the raw text, ...) has given the transaction its rarely used part.
  bool HoldsExtras() const { return FExtras != nullptr; }

  // Plain properties ----------------------------------------------------------------------------
  int GetRow() const { return FRow; }
  void SetRow(int v) {
    FRow = v;
    SetTouched();
  }
  int GetId() const { return Extra().Id; }
  void SetId(int v) {
    SetExtraValue(&TExtras::Id, v);
    SetTouched();
  }
  UString GetRawDate() const { return FRawDate.Value(Source()); }
  void SetRawDate(UStringView v) {
    FRawDate.Assign(v, Source());
    SetTouched();
  }
  TDate GetDate() const { return FDate; }
  /// Also sets InitiatedDate while it is 0 and widens the account's date range.
  void SetDate(TDate v);
  TDate GetSettleDate() const { return Extra().SettleDate; }
  void SetSettleDate(TDate v) {
    SetExtraValue(&TExtras::SettleDate, v);
    SetTouched();
  }
  TDate GetTradeDate() const { return Extra().TradeDate; }
  void SetTradeDate(TDate v) {
    SetExtraValue(&TExtras::TradeDate, v);
    SetTouched();
  }
  TDate GetInitiatedDate() const { return FInitiatedDate; }
  void SetInitiatedDate(TDate v) {
    FInitiatedDate = v;
    SetTouched();
  }
  /// 0 unknown, 1 debit, 2 credit.
  int GetTransactionType() const { return FTransactionType; }
  void SetTransactionType(int v) {
    FTransactionType = v;
    SetTouched();
  }
  double GetAmountIn() const { return FAmountIn; }
  void SetAmountIn(double v) {
    FAmountIn = v;
    FHasAmount = true;
    SetTouched();
  }
  double GetAmountOut() const { return FAmountOut; }
  void SetAmountOut(double v) {
    FAmountOut = v;
    FHasAmount = true;
    SetTouched();
  }
  double GetRate() const { return Extra().Rate; }
  void SetRate(double v) {
    SetExtraValue(&TExtras::Rate, v);
    SetTouched();
  }
  int GetCategory() const { return Extra().Category; }
  void SetCategory(int v) {
    SetExtraValue(&TExtras::Category, v);
    SetTouched();
  }
  const UString& GetRawClass() const { return ExtraText(&TExtras::RawClass); }
  void SetRawClass(UStringView v) {
    SetExtraText(&TExtras::RawClass, UString(v));
    SetTouched();
  }
  const UString& GetParentClass() const { return ExtraText(&TExtras::ParentClass); }
  void SetParentClass(UStringView v) {
    SetExtraText(&TExtras::ParentClass, UString(v));
    SetTouched();
  }
  const UString& GetIIFType() const { return ExtraText(&TExtras::IIFType); }
  void SetIIFType(UStringView v) {
    SetExtraText(&TExtras::IIFType, UString(v));
    SetTouched();
  }
  const UString& GetRawTag() const { return ExtraText(&TExtras::RawTag); }
  /// Cleans the text and stores several tags separated by " /" ("a, b ,c" -> "a /b /c").
  void SetRawTag(UStringView v);
  const UString& GetInvItem() const { return ExtraText(&TExtras::InvItem); }
  void SetInvItem(UStringView v) {
    SetExtraText(&TExtras::InvItem, UString(v));
    SetTouched();
  }
  UString GetPayee() const {
    return FPayeeIsRawName ? FRawName.Value(Source()) : ExtraText(&TExtras::Payee);
  }
  /// Sets Payee and MappedPayee to the cleaned text.
  void SetPayee(UStringView v);
  UString GetRawName() const { return FRawName.Value(Source()); }
  /// The raw name without a copy where it can be: see TPackedText::View. For loops over many
  /// transactions, which pass one buffer to them all.
  UStringView GetRawName(UString& buffer) const { return FRawName.View(Source(), buffer); }
  void SetRawName(UStringView v);
  UString GetMappedPayee() const {
    return FMappedIsPayee ? GetPayee() : ExtraText(&TExtras::MappedPayee);
  }
  void SetMappedPayee(UStringView v);
  const UString& GetMappedCategory() const { return ExtraText(&TExtras::MappedCategory); }
  void SetMappedCategory(UStringView v) {
    SetExtraText(&TExtras::MappedCategory, UString(v));
    SetTouched();
  }
  const UString& GetNameType() const { return ExtraText(&TExtras::NameType); }
  void SetNameType(UStringView v);
  UString GetMemo() const {
    return FMemoIsRawMemo ? FRawMemo.Value(Source()) : ExtraText(&TExtras::Memo);
  }
  void SetMemo(UStringView v);
  UString GetRawMemo() const { return FRawMemo.Value(Source()); }
  /// The raw memo without a copy where it can be (see GetRawName with a buffer).
  UStringView GetRawMemo(UString& buffer) const { return FRawMemo.View(Source(), buffer); }
  void SetRawMemo(UStringView v);
  const UString& GetReference() const { return ExtraText(&TExtras::Reference); }
  void SetReference(UStringView v);
  const UString& GetReference2() const { return ExtraText(&TExtras::Reference2); }
  void SetReference2(UStringView v);
  int GetAlreadyAdded() const { return Extra().AlreadyAdded; }
  void SetAlreadyAdded(int v) {
    SetExtraValue(&TExtras::AlreadyAdded, v);
    SetTouched();
  }
  const UString& GetCheckNum() const { return ExtraText(&TExtras::CheckNum); }
  void SetCheckNum(UStringView v);
  const UString& GetTransType() const { return ExtraText(&TExtras::TransType); }
  void SetTransType(UStringView v) {
    SetExtraText(&TExtras::TransType, UString(v));
    SetTouched();
  }
  const UString& GetOptionSellType() const { return ExtraText(&TExtras::OptionSellType); }
  void SetOptionSellType(UStringView v) {
    SetExtraText(&TExtras::OptionSellType, UString(v));
    SetTouched();
  }
  const UString& GetOptionBuyType() const { return ExtraText(&TExtras::OptionBuyType); }
  void SetOptionBuyType(UStringView v) {
    SetExtraText(&TExtras::OptionBuyType, UString(v));
    SetTouched();
  }
  const UString& GetEntry() const { return ExtraText(&TExtras::Entry); }
  void SetEntry(UStringView v) {
    SetExtraText(&TExtras::Entry, UString(v));
    SetTouched();
  }
  bool GetIsAdjustment() const { return Extra().IsAdjustment; }
  void SetIsAdjustment(bool v) {
    SetExtraValue(&TExtras::IsAdjustment, v);
    SetTouched();
  }
  bool GetBillable() const { return Extra().Billable; }
  void SetBillable(bool v) {
    SetExtraValue(&TExtras::Billable, v);
    SetTouched();
  }
  const UString& GetAddress() const { return ExtraText(&TExtras::Address); }
  void SetAddress(UStringView v);
  const UString& GetAddress2() const { return ExtraText(&TExtras::Address2); }
  void SetAddress2(UStringView v);
  const UString& GetCleared() const { return ExtraText(&TExtras::Cleared); }
  void SetCleared(UStringView v) {
    SetExtraText(&TExtras::Cleared, UString(v));
    SetTouched();
  }
  const UString& GetReimbursed() const { return ExtraText(&TExtras::Reimbursed); }
  void SetReimbursed(UStringView v) {
    SetExtraText(&TExtras::Reimbursed, UString(v));
    SetTouched();
  }
  const UString& GetInvestmentAction() const { return ExtraText(&TExtras::InvestmentAction); }
  void SetInvestmentAction(UStringView v) {
    SetExtraText(&TExtras::InvestmentAction, UString(v));
    SetTouched();
  }
  const UString& GetRawInvestmentAction() const { return ExtraText(&TExtras::RawInvestmentAction); }
  /// Only stores: the one setter that does not mark the transaction touched.
  void SetRawInvestmentAction(UStringView v) {
    SetExtraText(&TExtras::RawInvestmentAction, UString(v));
  }
  const UString& GetSecurityName() const { return ExtraText(&TExtras::SecurityName); }
  void SetSecurityName(UStringView v) {
    SetExtraText(&TExtras::SecurityName, UString(v));
    SetTouched();
  }
  const UString& GetSecurityID() const { return ExtraText(&TExtras::SecurityID); }
  void SetSecurityID(UStringView v) {
    SetExtraText(&TExtras::SecurityID, UString(v));
    SetTouched();
  }
  const UString& GetTicker() const { return ExtraText(&TExtras::Ticker); }
  void SetTicker(UStringView v) {
    SetExtraText(&TExtras::Ticker, UString(v));
    SetTouched();
  }
  const UString& GetSecurityType() const { return ExtraText(&TExtras::SecurityType); }
  void SetSecurityType(UStringView v) {
    SetExtraText(&TExtras::SecurityType, UString(v));
    SetTouched();
  }
  double GetQuantity() const { return Extra().Quantity; }
  void SetQuantity(double v) {
    SetExtraValue(&TExtras::Quantity, v);
    SetTouched();
  }
  double GetCommission() const { return Extra().Commission; }
  void SetCommission(double v) {
    SetExtraValue(&TExtras::Commission, v);
    SetTouched();
  }
  double GetAmountTransferred() const { return Extra().AmountTransferred; }
  void SetAmountTransferred(double v) {
    SetExtraValue(&TExtras::AmountTransferred, v);
    SetTouched();
  }
  bool GetSplitPart() const { return Extra().SplitPart; }
  void SetSplitPart(bool v) {
    SetExtraValue(&TExtras::SplitPart, v);
    SetTouched();
  }
  bool GetSplitParent() const { return Extra().SplitParent; }
  void SetSplitParent(bool v) {
    SetExtraValue(&TExtras::SplitParent, v);
    SetTouched();
  }
  double GetFees() const { return Extra().Fees; }
  void SetFees(double v) {
    SetExtraValue(&TExtras::Fees, v);
    SetTouched();
  }
  double GetMarkup() const { return Extra().Markup; }
  void SetMarkup(double v) {
    SetExtraValue(&TExtras::Markup, v);
    SetTouched();
  }
  const UString& GetRawJustCategory() const { return ExtraText(&TExtras::RawJustCategory); }

  // Computed properties -------------------------------------------------------------------------
  /// AmountIn - AmountOut.
  double GetAmount() const { return FAmountIn - FAmountOut; }
  /// A value above 0 goes to AmountIn, otherwise its negation to AmountOut; the other side is 0.
  void SetAmount(double value);
  /// The category, then " /" and the trimmed tag when there is a tag.
  UString GetRawCategory() const;
  /// Stores the cleaned category text and sets HasCategory.
  void SetRawCategory(UStringView v);
  /// The transaction's own currency, else its account's, else empty.
  UString GetCurrency() const;
  void SetCurrency(UStringView v);
  /// The price, or (|Amount| - |Commission|) / |Quantity| rounded to 4 decimals when no price
  /// was given.
  double GetPrice() const;
  void SetPrice(double v) {
    SetExtraValue(&TExtras::Price, v);
    SetTouched();
  }
  /// 0 for a split parent, the part's own amount for a split part, else Amount.
  double GetSplitAmount() const;
  void SetSplitAmount(double v) {
    SetExtraValue(&TExtras::SplitAmount, v);
    SetTouched();
  }
  double GetBalance() const { return FBalance; }
  void SetBalance(double v) {
    FBalance = v;
    SetTouched();
  }
  /// RawClass, or RawTag when there is no class.
  const UString& GetClassTag() const { return GetRawClass().empty() ? GetRawTag() : GetRawClass(); }
  /// Memo + " " + Reference2, trimmed.
  UString GetNotes() const;
  /// Payee, or Memo when there is no payee.
  UString GetDescription() const {
    UString payee = GetPayee();
    return payee.empty() ? GetMemo() : payee;
  }
  UString GetDescriptionOriginal() const { return GetDescription(); }
  /// "Payee: Memo" when both are present, else whichever is present.
  UString GetNotesWithoutCategory() const;
  /// SplitAmount for a split part, else Amount.
  double GetOutputAmount() const { return GetSplitPart() ? GetSplitAmount() : GetAmount(); }

  // The account's values (empty or 0 without account) ------------------------------------------
  UString GetAccountName() const;
  UString GetAccountRawType() const;
  UString GetBankID() const;
  UString GetBranchID() const;
  UString GetFileName() const;
  UString GetIntuBID() const;
  UString GetFinancialOrganization() const;
  UString GetFinancialOrganizationID() const;
  /// The account's combined number (TParsedAccount::GetAccountID).
  UString GetAccountID() const;
  uint8_t GetAccountType() const;
  int GetAccountOrderId() const;
  double GetAccountBalance() const;
  UString GetParentAccountID() const;
  UString GetParentAccountName() const;
  UString GetParentAccountType() const;

  // Securities ----------------------------------------------------------------------------------
  /// Registers SecurityName (ASCII upper-cased, trimmed) in the registry when it is new, and takes
  /// the security's id, type and (missing) ticker; a ticker of the transaction updates the entry.
  void RegisterSecurityByName();
  /// Fills id, type and ticker from the registry entry of SecurityName (when the registry exists).
  void PopulateSecurityByName();
  /// Fills name and ticker from the registry entry SecurityType + ":" + SecurityID.
  void PopulateSecurityById();

  // Statement heuristics ------------------------------------------------------------------------
  /// Replaces a generic bank phrase in Payee ("POS PURCHASE", "BILL PAYMENT", ...) by the memo,
  /// keeping the phrase in the memo, then squeezes double blanks.
  void EnhanceMemo();
  /// 1 when this transaction suggests the statement's signs are inverted, -1 when they look right,
  /// 0 for no evidence (small coffee and fuel purchases, "payment - thank you" credits).
  int NeedReverse() const;

 private:
  friend class TParsedAccount;

  // What a statement rarely fills lives apart and is created by the first setter that stores
  // something, so a plain dated row with a payee and an amount carries none of it. Memo, payee
  // and mapped payee are most often the raw memo, the raw name and the payee again: they are kept
  // as "the same as" until they differ.
  struct TExtras {
    TDate SettleDate = 0;
    TDate TradeDate = 0;
    int Id = 0;
    int Category = 0;
    double Rate = 1.0;
    UString RawClass, ParentClass, IIFType, RawJustCategory, RawTag, Memo, Payee, NameType,
        Reference, Reference2, CheckNum, TransType;
    int AlreadyAdded = 0;
    UString Address, Address2, Cleared, Reimbursed, InvestmentAction, RawInvestmentAction,
        SecurityName, SecurityID, Ticker, SecurityType;
    double Price = 0, Quantity = 0, Commission = 0, AmountTransferred = 0;
    std::vector<std::unique_ptr<TParsedTransaction>> Split;
    bool SplitPart = false;
    bool SplitParent = false;
    double SplitAmount = 0;
    double Fees = 0, Markup = 0;
    UString OptionSellType, OptionBuyType;
    bool IsAdjustment = false;
    UString Entry;
    bool Billable = false;
    UString MappedPayee, InvItem, Currency, MappedCategory;
  };
  using TExtraText = UString TExtras::*;

  /// The rarely filled values, created on first use.
  TExtras& Extras();
  /// The rarely filled values as they are: their defaults while none was stored.
  const TExtras& Extra() const;
  const UString& ExtraText(TExtraText field) const { return Extra().*field; }
  /// Stores a rarely filled number or flag; its default costs nothing while nothing is stored.
  template <class T>
  void SetExtraValue(T TExtras::*field, T v) {
    if (!FExtras && SameValue(Extra().*field, v)) return;
    Extras().*field = v;
  }
  template <class T>
  static bool SameValue(T a, T b) {
    if constexpr (std::is_floating_point_v<T>)
      return a == b && std::signbit(a) == std::signbit(b);
    else
      return a == b;
  }
  /// Stores `v` in a rarely filled text; an empty text costs nothing while nothing else is stored.
  void SetExtraText(TExtraText field, UString v);
  void ApplyClean(TExtraText field, UStringView v);
  // The stores below keep the "same as" links: a text that stops being the same as the one it
  // follows gets its own copy first.
  // `v` may be a view of one of this transaction's own texts.
  void StoreRawName(UStringView v);
  void StoreRawMemo(UStringView v);
  void StorePayee(UStringView v);
  void StoreMemo(UStringView v);
  void StoreMappedPayee(UStringView v);
  /// True when the payee is `v` (read without a copy).
  bool PayeeIs(UStringView v) const {
    return FPayeeIsRawName ? FRawName.Equals(v, Source()) : v == ExtraText(&TExtras::Payee);
  }

  /// The text source, null without one.
  const rtl::TCompactText* Source() const {
    return FTextSource == 0 ? nullptr : SourceText(FTextSource);
  }
  static const rtl::TCompactText* SourceText(uint16_t slot);

  // Ordered so that no padding is left between the members: a statement holds millions, and
  // every value a plain row leaves as it was lives in the extras.
  int FRow = 0;
  uint32_t FAccountSlot = 0;  // position in the account's transaction list
  TPackedText FRawDate;
  TDate FDate = 0;
  TDate FInitiatedDate = 0;
  double FAmountIn = 0;
  double FAmountOut = 0;
  double FBalance = 0;
  TParsedAccount* FAccount = nullptr;
  int FTransactionType = 0;
  bool FTouched : 1 = false;
  bool FHasCategory : 1 = false;
  bool FHasMemo : 1 = false;
  bool FHasAmount : 1 = false;
  bool FMemoIsRawMemo : 1 = false;   // GetMemo is the raw memo
  bool FPayeeIsRawName : 1 = false;  // GetPayee is the raw name
  bool FMappedIsPayee : 1 = false;   // GetMappedPayee is the payee
  uint16_t FTextSource = 0;  // the statement text the raw texts may be stretches of; 0 for none
  TPackedText FRawMemo, FRawName;
  std::unique_ptr<TExtras> FExtras;
};

/// One account of a statement. It enters the process-wide account list when constructed and
/// leaves it when destroyed; ResetStatementModel() frees every account still listed.
class TParsedAccount {
 public:
  using TNotifyProc = std::function<void(TParsedAccount* sender)>;

  /// Creates an empty account for the file labelled AFileName and appends it to the account list.
  explicit TParsedAccount(UStringView AFileName);
  /// Frees the transactions still attached (last first), leaves the account list, then calls the
  /// notifiers in order.
  ~TParsedAccount();
  TParsedAccount(const TParsedAccount&) = delete;
  TParsedAccount& operator=(const TParsedAccount&) = delete;

  /// Attaches T (moving it out of another account first); a transaction already here is left
  /// alone. Widens the date range. Constant time.
  void AddTransaction(TParsedTransaction* T);
  /// Makes room for `count` more transactions, so that a reader which knows how many rows follow
  /// spares the list its copies as it grows.
  void ReserveTransactions(size_t count);
  /// Detaches T; the date range is recomputed (lazily) unless no transaction is left, in which
  /// case it keeps its values. Constant time.
  void RemoveTransaction(TParsedTransaction* T);
  /// Widens the date range to T's date; an undated transaction (date 0) leaves it alone.
  void UpdateMinMaxDateForTransaction(const TParsedTransaction* T);
  void RefreshMinMaxDate();
  bool HasTransactions() const { return liveCount_ > 0; }
  /// The attached transactions in the order they joined.
  const std::vector<TParsedTransaction*>& GetTransactions() const;
  size_t TransactionCount() const { return liveCount_; }

  /// The label rows are grouped by: see GetAccountLabel.
  UString AccountLabel() const;
  /// "Name:Id" when both are given, else Id, else Name, else the raw type, else "Default".
  static UString GetAccountLabel(UStringView AName, UStringView AId, UStringView ARawType);
  /// AccountID; SubAccountID when that is empty; "AccountID-SubAccountID" when both differ.
  UString GetAccountID() const;
  /// The text of an account type code ("UNKNOWN" for 0 and for codes above 8).
  static UString GetAccountRawType(uint8_t a);
  /// The account type code a type text suggests (ASCII upper-cased word search; 0 when none).
  static uint8_t GetAccountType(UStringView s);
  UString FinalAccountID() const;
  UString FinalAccountName() const;
  UString FinalAccountRawType() const;
  uint8_t FinalAccountType() const;
  /// "NAME#ID" (ASCII upper-cased), or whichever of the two is given.
  UString QBJAccountName() const;
  /// Finds or creates the account of that label (as AssignAccount does) and makes it the parent.
  TParsedAccount* AssignParentAccount(UStringView anAccountLabel, UStringView AFileName);
  void AddViewNotify(TNotifyProc NotifyProc) { notifiers_.push_back(std::move(NotifyProc)); }
  /// Walks the running balance through the transactions from RawBalance (or Balance when that
  /// text is no number): forwards adding (or, Backwards, subtracting) Amount x Rate; or, without
  /// FromBeginning, from the last transaction back.
  void ApplyBalance(bool FromBeginning, bool Backwards);
  /// PopulateSecurityById on every transaction (only when the registry exists).
  void PopulateSecurities();

  // Fields ------------------------------------------------------------------------------------
  TDate GetMinDate() const;
  TDate GetMaxDate() const;
  const UString& GetAccountIDField() const { return FAccountID; }
  void SetAccountID(UStringView v);
  const UString& GetSubAccountID() const { return FSubAccountID; }
  void SetSubAccountID(UStringView v) { FSubAccountID = v; }
  const UString& GetBankID() const { return FBankID; }
  void SetBankID(UStringView v) { FBankID = v; }
  const UString& GetBranchID() const { return FBranchID; }
  void SetBranchID(UStringView v) { FBranchID = v; }
  const UString& GetAccountName() const { return FAccountName; }
  void SetAccountName(UStringView v);
  const UString& GetAccountRawType() const { return FAccountRawType; }
  void SetAccountRawType(UStringView v);
  uint8_t GetAccountType() const { return FAccountType; }
  void SetAccountType(uint8_t v) { FAccountType = v; }
  const UString& GetCurrency() const { return FCurrency; }
  void SetCurrency(UStringView v) { FCurrency = v; }
  const UString& GetRawBalance() const { return FRawBalance; }
  void SetRawBalance(UStringView v) { FRawBalance = v; }
  double GetBalance() const { return FBalance; }
  void SetBalance(double v) { FBalance = v; }
  const UString& GetFileName() const { return FFileName; }
  void SetFileName(UStringView v) { FFileName = v; }
  const UString& GetIntuBID() const { return FIntuBID; }
  void SetIntuBID(UStringView v) { FIntuBID = v; }
  const UString& GetFinancialOrganization() const { return FFinancialOrganization; }
  void SetFinancialOrganization(UStringView v) { FFinancialOrganization = v; }
  const UString& GetFinancialOrganizationID() const { return FFinancialOrganizationID; }
  void SetFinancialOrganizationID(UStringView v) { FFinancialOrganizationID = v; }
  const UString& GetTargetAccountRawType() const { return FTargetAccountRawType; }
  void SetTargetAccountRawType(UStringView v) { FTargetAccountRawType = v; }
  const UString& GetTargetAccountID() const { return FTargetAccountID; }
  void SetTargetAccountID(UStringView v) { FTargetAccountID = v; }
  const UString& GetTargetAccountName() const { return FTargetAccountName; }
  void SetTargetAccountName(UStringView v) { FTargetAccountName = v; }
  int GetOrderID() const { return FOrderID; }
  void SetOrderID(int v) { FOrderID = v; }
  /// "A" + the account count after this one joined + "-" + the millisecond tick count.
  const UString& GetListID() const { return FListID; }
  TParsedAccount* GetParentAccount() const { return FParentAccount; }

 private:
  friend class TParsedTransaction;
  friend void ResetStatementModel();
  void Relabel(UString& field, UStringView v);
  void Compact() const;

  mutable TDate FMinDate = 0;
  mutable TDate FMaxDate = 0;
  mutable bool datesStale_ = false;  // a removal happened since the last refresh
  UString FAccountName, FBankID, FBranchID, FAccountID, FSubAccountID, FAccountRawType;
  uint8_t FAccountType = 0;
  UString FCurrency, FRawBalance;
  double FBalance = 0;
  // Slots of removed transactions are null until the list is next read, so a removal costs
  // constant time however long the statement.
  mutable std::vector<TParsedTransaction*> FTransactions;
  size_t liveCount_ = 0;
  UString FFileName, FIntuBID, FFinancialOrganization, FFinancialOrganizationID;
  UString FTargetAccountName, FTargetAccountID, FTargetAccountRawType;
  std::vector<TNotifyProc> notifiers_;
  UString FListID;
  int FOrderID = 0;
  TParsedAccount* FParentAccount = nullptr;
  uint64_t sequence_ = 0;  // creation order, which is the account list's order
  UString label_;          // AccountLabel() as indexed for look-up by label
};
