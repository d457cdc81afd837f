#pragma once
// Drawing data as the drawing records carry it: one stream of OfficeArt records (an 8-byte
// header of version and instance, type and length, then the body; a container's body is its
// children), cut into BIFF records and their continuations. The model reads and changes only
// what keeps the drawings of one workbook consistent with each other: the drawing and shape ids,
// the drawing group's table of id clusters and the reference counts of its picture store. Every
// read is bounded by the bytes the records hold: damaged data is reported, never read past.

#include <cstdint>
#include <utility>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/model/records/XlsBaseRecordLists.h"
#include "workbook/model/records/XlsBaseRecords.h"

namespace Escher {
constexpr uint32_t kDggContainer = 0xF000;     ///< the drawing group: id table, pictures
constexpr uint32_t kBStoreContainer = 0xF001;  ///< the picture store
constexpr uint32_t kDgContainer = 0xF002;      ///< one sheet's drawing
constexpr uint32_t kSpgrContainer = 0xF003;    ///< a group of shapes
constexpr uint32_t kSpContainer = 0xF004;      ///< one shape
constexpr uint32_t kSolverContainer = 0xF005;  ///< rules tying shapes together (connectors)
constexpr uint32_t kDgg = 0xF006;              ///< FDGG: largest shape id, counts, id clusters
constexpr uint32_t kBlipStoreEntry = 0xF007;   ///< BSE: one picture of the store
constexpr uint32_t kDg = 0xF008;               ///< FDG: shape count and last shape id
constexpr uint32_t kSpgr = 0xF009;             ///< FSPGR: the coordinates of a group
constexpr uint32_t kSp = 0xF00A;               ///< FSP: a shape's id and flags
constexpr uint32_t kOpt = 0xF00B;              ///< OPT: a shape's properties
constexpr uint32_t kClientTextbox = 0xF00D;    ///< the shape's text lives in a TXO record
constexpr uint32_t kChildAnchor = 0xF00F;      ///< a group member's box in the group's units
constexpr uint32_t kClientAnchor = 0xF010;     ///< the cells a shape's corners lie in
constexpr uint32_t kClientData = 0xF011;       ///< the shape's properties live in an OBJ record
constexpr uint32_t kConnectorRule = 0xF012;    ///< a connector between two shapes
constexpr uint32_t kArcRule = 0xF014;          ///< an arc's shape
constexpr uint32_t kCalloutRule = 0xF017;      ///< a callout's shape
constexpr uint32_t kTertiaryOpt = 0xF122;      ///< further shape properties
constexpr int64_t kHeaderSize = 8;
/// Shape ids come in clusters of 1024; cluster n holds the ids n * 1024 .. n * 1024 + 1023.
constexpr uint32_t kClusterSize = 1024;
/// Largest shape id a file may hold.
constexpr uint32_t kMaxShapeId = 0x03FFD7FF;
/// Drawing ids are the 12-bit instance of the FDG header.
constexpr uint32_t kMaxDrawingId = 0x0FFF;
/// Bytes before the drawing data in each HFPICTURE record: a future-record head and flags.
constexpr int32_t kHfPictureHeadSize = 14;
/// A picture's file name property (UTF-16 with a closing zero) and the flags saying what that
/// name is: a linked picture shows the file it names, with or without a copy in the store.
constexpr uint16_t kPropPictureFileName = 0x0105;
constexpr uint16_t kPropPictureFileFlags = 0x0106;
constexpr uint32_t kPictureNameIsFile = 0x01;    ///< the name is a path
constexpr uint32_t kPictureNameIsUrl = 0x02;     ///< the name is a URL
constexpr uint32_t kPictureNotSaved = 0x04;      ///< no copy of the image is kept in the file
constexpr uint32_t kPictureLinkedToFile = 0x08;  ///< the picture shows the file it names
/// A picture's colour shown transparent (an OfficeArt colour, red in the low byte), its contrast
/// (a 16.16 factor: below one less, above more), its brightness (+-0x8000 the whole change
/// either way) and its Boolean properties (greys, black and white; each bit with the one saying
/// it is given, 16 bits up).
constexpr uint16_t kPropPictureTransparent = 0x0107;
constexpr uint16_t kPropPictureContrast = 0x0108;
constexpr uint16_t kPropPictureBrightness = 0x0109;
constexpr uint16_t kPropPictureFlags = 0x013F;
/// What a picture cuts off its image: from the top, then the bottom, left and right (16.16
/// fractions of the image; a negative one widens it by empty space).
constexpr uint16_t kPropCropTop = 0x0100;
constexpr uint16_t kPropCropBottom = 0x0101;
constexpr uint16_t kPropCropLeft = 0x0102;
constexpr uint16_t kPropCropRight = 0x0103;
/// A shape's fill: its kind (0 solid, 1 pattern, 3 picture, 4 to 7 gradients), colour, opacity
/// (16.16), second colour, the store entry its picture or pattern shows, and its Boolean
/// properties (filled or not, each bit with the one saying it is given, 16 bits up). The store
/// entry's id is held with the bit saying its value names an entry (kPropFillPicture); the
/// property is kPropFillBlip without it.
constexpr uint16_t kPropFillType = 0x0180;
constexpr uint16_t kPropFillColor = 0x0181;
constexpr uint16_t kPropFillOpacity = 0x0182;
constexpr uint16_t kPropFillBackColor = 0x0183;
constexpr uint16_t kPropFillBlip = 0x0186;
constexpr uint16_t kPropFillPicture = 0x4186;
constexpr uint16_t kPropFillFlags = 0x01BF;
/// A text effect's (WordArt's) text, alignment, size (16.16 points), font and flags.
constexpr uint16_t kPropEffectText = 0x00C0;
constexpr uint16_t kPropEffectAlign = 0x00C2;
constexpr uint16_t kPropEffectSize = 0x00C3;
constexpr uint16_t kPropEffectFont = 0x00C5;
constexpr uint16_t kPropEffectFlags = 0x00FF;
/// Text effect flags; each counts only where the bit kEffectFlagGiven above it is set.
constexpr uint32_t kEffectStrike = 1u << 0;
constexpr uint32_t kEffectSmallCaps = 1u << 1;
constexpr uint32_t kEffectUnderline = 1u << 3;
constexpr uint32_t kEffectItalic = 1u << 4;
constexpr uint32_t kEffectBold = 1u << 5;
constexpr uint32_t kEffectVertical = 1u << 13;
/// The effect draws its text (readers that know the type but not this bit show nothing).
constexpr uint32_t kEffectDrawn = 1u << 14;
constexpr uint32_t kEffectFlagGiven = 16;
}  // namespace Escher

