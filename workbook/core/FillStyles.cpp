/*
 * Gives drawing fills and line styles value semantics: ordering, equality, hashing, cloning and
 * replacement of the placeholder colour. Fills are handed out as shared pointers to const objects,
 * so replacing a colour builds a new fill and leaves the old one as it was. A line style passes
 * the fill part of this work to the fill it holds, and a gradient fill passes it on to its stops
 * and its gradient definition. Comparisons first cast the other object to their own class, then go
 * through the fields and end in the base class where there is one. Hashes may leave out a field
 * that equality reads, but must not add one that equality ignores.
 */
#include "workbook/core/FillStyles.h"

#include <algorithm>

#include "workbook/core/Convert.h"
#include "workbook/core/VzBytes.h"
#include "workbook/core/VzHash.h"
#include "workbook/core/VzMessages.h"

namespace {

// Absent before present, then the values.
template <typename T, typename Compare>
int CompareNullable(const std::optional<T>& a, const std::optional<T>& b, Compare compare) {
  // Two absent values are equal, while absent against a present 0 gives -1. A line without a width
  // therefore sorts before a line of width 0 instead of matching it.
  if (!a.has_value()) return b.has_value() ? -1 : 0;
  // From here on `a` is known to be present. Once this test has passed both values exist, which
  // the dereferences below depend on.
  if (!b.has_value()) return 1;
  return compare(*a, *b);
}

// Orders enumerators by their numeric value, so renumbering an enum changes the sort order of the
// fills and lines that use it.
template <typename E>
int CompareEnum(E a, E b) {
  return CompareToValues(static_cast<int32_t>(a), static_cast<int32_t>(b));
}

// Used for hashing only: an absent value and the enumerator with value 0 give the same number.
// That costs at most a collision, because equality compares the optionals themselves.
template <typename E>
int32_t EnumOrZero(const std::optional<E>& value) {
  return value.has_value() ? static_cast<int32_t>(*value) : 0;
}

}  // namespace

// ---------------------------------------------------------------- small records

int TDrawingRelativeRect::CompareTo(const TDrawingRelativeRect& other) const {
  // The first edge that differs decides. With Left equal and Top 0 against 0.5, the result comes
  // from Top, whatever Right and Bottom hold.
  if (int c = CompareToValues(Left, other.Left); c != 0) return c;
  if (int c = CompareToValues(Top, other.Top); c != 0) return c;
  if (int c = CompareToValues(Right, other.Right); c != 0) return c;
  return CompareToValues(Bottom, other.Bottom);
}

int32_t TDrawingRelativeRect::GetHashCode() const {
  return HashCoder::GetHashObj({Left, Top, Right, Bottom});
}

TDrawingGradientStop TDrawingGradientStop::Create(const TDrawingColor& color, double position) {
  TDrawingGradientStop stop;
  stop.Color = color;
  // Goes through the setter so that a position out of range raises the error here instead of
  // producing a stop.
  stop.Set_Position(position);
  return stop;
}

void TDrawingGradientStop::Set_Position(double value) {
  // Both ends are allowed: 0 and 1 pass, -0.1 and 1.01 are rejected. The test stands before the
  // assignment, so a rejected value leaves the old position in place.
  if (value < 0 || value > 1) {
    TVzMessages::ThrowException(VzErr::InvalidParameterRange, {u"Position", value, 0, 1});
  }
  Position = value;
}

int TDrawingGradientStop::CompareTo(const TDrawingGradientStop& other) const {
  // Position has to come first: the TGradientFill constructor sorts its stops with this
  // comparison, and the colour only decides between stops at the same position.
  if (int c = CompareToValues(Position, other.Position); c != 0) return c;
  return Color.CompareTo(other.Color);
}

int32_t TDrawingGradientStop::GetHashCode() const {
  // The position enters as a whole number, so stops of one colour at 0.1 and 0.3 share a hash.
  // CompareTo still tells them apart.
  return HashCoder::GetHash({static_cast<int32_t>(VzMath::Round(Position)), Color.GetHashCode()});
}

