/*
 * Keeps the sheet-wide settings of an XLS worksheet and turns them into records: print switches,
 * outline gutters, default row height, SYNC, the WSBOOL flags and page breaks. TSheetGlobals owns
 * the optional records and writes those present in a fixed order. TotalSize adds up the same set,
 * so a record added to SaveToStream must be added there too. Gutters are worked out late:
 * NeedsRecalc marks them as stale, and PrepareToSave has to run before SaveToStream for the new
 * sizes to be written.
 */
#include "workbook/model/sheet/XlsSheetGlobals.h"

#include "workbook/model/records/XlsPxlStream.h"

namespace {

// Gutter size for the deepest outline level: level 1 gives 2 * 12 + 17 = 41 and level 7 gives 113,
// where it stays for anything higher. Zero or less means no gutter.
int32_t GutsFor(int32_t level) { return level <= 0 ? 0 : level >= 8 ? 113 : (level + 1) * 12 + 17; }
// One more than the deepest level, so level 3 gives 4; it stops at 8 and is 0 without outlines.
int32_t CountFor(int32_t level) { return level <= 0 ? 0 : level >= 8 ? 8 : level + 1; }

struct TWsBit {
  bool TWsBool::*Flag;
  int32_t Bit;
};
// Reading and writing both go through this table, so a flag added here is handled in both
// directions.
constexpr TWsBit kWsBits[] = {
    {&TWsBool::ShowAutoBreaks, 0x0001},   {&TWsBool::Dialog, 0x0010},
    {&TWsBool::ApplyStyles, 0x0020},      {&TWsBool::RowSumsBelow, 0x0040},
    {&TWsBool::ColSumsRight, 0x0080},     {&TWsBool::FitToPage, 0x0100},
    {&TWsBool::DisplayGuts, 0x0400},      {&TWsBool::SyncHoriz, 0x1000},
    {&TWsBool::SyncVert, 0x2000},         {&TWsBool::AltExprEval, 0x4000},
    {&TWsBool::AltFormulaEntries, 0x8000}};

}  // namespace

// ---- GUTS

TGutsRecord::TGutsRecord() : TxBaseRecord(BiffId::kGuts, TBytes(8, 0)), NeedsRecalc(true) {}
TGutsRecord::TGutsRecord(int32_t id, TBytes data) : TxBaseRecord(id, std::move(data)) {}

TBaseRecord* TGutsRecord::MemberwiseClone() const {
  auto* copy = new TGutsRecord(Id, Data);
  // The constructor takes only the id and bytes, so the flag is copied by hand. Without it a copy
  // made before saving would keep stale gutters.
  copy->NeedsRecalc = NeedsRecalc;
  return copy;
}

// Row and column values alternate in the record: sizes at bytes 0 and 2, counts at 4 and 6. Row
// level 2 stores 53 at byte 0 and 3 at byte 4.
void TGutsRecord::Set_RowLevel(int32_t level) {
  SetWord(0, GutsFor(level));
  SetWord(4, CountFor(level));
}

void TGutsRecord::Set_ColLevel(int32_t level) {
  SetWord(2, GutsFor(level));
  SetWord(6, CountFor(level));
}

// ---- DEFAULTROWHEIGHT

TDefaultRowHeightRecord::TDefaultRowHeightRecord()
    : TxBaseRecord(BiffId::kDefaultRowHeight, TBytes{0, 0, 0xFF, 0}) {}
TDefaultRowHeightRecord::TDefaultRowHeightRecord(int32_t id, TBytes data)
    : TxBaseRecord(id, std::move(data)) {}
void TDefaultRowHeightRecord::SaveToPxl(TPxlStream& pxlStream, TSaveData&, int32_t) {
  constexpr int32_t kEmptyRowsHidden = 0x02;
  pxlStream.WriteByte(static_cast<uint8_t>(Id));
  // Only the hidden bit is carried over, as 1 or 0; the record's other flags are not written to
  // this stream.
  pxlStream.Write16((Get_Flags() & kEmptyRowsHidden) != 0 ? 1 : 0);
  pxlStream.Write16(static_cast<uint16_t>(Get_Height()));
}

TBaseRecord* TDefaultRowHeightRecord::MemberwiseClone() const {
  return new TDefaultRowHeightRecord(Id, Data);
}

// ---- SYNC

TSyncRecord* TSyncRecord::CreateFromData(TByteSpan data) {
  // Both words are read below without another check, so data shorter than 4 bytes is refused
  // first.
  if (data.size() < 4) ThrowRecordError(BiffId::kSync, static_cast<int64_t>(data.size()));
  return new TSyncRecord(BitOps::GetWord(data, 0), BitOps::GetWord(data, 2));
}

void TSyncRecord::SaveToStream(IDataStream& dataStream, TSaveData&, int32_t) {
  dataStream.WriteHeader(BiffId::kSync, 4);
  dataStream.Write16(static_cast<uint16_t>(Row));
  dataStream.Write16(static_cast<uint16_t>(Col));
}

// ---- WSBOOL

