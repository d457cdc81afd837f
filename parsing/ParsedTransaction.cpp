#include "parsing/ParsedTransaction.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "parsing/MatchHelper.h"
#include "parsing/ParserCommons.h"
#include "rtl/Clock.h"
#include "rtl/FormatSettings.h"
#include "rtl/FreshMemory.h"
#include "rtl/NumberText.h"

namespace {

// The process-wide model: the accounts in creation order, an index from label to the accounts
// that carry it (by creation order, so the first one wins as a list search would find it), and
// the securities registry once it is asked for.
struct TModelState {
  std::vector<TParsedAccount*> accounts;
  std::unordered_map<UString, std::map<uint64_t, TParsedAccount*>> byLabel;
  uint64_t nextSequence = 0;
  std::unique_ptr<TSecurityRegistry> securities;
};

TModelState& Model() {
  static TModelState state;
  return state;
}

void IndexAccount(TParsedAccount* account, const UString& label, uint64_t sequence) {
  Model().byLabel[label].emplace(sequence, account);
}

void UnindexAccount(const UString& label, uint64_t sequence) {
  auto& byLabel = Model().byLabel;
  auto it = byLabel.find(label);
  if (it == byLabel.end()) return;
  it->second.erase(sequence);
  if (it->second.empty()) byLabel.erase(it);
}

TParsedAccount* FindAccountByLabel(UStringView label) {
  auto& byLabel = Model().byLabel;
  auto it = byLabel.find(UString(label));
  if (it == byLabel.end() || it->second.empty()) return nullptr;
  return it->second.begin()->second;
}

TParsedAccount* FindOrCreateAccount(UStringView label, UStringView fileName) {
  if (TParsedAccount* found = FindAccountByLabel(label)) return found;
  return new TParsedAccount(fileName);  // freed by ResetStatementModel (or its owner's delete)
}

}  // namespace

// --- Packed texts -----------------------------------------------------------------------------

void TPackedText::Release() {
  const uint64_t bits = Bits();
  if ((bits & kTagMask) == kHeapTag && bits != 0)
    ::operator delete(reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
  SetBits(0);
}

namespace {

// The place of `v` in `source` when it is a stretch of it: it lies in the UTF-16 units of the
// text, or in a line of it widened under a TWidenedLine. SIZE_MAX otherwise.
size_t PlaceInSource(UStringView v, const rtl::TCompactText& source) {
  if (source.IsNarrow()) return TParsedTransaction::TWidenedLine::PlaceOf(v, &source);
  const UStringView units = source.Wide();
  const auto at = reinterpret_cast<uintptr_t>(v.data());
  const auto begin = reinterpret_cast<uintptr_t>(units.data());
  if (at < begin || at + v.size() * sizeof(char16_t) > begin + units.size() * sizeof(char16_t))
    return SIZE_MAX;
  return (at - begin) / sizeof(char16_t);
}

}  // namespace

void TPackedText::Assign(UStringView v, const rtl::TCompactText* source) {
  if (v.size() <= kInPlace) {
    char16_t copy[kInPlace] = {};
    std::copy(v.begin(), v.end(), copy);  // `v` may lie in the storage released next
    Release();
    units_[0] = static_cast<char16_t>(kInPlaceTag | (v.size() << 2));
    std::copy(copy, copy + kInPlace, units_ + 1);
    return;
  }
  if (source != nullptr && v.size() <= kMaxViewLength) {
    const uint64_t start = PlaceInSource(v, *source);
    if (start <= kMaxViewStart) {
      Release();  // `v` lies in the shared text (or a line widened from it), not in this text
      SetBits(kViewTag | (start << 2) | (static_cast<uint64_t>(v.size()) << 34));
      return;
    }
  }
  static_assert(__STDCPP_DEFAULT_NEW_ALIGNMENT__ > kTagMask, "heap texts keep the tag bits free");
  void* block = ::operator new(sizeof(uint64_t) + v.size() * sizeof(char16_t));
  const uint64_t size = v.size();
  std::memcpy(block, &size, sizeof size);
  std::memcpy(static_cast<unsigned char*>(block) + sizeof size, v.data(),
              v.size() * sizeof(char16_t));
  Release();
  SetBits(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)));
}

// --- Text sources -----------------------------------------------------------------------------