int TLineArrow::CompareTo(const TLineArrow& other) const {
  if (int c = CompareEnum(Style, other.Style); c != 0) return c;
  if (int c = CompareEnum(Len, other.Len); c != 0) return c;
  return CompareEnum(Width, other.Width);
}

int32_t TLineArrow::GetHashCode() const {
  return HashCoder::GetHash(
      {static_cast<int32_t>(Style), static_cast<int32_t>(Len), static_cast<int32_t>(Width)});
}

// ---------------------------------------------------------------- TFillStyle

int TFillStyle::CompareTo(const TVzRootObject* obj) const {
  // A null `obj` also fails the cast, so null and objects that are not fills both give -1.
  const auto* fill = dynamic_cast<const TFillStyle*>(obj);
  if (fill == nullptr) return -1;
  // Only the kind is compared here. Classes with content of their own compare that first and call
  // this as the last step.
  return CompareEnum(FillStyleType, fill->FillStyleType);
}

bool TFillStyle::Equals(const TVzRootObject* obj) const {
  const auto* fill = dynamic_cast<const TFillStyle*>(obj);
  // Necessary but not sufficient for two fills to be equal: derived classes combine this test with
  // their own cast and fields.
  return fill != nullptr && fill->FillStyleType == FillStyleType;
}

int32_t TFillStyle::GetHashCode() const {
  return HashCoder::GetHash({static_cast<int32_t>(FillStyleType)});
}

ISolidFill TSolidFill::TSolidFill_Create(const TDrawingColor& color) {
  return std::make_shared<const TSolidFill>(color);
}

IFillStyle TSolidFill::MemberwiseClone() const { return std::make_shared<const TSolidFill>(*this); }

int TSolidFill::CompareTo(const TVzRootObject* obj) const {
  const auto* solid = dynamic_cast<const TSolidFill*>(obj);
  if (solid == nullptr) return -1;
  // The colour decides first; the base comparison of kinds is reached only when the colours are
  // equal.
  if (int c = Color.CompareTo(solid->Color); c != 0) return c;
  return TFillStyle::CompareTo(obj);
}

IFillStyle TSolidFill::ReplacePhClr(const TDrawingColor& phColor) const {
  // Builds a new fill even when the colour is not the placeholder, so callers can't use pointer
  // identity to see whether something was replaced.
  return TSolidFill_Create(Color.ReplacePhClr(phColor));
}

bool TSolidFill::Equals(const TVzRootObject* obj) const {
  const auto* solid = dynamic_cast<const TSolidFill*>(obj);
  return solid != nullptr && TFillStyle::Equals(obj) && solid->Color == Color;
}

int32_t TSolidFill::GetHashCode() const {
  return HashCoder::GetHashObj({TFillStyle::GetHashCode(), Color.GetHashCode()});
}

INoFill TNoFill::TNoFill_Create() { return std::make_shared<const TNoFill>(); }

IFillStyle TNoFill::MemberwiseClone() const { return std::make_shared<const TNoFill>(*this); }

bool TNoFill::Equals(const TVzRootObject* obj) const {
  // There are no fields to compare, so the class and the base's kind test settle equality.
  return dynamic_cast<const TNoFill*>(obj) != nullptr && TFillStyle::Equals(obj);
}

// ---------------------------------------------------------------- gradient shading

std::unique_ptr<TDrawingGradientDef> TDrawingGradientDef::MemberwiseClone() const {
  return std::make_unique<TDrawingGradientDef>(*this);
}

// The base has nothing to order by. It returns 0 so that derived classes can end their own
// comparison with it.
int TDrawingGradientDef::CompareTo(const TDrawingGradientDef*) const { return 0; }

std::unique_ptr<TDrawingGradientDef> TDrawingLinearGradient::MemberwiseClone() const {
  return std::make_unique<TDrawingLinearGradient>(*this);
}

