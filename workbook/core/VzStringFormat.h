#pragma once
// Composite formatting of the engine's messages: "{index[:spec]}" placeholders filled from a list
// of tagged arguments, with no escape for braces.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

#include "rtl/FormatSettings.h"
#include "rtl/UString.h"
#include "workbook/core/VzObjects.h"

/// One tagged argument of a message. Integers of up to 32 bits become Int32 (so record ids of any
/// width take the hexadecimal specs), wider ones Int64; `char` is an 8-bit character (a byte of the
/// system ANSI code page, so '\x80' renders as the euro sign), `char16_t` a 16-bit one.
class TVzArg {
 public:
  enum class Kind {
    Int32,
    Int64,
    Boolean,
    Char8,
    Char16,
    Double,
    Text,
    Object,    // rendered as the object's class name
    ClassRef,  // rendered as the class name it holds
    Currency,  // fixed point, 4 decimals
    Variant,   // rendered as its text conversion
    Pointer,   // renders as nothing
  };

  template <typename T>
  requires std::is_integral_v<T> TVzArg(
      T value) {  // NOLINT(google-explicit-constructor): arguments are written inline
    if constexpr (std::is_same_v<T, bool>) {
      kind_ = Kind::Boolean;
      int_ = value ? 1 : 0;
    } else if constexpr (std::is_same_v<T, char>) {
      kind_ = Kind::Char8;
      int_ = static_cast<unsigned char>(value);
    } else if constexpr (std::is_same_v<T, char16_t>) {
      kind_ = Kind::Char16;
      int_ = value;
    } else if constexpr (sizeof(T) <= 4) {
      kind_ = Kind::Int32;  // unsigned 32-bit values keep their value for decimal text
      int_ = static_cast<int64_t>(value);
    } else {
      kind_ = Kind::Int64;
      int_ = static_cast<int64_t>(value);
    }
  }
  TVzArg(double value) : kind_(Kind::Double), double_(value) {}                  // NOLINT
  TVzArg(float value) : kind_(Kind::Double), double_(value) {}                   // NOLINT
  TVzArg(UStringView text) : kind_(Kind::Text), text_(text) {}                   // NOLINT
  TVzArg(const UString& text) : kind_(Kind::Text), text_(text) {}                // NOLINT
  TVzArg(const char16_t* text) : kind_(Kind::Text), text_(text ? text : u"") {}  // NOLINT
  /// An object: its class name is rendered; its hash code feeds HashCoder::GetHashObj.
  TVzArg(const TVzRootObject* object)  // NOLINT
      : kind_(Kind::Object), text_(object ? object->ClassName() : UString()), object_(object) {}
  TVzArg(const void*) : kind_(Kind::Pointer) {}  // NOLINT
  TVzArg(std::nullptr_t) : kind_(Kind::Pointer) {}
  /// Narrow literals would silently render as nothing: message texts are UTF-16 (u"...").
  TVzArg(const char*) = delete;  // NOLINT

  static TVzArg ClassRef(UStringView className) { return TVzArg(Kind::ClassRef, className); }
  static TVzArg Variant(UStringView text) { return TVzArg(Kind::Variant, text); }
  /// A currency amount given in ten-thousandths (1.5 is 15000).
  static TVzArg Currency(int64_t tenThousandths) {
    TVzArg arg(Kind::Currency, UStringView());
    arg.int_ = tenThousandths;
    return arg;
  }

  Kind GetKind() const { return kind_; }
  int64_t IntValue() const { return int_; }
  double DoubleValue() const { return double_; }
  const UString& TextValue() const { return text_; }
  const TVzRootObject* ObjectValue() const { return object_; }

 private:
  TVzArg(Kind kind, UStringView text) : kind_(kind), text_(text) {}

  Kind kind_;
  int64_t int_ = 0;
  double double_ = 0;
  UString text_;
  const TVzRootObject* object_ = nullptr;
};

using TVzArgs = std::span<const TVzArg>;

/// Fills "{n}" and "{n:spec}" placeholders of `format` from `args`, numbers in the process's
/// current culture. Never fails: a placeholder that cannot be read, or that names a missing
/// argument, loses its "{" and the rest is copied as text. Only "X"/"x" specs change integers
/// (hexadecimal, at least n digits, padding capped at 255); doubles take the format code as a number
/// picture. Linear in the length of `format` plus the output.
UString StringFormat(UStringView format, TVzArgs args);
UString StringFormat(UStringView format, std::initializer_list<TVzArg> args);

/// The same with the invariant culture ("." decimal point, "," grouping).
UString StringFormatInvariant(UStringView format, TVzArgs args);
UString StringFormatInvariant(UStringView format, std::initializer_list<TVzArg> args);

/// The same with explicit number settings for floating-point arguments.
UString StringFormatWith(UStringView format, TVzArgs args, const rtl::TFormatSettings& settings);
