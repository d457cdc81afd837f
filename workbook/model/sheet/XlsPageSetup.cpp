/*
 * Holds a sheet's print settings between loading and saving. Records read from a file are walked
 * in order into a page setup object, which owns the SETUP record and the printer driver's block
 * and keeps margins, centring and header texts as plain fields; saving turns all of this back into
 * one run of records. SETUP is edited in place in its bytes, and one option bit decides whether
 * its printer values count or defaults are reported. Setters for those values initialise the
 * record first, so clearing the bit never exposes stale bytes. Sizing and saving must agree on
 * which records are written.
 */
#include "workbook/model/sheet/XlsPageSetup.h"

#include <algorithm>

#include "workbook/core/VzBytes.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsRecordIds.h"

namespace {

// Field offsets of SETUP.
constexpr int32_t kPaperOffset = 0;
constexpr int32_t kScaleOffset = 2;
constexpr int32_t kPageStartOffset = 4;
constexpr int32_t kFitWidthOffset = 6;
constexpr int32_t kFitHeightOffset = 8;
// The word at offset 10, between the fit height and this one, is the option word, reached through
// Options() and SetOptions().
constexpr int32_t kHResOffset = 12;
constexpr int32_t kVResOffset = 14;
// Both margins are 8-byte doubles, at 16 to 23 and 24 to 31, which puts the copies word at 32 and
// ends the record at 34 bytes.
constexpr int32_t kHeaderMarginOffset = 16;
constexpr int32_t kFooterMarginOffset = 24;
constexpr int32_t kCopiesOffset = 32;

// The SETUP of a sheet that never stored printer settings.
TBytes DefaultSetupBytes() {
  // Little-endian words up to offset 15. The option word is 0x0104: kNotInitialised is set,
  // kPortrait and kUsePageStart are clear. The stored scale is 255, but Get_Scale reports 100 as
  // long as that bit stays set.
  TBytes data{0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01, 0x00,
              0x01, 0x00, 0x04, 0x01, 0x00, 0x01, 0x01, 0x01};
  data.resize(TSetupRecord::kDataSize, 0);
  ValueArray_Copy(TSetupRecord::kDefaultHeaderFooterMargin, data, kHeaderMarginOffset);
  ValueArray_Copy(TSetupRecord::kDefaultHeaderFooterMargin, data, kFooterMarginOffset);
  BitOps::SetWord(data, kCopiesOffset, 1);
  return data;
}

// Lays short data over the default record, so a 16-byte SETUP still gets half-inch header and
// footer margins and one copy. Data of 34 bytes or more passes through unchanged, extra bytes
// included; empty data gives the plain default record, marked not initialised.
TBytes WithDefaultTail(TBytes data) {
  if (data.size() < static_cast<size_t>(TSetupRecord::kDataSize)) {
    TBytes full = DefaultSetupBytes();
    std::copy(data.begin(), data.end(), full.begin());
    return full;
  }
  return data;
}

}  // namespace

// ---- SETUP

TSetupRecord::TSetupRecord() : TxBaseRecord(BiffId::kSetup, DefaultSetupBytes()) {}

TSetupRecord::TSetupRecord(int32_t id, TBytes data,
                           std::unique_ptr<TContinueRecord>& continueRecord)
    : TxBaseRecord(id, WithDefaultTail(std::move(data)), continueRecord) {}

// The constructor takes the continuation by reference, so an empty one is handed in; the copy is
// built from the id and the bytes alone.
TBaseRecord* TSetupRecord::MemberwiseClone() const {
  std::unique_ptr<TContinueRecord> none;
  return new TSetupRecord(Id, Data, none);
}

// The defaults are stored only while the bit is set, so further calls keep what was set since. Fit
// counts, page start and the header and footer margins are left as they are, since their getters
// do not look at the bit.
void TSetupRecord::InitPrintOptions() {
  if (Get_PrintOptionsNotInit()) {
    SetWord(kPaperOffset, 1);
    SetWord(kScaleOffset, 100);
    SetOptions(Options() | kPortrait);
    SetWord(kHResOffset, 600);
    SetWord(kVResOffset, 600);
    SetWord(kCopiesOffset, 1);
  }
  SetOptions(Options() & ~kNotInitialised);
}