namespace {

// The statement texts transactions keep stretches of. Each is held here once, with the number of
// transactions that use it, so that a transaction names its text by a 16-bit slot rather than
// holding a share of it (16 bytes and a counted update a row); a text goes with the last
// transaction that uses it. Slot 0 stands for no text. The statement model is used from one
// thread, as the account list is, so the counts are plain.
class TTextSources {
 public:
  TTextSources() : slots_(1) {}
  /// The slot of `text`, counting one more user; 0 when every slot is taken (the caller then
  /// keeps copies, as it does without a source).
  uint16_t Acquire(const rtl::TSharedText& text) {
    if (last_ != 0 && slots_[last_].text == text) {
      ++slots_[last_].users;
      return last_;
    }
    uint16_t slot = 0;
    if (auto it = byText_.find(text.get()); it != byText_.end()) {
      slot = it->second;
    } else if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else if (slots_.size() <= kLastSlot) {
      slot = static_cast<uint16_t>(slots_.size());
      slots_.emplace_back();
    } else {
      return 0;
    }
    if (!slots_[slot].text) {
      slots_[slot].text = text;
      byText_.emplace(text.get(), slot);
    }
    ++slots_[slot].users;
    last_ = slot;
    return slot;
  }
  void Release(uint16_t slot) {
    TSlot& s = slots_[slot];
    if (--s.users != 0) return;
    byText_.erase(s.text.get());
    s.text.reset();
    free_.push_back(slot);
    if (last_ == slot) last_ = 0;
  }
  const rtl::TCompactText* Text(uint16_t slot) const { return slots_[slot].text.get(); }

  static constexpr size_t kLastSlot = 0xFFFF;

 private:
  struct TSlot {
    rtl::TSharedText text;
    size_t users = 0;
  };
  std::vector<TSlot> slots_;
  std::vector<uint16_t> free_;
  std::unordered_map<const rtl::TCompactText*, uint16_t> byText_;
  uint16_t last_ = 0;
};

TTextSources& TextSources() {
  // Never destroyed: transactions kept until the process ends are freed after static objects.
  static auto* sources = new TTextSources;
  return *sources;
}

}  // namespace

const rtl::TCompactText* TParsedTransaction::SourceText(uint16_t slot) {
  return TextSources().Text(slot);
}

// --- Lines widened from a text held at 8 bits -------------------------------------------------

namespace {
// The innermost TWidenedLine; the statement model is used from one thread.
TParsedTransaction::TWidenedLine* gInnermostWidenedLine = nullptr;
}  // namespace

TParsedTransaction::TWidenedLine::TWidenedLine(const rtl::TCompactText* text, size_t start,
                                               UStringView widened)
    : outer_(gInnermostWidenedLine), text_(text), start_(start), widened_(widened) {
  gInnermostWidenedLine = this;
}

TParsedTransaction::TWidenedLine::~TWidenedLine() { gInnermostWidenedLine = outer_; }

size_t TParsedTransaction::TWidenedLine::PlaceOf(UStringView v, const rtl::TCompactText* text) {
  const TWidenedLine* line = gInnermostWidenedLine;
  if (line == nullptr || line->text_ != text) return SIZE_MAX;
  const auto at = reinterpret_cast<uintptr_t>(v.data());
  const auto begin = reinterpret_cast<uintptr_t>(line->widened_.data());
  if (at < begin ||
      at + v.size() * sizeof(char16_t) > begin + line->widened_.size() * sizeof(char16_t))
    return SIZE_MAX;
  return line->start_ + (at - begin) / sizeof(char16_t);
}

// --- Securities registry ----------------------------------------------------------------------

TSecurity* TSecurityRegistry::Find(UStringView key) const {
  auto it = index_.find(rtl::UpperCaseUnicode(key));
  return it == index_.end() ? nullptr : items_[it->second].second.get();
}

TSecurity* TSecurityRegistry::Add(UString key, std::unique_ptr<TSecurity> security) {
  index_.emplace(rtl::UpperCaseUnicode(key), items_.size());
  items_.emplace_back(std::move(key), std::move(security));
  return items_.back().second.get();
}

TSecurityRegistry& Securities() {
  auto& state = Model();
  if (!state.securities) state.securities = std::make_unique<TSecurityRegistry>();
  return *state.securities;
}

bool SecuritiesExist() { return Model().securities != nullptr; }

void RegisterSecurityLookup(UStringView ID, UStringView TypeID, UStringView Name,
                            UStringView Ticker) {
  UString type = TypeID.empty() ? UString(u"INTERNAL") : UString(TypeID);
  UString key = rtl::UpperCaseAscii(type) + u":" + UString(ID);
  TSecurityRegistry& registry = Securities();
  TSecurity* security = registry.Find(key);
  if (security == nullptr) {
    auto fresh = std::make_unique<TSecurity>();
    fresh->ID = rtl::IntToStr(static_cast<int64_t>(registry.Count()));
    fresh->TypeID = type;
    security = registry.Add(key, std::move(fresh));
  }
  security->Name = Name;
  security->Ticker = Ticker;
}

const std::vector<TParsedAccount*>& AccountList() { return Model().accounts; }

void ResetStatementModel() {
  auto& state = Model();
  state.securities.reset();
  while (!state.accounts.empty()) delete state.accounts.back();
  state.byLabel.clear();
}

// --- Transaction blocks -----------------------------------------------------------------------

