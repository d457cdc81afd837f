// A sheet's printing and protection settings read and changed field by field over the records
// the sheet keeps as read: the page setup (margins, SETUP, PLS, centring, headers and footers)
// and the protection (PROTECT, SCENPROTECT, OBJPROTECT, PASSWORD and the protection feature
// header). A change rewrites only the record the setting lives in.

#include <algorithm>
#include <memory>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetProtection.h"

namespace {

// Margins a sheet prints with when none was ever set: 1.9 cm at the sides, 2.5 cm top and bottom.
constexpr double kDefaultSideMargin = 0.7480314960629921;
constexpr double kDefaultTopBottomMargin = 0.984251968503937;

const TxBaseRecord* FirstOf(const TSheetObjectRecords& records, uint16_t id) {
  const int32_t index = records.IndexOf(id);
  return index >= 0 ? records.Get_Item(index) : nullptr;
}

// The page setup as its records hold it; the defaults of a new one without a SETUP.
std::unique_ptr<TPageSetup> PageSetupOf(const TSheetObjectRecords& records) {
  return TPageSetup::FromRecordsOrDefaults(records, 0, records.Get_Count(), TViewGuid{});
}

bool IsEmptyGuid(const TViewGuid& guid) {
  return std::all_of(guid.begin(), guid.end(), [](uint8_t b) { return b == 0; });
}

// Whether a record of a custom view's block belongs to its sort and filter settings.
bool IsSortAndFilterRecord(uint16_t id) {
  const TSheetMember member = SheetMemberOf(id);
  return member == TSheetMember::SortAndFilter || member == TSheetMember::SortData ||
         member == TSheetMember::AutoFilter12;
}

// The position of the sheet's own HEADERFOOTER (the one that names no custom view), -1 when none.
int32_t OwnHeaderFooterIndex(const TSheetObjectRecords& records) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord* r = records.Get_Item(i);
    if (r->Id != BiffId::kHeaderFooter) continue;
    const THeaderFooterExt ext = THeaderFooterExtRecord::Parse(r->Data);
    if (ext.HasView && ext.ViewGuid == TViewGuid{}) return i;
  }
  return -1;
}

TBytes MarginData(double inches) {
  TBytes data(8);
  ValueArray_Copy(std::min(inches, TMarginRecord::kMaxMargin), data, 0);
  return data;
}

TBytes FlagData(bool value) { return TBytes{static_cast<uint8_t>(value ? 1 : 0), 0}; }

// Where a protection record stands among the sheet's protection records as they are written.
int32_t ProtectionRank(int32_t id) {
  switch (id) {
    case BiffId::kProtect:
      return 0;
    case BiffId::kScenProtect:
      return 1;
    case BiffId::kObjProtect:
      return 2;
    default:  // PASSWORD
      return 3;
  }
}

// The first protection record of `id`, created in its place of the order when missing.
TxBaseRecord& EnsureProtectionRecord(TSheetObjectRecords& records, uint16_t id, bool value) {
  const int32_t index = records.IndexOf(id);
  if (index >= 0) return *records.Get_Item(index);
  TRecordPtr<TxBaseRecord> record;
  switch (id) {
    case BiffId::kProtect:
      record.reset(new TProtectRecord(value));
      break;
    case BiffId::kScenProtect:
      record.reset(new TScenProtectRecord());
      break;
    case BiffId::kObjProtect:
      record.reset(new TObjProtectRecord());
      break;
    default:
      record.reset(new TPasswordRecord());
      break;
  }
  int32_t at = 0;
  while (at < records.Get_Count() && ProtectionRank(records.Get_Item(at)->Id) <= ProtectionRank(id))
    ++at;
  TxBaseRecord& added = *record;
  records.Insert(at, std::move(record));
  return added;
}

