// The workbook globals: loaded from a record stream through the record loader, each record in
// its member, repaired after the load, and written back in the BIFF8 order with a size that is
// exactly what is written.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/TemplateFiles.h"
#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/xls/XlsRecordLoader.h"
#include "workbook/xls/XlsSheetRecordSource.h"

namespace {

using template_files::kEntries;

TBytes TemplateWorkbook(int generation) {
  return template_files::Stream(template_files::Templates().at(kEntries[generation]), u"Workbook");
}

// The bytes of the globals section: from the start to its EOF.
TBytes GlobalsBytes(const TBytes& stream) {
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    pos += 4 + h.Size;
    if (h.Id == BiffId::kEof) break;
  }
  return TBytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(pos));
}

std::unique_ptr<TWorkbookGlobals> Load(const TBytes& stream, int32_t xfExtSwitch = 0) {
  TMemoryBiffStream input(stream);
  TEncryptionData encryption;
  TBinRecordLoader loader(input, encryption);
  TBinSheetRecordSource source(loader);
  auto globals = std::make_unique<TWorkbookGlobals>();
  globals->XFExtSwitch = xfExtSwitch;
  loader.LoadSections([&](const TBofInfo&, TLoadedRecord& bof) {
    globals->LoadFromStream(source,
                            TRecordPtr<TBOFRecord>(new TBOFRecord(bof.Id, bof.Data, bof.Continue)));
    return false;
  });
  return globals;
}

TBytes Save(TWorkbookGlobals& globals) {
  TSaveData saveData = globals.CreateSaveData();
  return SaveChecked(globals.TotalSize(nullptr, false),
                     [&](IDataStream& s) { globals.SaveToStream(s, saveData); });
}

TBytes SaveRange(TWorkbookGlobals& globals, int32_t sheet) {
  TSaveData saveData = globals.CreateSaveData();
  const TXlsCellRange range{0, 0, 0, 0};
  return SaveChecked(globals.TotalRangeSize(sheet, range, nullptr, false),
                     [&](IDataStream& s) { globals.SaveRangeToStream(s, saveData, sheet, range); });
}

int CountOf(const TBytes& image, uint16_t id) {
  const std::vector<uint16_t> ids = RecordIds(image);
  return static_cast<int>(std::count(ids.begin(), ids.end(), id));
}

TBytes Bof() { return RecordImage(BiffId::kBof, TBOFRecord::TemplateData()); }
TBytes Eof() { return RecordImage(BiffId::kEof, {}); }

TEST(WorkbookGlobals, EveryTemplatesGlobalsAreWrittenBackByteForByte) {
  for (int g = 0; g < 6; ++g) {
    SCOPED_TRACE(rtl::ToUtf8(kEntries[g]));
    const TBytes stream = TemplateWorkbook(g);
    auto globals = Load(stream);
    globals->RecalcVersion = 1;  // the RECALCID read from the file
    // The BOF carries this system's application stamp; every other byte is as read.
    const TBytes saved = Save(*globals);
    const TBytes read = GlobalsBytes(stream);
    const size_t bof = 4 + TBOFRecord::kDataSize;
    ASSERT_GT(saved.size(), bof);
    EXPECT_EQ(TBytes(saved.begin(), saved.begin() + 8), TBytes(read.begin(), read.begin() + 8));
    const auto ours = SplitRecords(TBytes(saved.begin() + bof, saved.end()));
    const auto theirs = SplitRecords(TBytes(read.begin() + bof, read.end()));
    for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) {
      // The templates hold font names as 16-bit characters; FONT is written 8-bit wherever
      // every character fits, so a font is compared by what it reads back as.
      if (ours[i].first == BiffId::kFont && theirs[i].first == BiffId::kFont) {
        EXPECT_TRUE(TFontRecord(BiffId::kFont, ours[i].second, nullptr)
                        .SameFont(TFontRecord(BiffId::kFont, theirs[i].second, nullptr)))
            << "font record " << i;
        continue;
      }
      ASSERT_EQ(ours[i], theirs[i]) << "record " << i << " id " << std::hex << theirs[i].first;
    }
    EXPECT_EQ(ours.size(), theirs.size());
  }
}

TEST(WorkbookGlobals, TheRecalcIdFollowsTheVersionSetting) {
  const TBytes stream = TemplateWorkbook(0);
  struct Case {
    int32_t version;
    int count;
    int64_t id;  // the build id written, -1 when none
  };
  for (const Case& c :
       {Case{0, 0, -1}, Case{1, 1, 92512}, Case{5, 1, TRecalcIdRecord::GetBuildId(5)}}) {
    SCOPED_TRACE(c.version);
    auto globals = Load(stream);
    globals->RecalcVersion = c.version;
    const TBytes saved = Save(*globals);
    EXPECT_EQ(CountOf(saved, BiffId::kRecalcId), c.count);
    for (const auto& [id, data] : SplitRecords(saved)) {
      if (id == BiffId::kRecalcId) {
        EXPECT_EQ(BitOps::GetCardinal(data, 4), c.id);
      }
    }
  }
}