namespace {

// Slots of the size of a transaction in blocks of a few thousand. A freed slot is chained into a
// list through its first bytes and handed out again before the block's unused end. Slots that
// hold no transaction are marked unusable for the address sanitizer, so that a transaction used
// after it was freed is still caught.
class TTransactionPool {
 public:
  void* Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    void* slot = free_;
    if (slot != nullptr) {
      ASAN_UNPOISON_MEMORY_REGION(slot, kSlot);
      std::memcpy(&free_, slot, sizeof free_);
    } else {
      if (next_ == end_) AddBlock();
      if (next_ + kSlot > ready_) PrepareMore();
      slot = next_;
      next_ += kSlot;
      ASAN_UNPOISON_MEMORY_REGION(slot, kSlot);
    }
    ++live_;
    return slot;
  }
  void Give(void* slot) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (--live_ == 0) {
      // The last transaction went: so do the blocks, but the first, which serves the next
      // statement (or the next lone transaction) without asking the system again.
      for (size_t b = 1; b < blocks_.size(); ++b)
        ASAN_UNPOISON_MEMORY_REGION(blocks_[b].get(), BlockBytes(b));
      blocks_.resize(1);
      free_ = nullptr;
      next_ = blocks_.front().get();
      end_ = next_ + BlockBytes(0);
      ready_ = next_;
      ASAN_POISON_MEMORY_REGION(next_, BlockBytes(0));
      return;
    }
    std::memcpy(slot, &free_, sizeof free_);
    free_ = slot;
    ASAN_POISON_MEMORY_REGION(slot, kSlot);
  }

  static constexpr size_t kSlot = (sizeof(TParsedTransaction) + alignof(TParsedTransaction) - 1) /
                                  alignof(TParsedTransaction) * alignof(TParsedTransaction);

 private:
  // The first block is small, since it is kept for good; the blocks after it double up to a
  // few large pages, which a statement of millions of rows meets far faster than small ones.
  // A block is made ready a large page at a time as slots are handed out, so that no more than
  // one large page of it is ever backed without being used.
  static constexpr size_t kFirstSlots = 4096;
  static constexpr size_t kMostDoublings = 4;
  static constexpr size_t kLargePage = 2 * 1024 * 1024;
  static constexpr std::align_val_t kBlockAlign{kLargePage};
  struct TFreeBlock {
    void operator()(std::byte* p) const noexcept { ::operator delete[](p, kBlockAlign); }
  };
  static size_t BlockBytes(size_t b) {
    return kSlot * (kFirstSlots << std::min(b, kMostDoublings));
  }
  void AddBlock() {
    const size_t bytes = BlockBytes(blocks_.size());
    // Left uninitialised: a slot is written by the transaction built in it.
    blocks_.emplace_back(static_cast<std::byte*>(::operator new[](bytes, kBlockAlign)));
    next_ = blocks_.back().get();
    end_ = next_ + bytes;
    ready_ = next_;
    ASAN_POISON_MEMORY_REGION(next_, bytes);
  }
  void PrepareMore() {
    const size_t step = std::min(kLargePage, static_cast<size_t>(end_ - ready_));
    rtl::PrepareFreshMemory(ready_, step);
    ready_ += step;
  }
  static_assert(alignof(TParsedTransaction) <= alignof(std::max_align_t));
  std::mutex mutex_;
  std::vector<std::unique_ptr<std::byte[], TFreeBlock>> blocks_;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
  std::byte* ready_ = nullptr;  // the block is made ready up to here
  void* free_ = nullptr;
  size_t live_ = 0;
};

TTransactionPool& Pool() {
  // Never destroyed: transactions kept until the process ends are freed after static objects.
  static auto* pool = new TTransactionPool;
  return *pool;
}

}  // namespace

void* TParsedTransaction::operator new(size_t size) {
  if (size != TTransactionPool::kSlot) return ::operator new(size);
  return Pool().Take();
}

void TParsedTransaction::operator delete(void* p, size_t size) noexcept {
  if (p == nullptr) return;
  if (size != TTransactionPool::kSlot) {
    ::operator delete(p);
    return;
  }
  Pool().Give(p);
}

// --- TParsedTransaction -----------------------------------------------------------------------

// A statement holds millions: a member added to every transaction costs that many times over.
static_assert(sizeof(void*) != 8 || sizeof(TParsedTransaction) <= 96);

TParsedTransaction::TParsedTransaction() = default;

TParsedTransaction::TParsedTransaction(TParsedAccount* anAccount) {
  if (anAccount != nullptr) anAccount->AddTransaction(this);
}

TParsedTransaction::TParsedTransaction(UStringView anAccountLabel, UStringView AFileName) {
  AssignAccount(anAccountLabel, AFileName);
}

TParsedTransaction::~TParsedTransaction() {
  if (FExtras) FExtras->Split.clear();
  if (FTextSource != 0) TextSources().Release(FTextSource);
  if (FAccount != nullptr) FAccount->RemoveTransaction(this);
}

void TParsedTransaction::DestroyButKeepAccount(std::unique_ptr<TParsedTransaction> t) {
  if (!t) return;
  // The account forgets the transaction but keeps its dates as they are; leaving a pointer to a
  // freed transaction behind would make the account's next walk read freed memory.
  if (TParsedAccount* account = t->FAccount) {
    const bool stale = account->datesStale_;
    const TDate minDate = account->FMinDate, maxDate = account->FMaxDate;
    account->RemoveTransaction(t.get());
    account->datesStale_ = stale;
    account->FMinDate = minDate;
    account->FMaxDate = maxDate;
  }
}

