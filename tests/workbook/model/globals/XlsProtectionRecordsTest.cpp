/*
 * Checks the workbook's protection, password, user name and interface records, and the two holders
 * that save them as groups. Single records are built from raw data or through setters, then saved
 * and compared byte for byte: a 2-byte id, a 2-byte length and the data, low byte first. The
 * holders, TFileEncryption and TWorkbookProtection, write the records they have been given in a
 * fixed order, whatever the order in which they were set, and count no bytes for those that are
 * absent.
 */
#include <gtest/gtest.h>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/model/globals/XlsProtectionRecords.h"

namespace {

// Stands for a record without CONTINUE data. One such variable can serve several constructors in a
// test, since it holds nothing that a record could take over.
std::unique_ptr<TContinueRecord> NoChain() { return nullptr; }

// Marks which written bytes went out through the unencrypted road.
class TRawMarkingStream : public TTestDataStream {
 public:
  // Holds one mark per byte of Bytes. Each write first lets the base class append, then resizes
  // this to match; resize fills new elements only, so earlier marks stay as they were.
  std::vector<bool> Raw;
  // Headers count as clear, because XLS encryption leaves record headers readable.
  void WriteHeader(uint16_t id, uint16_t size) override {
    TTestDataStream::WriteHeader(id, size);
    Raw.resize(Bytes.size(), true);
  }
  void WriteMem(const uint8_t* data, size_t count) override {
    TTestDataStream::WriteMem(data, count);
    Raw.resize(Bytes.size(), false);
  }
  void WriteRaw(TByteSpan bytes, size_t count) override { WriteRaw(bytes, 0, count); }
  void WriteRaw(TByteSpan bytes, size_t offset, size_t count) override {
    // The call names the base class on purpose. Through this class's own WriteMem the new bytes
    // would already be marked false, and the resize below would find nothing left to mark true.
    TTestDataStream::WriteMem(bytes.data() + offset, count);
    Raw.resize(Bytes.size(), true);
  }
};

TEST(ProtectRecords, FlagCountsOnlyWhenExactlyOne) {
  struct Case {
    TBytes data;
    bool protectedFlag;
  };
  // The whole 16-bit word must equal 1. {1, 1} reads as 257 and so does not protect, and data too
  // short for a word counts as unprotected instead of failing.
  const Case cases[] = {{{1, 0}, true},  {{2, 0}, false}, {{0, 0}, false},
                        {{1, 1}, false}, {{1}, false},    {{}, false}};
  for (const auto& c : cases) {
    auto chain = NoChain();
    TProtectRecord record(BiffId::kProtect, c.data, chain);
    EXPECT_EQ(record.Get_Protected(), c.protectedFlag) << testing::PrintToString(c.data);
  }
}

TEST(ProtectRecords, NewAndSetRecordsWriteTheirWord) {
  TSaveData saveData = TestSaveData();
  TProtectRecord protect;
  EXPECT_FALSE(protect.Get_Protected());
  protect.Set_Protected(true);
  EXPECT_EQ(SaveRecordChecked(protect, saveData), (TBytes{0x12, 0x00, 0x02, 0x00, 0x01, 0x00}));

  auto chain = NoChain();
  // Setting the flag on a record read with no data must first make room for the word; the save
  // then has its full two data bytes.
  TWindowProtectRecord shortRecord(BiffId::kWindowProtect, TBytes{}, chain);
  shortRecord.Set_Protected(true);
  EXPECT_EQ(SaveRecordChecked(shortRecord, saveData), (TBytes{0x19, 0x00, 0x02, 0x00, 0x01, 0x00}));

  EXPECT_EQ(TProt4RevRecord(true).Id, 0x01AF);
  EXPECT_EQ(TObjProtectRecord().Id, 0x0063);
  EXPECT_EQ(TScenProtectRecord().Id, 0x00DD);
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(&protect, nullptr));
  // The clone must have the same class as the original, not just the same bytes; the cast on the
  // next line relies on it.
  ASSERT_NE(dynamic_cast<TProtectRecord*>(copy.get()), nullptr);
  EXPECT_TRUE(static_cast<TProtectRecord*>(copy.get())->Get_Protected());
}