// Not a pure read: on an uninitialised record the stored words are overwritten with the defaults.
// From 0x0104 the initialisation gives 0x0102, setting the bit again gives 0x0106, and
// `portraitWhenUnset` false returns 0x0104. Only the returned value loses the portrait bit; the
// stored word stays 0x0106.
int32_t TSetupRecord::GetPrintOptions(bool portraitWhenUnset) {
  if (!Get_PrintOptionsNotInit()) return Options();
  InitPrintOptions();
  UnInitPrintOptions();
  return portraitWhenUnset ? (Options() | kPortrait) : (Options() & ~kPortrait);
}

bool TSetupRecord::GetPageLandscape(bool defaultLandscape) const {
  if (Get_PrintOptionsNotInit()) return defaultLandscape;
  return (Options() & kPortrait) == 0;
}

// Initialising must come first: it sets the portrait bit on an uninitialised record and would undo
// a landscape choice stored before it.
void TSetupRecord::SetPageLandscape(bool landscape) {
  InitPrintOptions();
  SetOptions(landscape ? (Options() & ~kPortrait) : (Options() | kPortrait));
}

int32_t TSetupRecord::Get_PaperSize() const {
  return Get_PrintOptionsNotInit() ? 0 : GetWord(kPaperOffset);
}
int32_t TSetupRecord::Get_Scale() const {
  return Get_PrintOptionsNotInit() ? 100 : GetWord(kScaleOffset);
}
int32_t TSetupRecord::Get_HPrintRes() const {
  return Get_PrintOptionsNotInit() ? 100 : GetWord(kHResOffset);
}
int32_t TSetupRecord::Get_VPrintRes() const {
  return Get_PrintOptionsNotInit() ? 100 : GetWord(kVResOffset);
}
int32_t TSetupRecord::Get_Copies() const {
  return Get_PrintOptionsNotInit() ? 1 : GetWord(kCopiesOffset);
}

// `property` is the name put into the error message; `init` tells whether the value is one of
// those hidden by the not-initialised bit.
void TSetupRecord::SetCheckedWord(int32_t offset, int32_t value, const char16_t* property,
                                  bool init) {
  // Checked before the initialisation, so a rejected value changes neither the bit nor the stored
  // defaults.
  if (value < 0 || value > 0xFFFF) {
    XlsMessages::ThrowException(31, {value, UString(property), 0, 65535});
  }
  if (init) InitPrintOptions();
  SetWord(offset, value);
}

void TSetupRecord::Set_PaperSize(int32_t value) {
  InitPrintOptions();
  SetWord(kPaperOffset, value);
}
void TSetupRecord::Set_Scale(int32_t value) {
  SetCheckedWord(kScaleOffset, value, u"PrintScale", true);
}
void TSetupRecord::Set_HPrintRes(int32_t value) {
  SetCheckedWord(kHResOffset, value, u"PrintXResolution", true);
}
void TSetupRecord::Set_VPrintRes(int32_t value) {
  SetCheckedWord(kVResOffset, value, u"PrintYResolution", true);
}
void TSetupRecord::Set_Copies(int32_t value) {
  SetCheckedWord(kCopiesOffset, value, u"PrintCopies", true);
}
// No initialisation here: the fit counts are read straight from the record whatever the bit says,
// and initialising would make the stored paper, scale and resolution count as well.
void TSetupRecord::Set_FitWidth(int32_t value) {
  SetCheckedWord(kFitWidthOffset, value, u"PrintNumberHorizontalPages", false);
}
void TSetupRecord::Set_FitHeight(int32_t value) {
  SetCheckedWord(kFitHeightOffset, value, u"PrintNumberVerticalPages", false);
}

// The word is read as signed, so a first page of -1, stored as 0xFFFF, comes back as -1 and not
// 65535.
std::optional<int32_t> TSetupRecord::Get_PageStart() const {
  if (!Get_PageStartInitialized()) return std::nullopt;
  return GetInt16(kPageStartOffset);
}

void TSetupRecord::Set_PageStart(std::optional<int32_t> value) {
  if (!value) {
    Set_PageStartInitialized(false);
    return;
  }
  // A number out of range is refused before the bit is set, so the record keeps its earlier page
  // start.
  if (*value < -32768 || *value > 32767) {
    XlsMessages::ThrowException(31, {*value, UString(u"PageStart"), -32768, 32767});
  }
  Set_PageStartInitialized(true);
  SetWord(kPageStartOffset, *value & 0xFFFF);
}

