#include "workbook/xlsx/XlsxObjectsInXls.h"

#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include "workbook/core/VzBytes.h"
#include "workbook/core/VzConsts.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/sheet/XlsEscher.h"
#include "workbook/model/sheet/XlsHyperlink.h"
#include "workbook/model/sheet/XlsOleObjects.h"
#include "workbook/model/sheet/XlsSheet.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/xls/XlsImageCodecs.h"
#include "workbook/xls/XlsOldObjects.h"
#include "workbook/xlsx/drawings/XlsxKeptComments.h"
#include "workbook/xlsx/drawings/XlsxKeptControlsToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"
#include "workbook/xlsx/drawings/XlsxOleObjects.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/kept/XlsxKeptParts.h"
#include "workbook/xlsx/sheets/XlsxKeptHyperlinks.h"

/// What one sheet held before the save: its links, and its notes and drawing once objects were
/// added to them.
struct TXlsxObjectsInXls::TSaved {
  TSheet* Sheet = nullptr;
  THLinkList Links;
  bool ObjectsSaved = false;
  TNoteList Notes;
  TDrawing Drawing;
  /// Whether the save gave the sheet a background picture record it did not hold.
  bool BackgroundAdded = false;

  void SaveObjects() {
    if (ObjectsSaved) return;
    Notes.CopyFrom(Sheet->Notes, nullptr);
    Drawing.CopyFrom(Sheet->Drawing, nullptr);
    ObjectsSaved = true;
  }
  void Restore() {
    Sheet->HLinks.CopyFrom(Links, nullptr);
    if (BackgroundAdded) Sheet->BgPic.reset();
    if (!ObjectsSaved) return;
    Sheet->Notes.CopyFrom(Notes, nullptr);
    Sheet->Drawing.CopyFrom(Drawing, nullptr);
  }
};

namespace {

using TCells = std::tuple<int32_t, int32_t, int32_t, int32_t>;

TCells CellsOf(const TXlsCellRange& r) { return {r.Top, r.Left, r.Bottom, r.Right}; }

/// The cells an HLINK or HLINKTOOLTIP record starts with (the tooltip after its repeated id).
bool RecordCells(const TxBaseRecord& record, TCells& cells) {
  const size_t at = record.Id == BiffId::kHLinkTooltip ? 2 : 0;
  if (record.Data.size() < at + 8) return false;
  const TByteSpan d(record.Data);
  cells = {BitOps::GetWord(d, static_cast<int64_t>(at)),
           BitOps::GetWord(d, static_cast<int64_t>(at + 4)),
           BitOps::GetWord(d, static_cast<int64_t>(at + 2)),
           BitOps::GetWord(d, static_cast<int64_t>(at + 6))};
  return true;
}

/// The kept links join the sheet's: a cell a kept link covers keeps it, so a link of the model
/// over the same cells (with its tooltip) is left out, as a package save does.
void AddLinks(TSheet& sheet, const std::vector<THyperlinkInfo>& kept) {
  std::set<TCells> keptCells;
  for (const THyperlinkInfo& link : kept) keptCells.insert(CellsOf(link.Range));
  THLinkList& list = sheet.HLinks;
  bool dropping = false;
  for (int32_t i = 0; i < list.Get_Count();) {
    const TxBaseRecord* record = list.Get_Item(i);
    TCells cells;
    if (record && record->Id == BiffId::kHLink)
      dropping = RecordCells(*record, cells) && keptCells.count(cells) > 0;
    if (record && (record->Id == BiffId::kHLink || record->Id == BiffId::kHLinkTooltip) && dropping)
      list.RemoveAt(i);
    else
      ++i;
  }
  for (THyperlinkInfo link : kept) {
    // A link starting past the XLS grid is left out; one reaching past it is cut to it.
    TXlsCellRange& r = link.Range;
    if (r.Top > TVzConsts::kXlsLastRow || r.Left > TVzConsts::kXlsLastCol) continue;
    r.Bottom = std::min(r.Bottom, TVzConsts::kXlsLastRow);
    r.Right = std::min(r.Right, TVzConsts::kXlsLastCol);
    for (auto& record : THyperlinkWriter::Records(link)) list.Add(std::move(record));
  }
}

/// The kept comments join the sheet's: a cell a kept comment names keeps it, so a note of the
/// model on the same cell goes with its box, as a package save leaves it out.
void AddComments(TSheet& sheet, std::vector<TSheet::TNewComment> kept) {
  // A note names a cell of the XLS grid: comments past it are left out, one by one.
  std::erase_if(kept, [](const TSheet::TNewComment& c) {
    return c.Row < 0 || c.Col < 0 || c.Row > TVzConsts::kXlsLastRow ||
           c.Col > TVzConsts::kXlsLastCol;
  });
  if (kept.empty()) return;
  // A text longer than its box's record holds keeps what it holds, rather than costing the
  // sheet's other comments their place; its runs past the cut go with it.
  for (TSheet::TNewComment& c : kept) c.Text.resize(TDrawing::HeldText(c.Text).size());
  std::set<std::pair<int32_t, int32_t>> cells;
  for (const TSheet::TNewComment& c : kept) cells.emplace(c.Row, c.Col);
  std::vector<int32_t> objectIds;
  TNoteList& notes = sheet.Notes;
  for (int32_t i = 0; i < notes.Get_Count();) {
    const TxBaseRecord* note = notes.Get_Item(i);
    if (note && note->Get_DataSize() >= 8 &&
        cells.count({note->GetWord(0), note->GetWord(2)}) > 0) {
      objectIds.push_back(note->GetWord(6));
      notes.RemoveAt(i);
    } else {
      ++i;
    }
  }
  if (!objectIds.empty()) sheet.Drawing.RemoveObjectsById(sheet.Get_Globals(), objectIds);
  sheet.AddComments(kept);
}

/// The BITMAP record of a background picture: a format word (9: a device-independent bitmap,
/// 0x0E: an image file of its own format), the environment (1: Windows), the image's byte count
/// and the image, continued in CONTINUE records past the largest body.
TRecordPtr<TxBaseRecord> BackgroundRecord(uint16_t format, const TBytes& image) {
  constexpr size_t kMaxBody = 8224;
  constexpr uint16_t kBackgroundPicture = 0x00E9;
  TBytes data;
  for (const auto& [value, bytes] :
       {std::pair<uint32_t, int>{format, 2}, {1u, 2}, {static_cast<uint32_t>(image.size()), 4}})
    for (int i = 0; i < bytes; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
  data.insert(data.end(), image.begin(), image.end());
  const auto piece = [&](size_t at) {
    return TBytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                  data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + kMaxBody)));
  };
  TRecordPtr<TxBaseRecord> record(new TxBaseRecord(kBackgroundPicture, piece(0)));
  TxBaseRecord* last = record.get();
  for (size_t at = kMaxBody; at < data.size(); at += kMaxBody) {
    last->Continue = std::make_unique<TContinueRecord>(BiffId::kContinue, piece(at));
    last = last->Continue.get();
  }
  return record;
}

