// A sheet's printing and protection settings read and changed field by field: the page setup
// over the records the sheet keeps as read (margins, SETUP, PLS, centring, headers and footers),
// where a change rewrites only the record the setting lives in, and the protection over the
// sheet's TSheetProtection (PROTECT, SCENPROTECT, OBJPROTECT, PASSWORD and the protection
// feature header), whose missing records a setting creates.

#include <algorithm>
#include <memory>

#include "workbook/core/XlsMessages.h"
#include "workbook/model/sheet/XlsPageSetup.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetProtection.h"

namespace {

// The pointer stays owned by the list and is good only until that record is replaced or removed;
// null stands for no such record.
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
  // The scan stops at the first match. A HEADERFOOTER that belongs to a custom view, or whose
  // parse reports no view field, is passed over, so a change to the sheet's own texts never
  // overwrites one of those.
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
  // Only the upper bound is applied here. A negative value would pass through unchanged, which is
  // why Set_Margins sorts those out before calling.
  ValueArray_Copy(std::min(inches, TMarginRecord::kMaxMargin), data, 0);
  return data;
}

// The flag is a little-endian word, so true is stored as the bytes 1, 0.
TBytes FlagData(bool value) { return TBytes{static_cast<uint8_t>(value ? 1 : 0), 0}; }

}  // namespace

// ---- page setup

TXlsMargins TSheet::Get_Margins() const { return PageSetupOf(PageSetup)->MarginsOrDefaults(); }

// The four side margins have a record each, while the header and footer distances are fields of
// SETUP, so one call edits up to five records.
void TSheet::Set_Margins(const TXlsMargins& margins) {
  const std::pair<uint16_t, double> sides[] = {{BiffId::kLeftMargin, margins.Left},
                                               {BiffId::kRightMargin, margins.Right},
                                               {BiffId::kTopMargin, margins.Top},
                                               {BiffId::kBottomMargin, margins.Bottom}};
  for (const auto& [id, inches] : sides) {
    // A negative side means "not set": its record is dropped, and Get_Margins then falls back to
    // the default for that side.
    if (inches < 0) {
      PageSetup.RemoveAll(id);
    } else {
      SetPageSetupData(id, MarginData(inches));
    }
  }
  // Runs even when only a side margin changed. SetSetup leaves an equal record alone, but a sheet
  // without SETUP gains one here.
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->Set_HeaderMargin(margins.Header);
  setup->Set_FooterMargin(margins.Footer);
  SetSetup(*setup);
}

TPrinterDriverSettings TSheet::Get_PrinterDriverSettings() const {
  TPrinterDriverSettings settings;
  // Settings longer than one record go on in a chain of continuations, so the parts are joined in
  // chain order. Without a PLS record the loop never starts and the result is empty.
  for (const TxBaseRecord* part = FirstOf(PageSetup, BiffId::kPls); part;
       part = part->Continue.get())
    settings.Data.insert(settings.Data.end(), part->Data.begin(), part->Data.end());
  return settings;
}

void TSheet::Set_PrinterDriverSettings(const TPrinterDriverSettings& settings) {
  // Removing the settings leaves SETUP as it stands; only new settings touch its flags below.
  if (settings.IsNull()) {
    PageSetup.RemoveAll(BiffId::kPls);
    return;
  }
  ReplacePageSetupRecord(
      TRecordPtr<TxBaseRecord>(TPlsRecord::FromLongData(settings.Data).release()));
  // The driver's settings give the paper, orientation and resolutions from now on.
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  // Works on the raw options word at offset 10, so that just the not-initialised bit is cleared
  // and the other bits keep their stored values.
  setup->SetPrintOptions(setup->GetWord(10) & ~TSetupRecord::kNotInitialised);
  SetSetup(*setup);
}

int32_t TSheet::Get_PrintOptions() const {
  // The argument is true for every sheet that is not a chart, the reverse of the one
  // Get_PrintLandscape passes. Swapping them would mix up the two cases.
  return GetSetup()->GetPrintOptions(Get_SheetType() != TSheetType::Chart);
}

void TSheet::Set_PrintOptions(int32_t options) {
  // The options are stored in one word, so 65535 is accepted and 65536 throws, before SETUP is
  // read or changed.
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
  // As in the other setters, the change is made on a copy and has no effect on the sheet until
  // SetSetup stores it.
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->SetPageLandscape(landscape);
  SetSetup(*setup);
}

void TSheet::InitXlsx() {
  // Set before the early return on purpose: with no SETUP stored yet, the flag is what makes
  // GetSetup start later ones from the xlsx defaults.
  pageSetupFromXlsx_ = true;
  const int32_t index = PageSetup.IndexOf(BiffId::kSetup);
  if (index < 0) return;
  std::unique_ptr<TSetupRecord> setup = GetSetup();
  setup->InitXlsx();
  // GetSetup returned a copy, so its bytes are put back by hand. The index is still right because
  // nothing was added or removed in between.
  PageSetup.Get_Item(index)->Data = setup->Data;
}

// Gives the caller a separate record built from the stored bytes, or a default one when none is
// stored. Reading a setting therefore never adds a SETUP to the sheet.
std::unique_ptr<TSetupRecord> TSheet::GetSetup() const {
  const TxBaseRecord* stored = FirstOf(PageSetup, BiffId::kSetup);
  if (!stored) {
    auto setup = std::make_unique<TSetupRecord>();
    if (pageSetupFromXlsx_) setup->InitXlsx();
    return setup;
  }
  // The constructor takes its continuation by reference, so an empty one has to exist as a
  // variable.
  std::unique_ptr<TContinueRecord> none;
  return std::make_unique<TSetupRecord>(stored->Id, stored->Data, none);
}

