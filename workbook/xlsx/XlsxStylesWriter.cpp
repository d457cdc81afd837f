/*
 * Writes the styles part of a workbook package from the workbook's format tables, streaming it
 * through one writer in a single forward pass. WriteStyles drives the work, calling one helper per
 * section in the order the styleSheet schema fixes. Cell and style formats name fonts, fills,
 * borders and parent styles by position, so those lists go out whole and in list order. Ordinary
 * formats leave out values equal to the defaults, while differential formats write whatever their
 * apply flags mark. XML kept from a loaded file is passed through raw at the places its elements
 * belong.
 */
#include "workbook/xlsx/XlsxStylesWriter.h"

#include <algorithm>
#include <array>

#include "workbook/core/VzMessages.h"
#include "workbook/xlsx/sheets/XlsxCondFormatWriter.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

namespace {

// Alignment values a reader assumes when the attribute is absent; WriteAlignment compares against
// them to decide what to leave out.
constexpr int32_t kGeneral = 0;
constexpr int32_t kBottom = 2;

void WriteNumFmts(TOpenXmlWriter& w, const TFormatRecordList& formats) {
  if (formats.Get_IsEmpty()) return;
  // The list may have empty slots, and the count attribute must be written before the children, so
  // the filled slots are counted in a pass of their own. Slots 0, 1 and 3 filled give a count of
  // 3.
  int32_t stored = 0;
  for (int32_t id = 0; id < formats.Get_Count(); ++id)
    if (formats.Get_Item(id)) ++stored;
  w.WriteStartElement(u"numFmts", false);
  w.WriteAtt(u"count", stored);
  for (int32_t id = 0; id < formats.Get_Count(); ++id) {
    const TFormatRecord* format = formats.Get_Item(id);
    if (!format) continue;
    w.WriteStartElement(u"numFmt", false);
    // The id comes from the record and not from the loop index, so skipping empty slots does not
    // shift the numbers that `numFmtId` refers to.
    w.WriteAtt(u"numFmtId", format->Get_FormatId());
    // An empty format text still needs the attribute: readers refuse a numFmt without one.
    w.WriteAtt(u"formatCode", format->Get_FormatString(), false);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// A font's position here is the number `fontId` names, so no entry may be skipped or reordered.
// Unlike the number formats, every slot must hold a font, as each item is dereferenced.
void WriteFonts(TOpenXmlWriter& w, const TFontRecordList& fonts) {
  if (fonts.Get_Count() == 0) return;
  w.WriteStartElement(u"fonts", false);
  w.WriteAtt(u"count", fonts.Get_Count());
  for (int32_t i = 0; i < fonts.Get_Count(); ++i) {
    w.WriteStartElement(u"font", false);
    TXlsxFontReaderWriter::WriteFont(w, fonts.Get_Item(i)->VzFont(), true, TVzApplyFont::Null());
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteFills(TOpenXmlWriter& w, const TPatternList& fills) {
  if (fills.Get_Count() == 0) return;
  w.WriteStartElement(u"fills", false);
  w.WriteAtt(u"count", fills.Get_Count());
  for (int32_t i = 0; i < fills.Get_Count(); ++i) {
    w.WriteStartElement(u"fill", false);
    // The same fill writer serves WriteDxf, which passes true and the fill's own apply flags; here
    // false and a single set of flags apply to every fill.
    TXlsxFillReaderWriter::SaveToXml(w, fills.Get_Item(i), false, TCondFmtApplyFill::Create(true));
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteBorders(TOpenXmlWriter& w, const TBorderList& borders) {
  if (borders.Get_Count() == 0) return;
  w.WriteStartElement(u"borders", false);
  w.WriteAtt(u"count", borders.Get_Count());
  for (int32_t i = 0; i < borders.Get_Count(); ++i) {
    w.WriteStartElement(u"border", false);
    TXlsxBorderReaderWriter::SaveToXml(w, borders.Get_Item(i), TVzApplyBorders::Create(), false,
                                       nullptr);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

// A cell XF says which parts it sets itself ("1" where it does not follow its style); a style XF
// says which parts its cells do not take from it ("0").
void WriteApply(TOpenXmlWriter& w, UStringView name, bool linked, bool isStyle) {
  // A linked part writes nothing in either case. An unlinked one gives "0" in a style XF but "1"
  // in a cell XF, so a wrong `isStyle` inverts the meaning.
  if (isStyle) {
    if (!linked) w.WriteAtt(name, false);
  } else if (!linked) {
    w.WriteAtt(name, true);
  }
}

void WriteProtection(TOpenXmlWriter& w, const TXFRecord& xf) {
  // Locked and not hidden is what a reader assumes without the element. An unlocked, visible cell
  // gets only `locked` as 0; a locked, hidden one only `hidden` as 1.
  if (xf.Get_Locked() && !xf.Get_Hidden()) return;
  w.WriteStartElement(u"protection", false);
  if (xf.Get_Hidden()) w.WriteAtt(u"hidden", true);
  if (!xf.Get_Locked()) w.WriteAtt(u"locked", false);
  w.WriteEndElement();
}

// All attributes must be written before WriteAlignment opens the first child element. The children
// then follow in schema order: alignment, protection, and the stored future content last.
void WriteXF(TOpenXmlWriter& w, const TXFRecord& xf, const TFontRecordList& fonts, bool isStyle) {
  w.WriteStartElement(u"xf", false);
  const TLinkedStyle& linked = xf.Get_LinkedStyle();
  WriteApply(w, u"applyNumberFormat", linked.LinkedNumberFormat, isStyle);
  WriteApply(w, u"applyFont", linked.LinkedFont, isStyle);
  WriteApply(w, u"applyFill", linked.LinkedFill, isStyle);
  WriteApply(w, u"applyBorder", linked.LinkedBorder, isStyle);
  WriteApply(w, u"applyAlignment", linked.LinkedAlignment, isStyle);
  WriteApply(w, u"applyProtection", linked.LinkedProtection, isStyle);
  // The font index is resolved against the list that WriteFonts wrote, so both must get the same
  // `fonts`. The fill, border and number format ids go out as stored.
  w.WriteAtt(u"fontId", xf.GetActualFontIndex(fonts));
  w.WriteAtt(u"numFmtId", xf.Get_FormatIndex());
  w.WriteAtt(u"fillId", xf.Get_FillIndex());
  w.WriteAtt(u"borderId", xf.Get_BorderIndex());
  // `xfId` is a position in `cellStyleXfs`. Style XFs have no parent of this kind, so they go
  // without it.
  if (!isStyle) w.WriteAtt(u"xfId", xf.Get_Parent());
  w.WriteAtt(u"quotePrefix", xf.Get_QuotePrefix(), false);
  w.WriteAtt(u"pivotButton", xf.Get_PivotButton(), false);
  TXlsxStylesWriter::WriteAlignment(w, xf.Get_Alignment());
  WriteProtection(w, xf);
  w.WriteFutureStorage(xf.Get_FutureStorage());
  w.WriteEndElement();
}

void WriteXFs(TOpenXmlWriter& w, UStringView name, const TXFRecordList& xfs,
              const TFontRecordList& fonts, bool isStyle) {
  if (xfs.Get_Count() == 0) return;
  w.WriteStartElement(name, false);
  w.WriteAtt(u"count", xfs.Get_Count());
  for (int32_t i = 0; i < xfs.Get_Count(); ++i) WriteXF(w, *xfs.Get_Item(i), fonts, isStyle);
  w.WriteEndElement();
}

// Every style in list order, the outline styles a BIFF8 file holds implicitly too: in a package
// they are named. One whose style XF the workbook lacks (a file that wrote fewer than the
// standard style XFs) is left out, as a named style needs its XF.
void WriteCellStyles(TOpenXmlWriter& w, const TStyleRecordList& styles, int32_t styleXFCount) {
  // One test serves both the count and the writing loop, which keeps the attribute equal to the
  // elements that follow. With 16 style XFs an implicit style on XF 15 is written and one on XF 16
  // is not.
  auto written = [&](const TStyleRecord& style) {
    return !style.Get_Implicit() || style.Get_StyleXF() < styleXFCount;
  };
  int32_t count = 0;
  for (int32_t i = 0; i < styles.Get_Count(); ++i)
    if (written(*styles.Get_Item(i))) ++count;
  w.WriteStartElement(u"cellStyles", false);
  w.WriteAtt(u"count", count);
  for (int32_t i = 0; i < styles.Get_Count(); ++i) {
    const TStyleRecord& style = *styles.Get_Item(i);
    if (!written(style)) continue;
    w.WriteStartElement(u"cellStyle", false);
    w.WriteAtt(u"name", style.Get_Name(), true);
    w.WriteAtt(u"xfId", style.Get_StyleXF());
    if (style.IsBuiltInStyle()) w.WriteAtt(u"builtinId", style.Get_BuiltInId());
    // A level outside 0 to 254 means no `iLevel` attribute, so 255 or a negative value writes
    // none.
    if (style.Get_Level() >= 0 && style.Get_Level() <= 254)
      w.WriteAtt(u"iLevel", style.Get_Level());
    w.WriteAtt(u"hidden", style.Get_Hidden(), false);
    w.WriteAtt(u"customBuiltin", style.Get_CustomBuiltIn(), false);
    w.WriteFutureStorage(style.Get_FutureStorage());
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

/// A differential format's alignment: the attributes it sets, whatever their values.
void WriteDxfAlignment(TOpenXmlWriter& w, const TVzCellAlignment& a,
                       const TVzApplyCellAlignment& apply) {
  // The name tables are the reader's own, so a value is written with the same name it is read by.
  const auto& horizontal = TXlsxStylesReader::kHorizontalNames;
  const auto& vertical = TXlsxStylesReader::kVerticalNames;
  w.WriteStartElement(u"alignment", false);
  // Value 0 is written here when its flag is set, though WriteAlignment would drop it: a
  // differential format may have to set a default over another value. The range test guards the
  // table index, and an unnamed value leaves the attribute out.
  if (apply.HorizontalAlignment && a.HorizontalAlignment >= 0 &&
      a.HorizontalAlignment < static_cast<int32_t>(horizontal.size()))
    w.WriteAtt(u"horizontal", horizontal[static_cast<size_t>(a.HorizontalAlignment)]);
  if (apply.VerticalAlignment && a.VerticalAlignment >= 0 &&
      a.VerticalAlignment < static_cast<int32_t>(vertical.size()))
    w.WriteAtt(u"vertical", vertical[static_cast<size_t>(a.VerticalAlignment)]);
  // No default is passed from here on, so a flagged rotation of 0 or a flagged false is still
  // written.
  if (apply.Rotation) w.WriteAtt(u"textRotation", static_cast<int32_t>(a.Rotation));
  if (apply.WrapText) w.WriteAtt(u"wrapText", a.WrapText);
  if (apply.Indent) w.WriteAtt(u"indent", static_cast<int32_t>(a.Indent));
  if (apply.RelativeIndent) w.WriteAtt(u"relativeIndent", a.RelativeIndent);
  if (apply.JustLast) w.WriteAtt(u"justifyLastLine", a.JustLast);
  if (apply.ShrinkToFit) w.WriteAtt(u"shrinkToFit", a.ShrinkToFit);
  if (apply.ReadingOrder) w.WriteAtt(u"readingOrder", static_cast<int32_t>(a.ReadingOrder));
  w.WriteEndElement();
}

// Each part is written only if the record holds it, in the order the schema sets for `dxf`: font,
// number format, fill, alignment, border, protection. Moving a block would break that order.
void WriteDxf(TOpenXmlWriter& w, const TDXFRecord& dxf) {
  w.WriteStartElement(u"dxf", false);
  if (dxf.Font) {
    w.WriteStartElement(u"font", false);
    TXlsxFontReaderWriter::WriteFont(w, *dxf.Font, true, dxf.FontApply);
    w.WriteEndElement();
  }
  if (dxf.HasNumFmt) {
    w.WriteStartElement(u"numFmt", false);
    w.WriteAtt(u"numFmtId", dxf.NumFmtId);
    w.WriteAtt(u"formatCode", dxf.NumFmtCode, false);
    w.WriteEndElement();
  }
  if (dxf.Fill) {
    w.WriteStartElement(u"fill", false);
    TXlsxFillReaderWriter::SaveToXml(w, *dxf.Fill, true, dxf.FillApply);
    w.WriteEndElement();
  }
  if (dxf.Alignment) WriteDxfAlignment(w, *dxf.Alignment, dxf.AlignmentApply);
  if (dxf.Borders) {
    w.WriteStartElement(u"border", false);
    TXlsxBorderReaderWriter::SaveToXml(w, *dxf.Borders, dxf.BorderApply, true, &dxf.BorderExtra);
    w.WriteEndElement();
  }
  if (dxf.Protection) {
    w.WriteStartElement(u"protection", false);
    // The apply flags choose the attributes, not the values, so a flagged `locked` of true is
    // written although it is the usual default.
    if (dxf.LockedApply) w.WriteAtt(u"locked", dxf.Protection->Locked);
    if (dxf.HiddenApply) w.WriteAtt(u"hidden", dxf.Protection->Hidden);
    w.WriteEndElement();
  }
  // These texts go out unparsed after the protection element, so each must already be well-formed
  // XML that may stand at the end of a `dxf`.
  for (const UString& kept : dxf.KeptAfterBorder) w.WriteRaw(kept);
  w.WriteEndElement();
}

// Always written, empty for a workbook without differential formats. `extra` (may be null) adds
// the formats of rules converted from XLS records after the workbook's own.
void WriteDxfs(TOpenXmlWriter& w, const std::vector<TDXFRecord>& dxfs,
               const TXlsxExtraDxfs* extra) {
  // Without a callback the extra count is taken as 0, so the attribute never promises formats that
  // nobody writes. The callback has to write exactly `Count` elements.
  const int32_t extraCount = extra && extra->Write ? extra->Count : 0;
  w.WriteStartElement(u"dxfs", false);
  w.WriteAtt(u"count", static_cast<int32_t>(dxfs.size()) + extraCount);
  // The workbook's own formats come first so that the ids already pointing at them stay valid.
  // With 5 own and 3 extra formats the count is 8 and the extras take ids 5 to 7.
  for (const TDXFRecord& dxf : dxfs) WriteDxf(w, dxf);
  if (extraCount > 0) extra->Write(w);
  w.WriteEndElement();
}

void WriteTableStyles(TOpenXmlWriter& w, const TXlsxTableStyleRecordList& list) {
  // `Present` alone is enough to write the element, so an empty one can be kept; without it, a
  // style or a default name is needed.
  if (!list.Present && list.Styles.empty() && list.DefaultTableStyle.empty() &&
      list.DefaultPivotStyle.empty())
    return;
  w.WriteStartElement(u"tableStyles", false);
  w.WriteAtt(u"count", static_cast<int32_t>(list.Styles.size()));
  w.WriteAtt(u"defaultTableStyle", list.DefaultTableStyle, true);
  w.WriteAtt(u"defaultPivotStyle", list.DefaultPivotStyle, true);
  for (const TXlsxTableStyleRecord& style : list.Styles) {
    w.WriteStartElement(u"tableStyle", false);
    w.WriteAtt(u"name", style.Name);
    // True is the default for `pivot` and `table`, so each appears only when the style is not
    // offered for that use.
    w.WriteAtt(u"pivot", style.Pivot, true);
    w.WriteAtt(u"table", style.Table, true);
    // A part of a kind the reader did not know (-1) has no name to be written under.
    const auto named = std::count_if(style.Elements.begin(), style.Elements.end(),
                                     [](const TXlsxTableStyleElement& e) { return e.Type >= 0; });
    // Uses the same test as the skip in the loop below: element types 0, -1 and 3 give a count of
    // 2.
    w.WriteAtt(u"count", static_cast<int32_t>(named));
    for (const TXlsxTableStyleElement& element : style.Elements) {
      const auto& names = TXlsxStylesReader::kTableStyleElementNames;
      if (element.Type < 0) continue;
      // A type past the name table is treated as an internal error, not skipped like -1. The
      // exception leaves the part unfinished, with its elements still open.
      if (element.Type >= static_cast<int32_t>(names.size()))
        TVzMessages::ThrowException(VzErr::InternalError);
      w.WriteStartElement(u"tableStyleElement", false);
      w.WriteAtt(u"type", names[static_cast<size_t>(element.Type)]);
      w.WriteAtt(u"size", element.Size, 1);
      // A negative id means the element has no differential format. Other ids are positions in
      // `dxfs`.
      if (element.DxfId >= 0) w.WriteAtt(u"dxfId", element.DxfId);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

void WriteRgbColor(TOpenXmlWriter& w, TUIColor color) {
  // A colour with zero alpha is made opaque: 0x00FF8000 is written as FFFF8000. A nonzero alpha
  // stays, so 0x80FF8000 is unchanged.
  uint32_t argb = color.ToArgb();
  if ((argb >> 24) == 0) argb |= 0xFF000000u;
  w.WriteStartElement(u"rgbColor", false);
  w.WriteAttHex(u"rgb", 8, argb);
  w.WriteEndElement();
}

// The palette goes out as the 64 indexed colours: the eight fixed ones (which the palette's first
// eight entries repeat) and then the 56 entries.
void WriteColors(TOpenXmlWriter& w, const TPaletteRecord* palette, const TXlsxStylesKept& kept) {
  // A missing or standard palette needs no list, but recently used colours can still require the
  // enclosing `colors` element.
  const bool indexed = palette && !palette->IsStandard();
  if (!indexed && kept.MruColors.empty()) return;
  w.WriteStartElement(u"colors", false);
  if (indexed) {
    w.WriteStartElement(u"indexedColors", false);
    // Palette entry 0 thus lands at indexes 0 and 8, and entry 55 at index 63. Without this first
    // loop every colour index would be off by eight.
    for (int32_t entry = 0; entry < 8; ++entry) WriteRgbColor(w, palette->GetRgbColor(entry));
    for (int32_t entry = 0; entry < TPaletteRecord::kEntryCount; ++entry)
      WriteRgbColor(w, palette->GetRgbColor(entry));
    w.WriteEndElement();
  }
  if (!kept.MruColors.empty()) w.WriteRaw(kept.MruColors);
  w.WriteEndElement();
}

}  // namespace

// The call order is the element order of the schema and must not change. The style XF count handed
// to WriteCellStyles has to be that of the list written as `cellStyleXfs`, since it decides which
// implicit styles are kept.
void TXlsxStylesWriter::WriteStyles(TOpenXmlWriter& w, const TWorkbookFormats& formats,
                                    const TXlsxStylesKept& kept, const TXlsxExtraDxfs* extra) {
  w.WriteStartDocument(u"styleSheet", true);
  WriteNumFmts(w, formats.Formats);
  WriteFonts(w, formats.Fonts);
  WriteFills(w, formats.Fills);
  WriteBorders(w, formats.Borders);
  WriteXFs(w, u"cellStyleXfs", formats.StyleXFs, formats.Fonts, true);
  WriteXFs(w, u"cellXfs", formats.CellXFs, formats.Fonts, false);
  WriteCellStyles(w, formats.Styles, formats.StyleXFs.Get_Count());
  WriteDxfs(w, formats.XlsxDxfs, extra);
  WriteTableStyles(w, formats.XlsxTableStyles);
  WriteColors(w, formats.Palette.get(), kept);
  // The loop variable hides the parameter `extra`, whose formats WriteDxfs has already written.
  // These are raw kept texts that close the document.
  for (const UString& extra : kept.Extras) w.WriteRaw(extra);
  w.WriteEndDocument();
}

// Also called by WriteXF for both kinds of XF. Default alignment writes no element at all;
// otherwise only the attributes that differ from their defaults appear.
void TXlsxStylesWriter::WriteAlignment(TOpenXmlWriter& w, const TVzCellAlignment& a) {
  // A relative indent alone does not make the element worth writing.
  const bool needed = a.HorizontalAlignment != kGeneral || a.VerticalAlignment != kBottom ||
                      a.Rotation != 0 || a.WrapText || a.Indent != 0 || a.JustLast ||
                      a.ShrinkToFit || a.ReadingOrder != 0;
  if (!needed) return;
  w.WriteStartElement(u"alignment", false);
  if (a.HorizontalAlignment > kGeneral &&
      a.HorizontalAlignment < static_cast<int32_t>(TXlsxStylesReader::kHorizontalNames.size()))
    w.WriteAtt(u"horizontal",
               TXlsxStylesReader::kHorizontalNames[static_cast<size_t>(a.HorizontalAlignment)]);
  // Bottom is 2, not 0, so it needs its own test, and 0 is a real value to write here, unlike for
  // the horizontal alignment. A value past the table leaves the attribute out but the element
  // stays.
  if (a.VerticalAlignment >= 0 && a.VerticalAlignment != kBottom &&
      a.VerticalAlignment < static_cast<int32_t>(TXlsxStylesReader::kVerticalNames.size()))
    w.WriteAtt(u"vertical",
               TXlsxStylesReader::kVerticalNames[static_cast<size_t>(a.VerticalAlignment)]);
  // The last argument is the default, and a value equal to it is left out. That is how
  // `relativeIndent` is still written once another setting has made the element necessary.
  w.WriteAtt(u"textRotation", static_cast<int32_t>(a.Rotation), 0);
  w.WriteAtt(u"wrapText", a.WrapText, false);
  w.WriteAtt(u"indent", static_cast<int32_t>(a.Indent), 0);
  w.WriteAtt(u"relativeIndent", a.RelativeIndent, 0);
  w.WriteAtt(u"justifyLastLine", a.JustLast, false);
  w.WriteAtt(u"shrinkToFit", a.ShrinkToFit, false);
  w.WriteAtt(u"readingOrder", static_cast<int32_t>(a.ReadingOrder), 0);
  w.WriteEndElement();
}
