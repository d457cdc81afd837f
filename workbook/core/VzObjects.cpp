#include "workbook/core/VzObjects.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <typeinfo>

int32_t TVzRootObject::GetHashCode() const {
  const auto bits = reinterpret_cast<uintptr_t>(this);
  return static_cast<int32_t>(static_cast<uint32_t>(bits ^ (bits >> 32)));
}

UString TVzRootObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return rtl::FromUtf8(status == 0 && demangled ? demangled.get() : mangled);
}

bool TVivuZedObject::EqualsObj(const TVzRootObject* a, const TVzRootObject* b) {
  if (a == nullptr) return b == nullptr;
  return a->Equals(b);
}

int32_t CompareToValues(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t CompareToValues(double a, double b) {
  // The engine's default tolerance: relative 1e-12, but never tighter than 1e-12 absolute.
  const double tolerance = std::fmax(std::fmin(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  if (std::fabs(a - b) <= tolerance) return 0;
  return a < b ? -1 : 1;
}

int32_t CompareToValues(uint8_t a, uint8_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t CompareToValues(uint16_t a, uint16_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
