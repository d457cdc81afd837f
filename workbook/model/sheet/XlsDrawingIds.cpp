// The ids of a sheet's drawing and their booking in the workbook's drawing group: a copied
// drawing takes new ids, a drawing that goes gives them back, and a new shape takes the next id.

#include <algorithm>
#include <map>

#include "workbook/core/UIColor.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzText.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/model/globals/XlsSheetInfo.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsOptionRecords.h"
#include "workbook/model/records/XlsRecordIds.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsSheetObjects.h"

namespace {

constexpr int32_t kErrEscher = 25;  // "Error processing Escher record"

// Shape properties whose value is another shape's id: the next box of a text chain, a master.
constexpr uint32_t kPropNextTextShape = 0x0138;
constexpr uint32_t kPropMasterShape = 0x0301;
constexpr uint32_t kPropIsPicture = 0x4000;  // the value is a 1-based picture of the store
constexpr uint32_t kPropComplex = 0x8000;    // the value is a length of data after the table

/// Where the ids of a drawing lie in its data.
struct TDrawingIdFields {
  int64_t DgPos = -1;  // the FDG header: the drawing id is its instance
  uint32_t DrawingId = 0;
  uint32_t Shapes = 0;
  std::vector<int64_t> ShapeAt;     // each shape's own id
  std::vector<int64_t> ShapeRefAt;  // rules and properties naming a shape
  std::vector<uint32_t> Pictures;   // pictures of the store the shapes use, once per use
  std::vector<int64_t> PictureAt;   // where each of those uses names its picture
  int64_t SolverPos = -1;           // the container of the rules, after the shapes
  /// Each rule tying shapes together: where its record starts, its size and where the ids of
  /// the shapes it names lie.
  struct TRule {
    int64_t Pos = 0, Size = 0;
    std::vector<int64_t> ShapesAt;
  };
  std::vector<TRule> Rules;
};

/// Without `needDg`, `s` may be a part of a drawing (a shape's container) without its FDG.
template <class TStream>
bool ReadDrawingIds(const TStream& s, TDrawingIdFields& f, bool needDg = true) {
  const auto rule = [&](const TEscherHeader& h, std::initializer_list<int64_t> shapesAt) {
    f.Rules.push_back({h.Pos, Escher::kHeaderSize + h.Length, {}});
    for (const int64_t at : shapesAt) {
      f.ShapeRefAt.push_back(at);
      f.Rules.back().ShapesAt.push_back(at);
    }
  };
  const bool whole = WalkEscher(s, [&](const TEscherHeader& h) {
    if (h.IsContainer()) {
      if (h.Type == Escher::kSolverContainer && f.SolverPos < 0) f.SolverPos = h.Pos;
      return;
    }
    switch (h.Type) {
      case Escher::kDg:
        if (f.DgPos < 0 && h.Length >= 8) {
          f.DgPos = h.Pos;
          f.DrawingId = h.Instance;
          f.Shapes = s.Read(h.Body(), 4);
        }
        break;
      case Escher::kSp:
        if (h.Length >= 4) f.ShapeAt.push_back(h.Body());
        break;
      case Escher::kConnectorRule:  // rule id, then the two shapes joined and the connector
        if (h.Length >= 16) rule(h, {h.Body() + 4, h.Body() + 8, h.Body() + 12});
        break;
      case Escher::kArcRule:  // rule id, then the shape
      case Escher::kCalloutRule:
        if (h.Length >= 8) rule(h, {h.Body() + 4});
        break;
      case Escher::kOpt:
      case Escher::kTertiaryOpt: {
        const int64_t count = std::min<int64_t>(h.Instance, h.Length / 6);
        for (int64_t i = 0; i < count; ++i) {
          const int64_t at = h.Body() + 6 * i;
          const uint32_t opid = s.Read(at, 2);
          if ((opid & kPropComplex) != 0) continue;
          const uint32_t pid = opid & 0x3FFF;
          if ((opid & kPropIsPicture) != 0) {
            f.Pictures.push_back(s.Read(at + 2, 4));
            f.PictureAt.push_back(at + 2);
          } else if (pid == kPropNextTextShape || pid == kPropMasterShape)
            f.ShapeRefAt.push_back(at + 2);
        }
        break;
      }
      default:
        break;
    }
  });
  return whole && (!needDg || f.DgPos >= 0);
}

TMiscRecordList& GroupRecords(TWorkbookGlobals& globals, bool headerImages) {
  return headerImages ? globals.HeaderImageGroup : globals.DrawingGroup;
}

/// Reads the ids of a drawing's data and the id table of its group's data (`group`). XLS error 25
/// when either cannot be read.
void ReadIdsAndTable(const TEscherStream& stream, const TMiscRecordList& groupRecords,
                     bool headerImages, TDrawingIdFields& f, TBytes& group,
                     TDrawingGroupTable& table) {
  if (!ReadDrawingIds(stream, f)) XlsMessages::ThrowException(kErrEscher);
  group = ReadDrawingGroupData(groupRecords, headerImages);
  if (!table.Read(group)) XlsMessages::ThrowException(kErrEscher);
}

}  // namespace

int32_t TDrawing::DrawingId() const {
  TDrawingIdFields f;
  if (!ReadDrawingIds(DrawingStream(), f)) return -1;
  return static_cast<int32_t>(f.DrawingId);
}

std::vector<uint32_t> TDrawing::ShapeIds() const {
  const TEscherStream stream = DrawingStream();
  TDrawingIdFields f;
  std::vector<uint32_t> ids;
  if (!ReadDrawingIds(stream, f)) return ids;
  for (const int64_t at : f.ShapeAt) ids.push_back(stream.Read(at, 4));
  return ids;
}

void TDrawing::CopyFrom(const TSheetObjectRecords& source, TSheetInfo* sheetInfo) {
  TSheetObjectRecords::CopyFrom(source, sheetInfo);
  if (const auto* drawing = dynamic_cast<const TDrawing*>(&source)) {
    savedCoords_ = drawing->savedCoords_;
    sheet_ = drawing->sheet_;
    references_ = drawing->references_;
  }
  if (&source == this || !sheetInfo || !sheetInfo->DestGlobals) return;
  // Pictures and fonts are named by their place in the tables of the drawing's workbook.
  if (sheetInfo->DiffWorkbook() && sheetInfo->SourceGlobals)
    TakePicturesOfCopy(*sheetInfo->SourceGlobals, *sheetInfo->DestGlobals);
  FixCopiedFonts(*sheetInfo);
  GiveNewIds(*sheetInfo->DestGlobals);
}

void TDrawing::CheckCopyBetweenWorkbooks(const TSheetInfo& sheetInfo) const {
  if (records_.empty() || !sheetInfo.DiffWorkbook() || !sheetInfo.SourceGlobals) return;
  const auto refuse = [] {
    XlsMessages::ThrowException(26, {UString(u"drawing objects copied from another workbook")});
  };
  // Every embedded chart's records must end where they begin: they travel whole.
  int32_t nested = 0;
  for (const auto& r : records_) {
    if (r->Get_GetId() == BiffId::kBof) ++nested;
    if (r->Get_GetId() == BiffId::kEof && --nested < 0) refuse();
  }
  if (nested != 0) refuse();
  TDrawingIdFields f;
  if (!ReadDrawingIds(DrawingStream(), f)) refuse();
  const TBytes group =
      ReadDrawingGroupData(GroupRecords(*sheetInfo.SourceGlobals, headerImages_), headerImages_);
  for (const uint32_t picture : f.Pictures)
    if (PictureStoreEntry(group, picture).empty()) refuse();
  if (!FormulasCanFollow(*this)) refuse();
  // Reads every formula without changing one: the copy's own are rewritten once it is made.
  TSheetObjectRecords scratch;
  scratch.CopyFrom(*this, nullptr);
  EditFormulas(
      scratch, [&](TParsedTokenList& tokens) { sheetInfo.CheckCopyTokens(tokens); }, false);
}

namespace {

// The records of a chart sheet as a drawing: its chart with the shapes drawn over it, without
// the sheet's own EOF that closes them.
void ChartSheetAsDrawing(const TSheetObjectRecords& records, TDrawing& drawing) {
  drawing.CopyFrom(records, nullptr);
  if (!drawing.IsEmpty() && drawing.Get_Item(drawing.Get_Count() - 1)->Get_GetId() == BiffId::kEof)
    drawing.RemoveAt(drawing.Get_Count() - 1);
}

}  // namespace

void TDrawing::CheckChartSheetCopy(const TSheetObjectRecords& records,
                                   const TSheetInfo& sheetInfo) {
  if (!sheetInfo.DiffWorkbook()) return;
  TDrawing chart;
  ChartSheetAsDrawing(records, chart);
  if (chart.DrawingStream().Size() > 0) {
    chart.CheckCopyBetweenWorkbooks(sheetInfo);
    return;
  }
  // A chart without shapes over it: only its series' formulas must be made the destination's.
  if (!FormulasCanFollow(chart))
    XlsMessages::ThrowException(26, {UString(u"chart sheets whose formulas cannot be read")});
  EditFormulas(
      chart, [&](TParsedTokenList& tokens) { sheetInfo.CheckCopyTokens(tokens); }, false);
}

void TDrawing::CopyChartSheetRecords(const TSheetObjectRecords& source, TSheetObjectRecords& dest,
                                     TSheetInfo& sheetInfo) {
  // The chart's fonts and formats, and the shapes drawn over it with their pictures and ids,
  // are taken as a drawing's are; the series' formulas follow with the sheet's.
  TDrawing chart;
  chart.CopyFrom(source, &sheetInfo);
  dest.Clear();
  for (auto& record : chart.TakeAll()) dest.Add(std::move(record));
}

void TDrawing::GiveNewIds(TWorkbookGlobals& globals) {
  TEscherStream stream = DrawingStream();
  if (stream.Size() == 0) return;
  TDrawingIdFields f;
  TMiscRecordList& groupRecords = GroupRecords(globals, headerImages_);
  TBytes group;
  TDrawingGroupTable table;
  ReadIdsAndTable(stream, groupRecords, headerImages_, f, group, table);
  const uint32_t drawingId = std::max(table.LargestDrawingId(), f.DrawingId) + 1;
  if (drawingId > Escher::kMaxDrawingId) XlsMessages::ThrowException(kErrEscher);

  // Each cluster of ids the source uses gets a new cluster of the copy, and every id keeps its
  // place inside its cluster.
  std::map<uint32_t, uint32_t> newIds;
  std::map<uint32_t, size_t> clusterOf;  // source cluster -> entry of the table
  uint32_t largest = 0;
  for (const int64_t at : f.ShapeAt) {
    const uint32_t old = stream.Read(at, 4);
    const auto [it, added] =
        clusterOf.try_emplace(old / Escher::kClusterSize, table.Clusters.size());
    if (added) table.Clusters.push_back({drawingId, 0});
    const uint64_t fresh =
        (static_cast<uint64_t>(it->second) + 1) * Escher::kClusterSize + old % Escher::kClusterSize;
    if (fresh > Escher::kMaxShapeId) XlsMessages::ThrowException(kErrEscher);
    auto& cluster = table.Clusters[it->second];
    cluster.NextId = std::max(cluster.NextId, old % Escher::kClusterSize + 1);
    newIds[old] = static_cast<uint32_t>(fresh);
    largest = std::max(largest, static_cast<uint32_t>(fresh));
  }
  auto renumber = [&](int64_t at) {
    const auto it = newIds.find(stream.Read(at, 4));
    if (it != newIds.end()) stream.Write(at, 4, it->second);
  };
  stream.Write(f.DgPos, 2, (stream.Read(f.DgPos, 2) & 0x000F) | (drawingId << 4));
  // The last id the drawing gave.
  const int64_t lastId = f.DgPos + Escher::kHeaderSize + 4;
  if (newIds.count(stream.Read(lastId, 4)) != 0)
    renumber(lastId);
  else if (largest > 0)
    stream.Write(lastId, 4, largest);
  for (const int64_t at : f.ShapeAt) renumber(at);
  for (const int64_t at : f.ShapeRefAt) renumber(at);

  if (largest > 0) table.MaxShapeId = std::max(table.MaxShapeId, largest + 1);
  table.ShapesSaved = static_cast<uint32_t>(
      std::min<uint64_t>(static_cast<uint64_t>(table.ShapesSaved) + f.Shapes, 0xFFFFFFFF));
  table.DrawingsSaved += 1;
  for (const uint32_t picture : f.Pictures) table.AddPictureRefs(group, picture, 1);
  table.Write(group);
  WriteDrawingGroupData(groupRecords, headerImages_, group);
}

void TDrawing::ReleaseIds(TWorkbookGlobals& globals) const {
  TDrawingIdFields f;
  if (!ReadDrawingIds(DrawingStream(), f)) return;
  TMiscRecordList& groupRecords = GroupRecords(globals, headerImages_);
  TBytes group = ReadDrawingGroupData(groupRecords, headerImages_);
  TDrawingGroupTable table;
  if (!table.Read(group)) return;
  // A freed cluster keeps its place: the clusters after it still number the ids of theirs.
  for (auto& cluster : table.Clusters)
    if (cluster.DrawingId == f.DrawingId) cluster = {};
  table.ShapesSaved -= std::min(table.ShapesSaved, f.Shapes);
  if (table.DrawingsSaved > 0) table.DrawingsSaved -= 1;
  for (const uint32_t picture : f.Pictures) table.AddPictureRefs(group, picture, -1);
  table.Write(group);
  WriteDrawingGroupData(groupRecords, headerImages_, group);
}

void TDrawing::DropUnusedPictures(TMiscRecordList& groupRecords, bool headerImages,
                                  const std::vector<TDrawing*>& drawings) {
  TBytes group = ReadDrawingGroupData(groupRecords, headerImages);
  TDrawingGroupTable table;
  if (group.empty() || !table.Read(group)) return;
  std::vector<uint32_t> uses(table.PictureRefCounts.size(), 0);
  std::vector<std::pair<TEscherStream, std::vector<int64_t>>> shown;
  for (TDrawing* drawing : drawings) {
    TEscherStream stream = drawing->DrawingStream();
    if (stream.Size() == 0) continue;
    TDrawingIdFields f;
    // A drawing that cannot be read may show any picture.
    if (!ReadDrawingIds(stream, f)) return;
    for (const uint32_t picture : f.Pictures)
      if (picture >= 1 && picture <= uses.size()) ++uses[picture - 1];
    shown.emplace_back(std::move(stream), std::move(f.PictureAt));
  }
  const std::vector<uint32_t> newIndex = RemoveUnusedPictures(group, uses);
  if (newIndex.empty()) return;
  for (auto& [stream, places] : shown) {
    for (const int64_t at : places) {
      const uint32_t old = stream.Read(at, 4);
      if (old >= 1 && old <= newIndex.size()) stream.Write(at, 4, newIndex[old - 1]);
    }
  }
  WriteDrawingGroupData(groupRecords, headerImages, group);
}