// The position of the protection feature header (a FEATHDR of the protection kind), -1 when none.
int32_t SheetProtectIndex(const TSheetObjectRecords& records) {
  for (int32_t i = 0; i < records.Get_Count(); ++i) {
    const TxBaseRecord* r = records.Get_Item(i);
    if (r->Id == BiffId::kFeatHdr && r->Data.size() > 12 &&
        r->Data[12] == TFeatHdrRecord::kIsfProtection)
      return i;
  }
  return -1;
}

std::unique_ptr<TSheetProtectRecord> SheetProtectOf(const TxBaseRecord& record) {
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TSheetProtectRecord>(record.Id, record.Data, none);
}

}  // namespace

// ---- page setup

void TSheet::CheckPrintSettingsEditable() const {
  if (!KeptPrintXml.empty()) XlsMessages::ThrowException(26, {KeptPrintXml});
}

TXlsMargins TSheet::Get_Margins() const {
  const std::unique_ptr<TPageSetup> setup = PageSetupOf(PageSetup);
  auto orDefault = [](double value, double fallback) { return value < 0 ? fallback : value; };
  TXlsMargins margins;
  margins.Left = orDefault(setup->LeftMargin, kDefaultSideMargin);
  margins.Right = orDefault(setup->RightMargin, kDefaultSideMargin);
  margins.Top = orDefault(setup->TopMargin, kDefaultTopBottomMargin);
  margins.Bottom = orDefault(setup->BottomMargin, kDefaultTopBottomMargin);
  margins.Header = setup->Setup->Get_HeaderMargin();
  margins.Footer = setup->Setup->Get_FooterMargin();
  return margins;
}

void TSheet::Set_Margins(const TXlsMargins& margins) {
  CheckPrintSettingsEditable();
  const std::pair<uint16_t, double> sides[] = {{BiffId::kLeftMargin, margins.Left},
                                               {BiffId::kRightMargin, margins.Right},
                                               {BiffId::kTopMargin, margins.Top},
                                               {BiffId::kBottomMargin, margins.Bottom}};
  for (const auto& [id, inches] : sides) {
    if (inches < 0) {
      PageSetup.RemoveAll(id);
    } else {
      SetPageSetupData(id, MarginData(inches));
    }
  }
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->Set_HeaderMargin(margins.Header);
  setup->Set_FooterMargin(margins.Footer);
  SetSetup(*setup);
}

TPrinterDriverSettings TSheet::Get_PrinterDriverSettings() const {
  TPrinterDriverSettings settings;
  for (const TxBaseRecord* part = FirstOf(PageSetup, BiffId::kPls); part;
       part = part->Continue.get())
    settings.Data.insert(settings.Data.end(), part->Data.begin(), part->Data.end());
  return settings;
}

void TSheet::Set_PrinterDriverSettings(const TPrinterDriverSettings& settings) {
  CheckPrintSettingsEditable();
  if (settings.IsNull()) {
    PageSetup.RemoveAll(BiffId::kPls);
    return;
  }
  ReplacePageSetupRecord(
      TRecordPtr<TxBaseRecord>(TPlsRecord::FromLongData(settings.Data).release()));
  // The driver's settings give the paper, orientation and resolutions from now on.
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->SetPrintOptions(setup->GetWord(10) & ~TSetupRecord::kNotInitialised);
  SetSetup(*setup);
}

int32_t TSheet::Get_PrintOptions() const {
  return GetSetup()->GetPrintOptions(Get_SheetType() != TSheetType::Chart);
}

void TSheet::Set_PrintOptions(int32_t options) {
  CheckPrintSettingsEditable();
  if (options < 0 || options > 0xFFFF) {
    XlsMessages::ThrowException(31, {options, UString(u"PrintOptions"), 0, 65535});
  }
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->SetPrintOptions(options);
  SetSetup(*setup);
}

bool TSheet::Get_PrintLandscape() const {
  return GetSetup()->GetPageLandscape(Get_SheetType() == TSheetType::Chart);
}

