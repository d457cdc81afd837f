#include "workbook/model/sheet/XlsComment.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "rtl/Encoding.h"
#include "workbook/model/records/XlsBiffHelpers.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace {

constexpr int32_t kOrientationOffset = 2;  // TXO: the text's direction
constexpr int32_t kTextLengthOffset = 10;  // TXO: characters of text

constexpr int32_t kRunsLengthOffset = 12;   // TXO: bytes of formatting runs
constexpr size_t kRunSize = 8;              // first character, font index, 4 unused bytes
constexpr int32_t kFormulaSizeOffset = 16;  // TXO: bytes of the formula of a linked text

/// The formatting runs of a TXO, in the continuations after those of its text: 8 bytes each,
/// the last only marking the end of the text.
std::vector<TCommentRun> RunsOfContinuations(const TxBaseRecord* part, size_t bytes,
                                             size_t textLength) {
  TBytes data;
  for (; part && data.size() < bytes; part = part->Continue.get())
    data.insert(data.end(), part->Data.begin(), part->Data.end());
  std::vector<TCommentRun> runs;
  for (size_t at = 0; at + kRunSize <= std::min(bytes, data.size()); at += kRunSize) {
    const int32_t first = data[at] | (data[at + 1] << 8);
    if (static_cast<size_t>(first) >= textLength) break;
    runs.push_back({first, data[at + 2] | (data[at + 3] << 8)});
  }
  return runs;
}

/// The characters of a TXO's text from its continuations: each starts with a flag byte (bit 0:
/// two bytes a character, else one) and holds as many characters as fit; the formatting runs
/// follow in the continuations after the text.
TObjectText TextOfContinuations(const TxBaseRecord& txo) {
  if (txo.Get_DataSize() < kTextLengthOffset + 2) return {};
  const size_t length = static_cast<size_t>(txo.GetWord(kTextLengthOffset));
  size_t remaining = length;
  UString text;
  const TxBaseRecord* part = txo.Continue.get();
  for (; part && remaining > 0; part = part->Continue.get()) {
    if (part->Data.empty()) continue;
    const bool wide = (part->Data[0] & 1) != 0;
    const size_t width = wide ? 2 : 1;
    const size_t count = std::min(remaining, (part->Data.size() - 1) / width);
    const TByteSpan chars = TByteSpan(part->Data).subspan(1, count * width);
    if (wide) {
      text += rtl::DecodeText(chars, rtl::TextEncoding::Utf16LE, false);
    } else {
      // One byte a character: the low byte of each UTF-16 unit.
      for (uint8_t c : chars) text += static_cast<char16_t>(c);
    }
    remaining -= count;
  }
  // The option word: the alignment across in bits 1-3, down in bits 4-6.
  const int32_t options = txo.GetWord(0);
  TObjectText result{std::move(text), {}, (options >> 1) & 7, (options >> 4) & 7, {}};
  // The direction follows the option word; values past the four the record knows read across.
  if (txo.Get_DataSize() >= kOrientationOffset + 2) {
    const int32_t orientation = txo.GetWord(kOrientationOffset);
    result.Orientation = orientation <= 3 ? orientation : 0;
  }
  // After the font of an empty text, the size of the formula the text is taken from (its cell),
  // then that formula.
  if (txo.Get_DataSize() >= kFormulaSizeOffset + 2) {
    const int32_t size = txo.GetWord(kFormulaSizeOffset);
    const int32_t head = kFormulaSizeOffset + 2;
    if (size > 0 && head + size <= txo.Get_DataSize())
      result.Link = TDrawingPictureReader::FormulaTokens(txo, head, head + size);
  }
  if (remaining == 0 && txo.Get_DataSize() >= kRunsLengthOffset + 2)
    result.Runs =
        RunsOfContinuations(part, static_cast<size_t>(txo.GetWord(kRunsLengthOffset)), length);
  return result;
}

/// The text of every drawing object that has one, by object id, in one pass over the drawing:
/// a TXO belongs to the OBJ before it (when no other OBJ stands between).
std::unordered_map<int32_t, TObjectText> TextsById(const TSheetObjectRecords& drawing) {
  std::unordered_map<int32_t, TObjectText> texts;
  int32_t current = -1;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kObj) {
      current = TDrawingPictureReader::ObjectCommonData(*r).value_or(TObjectCommonData{}).Id;
    } else if (r->Id == BiffId::kTxo && current >= 0) {
      texts.emplace(current, TextOfContinuations(*r));
      current = -1;
    }
  }
  return texts;
}

}  // namespace

UString TCommentReader::ObjectText(const TSheetObjectRecords& drawing, int32_t objectId) {
  const std::unordered_map<int32_t, TObjectText> texts = TextsById(drawing);
  const auto it = texts.find(objectId);
  return it == texts.end() ? UString() : it->second.Text;
}

std::unordered_map<int32_t, TObjectText> TCommentReader::ObjectTextsWithFormats(
    const TSheetObjectRecords& drawing) {
  return TextsById(drawing);
}

std::unordered_map<int32_t, UString> TCommentReader::ObjectTexts(
    const TSheetObjectRecords& drawing) {
  std::unordered_map<int32_t, UString> texts;
  for (auto& [id, text] : TextsById(drawing)) texts.emplace(id, std::move(text.Text));
  return texts;
}

std::vector<TCommentInfo> TCommentReader::ReadAll(const TSheet& sheet) {
  // NOTE: row, column, flags (0x0002: always shown), the object's id, then the author.
  constexpr int32_t kAuthorOffset = 8;
  constexpr int32_t kShown = 0x0002;
  std::vector<TCommentInfo> comments;
  if (sheet.Notes.IsEmpty()) return comments;
  const std::unordered_map<int32_t, TObjectText> texts = TextsById(sheet.Drawing);
  std::unordered_map<int32_t, TDrawingShapeInfo> boxes;
  for (TDrawingShapeInfo& shape : TDrawingPictureReader::ReadShapes(sheet.Drawing))
    if (shape.ObjectId >= 0) boxes.emplace(shape.ObjectId, std::move(shape));
  for (int32_t i = 0; i < sheet.Notes.Get_Count(); ++i) {
    const TxBaseRecord* note = sheet.Notes.Get_Item(i);
    if (!note || note->Get_DataSize() < kAuthorOffset) continue;
    TCommentInfo info;
    info.Row = note->GetWord(0);
    info.Col = note->GetWord(2);
    info.Shown = (note->GetWord(4) & kShown) != 0;
    try {
      if (note->Get_DataSize() > kAuthorOffset)
        StrOps::GetSimpleString(true, note->Data, kAuthorOffset, false, 0, info.Author);
    } catch (const std::exception&) {
      info.Author.clear();  // an author cut short: the comment still counts
    }
    const auto text = texts.find(note->GetWord(6));
    if (text != texts.end()) {
      info.Text = text->second.Text;
      info.Runs = text->second.Runs;
      info.HorizontalAlignment = text->second.HorizontalAlignment;
      info.VerticalAlignment = text->second.VerticalAlignment;
    }
    if (const auto box = boxes.find(note->GetWord(6)); box != boxes.end()) {
      const TDrawingShapeInfo& a = box->second;
      info.HasBox = true;
      info.Box = TCommentBox{a.Col1, a.Dx1, a.Row1, a.Dy1, a.Col2, a.Dx2, a.Row2, a.Dy2};
      if (!a.NoFill) info.FillColor = a.FillColor;
      info.Look = a;
      info.Look.Text.clear();
      info.Look.Children.clear();
    }
    comments.push_back(std::move(info));
  }
  return comments;
}
