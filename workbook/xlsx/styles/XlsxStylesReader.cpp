#include "workbook/xlsx/styles/XlsxStylesReader.h"

#include <array>
#include <memory>

#include "workbook/core/UIColor.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

constexpr int32_t kErrTooManyEntries = 1;  // "Too many entries for this kind of record (...)"
constexpr int32_t kErrTooManyXFs = 74;     // "There are too many cell formats in this file."

// The most entries any other list of the styles part may hold. A small part can declare millions
// of entries, each costing a hundred bytes or more once read. A list longer than the format lists
// has entries nothing names: a format names one font, fill and border, a named style one style
// format, and a font's number is 16-bit in an XLS cell format. Differential formats, which
// conditional formats and table styles name, are held to the same count.
constexpr int32_t kMostStyleEntries = XlsConsts::Get_MaxXFDefs();

// Refuses one more entry past the most a list holds, with the engine's too-many-entries message.
void CheckRoomForOneMore(size_t count) {
  if (count >= static_cast<size_t>(kMostStyleEntries)) {
    XlsMessages::ThrowException(kErrTooManyEntries,
                                {static_cast<int32_t>(count) + 1, kMostStyleEntries});
  }
}

// Position of `name` in `names`, or -1.
template <size_t N>
int32_t IndexOf(const std::array<const char16_t*, N>& names, UStringView name) {
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return static_cast<int32_t>(i);
  return -1;
}

// Reads every `child` element of the current one with `read`; other children are skipped.
template <typename F>
void ReadList(TOpenXmlReader& r, UStringView child, F&& read) {
  ForEachChild(r, [&] {
    if (r.RecordName() == child)
      read();
    else
      r.FinishTagAndIgnoreChildren();
  });
}

void ReadNumFmts(TOpenXmlReader& r, TFormatRecordList& formats, bool recoveryMode,
                 const UString& fileName) {
  ReadList(r, u"numFmt", [&] {
    // A format without an id can never be named by an XF; skipping it keeps the workbook open.
    if (r.HasAttribute(u"numFmtId")) {
      const int32_t id = r.GetAttributeAsInt(u"numFmtId", -1);
      formats.SetBucket(std::make_unique<TFormatRecord>(r.GetAttribute(u"formatCode"), id,
                                                        recoveryMode, fileName));
    }
    r.FinishTagAndIgnoreChildren();
  });
}

void ReadFonts(TOpenXmlReader& r, TFontRecordList& fonts) {
  ReadList(r, u"font", [&] {
    CheckRoomForOneMore(static_cast<size_t>(fonts.Get_Count()));
    TVzFont font = TVzFont::Create();
    TXlsxFontReaderWriter::ReadFont(r, font, nullptr);
    fonts.Add(new TFontRecord(font));
  });
}

void ReadFills(TOpenXmlReader& r, TPatternList& fills) {
  ReadList(r, u"fill", [&] {
    CheckRoomForOneMore(static_cast<size_t>(fills.Get_Count()));
    TVzFillPattern fill;
    TXlsxFillReaderWriter::LoadFromXml(r, fill, nullptr);
    fills.AddForced(fill);
  });
}

void ReadBorders(TOpenXmlReader& r, TBorderList& borders) {
  ReadList(r, u"border", [&] {
    CheckRoomForOneMore(static_cast<size_t>(borders.Get_Count()));
    TVzBorders border;
    TXlsxBorderReaderWriter::LoadFromXml(r, border, nullptr, nullptr);
    borders.AddForced(border);
  });
}

void ReadProtection(TOpenXmlReader& r, TVzProtection& protection) {
  protection.Locked = r.GetAttributeAsBool(u"locked", true);
  protection.Hidden = r.GetAttributeAsBool(u"hidden", false);
  r.FinishTagAndIgnoreChildren();
}

// One part's linked-to-style flag: a style XF takes the attribute as it stands (default true), a
// cell XF its negation (default false), so a cell XF without the attribute follows its style.
bool Linked(TOpenXmlReader& r, UStringView apply, bool isStyle) {
  return isStyle ? r.GetAttributeAsBool(apply, true) : !r.GetAttributeAsBool(apply, false);
}

