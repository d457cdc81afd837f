#include "workbook/xlsx/styles/XlsxThemeReader.h"

#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "rtl/Streams.h"
#include "workbook/core/VzTrace.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xlsx/styles/XlsxDrawingWriter.h"

namespace {

constexpr int32_t kErrFileInvalid = 4;

// The reverse of the writer's name lookups: the value whose name is `name`, or none. The writer
// is the one place that spells the DrawingML names, so reading and writing cannot drift apart.
template <typename T, typename F>
std::optional<T> ValueNamed(UStringView name, int32_t first, int32_t last, F&& nameOf) {
  for (int32_t i = first; i <= last; ++i)
    if (nameOf(static_cast<T>(i)) == name) return static_cast<T>(i);
  return std::nullopt;
}

// The elements of a colour scheme, by the slot each fills.
std::optional<TThemeColor> SchemeSlotNamed(UStringView name) {
  // The schema's aliases for the first four slots name the same colours.
  if (name == u"bg1") return TThemeColor::Light1;
  if (name == u"tx1") return TThemeColor::Dark1;
  if (name == u"bg2") return TThemeColor::Light2;
  if (name == u"tx2") return TThemeColor::Dark2;
  return ValueNamed<TThemeColor>(name, -1, 11, TXlsxDrawingWriter::GetThemeColor);
}

bool IsColorElement(UStringView name) {
  return name == u"hslClr" || name == u"prstClr" || name == u"srgbClr" || name == u"scrgbClr" ||
         name == u"sysClr" || name == u"schemeClr";
}

bool IsFillElement(UStringView name) {
  return name == u"noFill" || name == u"solidFill" || name == u"gradFill" || name == u"blipFill" ||
         name == u"pattFill" || name == u"grpFill";
}

class TThemePartReader {
 public:
  TThemePartReader(TOpenXmlReader& r, TThemeRecord& target) : r_(r), target_(target) {}

  // The part's root elements: the first `theme` is read, anything else is passed over.
  void ReadPart() {
    bool read = false;
    while (!r_.Get_Eof() && r_.NextTag()) {
      if (r_.AtEndElement()) continue;
      if (read || r_.RecordName() != u"theme") {
        r_.FinishTagAndIgnoreChildren();
        continue;
      }
      ReadActualTheme();
      read = true;
    }
  }

 private:
  TTheme& Theme() { return *target_.Get_Theme(); }
  TThemeElements& Elements() { return *Theme().Get_Elements(); }

  void ReadActualTheme() {
    Theme().Set_Name(r_.GetAttribute(u"name"));
    ForEachChild(r_, [&] {
      if (r_.RecordName() == u"themeElements")
        ReadThemeElements();
      else
        target_.AddFutureStorage(KeepWholeElement(r_));
    });
  }

