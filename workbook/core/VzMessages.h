#pragma once
// The engine's numbered messages: the core table (VzErr), the few fixed words (VzMessage) and the
// conditional-format validation results (CondFmtError), with lookup and raising.

#include <cstdint>
#include <initializer_list>

#include "rtl/UString.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/VzStringFormat.h"

/// Numbers of the core messages, 0 to 203. Only the messages this system raises are named; every
/// other number keeps its position and is reached by a cast.
enum class VzErr : int32_t {
  InternalError = 0,
  InvalidCellValue = 1,
  NoOpenFile = 2,
  InvalidRowIndex = 3,
  InvalidColumnIndex = 4,
  InvalidParameterRange = 5,
  InvalidParameterEmptyList = 6,
  SheetDoesNotExist = 9,
  FormulaTooLong = 10,
  InvalidCell = 26,
  InvalidRange = 28,
  RecalcModeAfterOpen = 59,
  WorkbookParameterNull = 60,
  EndOfStream = 100,
  InvalidErrorCode = 104,
  EmptyName = 154,
  NameTooLong = 155,
  StyleDoesNotExist = 156,
  StyleAlreadyExists = 157,
  BuiltInStyleRename = 158,
  BuiltInStyleDelete = 159,
  StyleFormatInAddFormat = 160,
  StyleAndCellFormatMixed = 161,
  ColorTypeMismatch = 162,
  InvalidColorEnum = 164,
  ThemedColorInTheme = 167,
  NullParameter = 168,
  ShapeGeomRoot = 196,
  ShapeGeomFirstElement = 197,
  StrictXlsxMacros = 202,
  Count = 204,
};

/// Fixed words: 0 "Custom", 1 "Series", 2 "AM", 3 "PM".
enum class VzMessage : int32_t { Custom = 0, Series = 1, AM = 2, PM = 3 };

/// Results of validating a conditional format.
enum class CondFmtError : int32_t {
  None = 0,
  NoRanges = 1,
  NoRules = 2,
  TopLessThanZero = 3,
  BottomTooBig = 4,
  TopBiggerThanBottom = 5,
  LeftLessThanZero = 6,
  RightTooBig = 7,
  LeftBiggerThanRight = 8,
  PriorityNotPositive = 9,
  IconSetValueCount = 10,
  IconSetNone = 11,
  ColorScaleTooFewValues = 12,
  ColorScaleColorCount = 13,
};

/// Message lookup and raising (class-level only). Texts are exact as stored; with no arguments a
/// text comes back unformatted, placeholders and braces included.
struct TVzMessages {
  /// The text of core message `id`, filled through StringFormat only when `args` is not empty.
  /// Numbers this system never raises give an empty text.
  static UString GetString(VzErr id, TVzArgs args);
  static UString GetString(VzErr id, std::initializer_list<TVzArg> args = {});
  static UString GetString(VzMessage id);
  static UString GetString(CondFmtError id);

  /// Raises EVivuZedCoreException with GetString(id, args) and ErrorCode `id`.
  [[noreturn]] static void ThrowException(VzErr id, TVzArgs args);
  [[noreturn]] static void ThrowException(VzErr id, std::initializer_list<TVzArg> args = {});
  /// Raises EVivuZedException with the validation text.
  [[noreturn]] static void ThrowException(CondFmtError id);
};

/// Copies one stored message text while holding the process-wide message lock.
UString LoadResStringTS(UStringView resource);
