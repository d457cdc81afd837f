#pragma once
// The plain runtime failure of the zip, XML and package layers. Its message is one of the layers'
// fixed English texts, exactly; the part or entry it concerns travels beside it, so a user sees
// which member of a damaged file is at fault without the fixed text changing.

#include <string>

#include "rtl/UString.h"
#include "workbook/core/ConvertErrors.h"

/// Raised by the zip archive, the XML reader and writer and the package layers. `Message()` is the
/// fixed text ("Invalid zip file.", "Invalid XML file." ...); `PartName()` names the archive entry
/// or package part when the raiser knew it (empty otherwise); `what()` gives both, as UTF-8.
class EXlsxException : public ERtlException {
 public:
  explicit EXlsxException(UString message, UString partName = {})
      : ERtlException(std::move(message)), partName_(std::move(partName)) {
    full_ = rtl::ToUtf8(Message());
    if (!partName_.empty()) full_ += " (part: " + rtl::ToUtf8(partName_) + ")";
  }
  const UString& PartName() const noexcept { return partName_; }
  const char* what() const noexcept override { return full_.c_str(); }

 private:
  UString partName_;
  std::string full_;
};
