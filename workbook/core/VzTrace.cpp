#include "workbook/core/VzTrace.h"

bool TVivuZedTrace::traceEnabled_ = true;
VivuZedErrorEventHandler TVivuZedTrace::errorHandler_;

bool TVivuZedTrace::Get_HasListeners() { return traceEnabled_ && static_cast<bool>(errorHandler_); }

void TVivuZedTrace::Write(std::unique_ptr<TVivuZedErrorInfo> info) {
  // `info` is owned here, so it is freed on return and when the handler raises alike.
  if (info && Get_HasListeners()) errorHandler_(*info);
}

bool TVivuZedTrace::TraceEnabled() { return traceEnabled_; }

void TVivuZedTrace::SetTraceEnabled(bool enabled) { traceEnabled_ = enabled; }

void TVivuZedTrace::SetErrorHandler(VivuZedErrorEventHandler handler) {
  errorHandler_ = std::move(handler);
}

void TVivuZedTrace::ResetForTests() {
  traceEnabled_ = true;
  errorHandler_ = nullptr;
}