TXFRecord* ReadXF(TOpenXmlReader& r, bool isStyle) {
  TLinkedStyle linked = TLinkedStyle::Create();
  linked.AutomaticChoose = false;
  linked.LinkedNumberFormat = Linked(r, u"applyNumberFormat", isStyle);
  linked.LinkedFont = Linked(r, u"applyFont", isStyle);
  linked.LinkedFill = Linked(r, u"applyFill", isStyle);
  linked.LinkedBorder = Linked(r, u"applyBorder", isStyle);
  linked.LinkedAlignment = Linked(r, u"applyAlignment", isStyle);
  linked.LinkedProtection = Linked(r, u"applyProtection", isStyle);

  const int32_t font = TXlsxStylesReader::FixFont4(r.GetAttributeAsInt(u"fontId", 0));
  const int32_t format = r.GetAttributeAsInt(u"numFmtId", 0);
  const int32_t fill = r.GetAttributeAsInt(u"fillId", 0);
  const int32_t border = r.GetAttributeAsInt(u"borderId", 0);
  const int32_t parent = isStyle ? TXFRecord::kNoParent : r.GetAttributeAsInt(u"xfId", 0);
  const bool quotePrefix = !isStyle && r.GetAttributeAsBool(u"quotePrefix", false);
  const bool pivotButton = r.GetAttributeAsBool(u"pivotButton", false);

  TVzCellAlignment alignment;
  alignment.VerticalAlignment = 2;  // bottom
  TVzProtection protection;
  protection.Locked = true;
  std::vector<TRecordPtr<TBaseRecord>> kept;
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"alignment")
      TXlsxStylesReader::ReadAlignment(r, alignment);
    else if (name == u"protection")
      ReadProtection(r, protection);
    else
      kept.push_back(KeepWholeElement(r));  // extension lists, written back as read
  });
  auto* xf = new TXFRecord(font, format, fill, border, isStyle, parent, alignment, protection,
                           quotePrefix, pivotButton, linked);
  for (TRecordPtr<TBaseRecord>& element : kept) xf->AddFutureStorage(std::move(element));
  return xf;
}

// The style XF of a `<xf/>` with no attribute and no child: font, number format, fill and border
// 0, every part taken from the style.
TXFRecord* DefaultStyleXF() {
  TLinkedStyle linked = TLinkedStyle::Create();
  linked.AutomaticChoose = false;
  linked.LinkedNumberFormat = linked.LinkedFont = linked.LinkedFill = linked.LinkedBorder =
      linked.LinkedAlignment = linked.LinkedProtection = true;
  TVzCellAlignment alignment;
  alignment.VerticalAlignment = 2;  // bottom
  TVzProtection protection;
  protection.Locked = true;
  return new TXFRecord(0, 0, 0, 0, true, TXFRecord::kNoParent, alignment, protection, false, false,
                       linked);
}

// Some writers list cell formats without the style formats they hang on (every cell XF names
// style XF 0). The default style XF is supplied, as other readers of such parts do, so the cell
// formats have their parent and the Normal style (registered after loading) its format.
void SupplyMissingStyleXF(TWorkbookFormats& formats) {
  if (formats.StyleXFs.Get_Count() > 0 || formats.CellXFs.Get_Count() == 0) return;
  formats.StyleXFs.Add(DefaultStyleXF());
}

// A list of more formats than the model holds is refused as it is read: a small package can
// declare a million of them, each taking a kilobyte or more once read.
void ReadXFs(TOpenXmlReader& r, TXFRecordList& xfs, bool isStyle) {
  ReadList(r, u"xf", [&] {
    if (xfs.Get_Count() >= XlsConsts::Get_MaxXFDefs()) XlsMessages::ThrowException(kErrTooManyXFs);
    xfs.Add(ReadXF(r, isStyle));
  });
}

void ReadCellStyles(TOpenXmlReader& r, TStyleRecordList& styles) {
  ReadList(r, u"cellStyle", [&] {
    CheckRoomForOneMore(static_cast<size_t>(styles.Get_Count()));
    TStyleRecord* style = TStyleRecord::CreateFromXlsx(
        r.GetAttribute(u"name"), r.GetAttributeAsInt(u"xfId", 0),
        r.GetAttributeAsInt(u"builtinId", -1), r.GetAttributeAsInt(u"iLevel", -1),
        r.GetAttributeAsBool(u"hidden", false), r.GetAttributeAsBool(u"customBuiltin", false));
    // The style joins the list first, so that it is freed should a child be damaged.
    styles.Add(style);
    ForEachChild(r, [&] { style->AddFutureStorage(KeepWholeElement(r)); });
  });
}

