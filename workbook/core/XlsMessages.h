#pragma once
// The record model's own message table (101 numbered texts) and its raising.

#include <cstdint>
#include <initializer_list>

#include "rtl/UString.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzStringFormat.h"

/// Messages of the XLS side, numbered 0 to 100 (class-level only).
struct XlsMessages {
  static constexpr int32_t Count = 101;

  /// Text number `code`, filled through StringFormat only when `args` is not empty; returned as
  /// stored (braces included) otherwise. A code outside 0 to 100 gives an empty text.
  static UString GetString(int32_t code, TVzArgs args);
  static UString GetString(int32_t code, std::initializer_list<TVzArg> args = {});

  /// Raises EVivuZedXlsAdapterException with GetString(code, args) and ErrorCode `code`.
  [[noreturn]] static void ThrowException(int32_t code, TVzArgs args);
  [[noreturn]] static void ThrowException(int32_t code, std::initializer_list<TVzArg> args = {});
};