TEST(WorkbookGlobals, MacrosOfAPackageAreNotAnnouncedInAnXlsFile) {
  // An XLS file holds no project of a macro-enabled package: writing its OBPROJ would announce
  // macros that are not in the file.
  auto globals = Load(TemplateWorkbook(0));
  globals->Set_HasMacro(true);
  EXPECT_EQ(CountOf(Save(*globals), 0x00D3), 1);
  globals->XlsxMacros = {1, 2, 3};
  const TBytes saved = Save(*globals);  // the size leaves it out too
  EXPECT_EQ(CountOf(saved, 0x00D3), 0);
  EXPECT_TRUE(globals->Get_HasMacro()) << "the workbook still has its macros";
}

TEST(WorkbookGlobals, XFExtensionsApplyOnlyWhenTheChecksumStillMatches) {
  // The later templates extend every XF with the theme's minor font; the save writes those
  // extensions back only when they were applied.
  const TBytes stream = TemplateWorkbook(1);
  TBytes wrongCount = stream;
  TBytes wrongChecksum = stream;
  for (size_t pos = 0; pos + 4 <= stream.size();) {
    const TRecordHeader h = TRecordHeader::Read(stream, pos);
    if (h.Id == BiffId::kXFCrc) {
      wrongCount[pos + 4 + 14] ^= 1;     // XF count
      wrongChecksum[pos + 4 + 16] ^= 1;  // checksum
    }
    pos += 4 + h.Size;
  }
  struct Case {
    const char* what;
    const TBytes* input;
    int32_t xfExtSwitch;
    bool applied;
  };
  const Case cases[] = {{"matching", &stream, 0, true},
                        {"XF count differs", &wrongCount, 0, false},
                        {"checksum differs", &wrongChecksum, 0, false},
                        {"switched off", &stream, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto globals = Load(*c.input, c.xfExtSwitch);
    EXPECT_EQ(CountOf(Save(*globals), BiffId::kXFExt) > 0, c.applied);
  }
}

TEST(WorkbookGlobals, AMissingWindowFontAndEofAreSupplied) {
  auto globals = Load(Concat({Bof()}));
  ASSERT_EQ(globals->Window1.size(), 1u);
  EXPECT_NE(globals->Get_EOF(), nullptr);
  EXPECT_GE(globals->Formats.Fonts.Get_Count(), 1);
  EXPECT_GE(globals->Formats.CellXFs.Get_Count(), 1);
  EXPECT_GE(globals->Formats.StyleXFs.Get_Count(), 1);
  // What is supplied is written, and BACKUP, HIDEOBJ, DATEMODE, PRECISION, REFRESHALL,
  // USESELFS, DSF and the default COUNTRY appear whatever the file held.
  const TBytes saved = Save(*globals);
  for (uint16_t id : {BiffId::kWindow1, BiffId::kBackup, BiffId::kHideObj, BiffId::kDateMode,
                      BiffId::kPrecision, BiffId::kRefreshAll, BiffId::kUsesElfs, BiffId::kDsf,
                      BiffId::kCountry, BiffId::kFont, BiffId::kEof})
    EXPECT_EQ(CountOf(saved, id), 1) << std::hex << id;
  for (const auto& [id, data] : SplitRecords(saved)) {
    if (id == BiffId::kCountry) {
      EXPECT_EQ(data, (TBytes{1, 0, 1, 0}));
    }
  }
}

TEST(WorkbookGlobals, RecordsTheModelDoesNotReadAreKeptInTheirPlace) {
  const TBytes mms = RecordImage(BiffId::kMms, {0, 0});
  const TBytes unknown = RecordImage(0x0123, {1, 2, 3});
  const TBytes stream = Concat({Bof(), RecordImage(BiffId::kInterfaceHdr, {0xB0, 0x04}), mms,
                                RecordImage(BiffId::kInterfaceEnd, {}), unknown, Eof()});
  auto globals = Load(stream);
  EXPECT_EQ(globals->FileEncryption.Get_InterfaceBlock().Get_Count(), 3);
  EXPECT_EQ(globals->TrailingList.Get_Count(), 1);
  const auto saved = SplitRecords(Save(*globals));
  // The interface block right after the BOF, the unknown record right before the EOF.
  ASSERT_GE(saved.size(), 5u);
  EXPECT_EQ(saved[1].first, BiffId::kInterfaceHdr);
  EXPECT_EQ(saved[2].first, BiffId::kMms);
  EXPECT_EQ(saved[3].first, BiffId::kInterfaceEnd);
  EXPECT_EQ(saved[saved.size() - 2].first, 0x0123);
  EXPECT_EQ(saved[saved.size() - 2].second, (TBytes{1, 2, 3}));
}

// Inside the interface block only what the globals do not read stays in it: a record they read
// goes to its member there too, so a block left open to the end loses no fonts, formats or
// sheets into the block.
TEST(WorkbookGlobals, RecordsReadInsideTheInterfaceBlockGoToTheirMembers) {
  const TBytes mms = RecordImage(BiffId::kMms, {0, 0});
  const TBytes dateMode = RecordImage(BiffId::kDateMode, {1, 0});
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed block" : "block never closed");
    TBytes stream = Concat({Bof(), RecordImage(BiffId::kInterfaceHdr, {0xB0, 0x04}), mms, dateMode,
                            RecordImage(0x0123, {1, 2, 3})});
    if (closed) stream = Concat({stream, RecordImage(BiffId::kInterfaceEnd, {})});
    auto globals = Load(Concat({stream, Eof()}));
    EXPECT_TRUE(globals->Dates1904);
    EXPECT_EQ(globals->FileEncryption.Get_InterfaceBlock().Get_Count(), closed ? 4 : 3);
    EXPECT_EQ(CountOf(Save(*globals), BiffId::kDateMode), 1);
  }
}