TParsedAccount* TParsedTransaction::AssignAccount(UStringView anAccountLabel,
                                                  UStringView AFileName) {
  TParsedAccount* account = FindOrCreateAccount(anAccountLabel, AFileName);
  if (account != FAccount) account->AddTransaction(this);  // leaves the current one first
  SetTouched();
  return account;
}

TParsedAccount* TParsedTransaction::SwitchAccount(TParsedAccount* A) {
  if (A != nullptr) {
    if (A != FAccount) A->AddTransaction(this);
    SetTouched();
  }
  return A;
}

int TParsedTransaction::AddSplitTransaction(std::unique_ptr<TParsedTransaction> T) {
  if (!T) return -1;
  SetSplitParent(true);
  T->SetSplitPart(true);
  std::vector<std::unique_ptr<TParsedTransaction>>& split = Extras().Split;
  split.push_back(std::move(T));
  return static_cast<int>(split.size()) - 1;
}

double TParsedTransaction::GetSplitAmounts(int part) const {
  const auto& split = GetSplit();
  if (part < 0 || static_cast<size_t>(part) >= split.size()) return 0;
  return split[static_cast<size_t>(part)]->GetSplitAmount();
}

UString TParsedTransaction::GetSplitCategory(int part) const {
  const auto& split = GetSplit();
  if (part < 0 || static_cast<size_t>(part) >= split.size()) return {};
  return split[static_cast<size_t>(part)]->GetRawCategory();
}

const std::vector<std::unique_ptr<TParsedTransaction>>& TParsedTransaction::GetSplit() const {
  return Extra().Split;
}

TParsedTransaction::TExtras& TParsedTransaction::Extras() {
  if (!FExtras) FExtras = std::make_unique<TExtras>();
  return *FExtras;
}

const TParsedTransaction::TExtras& TParsedTransaction::Extra() const {
  static const TExtras defaults;
  return FExtras ? *FExtras : defaults;
}

void TParsedTransaction::SetExtraText(TExtraText field, UString v) {
  if (v.empty() && !FExtras) return;
  Extras().*field = std::move(v);
}

void TParsedTransaction::ApplyClean(TExtraText field, UStringView v) {
  SetExtraText(field, CleanupText(v));
  SetTouched();
}

// Each store reads `v` completely before it changes a text `v` may be a view of.
void TParsedTransaction::StoreRawName(UStringView v) {
  const bool payeeLeaves = FPayeeIsRawName && !FRawName.Equals(v, Source());
  UString payee = payeeLeaves ? UString(GetRawName()) : UString();
  FRawName.Assign(v, Source());
  if (payeeLeaves) {
    SetExtraText(&TExtras::Payee, std::move(payee));
    FPayeeIsRawName = false;
  }
}

void TParsedTransaction::StoreRawMemo(UStringView v) {
  const bool memoLeaves = FMemoIsRawMemo && !FRawMemo.Equals(v, Source());
  UString memo = memoLeaves ? UString(GetRawMemo()) : UString();
  FRawMemo.Assign(v, Source());
  if (memoLeaves) {
    SetExtraText(&TExtras::Memo, std::move(memo));
    FMemoIsRawMemo = false;
  }
}

void TParsedTransaction::StorePayee(UStringView v) {
  const bool isRawName = FRawName.Equals(v, Source());
  UString payee = isRawName ? UString() : UString(v);
  if (FMappedIsPayee && !PayeeIs(v)) {
    SetExtraText(&TExtras::MappedPayee, UString(GetPayee()));
    FMappedIsPayee = false;
  }
  FPayeeIsRawName = isRawName;
  SetExtraText(&TExtras::Payee, std::move(payee));
}

void TParsedTransaction::StoreMemo(UStringView v) {
  const bool isRawMemo = FRawMemo.Equals(v, Source());
  FMemoIsRawMemo = isRawMemo;
  SetExtraText(&TExtras::Memo, isRawMemo ? UString() : UString(v));
}

void TParsedTransaction::StoreMappedPayee(UStringView v) {
  const bool isPayee = PayeeIs(v);
  FMappedIsPayee = isPayee;
  SetExtraText(&TExtras::MappedPayee, isPayee ? UString() : UString(v));
}

void TParsedTransaction::SetTextSource(const rtl::TSharedText& text) {
  if (FTextSource != 0 && SourceText(FTextSource) == text.get()) return;
  const uint16_t slot = text ? TextSources().Acquire(text) : 0;
  // Stretches of the old text become copies before its slot is given up.
  if (FTextSource != 0) {
    const rtl::TCompactText* old = Source();
    for (TPackedText* t : {&FRawDate, &FRawName, &FRawMemo}) {
      if (t->IsView()) t->Assign(t->Value(old));
    }
    TextSources().Release(FTextSource);
  }
  FTextSource = slot;
}

