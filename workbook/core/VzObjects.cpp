#include "workbook/core/VzObjects.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <typeinfo>

int32_t TVzRootObject::GetHashCode() const {
  const auto bits = reinterpret_cast<uintptr_t>(this);
  return static_cast<int32_t>(static_cast<uint32_t>(bits ^ (bits >> 32)));
}

namespace {

// The class's own name without the namespaces or enclosing classes it sits in, as messages show
// it: "(anonymous namespace)::TProbe" is "TProbe". Qualifiers inside template arguments stay.
std::string_view WithoutQualifiers(std::string_view name) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(') {
      ++depth;
    } else if ((c == '>' || c == ')') && depth > 0) {
      --depth;
    } else if (c == ':' && depth == 0 && i + 1 < name.size() && name[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return name.substr(start);
}

}  // namespace

UString TVzRootObject::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  const std::string_view name = status == 0 && demangled ? demangled.get() : mangled;
  return rtl::FromUtf8(WithoutQualifiers(name));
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
