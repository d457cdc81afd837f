#pragma once
// Allocation failures on demand for the tests of this program: its operator new counts the
// allocations it serves and, once armed, raises std::bad_alloc at the one asked for. Disarmed (as
// every test starts) it serves every allocation as the library's would.

#include <cstdint>

namespace allocation_failure {

/// Makes the `n`th allocation from now (1: the next one) raise std::bad_alloc, once; then the
/// failure disarms itself, so that what handles it can allocate again. 0 disarms (Happened
/// still tells of the failure armed before).
void FailAt(int64_t n);
/// The allocations served since the program started.
int64_t Count();
/// Whether the failure armed last has happened.
bool Happened();

}  // namespace allocation_failure