void TParsedTransaction::SetDate(TDate v) {
  FDate = v;
  if (FInitiatedDate == 0) FInitiatedDate = v;
  if (FAccount != nullptr) FAccount->UpdateMinMaxDateForTransaction(this);
  SetTouched();
}

void TParsedTransaction::SetRawTag(UStringView v) {
  UString tag = CleanupText(v);
  tag = rtl::ReplaceAll(tag, u" , ", u",");
  tag = rtl::ReplaceAll(tag, u", ", u",");
  tag = rtl::ReplaceAll(tag, u" ,", u",");
  SetExtraText(&TExtras::RawTag, rtl::ReplaceAll(tag, u",", u" /"));
  SetTouched();
}

void TParsedTransaction::SetPayee(UStringView v) {
  if (IsCleanText(v)) {
    StorePayee(v);
  } else {
    StorePayee(CleanupText(v));
  }
  FMappedIsPayee = true;
  SetExtraText(&TExtras::MappedPayee, UString());
  SetTouched();
}

void TParsedTransaction::SetRawName(UStringView v) {
  if (IsCleanText(v)) {
    StoreRawName(v);
  } else {
    StoreRawName(CleanupText(v));
  }
  SetTouched();
}

void TParsedTransaction::SetMappedPayee(UStringView v) {
  if (IsCleanText(v)) {
    StoreMappedPayee(v);
  } else {
    StoreMappedPayee(CleanupText(v));
  }
  SetTouched();
}

void TParsedTransaction::SetNameType(UStringView v) { ApplyClean(&TExtras::NameType, v); }

void TParsedTransaction::SetRawMemo(UStringView v) {
  if (IsCleanText(v)) {
    StoreRawMemo(v);
  } else {
    StoreRawMemo(CleanupText(v));
  }
  SetTouched();
}

void TParsedTransaction::SetReference(UStringView v) { ApplyClean(&TExtras::Reference, v); }
void TParsedTransaction::SetReference2(UStringView v) { ApplyClean(&TExtras::Reference2, v); }
void TParsedTransaction::SetCheckNum(UStringView v) { ApplyClean(&TExtras::CheckNum, v); }
void TParsedTransaction::SetAddress(UStringView v) { ApplyClean(&TExtras::Address, v); }
void TParsedTransaction::SetAddress2(UStringView v) { ApplyClean(&TExtras::Address2, v); }
void TParsedTransaction::SetCurrency(UStringView v) { ApplyClean(&TExtras::Currency, v); }

void TParsedTransaction::SetMemo(UStringView v) {
  if (IsCleanText(v)) {
    StoreMemo(v);
  } else {
    StoreMemo(CleanupText(v));
  }
  SetTouched();
  FHasMemo = true;
}

void TParsedTransaction::SetRawCategory(UStringView v) {
  ApplyClean(&TExtras::RawJustCategory, v);
  FHasCategory = true;
}

void TParsedTransaction::SetAmount(double value) {
  FAmountIn = 0;
  FAmountOut = 0;
  if (value > 0)
    FAmountIn = value;
  else
    FAmountOut = -value;
  FHasAmount = true;
  SetTouched();
}

UString TParsedTransaction::GetRawCategory() const {
  if (GetRawTag().empty()) return GetRawJustCategory();
  return GetRawJustCategory() + u" /" + rtl::Trim(GetRawTag());
}

UString TParsedTransaction::GetCurrency() const {
  if (!Extra().Currency.empty()) return Extra().Currency;
  if (FAccount != nullptr) return FAccount->GetCurrency();
  return {};
}

double TParsedTransaction::GetPrice() const {
  const TExtras& x = Extra();
  if (x.Price != 0) return x.Price;
  const double amount = GetAmount();
  if (x.Quantity == 0 || amount == 0) return x.Price;
  const double price = (std::fabs(amount) - std::fabs(x.Commission)) / std::fabs(x.Quantity);
  return std::nearbyint(price * 10000) / 10000;  // default rounding mode: halves to even
}

double TParsedTransaction::GetSplitAmount() const {
  if (Extra().SplitParent) return 0;
  if (Extra().SplitPart) return Extra().SplitAmount;
  return GetAmount();
}

UString TParsedTransaction::GetNotes() const {
  return rtl::Trim(UString(GetMemo()) + u" " + GetReference2());
}

UString TParsedTransaction::GetNotesWithoutCategory() const {
  UString payee = GetPayee();
  UString memo = GetMemo();
  if (!payee.empty() && !memo.empty()) return payee + u": " + memo;
  return payee.empty() ? memo : payee;
}