void TSheet::SetSetup(const TSetupRecord& setup) {
  const TxBaseRecord* stored = FirstOf(PageSetup, BiffId::kSetup);
  // Equal bytes mean nothing to do, so setting a value to what it already is leaves the record as
  // read. A missing SETUP is always written, even if it holds only defaults.
  if (stored && stored->Data == setup.Data) return;
  SetPageSetupData(BiffId::kSetup, setup.Data);
}

bool TSheet::Get_PrintHCentered() const { return PageSetupOf(PageSetup)->HCenter; }
// Turning centring off stores a record holding 0 and does not remove the record.
void TSheet::Set_PrintHCentered(bool value) { SetPageSetupData(BiffId::kHCenter, FlagData(value)); }
bool TSheet::Get_PrintVCentered() const { return PageSetupOf(PageSetup)->VCenter; }
void TSheet::Set_PrintVCentered(bool value) { SetPageSetupData(BiffId::kVCenter, FlagData(value)); }

THeaderAndFooter TSheet::Get_HeaderAndFooter() const {
  return PageSetupOf(PageSetup)->HeaderAndFooter;
}

void TSheet::Set_HeaderAndFooter(const THeaderAndFooter& value) {
  // The old value is taken first because the writes to HEADER and FOOTER below would otherwise
  // change what it is compared with.
  const THeaderAndFooter old = Get_HeaderAndFooter();
  // Every text is encoded (and its length checked) before anything changes.
  const TBytes header = TPageHeaderFooterRecord::GetData(value.DefaultHeader);
  const TBytes footer = TPageHeaderFooterRecord::GetData(value.DefaultFooter);
  const TBytes ext = THeaderFooterExtRecord::GetData(TViewGuid{}, value);
  if (value.DefaultHeader != old.DefaultHeader) SetPageSetupData(BiffId::kHeader, header);
  if (value.DefaultFooter != old.DefaultFooter) SetPageSetupData(BiffId::kFooter, footer);
  // Giving the old value the new default texts leaves only the differences that HEADERFOOTER
  // carries. If just the default header goes from "A" to "B", HEADER is rewritten, the two then
  // compare equal, and HEADERFOOTER stays untouched.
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
    // The new data is complete in itself; a continuation left from the old data would be read as
    // its tail.
    record.Continue.reset();
  } else {
    PageSetup.Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kHeaderFooter, ext)));
  }
}

// ---- custom views

std::unique_ptr<TPageSetup> TSheet::GetCustomViewSetup(const TViewGuid& view) const {
  if (IsEmptyGuid(view)) return PageSetupOf(PageSetup);
  const TCustomViewList::TBlock block = CustomViews.Find(view);
  // Null tells the caller that the sheet has no block for this view, as opposed to a block with
  // default settings.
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
  // End is exclusive. The view's records are cloned, so the caller may change the returned filter
  // without affecting the sheet.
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
  const TSheetProtection& p = *Protection;
  TSheetProtectionOptions options;
  // A missing record counts as not protected.
  options.Contents = p.Protect && p.Protect->Get_Protected();
  options.Objects = p.ObjProtect && p.ObjProtect->Get_Protected();
  options.Scenarios = p.ScenProtect && p.ScenProtect->Get_Protected();
  // Without the feature header the allowed actions keep the values a new TSheetProtectionOptions
  // starts with.
  if (p.SheetProtect) {
    for (int32_t bit = 0; bit < TSheetProtectionOptions::kAllowedActionCount; ++bit)
      options.AllowedAction(bit) = p.SheetProtect->GetProtect(bit);
  }
  return options;
}

void TSheet::SetSheetProtectionOptions(const TSheetProtectionOptions& options) {
  TSheetProtection& p = *Protection;
  // All four records are created before any is set, even if every option is off. The password and
  // the ranges open to editing are not touched.
  if (!p.Protect) p.Protect.reset(new TProtectRecord());
  if (!p.ScenProtect) p.ScenProtect.reset(new TScenProtectRecord());
  if (!p.ObjProtect) p.ObjProtect.reset(new TObjProtectRecord());
  if (!p.SheetProtect) p.SheetProtect.reset(new TSheetProtectRecord());
  p.Protect->Set_Protected(options.Contents);
  p.ScenProtect->Set_Protected(options.Scenarios);
  p.ObjProtect->Set_Protected(options.Objects);
  for (int32_t bit = 0; bit < TSheetProtectionOptions::kAllowedActionCount; ++bit)
    p.SheetProtect->SetProtect(bit, options.AllowedAction(bit));
}

bool TSheet::HasSheetPassword() const {
  // Accepts a password value of any form, whereas saving asks the narrower Get_HasXlsValue, so
  // true here does not promise that a PASSWORD record is written.
  return Protection->Password && Protection->Password->Get_HasAnyValue();
}

void TSheet::SetSheetPassword(UStringView password) {
  // Checked (and hashed) before any record is touched.
  auto verifier = TRecordPtr<TPasswordRecord>(new TPasswordRecord());
  verifier->SetPassword(password);
  // An existing record is updated in place, so the password is set a second time on it and the
  // first result is discarded; otherwise the checked record itself becomes the sheet's.
  if (Protection->Password) {
    Protection->Password->SetPassword(password);
  } else {
    Protection->Password = std::move(verifier);
  }
}
