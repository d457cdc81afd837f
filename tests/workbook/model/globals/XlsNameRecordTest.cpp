/*
 * Checks how the BIFF8 NAME record is read, saved, copied and moved along with its sheet. NameData
 * assembles the record's data by hand, Read parses it into a TNameRecord, and several tests save
 * that record again and compare the bytes with RecordImage, which puts the id and length in front
 * of the same data. Offsets into saved bytes therefore begin with 4 for that header. Sheet words
 * in the data count from 1, with 0 for a global name, while SheetIndex counts from 0, with -1 for
 * a global name.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/formula/FormulaBiff8.h"
#include "workbook/model/globals/XlsNameRecord.h"

namespace {

// The formulas here are parsed with an empty context, so even the 3-D area is read without a
// workbook behind it.
const TFormulaContext kNoContext;

// NAME data from its parts: head, name text (8-bit), formula bytes, then the texts (8-bit).
TBytes NameData(uint16_t flags, uint8_t shortcut, const std::string& name, uint16_t cce,
                const TBytes& formula, uint16_t sheet, const std::string& description = "") {
  // The fixed head takes 14 bytes: flags at 0, shortcut at 2, name length at 3, cce at 4, sheet at
  // 8, description length at 11. The tests below patch and check bytes by these offsets, so the
  // layout must not shift. Both text lengths are single bytes, so texts passed in must stay within
  // 255 characters.
  TBytes data = {static_cast<uint8_t>(flags),
                 static_cast<uint8_t>(flags >> 8),
                 shortcut,
                 static_cast<uint8_t>(name.size()),
                 static_cast<uint8_t>(cce),
                 static_cast<uint8_t>(cce >> 8),
                 0,
                 0,
                 static_cast<uint8_t>(sheet),
                 static_cast<uint8_t>(sheet >> 8),
                 0,
                 static_cast<uint8_t>(description.size()),
                 0,
                 0};
  // An empty text leaves out its leading 0 byte along with its characters. That byte is not part
  // of the length: "Total" has length 5 but takes 6 bytes.
  if (!name.empty()) {
    data.push_back(0);
    data.insert(data.end(), name.begin(), name.end());
  }
  // The formula's size is not checked against cce, so a test can announce bytes that are absent or
  // append array data that cce leaves out.
  data.insert(data.end(), formula.begin(), formula.end());
  if (!description.empty()) {
    data.push_back(0);
    data.insert(data.end(), description.begin(), description.end());
  }
  return data;
}

// =Sheet1!$A$1:$B$2 through EXTERNSHEET entry 0: ptgArea3d.
const TBytes kArea3d = {0x3B, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xC0, 0x01, 0xC0};
// ={1,2}: ptgArray and its constant (2 columns, 1 row, two numbers) as extra data.
const TBytes kArrayToken = {0x60, 0, 0, 0, 0, 0, 0, 0};
const TBytes kArrayExtra = {0x01, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0,   0xF0,
                            0x3F, 0x01, 0,    0,    0, 0, 0, 0, 0, 0x40};

TRecordPtr<TNameRecord> Read(const TBytes& data) {
  return TNameRecord::CreateFromBiff8(kNoContext, BiffId::kName, data);
}

TEST(NameRecord, ReadsAndWritesBackByteForByte) {
  struct Case {
    const char* what;
    TBytes data;
  };
  // The checks after the loop pick these entries by index (0, 1 and 2), so a new case belongs at
  // the end.
  const Case cases[] = {
      {"global area", NameData(0, 0, "Total", 11, kArea3d, 0)},
      {"local with shortcut and description",
       NameData(0x0002, 'q', "Macro1", 11, kArea3d, 3, "Does things")},
      {"print area", NameData(0x0020, 0, std::string(1, '\x06'), 11, kArea3d, 1)},
      {"no formula", NameData(0, 0, "Empty", 0, {}, 0)},
  };
  for (const auto& c : cases) {
    auto name = Read(c.data);
    TSaveData saveData = TestSaveData();
    EXPECT_EQ(SaveRecordChecked(*name, saveData), RecordImage(0x0018, c.data)) << c.what;
  }
  auto local = Read(cases[1].data);
  EXPECT_EQ(local->Get_Name(), u"Macro1");
  EXPECT_EQ(local->KeyboardShortcut, u"q");
  // The sheet word 3 names the third sheet, which is index 2.
  EXPECT_EQ(local->SheetIndex, 2);
  EXPECT_EQ(local->Description, u"Does things");
  EXPECT_TRUE(local->HasFormulaData());
  auto printArea = Read(cases[2].data);
  // With flag 0x0020 the name is one character holding a code, here 6, and Get_Name returns that
  // character as it is. The XLSX spelling comes from the TBuiltInNames lookups, which map in both
  // directions.
  EXPECT_EQ(printArea->Get_Name(), UString(1, TBuiltInNames::PrintArea));
  EXPECT_TRUE(printArea->Get_IsBuiltIn());
  EXPECT_EQ(TBuiltInNames::XlsxName(6), u"_xlnm.Print_Area");
  EXPECT_EQ(TBuiltInNames::CodeOfXlsxName(u"_xlnm._FilterDatabase"), 13);
  EXPECT_EQ(Read(cases[0].data)->SheetIndex, -1);
}

TEST(NameRecord, LengthWordCountsTokenBytesOnly) {
  // The array constant follows the 8 token bytes; the description comes after both.
  TBytes formula = kArrayToken;
  // The formula part is now 8 token bytes plus 21 bytes of array data. A reader that looked for
  // the description right after the 8 bytes counted by cce would land inside the array.
  formula.insert(formula.end(), kArrayExtra.begin(), kArrayExtra.end());
  const TBytes data = NameData(0, 0, "Consts", 8, formula, 0, "two numbers");
  auto name = Read(data);
  ASSERT_EQ(name->Get_FormulaData().Get_Count(), 1);
  EXPECT_EQ(name->Get_FormulaData()[0].ArrayData.Items.size(), 2u);
  EXPECT_EQ(name->Description, u"two numbers");
  TSaveData saveData = TestSaveData();
  const TBytes written = SaveRecordChecked(*name, saveData);
  // Skips the 4-byte record header, then goes to cce at offset 4 of the data.
  EXPECT_EQ(BitOps::GetWord(written, 4 + 4), 8) << "cce must not include the array data";
  EXPECT_EQ(written, RecordImage(0x0018, data));
  // The size covers the data without the record header: 14 head, 7 name, 29 formula and 12
  // description bytes make 62.
  EXPECT_EQ(name->TotalSizeNoHeaders(), static_cast<int32_t>(data.size()));
}

TEST(NameRecord, ShortAndDamagedRecords) {
  // Name length 0: the formula is read right at offset 14.
  auto unnamed = Read(NameData(0, 0, "", 11, kArea3d, 0));
  EXPECT_EQ(unnamed->Get_Name(), u"");
  EXPECT_TRUE(unnamed->HasFormulaData());
  // Data ending right after the name: no formula, no texts.
  TBytes cut = NameData(0, 0, "Cut", 11, {}, 0, "");
  // Offset 11 is the description length. The missing text must give an empty description, just as
  // the 11 missing formula bytes give no formula.
  cut[11] = 5;  // a description is announced but not there
  auto noFormula = Read(cut);
  EXPECT_FALSE(noFormula->HasFormulaData());
  EXPECT_EQ(noFormula->Description, u"");
  // A name text longer than the data reads as what is there.
  TBytes longName = NameData(0, 0, "Ab", 0, {}, 0);
  // Offset 3 is the name length: 40 characters are announced and 2 are there.
  longName[3] = 40;
  EXPECT_EQ(Read(longName)->Get_Name(), u"Ab");
  // One byte less than the fixed 14-byte head cannot be read at all, unlike a record whose
  // variable parts are missing.
  EXPECT_THROW(Read(TBytes(13, 0)), EXlsRecordError);
  // Tokens running past the data are the engine's error, never a read outside it.
  TBytes badFormula = NameData(0, 0, "Bad", 11, TBytes(kArea3d.begin(), kArea3d.begin() + 5), 0);
  // Here 5 of the 11 token bytes are present. A formula cut in the middle throws, whereas one with
  // no bytes at all counts as absent.
  EXPECT_THROW(Read(badFormula), ETokenException);
}

TEST(NameRecord, ShortcutSheetAndTextRules) {
  struct Case {
    UStringView shortcut;
    uint8_t written;
  };
  // A single letter is written as its character code. The digit, the two-letter text and the empty
  // text are written as 0, meaning no shortcut, and the save still succeeds.
  const Case shortcuts[] = {{u"q", 0x71}, {u"Z", 0x5A}, {u"7", 0}, {u"ab", 0}, {u"", 0}};
  for (const auto& c : shortcuts) {
    TNameRecord name(BiffId::kName, nullptr, 0, u"N", UString(c.shortcut), 2, u"", u"", u"", u"",
                     u"");
    TSaveData saveData = TestSaveData();
    const TBytes written = SaveRecordChecked(name, saveData);
    EXPECT_EQ(written[4 + 2], c.written) << rtl::ToUtf8(c.shortcut);
    EXPECT_EQ(BitOps::GetWord(written, 4 + 8), 3) << "local to the third sheet";
  }
  TNameRecord name(BiffId::kName, nullptr, 0, u"Data", u"", -1, u"", u"", u"", u"", u"");
  // A change of letter case alone keeps the old spelling, while a different name replaces it.
  name.Set_Name(u"DATA");
  EXPECT_EQ(name.Get_Name(), u"Data");
  name.Set_Name(u"Other");
  EXPECT_EQ(name.Get_Name(), u"Other");
  // The setter accepts 256 characters. The limit is enforced when saving, because the length has a
  // single byte in the record, which holds 255 at most.
  name.Set_Name(UString(256, u'x'));
  TTestDataStream out;
  TSaveData saveData = TestSaveData();
  try {
    name.SaveToStream(out, saveData, 0);
    FAIL() << "a 256-character name was written";
  } catch (const EVivuZedCoreException& e) {
    EXPECT_EQ(e.ErrorCode(), 155);
  }
}

TEST(NameRecord, CommentIsWrittenAsNameCmtRightAfter) {
  TNameRecord name(BiffId::kName, nullptr, 0, u"Rate", u"", -1, u"", u"", u"", u"",
                   u"Yearly \u4E2D");
  TSaveData saveData = TestSaveData();
  const TBytes written = SaveRecordChecked(name, saveData);
  const TBytes nameRecord = RecordImage(0x0018, NameData(0, 0, "Rate", 0, {}, 0));
  // Saving this one object yields two records, so the output must be longer than the NAME record.
  // The first has to match a plain NAME without a comment, which shows that the comment leaves no
  // trace in it.
  ASSERT_GT(written.size(), nameRecord.size());
  EXPECT_EQ(TBytes(written.begin(), written.begin() + nameRecord.size()), nameRecord);
  // The extra 4 skips the second record's own header, since the constructor below takes data only.
  const TBytes cmt(written.begin() + nameRecord.size() + 4, written.end());
  EXPECT_EQ(BitOps::GetWord(written, nameRecord.size()), 0x0894);
  TNameCmtRecord read(BiffId::kNameCmt, cmt);
  EXPECT_EQ(read.Name, u"Rate");
  EXPECT_EQ(read.Comment, u"Yearly \u4E2D");
  // A comment record read by itself adds nothing to the size and has no clone; the name above
  // wrote its record from its own comment text.
  EXPECT_EQ(read.TotalSize(), 0);
  EXPECT_EQ(TBaseRecord::Clone(&read, nullptr), nullptr);
  EXPECT_THROW(TNameCmtRecord(BiffId::kNameCmt, TBytes(15, 0)), EXlsRecordError);
}

TEST(NameRecord, SpecialNamesAndCopies) {
  auto addin = TNameRecord::CreateAddin(u"MYFUNC", true);
  // Both kinds of add-in name share the bits 0x000A. The first adds 0x0001 and carries a two-byte
  // formula; the second adds 0x0004 and has none.
  EXPECT_EQ(addin->OptionFlags, 0x000B);
  EXPECT_TRUE(addin->Get_IsAddin());
  EXPECT_EQ(TFormulaConvertInternalToBiff8::GetTokenData(addin->Get_FormulaData()),
            (TBytes{0x1C, 0x1D}));
  auto plain = TNameRecord::CreateAddin(u"OTHER", false);
  EXPECT_EQ(plain->OptionFlags, 0x000E);
  EXPECT_FALSE(plain->HasFormulaData());
  auto temp = TNameRecord::CreateTempName(u"T", 4);
  EXPECT_EQ(temp->SheetIndex, 4);
  EXPECT_FALSE(temp->HasFormulaData());

  auto name = Read(NameData(0, 0, "Total", 11, kArea3d, 2));
  name->CachedIndex = 7;
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(name.get(), nullptr));
  auto* copied = static_cast<TNameRecord*>(copy.get());
  // The cached index belongs to the original alone: 7 there, reset to -1 in the copy.
  EXPECT_EQ(copied->CachedIndex, -1);
  EXPECT_EQ(copied->Get_FormulaData(), name->Get_FormulaData());
  // Equal contents at different addresses show that the copy has formula data of its own.
  EXPECT_NE(&copied->Get_FormulaData(), &name->Get_FormulaData());
  auto cleared = name->CopyWithoutFormulaData();
  EXPECT_FALSE(cleared->HasFormulaData());
  EXPECT_EQ(cleared->SheetIndex, 1);
}

TEST(NameRecord, SheetInsertionMovesLocalNamesOnly) {
  auto local = Read(NameData(0, 0, "L", 0, {}, 1));
  auto global = Read(NameData(0, 0, "G", 0, {}, 0));
  // The arguments are the position and the number of sheets. The local name starts at index 0
  // (sheet word 1), so two sheets put in at 0 move it to 2.
  local->ArrangeInsertSheets(0, 2);
  global->ArrangeInsertSheets(0, 2);
  EXPECT_EQ(local->SheetIndex, 2);
  EXPECT_EQ(global->SheetIndex, -1);
  // Sheets put in at 3 lie behind index 2 and leave it alone.
  local->ArrangeInsertSheets(3, 5);
  EXPECT_EQ(local->SheetIndex, 2);
  // A negative count removes sheets: with one gone at position 1, index 2 becomes 1.
  local->ArrangeInsertSheets(1, -1);
  EXPECT_EQ(local->SheetIndex, 1);
  // Index 1 would become 65532, which is refused with error 51.
  EXPECT_EQ(XlsErrorOf([&] { local->ArrangeInsertSheets(0, 65531); }), 51);
}

}  // namespace
