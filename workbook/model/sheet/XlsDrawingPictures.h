#pragma once
// The pictures of a sheet's drawing and the picture store of the workbook's drawing group, read
// from their drawing data so that writers of other formats can state them: where each picture
// lies (the cells of its corners and the offsets inside them), what it is called, and the image
// of the store entry it shows, with its kind. A read-only view; the records stay the model's.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsHyperlinkInfo.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

/// One shape of a sheet's drawing: anchored to cells, or a member of a group (then placed by its
/// box in the group's units).
struct TDrawingShapeInfo {
  uint32_t ShapeId = 0;
  /// The OfficeArt shape kind (1 rectangle, 2 rounded rectangle, 3 ellipse, 75 picture frame,
  /// 202 text box, ...).
  uint32_t ShapeType = 0;
  /// The id and kind of the OBJ record that completes the shape (kind 2 rectangle, 3 oval,
  /// 6 text box, 8 picture, 0x19 comment, 0x1E drawing shape, ...); -1 without one.
  int32_t ObjectId = -1;
  int32_t ObjectKind = -1;
  UString Name;
  UString Description;
  /// Where a click on the shape leads (its target, location and tooltip; no range): no target
  /// and no location when it has no link or one whose data does not read.
  THyperlinkInfo Link;
  /// The text of the object's TXO record; empty without one.
  UString Text;
  /// Its formatting runs: where each starts in Text and the workbook font it is in.
  std::vector<std::pair<int32_t, int32_t>> TextRuns;
  /// The formula tokens (BIFF8) of the cell the TXO record takes the text from; empty without one.
  TBytes TextLink;
  /// The formula tokens (BIFF8) of the macro the object's OBJ record names; empty without one.
  TBytes Macro;
  /// The corners: 0-based column and row, and the offsets inside those cells (1/1024 of the
  /// column's width, 1/256 of the row's height).
  int32_t Col1 = 0, Dx1 = 0, Row1 = 0, Dy1 = 0, Col2 = 0, Dx2 = 0, Row2 = 0, Dy2 = 0;
  /// The anchor's flags: 0 moves and sizes with its cells, 2 moves only, 3 neither.
  int32_t AnchorFlags = 0;
  /// A header or footer picture's size as its drawing sets it, in pixels (96 to the inch); 0
  /// when it sets none (the picture then shows at its image's own size) or an unusable one.
  int32_t HeaderWidthPx = 0, HeaderHeightPx = 0;
  /// The picture store entry it shows (1-based); 0 for none.
  uint32_t BlipIndex = 0;
  /// A picture's file name property and the flags saying what it names (Escher's
  /// kPictureNameIsFile and the others); a linked picture's name is the file it shows.
  UString PictureFileName;
  uint32_t PictureFileFlags = 0;
  /// Whether the picture shows a file outside the workbook: its flags link it to the file its
  /// name gives (a path, or a URL by kPictureNameIsUrl). It may hold a copy in the store too.
  bool IsLinkedPicture() const {
    return (PictureFileFlags & Escher::kPictureLinkedToFile) != 0 && !PictureFileName.empty();
  }
  /// What is cut off a picture's image from its left, top, right and bottom, as 16.16 fractions
  /// of the image (a negative one widens it by empty space).
  std::array<int32_t, 4> Crop{};
  /// A picture's colour changes: its contrast (16.16 factor: below 0x10000 less, above more),
  /// brightness (+-0x8000 the whole change either way), and whether it is shown in greys or in
  /// black and white.
  int32_t PictureContrast = 0x10000;
  int32_t PictureBrightness = 0;
  bool PictureGrey = false;
  bool PictureBlackAndWhite = false;
  /// The colour of a picture's image shown transparent (RGB, 0xRRGGBB); -1 for none, or one
  /// given as another kind of colour.
  int64_t PictureTransparent = -1;
  /// Fill and line colours given as RGB (0xRRGGBB); -1 when the shape gives none so, or
  /// another kind of colour.
  int64_t FillColor = -1;
  int64_t LineColor = -1;
  bool NoFill = false;
  bool NoLine = false;
  /// The shape is not shown (its Boolean property says so).
  bool Hidden = false;
  /// Locked with the sheet, and printed with it, as the flags of its OBJ record say (not printed
  /// either where its Boolean properties say it does not print).
  bool Locked = true;
  bool Printed = true;
  /// The text's direction: 0 across, 1 letters stacked one under the other, 2 turned a quarter
  /// counter-clockwise, 3 a quarter clockwise; the TXO record's, else the shape's text flow.
  int32_t TextOrientation = 0;
  /// The fill's kind (0 solid, 1 pattern, 2 texture, 3 picture, 4 to 8 gradients), its second
  /// colour (a gradient's last, a pattern's background; RGB as FillColor), the store entry a
  /// pattern, texture or picture fill shows (1-based; 0 none), a gradient's angle (16.16 degrees)
  /// and the box it spreads from (16.16 fractions: left, top, right, bottom), and its colours at
  /// their positions when it gives them all (RGB, -1 for another kind of colour; 16.16).
  uint32_t FillType = 0;
  int64_t FillBackColor = -1;
  uint32_t FillBlip = 0;
  int32_t FillAngle = 0;
  std::array<int32_t, 4> FillToBox{};
  std::vector<std::pair<int64_t, int32_t>> ShadeColors;
  /// A gradient's focus (percent, -100 to 100) and the fill's opacity (16.16, 0x10000 whole).
  int32_t FillFocus = 0;
  uint32_t FillOpacity = 0x10000;
  /// The opacity of a gradient's second colour (16.16).
  uint32_t FillBackOpacity = 0x10000;
  /// The line's dash: 0 solid, 1 to 10 the records' dashes (short dash, short dot, ... long dash
  /// dot dot).
  int32_t LineDashing = 0;
  /// The line drawn as one (0), or two or three side by side (1 double, 2 thick then thin, 3 thin
  /// then thick, 4 triple); its corners bevelled (0), mitred (1) or rounded (2, the default).
  int32_t LineStyle = 0;
  int32_t LineJoin = 2;
  /// A shadow: whether there is one (and whether it lies behind the shape only), its colour
  /// (RGB; -1 when given another way; black when not given), its offset in EMU either way and
  /// its opacity (16.16).
  bool Shadowed = false;
  bool ShadowObscured = false;
  int64_t ShadowColor = 0;
  int32_t ShadowOffsetX = 25400, ShadowOffsetY = 25400;
  uint32_t ShadowOpacity = 0x10000;
  /// The shadow's kind: 0 offset, 1 double, 2 perspective, 3 of the shape, 4 of the drawing,
  /// 5 embossed. A double or embossed one's second colour (RGB; -1 when not given as one), a
  /// double one's second offset (EMU); a perspective one's matrix (16.16: scale X to X, Y to
  /// X, X to Y, Y to Y, perspective X and Y) and the point it is drawn from (16.16 of the shape).
  int32_t ShadowType = 0;
  int64_t ShadowHighlight = -1;
  int32_t ShadowSecondOffsetX = 0, ShadowSecondOffsetY = 0;
  std::array<int32_t, 6> ShadowMatrix = {0x10000, 0, 0, 0x10000, 0, 0};
  int32_t ShadowOriginX = 0, ShadowOriginY = 0;
  /// The text's margins in EMU (left, top, right, bottom), and whether the program sets them
  /// instead.
  std::array<int32_t, 4> TextMargins = {91440, 45720, 91440, 45720};
  bool AutoTextMargins = false;
  /// How the text sits in the box: wrapped (0, square) or not (2), anchored (0 top, 1 middle,
  /// 2 bottom, 3 to 5 the same centred across), and the shape grown to fit its text.
  int32_t TextWrap = 0;
  int32_t TextAnchor = 0;
  bool FitShapeToText = false;
  /// What the shape locks against, as its protection property holds it (bits 0 to 9: grouping,
  /// handles, text, points, crop, selection, moving, aspect, turning, ungrouping; each counts
  /// where the bit 16 above it is set); 0 when it gives none.
  uint32_t Protection = 0;
  /// The properties above that say how the shape is drawn (text margins and flags, fill, line,
  /// shadow) as the records hold them, for a copy of its look in another box: (id, value), and
  /// those whose data follows the table (id, data). Pictures of the store they show are left
  /// out (FillBlip names the fill's).
  std::vector<std::pair<uint16_t, uint32_t>> LookProperties;
  std::vector<std::pair<uint16_t, TBytes>> LookComplexProperties;
  /// Mirrored left to right, top to bottom (a line from bottom left to top right is flipped).
  bool FlipH = false;
  bool FlipV = false;
  /// Turned clockwise about its centre, in 16.16 fixed-point degrees.
  int32_t Rotation = 0;
  /// The line's width in EMU; 0 when the shape gives none (the thinnest line).
  int32_t LineWidth = 0;
  /// Arrowheads at a line's start and end: 0 none, 1 triangle, 2 stealth, 3 diamond, 4 oval,
  /// 5 open.
  int32_t StartArrow = 0;
  int32_t EndArrow = 0;
  /// The arrowheads' widths and lengths: 0 small, 1 medium, 2 large.
  int32_t StartArrowWidth = 1, StartArrowLength = 1;
  int32_t EndArrowWidth = 1, EndArrowLength = 1;
  /// A free form's path: the box its vertices are given in, the vertices, and the segments as
  /// stored (kind in the top 3 bits, count below); without segments the vertices are one line.
  int32_t GeoLeft = 0, GeoTop = 0, GeoRight = 21600, GeoBottom = 21600;
  std::vector<std::pair<int32_t, int32_t>> Vertices;
  std::vector<uint16_t> Segments;
  /// A text effect's (WordArt's) text, font, size (points, 16.16 fixed point), alignment
  /// (0 stretched, 1 centred, 2 left, 3 right, 4 letters spread, 5 words spread), weight,
  /// slant, underline, strike-through, small capitals and letters stacked one under the other;
  /// the shape's kind gives how the text is bent.
  UString EffectText;
  UString EffectFont;
  uint32_t EffectSize = 36u << 16;
  int32_t EffectAlign = 1;
  bool EffectBold = false;
  bool EffectItalic = false;
  bool EffectUnderline = false;
  bool EffectStrike = false;
  bool EffectSmallCaps = false;
  bool EffectVertical = false;
  /// The shape's adjust values (the handles of its outline, in its 21600 x 21600 coordinates);
  /// bit i of AdjustGiven is set when the shape gives value i, else the kind's default stands.
  std::array<int32_t, 10> Adjust{};
  uint32_t AdjustGiven = 0;
  /// A group: the box its members' boxes are given in, and the members in drawing order.
  bool IsGroup = false;
  int32_t GroupLeft = 0, GroupTop = 0, GroupRight = 0, GroupBottom = 0;
  std::vector<TDrawingShapeInfo> Children;
  /// A group member: its box in the group's units.
  int32_t ChildLeft = 0, ChildTop = 0, ChildRight = 0, ChildBottom = 0;
};
using TDrawingPictureInfo = TDrawingShapeInfo;