/// The background picture the sheet's kept `picture` element names, as its BITMAP record holds
/// it: a JPEG as itself, PNG and GIF images (the first frame) and BMP files as the 24-bit bitmap
/// the record's other form is (transparent pixels over white); null without one, and for other
/// images or ones that do not decode, larger than TXlsImageCodecs::kMaxPixels or wider or higher
/// than 65,535 pixels, which are left out.
TRecordPtr<TxBaseRecord> KeptBackground(const TSheet& sheet) {
  constexpr uint16_t kBitmapFormat = 0x0009;
  constexpr uint16_t kNativeFormat = 0x000E;
  const UString id = TXlsxKeptElements::RelationshipIdOf(sheet.Get_FutureStorage(), u"picture");
  if (id.empty()) return nullptr;
  const TKeptPart* image =
      TXlsxKeptParts::Resolved(sheet.KeptParts, TXlsxKeptParts::WithId(sheet.KeptParts, id));
  if (!image || image->IsExternal()) return nullptr;
  const std::vector<uint8_t>& bytes = image->Data.Get();
  const UString& type = image->ContentType;
  if (type == u"image/jpeg")
    return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8
               ? BackgroundRecord(kNativeFormat, bytes)
               : nullptr;
  std::optional<TRgbaImage> pixels;
  if (type == u"image/png") pixels = TXlsImageCodecs::DecodePng(bytes);
  if (type == u"image/gif") pixels = TXlsImageCodecs::DecodeGif(bytes);
  if (type == u"image/bmp") {
    // A bitmap file's pixels as PNG first: one reader of bitmaps' many forms.
    constexpr size_t kFileHeader = 14;
    if (bytes.size() > kFileHeader && bytes[0] == 'B' && bytes[1] == 'M')
      pixels = TXlsImageCodecs::DecodePng(
          XlsOldPictures::BitmapToPng(TByteSpan(bytes).subspan(kFileHeader)));
  }
  if (!pixels) return nullptr;
  const TBytes dib = TXlsImageCodecs::CoreBitmap(*pixels);
  return dib.empty() ? nullptr : BackgroundRecord(kBitmapFormat, dib);
}

}  // namespace

