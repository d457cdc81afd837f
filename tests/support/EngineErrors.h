#pragma once
// The message number an engine operation fails with, for tables of failing cases.

#include <cstdint>
#include <functional>

#include "workbook/core/VzExceptions.h"

namespace testing_errors {

/// The message number of the engine exception `action` raises (XLS and core messages alike);
/// -1 when it raises none, -2 for any other exception.
inline int32_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVivuZedXlsAdapterException& e) {
    return e.ErrorCode();
  } catch (const EVivuZedCoreException& e) {
    return e.ErrorCode();
  } catch (...) {
    return -2;
  }
  return -1;
}

}  // namespace testing_errors