UString TParsedTransaction::GetAccountName() const {
  return FAccount ? FAccount->GetAccountName() : UString();
}
UString TParsedTransaction::GetAccountRawType() const {
  return FAccount ? FAccount->GetAccountRawType() : UString();
}
UString TParsedTransaction::GetBankID() const {
  return FAccount ? FAccount->GetBankID() : UString();
}
UString TParsedTransaction::GetBranchID() const {
  return FAccount ? FAccount->GetBranchID() : UString();
}
UString TParsedTransaction::GetFileName() const {
  return FAccount ? FAccount->GetFileName() : UString();
}
UString TParsedTransaction::GetIntuBID() const {
  return FAccount ? FAccount->GetIntuBID() : UString();
}
UString TParsedTransaction::GetFinancialOrganization() const {
  return FAccount ? FAccount->GetFinancialOrganization() : UString();
}
UString TParsedTransaction::GetFinancialOrganizationID() const {
  return FAccount ? FAccount->GetFinancialOrganizationID() : UString();
}
UString TParsedTransaction::GetAccountID() const {
  return FAccount ? FAccount->GetAccountID() : UString();
}
uint8_t TParsedTransaction::GetAccountType() const {
  return FAccount ? FAccount->GetAccountType() : 0;
}
int TParsedTransaction::GetAccountOrderId() const { return FAccount ? FAccount->GetOrderID() : 0; }
double TParsedTransaction::GetAccountBalance() const {
  return FAccount ? FAccount->GetBalance() : 0;
}
UString TParsedTransaction::GetParentAccountID() const {
  if (!FAccount || !FAccount->GetParentAccount()) return {};
  return FAccount->GetParentAccount()->GetAccountIDField();
}
UString TParsedTransaction::GetParentAccountName() const {
  if (!FAccount || !FAccount->GetParentAccount()) return {};
  return FAccount->GetParentAccount()->GetAccountName();
}
UString TParsedTransaction::GetParentAccountType() const {
  if (!FAccount || !FAccount->GetParentAccount()) return {};
  return FAccount->GetParentAccount()->GetAccountRawType();
}

void TParsedTransaction::RegisterSecurityByName() {
  const UString key = rtl::Trim(rtl::UpperCaseAscii(GetSecurityName()));
  if (key.empty()) return;
  TSecurityRegistry& registry = Securities();
  TSecurity* security = registry.Find(key);
  if (security == nullptr) {
    auto fresh = std::make_unique<TSecurity>();
    fresh->ID = rtl::IntToStr(static_cast<int64_t>(registry.Count()) + 1);
    fresh->TypeID = u"INTERNAL";
    fresh->Name = GetSecurityName();
    if (!GetTicker().empty()) fresh->Ticker = GetTicker();
    security = registry.Add(key, std::move(fresh));
  } else if (!GetTicker().empty()) {
    security->Ticker = GetTicker();
  } else {
    SetTicker(security->Ticker);
  }
  SetSecurityID(security->ID);
  SetSecurityType(security->TypeID);
}

void TParsedTransaction::PopulateSecurityByName() {
  if (!SecuritiesExist()) return;
  if (GetSecurityName().empty()) {
    SetExtraText(&TExtras::SecurityID, UString());
    SetExtraText(&TExtras::SecurityType, UString());
    return;
  }
  if (TSecurity* security = Securities().Find(rtl::Trim(rtl::UpperCaseAscii(GetSecurityName())))) {
    SetExtraText(&TExtras::SecurityID, security->ID);
    SetExtraText(&TExtras::SecurityType, security->TypeID);
    SetExtraText(&TExtras::Ticker, security->Ticker);
  }
}

void TParsedTransaction::PopulateSecurityById() {
  if (!SecuritiesExist() || GetSecurityID().empty()) return;
  if (TSecurity* security = Securities().Find(GetSecurityType() + u":" + GetSecurityID())) {
    SetExtraText(&TExtras::SecurityName, security->Name);
    SetExtraText(&TExtras::Ticker, security->Ticker);
  }
}

namespace {

// Generic phrases banks put where the payee belongs.
constexpr UStringView kGenericPayeePhrases =
    u"\"DEBIT PURCHASE\",\"DEBIT CARD PURCHASE\",\"Mobile Purchase Sign Based\","
    u"\"DEBIT PIN PURCHASE\",\"POS PURCHASE\",\"BILL PAYMENT\",\"ACH ELECTRONIC CREDIT\","
    u"\"OTHER DECREASE\",\"INCOMING WIRE TRANSFER\"";

// Every run of blanks becomes one blank, in one pass (erasing one blank at a time made a long run
// cost its length squared).
void SqueezeDoubleBlanks(UString& s) {
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == u' ' && out > 0 && s[out - 1] == u' ')) s[out++] = s[i];
  s.resize(out);
}
}  // namespace

void TParsedTransaction::EnhanceMemo() {
  UString payee(GetPayee());
  UString memo(GetMemo());
  if (TMatchHelper::Match(payee, kGenericPayeePhrases, true, true)) {
    payee = memo;
  } else if (TMatchHelper::Match(payee, kGenericPayeePhrases, false, true) && !memo.empty() &&
             payee != memo) {
    const UString phrase = payee;
    payee = memo;
    memo = memo + u" " + phrase;
  } else if (payee != memo && TMatchHelper::Match(memo, kGenericPayeePhrases, false, true)) {
    memo = payee + u" " + memo;
  }
  SqueezeDoubleBlanks(payee);
  SqueezeDoubleBlanks(memo);
  StorePayee(std::move(payee));
  StoreMemo(std::move(memo));
}