void TSheet::Set_PrintLandscape(bool landscape) {
  CheckPrintSettingsEditable();
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->SetPageLandscape(landscape);
  SetSetup(*setup);
}

void TSheet::InitXlsx() {
  pageSetupFromXlsx_ = true;
  const int32_t index = PageSetup.IndexOf(BiffId::kSetup);
  if (index < 0) return;
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->InitXlsx();
  PageSetup.Get_Item(index)->Data = setup->Data;
}

std::unique_ptr<TSetupRecord> TSheet::GetSetup() const {
  const TxBaseRecord* stored = FirstOf(PageSetup, BiffId::kSetup);
  if (!stored) {
    auto setup = std::make_unique<TSetupRecord>();
    if (pageSetupFromXlsx_) setup->InitXlsx();
    return setup;
  }
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TSetupRecord>(stored->Id, stored->Data, none);
}

void TSheet::SetSetup(const TSetupRecord& setup) {
  CheckPrintSettingsEditable();
  const TxBaseRecord* stored = FirstOf(PageSetup, BiffId::kSetup);
  if (stored && stored->Data == setup.Data) return;
  SetPageSetupData(BiffId::kSetup, setup.Data);
}

bool TSheet::Get_PrintHCentered() const { return PageSetupOf(PageSetup)->HCenter; }
void TSheet::Set_PrintHCentered(bool value) {
  CheckPrintSettingsEditable();
  SetPageSetupData(BiffId::kHCenter, FlagData(value));
}
bool TSheet::Get_PrintVCentered() const { return PageSetupOf(PageSetup)->VCenter; }
void TSheet::Set_PrintVCentered(bool value) {
  CheckPrintSettingsEditable();
  SetPageSetupData(BiffId::kVCenter, FlagData(value));
}

THeaderAndFooter TSheet::Get_HeaderAndFooter() const {
  return PageSetupOf(PageSetup)->HeaderAndFooter;
}

void TSheet::Set_HeaderAndFooter(const THeaderAndFooter& value) {
  CheckPrintSettingsEditable();
  const THeaderAndFooter old = Get_HeaderAndFooter();
  // Every text is encoded (and its length checked) before anything changes.
  const TBytes header = TPageHeaderFooterRecord::GetData(value.DefaultHeader);
  const TBytes footer = TPageHeaderFooterRecord::GetData(value.DefaultFooter);
  const TBytes ext = THeaderFooterExtRecord::GetData(TViewGuid{}, value);
  if (value.DefaultHeader != old.DefaultHeader) SetPageSetupData(BiffId::kHeader, header);
  if (value.DefaultFooter != old.DefaultFooter) SetPageSetupData(BiffId::kFooter, footer);
  THeaderAndFooter oldExt = old;
  oldExt.DefaultHeader = value.DefaultHeader;
  oldExt.DefaultFooter = value.DefaultFooter;
  if (oldExt == value) return;
  const int32_t own = OwnHeaderFooterIndex(PageSetup);
  if (!THeaderFooterExtRecord::NeedsToSave(value)) {
    // The flags are the defaults: the texts of even and first pages do not print.
    PageSetup.RemoveAt(own);
  } else if (own >= 0) {
    TxBaseRecord& record = *PageSetup.Get_Item(own);
    record.Data = ext;
    record.Continue.reset();
  } else {
    PageSetup.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kHeaderFooter, ext)));
  }
}

// ---- custom views

std::unique_ptr<TPageSetup> TSheet::GetCustomViewSetup(const TViewGuid& view) const {
  if (IsEmptyGuid(view)) return PageSetupOf(PageSetup);
  const TCustomViewList::TBlock block = CustomViews.Find(view);
  if (block.IsNull()) return nullptr;
  return TPageSetup::FromRecordsOrDefaults(CustomViews, block.First, block.End, view);
}