void ReadTableStyle(TOpenXmlReader& r, TXlsxTableStyleRecordList& list) {
  TXlsxTableStyleRecord style;
  style.Name = r.GetAttribute(u"name");
  style.Table = r.GetAttributeAsBool(u"table", true);
  style.Pivot = r.GetAttributeAsBool(u"pivot", true);
  ReadList(r, u"tableStyleElement", [&] {
    const int32_t type =
        IndexOf(TXlsxStylesReader::kTableStyleElementNames, r.GetAttribute(u"type"));
    const int32_t size = r.GetAttributeAsInt(u"size", 1);
    const int32_t dxfId = r.GetAttributeAsInt(u"dxfId", -1);
    r.FinishTagAndIgnoreChildren();
    // A part of no known kind stays, as kind -1 (no writer has a name for it).
    style.Elements.push_back({type, size, dxfId});
  });
  list.Styles.push_back(std::move(style));
}

void ReadTableStyles(TOpenXmlReader& r, TXlsxTableStyleRecordList& list) {
  list.Present = true;
  list.DefaultTableStyle = r.GetAttribute(u"defaultTableStyle");
  list.DefaultPivotStyle = r.GetAttribute(u"defaultPivotStyle");
  ReadList(r, u"tableStyle", [&] { ReadTableStyle(r, list); });
}

// Positions 0 to 7 of `indexedColors` are the fixed colours and 64 on lie outside the palette:
// only 8 to 63 set the 56 palette entries.
void ReadIndexedColors(TOpenXmlReader& r, TWorkbookFormats& formats) {
  int32_t position = 0;
  ReadList(r, u"rgbColor", [&] {
    if (position >= 8 && position < 8 + TPaletteRecord::kEntryCount) {
      const auto rgb = static_cast<uint32_t>(r.GetAttributeAsHex(u"rgb", 0));
      formats.SetColorPalette(position - 8, TUIColor::FromArgb(rgb | 0xFF000000u));
    }
    ++position;
    r.FinishTagAndIgnoreChildren();
  });
}

void ReadColors(TOpenXmlReader& r, TWorkbookFormats& formats, TXlsxStylesKept& kept) {
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"indexedColors")
      ReadIndexedColors(r, formats);
    else if (name == u"mruColors")
      kept.MruColors = r.GetXml();
    else
      r.FinishTagAndIgnoreChildren();
  });
}

void ReadActualStyles(TOpenXmlReader& r, TWorkbookFormats& formats, TXlsxStylesKept& kept,
                      bool recoveryMode, const UString& fileName) {
  ForEachChild(r, [&] {
    const UString name = r.RecordName();
    if (name == u"numFmts")
      ReadNumFmts(r, formats.Formats, recoveryMode, fileName);
    else if (name == u"fonts")
      ReadFonts(r, formats.Fonts);
    else if (name == u"fills")
      ReadFills(r, formats.Fills);
    else if (name == u"borders")
      ReadBorders(r, formats.Borders);
    else if (name == u"cellStyleXfs")
      ReadXFs(r, formats.StyleXFs, true);
    else if (name == u"cellXfs")
      ReadXFs(r, formats.CellXFs, false);
    else if (name == u"cellStyles")
      ReadCellStyles(r, formats.Styles);
    else if (name == u"dxfs")
      ReadList(r, u"dxf", [&] {
        CheckRoomForOneMore(formats.XlsxDxfs.size());
        formats.XlsxDxfs.push_back(TXlsxStylesReader::ReadDxf(r, recoveryMode, fileName));
      });
    else if (name == u"tableStyles")
      ReadTableStyles(r, formats.XlsxTableStyles);
    else if (name == u"colors")
      ReadColors(r, formats, kept);
    else
      kept.Extras.push_back(r.GetXml());
  });
  SupplyMissingStyleXF(formats);
}

}  // namespace

namespace {

/// A differential format's alignment, noting which attributes it gives (only those it sets).
void ReadDxfAlignment(TOpenXmlReader& r, TVzCellAlignment& alignment,
                      TVzApplyCellAlignment& apply) {
  apply.HorizontalAlignment = r.HasAttribute(u"horizontal");
  apply.VerticalAlignment = r.HasAttribute(u"vertical");
  apply.Rotation = r.HasAttribute(u"textRotation");
  apply.WrapText = r.HasAttribute(u"wrapText");
  apply.Indent = r.HasAttribute(u"indent");
  apply.JustLast = r.HasAttribute(u"justifyLastLine");
  apply.ShrinkToFit = r.HasAttribute(u"shrinkToFit");
  apply.ReadingOrder = r.HasAttribute(u"readingOrder");
  apply.RelativeIndent = r.HasAttribute(u"relativeIndent");
  TXlsxStylesReader::ReadAlignment(r, alignment);
}

}  // namespace