/// The image of one picture store entry, as stored.
struct TPictureStoreEntry {
  /// The blip kind: 0xF01A EMF, 0xF01B WMF, 0xF01C PICT, 0xF01D and 0xF02A JPEG, 0xF01E PNG,
  /// 0xF01F DIB, 0xF029 TIFF; 0 for an entry without an image (or one that cannot be read).
  uint32_t BlipType = 0;
  /// The image bytes: the file of a bitmap kind; for the metafile kinds the metafile, deflated
  /// when Compressed (then UncompressedSize tells its size).
  TBytes Image;
  bool Compressed = false;
  uint32_t UncompressedSize = 0;
  /// Metafiles: the frame in the metafile's own units and its size in EMU.
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t WidthEmu = 0, HeightEmu = 0;
};

/// What an OBJ record's common data (its first sub-record) says: the object's kind, id and
/// flags (locked, printed, ...; 0 when the data stops before them).
struct TObjectCommonData {
  int32_t Kind = -1;
  int32_t Id = -1;
  int32_t Flags = 0;
};

/// One sub-record of an OBJ record: its kind and where its body lies in the record's data.
struct TObjSubRecord {
  int32_t Kind = 0;
  /// The first byte after the kind and size, and one past the last byte.
  int32_t Body = 0;
  int32_t End = 0;
};

