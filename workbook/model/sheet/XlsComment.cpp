#include "workbook/model/sheet/XlsComment.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "rtl/Encoding.h"
#include "workbook/model/records/XlsBiffHelpers.h"

namespace {

constexpr uint16_t kCommonData = 0x0015;  // the OBJ part naming the object's kind and id
constexpr int32_t kObjectIdOffset = 6;
constexpr int32_t kTextLengthOffset = 10;  // TXO: characters of text

/// The characters of a TXO's text from its continuations: each starts with a flag byte (bit 0:
/// two bytes a character, else one) and holds as many characters as fit; the formatting runs
/// after the text are not read.
UString TextOfContinuations(const TxBaseRecord& txo) {
  if (txo.Get_DataSize() < kTextLengthOffset + 2) return {};
  size_t remaining = static_cast<size_t>(txo.GetWord(kTextLengthOffset));
  UString text;
  for (const TxBaseRecord* part = txo.Continue.get(); part && remaining > 0;
       part = part->Continue.get()) {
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
  return text;
}

/// The text of every drawing object that has one, by object id, in one pass over the drawing:
/// a TXO belongs to the OBJ before it (when no other OBJ stands between).
std::unordered_map<int32_t, UString> TextsById(const TSheetObjectRecords& drawing) {
  std::unordered_map<int32_t, UString> texts;
  int32_t current = -1;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kObj) {
      current = r->Get_DataSize() >= kObjectIdOffset + 2 && r->GetWord(0) == kCommonData
                    ? r->GetWord(kObjectIdOffset)
                    : -1;
    } else if (r->Id == BiffId::kTxo && current >= 0) {
      texts.emplace(current, TextOfContinuations(*r));
      current = -1;
    }
  }
  return texts;
}

}  // namespace

UString TCommentReader::ObjectText(const TSheetObjectRecords& drawing, int32_t objectId) {
  const std::unordered_map<int32_t, UString> texts = TextsById(drawing);
  const auto it = texts.find(objectId);
  return it == texts.end() ? UString() : it->second;
}

std::vector<TCommentInfo> TCommentReader::ReadAll(const TSheet& sheet) {
  // NOTE: row, column, flags (0x0002: always shown), the object's id, then the author.
  constexpr int32_t kAuthorOffset = 8;
  constexpr int32_t kShown = 0x0002;
  std::vector<TCommentInfo> comments;
  if (sheet.Notes.IsEmpty()) return comments;
  const std::unordered_map<int32_t, UString> texts = TextsById(sheet.Drawing);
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
    if (text != texts.end()) info.Text = text->second;
    comments.push_back(std::move(info));
  }
  return comments;
}