int TParsedTransaction::NeedReverse() const {
  const UString s = rtl::UpperCaseAscii(UString(GetMemo()) + UString(GetPayee()));
  const double amount = GetAmount();
  int r = 0;
  if (amount != 0 && std::fabs(amount) < 200 &&
      TMatchHelper::Match(s, u"\"STARBUCKS\",\"DONALDS\",\"SHELL\",\"EXXO\"", false, false))
    r = amount > 0 ? 1 : -1;
  // A "payment - thank you" line is a credit; shown as a debit, the signs are inverted.
  if (TMatchHelper::Match(s, u"\"PAYMENTTHANK\"", false, false)) {
    if (amount < 0)
      r = 1;
    else if (amount > 0)
      r = -1;
  }
  return r;
}

// --- TParsedAccount ---------------------------------------------------------------------------

TParsedAccount::TParsedAccount(UStringView AFileName) : FFileName(AFileName) {
  auto& state = Model();
  sequence_ = state.nextSequence++;
  state.accounts.push_back(this);
  label_ = AccountLabel();
  IndexAccount(this, label_, sequence_);
  FListID = u"A" + rtl::IntToStr(static_cast<int64_t>(state.accounts.size())) + u"-" +
            rtl::IntToStr(rtl::GetTickCount());
}

TParsedAccount::~TParsedAccount() {
  // Each transaction leaves the list as it is freed; freeing from the end keeps that cheap.
  while (!FTransactions.empty()) {
    TParsedTransaction* last = FTransactions.back();
    if (last == nullptr)
      FTransactions.pop_back();
    else
      delete last;
  }
  auto& state = Model();
  UnindexAccount(label_, sequence_);
  for (size_t i = state.accounts.size(); i-- > 0;) {
    if (state.accounts[i] == this) {
      state.accounts.erase(state.accounts.begin() + static_cast<ptrdiff_t>(i));
      break;
    }
  }
  for (auto& notify : notifiers_)
    if (notify) notify(this);
}

void TParsedAccount::AddTransaction(TParsedTransaction* T) {
  if (T == nullptr) return;
  // Membership is the transaction's own link: a list search here made every row of a large
  // statement cost as much as all rows before it.
  if (T->FAccount == this) return;
  if (T->FAccount != nullptr) T->FAccount->RemoveTransaction(T);
  T->FAccount = this;
  T->FAccountSlot = static_cast<uint32_t>(FTransactions.size());
  FTransactions.push_back(T);
  ++liveCount_;
  UpdateMinMaxDateForTransaction(T);
}

void TParsedAccount::ReserveTransactions(size_t count) {
  FTransactions.reserve(FTransactions.size() + count);
  rtl::PrepareFreshMemory(
      FTransactions.data() + FTransactions.size(),
      (FTransactions.capacity() - FTransactions.size()) * sizeof(TParsedTransaction*));
}

void TParsedAccount::RemoveTransaction(TParsedTransaction* T) {
  if (T == nullptr || T->FAccount != this) return;
  const size_t slot = T->FAccountSlot;
  if (slot >= FTransactions.size() || FTransactions[slot] != T) return;
  if (liveCount_ == 1 && datesStale_) RefreshMinMaxDate();  // the last one: keep its dates
  FTransactions[slot] = nullptr;
  while (!FTransactions.empty() && FTransactions.back() == nullptr) FTransactions.pop_back();
  T->FAccount = nullptr;
  --liveCount_;
  // The date range is recomputed when next read, not once per removal, so that freeing a whole
  // statement stays linear.
  if (liveCount_ > 0) datesStale_ = true;
}

void TParsedAccount::UpdateMinMaxDateForTransaction(const TParsedTransaction* T) {
  if (T == nullptr) return;
  const TDate d = T->GetDate();
  // An undated transaction says nothing about the range; letting its 0 in would reset the
  // earliest date to "none" and the next dated one would take its place.
  if (d == 0) return;
  if (d < FMinDate || FMinDate == 0) FMinDate = d;
  if (d > FMaxDate) FMaxDate = d;
}

void TParsedAccount::RefreshMinMaxDate() {
  datesStale_ = false;
  FMinDate = 0;
  FMaxDate = 0;
  for (const TParsedTransaction* T : FTransactions)
    if (T != nullptr) UpdateMinMaxDateForTransaction(T);
}

TDate TParsedAccount::GetMinDate() const {
  if (datesStale_) const_cast<TParsedAccount*>(this)->RefreshMinMaxDate();
  return FMinDate;
}

TDate TParsedAccount::GetMaxDate() const {
  if (datesStale_) const_cast<TParsedAccount*>(this)->RefreshMinMaxDate();
  return FMaxDate;
}

void TParsedAccount::Compact() const {
  if (FTransactions.size() == liveCount_) return;
  size_t out = 0;
  for (TParsedTransaction* T : FTransactions) {
    if (T == nullptr) continue;
    T->FAccountSlot = static_cast<uint32_t>(out);
    FTransactions[out++] = T;
  }
  FTransactions.resize(out);
}