/// The drawing data of a list of records seen as one stream: the bytes of each record after its
/// head (`prefix` bytes: 0 for MSODRAWING and MSODRAWINGGROUP, 14 for HFPICTURE) and of its
/// continuations (after the 4-byte head of a CONTINUEFRT), in order. Values are read and written
/// in place, across record boundaries; the records must outlive the stream.
class TEscherStream {
 public:
  /// Adds `record` and its chain of continuations.
  void Add(TxBaseRecord& record, int32_t prefix);
  int64_t Size() const { return size_; }
  /// The little-endian value of `bytes` (1 to 4) bytes at `pos`; 0 for bytes outside the stream.
  uint32_t Read(int64_t pos, int bytes) const;
  /// Writes `value` into `bytes` bytes at `pos`, which must lie in the stream.
  void Write(int64_t pos, int bytes, uint32_t value);
  /// The record holding the byte at `pos` and the byte's offset in that record's data.
  std::pair<TxBaseRecord*, int32_t> Locate(int64_t pos) const;
  /// The whole stream as one array.
  TBytes Join() const;
  /// Takes the bytes of each range (from, to - 1; ascending, not overlapping) out of the records
  /// that hold them, in one pass (records left without drawing data stay, empty). The stream no
  /// longer describes the records afterwards: make a new one.
  void Erase(const std::vector<std::pair<int64_t, int64_t>>& ranges);

 private:
  struct TPiece {
    TxBaseRecord* Record;
    int32_t From;   // first byte of the drawing data in the record's data
    int64_t Start;  // its position in the stream
  };
  std::vector<TPiece> pieces_;
  int64_t size_ = 0;
  /// The piece the last byte was found in: walks read forward, so the next byte lies there or
  /// in the piece after it most of the time.
  mutable size_t lastPiece_ = 0;
};

/// The header of one drawing record at `Pos` of a stream.
struct TEscherHeader {
  int64_t Pos = 0;
  uint32_t Version = 0;
  uint32_t Instance = 0;
  uint32_t Type = 0;
  uint32_t Length = 0;
  int64_t Body() const { return Pos + Escher::kHeaderSize; }
  bool IsContainer() const { return Version == 0x0F; }
};