TEST(WorkbookGlobals, ARangeSaveSizesTheOneWindowItWrites) {
  auto globals = Load(TemplateWorkbook(0));
  globals->AddNewWindow1();
  globals->AddNewWindow1();
  const TBytes saved = SaveRange(*globals, 0);  // checks TotalRangeSize against the bytes
  EXPECT_EQ(CountOf(saved, BiffId::kWindow1), 1);
  EXPECT_EQ(CountOf(saved, BiffId::kBoundSheet), 1);
  EXPECT_EQ(CountOf(saved, BiffId::kTabId), 0);
  EXPECT_EQ(CountOf(Save(*globals), BiffId::kWindow1), 3);
}

TEST(WorkbookGlobals, ASectionWithoutBofOrEofIsNotSaved) {
  TWorkbookGlobals globals;
  globals.EnsureRequiredRecords(false);
  EXPECT_EQ(XlsErrorOf([&] { globals.TotalSize(nullptr, false); }), 29);
  TTestDataStream out;
  TSaveData saveData = globals.CreateSaveData();
  EXPECT_EQ(XlsErrorOf([&] { globals.SaveToStream(out, saveData); }), 29);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(WorkbookGlobals, WorkbookPropertiesReadAndChangeTheirRecords) {
  auto globals = Load(TemplateWorkbook(1));  // has MTRSETTINGS, COMPAT12, BOOKBOOL
  TWorkbookGlobals bare;

  EXPECT_EQ(bare.Get_MultithreadRecalc(), -1);
  bare.Set_MultithreadRecalc(0);
  EXPECT_EQ(bare.Get_MultithreadRecalc(), 0);
  bare.Set_MultithreadRecalc(-1);
  EXPECT_EQ(bare.Get_MultithreadRecalc(), -1);

  EXPECT_TRUE(globals->Get_CheckCompatibility());  // the record says: check
  globals->Set_CheckCompatibility(false);
  EXPECT_FALSE(globals->Get_CheckCompatibility());
  globals->Set_CheckCompatibility(true);
  EXPECT_TRUE(globals->Get_CheckCompatibility());
  EXPECT_EQ(CountOf(Save(*globals), BiffId::kCompat12), 0);

  bare.EnsureRequiredRecords(true);
  bare.Window1[0]->Set_Options(0xC4);
  bare.Set_WindowOptions(0xFF);
  EXPECT_EQ(bare.Window1[0]->Get_Options(), 0xFF);
  bare.Window1[0]->Set_Options(0x00);
  bare.Set_WindowOptions(0xFF);
  EXPECT_EQ(bare.Window1[0]->Get_Options(), 0x3B);
  EXPECT_EQ(bare.Get_WindowOptions(), 0x3B);

  EXPECT_TRUE(bare.Get_SaveExternalLinkValues());
  EXPECT_FALSE(bare.Get_HideBorderUnselLists());
  bare.Set_HideBorderUnselLists(true);
  EXPECT_TRUE(bare.Get_HideBorderUnselLists());
  EXPECT_NE(bare.Get_BookBool(), nullptr);

  EXPECT_FALSE(bare.Get_HasMacro());
  bare.Set_HasMacro(true);
  EXPECT_TRUE(bare.Get_HasMacro());
  EXPECT_EQ(CountOf(Save(bare), BiffId::kObProj), 1);
  bare.Set_HasMacro(false);
  EXPECT_EQ(CountOf(Save(bare), BiffId::kObProj), 0);

  bare.Set_CodeName(u"ThisWorkbook");
  EXPECT_EQ(bare.Get_CodeName(), u"ThisWorkbook");
  bare.Set_CodeName(u"");
  EXPECT_EQ(CountOf(Save(bare), BiffId::kCodeName), 0);

  bare.Set_ForceFullRecalc(true);
  bare.Set_AutoCompressPictures(true);
  EXPECT_TRUE(bare.Get_ForceFullRecalc());
  EXPECT_TRUE(bare.Get_AutoCompressPictures());
  const TBytes saved = Save(bare);
  EXPECT_EQ(CountOf(saved, BiffId::kForceFullCalc), 1);
  EXPECT_EQ(CountOf(saved, BiffId::kCompressPictures), 1);
}

}  // namespace