void TSetupRecord::Set_PageStartInitialized(bool value) {
  SetOptions(value ? (Options() | kUsePageStart) : (Options() & ~kUsePageStart));
}

// The header and footer margins hold regardless of the not-initialised bit, so neither these
// getters nor their setters touch it.
double TSetupRecord::Get_HeaderMargin() const {
  return BitConverter::ToDouble(Data, kHeaderMarginOffset);
}
double TSetupRecord::Get_FooterMargin() const {
  return BitConverter::ToDouble(Data, kFooterMarginOffset);
}
void TSetupRecord::Set_HeaderMargin(double value) {
  ValueArray_Copy(value, Data, kHeaderMarginOffset);
}
void TSetupRecord::Set_FooterMargin(double value) {
  ValueArray_Copy(value, Data, kFooterMarginOffset);
}

// Leaves the option word alone: on an uninitialised record the getters go on reporting their fixed
// defaults until a setter initialises it. Scale, copies and orientation are not reset.
void TSetupRecord::InitXlsx() {
  SetWord(kPaperOffset, 1);
  SetWord(kHResOffset, 600);
  SetWord(kVResOffset, 600);
}

// ---- PLS

TBaseRecord* TPlsRecord::MemberwiseClone() const { return new TPlsRecord(Id, Data); }

// Cuts the bytes into a chain of records, each owning the next through Continue. 20,000 bytes
// become a PLS of 8224, a CONTINUE of 8224 and one of 3552; empty input gives a PLS without data.
std::unique_ptr<TPlsRecord> TPlsRecord::FromLongData(TByteSpan bytes) {
  // `start` must not lie past the end, or the unsigned subtraction would wrap; the loop condition
  // below ensures it, and block(0) is valid even for empty input.
  auto block = [&](size_t start) {
    const size_t n = std::min<size_t>(kBlockSize, bytes.size() - start);
    return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  bytes.begin() + static_cast<std::ptrdiff_t>(start + n));
  };
  auto pls = std::make_unique<TPlsRecord>(BiffId::kPls, block(0));
  TxBaseRecord* tail = pls.get();
  for (size_t start = kBlockSize; start < bytes.size(); start += kBlockSize) {
    tail->Continue = std::make_unique<TContinueRecord>(BiffId::kContinue, block(start));
    tail = tail->Continue.get();
  }
  return pls;
}

// ---- centring and margins

void THCenterRecord::SaveRecord(IDataStream& dataStream, bool value) {
  dataStream.WriteHeader(BiffId::kHCenter, 2);
  dataStream.Write16(value ? 1 : 0);
}

void TVCenterRecord::SaveRecord(IDataStream& dataStream, bool value) {
  dataStream.WriteHeader(BiffId::kVCenter, 2);
  dataStream.Write16(value ? 1 : 0);
}

void TMarginRecord::SaveMargins(uint16_t id, IDataStream& dataStream, double inches) {
  // The same test as in StandardSize, so a margin that is skipped here also counts 0 bytes there;
  // a written one takes a 4-byte header and 8 bytes of data.
  if (inches < 0) return;
  TBytes value(8);
  ValueArray_Copy(std::min(inches, kMaxMargin), value, 0);
  dataStream.WriteHeader(id, 8);
  dataStream.Write(value, value.size());
}

// ---- the page setup

TPageSetup::TPageSetup() : Setup(new TSetupRecord()) { HeaderAndFooter.ScaleWithDoc = true; }

TPageSetup::~TPageSetup() = default;

// Copies field by field into a fresh page setup, so a field added to the class has to be added
// here too, or copies silently get its default.
std::unique_ptr<TPageSetup> TPageSetup::Clone(TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TPageSetup>();
  copy->HeaderAndFooter = HeaderAndFooter;
  copy->HCenter = HCenter;
  copy->VCenter = VCenter;
  copy->LeftMargin = LeftMargin;
  copy->RightMargin = RightMargin;
  copy->TopMargin = TopMargin;
  copy->BottomMargin = BottomMargin;
  copy->PrintSize = PrintSize;
  copy->PrinterSettings.reset(
      static_cast<TPlsRecord*>(TBaseRecord::Clone(PrinterSettings.get(), sheetInfo)));
  copy->Setup.reset(static_cast<TSetupRecord*>(TBaseRecord::Clone(Setup.get(), sheetInfo)));
  return copy;
}