namespace {

constexpr int32_t kErrUnsupportedDrawing = 30;  // "The file has an unsupported drawing record"
constexpr uint32_t kShapeIsGroup = 0x0001;      // FSP flags: a group,
constexpr uint32_t kShapeIsPatriarch = 0x0004;  // the drawing's outer group,
constexpr uint32_t kShapeHasAnchor = 0x0200;    // a shape with an anchor
constexpr uint32_t kShapeHasType = 0x0800;      // and a shape type
constexpr uint32_t kShapeIsChild = 0x0002;      // a group's member
// Flags a new shape may set of its own: mirrored either way, a connector.
constexpr uint32_t kShapeFreeFlags = 0x0040 | 0x0080 | 0x0100;
constexpr uint16_t kObjCommon = 0x0015;     // OBJ sub-record: kind, id and flags
constexpr int32_t kCommentObject = 0x0019;  // OBJ kind: a cell comment's box
constexpr int32_t kObjFlags = 0x6011;       // locked, printed, automatic fill and line
constexpr size_t kObjCommonSize = 0x12;
constexpr int64_t kAnchorBytes = 18;  // flags, then column, offset, row, offset of each corner

// An autofilter's drop-down arrow, as spreadsheets write it: a form-control shape over the
// header cell that keeps its place, with an OBJ record of a drop-down list of the autofilter kind.
constexpr int32_t kControlShape = 0x00C9;      // OfficeArt shape type of a form control
constexpr int32_t kArrowAnchorFlags = 0x0001;  // keeps its place when cells move
constexpr int32_t kDropDownObject = 0x0014;    // OBJ kind: a drop-down list
constexpr int32_t kArrowObjectFlags = 0x2101;  // locked, drawn by the program itself
constexpr uint16_t kObjScrollData = 0x000C;    // OBJ sub-record: scroll settings (none here)
constexpr uint16_t kObjListData = 0x0013;      // OBJ sub-record: the list's formula and kind
constexpr int32_t kAutoFilterList = 0x03;      // the list's kind: an autofilter's drop-down
// The arrow's shape properties: locked against grouping, text fitted to the shape, no fill hit
// test, no line, and the flags of a shape that is not printed.
constexpr std::pair<uint16_t, uint32_t> kArrowProperties[] = {{0x007F, 0x01040104},
                                                              {0x00BF, 0x00080008},
                                                              {0x01BF, 0x00010000},
                                                              {0x01FF, 0x00080000},
                                                              {0x03BF, 0x000A0000}};

void PutLe(TBytes& out, uint32_t value, int bytes) {
  const TBytes le = bytes == 2 ? BitConverter::GetBytes(static_cast<int16_t>(value & 0xFFFF))
                               : BitConverter::GetBytes(static_cast<int32_t>(value));
  out.insert(out.end(), le.begin(), le.end());
}

TBytes ArtRecord(uint32_t version, uint32_t instance, uint32_t type, const TBytes& body) {
  TBytes out;
  PutLe(out, version | (instance << 4), 2);
  PutLe(out, type, 2);
  PutLe(out, static_cast<uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TBytes Join(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

/// The data of a new drawing group: the id table and the default fill and line colours and the
/// colours of the menus that spreadsheets write with it.
TBytes NewDrawingGroupData() {
  TBytes table, colours, menus;
  for (const uint32_t v : {0u, 1u, 0u, 0u}) PutLe(table, v, 4);
  for (const auto& [pid, value] :
       {std::pair{0x00BFu, 0x00080008u}, {0x0181u, 0x08000041u}, {0x01C0u, 0x08000040u}}) {
    PutLe(colours, pid, 2);
    PutLe(colours, value, 4);
  }
  for (const uint32_t v : {0x0800000Du, 0x0800000Cu, 0x08000017u, 0x100000F7u}) PutLe(menus, v, 4);
  return ArtRecord(0x0F, 0, Escher::kDggContainer,
                   Join({ArtRecord(0, 0, Escher::kDgg, table),
                         ArtRecord(3, 3, Escher::kOpt, colours), ArtRecord(0, 4, 0xF11E, menus)}));
}

/// The property table of a shape: the simple properties and the complex ones in the order of
/// their ids, the complex ones' data after the table in that order.
TBytes PropertyTable(const std::vector<std::pair<uint16_t, uint32_t>>& simple,
                     const std::vector<std::pair<uint16_t, TBytes>>& complex, uint32_t& count) {
  constexpr uint16_t kComplex = 0x8000;
  struct TEntry {
    uint16_t Id;
    uint32_t Value;
    const TBytes* Data;
  };
  std::vector<TEntry> entries;
  entries.reserve(simple.size() + complex.size());
  for (const auto& [pid, value] : simple) entries.push_back({pid, value, nullptr});
  for (const auto& [pid, data] : complex)
    entries.push_back(
        {static_cast<uint16_t>(pid | kComplex), static_cast<uint32_t>(data.size()), &data});
  std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    return (a.Id & 0x3FFF) < (b.Id & 0x3FFF);
  });
  TBytes table, data;
  for (const TEntry& e : entries) {
    PutLe(table, e.Id, 2);
    PutLe(table, e.Value, 4);
    if (e.Data) data.insert(data.end(), e.Data->begin(), e.Data->end());
  }
  count = static_cast<uint32_t>(entries.size());
  table.insert(table.end(), data.begin(), data.end());
  return table;
}

/// The container of a shape (of a group: the container of the group's own shape, which opens
/// the group's): its type, flags and properties (`properties`: those of `s` with the picture
/// it shows), anchored over its cells (its corners at the top left of the first cell and the
/// top left of the cell after the last, moved by the offsets) or, for a group member, at its
/// box in the group's units.
TBytes ShapeContainer(const TDrawing::TNewShape& s, uint32_t shapeId, bool member,
                      const std::vector<std::pair<uint16_t, uint32_t>>& properties) {
  TBytes sp, anchor;
  PutLe(sp, shapeId, 4);
  PutLe(sp,
        kShapeHasAnchor | (s.IsGroup ? kShapeIsGroup : kShapeHasType) |
            (member ? kShapeIsChild : 0u) | (s.ShapeFlags & kShapeFreeFlags),
        4);
  uint32_t count = 0;
  const TBytes opt = PropertyTable(properties, s.ComplexProperties, count);
  if (member) {
    for (const int32_t v : s.ChildBox) PutLe(anchor, static_cast<uint32_t>(v), 4);
  } else {
    for (const int32_t v : {s.AnchorFlags, s.Cells.Left, s.Offsets.Dx1, s.Cells.Top, s.Offsets.Dy1,
                            s.Cells.Right + 1, s.Offsets.Dx2, s.Cells.Bottom + 1, s.Offsets.Dy2})
      PutLe(anchor, static_cast<uint32_t>(v), 2);
  }
  TBytes box;
  if (s.IsGroup)
    for (const int32_t v : s.GroupBox) PutLe(box, static_cast<uint32_t>(v), 4);
  // The text-box atom closes the shape's container; it travels in a record of its own after the
  // shape's OBJ record.
  return ArtRecord(
      0x0F, 0, Escher::kSpContainer,
      Join({s.IsGroup ? ArtRecord(1, 0, Escher::kSpgr, box) : TBytes(),
            ArtRecord(2, s.IsGroup ? 0 : static_cast<uint32_t>(s.ShapeType), Escher::kSp, sp),
            ArtRecord(3, count, Escher::kOpt, opt),
            ArtRecord(0, 0, member ? Escher::kChildAnchor : Escher::kClientAnchor, anchor),
            ArtRecord(0, 0, Escher::kClientData, {}),
            s.HasText && !s.IsGroup ? ArtRecord(0, 0, Escher::kClientTextbox, {}) : TBytes()}));
}

/// The OBJ record of a shape: its kind, object id and flags, then `tail` (the further
/// sub-records and their end).
TBytes NewObj(int32_t objectType, int32_t objectId, int32_t flags, const TBytes& tail) {
  TBytes obj;
  PutLe(obj, kObjCommon, 2);
  PutLe(obj, kObjCommonSize, 2);
  PutLe(obj, static_cast<uint32_t>(objectType), 2);
  PutLe(obj, static_cast<uint32_t>(objectId), 2);
  PutLe(obj, static_cast<uint32_t>(flags), 2);
  obj.resize(obj.size() + 12, 0);
  obj.insert(obj.end(), tail.begin(), tail.end());
  return obj;
}

/// What follows the common part of an arrow's OBJ record: empty scroll settings, then the list
/// data (no formula, no lines, no selection, the autofilter kind, a simple drop-down of 20 lines
/// and 130 units wide, an empty text) and the end of the sub-records.
TBytes ArrowObjTail() {
  TBytes tail;
  PutLe(tail, kObjScrollData, 2);
  PutLe(tail, 20, 2);
  tail.resize(tail.size() + 20, 0);
  PutLe(tail, kObjListData, 2);
  PutLe(tail, 16, 2);
  for (const uint32_t v : {0u, 0u, 0u, 0x0001u | (kAutoFilterList << 8), 0u, 0x0002u, 20u, 130u})
    PutLe(tail, v, 2);
  tail.resize(tail.size() + 4, 0);
  return tail;
}

/// Whether an OBJ record is an autofilter's drop-down arrow: a drop-down list whose list data
/// says it belongs to an autofilter. Every read is bounded by the record.
bool IsAutoFilterArrow(const TxBaseRecord& obj) {
  const int32_t size = obj.Get_DataSize();
  if (obj.Get_GetId() != BiffId::kObj || size < 8 || obj.GetWord(0) != kObjCommon ||
      obj.GetWord(4) != kDropDownObject)
    return false;
  for (int32_t at = 0; at + 6 <= size;) {
    const int32_t ft = obj.GetWord(at);
    if (ft == 0) return false;
    if (ft == kObjListData) {
      // The list's formula comes first; its flags follow the line count and the selection.
      const int32_t flagsAt = at + 6 + obj.GetWord(at + 4) + 4;
      return flagsAt + 2 <= size && ((obj.GetWord(flagsAt) >> 8) & 0xFF) == kAutoFilterList;
    }
    at += 4 + obj.GetWord(at + 2);
  }
  return false;
}

}  // namespace

int32_t TDrawing::AddAutoShape(TWorkbookGlobals& globals, int32_t shapeType,
                               const TXlsCellRange& cells, int32_t objectType,
                               const TBytes& macro) {
  return AddShapes(globals, {AutoShape(shapeType, cells, objectType, macro)}).front();
}

TDrawing::TNewShape TDrawing::AutoShape(int32_t shapeType, const TXlsCellRange& cells,
                                        int32_t objectType, const TBytes& macro) {
  TNewShape shape;
  shape.ShapeType = shapeType;
  shape.Cells = cells;
  shape.ObjectType = objectType;
  shape.ObjectFlags = kObjFlags;
  shape.ObjectTail = macro;
  shape.ObjectTail.resize(macro.size() + 4, 0);  // the end of the sub-records
  return shape;
}

namespace {

// A comment's box: a text box that keeps its place and size when cells move, filled with the
// tooltip colour and shadowed, hidden until its cell is pointed at unless shown. A box's own look
// (TNoteLook) replaces these properties where it gives them.
constexpr int32_t kTextBoxShape = 0x00CA;
constexpr int32_t kNoteObject = 0x0019;    // OBJ kind: a comment
constexpr uint16_t kObjNoteData = 0x000D;  // OBJ sub-record: the comment's identity
constexpr uint32_t kPropHiddenFlags = 0x03BF;
constexpr uint32_t kHidden = 0x00020002;  // "hidden" used and set
constexpr uint32_t kVisible = 0x00020000;
constexpr std::pair<uint16_t, uint32_t> kNoteProperties[] = {
    {0x0080, 0},          {0x00BF, 0x00080008}, {0x0181, 0x08000050}, {0x0183, 0x08000050},
    {0x01BF, 0x00100010}, {0x023F, 0x00030003}, {0x0201, 0x00000000}};
// TXO: text aligned left and top, locked; each run of the formatting is 8 bytes.
constexpr uint16_t kTxoOptions = 0x0212;
constexpr uint32_t kTxoLocked = 0x0200;

/// A TXO alignment number (1 left or top, 2 centred, 3 right or bottom, 4 justified, 7
/// distributed); others are 1.
uint32_t TxoAlignment(int32_t value) {
  return (value >= 1 && value <= 4) || value == 7 ? static_cast<uint32_t>(value) : 1u;
}

constexpr size_t kTxoRunSize = 8;
constexpr size_t kMaxContinueBody = 8224;

// A picture: a picture frame that moves and sizes with its cells, showing an entry of the
// store, with the OBJ record of a picture of no particular clipboard format.
constexpr int32_t kPictureShape = 0x004B;
constexpr int32_t kPictureObject = 0x0008;
constexpr uint16_t kPropPicture = 0x4104;  // the 1-based store entry shown
constexpr uint16_t kObjClipboardFormat = 0x0007;
constexpr uint16_t kObjPictureFlags = 0x0008;

/// The TXO record of `text` and its continuations: the characters (one byte each when all fit,
/// else UTF-16, cut into records of the largest body), then the formatting runs, each from its
/// first character on in its font, and the run that ends the text. Runs that do not start
/// inside the text or after the run before them are left out; the text always starts with one
/// (font 0 when the first given starts later). The runs' 16-bit byte count holds 8,191 of them
/// with the closing one: the text past the last that fits keeps that one's font.
void TextRecords(UStringView text, const std::vector<std::pair<int32_t, int32_t>>& runs,
                 TBytes& txo, std::vector<TBytes>& continues) {
  std::vector<std::pair<int32_t, int32_t>> kept;
  if (!text.empty()) kept.emplace_back(0, 0);
  for (const auto& [first, font] : runs) {
    if (first < 0 || static_cast<size_t>(first) >= text.size() || font < 0 || font > 0xFFFF)
      continue;
    if (first == kept.back().first) {
      kept.back().second = font;
    } else if (first > kept.back().first) {
      kept.emplace_back(first, font);
    }
  }
  constexpr size_t kMaxRuns = 0xFFFF / kTxoRunSize;
  if (kept.size() > kMaxRuns - 1) kept.resize(kMaxRuns - 1);
  if (!text.empty()) kept.emplace_back(static_cast<int32_t>(text.size()), 0);
  txo.clear();
  PutLe(txo, kTxoOptions, 2);
  txo.resize(txo.size() + 8, 0);
  PutLe(txo, static_cast<uint32_t>(text.size()), 2);
  PutLe(txo, static_cast<uint32_t>(kept.size() * kTxoRunSize), 2);
  txo.resize(txo.size() + 4, 0);
  if (text.empty()) return;
  const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
  const size_t perRecord = (kMaxContinueBody - 1) / (wide ? 2 : 1);
  for (size_t at = 0; at < text.size(); at += perRecord) {
    TBytes piece = {static_cast<uint8_t>(wide ? 1 : 0)};
    for (const char16_t c : text.substr(at, perRecord)) {
      piece.push_back(static_cast<uint8_t>(c));
      if (wide) piece.push_back(static_cast<uint8_t>(c >> 8));
    }
    continues.push_back(std::move(piece));
  }
  const size_t runsPerRecord = kMaxContinueBody / kTxoRunSize;
  for (size_t at = 0; at < kept.size(); at += runsPerRecord) {
    TBytes piece;
    for (size_t i = at; i < std::min(kept.size(), at + runsPerRecord); ++i) {
      PutLe(piece, static_cast<uint32_t>(kept[i].first), 2);
      PutLe(piece, static_cast<uint32_t>(kept[i].second), 2);
      piece.resize(piece.size() + 4, 0);
    }
    continues.push_back(std::move(piece));
  }
}

}  // namespace

TBytes TDrawing::PropertyRecord(const std::vector<std::pair<uint16_t, uint32_t>>& simple,
                                const std::vector<std::pair<uint16_t, TBytes>>& complex) {
  uint32_t count = 0;
  const TBytes table = PropertyTable(simple, complex, count);
  return ArtRecord(3, count, Escher::kOpt, table);
}

TBytes TDrawing::PropertyText(UStringView text) {
  TBytes bytes;
  bytes.reserve(text.size() * 2 + 2);
  for (const char16_t c : text) PutLe(bytes, c, 2);
  PutLe(bytes, 0, 2);
  return bytes;
}

UStringView TDrawing::HeldText(UStringView text) {
  if (text.size() <= kMaxShapeText) return text;
  // A pair of surrogates cut in two would leave half a character.
  const bool pairCut = Char_IsSurrogatePair0(text, static_cast<int32_t>(kMaxShapeText - 1));
  return text.substr(0, pairCut ? kMaxShapeText - 1 : kMaxShapeText);
}

void TDrawing::ShapeText(UStringView text, const std::vector<std::pair<int32_t, int32_t>>& runs,
                         TBytes& txo, std::vector<TBytes>& continues) {
  if (text.size() > kMaxShapeText) XlsMessages::ThrowException(0);
  TextRecords(text, runs, txo, continues);
}

std::vector<int32_t> TDrawing::AddNoteShapes(TWorkbookGlobals& globals,
                                             const std::vector<TNewNote>& notes) {
  std::vector<TNewShape> shapes;
  shapes.reserve(notes.size());
  for (const TNewNote& note : notes) {
    TNewShape shape;
    shape.ShapeType = kTextBoxShape;
    shape.Cells = note.Box;
    shape.Offsets = note.Offsets;
    shape.AnchorFlags = note.Settings.AnchorFlags;
    shape.Properties.assign(std::begin(kNoteProperties), std::end(kNoteProperties));
    if (note.FillColor >= 0)
      for (auto& [pid, value] : shape.Properties)
        // OfficeArt colours hold red in the low byte.
        if (pid == Escher::kPropFillColor)
          value = static_cast<uint32_t>(TUIColor::BgrToRgb(note.FillColor));
    shape.Properties.emplace_back(kPropHiddenFlags, note.Shown ? kVisible : kHidden);
    // The box's own look replaces the note's properties of the same id.
    for (const std::pair<uint16_t, uint32_t>& own : note.Look.Properties) {
      const auto same = std::find_if(shape.Properties.begin(), shape.Properties.end(),
                                     [&](const auto& p) { return p.first == own.first; });
      if (same != shape.Properties.end())
        same->second = own.second;
      else
        shape.Properties.push_back(own);
    }
    std::stable_sort(shape.Properties.begin(), shape.Properties.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    shape.ComplexProperties = note.Look.ComplexProperties;
    shape.PictureEntry = note.Look.FillPicture;
    shape.PictureProperty = Escher::kPropFillPicture;
    shape.ObjectType = kNoteObject;
    shape.ObjectFlags = note.Settings.ObjectFlags;
    // The note's identity (16 bytes, none needed here), not shared, then the end.
    PutLe(shape.ObjectTail, kObjNoteData, 2);
    PutLe(shape.ObjectTail, 22, 2);
    shape.ObjectTail.resize(shape.ObjectTail.size() + 22 + 4, 0);
    shape.HasText = true;
    ShapeText(note.Text, note.Runs, shape.TextData, shape.TextContinues);
    const uint32_t options = (note.Settings.TextLocked ? kTxoLocked : 0u) |
                             TxoAlignment(note.HorizontalAlignment) << 1 |
                             TxoAlignment(note.VerticalAlignment) << 4;
    shape.TextData[0] = static_cast<uint8_t>(options);
    shape.TextData[1] = static_cast<uint8_t>(options >> 8);
    shapes.push_back(std::move(shape));
  }
  return AddShapes(globals, shapes);
}

TDrawing::TNewShape TDrawing::PictureShape(const TNewPicture& picture) {
  TNewShape shape;
  shape.ShapeType = kPictureShape;
  shape.Cells = picture.Cells;
  shape.Offsets = picture.Offsets;
  shape.AnchorFlags = picture.AnchorFlags;
  shape.Properties = {{0x007F, 0x00800080}, {0x03BF, 0x00080000}};
  shape.PictureEntry = picture.Entry;
  shape.PictureProperty = kPropPicture;
  shape.ObjectType = kPictureObject;
  shape.ObjectFlags = kObjFlags;
  shape.ObjectTail = picture.ObjectTail;
  if (shape.ObjectTail.empty())
    for (const uint32_t v : {uint32_t{kObjClipboardFormat}, 2u, 0xFFFFu, uint32_t{kObjPictureFlags},
                             2u, 0x0001u, 0u, 0u})
      PutLe(shape.ObjectTail, v, 2);
  return shape;
}

std::vector<int32_t> TDrawing::AddPictures(TWorkbookGlobals& globals,
                                           const std::vector<TNewPicture>& pictures) {
  if (pictures.empty()) return {};
  std::vector<TNewShape> shapes;
  shapes.reserve(pictures.size());
  for (const TNewPicture& p : pictures) {
    // A picture must show an entry: AddShapes adds shapes without one.
    if (p.Entry.empty()) XlsMessages::ThrowException(kErrEscher);
    shapes.push_back(PictureShape(p));
  }
  return AddShapes(globals, shapes);
}

namespace {

// HFPICTURE heads: the future-record id, 10 bytes no one uses, then whether the record holds a
// sheet's drawing or the group's.
constexpr uint16_t kHfDrawing = 0x0001;
constexpr uint16_t kHfDrawingGroup = 0x0002;
constexpr uint16_t kPropShapeName = 0x0380;
/// Six places, each for every page, the first page and even pages: no header drawing shows more.
constexpr size_t kMaxHeaderPictures = 18;
constexpr size_t kMaxHeaderPictureName = 16;

/// The FDG record of drawing `drawingId`: how many shapes it holds and its largest shape id.
TBytes DrawingRecord(uint32_t drawingId, uint32_t shapes, uint32_t largestId) {
  TBytes dg;
  PutLe(dg, shapes, 4);
  PutLe(dg, largestId, 4);
  return ArtRecord(0, drawingId, Escher::kDg, dg);
}

/// The shape of a drawing's outer group, which every other shape of the drawing belongs to.
TBytes OuterGroupShape(uint32_t patriarchId) {
  TBytes patriarch;
  PutLe(patriarch, patriarchId, 4);
  PutLe(patriarch, kShapeIsGroup | kShapeIsPatriarch, 4);
  return ArtRecord(0x0F, 0, Escher::kSpContainer,
                   Join({ArtRecord(1, 0, Escher::kSpgr, TBytes(16, 0)),
                         ArtRecord(2, 0, Escher::kSp, patriarch)}));
}

TBytes HfPictureHead(uint16_t flags) {
  TBytes head;
  PutLe(head, static_cast<uint32_t>(BiffId::kHfPicture), 2);
  head.resize(Escher::kHfPictureHeadSize - 2, 0);
  PutLe(head, flags, 2);
  return head;
}

}  // namespace

void TDrawing::AddHeaderPictures(TWorkbookGlobals& globals,
                                 const std::vector<TNewHeaderPicture>& pictures) {
  if (!headerImages_ || !records_.empty()) XlsMessages::ThrowException(0);
  if (pictures.empty()) return;
  if (pictures.size() > kMaxHeaderPictures) XlsMessages::ThrowException(kErrEscher);
  std::vector<TBytes> entries;
  entries.reserve(pictures.size());
  for (const TNewHeaderPicture& p : pictures) {
    const TEscherBytes bytes{p.Entry};
    if (p.Entry.size() < Escher::kHeaderSize || bytes.Read(2, 2) != Escher::kBlipStoreEntry ||
        bytes.Read(4, 4) != p.Entry.size() - Escher::kHeaderSize || p.Name.empty() ||
        p.Name.size() > kMaxHeaderPictureName || p.WidthPx < 0 || p.HeightPx < 0)
      XlsMessages::ThrowException(kErrEscher);
    entries.push_back(p.Entry);
  }
  TMiscRecordList& groupRecords = GroupRecords(globals, true);
  const bool newGroup = groupRecords.Get_Count() == 0;
  TBytes group = newGroup ? NewDrawingGroupData() : ReadDrawingGroupData(groupRecords, true);
  const uint32_t first = AppendPicturesToStore(group, entries);
  TDrawingGroupTable table;
  if (first == 0 || !table.Read(group)) XlsMessages::ThrowException(kErrEscher);
  const uint32_t drawingId = std::max(table.LargestDrawingId(), table.DrawingsSaved) + 1;
  if (drawingId > Escher::kMaxDrawingId) XlsMessages::ThrowException(kErrEscher);
  // The drawing's outer group and its pictures fit one cluster of ids: a free one, else a new one.
  const auto free = std::find_if(table.Clusters.begin(), table.Clusters.end(),
                                 [](const auto& c) { return c.DrawingId == 0; });
  const size_t cluster = static_cast<size_t>(free - table.Clusters.begin());
  if (free == table.Clusters.end()) table.Clusters.push_back({});
  const auto count = static_cast<uint32_t>(pictures.size());
  table.Clusters[cluster] = {drawingId, count + 1};
  const uint32_t patriarchId = static_cast<uint32_t>(cluster + 1) * Escher::kClusterSize;
  const uint32_t largestId = patriarchId + count;
  if (largestId > Escher::kMaxShapeId) XlsMessages::ThrowException(kErrEscher);

  TBytes shapes;
  for (uint32_t i = 0; i < count; ++i) {
    const TNewHeaderPicture& p = pictures[i];
    TBytes sp, opt, name, anchor;
    PutLe(sp, patriarchId + 1 + i, 4);
    PutLe(sp, kShapeHasAnchor | kShapeHasType, 4);
    name = PropertyText(p.Name);
    PutLe(opt, kPropPicture, 2);
    PutLe(opt, first + i, 4);
    PutLe(opt, kPropShapeName | 0x8000u, 2);
    PutLe(opt, static_cast<uint32_t>(name.size()), 4);
    opt.insert(opt.end(), name.begin(), name.end());
    // A picture without cells: its anchor is the size set for it, when there is one.
    if (p.WidthPx > 0 && p.HeightPx > 0) {
      PutLe(anchor, static_cast<uint32_t>(p.WidthPx), 4);
      PutLe(anchor, static_cast<uint32_t>(p.HeightPx), 4);
    }
    shapes = Join(
        {shapes,
         ArtRecord(
             0x0F, 0, Escher::kSpContainer,
             Join({ArtRecord(2, kPictureShape, Escher::kSp, sp), ArtRecord(3, 2, Escher::kOpt, opt),
                   anchor.empty() ? TBytes() : ArtRecord(0, 0, Escher::kClientAnchor, anchor),
                   ArtRecord(0, 0, Escher::kClientData, {})}))});
  }
  const TBytes outerGroup = OuterGroupShape(patriarchId);
  const TBytes data = Join(
      {HfPictureHead(kHfDrawing),
       ArtRecord(0x0F, 0, Escher::kDgContainer,
                 Join({DrawingRecord(drawingId, count + 1, largestId),
                       ArtRecord(0x0F, 0, Escher::kSpgrContainer, Join({outerGroup, shapes}))}))});
  if (data.size() > kMaxContinueBody) XlsMessages::ThrowException(kErrEscher);

  // Everything is checked: the group and the drawing change.
  table.DrawingsSaved += 1;
  table.ShapesSaved += count + 1;
  table.MaxShapeId = std::max(table.MaxShapeId, largestId + 1);
  table.Write(group);
  if (newGroup)
    groupRecords.Add(new TKeptRecord(BiffId::kHfPicture, HfPictureHead(kHfDrawingGroup)));
  WriteDrawingGroupData(groupRecords, true, group);
  Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kHfPicture, data)));
}