TXlsxObjectsInXls::TXlsxObjectsInXls(TWorkbook& workbook, const TExcelFile* file,
                                     uint32_t controlsStart)
    : workbook_(workbook),
      file_(file),
      controlsStart_(controlsStart),
      externRefs_(workbook.Get_Globals().References.Get_ExternRefsCount()),
      ownBookNames_(workbook.Get_Globals().References.OwnBookNameCount()) {
  try {
    AddAll();
  } catch (...) {
    Restore();
    throw;
  }
}

void TXlsxObjectsInXls::AddAll() {
  TSheetList& sheets = workbook_.Get_Sheets();
  for (int32_t i = 0; i < sheets.Get_Count(); ++i) {
    TSheet* sheet = sheets.Get_Item(i);
    if (!sheet) continue;
    if (sheet->KeptParts.Empty() && !sheet->Get_FutureStorage()) continue;
    auto saved = std::make_unique<TSaved>();
    saved->Sheet = sheet;
    saved->Links.CopyFrom(sheet->HLinks, nullptr);
    saved_.push_back(std::move(saved));
    TSaved& s = *saved_.back();
    AddLinks(*sheet, TXlsxKeptHyperlinks::Read(*sheet));
    if (!sheet->BgPic) {
      sheet->BgPic = KeptBackground(*sheet);
      s.BackgroundAdded = sheet->BgPic != nullptr;
    }
    SaveGroup();  // the runs of comments and shapes' texts, and charts' texts, add fonts
    const std::vector<TSheet::TNewComment> comments =
        TXlsxKeptComments::Read(*sheet, workbook_.Get_Globals().Formats.Fonts);
    const TFormulaContext context = workbook_.GetFormulaContext();
    TWorkbookGlobals& globals = workbook_.Get_Globals();
    const int32_t pictures = TDrawingGroup::PictureCount(globals.DrawingGroup, false);
    const std::vector<TXlsDrawingObject> objects = TXlsxKeptDrawingToXls::Read(
        *sheet, globals.Formats.Fonts, file_, &context, i, &globals.Formats, &globals, &workbook_);
    // Charts inside groups book the pictures their fills show while they are read.
    if (TDrawingGroup::PictureCount(globals.DrawingGroup, false) != pictures) groupChanged_ = true;
    std::vector<TXlsKeptOleObject> oleObjects =
        TXlsxKeptOleObjectsToXls::ReadOleObjects(*sheet, &context, i);
    // ActiveX controls follow the OLE objects, whose ids and storages they share.
    for (TXlsKeptOleObject& control :
         TXlsxKeptOleObjectsToXls::ReadActiveXControls(*sheet, &context, i))
      oleObjects.push_back(std::move(control));
    const std::vector<TXlsDrawingObject> controls = TXlsxKeptControlsToXls::Objects(
        TXlsxKeptControlsToXls::Read(*sheet, context, i, workbook_.Get_Globals().Formats.Fonts));
    if (comments.empty() && objects.empty() && oleObjects.empty() && controls.empty()) continue;
    s.SaveObjects();
    if (!comments.empty()) TryAdding(*sheet, [&] { AddComments(*sheet, comments); });
    if (!objects.empty()) TryAdding(*sheet, [&] { TXlsxKeptDrawingToXls::Add(*sheet, objects); });
    if (!oleObjects.empty()) AddOleObjects(*sheet, std::move(oleObjects));
    if (!controls.empty()) TryAdding(*sheet, [&] { TXlsxKeptDrawingToXls::Add(*sheet, controls); });
  }
}