int TDrawingLinearGradient::CompareTo(const TDrawingGradientDef* other) const {
  const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(other);
  if (linear == nullptr) return -1;
  if (int c = CompareToValues(Angle, linear->Angle); c != 0) return c;
  // With equal angles, an unscaled gradient sorts before a scaled one.
  if (Scaled != linear->Scaled) return Scaled ? 1 : -1;
  return TDrawingGradientDef::CompareTo(other);
}

bool TDrawingLinearGradient::Equals(const TVzRootObject* obj) const {
  const auto* linear = dynamic_cast<const TDrawingLinearGradient*>(obj);
  return linear != nullptr && linear->Angle == Angle && linear->Scaled == Scaled;
}

int32_t TDrawingLinearGradient::GetHashCode() const {
  return HashCoder::GetHashObj({Angle, Scaled});
}

std::unique_ptr<TDrawingGradientDef> TDrawingPathGradient::MemberwiseClone() const {
  return std::make_unique<TDrawingPathGradient>(*this);
}

int TDrawingPathGradient::CompareTo(const TDrawingGradientDef* other) const {
  const auto* path = dynamic_cast<const TDrawingPathGradient*>(other);
  if (path == nullptr) return -1;
  // A missing rectangle sorts before a present one, even one whose edges are all at their
  // defaults.
  if (int c = CompareNullable(FillToRect, path->FillToRect,
                              [](const auto& a, const auto& b) { return a.CompareTo(b); });
      c != 0) {
    return c;
  }
  if (int c = CompareEnum(Path, path->Path); c != 0) return c;
  return TDrawingGradientDef::CompareTo(other);
}

bool TDrawingPathGradient::Equals(const TVzRootObject* obj) const {
  const auto* path = dynamic_cast<const TDrawingPathGradient*>(obj);
  return path != nullptr && path->FillToRect == FillToRect && path->Path == Path;
}

int32_t TDrawingPathGradient::GetHashCode() const {
  // A missing rectangle hashes like a default one. Equals keeps the two apart, since an empty
  // optional never equals a filled one.
  const int32_t rectHash =
      FillToRect ? FillToRect->GetHashCode() : TDrawingRelativeRect{}.GetHashCode();
  return HashCoder::GetHashObj({rectHash, static_cast<int32_t>(Path)});
}

// ---------------------------------------------------------------- TGradientFill

TGradientFill::TGradientFill(std::optional<TDrawingRelativeRect> tileRect, bool rotateWithShape,
                             TFlipMode flip, TDrawingGradientStops stops,
                             std::unique_ptr<TDrawingGradientDef> gradientDef)
    : TFillStyle(TFillStyleType::Gradient),
      TileRect(tileRect),
      RotateWithShape(rotateWithShape),
      Flip(flip),
      GradientStops(std::move(stops)),
      GradientDef(std::move(gradientDef)) {
  // Puts the stops into one canonical order, so stops given at 1, 0 and 0.5 are held as 0, 0.5 and
  // 1. Equals, CompareTo and the index loop in CompareTo rely on this: without it, the same stops
  // supplied in another order would make a different fill.
  std::stable_sort(GradientStops.begin(), GradientStops.end(),
                   [](const TDrawingGradientStop& a, const TDrawingGradientStop& b) {
                     return a.CompareTo(b) < 0;
                   });
}

// Written out because the gradient definition has a single owner and can't be copied member by
// member. The copy gets a clone of its own, or null when the source has none. The stops are taken
// over in the order they already have.
TGradientFill::TGradientFill(const TGradientFill& other)
    : TFillStyle(other),
      TileRect(other.TileRect),
      RotateWithShape(other.RotateWithShape),
      Flip(other.Flip),
      GradientStops(other.GradientStops),
      GradientDef(other.GradientDef ? other.GradientDef->Clone() : nullptr) {}

