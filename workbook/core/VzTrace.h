#pragma once
// The channel through which readers report problems they recover from instead of raising. Nothing
// in this program listens, so a write only frees its information object.

#include <cstdint>
#include <functional>
#include <memory>

#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"

/// Error kinds reported on the trace channel.
enum class VivuZedError : int32_t {
  XlsxMissingPart = 259,
  RecoveryInvalidFormat = 1538,
  /// A theme that could not be read; the workbook keeps the default theme.
  ThemeUnreadable = 1539,
};

/// One recoverable problem: its kind and message.
class TVivuZedErrorInfo : public TVivuZedObject {
 public:
  TVivuZedErrorInfo(int32_t errorKind, UString errorMessage)
      : ErrorKind(errorKind), ErrorMessage(std::move(errorMessage)) {}
  int32_t ErrorKind;
  UString ErrorMessage;
};

/// A number-format text that was rejected while reading in recovery mode.
class TRecoveryInvalidFormat : public TVivuZedErrorInfo {
 public:
  TRecoveryInvalidFormat(UString message, UString invalidFormat, UString fileName)
      : TVivuZedErrorInfo(static_cast<int32_t>(VivuZedError::RecoveryInvalidFormat),
                          std::move(message)),
        InvalidFormat(std::move(invalidFormat)),
        FileName(std::move(fileName)) {}
  UString InvalidFormat;
  UString FileName;
};

/// A package part that is referenced but absent.
class TXlsxMissingPartError : public TVivuZedErrorInfo {
 public:
  TXlsxMissingPartError(UString message, UString fileName, UString partName)
      : TVivuZedErrorInfo(static_cast<int32_t>(VivuZedError::XlsxMissingPart), std::move(message)),
        FileName(std::move(fileName)),
        PartName(std::move(partName)) {}
  UString FileName;
  UString PartName;
};

using VivuZedErrorEventHandler = std::function<void(const TVivuZedErrorInfo&)>;

/// Process-wide trace state (class-level only).
class TVivuZedTrace {
 public:
  /// True when tracing is enabled and a handler is assigned; always false in this program.
  static bool Get_HasListeners();
  /// Hands `info` to the handler when there is one; `info` is freed in every case, also when the
  /// handler raises.
  static void Write(std::unique_ptr<TVivuZedErrorInfo> info);

  static bool TraceEnabled();
  static void SetTraceEnabled(bool enabled);
  /// Assigns (or, with an empty function, clears) the handler.
  static void SetErrorHandler(VivuZedErrorEventHandler handler);
  /// Back to the start-up state: tracing enabled, no handler. For tests.
  static void ResetForTests();

 private:
  static bool traceEnabled_;
  static VivuZedErrorEventHandler errorHandler_;
};
