#pragma once
// The message number an engine operation fails with, for tables of failing cases.

#include <cstdint>
#include <functional>
#include <string>

#include "workbook/core/VzExceptions.h"

namespace testing_errors {

/// The message number of the engine exception `action` raises (XLS and core messages alike);
/// -1 when it raises none, -2 for any other exception. `message`, when given, receives the
/// engine exception's text.
inline int32_t ErrorOf(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  } catch (const EVivuZedCoreException& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  } catch (...) {
    return -2;
  }
  return -1;
}

}  // namespace testing_errors