TEST(PasswordRecord, StoresTheVerifierAndClearsXlsxFields) {
  // The arguments are the XLSX fields: algorithm, hash, salt and spin count. They leave the 16-bit
  // XLS verifier unset, so the two kinds of value are reported separately.
  TPasswordRecord record(u"SHA-512", u"aGFzaA==", u"c2FsdA==", 100000);
  EXPECT_FALSE(record.Get_HasXlsValue());
  EXPECT_TRUE(record.Get_HasXlsxValue());
  EXPECT_TRUE(record.Get_HasAnyValue());

  // Setting a password computes the verifier and drops the XLSX fields, which would otherwise
  // still describe the earlier password.
  record.SetPassword(u"password");
  EXPECT_EQ(record.GetHash(), 0x83AF);
  EXPECT_TRUE(record.Get_HasXlsValue());
  EXPECT_FALSE(record.Get_HasXlsxValue());
  EXPECT_TRUE(record.AlgorithmName.empty());
  EXPECT_TRUE(record.SaltValue.empty());
  EXPECT_EQ(record.SpinCount, 0);
  TSaveData saveData = TestSaveData();
  // The verifier 0x83AF is saved low byte first, as AF 83. The XLSX fields have no place in this
  // record.
  EXPECT_EQ(SaveRecordChecked(record, saveData), (TBytes{0x13, 0x00, 0x02, 0x00, 0xAF, 0x83}));

  // An empty password removes the protection: the verifier returns to 0, which counts as no value.
  record.SetPassword(u"");
  EXPECT_EQ(record.GetHash(), 0);
  EXPECT_FALSE(record.Get_HasAnyValue());
}

TEST(PasswordRecord, TooLongPasswordKeepsTheVerifier) {
  TPasswordRecord record(u"SHA-512", u"aGFzaA==", u"c2FsdA==", 100000);
  record.SetPassword(u"secret");
  const uint16_t before = record.GetHash();
  // The successful call above emptied the XLSX fields, so one is filled again to give the failing
  // call something to clear.
  record.HashValue = u"x";
  // Sixteen characters are refused with error 53. The verifier is replaced only after the length
  // check, so the old one survives the failure.
  EXPECT_EQ(XlsErrorOf([&] { record.SetPassword(u"0123456789abcdef"); }), 53);
  EXPECT_EQ(record.GetHash(), before);
  EXPECT_FALSE(record.Get_HasXlsxValue()) << "the XLSX fields are cleared before the check";

  // The record for shared workbooks follows the same length limit and computes the same verifier,
  // 0x83AF for the same password.
  TProt4RevPassRecord shared;
  EXPECT_EQ(XlsErrorOf([&] { shared.SetPassword(u"0123456789abcdef"); }), 53);
  EXPECT_EQ(shared.GetHash(), 0);
  shared.SetPassword(u"password");
  EXPECT_EQ(shared.GetHash(), 0x83AF);
}

TEST(PasswordRecord, CopiesCarryTheXlsxFields) {
  TPasswordRecord record(u"SHA-512", u"aGFzaA==", u"c2FsdA==", 100000);
  // The four XLSX fields lie outside the two data bytes of the record, so a clone that copied only
  // the data would lose them.
  std::unique_ptr<TBaseRecord> copy(TBaseRecord::Clone(&record, nullptr));
  auto* password = dynamic_cast<TPasswordRecord*>(copy.get());
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->AlgorithmName, u"SHA-512");
  EXPECT_EQ(password->HashValue, u"aGFzaA==");
  EXPECT_EQ(password->SaltValue, u"c2FsdA==");
  EXPECT_EQ(password->SpinCount, 100000);
}

TEST(WriteAccessRecord, UserNameIsCutAndPaddedWithSpaces) {
  TWriteAccessRecord record;
  // The text has 40 characters and is cut to 31, although the 112 bytes would hold more.
  record.Set_UserName(u"A user name of forty characters, exactly");
  EXPECT_EQ(record.Get_UserName(), u"A user name of forty characters");
  ASSERT_EQ(record.Data.size(), 112u);
  EXPECT_EQ(record.Data[0], 31);
  EXPECT_EQ(record.Data[2], 0);  // 8-bit characters
  // The text starts at offset 3, after the length word and the character-size byte. With 31
  // one-byte characters the padding runs from 34 to 111.
  for (size_t i = 3 + 31; i < 112; ++i) EXPECT_EQ(record.Data[i], 0x20) << i;

  // One character that does not fit in 8 bits makes the whole name 16-bit. The 5 characters take
  // 10 bytes, from offset 3 to 12, so padding begins at 13.
  record.Set_UserName(u"\u00C5sa \u4E2D");
  EXPECT_EQ(record.Get_UserName(), u"\u00C5sa \u4E2D");
  EXPECT_EQ(record.Data[2], 1);
  EXPECT_EQ(record.Data.size(), 112u);
  EXPECT_EQ(record.Data[3 + 10], 0x20);

  // A short record read from a file grows to take the name instead of being overrun.
  auto chain = NoChain();
  TWriteAccessRecord shortRecord(BiffId::kWriteAccess, TBytes{2, 0}, chain);
  shortRecord.Set_UserName(u"Someone");
  EXPECT_EQ(shortRecord.Get_UserName(), u"Someone");
  EXPECT_EQ(shortRecord.Data.size(), 112u);
  // A damaged name reads as what is there, never beyond the data.
  TWriteAccessRecord damaged(BiffId::kWriteAccess, TBytes{50, 0, 0, 'a', 'b'}, chain);
  EXPECT_EQ(damaged.Get_UserName(), u"ab");
}