const std::vector<TParsedTransaction*>& TParsedAccount::GetTransactions() const {
  Compact();
  return FTransactions;
}

void TParsedAccount::Relabel(UString& field, UStringView v) {
  field = v;
  UString label = AccountLabel();
  if (label == label_) return;
  UnindexAccount(label_, sequence_);
  label_ = std::move(label);
  IndexAccount(this, label_, sequence_);
}

void TParsedAccount::SetAccountID(UStringView v) { Relabel(FAccountID, v); }
void TParsedAccount::SetAccountName(UStringView v) { Relabel(FAccountName, v); }
void TParsedAccount::SetAccountRawType(UStringView v) { Relabel(FAccountRawType, v); }

UString TParsedAccount::AccountLabel() const {
  return GetAccountLabel(FAccountName, FAccountID, FAccountRawType);
}

UString TParsedAccount::GetAccountLabel(UStringView AName, UStringView AId, UStringView ARawType) {
  if (!AName.empty() && !AId.empty()) return UString(AName) + u":" + UString(AId);
  if (!AId.empty()) return UString(AId);
  if (!AName.empty()) return UString(AName);
  if (!ARawType.empty()) return UString(ARawType);
  return u"Default";
}

UString TParsedAccount::GetAccountID() const {
  if (FAccountID.empty()) return FSubAccountID;
  if (!FSubAccountID.empty() && FSubAccountID != FAccountID)
    return FAccountID + u"-" + FSubAccountID;
  return FAccountID;
}

UString TParsedAccount::GetAccountRawType(uint8_t a) {
  static const char16_t* const kNames[] = {u"UNKNOWN",   u"CHEQUING",   u"CREDITCARD",
                                           u"CASH",      u"INVESTMENT", u"ASSET",
                                           u"LIABILITY", u"CREDITLINE", u"SAVING"};
  return a <= 8 ? UString(kNames[a]) : UString(kNames[0]);
}

uint8_t TParsedAccount::GetAccountType(UStringView s) {
  struct TRule {
    uint8_t code;
    std::initializer_list<UStringView> words;
  };
  // Order matters: the first rule with a contained word decides ("Visa Debit" is a bank card).
  static const TRule kRules[] = {
      {1, {u"DEBIT", u"BANK", u"CREDITUNION", u"CHECKING", u"CHEQUING"}},
      {3, {u"CASH"}},
      {7, {u"CREDITLINE"}},
      {8, {u"SAVING"}},
      {4, {u"INVESTMENT", u"INVST"}},
      {2, {u"VISA", u"MASTER", u"AMERICAN EXPRESS", u"CREDITCARD", u"CREDIT CARD", u"CCARD"}},
  };
  const UString upper = rtl::UpperCaseAscii(s);
  for (const TRule& rule : kRules)
    for (UStringView word : rule.words)
      if (rtl::Contains(upper, word)) return rule.code;
  return 0;
}

UString TParsedAccount::FinalAccountID() const {
  return FTargetAccountID.empty() ? FAccountID : FTargetAccountID;
}
UString TParsedAccount::FinalAccountName() const {
  return FTargetAccountName.empty() ? FAccountName : FTargetAccountName;
}
UString TParsedAccount::FinalAccountRawType() const {
  return FTargetAccountRawType.empty() ? FAccountRawType : FTargetAccountRawType;
}
uint8_t TParsedAccount::FinalAccountType() const {
  return FTargetAccountRawType.empty() ? FAccountType : GetAccountType(FTargetAccountRawType);
}

UString TParsedAccount::QBJAccountName() const {
  UString r;
  if (!FAccountName.empty() && !FAccountID.empty())
    r = FAccountName + u"#" + FAccountID;
  else
    r = FAccountName.empty() ? FAccountID : FAccountName;
  return rtl::UpperCaseAscii(r);
}

TParsedAccount* TParsedAccount::AssignParentAccount(UStringView anAccountLabel,
                                                    UStringView AFileName) {
  FParentAccount = FindOrCreateAccount(anAccountLabel, AFileName);
  return FParentAccount;
}

void TParsedAccount::ApplyBalance(bool FromBeginning, bool Backwards) {
  double value = 0;
  if (rtl::TryStrToFloat(FRawBalance, value, rtl::PlatformFormatSettings()))
    FBalance = value;
  else
    value = FBalance;
  const auto& list = GetTransactions();
  if (FromBeginning) {
    for (TParsedTransaction* T : list) {
      T->SetBalance(value);
      const double delta = T->GetAmount() * T->GetRate();
      value = Backwards ? value - delta : value + delta;
    }
  } else {
    for (size_t i = list.size(); i-- > 0;) {
      TParsedTransaction* T = list[i];
      T->SetBalance(value);
      const double delta = T->GetAmountIn() - T->GetAmountOut();
      value = Backwards ? value + delta : value - delta;
    }
  }
}

void TParsedAccount::PopulateSecurities() {
  if (!SecuritiesExist()) return;
  for (TParsedTransaction* T : GetTransactions()) T->PopulateSecurityById();
}