IGradientFill TGradientFill::TGradientFill_Create(
    std::optional<TDrawingRelativeRect> tileRect, bool rotateWithShape, TFlipMode flip,
    TDrawingGradientStops stops, std::unique_ptr<TDrawingGradientDef> gradientDef) {
  return std::make_shared<const TGradientFill>(tileRect, rotateWithShape, flip, std::move(stops),
                                               std::move(gradientDef));
}

IFillStyle TGradientFill::MemberwiseClone() const {
  // Depends on the copy constructor above to clone the gradient definition.
  return std::make_shared<const TGradientFill>(*this);
}

IFillStyle TGradientFill::ReplacePhClr(const TDrawingColor& phColor) const {
  TDrawingGradientStops stops;
  stops.reserve(GradientStops.size());
  for (const TDrawingGradientStop& stop : GradientStops) {
    TDrawingGradientStop replaced;
    // Copied straight into the field, without the range check of Set_Position, because the value
    // comes from an existing stop.
    replaced.Position = stop.Position;
    replaced.Color = stop.Color.ReplacePhClr(phColor);
    stops.push_back(std::move(replaced));
  }
  // The constructor sorts again, which matters because new colours can change the order of stops
  // that share a position. The definition is cloned since this fill keeps its own.
  return TGradientFill_Create(TileRect, RotateWithShape, Flip, std::move(stops),
                              GradientDef ? GradientDef->Clone() : nullptr);
}

bool TGradientFill::Equals(const TVzRootObject* obj) const {
  const auto* other = dynamic_cast<const TGradientFill*>(obj);
  if (other == nullptr || !TFillStyle::Equals(obj)) return false;
  if (TileRect != other->TileRect) return false;
  if (RotateWithShape != other->RotateWithShape || Flip != other->Flip) return false;
  // Compared pairwise in sorted order, so the order in which the stops were originally supplied
  // plays no part.
  if (GradientStops != other->GradientStops) return false;
  return TVivuZedObject::EqualsObj(GradientDef.get(), other->GradientDef.get());
}

int TGradientFill::CompareTo(const TVzRootObject* obj) const {
  const auto* other = dynamic_cast<const TGradientFill*>(obj);
  if (other == nullptr) return -1;
  if (int c = CompareNullable(TileRect, other->TileRect,
                              [](const auto& a, const auto& b) { return a.CompareTo(b); });
      c != 0) {
    return c;
  }
  if (RotateWithShape != other->RotateWithShape) return RotateWithShape ? 1 : -1;
  if (int c = CompareEnum(Flip, other->Flip); c != 0) return c;
  // The count decides before any stop is looked at: two stops sort before three whatever their
  // colours. Equal counts also keep the index into the other list valid in the loop below.
  if (GradientStops.size() != other->GradientStops.size()) {
    return GradientStops.size() < other->GradientStops.size() ? -1 : 1;
  }
  for (size_t i = 0; i < GradientStops.size(); ++i) {
    if (int c = GradientStops[i].CompareTo(other->GradientStops[i]); c != 0) return c;
  }
  // A fill without a definition sorts before one that has it. When both lack one, control falls
  // through to the base comparison, and the definitions are dereferenced only when both exist.
  if (!GradientDef || !other->GradientDef) {
    if (GradientDef || other->GradientDef) return GradientDef ? 1 : -1;
  } else if (int c = GradientDef->CompareTo(other->GradientDef.get()); c != 0) {
    return c;
  }
  return TFillStyle::CompareTo(obj);
}

int32_t TGradientFill::GetHashCode() const {
  int32_t stopHash = 0;
  // XOR makes the result independent of order, and two identical stops cancel each other out. An
  // empty list therefore hashes like a pair of equal stops, and Equals separates them.
  for (const TDrawingGradientStop& stop : GradientStops) stopHash ^= stop.GetHashCode();
  const int32_t rectHash =
      TileRect ? TileRect->GetHashCode() : TDrawingRelativeRect{}.GetHashCode();
  return HashCoder::GetHashObj({TFillStyle::GetHashCode(), rectHash, RotateWithShape,
                                static_cast<int32_t>(Flip), stopHash,
                                GradientDef ? GradientDef->GetHashCode() : 0});
}

