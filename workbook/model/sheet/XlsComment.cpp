#include "workbook/model/sheet/XlsComment.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "rtl/Encoding.h"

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

}  // namespace

UString TCommentReader::ObjectText(const TSheetObjectRecords& drawing, int32_t objectId) {
  bool found = false;
  for (int32_t i = 0; i < drawing.Get_Count(); ++i) {
    const TxBaseRecord* r = drawing.Get_Item(i);
    if (!r) continue;
    if (r->Id == BiffId::kObj) {
      if (found) return {};  // the next object: this one has no text
      found = r->Get_DataSize() >= kObjectIdOffset + 2 && r->GetWord(0) == kCommonData &&
              r->GetWord(kObjectIdOffset) == objectId;
    } else if (found && r->Id == BiffId::kTxo) {
      return TextOfContinuations(*r);
    }
  }
  return {};
}

std::vector<TCommentInfo> TCommentReader::ReadAll(const TSheet& sheet) {
  std::vector<TCommentInfo> comments;
  for (int32_t i = 0; i < sheet.Notes.Get_Count(); ++i) {
    const TxBaseRecord* note = sheet.Notes.Get_Item(i);
    if (!note || note->Get_DataSize() < 8) continue;
    std::optional<TCommentProperties> properties;
    try {
      properties = sheet.GetCommentProperties(note->GetWord(0), note->GetWord(2));
    } catch (const std::exception&) {
      properties = TCommentProperties{};  // an author cut short: the comment still counts
    }
    if (!properties) continue;
    TCommentInfo info;
    info.Row = note->GetWord(0);
    info.Col = note->GetWord(2);
    info.Author = properties->Author;
    info.Shown = properties->Shown;
    info.Text = ObjectText(sheet.Drawing, note->GetWord(6));
    comments.push_back(std::move(info));
  }
  return comments;
}
