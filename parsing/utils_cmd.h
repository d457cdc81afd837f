#pragma once
// Small text utilities shared by the statement parser and the output writers.

#include <cstddef>  // rtl/StringList.h uses ptrdiff_t without including it
#include <cstdint>

#include "rtl/StringList.h"
#include "rtl/UString.h"

/// Turns a text into another, for join(); a plain function, not a closure.
using TPrepareFunction = UString (*)(const UString&);

/// `s` with every no-break space (U+00A0) replaced by a blank.
UString FixSpace(UStringView s);

/// The 32-bit FNV-1a hash (offset basis 2166136261, prime 16777619) of the UTF-8 bytes of `s`,
/// as unsigned decimal text. Lone surrogates hash as U+FFFD.
UString FNV1aHash(UStringView s);

/// The larger of `a` and `b`.
int mymaxint(int a, int b);

/// `a` when `condition` holds, else `b`.
UString iif(bool condition, const UString& a, const UString& b);

/// The items in order, each passed through `prepare` when it is not null, with `separator`
/// between neighbours; an empty list gives an empty text.
UString join(UStringView separator, const rtl::TStringList& items, TPrepareFunction prepare);

/// Reads the whole of `s` as a decimal integer the way statement texts are read throughout the
/// parser: optional leading blanks, an optional sign, decimal digits, nothing after them. False
/// (and `value` untouched) for an empty text, any other character, or a value beyond 32 bits.
bool TryReadInteger(UStringView s, int32_t& value);

/// TryReadInteger with a fallback for texts that are no integer.
int32_t ReadIntegerDef(UStringView s, int32_t fallback);