std::vector<int32_t> TDrawing::AddAutoFilter(
    TWorkbookGlobals& globals, int32_t row, const std::vector<std::pair<int32_t, int32_t>>& spans) {
  std::vector<TNewShape> arrows;
  arrows.reserve(spans.size());
  const TBytes tail = ArrowObjTail();
  for (const auto& [first, last] : spans) {
    TNewShape arrow;
    arrow.ShapeType = kControlShape;
    arrow.Cells = TXlsCellRange::Create(row, first, row, last);
    arrow.AnchorFlags = kArrowAnchorFlags;
    arrow.Properties.assign(std::begin(kArrowProperties), std::end(kArrowProperties));
    arrow.ObjectType = kDropDownObject;
    arrow.ObjectFlags = kArrowObjectFlags;
    arrow.ObjectTail = tail;
    arrows.push_back(std::move(arrow));
  }
  return AddShapes(globals, arrows);
}

namespace {

constexpr int32_t kGroupObject = 0x0000;          // OBJ kind: a group of shapes
constexpr int32_t kEmbeddedChartObject = 0x0005;  // OBJ kind: an embedded chart
constexpr uint16_t kObjGroupData = 0x0006;        // OBJ sub-record: a group's (2 unused bytes)
/// Groups nest no deeper than this: deeper ones cannot come from any file read.
constexpr int32_t kMaxGroupDepth = 64;

/// What follows the common part of a group's OBJ record: its own sub-record, then the end.
TBytes GroupObjTail() {
  TBytes tail;
  PutLe(tail, kObjGroupData, 2);
  PutLe(tail, 2, 2);
  tail.resize(tail.size() + 2 + 4, 0);
  return tail;
}

/// The record a copy holds, with its continuations.
TRecordPtr<TxBaseRecord> RecordOfCopy(TDrawing::TCopiedRecord r) {
  auto record = TRecordPtr<TxBaseRecord>(new TxBaseRecord(r.Id, std::move(r.Data)));
  TxBaseRecord* last = record.get();
  for (auto& [id, piece] : r.Continues) {
    last->Continue = std::make_unique<TContinueRecord>(id, std::move(piece));
    last = last->Continue.get();
  }
  return record;
}

/// Whether `records` is one whole substream of an embedded chart: a BOF first, and the EOF
/// closing it last.
bool IsChartSubstream(const std::vector<TDrawing::TCopiedRecord>& records) {
  int32_t nested = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].Id == BiffId::kBof) ++nested;
    if (records[i].Id == BiffId::kEof && --nested == 0) return i + 1 == records.size();
    if (nested <= 0) return false;
  }
  return false;
}

