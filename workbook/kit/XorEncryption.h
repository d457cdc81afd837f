#pragma once
// The protection engine's password verifier: the 16-bit verifier that BIFF8 PASSWORD and
// PROT4REVPASS records and sheet protection store (the XOR obfuscation method). It marks a workbook
// or sheet as protected; it does not encrypt anything.

#include <cstdint>

#include "rtl/UString.h"

/// Password verifiers of the XOR method (class-level only).
struct TXorEncryption {
  /// The longest password the verifier accepts, in UTF-16 code units.
  static constexpr size_t MaxPasswordLength = 15;

  /// The 16-bit verifier of `password`. Each character contributes one byte: its low byte, or its
  /// high byte when the low byte is 0. An empty password gives 0, which every caller reads as "no
  /// password"; no non-empty password gives 0.
  /// Raises EVivuZedXlsAdapterException 53 for a password longer than 15 characters.
  static uint16_t CalcHash(UStringView password);
};