// One differential format: the parts it sets, each with what of it is set; children the model
// does not read are kept, after the border.
TDXFRecord TXlsxStylesReader::ReadDxf(TOpenXmlReader& r, bool recoveryMode,
                                      const UString& fileName) {
  TDXFRecord dxf;
  ForEachChild(r, [&] {
    const UString name = r.RecordLocalName();
    if (name == u"font" && !dxf.Font) {
      dxf.Font = TVzFont::Create();
      TXlsxFontReaderWriter::ReadFont(r, *dxf.Font, &dxf.FontApply);
    } else if (name == u"numFmt" && !dxf.HasNumFmt) {
      dxf.HasNumFmt = true;
      dxf.NumFmtId = r.GetAttributeAsInt(u"numFmtId", -1);
      dxf.NumFmtCode = r.GetAttribute(u"formatCode");
      // The XLS records hold no longer text: held to the same limit as the styles' own formats.
      TFormatRecord::CheckLength(dxf.NumFmtCode, recoveryMode, fileName);
      r.FinishTagAndIgnoreChildren();
    } else if (name == u"fill" && !dxf.Fill) {
      dxf.Fill = TVzFillPattern();
      TXlsxFillReaderWriter::LoadFromXml(r, *dxf.Fill, &dxf.FillApply);
    } else if (name == u"border" && !dxf.Borders) {
      dxf.Borders = TVzBorders();
      TXlsxBorderReaderWriter::LoadFromXml(r, *dxf.Borders, &dxf.BorderApply, &dxf.BorderExtra);
    } else if (name == u"alignment" && !dxf.Alignment) {
      dxf.Alignment = TVzCellAlignment();
      ReadDxfAlignment(r, *dxf.Alignment, dxf.AlignmentApply);
    } else if (name == u"protection" && !dxf.Protection) {
      dxf.LockedApply = r.HasAttribute(u"locked");
      dxf.HiddenApply = r.HasAttribute(u"hidden");
      dxf.Protection = TVzProtection();
      ReadProtection(r, *dxf.Protection);
    } else {
      dxf.KeptAfterBorder.push_back(r.GetXml());
    }
  });
  return dxf;
}

void TXlsxStylesReader::ReadStyles(TOpenXmlReader& r, TWorkbookFormats& formats,
                                   TXlsxStylesKept& kept, bool recoveryMode,
                                   const UString& fileName) {
  if (!r.NextTag()) return;
  while (!r.Get_Eof() && !r.AtEndElement()) {
    if (r.RecordName() == u"styleSheet")
      ReadActualStyles(r, formats, kept, recoveryMode, fileName);
    else
      r.FinishTagAndIgnoreChildren();
  }
}

void TXlsxStylesReader::ReadAlignment(TOpenXmlReader& r, TVzCellAlignment& alignment) {
  const int32_t horizontal = IndexOf(kHorizontalNames, r.GetAttribute(u"horizontal"));
  if (horizontal >= 0) alignment.HorizontalAlignment = horizontal;
  const int32_t vertical = IndexOf(kVerticalNames, r.GetAttribute(u"vertical"));
  if (vertical >= 0) alignment.VerticalAlignment = vertical;
  alignment.Rotation = static_cast<uint8_t>(r.GetAttributeAsInt(u"textRotation", 0));
  alignment.WrapText = r.GetAttributeAsBool(u"wrapText", false);
  alignment.Indent = static_cast<uint8_t>(r.GetAttributeAsInt(u"indent", 0));
  alignment.JustLast = r.GetAttributeAsBool(u"justifyLastLine", false);
  alignment.ShrinkToFit = r.GetAttributeAsBool(u"shrinkToFit", false);
  alignment.ReadingOrder = static_cast<uint8_t>(r.GetAttributeAsInt(u"readingOrder", 0));
  alignment.RelativeIndent = r.GetAttributeAsInt(u"relativeIndent", 0);
  r.FinishTagAndIgnoreChildren();
}