/// XLS error 25 unless `entry` is one whole BSE record.
void CheckPictureEntry(const TBytes& entry) {
  const TEscherBytes bytes{entry};
  if (entry.size() < Escher::kHeaderSize || bytes.Read(2, 2) != Escher::kBlipStoreEntry ||
      bytes.Read(4, 4) != entry.size() - Escher::kHeaderSize)
    XlsMessages::ThrowException(kErrEscher);
}

/// Core error 0 for a shape (or a member of a group) whose type or OBJ kind the records cannot
/// hold, a group nested too deep, or chart records that are no whole substream or follow no
/// chart's OBJ record; XLS error 25 for a picture entry that is not a BSE record.
void CheckNewShape(const TDrawing::TNewShape& s, int32_t depth) {
  if (s.ShapeType < 0 || s.ShapeType > 0x0FFF || s.ObjectType < 0 || s.ObjectType > 0xFFFF ||
      depth > kMaxGroupDepth || (s.IsGroup && s.Members.empty()))
    XlsMessages::ThrowException(0);
  if (!s.ChartRecords.empty() &&
      (s.IsGroup || s.ObjectType != kEmbeddedChartObject || !IsChartSubstream(s.ChartRecords)))
    XlsMessages::ThrowException(0);
  for (const auto& [at, key] : s.ObjectIdRefs)
    if (s.IsGroup || at + 2 > s.ObjectTail.size()) XlsMessages::ThrowException(0);
  if (!s.PictureEntry.empty()) CheckPictureEntry(s.PictureEntry);
  for (const TDrawing::TNewShape& m : s.Members) CheckNewShape(m, depth + 1);
}

/// A container of a drawing stream: where it lies, its type and the container holding it (-1
/// for none), in walk order (a container before the ones inside it).
struct TArtBox {
  int64_t Pos = 0, End = 0;
  uint32_t Type = 0;
  int32_t Parent = -1;
};

std::vector<TArtBox> ArtBoxes(const TEscherStream& stream) {
  std::vector<TArtBox> boxes;
  std::vector<int32_t> open;
  WalkEscher(stream, [&](const TEscherHeader& h) {
    while (!open.empty() && boxes[static_cast<size_t>(open.back())].End <= h.Pos) open.pop_back();
    if (!h.IsContainer()) return;
    boxes.push_back({h.Pos, h.Body() + h.Length, h.Type, open.empty() ? -1 : open.back()});
    open.push_back(static_cast<int32_t>(boxes.size() - 1));
  });
  return boxes;
}

/// A place in a drawing's data as the records hold it: the record (or continuation) and the
/// offset in its data. No record for a place that is not in the data.
struct TArtSplit {
  TxBaseRecord* Record = nullptr;
  int32_t Offset = 0;
  /// Where the data from the place on leaves the records (TakeArtTail): the record holding it
  /// in the list, the record it continues (null for none), and the first record after it that
  /// goes whole (the records between belong to the shape the data before the place ends).
  size_t Index = 0;
  TxBaseRecord* Before = nullptr;
  size_t Rest = 0;
};

/// Where position `pos` of `stream` lies in its records (the end of the last one for the end of
/// the stream); no record outside the stream or in a continuation that repeats a head.
TArtSplit ArtSplitAt(const TEscherStream& stream, int64_t pos) {
  if (pos < 0 || pos > stream.Size() || stream.Size() == 0) return {};
  const bool atEnd = pos == stream.Size();
  auto [record, offset] = stream.Locate(atEnd ? pos - 1 : pos);
  const int32_t id = record->Get_GetId();
  if (id != BiffId::kMsoDrawing && id != BiffId::kContinue) return {};
  TArtSplit split;
  split.Record = record;
  split.Offset = atEnd ? offset + 1 : offset;
  return split;
}

/// Plans taking the drawing data from `at` (position `pos` of `stream`) on out of `records`
/// (nesting `depth` of each, embedded charts' records deeper): false when the OBJ records that
/// would go do not match the shapes' client data that go one each, so the objects would no
/// longer find their shapes.
bool PlanArtTail(const std::vector<TRecordPtr<TxBaseRecord>>& records,
                 const std::vector<int32_t>& depth, const TEscherStream& stream, int64_t pos,
                 TArtSplit& at) {
  at.Index = records.size();
  for (size_t i = 0; i < records.size() && at.Index == records.size(); ++i) {
    TxBaseRecord* prev = nullptr;
    for (TxBaseRecord* r = records[i].get(); r; prev = r, r = r->Continue.get()) {
      if (r != at.Record) continue;
      at.Index = i;
      at.Before = prev;
      break;
    }
  }
  if (at.Index == records.size()) return false;
  at.Rest = at.Index;
  if (at.Offset > 0 || at.Before) {
    // A record cut: the objects and text after it are of the shape that ends there.
    at.Rest = at.Index + 1;
    while (at.Rest < records.size() &&
           !(depth[at.Rest] == 0 && records[at.Rest]->Get_GetId() == BiffId::kMsoDrawing))
      ++at.Rest;
  }
  size_t objects = 0, clientData = 0;
  for (size_t i = at.Rest; i < records.size(); ++i)
    if (depth[i] == 0 && records[i]->Get_GetId() == BiffId::kObj) ++objects;
  WalkEscher(stream, [&](const TEscherHeader& h) {
    if (h.Pos >= pos && h.Type == Escher::kClientData) ++clientData;
  });
  return objects == clientData;
}

/// Takes the drawing data from `at` on out of `records` as PlanArtTail planned it: a record cut
/// there leaves the bytes from `at` (and the continuations after them) to a drawing record of
/// their own, which starts what is taken, with the records from `at.Rest` on.
std::vector<TRecordPtr<TxBaseRecord>> TakeArtTail(std::vector<TRecordPtr<TxBaseRecord>>& records,
                                                  const TArtSplit& at) {
  std::vector<TRecordPtr<TxBaseRecord>> tail;
  if (at.Offset > 0 || at.Before) {
    TxBaseRecord& r = *at.Record;
    TRecordPtr<TxBaseRecord> moved(
        new TxBaseRecord(BiffId::kMsoDrawing, TBytes(r.Data.begin() + at.Offset, r.Data.end())));
    moved->Continue = std::move(r.Continue);
    if (at.Offset == 0)
      at.Before->Continue.reset();  // the continuation is all taken
    else
      r.Data.resize(static_cast<size_t>(at.Offset));
    tail.push_back(std::move(moved));
  }
  const auto rest = records.begin() + static_cast<std::ptrdiff_t>(at.Rest);
  tail.insert(tail.end(), std::make_move_iterator(rest), std::make_move_iterator(records.end()));
  records.erase(rest, records.end());
  return tail;
}

/// Drawing data is one stream that readers join across an MSODRAWING record and the CONTINUE
/// records behind it, so where it is cut is free. New shapes (a free form of many points, a long
/// text property), the head of a new drawing before a copy's data and new rules can make a
/// record's data longer than one record holds, or than its length word can announce: such a
/// record and its continuations are cut again into records that hold them.
void CutOverlongDrawingRecord(TxBaseRecord& record) {
  if (record.Id != BiffId::kMsoDrawing) return;
  bool tooLong = false;
  for (const TxBaseRecord* piece = &record; piece; piece = piece->Continue.get()) {
    if (piece != &record && piece->Id != BiffId::kContinue) return;
    if (piece->Data.size() > TContinuedData::kMaxBody) tooLong = true;
  }
  if (!tooLong) return;
  TBytes joined;
  TContinuedData::Join(record, joined);
  record.Data.clear();
  record.Continue.reset();
  TContinuedData::Write(record, joined, BiffId::kContinue);
}

/// The picture entries of a shape and its members, in drawing order.
void CollectPictureEntries(const TDrawing::TNewShape& s, std::vector<TBytes>& entries) {
  if (!s.PictureEntry.empty()) entries.push_back(s.PictureEntry);
  for (const TDrawing::TNewShape& m : s.Members) CollectPictureEntries(m, entries);
}

/// One shape of a new object in the drawing: its drawing data up to its OBJ record (a group's
/// opening its group's container, whose length counts its members' pieces after it), its id.
struct TShapePiece {
  TBytes Art;
  uint32_t ShapeId = 0;
  const TDrawing::TNewShape* Shape = nullptr;
};

/// The pieces of `s` (a group's own, then its members'), each shape taking an id by `takeId`
/// and the pictures the store entries `nextPicture` on; keys name the ids in `keyIds`.
template <class TTakeId>
void ShapePieces(const TDrawing::TNewShape& s, bool member, TTakeId& takeId, uint32_t& nextPicture,
                 std::map<int32_t, uint32_t>& keyIds, std::vector<TShapePiece>& pieces) {
  const uint32_t shapeId = takeId();
  if (s.Key != 0) keyIds.emplace(s.Key, shapeId);
  std::vector<std::pair<uint16_t, uint32_t>> properties = s.Properties;
  if (!s.PictureEntry.empty()) {
    properties.emplace_back(s.PictureProperty, nextPicture++);
    std::stable_sort(properties.begin(), properties.end(), [](const auto& a, const auto& b) {
      return (a.first & 0x3FFF) < (b.first & 0x3FFF);
    });
  }
  const size_t at = pieces.size();
  pieces.push_back({ShapeContainer(s, shapeId, member, properties), shapeId, &s});
  if (!s.IsGroup) return;
  size_t membersBytes = 0;
  for (const TDrawing::TNewShape& m : s.Members) {
    const size_t before = pieces.size();
    ShapePieces(m, true, takeId, nextPicture, keyIds, pieces);
    for (size_t k = before; k < pieces.size(); ++k) membersBytes += pieces[k].Art.size();
  }
  // The group's container holds its own shape and its members' pieces that follow.
  TBytes& art = pieces[at].Art;
  art = ArtRecord(0x0F, 0, Escher::kSpgrContainer, art);
  BitOps::SetCardinal(art, 4,
                      static_cast<uint32_t>(art.size() - Escher::kHeaderSize + membersBytes));
}

}  // namespace

