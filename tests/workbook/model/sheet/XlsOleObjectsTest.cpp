// The OLE objects of a sheet read from their OBJ records: embedded objects with their class
// name and storage, linked ones with their formula, and records that are cut or belong to
// other kinds of pictures left out.

#include <gtest/gtest.h>

#include <string>

#include "tests/workbook/model/sheet/OleObjRecords.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsOleObjects.h"

namespace {

using ole_obj_records::ClassName8;
using ole_obj_records::kTable;
using ole_obj_records::PictureObj;

// Stored low byte first, so BC B6 A9 FB is the number 0xFBA9B6BC. The storage name expected
// further down is "MBD" followed by that number as eight upper-case hex digits.
const TBytes kStorageId = {0xBC, 0xB6, 0xA9, 0xFB};

TEST(OleObjectReader, ReadsEmbeddedAndLinkedObjectsAndLeavesOutWhatIsNoObject) {
  // The defaults suit a record that is refused or has no class name. A case sets only the fields
  // in which it differs, and ProgId stays empty even where the name in the record is damaged but
  // the object is still read.
  struct TCase {
    const char* What;
    TBytes Obj;
    bool IsObject;
    bool Embedded = false;
    const char16_t* ProgId = u"";
    bool AsIcon = false;
  };
  // The 4 counts characters, not bytes: eight bytes of text follow and read back as "Pain".
  const TBytes wideName = {0x03, 4, 0, 1, 'P', 0, 'a', 0, 'i', 0, 'n', 0};
  const TBytes linkTokens = ole_obj_records::LinkTokens(1, 2);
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
    // An assertion, not an expectation: a wrong answer ends the test here, so the checks below
    // never compare fields of an object that was not read.
    ASSERT_EQ(TOleObjectReader::ReadRecord(obj, o), c.IsObject) << c.What;
    if (!c.IsObject) continue;
    EXPECT_EQ(o.Embedded, c.Embedded) << c.What;
    EXPECT_EQ(o.ProgId, UString(c.ProgId)) << c.What;
    EXPECT_EQ(o.AsIcon, c.AsIcon) << c.What;
    if (c.Embedded) EXPECT_EQ(o.StorageName(), u"MBDFBA9B6BC") << c.What;
    // A link is compared as raw formula tokens, the same bytes that were put into the record; it
    // has no storage name to check.
    if (!c.Embedded) EXPECT_EQ(o.LinkFormula, linkTokens) << c.What;
  }
}

// The test does not say which cuts must be refused. It asks that each length can be read at all,
// and that a cut which is accepted already holds the whole storage id. The loop runs up to and
// including the full length, so the uncut record passes through the same check.
TEST(OleObjectReader, EveryCutOfAnObjectRecordIsReadWithoutFault) {
  const TBytes whole = PictureObj(0x0001, kTable, ClassName8("Word.Document.8"), kStorageId);
  for (size_t size = 0; size <= whole.size(); ++size) {
    TOleObjectInfo o;
    const TxBaseRecord obj(BiffId::kObj, TBytes(whole.begin(), whole.begin() + size));
    const bool read = TOleObjectReader::ReadRecord(obj, o);
    if (read) EXPECT_EQ(o.StorageName(), u"MBDFBA9B6BC") << size << " bytes";
  }
}

