// Unread XML kept for re-saving: what happens to the text on the way in, and how storages are
// filled, copied and compared.

#include <gtest/gtest.h>

#include "workbook/xlsx/package/FutureStorage.h"

namespace {
// Starts with a space so that it can be spliced straight after an element name, as in "<x" + kMc +
// ">".
const std::u16string kMc =
    u" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
}

// RemoveIncompatible works on the text alone: a Choice goes with its whole content, a Fallback
// gives up its tags but keeps its content, and the AlternateContent tags around them disappear.
// The block is known by its mc: prefix, since most cases declare no such prefix and are still
// reduced, while the unprefixed one is left as it was.
TEST(FutureStorageRecord, AlternateContentKeepsOnlyTheFallbacks) {
  const struct {
    const char* what;
    std::u16string in;
    std::u16string out;
  } cases[] = {
      {"no block", u"<x a=\"1\"><y>t</y></x>", u"<x a=\"1\"><y>t</y></x>"},
      {"choice and fallback",
       u"<x" + kMc + u"><mc:AlternateContent" + kMc +
           u"><mc:Choice Requires=\"x14\"><C/></mc:Choice><mc:Fallback><F a=\"&amp;\"/>"
           u"</mc:Fallback></mc:AlternateContent></x>",
       u"<x" + kMc + u"><F a=\"&amp;\"/></x>"},
      {"two fallbacks in order, text around kept",
       u"<x>a<mc:AlternateContent><mc:Fallback>1</mc:Fallback><mc:Fallback><b/>2</mc:Fallback>"
       u"</mc:AlternateContent>z<mc:AlternateContent><mc:Fallback>3</mc:Fallback>"
       u"</mc:AlternateContent></x>",
       u"<x>a1<b/>2z3</x>"},
      {"choice only leaves nothing",
       u"<x><mc:AlternateContent><mc:Choice Requires=\"a\"><C><D/></C></mc:Choice>"
       u"</mc:AlternateContent></x>",
       u"<x></x>"},
      {"prefix declared on the removed tag stays unbound",
       u"<x><mc:AlternateContent xmlns:v=\"urn:v\"><mc:Fallback><v:shape/></mc:Fallback>"
       u"</mc:AlternateContent></x>",
       u"<x><v:shape/></x>"},
      {"an unprefixed AlternateContent is no block",
       u"<x><AlternateContent><Fallback>1</Fallback></AlternateContent></x>",
       u"<x><AlternateContent><Fallback>1</Fallback></AlternateContent></x>"},
      {"text ending inside a block", u"<x>a<mc:AlternateContent><mc:Fallback>1</mc:Fallback>",
       u"<x>a1"},
      {"empty block keeps what follows it",
       u"<x><mc:AlternateContent a='/>'/><y/><mc:AlternateContent></mc:AlternateContent></x>",
       u"<x><y/></x>"},
      {"empty", u"", u""},
  };
  // Both sides are compared as UTF-8 so that a mismatch prints as readable XML, and the trace
  // names the case that failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rtl::ToUtf8(TFutureStorageRecord::RemoveIncompatible(c.in)), rtl::ToUtf8(c.out));
  }
  // The constructor runs the same reduction, so a record holds the reduced text from the start and
  // Xml() never shows the block.
  TFutureStorageRecord record(
      u"<x><mc:AlternateContent><mc:Fallback>F</mc:Fallback>"
      u"</mc:AlternateContent></x>");
  EXPECT_EQ(record.Xml(), u"<x>F</x>");
}

// Add takes the owning pointer by reference because the storage is created only when the first
// real record arrives.
TEST(FutureStorage, AddCloneAndEquality) {
  std::unique_ptr<TFutureStorage> storage;
  TFutureStorage::Add(storage, nullptr);
  EXPECT_EQ(storage, nullptr);  // a null record creates nothing
  EXPECT_EQ(TFutureStorage::Clone(nullptr), nullptr);

  TFutureStorage::Add(storage, TRecordPtr<TFutureStorageRecord>(new TFutureStorageRecord(u"<a/>")));
  // The second record is of a derived type held through a base pointer, which lets the copy below
  // show whether the type survives cloning.
  TFutureStorage::Add(storage, TRecordPtr<TFutureStorageRecord>(new TWorkbookOrSheetExtLstRecord(
                                   u"<ext uri=\"{X}\"/>", u"", u"", u"", {}, u"{X}")));
  ASSERT_EQ(storage->Get_Count(), 2);

  // The copy is deep: the same text in the same order, but each record is a separate object.
  auto copy = storage->Clone();
  ASSERT_EQ(copy->Get_Count(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(copy->Get_Item(i).Xml(), storage->Get_Item(i).Xml());
    EXPECT_NE(&copy->Get_Item(i), &storage->Get_Item(i));
  }
  // ExtUri is read through the base type, so a clone that produced a plain record would lose the
  // uri here.
  EXPECT_EQ(copy->Get_Item(1).ExtUri(), u"{X}");
  EXPECT_TRUE(copy->Get_Item(1).ParentTag().IsEmpty());
  EXPECT_EQ(copy->Get_Item(0).ExtUri(), u"");
  // Equality doesn't follow from equal text: the copy just shown to hold the same XML is unequal,
  // while the storage equals itself.
  EXPECT_FALSE(storage->Equals(copy.get()));
  EXPECT_TRUE(storage->Equals(storage.get()));
  EXPECT_FALSE(TVivuZedObject::EqualsObj(storage.get(), nullptr));
}

// An id and sizes of zero mean that the record adds nothing when record sizes are summed for a
// binary file.
TEST(FutureStorageRecord, IsInvisibleToBiffFiles) {
  TFutureStorageRecord record(u"<a/>");
  EXPECT_EQ(record.Get_GetId(), 0);
  EXPECT_EQ(record.TotalSize(), 0);
  EXPECT_EQ(record.TotalSizeNoHeaders(), 0);
  // Cloning goes through the base class, so the dynamic_cast has to prove the derived type before
  // the static_cast below may rely on it.
  TRecordPtr<TBaseRecord> copy(TBaseRecord::Clone(&record, nullptr));
  ASSERT_NE(dynamic_cast<TFutureStorageRecord*>(copy.get()), nullptr);
  EXPECT_EQ(static_cast<TFutureStorageRecord*>(copy.get())->Xml(), u"<a/>");
}