std::vector<int32_t> TDrawing::AddShapes(TWorkbookGlobals& globals,
                                         const std::vector<TNewShape>& shapes) {
  if (headerImages_) XlsMessages::ThrowException(0);
  for (const TNewShape& s : shapes) {
    if (s.Copy) {
      // A copy's cells were checked when it was made; its data must hold its ids, start with
      // drawing data and hold the objects' OBJ records.
      const int64_t size = s.Copy->ArtSize();
      const auto inside = [&](int64_t at) { return at >= 0 && at + 4 <= size; };
      const auto& records = s.Copy->Records;
      const int64_t chartSize = s.Copy->ArtSize(true);
      const auto insideChart = [&](int64_t at) { return at >= 0 && at + 4 <= chartSize; };
      const auto allInside = [](const std::vector<int64_t>& places, const auto& test) {
        return std::all_of(places.begin(), places.end(), test);
      };
      if (s.Copy->ShapeIdsAt.empty() || records.empty() ||
          records.front().Id != BiffId::kMsoDrawing || !allInside(s.Copy->ShapeIdsAt, inside) ||
          !allInside(s.Copy->ShapeRefsAt, inside) ||
          !allInside(s.Copy->ChartShapeIdsAt, insideChart) ||
          !allInside(s.Copy->ChartShapeRefsAt, insideChart) ||
          !allInside(s.Copy->ChartLastIdAt, insideChart) ||
          std::none_of(records.begin(), records.end(),
                       [](const TCopiedRecord& r) { return r.Id == BiffId::kObj; }))
        XlsMessages::ThrowException(kErrEscher);
      continue;
    }
    CheckNewShape(s, 0);
    // The anchor's far corner is the cell after the last: it must still be on the grid.
    // The far corner may lie in the first cell itself (with offsets) or on its edge (a line
    // along a row or a column).
    const TXlsCellRange& cells = s.Cells;
    const int32_t least = 1;
    if (cells.Top < 0 || cells.Bottom + least < cells.Top ||
        cells.Bottom + 1 > TVzConsts::kXlsLastRow)
      XlsMessages::ThrowException(49, {cells.Bottom + 2, TVzConsts::kXlsLastRow + 1});
    if (cells.Left < 0 || cells.Right + least < cells.Left ||
        cells.Right + 1 > TVzConsts::kXlsLastCol)
      XlsMessages::ThrowException(50, {cells.Right + 2, TVzConsts::kXlsLastCol + 1});
    for (const int32_t v : {s.Offsets.Dx1, s.Offsets.Dy1, s.Offsets.Dx2, s.Offsets.Dy2})
      if (v < 0 || v > 0xFFFF) XlsMessages::ThrowException(0);
  }
  if (shapes.empty()) return {};

  TMiscRecordList& groupRecords = GroupRecords(globals, false);
  TBytes group = groupRecords.Get_Count() == 0 ? NewDrawingGroupData()
                                               : ReadDrawingGroupData(groupRecords, false);
  // The pictures the new shapes show join the store of this copy of the group's data, which
  // is written back only once everything is checked.
  std::vector<TBytes> entries;
  for (const TNewShape& s : shapes)
    if (!s.Copy) CollectPictureEntries(s, entries);
  const uint32_t firstPicture = entries.empty() ? 0 : AppendPicturesToStore(group, entries);
  if (!entries.empty() && firstPicture == 0) XlsMessages::ThrowException(kErrEscher);
  TDrawingGroupTable table;
  if (!table.Read(group)) XlsMessages::ThrowException(kErrEscher);

  // New shapes go at the end of the drawing's outer group, after its last shape; what follows
  // the group in the drawing's container (the rules tying shapes, other containers) moves after
  // them. New rules go at the end of the rules' container, wherever it stands. Embedded charts'
  // own drawings stand apart.
  TEscherStream stream = DrawingStream(true);
  TDrawingIdFields f;
  int64_t spgrContainer = -1, insertAt = -1;
  int64_t solver = -1, solverEnd = -1;
  const bool newDrawing = stream.Size() == 0;
  TArtSplit rulesAt, tailAt;
  if (!newDrawing) {
    if (!ReadDrawingIds(stream, f)) XlsMessages::ThrowException(kErrEscher);
    const std::vector<TArtBox> boxes = ArtBoxes(stream);
    // The drawing's container holds the whole stream, the outer group and the rules' container
    // stand directly in it, and every container lies inside the one holding it.
    if (boxes.empty() || boxes[0].Pos != 0 || boxes[0].Type != Escher::kDgContainer ||
        boxes[0].End != stream.Size())
      XlsMessages::ThrowException(kErrUnsupportedDrawing);
    for (size_t b = 1; b < boxes.size(); ++b) {
      const TArtBox& box = boxes[b];
      if (box.Parent < 0 || box.End > boxes[static_cast<size_t>(box.Parent)].End)
        XlsMessages::ThrowException(kErrUnsupportedDrawing);
      if (box.Parent != 0) continue;
      if (box.Type == Escher::kSpgrContainer && spgrContainer < 0) {
        spgrContainer = box.Pos;
        insertAt = box.End;
      }
      if (box.Type == Escher::kSolverContainer && solver < 0) {
        solver = box.Pos;
        solverEnd = box.End;
      }
    }
    if (spgrContainer < 0 || (f.SolverPos >= 0 && f.SolverPos != solver))
      XlsMessages::ThrowException(kErrUnsupportedDrawing);
    rulesAt = ArtSplitAt(stream, solverEnd);
    std::vector<int32_t> depth;
    if (insertAt < stream.Size()) tailAt = ArtSplitAt(stream, insertAt);
    if ((solver >= 0 && !rulesAt.Record) || (insertAt < stream.Size() && !tailAt.Record) ||
        (tailAt.Record &&
         (!ChartDepths(depth) || !PlanArtTail(records_, depth, stream, insertAt, tailAt))))
      XlsMessages::ThrowException(kErrUnsupportedDrawing);
  }

  const uint32_t drawingId =
      newDrawing ? std::max(table.LargestDrawingId(), table.DrawingsSaved) + 1 : f.DrawingId;
  if (drawingId > Escher::kMaxDrawingId) XlsMessages::ThrowException(kErrEscher);
  // The next id of the drawing's last cluster with room, else of a free cluster, else of a new
  // one: shapes removed and added again (an autofilter's arrows at each edit) reuse the clusters
  // given back instead of using up the ids.
  auto takeId = [&]() {
    size_t at = table.Clusters.size();
    for (size_t i = table.Clusters.size(); i-- > 0;) {
      if (table.Clusters[i].DrawingId == drawingId &&
          table.Clusters[i].NextId < Escher::kClusterSize) {
        at = i;
        break;
      }
    }
    if (at == table.Clusters.size()) {
      const auto free = std::find_if(table.Clusters.begin(), table.Clusters.end(),
                                     [](const auto& c) { return c.DrawingId == 0; });
      at = static_cast<size_t>(free - table.Clusters.begin());
      if (free == table.Clusters.end()) table.Clusters.push_back({});
      table.Clusters[at] = {drawingId, 0};
    }
    const uint64_t id =
        (static_cast<uint64_t>(at) + 1) * Escher::kClusterSize + table.Clusters[at].NextId;
    if (id > Escher::kMaxShapeId) XlsMessages::ThrowException(kErrEscher);
    ++table.Clusters[at].NextId;
    return static_cast<uint32_t>(id);
  };
  const uint32_t patriarchId = newDrawing ? takeId() : 0;
  // The records of each new shape (none for a copy), and the ids of the shapes by their keys.
  std::vector<std::vector<TShapePiece>> shapeData;
  std::map<int32_t, uint32_t> keyIds;
  size_t picturesBefore = 0;
  shapeData.reserve(shapes.size());
  // A copy's records with its shapes' new ids; each of its shapes counts.
  std::vector<TObjectCopy> copied(shapes.size());
  uint32_t largestId = patriarchId;
  size_t shapeBytes = 0;
  uint32_t shapeCount = 0;
  // The new id of each shape of the copies, by the copy's batch and its id as read.
  std::map<std::pair<int32_t, uint32_t>, uint32_t> newIds;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const TNewShape& s = shapes[i];
    if (s.Copy) {
      TObjectCopy& c = copied[i] = *s.Copy;
      for (const int64_t at : c.ShapeIdsAt) {
        const uint32_t shapeId = takeId();
        largestId = std::max(largestId, shapeId);
        newIds.emplace(std::make_pair(c.Batch, c.ReadArt(at, 4)), shapeId);
        c.WriteArt(at, 4, shapeId);
      }
      for (const int64_t at : c.ShapeRefsAt) {
        const auto it = newIds.find({c.Batch, c.ReadArt(at, 4)});
        if (it != newIds.end()) c.WriteArt(at, 4, it->second);
      }
      // The shapes of a chart's own drawing take ids of the sheet's drawing too.
      std::map<uint32_t, uint32_t> chartIds;
      uint32_t chartLargest = 0;
      for (const int64_t at : c.ChartShapeIdsAt) {
        const uint32_t shapeId = takeId();
        largestId = std::max(largestId, shapeId);
        chartLargest = std::max(chartLargest, shapeId);
        chartIds.emplace(c.ReadArt(at, 4, true), shapeId);
        c.WriteArt(at, 4, shapeId, true);
      }
      for (const int64_t at : c.ChartShapeRefsAt) {
        const auto it = chartIds.find(c.ReadArt(at, 4, true));
        if (it != chartIds.end()) c.WriteArt(at, 4, it->second, true);
      }
      for (const int64_t at : c.ChartLastIdAt) c.WriteArt(at, 4, chartLargest, true);
      shapeData.emplace_back();
      shapeBytes += static_cast<size_t>(c.ArtSize());
      shapeCount += static_cast<uint32_t>(c.ShapeIdsAt.size());
      continue;
    }
    shapeData.emplace_back();
    uint32_t nextPicture = firstPicture + static_cast<uint32_t>(picturesBefore);
    ShapePieces(s, false, takeId, nextPicture, keyIds, shapeData.back());
    picturesBefore = nextPicture - firstPicture;
    for (const TShapePiece& piece : shapeData.back()) {
      largestId = std::max(largestId, piece.ShapeId);
      shapeBytes += piece.Art.size();
      ++shapeCount;
    }
  }

  int32_t objectId = 0;
  for (const auto& r : records_) {
    if (r->Get_GetId() == BiffId::kObj && r->Get_DataSize() >= 8 && r->GetWord(0) == kObjCommon)
      objectId = std::max(objectId, r->GetWord(6));
  }
  if (static_cast<uint64_t>(objectId) + shapeCount > 0xFFFF)
    XlsMessages::ThrowException(kErrUnsupportedDrawing);

  // The rules the copies bring, naming the copies' shapes, with rule ids after the drawing's.
  uint32_t ruleId = 0;
  for (const auto& rule : f.Rules)
    if (rule.Size >= Escher::kHeaderSize + 4)
      ruleId = std::max(ruleId, stream.Read(rule.Pos + Escher::kHeaderSize, 4));
  TBytes rules;
  uint32_t ruleCount = 0;
  for (const TObjectCopy& c : copied) {
    for (const TObjectCopy::TRuleCopy& rule : c.Rules) {
      TBytes bytes = rule.Bytes;
      bool whole = bytes.size() >= Escher::kHeaderSize + 4;
      for (const int64_t at : rule.ShapesAt) {
        const uint32_t old = TEscherBytes{bytes}.Read(at, 4);
        const auto it = newIds.find({c.Batch, old});
        if (at < 0 || at + 4 > static_cast<int64_t>(bytes.size()) || it == newIds.end()) {
          whole = false;
          break;
        }
        BitOps::SetCardinal(bytes, at, it->second);
      }
      if (!whole) continue;
      BitOps::SetCardinal(bytes, Escher::kHeaderSize, ++ruleId);
      rules.insert(rules.end(), bytes.begin(), bytes.end());
      ++ruleCount;
    }
  }
  // The rules of new connectors joining new shapes.
  for (const auto& pieces : shapeData) {
    for (const TShapePiece& piece : pieces) {
      const TNewShape& c = *piece.Shape;
      const auto idOf = [&](int32_t key) {
        const auto it = key == 0 ? keyIds.end() : keyIds.find(key);
        return it == keyIds.end() ? 0u : it->second;
      };
      const uint32_t start = idOf(c.StartKey), end = idOf(c.EndKey);
      if (start == 0 && end == 0) continue;
      TBytes rule;
      for (const uint32_t v : {++ruleId, start, end, piece.ShapeId, c.StartSite, c.EndSite})
        PutLe(rule, v, 4);
      const TBytes record = ArtRecord(1, 0, Escher::kConnectorRule, rule);
      rules.insert(rules.end(), record.begin(), record.end());
      ++ruleCount;
    }
  }
  // A drawing without rules gets their container after its shapes.
  TBytes newSolver;
  if (ruleCount > 0 && solver < 0) newSolver = ArtRecord(0x0F, 0, Escher::kSolverContainer, {});

  // Everything is checked: the drawing, the OBJ records and the group change.
  TBytes head;  // what goes before the first shape in its record
  const uint32_t count = shapeCount;
  if (newDrawing) {
    const TBytes outerGroup = OuterGroupShape(patriarchId);
    // The containers' lengths count the shapes (and rules) that follow in records of their own.
    const TBytes spgrBody = Join({outerGroup, TBytes(shapeBytes, 0)});
    const size_t after = shapeBytes + newSolver.size() + rules.size();
    head = ArtRecord(0x0F, 0, Escher::kDgContainer,
                     Join({DrawingRecord(drawingId, count + 1, largestId),
                           ArtRecord(0x0F, 0, Escher::kSpgrContainer, spgrBody),
                           TBytes(newSolver.size() + rules.size(), 0)}));
    head.resize(head.size() - after);
    table.DrawingsSaved += 1;
    table.ShapesSaved += count + 1;
  } else {
    const auto grow = [&](int64_t pos, size_t bytes) {
      stream.Write(pos + 4, 4, stream.Read(pos + 4, 4) + static_cast<uint32_t>(bytes));
    };
    grow(0, shapeBytes + newSolver.size() + rules.size());
    grow(spgrContainer, shapeBytes);
    if (solver >= 0) {
      grow(solver, rules.size());
      stream.Write(solver, 2, stream.Read(solver, 2) + (ruleCount << 4));
    }
    const int64_t fdg = f.DgPos + Escher::kHeaderSize;
    stream.Write(fdg, 4, stream.Read(fdg, 4) + count);
    stream.Write(fdg + 4, 4, std::max(stream.Read(fdg + 4, 4), largestId));
    table.ShapesSaved += count;
  }
  table.MaxShapeId = std::max(table.MaxShapeId, largestId + 1);
  // A copied picture is one more use of its entry of the store.
  for (const TNewShape& s : shapes) {
    if (!s.Copy) continue;
    for (const uint32_t picture : s.Copy->Pictures) table.AddPictureRefs(group, picture, 1);
    for (const uint32_t picture : s.Copy->ChartPictures) table.AddPictureRefs(group, picture, 1);
  }
  // The new rules close the rules' container; a new container of them closes the drawing.
  TBytes solverData;
  if (solver >= 0 && !rules.empty()) {
    TBytes& data = rulesAt.Record->Data;
    data.insert(data.begin() + rulesAt.Offset, rules.begin(), rules.end());
    if (tailAt.Record == rulesAt.Record && tailAt.Offset >= rulesAt.Offset)
      tailAt.Offset += static_cast<int32_t>(rules.size());
  }
  if (solver < 0 && ruleCount > 0) {
    solverData = std::move(newSolver);
    BitOps::SetWord(solverData, 0, 0x0F | static_cast<int32_t>(ruleCount << 4));
    BitOps::SetCardinal(solverData, 4, static_cast<uint32_t>(rules.size()));
    solverData.insert(solverData.end(), rules.begin(), rules.end());
  }
  // What follows the outer group leaves the records for now, to come back after the new ones.
  std::vector<TRecordPtr<TxBaseRecord>> tail;
  if (tailAt.Record) tail = TakeArtTail(records_, tailAt);
  std::vector<int32_t> objectIds;
  objectIds.reserve(shapes.size());
  // The object ids of keyed shapes, and the OBJ records whose words name them, filled in once
  // every id is known (a word may name a shape that comes later).
  std::map<int32_t, int32_t> keyObjectIds;
  std::vector<std::pair<TxBaseRecord*, const TNewShape*>> naming;
  for (size_t i = 0; i < shapes.size(); ++i) {
    const TNewShape& s = shapes[i];
    if (s.Copy) {
      // Its records as they were, its objects numbered on; the first is the object's own (a
      // group's), and those of an embedded chart are the chart's.
      bool first = true;
      int32_t nested = 0;
      size_t objectsBefore = objectIds.size();
      for (TCopiedRecord& r : copied[i].Records) {
        if (r.Id == BiffId::kBof) ++nested;
        if (r.Id == BiffId::kEof && nested > 0) --nested;
        if (r.Id == BiffId::kMsoDrawing && first && i == 0) r.Data = Join({head, r.Data});
        if (r.Id == BiffId::kMsoDrawing) first = false;
        if (r.Id == BiffId::kObj && nested == 0 && r.Data.size() >= 8 &&
            BitOps::GetWord(r.Data, 0) == kObjCommon) {
          BitOps::SetWord(r.Data, 6, ++objectId);
          if (objectIds.size() == objectsBefore) objectIds.push_back(objectId);
        }
        Add(RecordOfCopy(std::move(r)));
      }
      if (objectIds.size() == objectsBefore) objectIds.push_back(0);
      continue;
    }
    // Each shape of it (a group's own first, then its members) in its drawing data, then its
    // OBJ record and its text.
    for (size_t j = 0; j < shapeData[i].size(); ++j) {
      TShapePiece& piece = shapeData[i][j];
      const TNewShape& p = *piece.Shape;
      TBytes data = i == 0 && j == 0 ? Join({head, piece.Art}) : std::move(piece.Art);
      TBytes textBox;
      const bool text = p.HasText && !p.IsGroup;
      if (text) {
        const auto atom = data.end() - static_cast<std::ptrdiff_t>(Escher::kHeaderSize);
        textBox.assign(atom, data.end());
        data.erase(atom, data.end());
      }
      Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, std::move(data))));
      auto obj = TRecordPtr<TxBaseRecord>(new TxBaseRecord(
          BiffId::kObj, p.IsGroup ? NewObj(kGroupObject, ++objectId, p.ObjectFlags, GroupObjTail())
                                  : NewObj(p.ObjectType, ++objectId, p.ObjectFlags, p.ObjectTail)));
      if (p.Key != 0) keyObjectIds.emplace(p.Key, objectId);
      if (!p.ObjectIdRefs.empty()) naming.emplace_back(obj.get(), &p);
      Add(std::move(obj));
      if (j == 0) objectIds.push_back(objectId);
      // An embedded chart's substream follows its OBJ record.
      for (const TCopiedRecord& r : p.ChartRecords) Add(RecordOfCopy(r));
      if (!text) continue;
      Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, std::move(textBox))));
      auto txo = TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kTxo, p.TextData));
      TxBaseRecord* last = txo.get();
      for (const TBytes& continued : p.TextContinues) {
        last->Continue = std::make_unique<TContinueRecord>(BiffId::kContinue, continued);
        last = last->Continue.get();
      }
      Add(std::move(txo));
    }
  }
  for (const auto& [obj, p] : naming)
    for (const auto& [at, key] : p->ObjectIdRefs) {
      const auto named = keyObjectIds.find(key);
      BitOps::SetWord(obj->Data, static_cast<int64_t>(kObjCommonSize + 4 + at),
                      named == keyObjectIds.end() ? 0 : named->second);
    }
  for (auto& r : tail) Add(std::move(r));
  if (!solverData.empty())
    Add(TRecordPtr<TxBaseRecord>(new TxBaseRecord(BiffId::kMsoDrawing, std::move(solverData))));
  for (auto& r : records_) CutOverlongDrawingRecord(*r);
  table.Write(group);
  WriteDrawingGroupData(groupRecords, false, group);
  return objectIds;
}