// What the writer puts in an object's record reads back the same: class name, storage or link,
// the picture's settings, and the macro (which stands before the formula, and must not hide it).
TEST(OleObjectWriter, AnObjectsRecordReadsBackAsTheSameObject) {
  using F = TOleObjectFlags;
  // ReadProgId is kept apart from ProgId because the writer may shorten a name: 300 characters go
  // in and 255 come back. In the other cases the two are equal.
  struct TCase {
    const char* What;
    UString ProgId;
    bool AsIcon;
    uint32_t StorageId;
    UString ReadProgId;
    uint16_t PictureFlags = F::kAutoPicture;
    TBytes Macro = {};
    bool Linked = false;
  };
  const UString wide = u"Ma\u0142y.Doc";    // a character past 8 bits
  const TBytes macro = {0x23, 1, 0, 0, 0};  // a defined name's token
  const TCase cases[] = {
      {"8-bit class name", u"Word.Document.8", false, 0xFBA9B6BC, u"Word.Document.8"},
      {"class name of an odd length, padded", u"Pkg.1", false, 1, u"Pkg.1"},
      {"16-bit class name, shown as an icon", wide, true, 7, wide},
      {"no class name", u"", false, 0x10, u""},
      {"a class name longer than its count holds is cut", UString(300, u'x'), false, 2,
       UString(255, u'x')},
      {"settings of the picture: a DDE link of its own size, loaded with the file", u"Pkg.1", false,
       3, u"Pkg.1", F::kDde | F::kDefaultSize | F::kAutoLoad},
      {"a macro before the formula", u"Word.Document.8", true, 4, u"Word.Document.8",
       F::kAutoPicture, macro},
      {"linked, with a macro", u"", false, 0, u"", 0, macro, true},
  };
  for (const TCase& c : cases) {
    // Tail gives only what follows this leading sub-record, so the test builds the head itself.
    // Its last two bytes are the flags word 0x2091, low byte first.
    TBytes obj = {0x15, 0, 0x12, 0, 8, 0, 1, 0, 0x91, 0x20};  // printed, disabled, auto fill
    // The head announces 0x12, or 18, bytes after its own four, 22 in all. Ten are written out
    // above, so twelve zeros complete it; with another count the reader would look for the next
    // sub-record in the wrong place.
    obj.resize(obj.size() + 12, 0);
    TOleObjectInfo written;
    // Embedded and linked exclude each other here: a linked case gets formula tokens below and its
    // storage id stays 0.
    written.Embedded = !c.Linked;
    written.ProgId = c.ProgId;
    written.AsIcon = c.AsIcon;
    written.StorageId = c.StorageId;
    written.PictureFlags = c.PictureFlags;
    written.Shape.Macro = c.Macro;
    if (c.Linked) written.LinkFormula = ole_obj_records::LinkTokens(1, 2);
    const TBytes tail = TOleObjectWriter::Tail(written);
    obj.insert(obj.end(), tail.begin(), tail.end());
    const TxBaseRecord record(BiffId::kObj, obj);
    TOleObjectInfo o;
    // Writer and reader are checked against each other here; the fixed byte layouts are covered by
    // the reader's own cases above.
    ASSERT_TRUE(TOleObjectReader::ReadRecord(record, o)) << c.What;
    EXPECT_EQ(o.Embedded, !c.Linked) << c.What;
    EXPECT_EQ(o.ProgId, c.ReadProgId) << c.What;
    EXPECT_EQ(o.AsIcon, c.AsIcon) << c.What;
    // The icon setting is given through AsIcon alone, yet it must also show up among the flags
    // read back. The case with a macro, for example, writes kAutoPicture and expects kAutoPicture
    // with kAsIcon added.
    EXPECT_EQ(o.PictureFlags, c.PictureFlags | (c.AsIcon ? F::kAsIcon : 0)) << c.What;
    // Nothing sets ObjectFlags on the written object, so these four flags can only come from the
    // 0x2091 in the head.
    EXPECT_EQ(o.ObjectFlags, F::kPrinted | F::kDisabled | F::kLocked | F::kAutoFill) << c.What;
    // Another reader takes the macro out of the same record. Cases without a macro expect an empty
    // token list, so the formula must not be mistaken for one.
    EXPECT_EQ(TDrawingPictureReader::MacroTokens(record), c.Macro) << c.What;
    if (c.Linked)
      EXPECT_EQ(o.LinkFormula, written.LinkFormula) << c.What;
    else
      EXPECT_EQ(o.StorageId, c.StorageId) << c.What;
  }
}