std::unique_ptr<TSortAndFilter> TSheet::GetCustomViewAutoFilter(const TViewGuid& view) const {
  auto filter = std::make_unique<TSortAndFilter>();
  if (IsEmptyGuid(view)) {
    filter->CopyFrom(SortAndFilter, nullptr);
    return filter;
  }
  const TCustomViewList::TBlock block = CustomViews.Find(view);
  if (block.IsNull()) return nullptr;
  for (int32_t i = block.First; i < block.End; ++i) {
    TxBaseRecord* record = CustomViews.Get_Item(i);
    if (IsSortAndFilterRecord(static_cast<uint16_t>(record->Id)))
      filter->Add(TRecordPtr<TxBaseRecord>(
          static_cast<TxBaseRecord*>(TBaseRecord::Clone(record, nullptr))));
  }
  return filter;
}

// ---- protection

TSheetProtectionOptions TSheet::GetSheetProtectionOptions() const {
  auto flag = [&](uint16_t id) {
    const TxBaseRecord* r = FirstOf(Protection, id);
    return r && TBoolRecord::Value(r->Data);
  };
  TSheetProtectionOptions options;
  options.Contents = flag(BiffId::kProtect);
  options.Objects = flag(BiffId::kObjProtect);
  options.Scenarios = flag(BiffId::kScenProtect);
  const int32_t index = SheetProtectIndex(ProtectionFeature);
  if (index >= 0) {
    const std::unique_ptr<TSheetProtectRecord> record =
        SheetProtectOf(*ProtectionFeature.Get_Item(index));
    for (int32_t bit = 0; bit < TSheetProtectionOptions::kAllowedActionCount; ++bit)
      options.AllowedAction(bit) = record->GetProtect(bit);
  }
  return options;
}

void TSheet::SetSheetProtectionOptions(const TSheetProtectionOptions& options) {
  if (!KeptProtectionXml.empty()) XlsMessages::ThrowException(26, {KeptProtectionXml});
  const std::pair<uint16_t, bool> flags[] = {{BiffId::kProtect, options.Contents},
                                             {BiffId::kScenProtect, options.Scenarios},
                                             {BiffId::kObjProtect, options.Objects}};
  for (const auto& [id, value] : flags) {
    TxBaseRecord& record = EnsureProtectionRecord(Protection, id, value);
    if (TBoolRecord::Value(record.Data) != value || record.Data.size() != 2)
      record.Data = FlagData(value);
  }
  const int32_t index = SheetProtectIndex(ProtectionFeature);
  std::unique_ptr<TSheetProtectRecord> record =
      index >= 0 ? SheetProtectOf(*ProtectionFeature.Get_Item(index))
                 : std::make_unique<TSheetProtectRecord>();
  for (int32_t bit = 0; bit < TSheetProtectionOptions::kAllowedActionCount; ++bit)
    record->SetProtect(bit, options.AllowedAction(bit));
  if (index < 0) {
    ProtectionFeature.Insert(0, TRecordPtr<TxBaseRecord>(record.release()));
  } else if (ProtectionFeature.Get_Item(index)->Data != record->Data) {
    ProtectionFeature.Get_Item(index)->Data = record->Data;
  }
}

bool TSheet::HasSheetPassword() const {
  const TxBaseRecord* r = FirstOf(Protection, BiffId::kPassword);
  if (!r) return false;
  if (const auto* typed = dynamic_cast<const TPasswordRecord*>(r)) return typed->Get_HasAnyValue();
  return r->Data.size() >= 2 && r->GetWord(0) != 0;
}

void TSheet::SetSheetPassword(UStringView password) {
  if (!KeptProtectionXml.empty()) XlsMessages::ThrowException(26, {KeptProtectionXml});
  // Checked (and hashed) before any record is touched.
  TPasswordRecord verifier;
  verifier.SetPassword(password);
  TxBaseRecord& record = EnsureProtectionRecord(Protection, BiffId::kPassword, false);
  if (auto* typed = dynamic_cast<TPasswordRecord*>(&record)) {
    typed->SetPassword(password);
  } else {
    record.Data = verifier.Data;
  }
}