// The all-zero view passed on selects the HEADERFOOTER of the sheet itself, not that of a custom
// view.
std::unique_ptr<TPageSetup> TPageSetup::FromRecords(const TSheetObjectRecords& records) {
  if (records.IndexOf(BiffId::kSetup) < 0) return nullptr;
  return FromRecordsOrDefaults(records, 0, records.Get_Count(), TViewGuid{});
}

// Starts from a default page setup and lets each recognised record overwrite its part. Where a
// record occurs twice in the range the later one wins, and unknown records are passed over.
std::unique_ptr<TPageSetup> TPageSetup::FromRecordsOrDefaults(const TSheetObjectRecords& records,
                                                              int32_t first, int32_t end,
                                                              const TViewGuid& view) {
  auto setup = std::make_unique<TPageSetup>();
  auto margin = [](const TxBaseRecord& r, double& value) {
    if (r.Data.size() >= 8) value = BitConverter::ToDouble(r.Data, 0);
  };
  // Exactly 1 means centred; another value or a record under two bytes reads as not centred.
  auto flag = [](const TxBaseRecord& r) { return r.Data.size() >= 2 && r.GetWord(0) == 1; };
  // Clamped to the records there are; an empty or reversed range then reads nothing and returns
  // the defaults.
  first = std::max(first, 0);
  end = std::min(end, records.Get_Count());
  for (int32_t i = first; i < end; ++i) {
    const TxBaseRecord* r = records.Get_Item(i);
    if (!r) continue;
    switch (r->Id) {
      case BiffId::kHeader:
        setup->HeaderAndFooter.DefaultHeader = TPageHeaderFooterRecord::Text(r->Data);
        break;
      case BiffId::kFooter:
        setup->HeaderAndFooter.DefaultFooter = TPageHeaderFooterRecord::Text(r->Data);
        break;
      case BiffId::kHCenter:
        setup->HCenter = flag(*r);
        break;
      case BiffId::kVCenter:
        setup->VCenter = flag(*r);
        break;
      case BiffId::kLeftMargin:
        margin(*r, setup->LeftMargin);
        break;
      case BiffId::kRightMargin:
        margin(*r, setup->RightMargin);
        break;
      case BiffId::kTopMargin:
        margin(*r, setup->TopMargin);
        break;
      case BiffId::kBottomMargin:
        margin(*r, setup->BottomMargin);
        break;
      case BiffId::kPls: {
        TBytes bytes;
        // Joins the PLS and its continuations, which are then cut anew into 8224-byte blocks, so
        // the original block lengths need not survive while the bytes do.
        for (const TxBaseRecord* part = r; part; part = part->Continue.get())
          bytes.insert(bytes.end(), part->Data.begin(), part->Data.end());
        setup->PrinterSettings.reset(TPlsRecord::FromLongData(bytes).release());
        break;
      }
      case BiffId::kSetup: {
        std::unique_ptr<TContinueRecord> none;
        setup->Setup.reset(new TSetupRecord(r->Id, r->Data, none));
        break;
      }
      case BiffId::kPrintSize:
        if (r->Data.size() >= 2) setup->PrintSize = r->GetWord(0);
        break;
      case BiffId::kHeaderFooter: {
        const THeaderFooterExt ext = THeaderFooterExtRecord::Parse(r->Data);
        // Each custom view has a record naming it; the sheet's own names none.
        if (ext.HasView && ext.ViewGuid == view) {
          // Assigning ext.Value replaces the whole structure, so the texts already read from
          // HEADER and FOOTER are carried across it. This lets the three records come in either
          // order.
          const UString header = setup->HeaderAndFooter.DefaultHeader;
          const UString footer = setup->HeaderAndFooter.DefaultFooter;
          setup->HeaderAndFooter = ext.Value;
          setup->HeaderAndFooter.DefaultHeader = header;
          setup->HeaderAndFooter.DefaultFooter = footer;
        }
        break;
      }
      default:
        break;
    }
  }
  return setup;
}