bool TDrawing::HoldsOnlyAutoFilterArrows() const {
  if (headerImages_ || records_.empty()) return false;
  bool arrows = false;
  for (const auto& r : records_) {
    if (r->Get_GetId() == BiffId::kMsoDrawing) continue;
    if (!IsAutoFilterArrow(*r)) return false;
    arrows = true;
  }
  return arrows;
}

bool TDrawing::HoldsOnlyNotesAndAutoFilterArrows() const {
  if (headerImages_ || records_.empty()) return false;
  for (const auto& r : records_) {
    const int32_t id = r->Get_GetId();
    if (id == BiffId::kMsoDrawing || id == BiffId::kTxo || IsAutoFilterArrow(*r)) continue;
    const bool note = id == BiffId::kObj && r->Get_DataSize() >= 8 && r->GetWord(0) == kObjCommon &&
                      r->GetWord(4) == kNoteObject;
    if (!note) return false;
  }
  return true;
}

bool TDrawing::ChartDepths(std::vector<int32_t>& depth) const {
  depth.assign(records_.size(), 0);
  int32_t nested = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    const int32_t id = records_[i]->Get_GetId();
    if (id == BiffId::kBof) ++nested;
    depth[i] = nested;
    if (id == BiffId::kEof && --nested < 0) return false;
  }
  return nested == 0;
}

int32_t TDrawing::RemoveAutoFilter(TWorkbookGlobals& globals) {
  return RemoveObjects(
      globals, [](const TxBaseRecord& obj, const TXlsCellRange&) { return IsAutoFilterArrow(obj); },
      false, false);
}

namespace {

/// The shape of one drawing object, as the k-th client data of the drawing gives it: where its
/// container lies in the drawing stream, its id, whether it stands directly in the drawing's
/// outer group (only such a shape can be taken out or copied alone), the cells its client
/// anchor gives (null without one; the far corner's cells as read), where the bodies of its
/// FSP and client anchor lie (-1 when missing), and the pictures of the store it shows.
struct TObjectPlace {
  int64_t Pos = 0, End = 0;
  uint32_t ShapeId = 0;
  bool TopLevel = false;
  /// The container standing directly in the outer group that holds the shape: the shape's own,
  /// or that of the group it is part of; -1 outside the outer group.
  int64_t TopPos = -1, TopEnd = -1;
  TXlsCellRange Anchor = TXlsCellRange::Null();
  int64_t SpAt = -1, AnchorAt = -1;
  std::vector<uint32_t> Pictures;
  std::vector<int64_t> PictureAt;  ///< where each picture's index lies
};

std::vector<TObjectPlace> ObjectPlaces(const TEscherStream& stream) {
  struct TOpen {
    uint32_t Type;
    int64_t End;
    TObjectPlace Shape;
  };
  std::vector<TOpen> open;
  std::vector<TObjectPlace> places;
  WalkEscher(stream, [&](const TEscherHeader& h) {
    while (!open.empty() && open.back().End <= h.Pos) open.pop_back();
    if (h.IsContainer()) {
      TObjectPlace shape;
      shape.Pos = h.Pos;
      shape.End = h.Body() + h.Length;
      open.push_back({h.Type, shape.End, std::move(shape)});
      return;
    }
    if (open.empty() || open.back().Type != Escher::kSpContainer) return;
    TObjectPlace& shape = open.back().Shape;
    if (h.Type == Escher::kSp && h.Length >= 4) {
      shape.ShapeId = stream.Read(h.Body(), 4);
      shape.SpAt = h.Body();
    }
    if (h.Type == Escher::kClientAnchor && h.Length >= 18) {
      // Flags, then column, offset, row, offset of each corner.
      const auto at = [&](int64_t word) {
        return static_cast<int32_t>(stream.Read(h.Body() + 2 * word, 2));
      };
      shape.Anchor = TXlsCellRange::Create(at(3), at(1), at(7), at(5));
      shape.AnchorAt = h.Body();
    }
    if (h.Type == Escher::kOpt || h.Type == Escher::kTertiaryOpt) {
      const int64_t count = std::min<int64_t>(h.Instance, h.Length / 6);
      for (int64_t i = 0; i < count; ++i) {
        const uint32_t opid = stream.Read(h.Body() + 6 * i, 2);
        if ((opid & kPropComplex) == 0 && (opid & kPropIsPicture) != 0) {
          shape.Pictures.push_back(stream.Read(h.Body() + 6 * i + 2, 4));
          shape.PictureAt.push_back(h.Body() + 6 * i + 2);
        }
      }
    }
    if (h.Type != Escher::kClientData) return;
    TObjectPlace place = shape;
    const bool inOuterGroup = open.size() >= 3 && open[0].Type == Escher::kDgContainer &&
                              open[1].Type == Escher::kSpgrContainer &&
                              open[2].End <= open[1].End && open[1].End <= stream.Size();
    place.TopLevel = inOuterGroup && open.size() == 3;
    if (inOuterGroup) {
      place.TopPos = open[2].Shape.Pos;
      place.TopEnd = open[2].End;
    }
    places.push_back(std::move(place));
  });
  return places;
}

/// Whether box `b` is a group of shapes inside the drawing's outer group.
bool IsInnerGroup(const std::vector<TArtBox>& boxes, int32_t b) {
  const TArtBox& box = boxes[static_cast<size_t>(b)];
  return box.Type == Escher::kSpgrContainer && box.Parent >= 0 &&
         boxes[static_cast<size_t>(box.Parent)].Type == Escher::kSpgrContainer;
}

/// Whether box `b` is a member of such a group: a shape or group in it after the group's own
/// shape, which opens it.
bool IsGroupMember(const std::vector<TArtBox>& boxes, int32_t b) {
  const int32_t parent = boxes[static_cast<size_t>(b)].Parent;
  return parent >= 0 && IsInnerGroup(boxes, parent) &&
         boxes[static_cast<size_t>(b)].Pos !=
             boxes[static_cast<size_t>(parent)].Pos + Escher::kHeaderSize;
}

}  // namespace

namespace {

/// Whether the object of `obj` whose shape lies over `anchor` lies wholly inside `range` and is
/// one that goes and is copied with its cells: a comment's box goes with its note instead, an
/// autofilter's arrow with the filter.
bool InsideAndFollowsCells(const TxBaseRecord& obj, const TXlsCellRange& anchor,
                           const TXlsCellRange& range) {
  if (anchor.IsNull() || IsAutoFilterArrow(obj)) return false;
  if (obj.Get_DataSize() >= 8 && obj.GetWord(0) == kObjCommon && obj.GetWord(4) == kCommentObject)
    return false;
  return anchor.Top >= range.Top && anchor.Bottom <= range.Bottom && anchor.Left >= range.Left &&
         anchor.Right <= range.Right;
}

}  // namespace

int32_t TDrawing::ObjectsFollowingCells() const {
  int32_t count = 0;
  for (const auto& r : records_) {
    if (r->Get_GetId() != BiffId::kObj || IsAutoFilterArrow(*r)) continue;
    if (r->Get_DataSize() >= 8 && r->GetWord(0) == kObjCommon && r->GetWord(4) == kCommentObject)
      continue;
    ++count;
  }
  return count;
}

int32_t TDrawing::RemoveObjectsInside(TWorkbookGlobals& globals, const TXlsCellRange& range) {
  return RemoveObjects(
      globals,
      [&](const TxBaseRecord& obj, const TXlsCellRange& anchor) {
        return InsideAndFollowsCells(obj, anchor, range);
      },
      true, false);
}

int64_t TDrawing::TObjectCopy::ArtSize(bool chart) const {
  int64_t size = 0;
  for (const TCopiedRecord& r : Records)
    if (r.Id == BiffId::kMsoDrawing && r.InChart == chart)
      size += static_cast<int64_t>(r.Data.size());
  return size;
}

uint32_t TDrawing::TObjectCopy::ReadArt(int64_t pos, int bytes, bool chart) const {
  uint32_t value = 0;
  for (int b = bytes - 1; b >= 0; --b) {
    int64_t at = pos + b;
    uint8_t byte = 0;
    for (const TCopiedRecord& r : Records) {
      if (r.Id != BiffId::kMsoDrawing || r.InChart != chart) continue;
      if (at < static_cast<int64_t>(r.Data.size())) {
        byte = at >= 0 ? r.Data[static_cast<size_t>(at)] : 0;
        break;
      }
      at -= static_cast<int64_t>(r.Data.size());
    }
    value = (value << 8) | byte;
  }
  return value;
}

void TDrawing::TObjectCopy::WriteArt(int64_t pos, int bytes, uint32_t value, bool chart) {
  for (int b = 0; b < bytes; ++b) {
    int64_t at = pos + b;
    for (TCopiedRecord& r : Records) {
      if (r.Id != BiffId::kMsoDrawing || r.InChart != chart) continue;
      if (at < static_cast<int64_t>(r.Data.size())) {
        r.Data[static_cast<size_t>(at)] = static_cast<uint8_t>(value >> (8 * b));
        break;
      }
      at -= static_cast<int64_t>(r.Data.size());
    }
  }
}

namespace {

/// Reads where the ids of the drawings that the embedded charts of `copy` hold of their own lie
/// (nothing when they hold none); false when such a drawing cannot be read.
bool ReadChartDrawing(TDrawing::TObjectCopy& copy) {
  TBytes art;
  for (const TDrawing::TCopiedRecord& r : copy.Records)
    if (r.Id == BiffId::kMsoDrawing && r.InChart)
      art.insert(art.end(), r.Data.begin(), r.Data.end());
  if (art.empty()) return true;
  TDrawingIdFields f;
  if (!ReadDrawingIds(TEscherBytes{art}, f, false)) return false;
  copy.ChartShapeIdsAt = f.ShapeAt;
  copy.ChartShapeRefsAt = f.ShapeRefAt;
  copy.ChartPictures = f.Pictures;
  WalkEscher(TEscherBytes{art}, [&](const TEscherHeader& h) {
    if (h.Type == Escher::kDg && h.Length >= 8) copy.ChartLastIdAt.push_back(h.Body() + 4);
  });
  return true;
}

}  // namespace

TDrawing::TCopiedRecord TDrawing::TCopiedRecord::Of(const TxBaseRecord& record) {
  TCopiedRecord copy{static_cast<uint16_t>(record.Get_GetId()), record.Data, {}};
  for (const TxBaseRecord* c = record.Continue.get(); c; c = c->Continue.get())
    copy.Continues.emplace_back(static_cast<uint16_t>(c->Id), c->Data);
  return copy;
}