void TXlsxObjectsInXls::AddOleObjects(TSheet& sheet, std::vector<TXlsKeptOleObject> objects) {
  if (!storageIdsRead_) {
    // Objects the sheets hold already keep their storages; the new ones take other ids.
    const TSheetList& sheets = workbook_.Get_Sheets();
    for (int32_t i = 0; i < sheets.Get_Count(); ++i)
      if (const TSheet* other = sheets.Get_Item(i))
        for (const TOleObjectInfo& o : TOleObjectReader::ReadAll(other->Drawing))
          if (o.Embedded) storageIds_.insert(o.StorageId);
    storageIdsRead_ = true;
  }
  std::vector<TXlsDrawingObject> pictures;
  std::vector<std::pair<UString, TBytes>> storages;
  std::vector<uint32_t> ids;
  TBytes controlData;  // what the sheet's controls add to the controls stream
  uint32_t id = storageIds_.empty() ? 1 : *storageIds_.rbegin() + 1;
  for (TXlsKeptOleObject& o : objects) {
    TOleObjectInfo& info = o.Object;
    if (info.Control && info.InControlsStream) {
      // Its bytes follow those of the controls before it; the record holds 32-bit places.
      const uint64_t at = uint64_t{controlsStart_} + controls_.size() + controlData.size();
      if (at + o.ControlData.size() > kMaxControlsStream) continue;
      info.StreamPosition = static_cast<uint32_t>(at);
      info.StreamSize = static_cast<uint32_t>(o.ControlData.size());
      controlData.insert(controlData.end(), o.ControlData.begin(), o.ControlData.end());
    } else if (!o.Link.empty()) {
      // A linked object names its source's item through the workbook's OLE link; one whose
      // link the workbook does not hold is left out.
      info.LinkFormula = TXlsxOleObjects::LinkFormula(o.Link, workbook_.Get_Globals().References);
      if (info.LinkFormula.empty()) continue;
    } else {
      while (id == 0 || storageIds_.count(id) > 0) ++id;
      info.Embedded = true;
      info.StorageId = id++;
      ids.push_back(info.StorageId);
      storages.emplace_back(info.StorageName(), std::move(o.Storage));
    }
    TXlsDrawingObject& picture = pictures.emplace_back();
    picture.Kind = TXlsDrawingObject::TKind::Shape;
    picture.Shape = std::move(o.Shape);
    picture.Shape.ObjectTail = TOleObjectWriter::Tail(info);
  }
  if (pictures.empty() || !TryAdding(sheet, [&] { TXlsxKeptDrawingToXls::Add(sheet, pictures); }))
    return;
  for (auto& storage : storages) storages_.push_back(std::move(storage));
  storageIds_.insert(ids.begin(), ids.end());
  controls_.insert(controls_.end(), controlData.begin(), controlData.end());
}

bool TXlsxObjectsInXls::TryAdding(TSheet& sheet, const std::function<void()>& add) {
  TNoteList notes;
  notes.CopyFrom(sheet.Notes, nullptr);
  TDrawing drawing;
  drawing.CopyFrom(sheet.Drawing, nullptr);
  TMiscRecordList& groupRecords = workbook_.Get_Globals().DrawingGroup;
  const TBytes group = ReadDrawingGroupData(groupRecords, false);
  groupChanged_ = true;
  try {
    add();
    return true;
  } catch (const EVivuZedException&) {
    // A drawing that cannot take them (data that cannot be read, cells off the grid, ids run
    // out): the sheet is saved without them, with what it held before.
    sheet.Notes.CopyFrom(notes, nullptr);
    sheet.Drawing.CopyFrom(drawing, nullptr);
    WriteDrawingGroupData(groupRecords, false, group);
    return false;
  }
}

void TXlsxObjectsInXls::SaveGroup() {
  if (groupSaved_) return;
  TWorkbookGlobals& globals = workbook_.Get_Globals();
  group_ = ReadDrawingGroupData(globals.DrawingGroup, false);
  fonts_ = globals.Formats.Fonts.Get_Count();
  numberFormats_ = globals.Formats.Formats.Get_Count();
  groupSaved_ = true;
}

TXlsxObjectsInXls::~TXlsxObjectsInXls() { Restore(); }

void TXlsxObjectsInXls::Restore() noexcept {
  // The entries linked objects' formulas went through, and the procedures controls' macros name.
  workbook_.Get_Globals().References.DropExternRefsFrom(externRefs_);
  workbook_.Get_Globals().References.DropOwnBookNamesFrom(ownBookNames_);
  for (const auto& saved : saved_) saved->Restore();
  saved_.clear();
  if (!groupSaved_) return;
  TWorkbookGlobals& globals = workbook_.Get_Globals();
  if (groupChanged_) WriteDrawingGroupData(globals.DrawingGroup, false, group_);
  // The fonts the runs of comments and shapes' texts added, and the number formats of the texts
  // of charts inside groups.
  TFontRecordList& fonts = globals.Formats.Fonts;
  while (fonts.Get_Count() > fonts_) fonts.Extract(fonts.Get_Count() - 1);
  fonts.InvalidateCache();
  globals.Formats.Formats.Truncate(numberFormats_);
  groupSaved_ = groupChanged_ = false;
}
