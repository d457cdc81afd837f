#pragma once
// The runtime-level errors of the engine's number and date conversions. They are not engine
// messages: a text that is no number or date raises EConvertError, an integer result that does not
// fit raises ERangeError or EIntOverflow. Callers that only need "did it fail" catch ERtlException.

#include <exception>
#include <string>

#include "rtl/UString.h"

/// A runtime failure with a UTF-16 message (what() gives it as UTF-8).
class ERtlException : public std::exception {
 public:
  explicit ERtlException(UString message)
      : message_(std::move(message)), utf8_(rtl::ToUtf8(message_)) {}
  const char* what() const noexcept override { return utf8_.c_str(); }
  const UString& Message() const noexcept { return message_; }

 private:
  UString message_;
  std::string utf8_;
};

/// Text that is not a valid number, integer or date.
class EConvertError : public ERtlException {
 public:
  using ERtlException::ERtlException;
};

/// A value outside the range its target type can hold.
class ERangeError : public ERtlException {
 public:
  using ERtlException::ERtlException;
};

/// An integer computation that overflowed.
class EIntOverflow : public ERtlException {
 public:
  using ERtlException::ERtlException;
};