struct TDrawingPictureReader {
  static constexpr int32_t kMaxGroupDepth = 16;
  /// The kind and id of an OBJ record, read from the common data it opens with; nullopt when the
  /// record is too short for them or opens with another sub-record. Never raises.
  static std::optional<TObjectCommonData> ObjectCommonData(const TxBaseRecord& obj);
  /// The sub-records of `obj` in order, up to the end sub-record; one that runs past the record
  /// ends the walk. A list's data runs to the end of the record whatever its size says. Never
  /// raises.
  static std::vector<TObjSubRecord> SubRecords(const TxBaseRecord& obj);
  /// The tokens of the formula whose head (token byte count, 4 unused bytes) lies at `head` of
  /// `obj`, inside the record up to `end`; empty when it runs past.
  static TBytes FormulaTokens(const TxBaseRecord& obj, int32_t head, int32_t end);
  /// The tokens of the macro formula of `obj` (its macro sub-record); empty without one.
  static TBytes MacroTokens(const TxBaseRecord& obj);
  /// The OBJ records of the sheet's own drawing (SheetObjects) by object id; of two with one
  /// id, the first.
  static std::unordered_map<int32_t, const TxBaseRecord*> ObjectsById(const TDrawing& drawing);
  /// The shapes of `drawing` that are anchored to cells, in drawing order, each with the OBJ
  /// record that completes it (shapes' client data come in drawing order, the sheet's OBJ
  /// records in record order; embedded charts' are left out) and that object's text. A group
  /// holds its members (groups nest at most kMaxGroupDepth deep; deeper members are left out).
  /// Empty for drawing data that cannot be walked. Never raises.
  static std::vector<TDrawingShapeInfo> ReadShapes(const TDrawing& drawing);
  /// The OBJ records of the sheet's own shapes (embedded charts' left out), in record order.
  static std::vector<const TxBaseRecord*> SheetObjects(const TDrawing& drawing);
  /// The picture shapes among them: picture frames showing an entry of the store.
  static std::vector<TDrawingShapeInfo> ReadPictures(const TDrawing& drawing);
  /// The pictures of a sheet's headers and footers (its HFPICTURE drawing): picture frames that
  /// show an entry of the header pictures' store and carry a name, which says where they stand
  /// ("CH": the centre of the header, ...); they have no cells, and their anchor gives the size
  /// set for them. Drawing order. Never raises.
  static std::vector<TDrawingShapeInfo> ReadHeaderPictures(const TDrawing& headerImages);
  /// The entries of the picture store in the drawing-group records (with `headerImages`, the
  /// HFPICTURE records of the header and footer pictures' group), in store order (entry i is
  /// picture i + 1). Empty without a store. Never raises.
  static std::vector<TPictureStoreEntry> ReadStore(const TMiscRecordList& groupRecords,
                                                   bool headerImages = false);
  /// The fill, line and other properties an OfficeArt property record (OPT, header included:
  /// what TDrawing::PropertyRecord makes, or a chart's GELFRAME holds) gives, read into `info`
  /// as a shape's are. Other records and what lies past the bytes are passed over. Never raises.
  static void ReadProperties(std::span<const uint8_t> record, TDrawingShapeInfo& info);

 private:
  static std::vector<TDrawingShapeInfo> ReadShapes(const TDrawing& drawing, bool cellsOnly);
};
