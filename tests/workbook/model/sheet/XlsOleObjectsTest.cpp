// The OLE objects of a sheet read from their OBJ records: embedded objects with their class
// name and storage, linked ones with their formula, and records that are cut or belong to
// other kinds of pictures left out.

#include <gtest/gtest.h>

#include <string>

#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsOleObjects.h"

namespace {

void Put16(TBytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

/// An OBJ record of a picture: common data, picture flags, then the picture's formula
/// sub-record made of `tokens` and `after` (what follows them inside the formula), padded to
/// an even size, and `trailer` (the storage id) after it; `formulaSlack` is added to the
/// formula's own stated size.
TBytes PictureObj(uint16_t flags, const TBytes& tokens, const TBytes& after, const TBytes& trailer,
                  int formulaSlack = 0) {
  TBytes obj = {0x15, 0, 0x12, 0, 8, 0, 1, 0, 0x11, 0x60};
  obj.resize(obj.size() + 12, 0);
  for (uint32_t v : {0x0007u, 2u, 2u, 0x0008u, 2u}) Put16(obj, v);
  Put16(obj, flags);
  TBytes formula;
  Put16(formula, static_cast<uint32_t>(tokens.size()));
  formula.insert(formula.end(), 4, 0);
  formula.insert(formula.end(), tokens.begin(), tokens.end());
  formula.insert(formula.end(), after.begin(), after.end());
  if (formula.size() % 2) formula.push_back(0);
  TBytes body;
  Put16(body, static_cast<uint32_t>(static_cast<int>(formula.size()) + formulaSlack));
  body.insert(body.end(), formula.begin(), formula.end());
  body.insert(body.end(), trailer.begin(), trailer.end());
  Put16(obj, 0x0009);
  Put16(obj, static_cast<uint32_t>(body.size()));
  obj.insert(obj.end(), body.begin(), body.end());
  obj.insert(obj.end(), 4, 0);  // the end sub-record
  return obj;
}

TBytes ClassName8(const std::string& name) {
  TBytes info = {0x03, static_cast<uint8_t>(name.size()), 0, 0};
  info.insert(info.end(), name.begin(), name.end());
  return info;
}

const TBytes kTable = {0x02, 0, 0, 0, 0};
const TBytes kStorageId = {0xBC, 0xB6, 0xA9, 0xFB};

TEST(OleObjectReader, ReadsEmbeddedAndLinkedObjectsAndLeavesOutWhatIsNoObject) {
  struct TCase {
    const char* What;
    TBytes Obj;
    bool IsObject;
    bool Embedded = false;
    const char16_t* ProgId = u"";
    bool AsIcon = false;
  };
  const TBytes wideName = {0x03, 4, 0, 1, 'P', 0, 'a', 0, 'i', 0, 'n', 0};
  const TBytes linkTokens = {0x39, 1, 0, 2, 0, 0, 0};
  const TCase cases[] = {
      {"embedded, class name of 8-bit characters",
       PictureObj(0x0001, kTable, ClassName8("Word.Document.8"), kStorageId), true, true,
       u"Word.Document.8"},
      {"embedded, class name of 16-bit characters",
       PictureObj(0x0001, kTable, wideName, kStorageId), true, true, u"Pain"},
      {"embedded without a class name", PictureObj(0x0001, kTable, {0x03, 0, 0}, kStorageId), true,
       true},
      {"a class name longer than its formula",
       PictureObj(0x0001, kTable, {0x03, 40, 0, 0, 'W', 'o'}, kStorageId), true, true},
      {"shown as an icon", PictureObj(0x0009, kTable, {0x03, 0, 0}, kStorageId), true, true, u"",
       true},
      {"linked: its formula names the source", PictureObj(0x0001, linkTokens, {}, {}), true, false},
      {"no storage id after the formula", PictureObj(0x0001, kTable, {0x03, 0, 0}, {}), false},
      {"a formula longer than its sub-record",
       PictureObj(0x0001, kTable, {0x03, 0, 0}, kStorageId, 8), false},
      {"an ActiveX control, kept in the controls stream",
       PictureObj(0x0021, kTable, {0x03, 0, 0}, kStorageId), false},
      {"a camera picture of cells", PictureObj(0x0081, linkTokens, {}, {}), false},
  };
  for (const TCase& c : cases) {
    TOleObjectInfo o;
    const TxBaseRecord obj(BiffId::kObj, c.Obj);
    ASSERT_EQ(TOleObjectReader::ReadRecord(obj, o), c.IsObject) << c.What;
    if (!c.IsObject) continue;
    EXPECT_EQ(o.Embedded, c.Embedded) << c.What;
    EXPECT_EQ(o.ProgId, UString(c.ProgId)) << c.What;
    EXPECT_EQ(o.AsIcon, c.AsIcon) << c.What;
    if (c.Embedded) EXPECT_EQ(o.StorageName(), u"MBDFBA9B6BC") << c.What;
    if (!c.Embedded) EXPECT_EQ(o.LinkFormula, linkTokens) << c.What;
  }
}

TEST(OleObjectReader, EveryCutOfAnObjectRecordIsReadWithoutFault) {
  const TBytes whole = PictureObj(0x0001, kTable, ClassName8("Word.Document.8"), kStorageId);
  for (size_t size = 0; size <= whole.size(); ++size) {
    TOleObjectInfo o;
    const TxBaseRecord obj(BiffId::kObj, TBytes(whole.begin(), whole.begin() + size));
    const bool read = TOleObjectReader::ReadRecord(obj, o);
    if (read) EXPECT_EQ(o.StorageName(), u"MBDFBA9B6BC") << size << " bytes";
  }
}

}  // namespace