std::vector<TDrawing::TObjectCopy> TDrawing::ObjectCopies(
    const TXlsCellRange& source, const std::vector<std::pair<int32_t, int32_t>>& offsets) const {
  std::vector<TObjectCopy> copies;
  if (headerImages_ || records_.empty() || offsets.empty()) return copies;
  // The sheet's own records lie outside embedded charts' substreams (depth 0); each of its
  // MSODRAWING records holds a stretch of the sheet's drawing data, from `artStart`.
  const size_t n = records_.size();
  std::vector<int32_t> depth;
  if (!ChartDepths(depth)) return copies;  // a chart whose records do not end
  std::vector<int64_t> artStart(n, -1);
  std::vector<TBytes> art(n);
  std::vector<size_t> objects;
  std::vector<std::pair<int64_t, size_t>> starts;  // stream position -> record, ascending
  int64_t streamAt = 0;
  for (size_t i = 0; i < n; ++i) {
    TxBaseRecord& r = *records_[i];
    const int32_t id = r.Get_GetId();
    if (depth[i] != 0) continue;
    if (id == BiffId::kObj) objects.push_back(i);
    if (id != BiffId::kMsoDrawing) continue;
    TEscherStream one;
    one.Add(r, 0);
    if (one.Size() == 0) continue;
    art[i] = one.Join();
    artStart[i] = streamAt;
    starts.emplace_back(streamAt, i);
    streamAt += one.Size();
  }
  const TEscherStream stream = DrawingStream(true);
  TDrawingIdFields f;
  if (stream.Size() != streamAt || !ReadDrawingIds(stream, f)) return copies;
  const std::vector<TObjectPlace> places = ObjectPlaces(stream);
  if (places.size() != objects.size()) return copies;
  std::vector<TObjectCopy> bases;              // each object taken, as read
  std::vector<std::vector<uint32_t>> baseIds;  // the ids of its shapes
  std::vector<int64_t> anchors;                // where its anchor lies in its drawing data
  const auto recordAt = [&](int64_t pos) -> size_t {
    const auto it = std::upper_bound(starts.begin(), starts.end(), std::make_pair(pos, n));
    return it == starts.begin() ? n : std::prev(it)->second;
  };

  for (size_t k = 0; k < places.size();) {
    // The places of one object standing in the outer group: a shape, or a group and its shapes.
    const size_t first = k;
    const TObjectPlace& place = places[first];
    k = first + 1;
    while (place.TopPos >= 0 && k < places.size() && places[k].TopPos == place.TopPos) ++k;
    if (place.TopPos < 0 || place.Pos != place.TopPos + (place.TopLevel ? 0 : Escher::kHeaderSize))
      continue;
    const int64_t from = place.TopPos, to = place.TopEnd;
    if (!InsideAndFollowsCells(*records_[objects[first]], place.Anchor, source) || place.SpAt < 0 ||
        place.AnchorAt < 0 || place.AnchorAt + kAnchorBytes > to)
      continue;
    // Its records: the stretch of drawing data of its container, and the records between.
    const size_t r0 = recordAt(from), r1 = recordAt(to - 1);
    if (r0 >= n || r1 >= n) continue;
    // The last MSODRAWING ends with the object, or (for the last object) with what follows
    // the shapes, such as connector rules.
    const bool endsRecord = artStart[r1] + static_cast<int64_t>(art[r1].size()) == to;
    if (!endsRecord && k != places.size()) continue;
    TObjectCopy copy;
    size_t end = r1 + 1;
    while (end < n && !(depth[end] == 0 && records_[end]->Get_GetId() == BiffId::kMsoDrawing))
      ++end;
    bool whole = true;
    size_t objs = 0;
    for (size_t i = r0; i < end && whole; ++i) {
      const TxBaseRecord& r = *records_[i];
      if (depth[i] == 0 && r.Get_GetId() == BiffId::kMsoDrawing) {
        if (artStart[i] < 0) continue;
        const int64_t lo = std::max(from, artStart[i]) - artStart[i];
        const int64_t hi =
            std::min(to, artStart[i] + static_cast<int64_t>(art[i].size())) - artStart[i];
        if (hi <= lo) continue;
        copy.Records.push_back(
            {BiffId::kMsoDrawing, TBytes(art[i].begin() + lo, art[i].begin() + hi), {}});
        continue;
      }
      if (depth[i] == 0 && r.Get_GetId() == BiffId::kObj) ++objs;
      copy.Records.push_back(TCopiedRecord::Of(r));
      copy.Records.back().InChart = depth[i] > 0;
      // An embedded chart's own drawing is renumbered in its records' data alone.
      if (depth[i] > 0 && r.Get_GetId() == BiffId::kMsoDrawing && r.Continue) whole = false;
    }
    if (!whole || objs != k - first || copy.Records.empty() ||
        copy.Records.front().Id != BiffId::kMsoDrawing || !ReadChartDrawing(copy))
      continue;
    // Its shapes' ids, the properties naming shapes and the pictures it shows.
    const TBytes joined = [&] {
      TBytes all;
      for (const TCopiedRecord& r : copy.Records)
        if (r.Id == BiffId::kMsoDrawing && !r.InChart)
          all.insert(all.end(), r.Data.begin(), r.Data.end());
      return all;
    }();
    TDrawingIdFields inner;
    if (!ReadDrawingIds(TEscherBytes{joined}, inner, false) || inner.ShapeAt.empty()) continue;
    std::vector<uint32_t> ids;
    for (const int64_t at : inner.ShapeAt) ids.push_back(TEscherBytes{joined}.Read(at, 4));
    const auto ours = [&](uint32_t id) {
      return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // Shapes outside that name one of its shapes would be left naming the original (rules
    // follow below); a property naming a shape outside it could not follow the copy.
    std::vector<int64_t> ruleRefs;
    for (const auto& rule : f.Rules)
      ruleRefs.insert(ruleRefs.end(), rule.ShapesAt.begin(), rule.ShapesAt.end());
    bool named = false;
    for (const int64_t at : f.ShapeRefAt)
      if ((at < from || at >= to) && ours(stream.Read(at, 4)) &&
          std::find(ruleRefs.begin(), ruleRefs.end(), at) == ruleRefs.end())
        named = true;
    for (const int64_t at : inner.ShapeRefAt)
      if (!ours(TEscherBytes{joined}.Read(at, 4))) named = true;
    if (named) continue;
    copy.ShapeIdsAt = inner.ShapeAt;
    copy.ShapeRefsAt = inner.ShapeRefAt;
    copy.Pictures = inner.Pictures;
    copy.PictureAt = inner.PictureAt;
    bases.push_back(std::move(copy));
    baseIds.push_back(std::move(ids));
    anchors.push_back(place.AnchorAt - from);
  }

  // A rule goes with the copies when every shape it names is copied too (a connector with the
  // shapes it joins); it goes with the first object holding one of them. Other rules stay with
  // the originals: the copies are not tied.
  for (const auto& rule : f.Rules) {
    size_t holder = bases.size();
    bool all = true;
    for (const int64_t at : rule.ShapesAt) {
      const uint32_t id = stream.Read(at, 4);
      if (id == 0) continue;  // an end tied to nothing
      size_t b = 0;
      while (b < bases.size() &&
             std::find(baseIds[b].begin(), baseIds[b].end(), id) == baseIds[b].end())
        ++b;
      if (b == bases.size()) all = false;
      holder = std::min(holder, b);
    }
    if (!all || holder == bases.size()) continue;
    TObjectCopy::TRuleCopy copy;
    for (int64_t at = rule.Pos; at < rule.Pos + rule.Size; ++at)
      copy.Bytes.push_back(static_cast<uint8_t>(stream.Read(at, 1)));
    for (const int64_t at : rule.ShapesAt)
      if (stream.Read(at, 4) != 0) copy.ShapesAt.push_back(at - rule.Pos);
    bases[holder].Rules.push_back(std::move(copy));
  }

  for (size_t b = 0; b < bases.size(); ++b) {
    const int64_t anchorAt = anchors[b];
    for (size_t batch = 0; batch < offsets.size(); ++batch) {
      const auto [rowOffset, colOffset] = offsets[batch];
      TObjectCopy moved = bases[b];
      moved.Batch = static_cast<int32_t>(batch);
      // Column, offset, row, offset of each corner after the flags.
      for (const int64_t word : {1, 5}) {
        const int64_t col = static_cast<int64_t>(moved.ReadArt(anchorAt + 2 * word, 2)) + colOffset;
        if (col < 0 || col > TVzConsts::kXlsLastCol)
          XlsMessages::ThrowException(50, {col + 1, TVzConsts::kXlsLastCol + 1});
        moved.WriteArt(anchorAt + 2 * word, 2, static_cast<uint32_t>(col));
      }
      for (const int64_t word : {3, 7}) {
        const int64_t row = static_cast<int64_t>(moved.ReadArt(anchorAt + 2 * word, 2)) + rowOffset;
        if (row < 0 || row > TVzConsts::kXlsLastRow)
          XlsMessages::ThrowException(49, {row + 1, TVzConsts::kXlsLastRow + 1});
        moved.WriteArt(anchorAt + 2 * word, 2, static_cast<uint32_t>(row));
      }
      copies.push_back(std::move(moved));
    }
  }
  return copies;
}

uint32_t TDrawing::AddStorePictures(TWorkbookGlobals& globals, const std::vector<TBytes>& entries) {
  if (entries.empty()) return 0;
  for (const TBytes& entry : entries) CheckPictureEntry(entry);
  TMiscRecordList& groupRecords = GroupRecords(globals, false);
  TBytes group = groupRecords.Get_Count() == 0 ? NewDrawingGroupData()
                                               : ReadDrawingGroupData(groupRecords, false);
  const uint32_t first = AppendPicturesToStore(group, entries);
  if (first == 0) XlsMessages::ThrowException(kErrEscher);
  WriteDrawingGroupData(groupRecords, false, group);
  return first;
}

std::vector<int32_t> TDrawing::AddObjectCopies(TWorkbookGlobals& globals,
                                               std::vector<TObjectCopy> copies,
                                               const TBytes* pictureSource) {
  if (copies.empty()) return {};
  TMiscRecordList& groupRecords = GroupRecords(globals, false);
  const TBytes before = ReadDrawingGroupData(groupRecords, false);
  if (pictureSource) {
    // Each picture of the other store the copies show becomes one new entry of this one.
    std::vector<uint32_t> sources;
    std::vector<TBytes> entries;
    for (const TObjectCopy& c : copies) {
      for (const uint32_t picture : c.Pictures) {
        if (std::find(sources.begin(), sources.end(), picture) != sources.end()) continue;
        entries.push_back(PictureStoreEntry(*pictureSource, picture));
        if (entries.back().empty()) XlsMessages::ThrowException(kErrEscher);
        sources.push_back(picture);
      }
    }
    if (!entries.empty()) {
      TBytes group = groupRecords.Get_Count() == 0 ? NewDrawingGroupData() : before;
      const uint32_t first = AppendPicturesToStore(group, entries);
      if (first == 0) XlsMessages::ThrowException(kErrEscher);
      for (TObjectCopy& c : copies) {
        if (c.PictureAt.size() != c.Pictures.size()) XlsMessages::ThrowException(kErrEscher);
        for (size_t i = 0; i < c.Pictures.size(); ++i) {
          const size_t at = static_cast<size_t>(
              std::find(sources.begin(), sources.end(), c.Pictures[i]) - sources.begin());
          c.Pictures[i] = first + static_cast<uint32_t>(at);
          if (c.PictureAt[i] < 0 || c.PictureAt[i] + 4 > c.ArtSize())
            XlsMessages::ThrowException(kErrEscher);
          c.WriteArt(c.PictureAt[i], 4, c.Pictures[i]);
        }
      }
      WriteDrawingGroupData(groupRecords, false, group);
    }
  }
  std::vector<TNewShape> shapes(copies.size());
  for (size_t i = 0; i < copies.size(); ++i) shapes[i].Copy = &copies[i];
  try {
    return AddShapes(globals, shapes);
  } catch (...) {
    if (pictureSource) WriteDrawingGroupData(groupRecords, false, before);
    throw;
  }
}

int32_t TDrawing::RemoveObjectsById(TWorkbookGlobals& globals,
                                    const std::vector<int32_t>& objectIds) {
  if (objectIds.empty()) return 0;
  return RemoveObjects(
      globals,
      [&](const TxBaseRecord& obj, const TXlsCellRange&) {
        return obj.Get_DataSize() >= 8 && obj.GetWord(0) == kObjCommon &&
               std::find(objectIds.begin(), objectIds.end(), obj.GetWord(6)) != objectIds.end();
      },
      false, true);
}

int32_t TDrawing::RemoveObjects(TWorkbookGlobals& globals, const TObjectTest& which, bool byAnchor,
                                bool everyOne) {
  if (headerImages_) return 0;
  // The sheet's OBJ records in order, outside embedded charts' substreams (whose drawings and
  // objects are the chart's own): the k-th belongs to the shape holding the k-th client data.
  std::vector<int32_t> depth;
  if (!ChartDepths(depth)) {
    // A chart whose records do not end: which records are the sheet's could not be told.
    if (byAnchor) return 0;
    XlsMessages::ThrowException(kErrUnsupportedDrawing);
  }
  std::vector<size_t> objects;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (depth[i] == 0 && records_[i]->Get_GetId() == BiffId::kObj) objects.push_back(i);
  }
  // Tests that do not need the shapes' cells say first whether anything is to go at all, so a
  // drawing that holds nothing chosen is never read.
  if (!byAnchor && std::none_of(objects.begin(), objects.end(), [&](size_t i) {
        return which(*records_[i], TXlsCellRange::Null());
      }))
    return 0;

  TEscherStream stream = DrawingStream(true);
  TDrawingIdFields f;
  TMiscRecordList& groupRecords = GroupRecords(globals, false);
  TBytes group;
  TDrawingGroupTable table;
  if (byAnchor && !ReadDrawingIds(stream, f)) return 0;
  ReadIdsAndTable(stream, groupRecords, false, f, group, table);

  const std::vector<TObjectPlace> places = ObjectPlaces(stream);

  // Without one shape per OBJ record, which shape an arrow is could not be told.
  if (places.size() != objects.size()) XlsMessages::ThrowException(kErrUnsupportedDrawing);
  const std::vector<TArtBox> boxes = ArtBoxes(stream);
  const auto boxAt = [&](int64_t pos) {
    const auto it =
        std::find_if(boxes.begin(), boxes.end(), [&](const TArtBox& b) { return b.Pos == pos; });
    return it == boxes.end() ? -1 : static_cast<int32_t>(it - boxes.begin());
  };
  // Shapes that rules (connectors, arcs, callouts) or properties of other shapes (the next box
  // of a text chain, a master) name. Objects that must go take those along: the rules go, and
  // the properties leave the shapes naming them.
  std::vector<uint32_t> namedByRules;
  std::vector<int64_t> propertyRefs;
  for (const int64_t at : f.ShapeRefAt) {
    const bool ofRule = std::any_of(f.Rules.begin(), f.Rules.end(), [&](const auto& rule) {
      return std::find(rule.ShapesAt.begin(), rule.ShapesAt.end(), at) != rule.ShapesAt.end();
    });
    if (ofRule)
      namedByRules.push_back(stream.Read(at, 4));
    else
      propertyRefs.push_back(at);
  }
  std::vector<uint32_t> namedByProperties;
  for (const int64_t at : propertyRefs) namedByProperties.push_back(stream.Read(at, 4));
  const auto isNamed = [](const std::vector<uint32_t>& ids, uint32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The containers that go: each chosen shape's. Only objects that must go leave a group or
  // break a rule; others stay when they cannot go alone.
  std::vector<bool> boxGoes(boxes.size(), false);
  for (size_t k = 0; k < objects.size(); ++k) {
    if (!which(*records_[objects[k]], places[k].Anchor)) continue;
    const int32_t box = boxAt(places[k].Pos);
    const bool leavesGroup = everyOne && box >= 0 && IsGroupMember(boxes, box);
    if (box < 0 || (!places[k].TopLevel && !leavesGroup) ||
        (!everyOne && (isNamed(namedByProperties, places[k].ShapeId) ||
                       isNamed(namedByRules, places[k].ShapeId)))) {
      if (everyOne) XlsMessages::ThrowException(kErrUnsupportedDrawing);
      continue;
    }
    boxGoes[static_cast<size_t>(box)] = true;
  }
  // A group left without members goes whole, its own shape with it; the deepest first, so an
  // emptied group may empty the one holding it.
  for (size_t g = boxes.size(); g-- > 0;) {
    if (!IsInnerGroup(boxes, static_cast<int32_t>(g))) continue;
    bool members = false, allGo = true;
    for (size_t c = g + 1; c < boxes.size(); ++c) {
      if (boxes[c].Parent != static_cast<int32_t>(g) ||
          boxes[c].Pos == boxes[g].Pos + Escher::kHeaderSize)
        continue;
      members = true;
      allGo = allGo && boxGoes[c];
    }
    if (members && allGo) boxGoes[g] = true;
  }
  std::vector<std::pair<int64_t, int64_t>> cuts;
  for (size_t b = 0; b < boxes.size(); ++b) {
    if (!boxGoes[b]) continue;
    // Inside a container that goes already.
    if (!cuts.empty() && boxes[b].Pos < cuts.back().second) continue;
    cuts.emplace_back(boxes[b].Pos, boxes[b].End);
  }
  if (cuts.empty()) return 0;
  const auto cutAway = [&](int64_t pos) {
    return std::any_of(cuts.begin(), cuts.end(),
                       [&](const auto& c) { return c.first <= pos && pos < c.second; });
  };

  std::vector<uint32_t> freed;
  std::vector<bool> drop(records_.size(), false);
  std::vector<uint32_t> pictures;
  for (size_t k = 0; k < objects.size(); ++k) {
    if (!cutAway(places[k].Pos)) continue;
    freed.push_back(places[k].ShapeId);
    pictures.insert(pictures.end(), places[k].Pictures.begin(), places[k].Pictures.end());
    drop[objects[k]] = true;
    // The text of a text box or comment follows its OBJ record, before the next object's, and
    // so do the records of an embedded chart, whose own drawing gives back its pictures' uses.
    TBytes chartArt;
    for (size_t j = objects[k] + 1; j < records_.size(); ++j) {
      TxBaseRecord& r = *records_[j];
      const uint16_t id = r.Get_GetId();
      if (depth[j] > 0 && id == BiffId::kMsoDrawing) {
        TEscherStream one;
        one.Add(r, 0);
        const TBytes art = one.Join();
        chartArt.insert(chartArt.end(), art.begin(), art.end());
      }
      if (depth[j] > 0 || id == BiffId::kTxo)
        drop[j] = true;
      else if (id != BiffId::kMsoDrawing)
        break;
    }
    TDrawingIdFields chart;
    if (!chartArt.empty() && ReadDrawingIds(TEscherBytes{chartArt}, chart, false))
      pictures.insert(pictures.end(), chart.Pictures.begin(), chart.Pictures.end());
  }
  const uint32_t removed = static_cast<uint32_t>(freed.size());
  // Rules naming a shape that goes go with it: a connector left loose at that end stays where
  // it is drawn.
  std::vector<int64_t> rulesCut;
  for (const auto& rule : f.Rules) {
    const bool namesGone = std::any_of(rule.ShapesAt.begin(), rule.ShapesAt.end(), [&](int64_t at) {
      return isNamed(freed, stream.Read(at, 4));
    });
    if (!namesGone || cutAway(rule.Pos)) continue;
    cuts.emplace_back(rule.Pos, rule.Pos + rule.Size);
    rulesCut.push_back(rule.Pos);
  }
  // A property naming a shape that goes leaves the property table of the shape that stays: the
  // text chain ends there, the master is no longer named. Its value is its whole entry (no
  // complex data after the table).
  std::map<int64_t, uint32_t> tableCuts;  // property table -> entries cut
  if (!propertyRefs.empty()) {
    std::vector<TEscherHeader> tables;
    WalkEscher(stream, [&](const TEscherHeader& h) {
      if (h.Type == Escher::kOpt || h.Type == Escher::kTertiaryOpt) tables.push_back(h);
    });
    for (const int64_t at : propertyRefs) {
      if (!isNamed(freed, stream.Read(at, 4)) || cutAway(at)) continue;
      const int64_t entry = at - 2;
      const auto table = std::find_if(tables.begin(), tables.end(), [&](const TEscherHeader& h) {
        return entry >= h.Body() && entry + 6 <= h.Body() + h.Length;
      });
      if (table == tables.end()) continue;  // cannot be: the reference was read in one
      cuts.emplace_back(entry, entry + 6);
      ++tableCuts[table->Pos];
    }
  }
  std::sort(cuts.begin(), cuts.end());

  // Ids at the end of their cluster are given back, the highest first; a cluster left with none
  // is free again.
  std::sort(freed.rbegin(), freed.rend());
  for (const uint32_t id : freed) {
    const size_t cluster = id / Escher::kClusterSize;
    if (cluster == 0 || cluster > table.Clusters.size()) continue;
    auto& entry = table.Clusters[cluster - 1];
    if (entry.DrawingId != f.DrawingId || entry.NextId != id % Escher::kClusterSize + 1) continue;
    if (--entry.NextId == 0) entry = {};
  }
  table.ShapesSaved -= std::min(table.ShapesSaved, removed);
  // Pictures no shape uses any more leave the store's counts.
  for (const uint32_t picture : pictures) table.AddPictureRefs(group, picture, -1);

  // Every container that stays shrinks by what goes inside it, and the rules' container counts
  // the rules left; then the bytes go, their OBJ records and the drawing records left empty.
  for (const TArtBox& b : boxes) {
    if (cutAway(b.Pos)) continue;
    int64_t inside = 0;
    uint32_t rulesInside = 0;
    for (const auto& [from, to] : cuts)
      if (from >= b.Pos + Escher::kHeaderSize && to <= b.End) inside += to - from;
    for (const int64_t at : rulesCut)
      if (at > b.Pos && at < b.End) ++rulesInside;
    if (inside > 0)
      stream.Write(b.Pos + 4, 4, stream.Read(b.Pos + 4, 4) - static_cast<uint32_t>(inside));
    if (b.Type == Escher::kSolverContainer && rulesInside > 0) {
      const uint32_t head = stream.Read(b.Pos, 2);
      const uint32_t count = (head >> 4) - std::min(head >> 4, rulesInside);
      stream.Write(b.Pos, 2, (head & 0x0F) | (count << 4));
    }
  }
  for (const auto& [pos, entries] : tableCuts) {
    const uint32_t head = stream.Read(pos, 2);
    stream.Write(pos, 2, (head & 0x0F) | (((head >> 4) - std::min(head >> 4, entries)) << 4));
    stream.Write(pos + 4, 4, stream.Read(pos + 4, 4) - 6 * entries);
  }
  stream.Erase(cuts);
  std::vector<TRecordPtr<TxBaseRecord>> kept;
  kept.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    const TxBaseRecord& r = *records_[i];
    const bool emptyDrawing = r.Get_GetId() == BiffId::kMsoDrawing && r.Data.empty() && !r.Continue;
    if (!drop[i] && !emptyDrawing) kept.push_back(std::move(records_[i]));
  }
  records_ = std::move(kept);

  // The drawing's shape count drops; its last id is its largest left.
  TEscherStream after = DrawingStream(true);
  TDrawingIdFields left;
  ReadDrawingIds(after, left);
  const int64_t fdg = f.DgPos + Escher::kHeaderSize;
  after.Write(fdg, 4, after.Read(fdg, 4) - std::min(after.Read(fdg, 4), removed));
  uint32_t largest = 0;
  for (const int64_t at : left.ShapeAt) largest = std::max(largest, after.Read(at, 4));
  after.Write(fdg + 4, 4, largest);
  table.Write(group);
  WriteDrawingGroupData(groupRecords, false, group);

  // Nothing but the outer group left: the drawing goes.
  const bool onlyDrawingData = std::all_of(records_.begin(), records_.end(), [](const auto& r) {
    return r->Get_GetId() == BiffId::kMsoDrawing;
  });
  if (onlyDrawingData && left.ShapeAt.size() <= 1) {
    ReleaseIds(globals);
    records_.clear();
    savedCoords_.clear();
  }
  return static_cast<int32_t>(removed);
}

