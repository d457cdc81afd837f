// Pocket Excel streams written by the tests' own writer: recognised by their first record, each
// record rewritten into its BIFF8 form, versions 1 and 2 told apart by their BOF, and what the
// loader cannot read refused with the engine's messages.

#include <gtest/gtest.h>

#include "tests/workbook/xls/OldFormatTestStreams.h"
#include "tests/workbook/xls/PxlTestWriter.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsPxlRecordLoader.h"

namespace {

using pxltest::TPxlWriter;

// Globals with one font and one XF, then a worksheet whose records `sheet` writes.
TBytes Workbook(int version, const std::function<void(TPxlWriter&)>& globals,
                const std::function<void(TPxlWriter&)>& sheet) {
  // The fixed font and XF come before `globals` runs, so whatever it adds starts at index 1, while
  // cells written with XF 0 always have one to refer to.
  TPxlWriter w(version);
  w.Bof(0x0005);
  w.Font(200, 0, u"Tahoma");
  w.XF(0, 0, 0x20, 0, 0xFF);
  globals(w);
  w.BoundSheet(u"Sheet1");
  w.Eof();
  w.Bof(0x0010);
  sheet(w);
  w.Eof();
  return w.Bytes();
}

// Reads records until the loader has nothing left. An exception from the loader passes through,
// which the refusal test relies on.
std::vector<TRecordPtr<TxBaseRecord>> ReadAll(const TBytes& stream) {
  TWorkbookGlobals globals(nullptr);
  TPxlRecordLoader loader(stream, globals, u"book.pxl");
  std::vector<TRecordPtr<TxBaseRecord>> records;
  for (int depth = 0;;) {
    TRecordPtr<TxBaseRecord> r = loader.NextRecord();
    if (r->Id == 0x0809) ++depth;
    // Each BOF raises the depth and its EOF lowers it, so both substreams' EOFs are met at depth 1
    // and kept. The loader answers a read past the end with another EOF; that one is met at depth
    // 0 and ends the loop. The decrement runs only for an EOF, since the id is tested first.
    if (r->Id == 0x000A && depth-- == 0) break;  // the stream is exhausted
    records.push_back(std::move(r));
  }
  return records;
}

// The pointers are borrowed: `records` must outlive the result.
std::vector<const TxBaseRecord*> WithId(const std::vector<TRecordPtr<TxBaseRecord>>& records,
                                        int32_t id) {
  std::vector<const TxBaseRecord*> out;
  for (const auto& r : records)
    if (r->Id == id) out.push_back(r.get());
  return out;
}

// Returns the message and sets `code` from the adapter's exception. With nothing thrown, the code
// is -1 and the text empty, so no expected row can match by accident. Other exception types pass
// through and fail the test.
std::string XlsMessageOf(const std::function<void()>& f, int32_t& code) {
  try {
    f();
  } catch (const EVivuZedXlsAdapterException& e) {
    code = e.ErrorCode();
    return e.what();
  }
  code = -1;
  return {};
}

auto None = [](TPxlWriter&) {};

TEST(PxlRecordLoader, RecognisesWorkbookStreamsByTheirFirstRecord) {
  struct TCase {
    TBytes bytes;
    bool accepted;
  };
  // Five bytes are needed: the id 0x09, two bytes of version and two of substream type. The
  // refused rows each spoil one thing: the type 0x0010 of a worksheet, the version byte 0x07, the
  // id 0x0A, and a stream one byte short.
  const TCase cases[] = {
      {{0x09, 0x0E, 0x01, 0x05, 0x00}, true},  {{0x09, 0x0F, 0x01, 0x05, 0x00}, true},
      {{0x09, 0x09, 0x00, 0x05, 0x00}, true},  {{0x09, 0x0E, 0x01, 0x10, 0x00}, false},
      {{0x09, 0x07, 0x00, 0x05, 0x00}, false}, {{0x0A, 0x0E, 0x01, 0x05, 0x00}, false},
      {{0x09, 0x0E, 0x01, 0x05}, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(TPxlRecordLoader::CheckHeader(cases[i].bytes), cases[i].accepted) << "case " << i;
}

TEST(PxlRecordLoader, TextsAreAsciiInVersion1AndUtf16InVersion2) {
  for (int version : {1, 2}) {
    // The euro sign does not fit in one byte, so version 2 passes only if its texts are read as
    // UTF-16.
    const UString text = version == 1 ? u"Rent" : u"Miete \u20AC";
    const auto records = ReadAll(Workbook(version, None, [&](TPxlWriter& w) {
      w.Label(3, 2, 0, text);
      w.Number(4, 1, 0, 12.5);
      w.BoolErr(5, 0, 0, 0x07, true);
    }));
    const auto labels = WithId(records, 0x0204);
    ASSERT_EQ(labels.size(), 1u) << version;
    EXPECT_EQ(oldtest::U16(labels[0]->Data, 0), 3);
    EXPECT_EQ(oldtest::U16(labels[0]->Data, 2), 2);
    // The text starts at byte 6, after row, column and XF, and has a two-byte length; the sheet
    // name below has a one-byte length.
    EXPECT_EQ(oldtest::Biff8Text(labels[0]->Data, 6, 2), text) << version;
    const auto numbers = WithId(records, 0x0203);
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(oldtest::F64(numbers[0]->Data, 6), 12.5);
    const auto errors = WithId(records, 0x0205);
    ASSERT_EQ(errors.size(), 1u);
    // Row 5, column 0 and XF 0 as little-endian words, then the value 0x07 and the flag 1 that
    // marks it as an error code rather than a boolean.
    EXPECT_EQ(errors[0]->Data, (TBytes{5, 0, 0, 0, 0, 0, 0x07, 1}));
    const auto bounds = WithId(records, 0x0085);
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(oldtest::Biff8Text(bounds[0]->Data, 6, 1), u"Sheet1");
  }
}

TEST(PxlRecordLoader, FormatsRecordsAsBiff8) {
  const auto records = ReadAll(Workbook(
      2,
      [](TPxlWriter& w) {
        w.Font(240, 0x80, u"Arial");
        // The four border colours come in the order top, left, bottom, right, as the expectations
        // below show, whereas BIFF8 packs left with right and top with bottom.
        w.XF(1, 2, 0x21, 0x0F, 0x03, {1, 2, 3, 4});
        w.Format(u"0.0%");
        w.Format(u"#,##0");
      },
      None));
  const auto fonts = WithId(records, 0x0031);
  ASSERT_EQ(fonts.size(), 2u);
  EXPECT_EQ(oldtest::U16(fonts[0]->Data, 4), 8) << "colour byte 0 is palette index 8";
  EXPECT_EQ(oldtest::U16(fonts[1]->Data, 4), 64) << "0x80 is the automatic colour";
  EXPECT_EQ(oldtest::Biff8Text(fonts[1]->Data, 14, 1), u"Arial");

  const auto xfs = WithId(records, 0x00E0);
  ASSERT_EQ(xfs.size(), 2u);
  const TBytes& plain = xfs[0]->Data;
  EXPECT_EQ(plain[17], 0) << "no fill";
  // The low seven bits are 64, the automatic colour; bit 0x80 already belongs to the background
  // colour index that follows.
  EXPECT_EQ(plain[18], 0xC0);
  const TBytes& styled = xfs[1]->Data;
  EXPECT_EQ(oldtest::U16(styled, 0), 1);
  EXPECT_EQ(oldtest::U16(styled, 2), 2);
  EXPECT_EQ(styled[6], 0x11) << "left aligned, vertically centred";
  // Two line styles share each byte, four bits apiece: left and right here, top and bottom in the
  // next byte.
  EXPECT_EQ(styled[10], 0x11);
  EXPECT_EQ(styled[11], 0x11);
  // The fill pattern fills the upper six bits of this byte, so pattern 1 reads as 1 << 2 = 4.
  EXPECT_EQ(styled[17], 4) << "a solid fill";
  EXPECT_EQ(styled[18], (3 + 8) | 0x80);
  // Each colour gains 8 as the font's does, then two share a word at seven bits each: 10 + 128 *
  // 12 = 1546.
  EXPECT_EQ(oldtest::U16(styled, 12), (2 + 8) + 128 * (4 + 8)) << "left and right colours";
  EXPECT_EQ(oldtest::U16(styled, 14), (1 + 8) + 128 * (3 + 8)) << "top and bottom colours";

  const auto formats = WithId(records, 0x041E);
  ASSERT_EQ(formats.size(), 2u);
  // The writer is given only the text; the formats come back numbered from 233 in stream order.
  EXPECT_EQ(oldtest::U16(formats[0]->Data, 0), 233);
  EXPECT_EQ(oldtest::U16(formats[1]->Data, 0), 234);
  EXPECT_EQ(oldtest::Biff8Text(formats[1]->Data, 2, 2), u"#,##0");
}

TEST(PxlRecordLoader, RowsNamesAndFormulas) {
  for (int version : {1, 2}) {
    const auto records = ReadAll(Workbook(
        version,
        [](TPxlWriter& w) {
          w.Name(u"Total", 0xFFFF, {0x1E, 0x05, 0x00});
          // A relative reference to A1 with a two-byte row and a one-byte column; the relative
          // flags 0xC0 sit in the row's high byte.
          w.Name(u"Local", 1, {0x44, 0x00, 0xC0, 0x00});
        },
        [](TPxlWriter& w) {
          w.Row(2, 20, true, 0);
          w.Formula(0, 1, 0, 3.0, {0x44, 0x00, 0xC0, 0x00, 0x1E, 0x02, 0x00, 0x03});
        }));
    const auto rows = WithId(records, 0x0208);
    ASSERT_EQ(rows.size(), 1u);
    // Version 1 heights are rescaled, 20 * 15 = 300, while version 2 heights pass through
    // unchanged.
    EXPECT_EQ(oldtest::U16(rows[0]->Data, 6), version == 1 ? 300 : 20) << "height";
    // 0x20 is the hidden bit; 0x40 and 0x80 are the BIFF8 row flags for a set height and a row
    // format.
    EXPECT_EQ(rows[0]->Data[12], 0xE0) << "hidden";

    const auto names = WithId(records, 0x0018);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(oldtest::U16(names[0]->Data, 6), 0) << "a global name has no sheet";
    EXPECT_EQ(oldtest::U16(names[0]->Data, 8), 0);
    EXPECT_EQ(oldtest::U16(names[1]->Data, 8), 1);
    EXPECT_EQ(oldtest::U16(names[1]->Data, 4), 5) << "the reference gained a byte";

    const auto formulas = WithId(records, 0x0006);
    ASSERT_EQ(formulas.size(), 1u);
    EXPECT_EQ(oldtest::F64(formulas[0]->Data, 6), 3.0);
    // The tokens grow from 8 bytes to 9: the reference from 4 to 5, the integer (3) and the
    // addition (1) as they were.
    EXPECT_EQ(oldtest::U16(formulas[0]->Data, 20), 9);
    // The column is widened to two bytes and takes over the 0xC0 flags from the row, so 44 00 C0
    // 00 becomes 44 00 00 00 C0.
    EXPECT_EQ(TBytes(formulas[0]->Data.begin() + 22, formulas[0]->Data.end()),
              (TBytes{0x44, 0x00, 0x00, 0x00, 0xC0, 0x1E, 0x02, 0x00, 0x03}));
  }
}

TEST(PxlRecordLoader, WholeWorkbookLoadsIntoTheModel) {
  const TBytes stream = Workbook(2, None, [](TPxlWriter& w) {
    w.Label(0, 0, 0, u"Date");
    w.Number(1, 0, 0, 45000);
  });
  TWorkbook workbook;
  LoadPxlWorkbook(stream, workbook, u"book.pxl");
  ASSERT_EQ(workbook.Get_Sheets().Get_Count(), 1);
  EXPECT_EQ(workbook.Get_Globals().BoundSheets.Get_Count(), 1);
}

TEST(PxlRecordLoader, WhatItCannotReadIsRefused) {
  struct TCase {
    const char* what;
    TBytes stream;
    int32_t code;
    const char* text;
  };
  TPxlWriter unknown(2);
  unknown.Bof(5);
  unknown.U8(0x63);
  TPxlWriter password(2);
  password.Bof(5);
  password.U8(47);
  password.Raw({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  TPxlWriter cut(1);
  cut.Bof(5);
  // Type 3 is a number cell; the stream stops after two of its bytes, so the failure comes in the
  // middle of a record.
  cut.Raw({3, 0, 0});
  TPxlWriter beforeBof(2);
  beforeBof.U8(3);
  const TCase cases[] = {
      {"an unknown record type", unknown.Bytes(), 61, "Unknown Token: \"0x63\""},
      {"a password-protected file", password.Bytes(), 5, "book.pxl"},
      {"an unknown file version", {0x09, 0x07, 0x00, 0x05, 0x00}, 60, "pxl"},
      {"a record cut by the end of the stream", cut.Bytes(), 13, "End of stream"},
      {"a cell before any BOF", beforeBof.Bytes(), 60, "pxl"},
  };
  for (const TCase& c : cases) {
    int32_t code = 0;
    // The loader is built inside the lambda as well, so a refusal by its constructor is caught
    // just like one by a later read.
    const std::string message = XlsMessageOf([&] { ReadAll(c.stream); }, code);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
  }
}

}  // namespace