// A margin of 0 counts as set; a NaN fails the comparison and counts as unset, as in
// MarginsOrDefaults.
bool TPageSetup::HasMargins() const {
  return LeftMargin >= 0 || RightMargin >= 0 || TopMargin >= 0 || BottomMargin >= 0;
}

TXlsMargins TPageSetup::MarginsOrDefaults() const {
  // Negative means unset; a damaged record's NaN is no margin either.
  auto orDefault = [](double value, double fallback) { return value >= 0 ? value : fallback; };
  // With LeftMargin -1 and TopMargin 0, the left margin becomes about 0.748 inches while the top
  // stays 0.
  TXlsMargins margins;
  margins.Left = orDefault(LeftMargin, kDefaultSideMargin);
  margins.Right = orDefault(RightMargin, kDefaultSideMargin);
  margins.Top = orDefault(TopMargin, kDefaultTopBottomMargin);
  margins.Bottom = orDefault(BottomMargin, kDefaultTopBottomMargin);
  const double header = Setup ? Setup->Get_HeaderMargin() : kUnsetMargin;
  const double footer = Setup ? Setup->Get_FooterMargin() : kUnsetMargin;
  margins.Header = orDefault(header, TSetupRecord::kDefaultHeaderFooterMargin);
  margins.Footer = orDefault(footer, TSetupRecord::kDefaultHeaderFooterMargin);
  return margins;
}

void TPageSetup::EnsureRequiredRecords(bool isChart) {
  if (!Setup) Setup.reset(new TSetupRecord());
  // Only the unset value -1 is replaced, so a print size read from the file is kept.
  if (isChart && PrintSize == -1) PrintSize = 3;
}

// The order of the calls is the order of the records in the file. PrintSize is not written here,
// and TotalSize leaves it out accordingly.
void TPageSetup::SaveToStream(IDataStream& dataStream, TSaveData& saveData) {
  // Sizing first checks every header and footer, so a text that is too long stops the save
  // before any record of the block is written.
  TotalSize();
  TPageHeaderFooterRecord::SaveRecord(dataStream, BiffId::kHeader, HeaderAndFooter.DefaultHeader);
  TPageHeaderFooterRecord::SaveRecord(dataStream, BiffId::kFooter, HeaderAndFooter.DefaultFooter);
  THCenterRecord::SaveRecord(dataStream, HCenter);
  TVCenterRecord::SaveRecord(dataStream, VCenter);
  TMarginRecord::SaveMargins(BiffId::kLeftMargin, dataStream, LeftMargin);
  TMarginRecord::SaveMargins(BiffId::kRightMargin, dataStream, RightMargin);
  TMarginRecord::SaveMargins(BiffId::kTopMargin, dataStream, TopMargin);
  TMarginRecord::SaveMargins(BiffId::kBottomMargin, dataStream, BottomMargin);
  if (PrinterSettings) PrinterSettings->SaveToStream(dataStream, saveData, 0);
  if (Setup) Setup->SaveToStream(dataStream, saveData, 0);
  // The all-zero view marks the record as the sheet's own, which is how FromRecords finds it
  // again.
  THeaderFooterExtRecord::SaveRecord(dataStream, TViewGuid{}, HeaderAndFooter);
}

// Must count the same records as SaveToStream under the same conditions, so a change to one needs
// the same change in the other. The two word records are HCENTER and VCENTER, written whether or
// not centring is on; four set margins add 48 bytes, unset ones nothing.
int32_t TPageSetup::TotalSize() const {
  int32_t total = TPageHeaderFooterRecord::StandardSize(HeaderAndFooter.DefaultHeader) +
                  TPageHeaderFooterRecord::StandardSize(HeaderAndFooter.DefaultFooter) +
                  2 * TWordRecord::StandardSize() + TMarginRecord::StandardSize(LeftMargin) +
                  TMarginRecord::StandardSize(RightMargin) +
                  TMarginRecord::StandardSize(TopMargin) +
                  TMarginRecord::StandardSize(BottomMargin);
  if (PrinterSettings) total += PrinterSettings->TotalSize();
  if (Setup) total += Setup->TotalSize();
  return total + THeaderFooterExtRecord::StandardSize(HeaderAndFooter);
}