// ---------------------------------------------------------------- pattern and picture fills

IPatternFill TPatternFill::TPatternFill_Create(int32_t pattern, const TDrawingColor& foreground,
                                               const TDrawingColor& background) {
  return std::make_shared<const TPatternFill>(pattern, foreground, background);
}

IFillStyle TPatternFill::MemberwiseClone() const {
  return std::make_shared<const TPatternFill>(*this);
}

IFillStyle TPatternFill::ReplacePhClr(const TDrawingColor& phColor) const {
  // Either colour may be the placeholder, so both are replaced independently; the pattern id is
  // carried over.
  return TPatternFill_Create(Pattern, Foreground.ReplacePhClr(phColor),
                             Background.ReplacePhClr(phColor));
}

bool TPatternFill::Equals(const TVzRootObject* obj) const {
  const auto* other = dynamic_cast<const TPatternFill*>(obj);
  return other != nullptr && TFillStyle::Equals(obj) && other->Pattern == Pattern &&
         other->Foreground == Foreground && other->Background == Background;
}

int32_t TPatternFill::GetHashCode() const {
  return HashCoder::GetHashObj(
      {TFillStyle::GetHashCode(), Pattern, Foreground.GetHashCode(), Background.GetHashCode()});
}

IFillStyle TBlipFill::MemberwiseClone() const { return std::make_shared<const TBlipFill>(*this); }

bool TBlipFill::Equals(const TVzRootObject* obj) const {
  // Picture fills are equal only when the picture, source rectangle and mode agree along with
  // resolution and rotation.
  const auto* other = dynamic_cast<const TBlipFill*>(obj);
  return other != nullptr && TFillStyle::Equals(obj) && other->Dpi == Dpi &&
         other->RotateWithShape == RotateWithShape && other->Blip == Blip &&
         other->SourceRect == SourceRect && other->Mode == Mode;
}

int32_t TBlipFill::GetHashCode() const {
  // Coarser than Equals: the source rectangle is left out, and the mode adds only which
  // alternative is active, not its contents. Fills that differ just there collide but stay
  // unequal. A missing picture counts as -2.
  return HashCoder::GetHashObj({TFillStyle::GetHashCode(), Dpi, RotateWithShape,
                                Blip ? Blip->StorePosition : -2,
                                static_cast<int32_t>(Mode.index())});
}

// ---------------------------------------------------------------- TLineStyle

TLineStyle::TLineStyle(IFillStyle fill, std::optional<int32_t> width,
                       std::optional<TPenAlignment> penAlign, std::optional<TLineCap> lineCap,
                       std::optional<TCompoundLineType> compoundLineType,
                       std::optional<TLineDashing> dashing, std::optional<TLineJoin> join,
                       std::optional<TLineArrow> headArrow, std::optional<TLineArrow> tailArrow,
                       std::vector<UString> extra)
    : Fill(std::move(fill)),
      Width(width),
      PenAlign(penAlign),
      LineCap(lineCap),
      CompoundLineType(compoundLineType),
      Dashing(dashing),
      Join(join),
      HeadArrow(headArrow),
      TailArrow(tailArrow),
      FExtra(std::move(extra)) {}

const std::vector<UString>& TLineStyle::TLineStyle_FExtra(const ILineStyle& lineStyle) {
  // Static so that a null line style can still yield a valid reference. In the other case the
  // reference points into the line style and lasts only as long as that object.
  static const std::vector<UString> kNone;
  return lineStyle ? lineStyle->FExtra : kNone;
}

