#pragma once
// The workbook engine's exception classes. Callers catch EVivuZedException; its descendants carry
// the number of the message that produced them.

#include <cstdint>
#include <exception>
#include <string>

#include "rtl/UString.h"

/// The engine's exception: carries only its message text.
class EVivuZedException : public std::exception {
 public:
  explicit EVivuZedException(UString message);
  /// The message as UTF-8.
  const char* what() const noexcept override { return utf8_.c_str(); }
  const UString& Message() const noexcept { return message_; }

 private:
  UString message_;
  std::string utf8_;
};

/// Raised from the core message table: `ErrorCode` is the message number (0 when made from a text
/// alone).
class EVivuZedCoreException : public EVivuZedException {
 public:
  explicit EVivuZedCoreException(UString message, int32_t code = 0)
      : EVivuZedException(std::move(message)), errorCode_(code) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  int32_t errorCode_;
};

/// Raised from the record model's message table (XlsMessages): `ErrorCode` is the message number.
class EVivuZedXlsAdapterException : public EVivuZedException {
 public:
  EVivuZedXlsAdapterException(UString message, int32_t code)
      : EVivuZedException(std::move(message)), errorCode_(code) {}
  int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  int32_t errorCode_;
};
