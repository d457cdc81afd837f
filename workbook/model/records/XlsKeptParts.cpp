/*
 * Holds package parts as trees of owned nodes, with lists that are searched and pruned by
 * relationship type or id. Cloning rebuilds every node, so a copied tree can be changed without
 * touching the source.
 */
#include "workbook/model/records/XlsKeptParts.h"

#include <algorithm>
#include <array>

#include "workbook/model/records/XlsKeptXmlText.h"

TKeptBytes::TKeptBytes(std::vector<uint8_t> bytes) {
  // The text must be made before the bytes are moved into the holder on the next line.
  std::string utf8 = xml_text::Utf8OfUtf16Xml(bytes);
  held_ = std::make_shared<const THeld>(THeld{std::move(bytes), std::move(utf8)});
}

const std::vector<uint8_t>& TKeptBytes::Get() const {
  // Static because the caller receives a reference, which must outlive this call.
  static const std::vector<uint8_t> kNone;
  return held_ ? held_->Bytes : kNone;
}

std::string_view TKeptBytes::Utf16AsUtf8() const {
  // The view points into the held text and is valid only while that holder lives.
  return held_ ? std::string_view(held_->Utf8) : std::string_view();
}

std::unique_ptr<TKeptPart> TKeptPart::Clone() const {
  auto copy = std::make_unique<TKeptPart>();
  copy->Relationship = Relationship;
  copy->ContentType = ContentType;
  copy->Data = Data;
  copy->PartName = PartName;
  copy->Repeated = Repeated;
  copy->Children.reserve(Children.size());
  // Children are dereferenced unchecked, so none may be null.
  for (const auto& child : Children) copy->Children.push_back(child->Clone());
  return copy;
}

void TKeptPartList::Add(std::unique_ptr<TKeptPart> part) {
  if (part) parts_.push_back(std::move(part));
}

int32_t TKeptPartList::CountOfType(UStringView relationshipType) const {
  return static_cast<int32_t>(std::count_if(parts_.begin(), parts_.end(), [&](const auto& p) {
    return p->Relationship.Type == relationshipType;
  }));
}

void TKeptPartList::RemoveOfType(UStringView relationshipType) {
  std::erase_if(parts_, [&](const auto& p) { return p->Relationship.Type == relationshipType; });
}

void TKeptPartList::RemoveWithId(UStringView relationshipId) {
  std::erase_if(parts_, [&](const auto& p) { return p->Relationship.Id == relationshipId; });
}

TKeptPartList TKeptPartList::Clone() const {
  TKeptPartList copy;
  for (const auto& p : parts_) copy.parts_.push_back(p->Clone());
  return copy;
}

bool TKeptPart::GoesWithSheetCopy(UStringView type) {
  // Keep the count 10 in step with the entries: a spare slot would be an empty suffix, which
  // matches every type.
  static constexpr std::array<UStringView, 10> kOwnTypes = {
      u"/drawing",   u"/vmlDrawing", u"/comments", u"/image",    u"/hyperlink",
      u"/oleObject", u"/package",    u"/control",  u"/ctrlProp", u"/customProperty"};
  // Comparing endings ignores the namespace before the last slash, and the slash in each entry
  // demands a whole final segment.
  return std::any_of(kOwnTypes.begin(), kOwnTypes.end(),
                     [&](UStringView own) { return type.ends_with(own); });
}