ILineStyle TLineStyle::Clone() const {
  // Created non-const because the fill is exchanged on the next line. The member copy alone would
  // leave both line styles pointing at the same fill object.
  auto copy = std::make_shared<TLineStyle>(*this);
  if (copy->Fill) copy->Fill = copy->Fill->Clone();
  return copy;
}

IFillStyle TLineStyle::ReplacePhClr(const TDrawingColor& phColor) const {
  // Returns only the resulting fill, not a line style; width, dashing, arrows and the rest must
  // still be taken from this object. A line without a fill gives null.
  return Fill ? Fill->ReplacePhClr(phColor) : nullptr;
}

bool TLineStyle::Equals(const TVzRootObject* obj) const {
  const auto* other = dynamic_cast<const TLineStyle*>(obj);
  // Optionals are compared as such, so an absent width differs from a width of 0 although both
  // hash alike.
  return other != nullptr && Width == other->Width && PenAlign == other->PenAlign &&
         LineCap == other->LineCap && CompoundLineType == other->CompoundLineType &&
         Dashing == other->Dashing && Join == other->Join && HeadArrow == other->HeadArrow &&
         TailArrow == other->TailArrow && TVivuZedObject::EqualsObj(Fill, other->Fill) &&
         VzUtils::CompareArray(FExtra, other->FExtra) == 0;
}

int TLineStyle::CompareTo(const TVzRootObject* obj) const {
  const auto* other = dynamic_cast<const TLineStyle*>(obj);
  if (other == nullptr) return -1;
  // CompareEnum is a template and can't be passed on by itself; the generic lambda gives
  // CompareNullable one callable that fits each of the enum types below.
  const auto byEnum = [](auto a, auto b) { return CompareEnum(a, b); };
  const auto byArrow = [](const TLineArrow& a, const TLineArrow& b) { return a.CompareTo(b); };
  if (int c = CompareNullable(Width, other->Width,
                              [](int32_t a, int32_t b) { return CompareToValues(a, b); });
      c != 0) {
    return c;
  }
  if (int c = CompareNullable(PenAlign, other->PenAlign, byEnum); c != 0) return c;
  if (int c = CompareNullable(LineCap, other->LineCap, byEnum); c != 0) return c;
  if (int c = CompareNullable(CompoundLineType, other->CompoundLineType, byEnum); c != 0) return c;
  if (int c = CompareNullable(Dashing, other->Dashing, byEnum); c != 0) return c;
  if (int c = CompareNullable(Join, other->Join, byEnum); c != 0) return c;
  if (int c = CompareNullable(HeadArrow, other->HeadArrow, byArrow); c != 0) return c;
  if (int c = CompareNullable(TailArrow, other->TailArrow, byArrow); c != 0) return c;
  // A missing fill sorts after a present one, the reverse of the optional fields above. The
  // opposite case agrees with this: a present fill compared with null fails its cast and gives -1.
  if (!Fill) {
    if (other->Fill) return 1;
  } else if (int c = Fill->CompareTo(other->Fill.get()); c != 0) {
    return c;
  }
  // The extra strings are the last tie-breaker, so a result of 0 means that they match as well.
  return VzUtils::CompareArray(FExtra, other->FExtra);
}

int32_t TLineStyle::GetHashCode() const {
  // An absent arrow hashes like the all-zero record, not like GetNone.
  constexpr TLineArrow kZeroArrow{TArrowStyle::None, TArrowLen::Small, TArrowWidth::Small};
  // The extra strings are not hashed, so lines that differ only in them share a hash and are told
  // apart by Equals. Absent fields count as 0, as does a missing fill.
  return HashCoder::GetHashObj(
      {Width.value_or(0), EnumOrZero(PenAlign), EnumOrZero(LineCap), EnumOrZero(CompoundLineType),
       EnumOrZero(Dashing), EnumOrZero(Join), HeadArrow.value_or(kZeroArrow).GetHashCode(),
       TailArrow.value_or(kZeroArrow).GetHashCode(), Fill ? Fill->GetHashCode() : 0});
}
