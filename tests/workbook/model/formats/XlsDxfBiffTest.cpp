// Differential formats and table styles as XLS records: a DXF record read into the model's
// record and written back, properties the model has no place for kept, table-style records read
// into the style list and written back byte for byte.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "workbook/model/formats/XlsDxfBiff.h"

namespace dxf_biff_test {

TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
TBytes W(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
TBytes D(uint32_t v) { return Cat({W(v), W(v >> 16)}); }
TBytes Head(uint16_t id) { return Cat({W(id), W(0), TBytes(8, 0)}); }
TBytes Prop(uint16_t type, const TBytes& value) {
  return Cat({W(type), W(static_cast<uint32_t>(value.size() + 4)), value});
}
TBytes Utf16(const char* text) {
  TBytes out;
  for (const char* c = text; *c; ++c) out = Cat({out, W(static_cast<uint8_t>(*c))});
  return out;
}
// Colours: kind byte (bit 0 RGB valid, kind above it), index, tint, RGBA.
TBytes Rgb(uint8_t r, uint8_t g, uint8_t b) { return {1 | (2 << 1), 0xFF, 0, 0, r, g, b, 0xFF}; }
TBytes Theme(uint8_t slot, int16_t tint) {
  return Cat({TBytes{3 << 1, slot}, W(static_cast<uint16_t>(tint)), D(0)});
}
TBytes Indexed(uint8_t index) { return Cat({TBytes{1 << 1, index}, W(0), D(0)}); }

TBytes DxfRecord(const std::vector<TBytes>& props) {
  TBytes out = Cat({Head(BiffId::kDxf), W(2), W(0), W(static_cast<uint32_t>(props.size()))});
  for (const TBytes& p : props) out = Cat({out, p});
  return out;
}

/// A header row's look: Calibri 12 pt bold italic in dark red, double underline; a solid fill in
/// a theme colour a quarter darker; a thin top line in palette colour 10 and a medium bottom line
/// in RGB; number format 164 "0.0%"; and a centred alignment the model keeps as it is.
std::vector<TBytes> HeaderRowProps() {
  return {Prop(0x00, {1}),
          Prop(0x02, Theme(4, -8192)),
          Prop(0x05, Rgb(0xC0, 0, 0)),
          Prop(0x06, Cat({Indexed(10), W(1)})),
          Prop(0x07, Cat({Rgb(0, 0x80, 0), W(2)})),
          Prop(0x18, Cat({W(7), Utf16("Calibri")})),
          Prop(0x19, W(700)),
          Prop(0x1A, W(2)),
          Prop(0x1C, {1}),
          Prop(0x24, D(240)),
          Prop(0x29, W(164)),
          Prop(0x26, Cat({W(4), TBytes{1}, Utf16("0.0%")})),
          Prop(0x0F, {2})};
}

TEST(DxfBiff, ADxfRecordBecomesTheModelsRecordAndIsWrittenBackAlike) {
  const TBytes data = DxfRecord(HeaderRowProps());
  TDXFRecord dxf;
  ASSERT_TRUE(TDxfBiff::ReadDxf(data, dxf));
  ASSERT_TRUE(dxf.Font.has_value());
  EXPECT_EQ(dxf.Font->Name, u"Calibri");
  EXPECT_EQ(dxf.Font->Size20, 240);
  EXPECT_TRUE(dxf.Font->Style.Has(TVzFontStyle::Bold));
  EXPECT_TRUE(dxf.Font->Style.Has(TVzFontStyle::Italic));
  EXPECT_EQ(dxf.Font->Underline, TVzUnderline::Double);
  EXPECT_EQ(dxf.Font->Color, TExcelColor::FromArgb(0xC0, 0, 0, 0));
  EXPECT_TRUE(dxf.FontApply.Name && dxf.FontApply.Bold && dxf.FontApply.Color);
  EXPECT_FALSE(dxf.FontApply.StrikeOut) << "a part the record does not set";
  ASSERT_TRUE(dxf.Fill.has_value());
  EXPECT_EQ(dxf.Fill->Pattern, TVzPatternStyle::Solid);
  EXPECT_EQ(dxf.Fill->BgColor.ColorType, TColorType::Theme);
  EXPECT_NEAR(dxf.Fill->BgColor.Tint, -0.25, 1e-4);
  EXPECT_TRUE(dxf.FillApply.Pattern && dxf.FillApply.BgColor && !dxf.FillApply.FgColor);
  ASSERT_TRUE(dxf.Borders.has_value());
  EXPECT_EQ(dxf.Borders->Top.Style, TVzBorderStyle::Thin);
  EXPECT_EQ(dxf.Borders->Top.Color, TExcelColor::FromBiff8ColorIndex(10));
  EXPECT_EQ(dxf.Borders->Bottom.Style, TVzBorderStyle::Medium);
  EXPECT_TRUE(dxf.BorderApply.Top && dxf.BorderApply.Bottom && !dxf.BorderApply.Left);
  EXPECT_TRUE(dxf.HasNumFmt);
  EXPECT_EQ(dxf.NumFmtId, 164);
  EXPECT_EQ(dxf.NumFmtCode, u"0.0%");
  ASSERT_EQ(dxf.KeptXlsProps.size(), 1u);
  EXPECT_EQ(dxf.KeptXlsProps[0], Prop(0x0F, {2}));

  // Written again, the record holds the same properties (in the writer's order) and reads back
  // to the same record.
  const TBytes written = TDxfBiff::DxfData(dxf);
  TDXFRecord again;
  ASSERT_TRUE(TDxfBiff::ReadDxf(written, again));
  EXPECT_EQ(TDxfBiff::DxfData(again), written);
  EXPECT_EQ(written.size(), data.size());
  EXPECT_EQ(again.Font, dxf.Font);
  EXPECT_EQ(again.Fill, dxf.Fill);
  EXPECT_EQ(again.KeptXlsProps, dxf.KeptXlsProps);
}

TEST(DxfBiff, ARecordCutShortIsNotRead) {
  const TBytes whole = DxfRecord(HeaderRowProps());
  for (size_t cut : {size_t{5}, size_t{18}, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    TDXFRecord dxf;
    EXPECT_FALSE(TDxfBiff::ReadDxf(TByteSpan(whole.data(), cut), dxf));
  }
  // A property claiming to be shorter than its own head.
  TDXFRecord dxf;
  EXPECT_FALSE(TDxfBiff::ReadDxf(Cat({Head(BiffId::kDxf), W(2), W(0), W(1), W(0x19), W(2)}), dxf));
}

TEST(DxfBiff, TableStyleRecordsReadIntoTheListAndAreWrittenBackAlike) {
  // As a spreadsheet program writes them: the default styles, one custom style of two parts.
  const std::vector<std::pair<uint16_t, TBytes>> records = {
      {BiffId::kTableStyles, Cat({Head(BiffId::kTableStyles), D(145), W(17), W(17),
                                  Utf16("TableStyleMedium2"), Utf16("PivotStyleLight16")})},
      {BiffId::kTableStyle, Cat({Head(BiffId::kTableStyle), W(0x04), D(2), W(6), Utf16("Ledger")})},
      {BiffId::kTableStyleElement, Cat({Head(BiffId::kTableStyleElement), D(1), D(1), D(0)})},
      {BiffId::kTableStyleElement, Cat({Head(BiffId::kTableStyleElement), D(5), D(2), D(1)})},
  };
  TXlsxTableStyleRecordList list;
  for (const auto& [id, data] : records) TDxfBiff::ReadTableStyleRecord(id, data, list);
  EXPECT_TRUE(list.Present);
  EXPECT_EQ(list.DefaultTableStyle, u"TableStyleMedium2");
  EXPECT_EQ(list.DefaultPivotStyle, u"PivotStyleLight16");
  ASSERT_EQ(list.Styles.size(), 1u);
  EXPECT_EQ(list.Styles[0].Name, u"Ledger");
  EXPECT_TRUE(list.Styles[0].Table);
  EXPECT_FALSE(list.Styles[0].Pivot);
  ASSERT_EQ(list.Styles[0].Elements.size(), 2u);
  EXPECT_EQ(list.Styles[0].Elements[1].Type, 5) << "first row stripe";
  EXPECT_EQ(list.Styles[0].Elements[1].Size, 2);
  EXPECT_EQ(list.Styles[0].Elements[1].DxfId, 1);

  const auto written = TDxfBiff::Records(list);
  ASSERT_EQ(written.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written[i]->Id, records[i].first);
    EXPECT_EQ(written[i]->Data, records[i].second);
  }
}

TEST(DxfBiff, DamagedOrStrayTableStyleRecordsSayNothing) {
  TXlsxTableStyleRecordList list;
  // An element before any style, and a style whose name runs past its data.
  TDxfBiff::ReadTableStyleRecord(BiffId::kTableStyleElement,
                                 Cat({Head(BiffId::kTableStyleElement), D(1), D(1), D(0)}), list);
  TDxfBiff::ReadTableStyleRecord(BiffId::kTableStyle,
                                 Cat({Head(BiffId::kTableStyle), W(0x04), D(0), W(200)}), list);
  EXPECT_TRUE(list.Styles.empty());
  EXPECT_TRUE(TDxfBiff::Records(list).empty()) << "nothing read, nothing written";
}

// A rule's format block carries the alignment and protection a package's differential format
// sets: each block announced, the parts it sets taken in charge and the others left alone, the
// alignment block before the border's place and the protection block last.
TEST(DxfBiff, AFormatBlockCarriesTheAlignmentAndProtectionItSets) {
  TDXFRecord dxf;
  const TBytes none = TDxfBiff::DxfnBlock(dxf, nullptr);
  ASSERT_EQ(none.size(), 6u);
  EXPECT_EQ(none[3] & 0x48, 0) << "no alignment or protection block";

  dxf.Alignment = TVzCellAlignment();
  dxf.Alignment->HorizontalAlignment = 2;  // centred
  dxf.Alignment->Rotation = 45;
  dxf.Alignment->WrapText = true;
  dxf.Alignment->Indent = 3;  // not set by the format: left alone
  dxf.AlignmentApply.HorizontalAlignment = true;
  dxf.AlignmentApply.Rotation = true;
  dxf.AlignmentApply.WrapText = true;
  dxf.Protection = TVzProtection();
  dxf.LockedApply = true;
  const TBytes block = TDxfBiff::DxfnBlock(dxf, nullptr);
  ASSERT_EQ(block.size(), 6u + 8u + 2u);
  const uint32_t flags =
      block[0] | (block[1] << 8) | (block[2] << 16) | (static_cast<uint32_t>(block[3]) << 24);
  EXPECT_TRUE((flags & (1u << 27)) && (flags & (1u << 30))) << std::hex << flags;
  // Left alone: vertical, justify-last-line, indent, shrink, merge, hidden, reading order.
  EXPECT_EQ(flags & 0x3FF, 0x002u | 0x010u | 0x020u | 0x040u | 0x080u | 0x200u)
      << std::hex << flags;
  EXPECT_TRUE(flags & (1u << 31));
  EXPECT_EQ(TBytes(block.begin() + 6, block.end()),
            Cat({D(2 | (1 << 3) | (45 << 8) | (3 << 16)), D(0), W(0)}));
}

}  // namespace dxf_biff_test