TEST(WriteAccessRecord, LeftOutOfASaveForHashing) {
  TWriteAccessRecord record;
  TSaveData ordinary = TestSaveData();
  EXPECT_EQ(SaveRecordChecked(record, ordinary).size(), 116u);
  // The last argument names the records to leave out, and the record itself checks it when saving.
  // Not even a header may appear in the output.
  TSaveData hashing(nullptr, nullptr, nullptr, 0, 0, true, TExcludedRecords::WriteAccess);
  TTestDataStream out;
  record.SaveToStream(out, hashing, 0);
  EXPECT_TRUE(out.Bytes.empty());
}

TEST(InterfaceHdrRecord, EmptyDataBecomesUnicodeAndIsWrittenInClear) {
  auto chain = NoChain();
  TInterfaceHdrRecord record(BiffId::kInterfaceHdr, TBytes{}, chain);
  TSaveData saveData = TestSaveData();
  // The missing data is replaced by the word 0x04B0, which is 1200, the code page number of
  // UTF-16.
  EXPECT_EQ(SaveRecordChecked(record, saveData), (TBytes{0xE1, 0x00, 0x02, 0x00, 0xB0, 0x04}));
  TRawMarkingStream out;
  record.SaveToStream(out, saveData, 0);
  // The 4 header bytes are marked in any case; it is the last 2 marks that prove the data took the
  // unencrypted road.
  EXPECT_EQ(out.Raw, std::vector<bool>(6, true));
}

TEST(FileEncryption, PartsWriteWhatIsPresentInOrder) {
  TSaveData saveData = TestSaveData();
  TFileEncryption header;
  EXPECT_EQ(header.TotalSize(), 0);
  EXPECT_TRUE(SaveChecked(0, [&](IDataStream& s) {
                header.SaveFirstPart(s, saveData);
                header.SaveSecondPart(s, saveData);
              }).empty());

  header.SetWriteAccess(TRecordPtr<TWriteAccessRecord>(new TWriteAccessRecord()));
  // The user name record belongs to the second part, so the first is still empty.
  EXPECT_EQ(SaveChecked(0, [&](IDataStream& s) { header.SaveFirstPart(s, saveData); }).size(), 0u);
  EXPECT_EQ(SaveChecked(116, [&](IDataStream& s) { header.SaveSecondPart(s, saveData); }).size(),
            116u);

  auto chain = NoChain();
  header.SetWriteProt(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kWriteProt, TBytes{})));
  header.SetFileSharing(
      TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kFileSharing, TBytes{1, 0, 0, 0, 0, 0})));
  // The records of this block are written in the order in which they are added, so the header
  // comes first and the end record last.
  header.Get_InterfaceBlock().Add(
      new TInterfaceHdrRecord(BiffId::kInterfaceHdr, {0xB0, 0x04}, chain));
  header.Get_InterfaceBlock().Add(new TxBaseRecord(BiffId::kMms, TBytes{0, 0}));
  header.Get_InterfaceBlock().Add(new TInterfaceEndRecord(BiffId::kInterfaceEnd, {}, chain));
  // TotalSize covers both parts together, here 146 bytes, and the parts must be saved first then
  // second to give the file's order.
  const TBytes written = SaveChecked(header.TotalSize(), [&](IDataStream& s) {
    header.SaveFirstPart(s, saveData);
    header.SaveSecondPart(s, saveData);
  });
  TBytes expected = Concat({RecordImage(0x0086, {}), RecordImage(0x00E1, {0xB0, 0x04}),
                            RecordImage(0x00C1, {0, 0}), RecordImage(0x00E2, {})});
  // A record that was never given a name holds 112 zero bytes; the padding with spaces comes from
  // setting a name.
  const TBytes writeAccess = RecordImage(0x005C, TBytes(112, 0));
  expected = Concat({expected, writeAccess, RecordImage(0x005B, {1, 0, 0, 0, 0, 0})});
  EXPECT_EQ(written, expected);
}

TEST(WorkbookProtection, SavesInItsFixedOrderEvenWithZeroValues) {
  TSaveData saveData = TestSaveData();
  TWorkbookProtection protection;
  EXPECT_EQ(protection.TotalSize(), 0);
  // The members are set in a different order from the one they are saved in. A record is written
  // because its pointer is set, not because its value is nonzero, so all five appear, 6 bytes
  // each.
  protection.Prot4RevPass.reset(new TProt4RevPassRecord());
  protection.Password.reset(new TPasswordRecord());
  protection.Protect.reset(new TProtectRecord(true));
  protection.Prot4Rev.reset(new TProt4RevRecord());
  protection.WindowProtect.reset(new TWindowProtectRecord());
  const TBytes written = SaveChecked(protection.TotalSize(),
                                     [&](IDataStream& s) { protection.SaveToStream(s, saveData); });
  EXPECT_EQ(written, Concat({RecordImage(0x0019, {0, 0}), RecordImage(0x0012, {1, 0}),
                             RecordImage(0x0013, {0, 0}), RecordImage(0x01AF, {0, 0}),
                             RecordImage(0x01BC, {0, 0})}));
}

}  // namespace
