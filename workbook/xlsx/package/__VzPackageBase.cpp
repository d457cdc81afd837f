/*
 * Turns part names into the names of zip entries, tests whether a name may be written as a part,
 * and orders relationships by Id. The functions keep no state and build on each other:
 * GetRelationsPath passes its result through Uri2ZipFileName, so an absolute and a relative
 * spelling of a part lead to the same entry.
 */
#include "workbook/xlsx/package/__VzPackageBase.h"

#include <algorithm>

int32_t TRelationshipComparer::Compare(const TRelationship& a, const TRelationship& b) {
  const int c = a.Id.compare(b.Id);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

UString TPackageBase::Uri2ZipFileName(UStringView partName) {
  if (!partName.empty() && partName.front() == u'/') partName.remove_prefix(1);
  return UString(partName);
}

UString TPackageBase::MakeAbsolute(UStringView partName) {
  if (!partName.empty() && partName.front() == u'/') return UString(partName);
  UString result(1, u'/');
  result.append(partName);
  return result;
}

UString TPackageBase::GetExtension(UStringView partName) {
  const size_t dot = partName.rfind(u'.');
  if (dot == UStringView::npos) return UString(partName);
  return UString(partName.substr(dot + 1));
}

UString TPackageBase::GetRelationsPath(UStringView partName) {
  const size_t slash = partName.rfind(u'/');
  const size_t split = slash == UStringView::npos ? 0 : slash + 1;
  UString path(partName.substr(0, split));
  path += u"_rels/";
  path.append(partName.substr(split));
  path += u".rels";
  return Uri2ZipFileName(path);
}

namespace {
bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
}  // namespace

bool TPackageBase::IsValidPartName(UStringView partName) {
  if (partName.size() < 2 || partName.size() > kMaxPartNameLength) return false;
  if (partName.front() != u'/' || partName.back() == u'/') return false;
  size_t segmentStart = 1;
  // Runs one index past the last character so that the final segment is closed by the same branch
  // as the others: for "/a/b." the step i = 5 sees "b." and refuses the name.
  for (size_t i = 1; i <= partName.size(); ++i) {
    if (i == partName.size() || partName[i] == u'/') {
      const UStringView segment = partName.substr(segmentStart, i - segmentStart);
      // Covers "", "." and "..": no empty segment and none that ends in a dot.
      if (segment.empty() || segment.back() == u'.') return false;
      segmentStart = i + 1;
      continue;
    }
    const char16_t c = partName[i];
    if (c < 0x20 || c == 0x7F || c == u'\\') return false;
    // The length test must come first, since it keeps both digit reads inside the name: in "/a%2"
    // the "%" is at 2, and 2 + 2 reaches the size 4.
    if (c == u'%' &&
        (i + 2 >= partName.size() || !IsHexDigit(partName[i + 1]) || !IsHexDigit(partName[i + 2])))
      return false;
  }
  return true;
}

bool TPackageBase::HasExtension(UStringView partName) {
  const size_t slash = partName.rfind(u'/');
  // Only the last segment counts, so the dot of a folder, as in "/a.b/c", gives no extension.
  const UStringView last = slash == UStringView::npos ? partName : partName.substr(slash + 1);
  const size_t dot = last.rfind(u'.');
  return dot != UStringView::npos && dot + 1 < last.size();
}
