// The comments of a sheet gathered from its NOTE records and the TXO text of their drawing
// objects: one- and two-byte text split over continuations, a note whose object has no text,
// a text shorter than its stated length, and a note without its object.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/workbook/model/sheet/NewWorkSheet.h"
#include "workbook/model/records/XlsBaseRecords.h"
#include "workbook/model/sheet/XlsComment.h"

namespace {

void Put(TBytes& d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}

TRecordPtr<TxBaseRecord> Obj(int id) {
  TBytes d;
  for (uint32_t w : {0x15u, 0x12u, 0x19u, static_cast<uint32_t>(id), 0u}) Put(d, w);
  d.resize(d.size() + 12, 0);
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kObj, d));
}

// A TXO stating `length` characters, carried by `parts` (each: flag byte, then characters).
TRecordPtr<TxBaseRecord> Txo(int length, const std::vector<TBytes>& parts) {
  TBytes d(18, 0);
  d[10] = static_cast<uint8_t>(length);
  auto txo = std::make_unique<TxBaseRecord>(BiffId::kTxo, d);
  TContinueRecord* last = nullptr;
  for (const TBytes& part : parts) {
    auto next = std::make_unique<TContinueRecord>(0x003C, part);
    TContinueRecord* raw = next.get();
    if (last)
      last->AddContinue(std::move(next));
    else
      txo->Continue = std::move(next);
    last = raw;
  }
  return TRecordPtr<TxBaseRecord>(txo.release());
}

TBytes Narrow(const std::string& s) {
  TBytes d{0};
  d.insert(d.end(), s.begin(), s.end());
  return d;
}
TBytes Wide(const std::u16string& s) {
  TBytes d{1};
  for (char16_t c : s) Put(d, c);
  return d;
}

TRecordPtr<TxBaseRecord> Note(int row, int col, int flags, int id, const std::string& author) {
  TBytes d;
  for (int w : {row, col, flags, id, static_cast<int>(author.size())})
    Put(d, static_cast<uint32_t>(w));
  d.push_back(0);
  d.insert(d.end(), author.begin(), author.end());
  d.push_back(0);
  return TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kNote, d));
}

}  // namespace

TEST(CommentReader, GathersCellAuthorAndTextOfEachNote) {
  auto sheet = NewWorkSheet();
  sheet->Drawing.Add(Obj(1));
  sheet->Drawing.Add(Txo(11, {Narrow("Check "), Wide(u"r\u00e9f")}));
  sheet->Drawing.Add(Obj(2));  // an object without text
  sheet->Drawing.Add(Obj(3));
  sheet->Drawing.Add(Txo(20, {Narrow("cut")}));  // says more than it holds
  sheet->Notes.Add(Note(0, 1, 0x0002, 1, "Ann"));
  sheet->Notes.Add(Note(4, 0, 0, 2, "Bo"));
  sheet->Notes.Add(Note(6, 3, 0, 3, ""));
  sheet->Notes.Add(Note(9, 9, 0, 42, "Cy"));  // no such object
  const std::vector<TCommentInfo> comments = TCommentReader::ReadAll(*sheet);
  struct TExpect {
    int32_t Row, Col;
    const char16_t* Author;
    bool Shown;
    const char16_t* Text;
  } expected[] = {{0, 1, u"Ann", true, u"Check r\u00e9f"},
                  {4, 0, u"Bo", false, u""},
                  {6, 3, u"", false, u"cut"},
                  {9, 9, u"Cy", false, u""}};
  ASSERT_EQ(comments.size(), std::size(expected));
  for (size_t i = 0; i < comments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(comments[i].Row, expected[i].Row);
    EXPECT_EQ(comments[i].Col, expected[i].Col);
    EXPECT_EQ(comments[i].Author, expected[i].Author);
    EXPECT_EQ(comments[i].Shown, expected[i].Shown);
    EXPECT_EQ(comments[i].Text, expected[i].Text);
  }
}