  void ReadThemeElements() {
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (name == u"clrScheme")
        ReadClrScheme(*Elements().Get_ColorScheme());
      else if (name == u"fontScheme")
        ReadFontScheme(*Elements().Get_FontScheme());
      else if (name == u"fmtScheme")
        ReadFmtScheme(*Elements().Get_FormatScheme());
      else
        target_.AddElementsFutureStorage(KeepWholeElement(r_));
    });
  }

  // ---- colours

  void ReadClrScheme(TThemeColorScheme& scheme) {
    scheme.Set_Name(r_.GetAttribute(u"name"));
    ForEachChild(r_, [&] {
      const std::optional<TThemeColor> slot = SchemeSlotNamed(r_.RecordName());
      if (!slot || *slot == TThemeColor::None) {
        target_.AddColorFutureStorage(KeepWholeElement(r_));
        return;
      }
      std::optional<TDrawingColor> color;
      ForEachChild(r_, [&] {
        if (!color && IsColorElement(r_.RecordName()))
          color = ReadColor();
        else
          r_.FinishTagAndIgnoreChildren();
      });
      if (!color) XlsMessages::ThrowException(kErrFileInvalid);
      scheme.Set_Item(*slot, *color);
    });
  }

  // The colour element the reader stands on, with its transforms; the reader ends past it.
  TDrawingColor ReadColor() {
    const UString kind = r_.RecordName();
    TDrawingColor color;
    if (kind == u"hslClr") {
      THSLColor hsl;
      hsl.Hue = r_.GetAttributeAsAngle(u"hue", 0);
      hsl.Sat = r_.GetAttributeAsPercent(u"sat");
      hsl.Lum = r_.GetAttributeAsPercent(u"lum");
      color = TDrawingColor::FromHSL(hsl);
    } else if (kind == u"prstClr") {
      const auto preset = ValueNamed<TPresetColor>(r_.GetAttribute(u"val"), 1, 140,
                                                   TXlsxDrawingWriter::GetPresetColor);
      color = TDrawingColor::FromPreset(preset.value_or(0));  // no name: the model refuses it
    } else if (kind == u"srgbClr") {
      const auto rgb = static_cast<uint32_t>(r_.GetAttributeAsHex(u"val", 0));
      color = TDrawingColor::FromRgb(static_cast<uint8_t>(rgb >> 16),
                                     static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    } else if (kind == u"scrgbClr") {
      color = TDrawingColor::FromScRgb(TScRGBColor::Create(r_.GetAttributeAsPercent(u"r"),
                                                           r_.GetAttributeAsPercent(u"g"),
                                                           r_.GetAttributeAsPercent(u"b")));
    } else if (kind == u"sysClr") {
      // The last colour is the system's value when the file was saved; the model recomputes it.
      const auto system =
          ValueNamed<TSystemColor>(r_.GetAttribute(u"val"), 1, 30, TXlsxDrawingWriter::GetSysColor);
      color = TDrawingColor::FromSystem(system.value_or(0));
    } else {
      const std::optional<TThemeColor> slot = SchemeSlotNamed(r_.GetAttribute(u"val"));
      if (!slot) XlsMessages::ThrowException(kErrFileInvalid);
      color = TDrawingColor::FromTheme(*slot);
    }
    ForEachChild(r_, [&] {
      if (const std::optional<TColorTransform> t = ReadColorTransform(r_.RecordName()))
        color.Transforms.push_back(*t);
      r_.FinishTagAndIgnoreChildren();
    });
    return color;
  }

  std::optional<TColorTransform> ReadColorTransform(UStringView name) {
    for (int32_t kind = 0;; ++kind) {
      const auto type = static_cast<TColorTransformType>(kind);
      const TXlsxDrawingWriter::TTransformDef* def = TXlsxDrawingWriter::GetTransformDef(type);
      if (!def) return std::nullopt;
      if (name != def->Name) continue;
      switch (def->Value) {
        case TXlsxDrawingWriter::TTransformValue::Percent:
          return TColorTransform::Create(type, r_.GetAttributeAsPercent(u"val"));
        case TXlsxDrawingWriter::TTransformValue::Angle:
          return TColorTransform::Create(type, r_.GetAttributeAsAngle(u"val", 0));
        case TXlsxDrawingWriter::TTransformValue::None:
          return TColorTransform::Create(type, 0);
      }
    }
  }

  // The colour inside a wrapper element (`fgClr`, `clrFrom`...); black when it holds none.
  TDrawingColor ReadWrappedColor() {
    std::optional<TDrawingColor> color;
    ForEachChild(r_, [&] {
      if (!color && IsColorElement(r_.RecordName()))
        color = ReadColor();
      else
        r_.FinishTagAndIgnoreChildren();
    });
    return color.value_or(TDrawingColor::FromRgb(0, 0, 0));
  }

  // ---- fonts

  void ReadFontScheme(TThemeFontScheme& scheme) {
    scheme.Set_Name(r_.GetAttribute(u"name"));
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      // The defaults hold per-script typefaces the file may not list: a font read starts empty.
      if (name == u"majorFont") {
        scheme.Set_MajorFont(std::make_unique<TThemeFont>());
        ReadFontDef(*scheme.Get_MajorFont());
      } else if (name == u"minorFont") {
        scheme.Set_MinorFont(std::make_unique<TThemeFont>());
        ReadFontDef(*scheme.Get_MinorFont());
      } else {
        target_.AddFontFutureStorage(KeepWholeElement(r_));
      }
    });
  }

  void ReadFontDef(TThemeFont& font) {
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (name == u"latin") {
        font.Latin = ReadTextFont();
      } else if (name == u"ea") {
        font.EastAsian = ReadTextFont();
      } else if (name == u"cs") {
        font.ComplexScript = ReadTextFont();
      } else if (name == u"font" && !r_.GetAttribute(u"typeface").empty()) {
        font.AddFont(r_.GetAttribute(u"script"), r_.GetAttribute(u"typeface"));
        r_.FinishTagAndIgnoreChildren();
      } else {
        // Extension lists, and a script entry without a typeface (which the model cannot list).
        target_.AddMajorMinorFontFutureStorage(&font, KeepWholeElement(r_));
      }
    });
  }

  TThemeTextFont ReadTextFont() {
    TThemeTextFont font;
    font.Typeface = r_.GetAttribute(u"typeface");
    font.Panose = r_.GetAttribute(u"panose");
    font.PitchFamily = r_.GetAttributeAsInt(u"pitchFamily", 0);
    r_.FinishTagAndIgnoreChildren();
    return font;
  }

  // ---- format scheme

  void ReadFmtScheme(TThemeFormatScheme& scheme) {
    // A new format scheme's lists are empty (the defaults stand in only when written).
    scheme.Set_Name(r_.GetAttribute(u"name"));
    TFillStyleList& fills = scheme.Get_FillStyleList();
    TLineStyleList& lines = scheme.Get_LineStyleList();
    TFillStyleList& backgrounds = scheme.Get_BkFillStyleList();
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (name == u"fillStyleLst") {
        ReadFillList(fills);
      } else if (name == u"bgFillStyleLst") {
        ReadFillList(backgrounds);
      } else if (name == u"lnStyleLst") {
        ForEachChild(r_, [&] {
          if (r_.RecordName() == u"ln")
            lines.Add(ReadLine());
          else
            r_.FinishTagAndIgnoreChildren();
        });
      } else if (name == u"effectStyleLst") {
        // Effects are not modelled: the list is written back as it was read.
        scheme.Get_EffectStyleList().Xml = r_.GetXml();
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    });
  }

  void ReadFillList(TFillStyleList& list) {
    ForEachChild(r_, [&] {
      if (IsFillElement(r_.RecordName()))
        list.Add(ReadFill());
      else
        r_.FinishTagAndIgnoreChildren();
    });
  }

  // The fill element the reader stands on; the reader ends past it.
  IFillStyle ReadFill() {
    const UString kind = r_.RecordName();
    if (kind == u"solidFill") return TSolidFill::TSolidFill_Create(ReadWrappedColor());
    if (kind == u"gradFill") return ReadGradientFill();
    if (kind == u"pattFill") return ReadPatternFill();
    if (kind == u"blipFill") return ReadBlipFill();
    // A group fill (which only shapes in a group can use) has no model of its own.
    r_.FinishTagAndIgnoreChildren();
    return TNoFill::TNoFill_Create();
  }

  IFillStyle ReadGradientFill() {
    const auto flip =
        ValueNamed<TFlipMode>(r_.GetAttribute(u"flip"), 0, 3, TXlsxDrawingWriter::GetFlip);
    const bool rotate = r_.GetAttributeAsBool(u"rotWithShape", false);
    TDrawingGradientStops stops;
    std::unique_ptr<TDrawingGradientDef> def;
    std::optional<TDrawingRelativeRect> tileRect;
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (name == u"gsLst") {
        ForEachChild(r_, [&] {
          if (r_.RecordName() != u"gs") {
            r_.FinishTagAndIgnoreChildren();
            return;
          }
          const double position = r_.GetAttributeAsPercent(u"pos");
          stops.push_back(TDrawingGradientStop::Create(ReadWrappedColor(), position));
        });
      } else if (name == u"lin") {
        def = std::make_unique<TDrawingLinearGradient>(r_.GetAttributeAsAngle(u"ang", 0),
                                                       r_.GetAttributeAsBool(u"scaled", false));
        r_.FinishTagAndIgnoreChildren();
      } else if (name == u"path") {
        const auto path = ValueNamed<TPathShadeType>(r_.GetAttribute(u"path"), 0, 2,
                                                     TXlsxDrawingWriter::GetPathShadeType);
        std::optional<TDrawingRelativeRect> fillToRect;
        ForEachChild(r_, [&] {
          if (r_.RecordName() == u"fillToRect")
            fillToRect = ReadRelativeRect();
          else
            r_.FinishTagAndIgnoreChildren();
        });
        def = std::make_unique<TDrawingPathGradient>(fillToRect,
                                                     path.value_or(TPathShadeType::Shape));
      } else if (name == u"tileRect") {
        tileRect = ReadRelativeRect();
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    });
    return TGradientFill::TGradientFill_Create(tileRect, rotate, flip.value_or(TFlipMode::None),
                                               std::move(stops), std::move(def));
  }

  IFillStyle ReadPatternFill() {
    const auto pattern =
        ValueNamed<int32_t>(r_.GetAttribute(u"prst"), 0, 53, TXlsxDrawingWriter::GetDrawingPattern);
    TDrawingColor foreground = TDrawingColor::FromRgb(0, 0, 0);
    TDrawingColor background = TDrawingColor::FromRgb(255, 255, 255);
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (name == u"fgClr")
        foreground = ReadWrappedColor();
      else if (name == u"bgClr")
        background = ReadWrappedColor();
      else
        r_.FinishTagAndIgnoreChildren();
    });
    // A pattern without a name is drawn as the schema's default, 5 %.
    return TPatternFill::TPatternFill_Create(pattern.value_or(0), foreground, background);
  }

  IFillStyle ReadBlipFill() {
    const int32_t dpi = r_.GetAttributeAsInt(u"dpi", 0);
    const bool rotate = r_.GetAttributeAsBool(u"rotWithShape", false);
    std::optional<TBlip> blip;
    std::optional<TDrawingRelativeRect> sourceRect;
    std::variant<TBlipStretch, TBlipTile> mode = TBlipStretch{};
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (name == u"blip") {
        blip = ReadBlip();
      } else if (name == u"srcRect") {
        sourceRect = ReadRelativeRect();
      } else if (name == u"tile") {
        mode = ReadTile();
      } else if (name == u"stretch") {
        TBlipStretch stretch;
        ForEachChild(r_, [&] {
          if (r_.RecordName() == u"fillRect")
            stretch.FillRect = ReadRelativeRect();
          else
            r_.FinishTagAndIgnoreChildren();
        });
        mode = stretch;
      } else {
        r_.FinishTagAndIgnoreChildren();
      }
    });
    return TBlipFill::TBlipFill_Create(dpi, rotate, std::move(blip), sourceRect, std::move(mode));
  }

  // A picture of the theme is carried with its bytes: the writer adds it to the package again.
  TBlip ReadBlip() {
    TBlip blip;
    blip.Compression = ValueNamed<TBlipCompression>(r_.GetAttribute(u"cstate"), 1, 4,
                                                    TXlsxDrawingWriter::GetCompressionState)
                           .value_or(TBlipCompression::None);
    UString target;
    r_.GetRelationshipData(u"embed", 0, 0, blip.ContentType, target, blip.Data);
    ForEachChild(r_, [&] {
      if (r_.RecordName() != u"clrChange") {
        TBlipTransform kept;
        kept.RawXml = r_.GetXml();
        blip.Transforms.push_back(std::move(kept));
        return;
      }
      TBlipTransform::TColorChange change;
      change.UseAlpha = r_.GetAttributeAsBool(u"useA", true);
      ForEachChild(r_, [&] {
        const UString name = r_.RecordName();
        if (name == u"clrFrom")
          change.From = ReadWrappedColor();
        else if (name == u"clrTo")
          change.To = ReadWrappedColor();
        else
          r_.FinishTagAndIgnoreChildren();
      });
      TBlipTransform transform;
      transform.ColorChange = change;
      blip.Transforms.push_back(std::move(transform));
    });
    return blip;
  }

  TBlipTile ReadTile() {
    TBlipTile tile;
    tile.OffsetX = r_.GetAttributeAsLong(u"tx", 0);
    tile.OffsetY = r_.GetAttributeAsLong(u"ty", 0);
    tile.ScaleX = r_.HasAttribute(u"sx") ? r_.GetAttributeAsPercent(u"sx") : 1;
    tile.ScaleY = r_.HasAttribute(u"sy") ? r_.GetAttributeAsPercent(u"sy") : 1;
    tile.Flip = ValueNamed<TFlipMode>(r_.GetAttribute(u"flip"), 0, 3, TXlsxDrawingWriter::GetFlip)
                    .value_or(TFlipMode::None);
    tile.Align =
        ValueNamed<TDrawingAlignment>(r_.GetAttribute(u"algn"), 0, 8, TXlsxDrawingWriter::GetAlign)
            .value_or(TDrawingAlignment::TopLeft);
    r_.FinishTagAndIgnoreChildren();
    return tile;
  }

  TDrawingRelativeRect ReadRelativeRect() {
    TDrawingRelativeRect rect;
    rect.Left = r_.GetAttributeAsPercent(u"l");
    rect.Top = r_.GetAttributeAsPercent(u"t");
    rect.Right = r_.GetAttributeAsPercent(u"r");
    rect.Bottom = r_.GetAttributeAsPercent(u"b");
    r_.FinishTagAndIgnoreChildren();
    return rect;
  }

  // ---- lines

  // The order of a line's children in the schema; the writer puts them out in this order, and
  // the line's kept XML after all of them.
  enum TLinePlace { kFill = 0, kDash = 1, kJoin = 2, kHeadEnd = 3, kTailEnd = 4, kExtLst = 5 };

  ILineStyle ReadLine() {
    std::optional<int32_t> width;
    if (r_.HasAttribute(u"w")) width = r_.GetAttributeAsInt(u"w", 0);
    const auto cap = OptionalNamed<TLineCap>(u"cap", 0, 2, TXlsxDrawingWriter::GetLineCap);
    const auto compound =
        OptionalNamed<TCompoundLineType>(u"cmpd", 0, 4, TXlsxDrawingWriter::GetCompoundLineStyle);
    const auto align = OptionalNamed<TPenAlignment>(u"algn", 0, 1, TXlsxDrawingWriter::GetPenAlign);
    IFillStyle fill;
    std::optional<TLineDashing> dashing;
    std::optional<TLineJoin> join;
    std::optional<TLineArrow> head;
    std::optional<TLineArrow> tail;
    // Children the model cannot hold, with their place, kept as XML where the writer's order
    // allows it.
    struct TKept {
      int32_t Place;
      UString Xml;
    };
    std::vector<TKept> kept;
    int32_t lastModelled = -1;
    ForEachChild(r_, [&] {
      const UString name = r_.RecordName();
      if (IsFillElement(name)) {
        fill = ReadFill();
        lastModelled = std::max<int32_t>(lastModelled, kFill);
      } else if (name == u"prstDash") {
        dashing =
            ValueNamed<TLineDashing>(r_.GetAttribute(u"val"), 0, 10, TXlsxDrawingWriter::GetDashing)
                .value_or(TLineDashing::Solid);
        r_.FinishTagAndIgnoreChildren();
        lastModelled = std::max<int32_t>(lastModelled, kDash);
      } else if (name == u"round" || name == u"bevel" ||
                 (name == u"miter" && !r_.HasAttribute(u"lim"))) {
        join = name == u"round"   ? TLineJoin::Round
               : name == u"bevel" ? TLineJoin::Bevel
                                  : TLineJoin::Miter;
        r_.FinishTagAndIgnoreChildren();
        lastModelled = std::max<int32_t>(lastModelled, kJoin);
      } else if (name == u"miter") {
        // The model has no miter limit: the element is kept whole, or, when something the
        // writer puts later follows it, reduced to the plain join.
        join = TLineJoin::Miter;
        kept.push_back({kJoin, r_.GetXml()});
      } else if (name == u"headEnd" || name == u"tailEnd") {
        const TLineArrow arrow = ReadArrow();
        (name == u"headEnd" ? head : tail) = arrow;
        lastModelled = std::max<int32_t>(lastModelled, name == u"headEnd" ? kHeadEnd : kTailEnd);
      } else {
        kept.push_back({name == u"custDash" ? kDash : kExtLst, r_.GetXml()});
      }
    });
    std::vector<UString> extra;
    for (TKept& k : kept) {
      if (k.Place < lastModelled) continue;  // would land out of order: dropped
      if (k.Place == kJoin) join.reset();    // the kept element is the join
      extra.push_back(std::move(k.Xml));
    }
    return TLineStyle::TLineStyle_Create(fill, width, align, cap, compound, dashing, join, head,
                                         tail, std::move(extra));
  }

  TLineArrow ReadArrow() {
    TLineArrow arrow;
    arrow.Style =
        ValueNamed<TArrowStyle>(r_.GetAttribute(u"type"), 0, 5, TXlsxDrawingWriter::GetArrowType)
            .value_or(TArrowStyle::None);
    arrow.Width =
        ValueNamed<TArrowWidth>(r_.GetAttribute(u"w"), 0, 2, TXlsxDrawingWriter::GetArrowWidth)
            .value_or(TArrowWidth::Medium);
    arrow.Len =
        ValueNamed<TArrowLen>(r_.GetAttribute(u"len"), 0, 2, TXlsxDrawingWriter::GetArrowLen)
            .value_or(TArrowLen::Medium);
    r_.FinishTagAndIgnoreChildren();
    return arrow;
  }

  // An attribute named by the writer's table; absent (or unknown) when the file gives none.
  template <typename T, typename F>
  std::optional<T> OptionalNamed(UStringView attribute, int32_t first, int32_t last, F&& nameOf) {
    const UString value = r_.GetAttribute(attribute);
    if (value.empty()) return std::nullopt;
    return ValueNamed<T>(value, first, last, nameOf);
  }

  TOpenXmlReader& r_;
  TThemeRecord& target_;
};