// An ActiveX control's record reads back as the control: its class, where its data lies (the
// controls stream's place and size, or its storage), its linked cell and list. It is no OLE
// object when its data is in the controls stream, and a plain object's record is no control.
// Every cut of a control's record reads without fault.
TEST(OleObjectWriter, AnActiveXControlsRecordReadsBackAsTheSameControl) {
  using F = TOleObjectFlags;
  const TBytes cell = {0x24, 1, 0, 2, 0xC0};               // a reference token
  const TBytes range = {0x25, 0, 0, 2, 0, 2, 0xC0, 2, 0};  // an area token (odd length)
  // An empty token list stands for a control without that formula, and it must read back empty
  // too.
  struct TCase {
    const char* What;
    bool InStream;
    TBytes LinkedCell, ListFillRange;
  };
  const TCase cases[] = {
      {"in the controls stream, with a linked cell and list", true, cell, range},
      {"in a storage of its own, with a list only", false, {}, range},
      {"in the controls stream, no formulas", true, {}, {}},
      {"a linked cell too long for a control's formula is left out", false, TBytes(1100, 0x24),
       cell},
  };
  for (const TCase& c : cases) {
    TOleObjectInfo written;
    // A control is marked as embedded as well; Control is what makes the writer produce a
    // control's record.
    written.Control = written.Embedded = true;
    written.InControlsStream = c.InStream;
    written.ProgId = u"Forms.ListBox.1";
    // Each case fills in both the storage id and the stream's place and size, whichever of them
    // applies. InControlsStream decides which is compared after reading.
    written.StorageId = 9;
    written.StreamPosition = 0x1234;
    written.StreamSize = 0x56;
    written.LinkedCell = c.LinkedCell;
    written.ListFillRange = c.ListFillRange;
    TBytes obj = {0x15, 0, 0x12, 0, 8, 0, 1, 0, 0x11, 0x60};
    obj.resize(obj.size() + 12, 0);
    const TBytes tail = TOleObjectWriter::Tail(written);
    obj.insert(obj.end(), tail.begin(), tail.end());
    const TxBaseRecord record(BiffId::kObj, obj);
    TOleObjectInfo o;
    ASSERT_TRUE(TOleObjectReader::ReadControlRecord(record, o)) << c.What;
    EXPECT_EQ(o.ProgId, u"Forms.ListBox.1") << c.What;
    EXPECT_EQ(o.InControlsStream, c.InStream) << c.What;
    // PictureFlags is not set on the written object, so both bits must be derived from Control and
    // InControlsStream. The mask leaves the other flags out of the comparison.
    EXPECT_EQ(o.PictureFlags & (F::kControl | F::kInControlsStream),
              F::kControl | (c.InStream ? F::kInControlsStream : 0))
        << c.What;
    if (c.InStream) {
      EXPECT_EQ(o.StreamPosition, 0x1234u) << c.What;
      EXPECT_EQ(o.StreamSize, 0x56u) << c.What;
    } else {
      EXPECT_EQ(o.StorageName(), u"MBD00000009") << c.What;
    }
    // The linked cell of 1100 bytes passes the limit of 1024 and is expected back empty. The list
    // in the same case must still arrive, so leaving out one formula may not disturb the one
    // beside it.
    EXPECT_EQ(o.LinkedCell, c.LinkedCell.size() > 1024 ? TBytes() : c.LinkedCell) << c.What;
    EXPECT_EQ(o.ListFillRange, c.ListFillRange) << c.What;
    TOleObjectInfo asObject;
    // The same bytes go to the reader of plain objects, which accepts the control only when its
    // data lies in a storage of its own.
    EXPECT_EQ(TOleObjectReader::ReadRecord(record, asObject), !c.InStream) << c.What;
    // The full length is left out because it was read above. A cut may be refused, but one that is
    // accepted must already have the complete class name.
    for (size_t size = 0; size < obj.size(); ++size) {
      TOleObjectInfo cut;
      const TxBaseRecord part(BiffId::kObj, TBytes(obj.begin(), obj.begin() + size));
      if (TOleObjectReader::ReadControlRecord(part, cut))
        EXPECT_EQ(cut.ProgId, u"Forms.ListBox.1") << c.What << ", " << size << " bytes";
    }
  }
  TOleObjectInfo plain;
  plain.Embedded = true;
  plain.PictureFlags = F::kAutoPicture | F::kControl;  // flags it was read with do not make one
  TBytes obj = {0x15, 0, 0x12, 0, 8, 0, 1, 0, 0x11, 0x60};
  obj.resize(obj.size() + 12, 0);
  const TBytes tail = TOleObjectWriter::Tail(plain);
  obj.insert(obj.end(), tail.begin(), tail.end());
  TOleObjectInfo o;
  // Control was not set on this object, so the kControl bit carried in its flags must not reach
  // the record as the mark of a control.
  EXPECT_FALSE(TOleObjectReader::ReadControlRecord(TxBaseRecord(BiffId::kObj, obj), o));
}

}  // namespace