void TDrawing::TakePicturesOfCopy(TWorkbookGlobals& source, TWorkbookGlobals& dest) {
  TEscherStream stream = DrawingStream();
  if (stream.Size() == 0) return;
  TDrawingIdFields f;
  if (!ReadDrawingIds(stream, f)) XlsMessages::ThrowException(kErrEscher);
  if (f.Pictures.empty()) return;
  // Each picture of the other store becomes one new entry of this one, however often it is used.
  const TBytes from = ReadDrawingGroupData(GroupRecords(source, headerImages_), headerImages_);
  std::vector<uint32_t> sources;
  std::vector<TBytes> entries;
  for (const uint32_t picture : f.Pictures) {
    if (std::find(sources.begin(), sources.end(), picture) != sources.end()) continue;
    entries.push_back(PictureStoreEntry(from, picture));
    if (entries.back().empty()) XlsMessages::ThrowException(kErrEscher);
    sources.push_back(picture);
  }
  TMiscRecordList& groupRecords = GroupRecords(dest, headerImages_);
  TBytes group = groupRecords.Get_Count() == 0 ? NewDrawingGroupData()
                                               : ReadDrawingGroupData(groupRecords, headerImages_);
  const uint32_t first = AppendPicturesToStore(group, entries);
  if (first == 0) XlsMessages::ThrowException(kErrEscher);
  for (size_t i = 0; i < f.Pictures.size(); ++i) {
    const size_t at = static_cast<size_t>(std::find(sources.begin(), sources.end(), f.Pictures[i]) -
                                          sources.begin());
    stream.Write(f.PictureAt[i], 4, first + static_cast<uint32_t>(at));
  }
  WriteDrawingGroupData(groupRecords, headerImages_, group);
}

namespace {

// Chart records that name fonts of the workbook's table.
constexpr uint16_t kChartFontX = 0x1026;   // FONTX: a chart text's font, its only word
constexpr uint16_t kChartFbi = 0x1060;     // FBI: the base font of scaled chart text, at 8
constexpr uint16_t kChartAlRuns = 0x1050;  // ALRUNS: rich-text runs, (character, font) each
constexpr uint16_t kChartIfmt = 0x104E;    // IFMT: the number format of an axis or label
constexpr size_t kFbiFontAt = 8;

}  // namespace

void TDrawing::FixRecordFonts(uint16_t id, TBytes& data, TBytes* lastContinue,
                              const TSheetInfo& sheetInfo) {
  const TBytes original = data;
  switch (id) {
    case BiffId::kTxo: {
      // The TXO gives the bytes of the runs (8 each, the font at 2) that close its
      // continuations.
      constexpr size_t kRunBytesAt = 12;
      if (!lastContinue || original.size() < kRunBytesAt + 2) return;
      TBytes& runs = *lastContinue;
      const size_t runBytes = static_cast<size_t>(BitOps::GetWord(original, kRunBytesAt));
      if (runBytes > runs.size() || runBytes % 8 != 0) return;
      const TBytes before = runs;
      for (size_t at = runs.size() - runBytes; at + 8 <= runs.size(); at += 8)
        sheetInfo.FixCopyFont(at + 2, before, runs);
      break;
    }
    case kChartFontX:
      sheetInfo.FixCopyFont(0, original, data);
      break;
    case kChartFbi:
      sheetInfo.FixCopyFont(kFbiFontAt, original, data);
      break;
    case kChartIfmt:
      // Formats are numbered in their workbook's table as fonts are; a format the source names
      // but does not hold is named by its number there too.
      if (data.size() >= 2 && sheetInfo.DiffWorkbook()) {
        const int32_t id = sheetInfo.CopyNumberFormat(BitOps::GetWord(original, 0));
        if (id >= 0) BitOps::SetWord(data, 0, id);
      }
      break;
    case kChartAlRuns: {
      const size_t count =
          original.size() >= 2 ? static_cast<size_t>(BitOps::GetWord(original, 0)) : 0;
      for (size_t i = 0; i < count && 2 + 4 * i + 4 <= original.size(); ++i)
        sheetInfo.FixCopyFont(2 + 4 * i + 2, original, data);
      break;
    }
    default:
      break;
  }
}

void TDrawing::FixCopiedFonts(const TSheetInfo& sheetInfo) {
  for (auto& r : records_) {
    TxBaseRecord* last = r.get();
    while (last->Continue) last = last->Continue.get();
    FixRecordFonts(static_cast<uint16_t>(r->Get_GetId()), r->Data,
                   last != r.get() ? &last->Data : nullptr, sheetInfo);
  }
}