void ReportUnreadableTheme(const UString& fileName, const std::exception& e) {
  if (!TVivuZedTrace::Get_HasListeners()) return;
  const std::string reason = e.what();
  TVivuZedTrace::Write(std::make_unique<TVivuZedErrorInfo>(
      static_cast<int32_t>(VivuZedError::ThemeUnreadable),
      u"The theme of \"" + fileName + u"\" could not be read; the default theme is used: " +
          rtl::FromUtf8(reason)));
}

// Reads through `read` into a fresh record and takes the result only when it succeeded: a theme
// half read is worse than the default one.
template <typename F>
void ReadOrFallBack(TThemeRecord& target, const UString& fileName, F&& read) {
  try {
    TThemeRecord scratch;
    read(scratch);
    target.TakeThemeFrom(scratch);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    target.ResetTheme();
    ReportUnreadableTheme(fileName, e);
  }
}

// Selects the theme part, reads it into `scratch` and keeps its bytes beside the model, so that an
// unchanged theme is saved as it came. A part that relates others (pictures of a blip fill) is
// not kept: its relationship ids would not match the ones a save gives those parts.
void ReadSelectedThemeKeepingBytes(TOpenXmlReader& reader, TThemeRecord& scratch) {
  reader.SelectTheme();
  const bool hasOwnRelationships = reader.CurrentPartHasRelationships();
  TThemePartReader(reader, scratch).ReadPart();
  if (hasOwnRelationships) return;
  UString contentType;
  TBytes bytes;
  reader.GetPartFromWorkbook(reader.Namespaces().ThemeRel, 0, 0, contentType, bytes);
  scratch.SetOriginalPart(std::move(bytes), reader.Namespaces().IsStrict);
}

}  // namespace

void TXlsxThemeReader::ReadTheme(TOpenXmlReader& reader, TThemeRecord& target) {
  TThemeRecord scratch;
  TThemePartReader(reader, scratch).ReadPart();
  target.TakeThemeFrom(scratch);
}

void TXlsxThemeReader::LoadTheme(TOpenXmlReader& reader, TThemeRecord& target,
                                 const UString& fileName) {
  if (!reader.HasTheme()) return;
  ReadOrFallBack(target, fileName,
                 [&](TThemeRecord& scratch) { ReadSelectedThemeKeepingBytes(reader, scratch); });
}

void TXlsxThemeReader::LoadThemePackage(TByteSpan package, TThemeRecord& target) {
  ReadOrFallBack(target, u"THEME record", [&](TThemeRecord& scratch) {
    rtl::TMemoryStream stream(std::vector<uint8_t>(package.begin(), package.end()));
    bool isStrict = false;
    TOpenXmlReader reader(stream, false, u"THEME record", TExcelFileErrorActions{}, true, true,
                          isStrict);
    if (!reader.HasTheme()) XlsMessages::ThrowException(kErrFileInvalid);
    ReadSelectedThemeKeepingBytes(reader, scratch);
  });
}