/// Visits every drawing record of `stream` (anything with Size and Read as TEscherStream) in
/// order: a container's header, then its children; an atom is skipped whole. Returns true when
/// the records fill the stream exactly, false when one runs past its end (nothing from there on
/// is visited). Every step moves on by at least a header, so the walk ends.
template <class TStream, class TVisit>
bool WalkEscher(const TStream& stream, TVisit&& visit) {
  int64_t pos = 0;
  const int64_t size = stream.Size();
  while (pos + Escher::kHeaderSize <= size) {
    TEscherHeader h;
    h.Pos = pos;
    const uint32_t verInstance = stream.Read(pos, 2);
    h.Version = verInstance & 0x0F;
    h.Instance = verInstance >> 4;
    h.Type = stream.Read(pos + 2, 2);
    h.Length = stream.Read(pos + 4, 4);
    if (!h.IsContainer() && h.Length > static_cast<uint64_t>(size - h.Body())) return false;
    visit(h);
    pos = h.IsContainer() ? h.Body() : h.Body() + h.Length;
  }
  return pos == size;
}

/// A stream over an array of bytes, for WalkEscher.
struct TEscherBytes {
  const TBytes& Data;
  int64_t Size() const { return static_cast<int64_t>(Data.size()); }
  /// The 2- or 4-byte value at `pos`; 0 when it is not all in the array.
  uint32_t Read(int64_t pos, int bytes) const;
};

/// The id bookkeeping of a drawing group (its FDGG record) and the reference counts of its
/// pictures, read from the group's data and written back into it.
struct TDrawingGroupTable {
  /// One cluster of shape ids: the drawing that owns it (0: free) and the next id it would give.
  struct TCluster {
    uint32_t DrawingId = 0;
    uint32_t NextId = 0;
  };
  uint32_t MaxShapeId = 0;
  uint32_t ShapesSaved = 0;
  uint32_t DrawingsSaved = 0;
  /// Cluster n + 1 is entry n (cluster 0 is never used).
  std::vector<TCluster> Clusters;
  /// Where each picture entry's reference count lies, in store order.
  std::vector<int64_t> PictureRefCounts;

  /// Reads the table of a group's data (a drawing-group container with an FDGG child); false when
  /// the data holds none or cannot be walked.
  bool Read(const TBytes& data);
  /// Writes the table into `data`, which it was read from; the FDGG record grows or shrinks with
  /// the cluster count and the container's length follows.
  void Write(TBytes& data) const;
  /// Adds `delta` to the reference count of picture `index` (1-based, as shapes name pictures);
  /// an index the store does not hold is ignored, and a count never goes below 0. Called before
  /// Write, which moves the pictures when the cluster table changes size.
  void AddPictureRefs(TBytes& data, uint32_t index, int32_t delta) const;
  /// The largest drawing id a cluster is given to.
  uint32_t LargestDrawingId() const;

 private:
  int64_t dggPos_ = -1;
  int64_t containerPos_ = -1;
};

/// Appends `entries` (whole BSE records: header and body) to the picture store of the drawing
/// group data `data`, making the store after the FDGG record when there is none; the lengths of
/// the store and the group container and the store's entry count follow. Returns the 1-based
/// index of the first, as shapes name pictures (the others follow it); 0, with `data`
/// unchanged, when the data holds no drawing group that can be walked or the store would hold
/// more entries than its count can tell.
uint32_t AppendPicturesToStore(TBytes& data, const std::vector<TBytes>& entries);

/// Takes out of the picture store in drawing group data `data` every entry that counts no
/// reference and that no shape shows (`uses[i]`: the shapes showing picture i + 1; a picture
/// past the list counts as shown); the lengths of the store and the group container and the
/// store's entry count follow. Returns the new 1-based index of each picture (0 for those that
/// went), to renumber the shapes with; empty, with `data` unchanged, when nothing goes or the
/// store cannot be walked whole.
std::vector<uint32_t> RemoveUnusedPictures(TBytes& data, const std::vector<uint32_t>& uses);

/// The whole BSE record (header and body) of picture `index` (1-based, as shapes name pictures)
/// of the store in drawing group data `data`, its reference count set to `references`: an
/// entry to append to a store. Empty when the store holds no such entry or the entry does not
/// hold its image itself.
TBytes PictureStoreEntry(const TBytes& data, uint32_t index, uint32_t references = 0);

/// The drawing data of a drawing group's records (MSODRAWINGGROUP and continuations, or with
/// `headerImages` the globals' HFPICTURE records) as one array.
TBytes ReadDrawingGroupData(const TMiscRecordList& records, bool headerImages);
/// Replaces the group's records by new ones holding `data`, cut to the largest record body
/// (MSODRAWINGGROUP followed by CONTINUE records; HFPICTURE records each with its head, all but
/// the last flagged as continued).
void WriteDrawingGroupData(TMiscRecordList& records, bool headerImages, const TBytes& data);