TWsBool TWsBoolRecord::GetData(TByteSpan data) {
  // Data too short for the word reads as zero, which turns every flag off.
  const int32_t word = data.size() >= 2 ? BitOps::GetWord(data, 0) : 0;
  TWsBool flags;
  for (const TWsBit& b : kWsBits) flags.*b.Flag = (word & b.Bit) != 0;
  // Replaces the table's result, as either of two bits turns the gutters on: 0x0800 alone is
  // enough.
  flags.DisplayGuts = (word & 0x0C00) != 0;
  return flags;
}

int32_t TWsBoolRecord::ToWord(const TWsBool& flags) {
  int32_t word = 0;
  for (const TWsBit& b : kWsBits) {
    if (flags.*b.Flag) word |= b.Bit;
  }
  return word;
}

void TWsBoolRecord::SaveWsBool(IDataStream& dataStream, const TWsBool& flags) {
  dataStream.WriteHeader(BiffId::kWsBool, 2);
  dataStream.Write16(static_cast<uint16_t>(ToWord(flags)));
}

void SaveBoolRecord(IDataStream& dataStream, uint16_t id, bool value) {
  dataStream.WriteHeader(id, 2);
  dataStream.Write16(value ? 1 : 0);
}

// ---- TSheetGlobals

std::unique_ptr<TSheetGlobals> TSheetGlobals::Clone(TSheetInfo* sheetInfo) const {
  auto copy = std::make_unique<TSheetGlobals>();
  copy->PrintHeaders = PrintHeaders;
  copy->PrintGridLines = PrintGridLines;
  copy->GridSet = GridSet;
  copy->WsBool = WsBool;
  copy->Guts.reset(static_cast<TGutsRecord*>(TBaseRecord::Clone(Guts.get(), sheetInfo)));
  copy->DefRowHeight.reset(
      static_cast<TDefaultRowHeightRecord*>(TBaseRecord::Clone(DefRowHeight.get(), sheetInfo)));
  copy->Sync.reset(static_cast<TSyncRecord*>(TBaseRecord::Clone(Sync.get(), sheetInfo)));
  copy->Lpr.reset(static_cast<TxBaseRecord*>(TBaseRecord::Clone(Lpr.get(), sheetInfo)));
  copy->HPageBreaks.CopyFrom(HPageBreaks);
  copy->VPageBreaks.CopyFrom(VPageBreaks);
  return copy;
}

// Fills in only what is absent. A new gutter record starts with NeedsRecalc set, so PrepareToSave
// will still compute it.
void TSheetGlobals::EnsureRequiredRecords() {
  if (!Guts) Guts.reset(new TGutsRecord());
  if (!DefRowHeight) DefRowHeight.reset(new TDefaultRowHeightRecord());
}

void TSheetGlobals::PrepareToSave(int32_t maxRowLevel, int32_t maxColLevel) {
  // Gutters not marked as stale keep the bytes they hold, whatever levels are passed in.
  if (!Guts || !Guts->NeedsRecalc) return;
  Guts->Set_RowLevel(maxRowLevel);
  Guts->Set_ColLevel(maxColLevel);
  Guts->NeedsRecalc = false;
}

void TSheetGlobals::SaveToStream(IDataStream& dataStream, TSaveData& saveData,
                                 const TXlsCellRange& range) const {
  SaveBoolRecord(dataStream, BiffId::kPrintHeaders, PrintHeaders);
  SaveBoolRecord(dataStream, BiffId::kPrintGridLines, PrintGridLines);
  SaveBoolRecord(dataStream, BiffId::kGridSet, GridSet);
  if (Guts) Guts->SaveToStream(dataStream, saveData, 0);
  if (DefRowHeight) DefRowHeight->SaveToStream(dataStream, saveData, 0);
  TWsBoolRecord::SaveWsBool(dataStream, WsBool);
  if (Sync) Sync->SaveToStream(dataStream, saveData, 0);
  if (Lpr) Lpr->SaveToStream(dataStream, saveData, 0);
  HPageBreaks.SaveToStream(dataStream, saveData, range);
  VPageBreaks.SaveToStream(dataStream, saveData, range);
}

int64_t TSheetGlobals::TotalSize(const TXlsCellRange& range) const {
  // The 3 stands for the print headers, print gridlines and grid set records, which are written
  // unconditionally, like WSBOOL.
  int64_t total = 3 * TBoolRecord::StandardSize() + TWsBoolRecord::StandardSize();
  if (Guts) total += Guts->TotalSize();
  if (DefRowHeight) total += DefRowHeight->TotalSize();
  if (Sync) total += Sync->TotalSize();
  if (Lpr) total += Lpr->TotalSize();
  return total + HPageBreaks.TotalSize(range) + VPageBreaks.TotalSize(range);
}

// Hidden empty rows (0x02) win and give 0. Otherwise the font's height is used unless bit 0x01 is
// set or that height is negative: with flags 0 and a font height of 300 the result is 300, with
// flags 1 it is the stored height.
int32_t TSheetGlobals::VisualDefRowHeight(int32_t fontRowHeight) const {
  if (!DefRowHeight) return 255;
  const int32_t flags = DefRowHeight->Get_Flags();
  if (flags & 0x02) return 0;
  if (fontRowHeight >= 0 && !(flags & 0x01)) return fontRowHeight;
  return DefRowHeight->Get_Height();
}
