#pragma once
// Small routines around the number-format renderer: Windows locale codes (LCID) of locale brackets
// such as "[$-409]" and their culture names, the culture data those names stand for (cached per
// code), the record of fill and width-space positions for callers that lay rendered text out in a
// given width, and two character routines.

#include <cstdint>
#include <memory>
#include <vector>

#include "rtl/FormatSettings.h"
#include "rtl/UString.h"

/// The culture name of a Windows locale code ("en-US" for 0x0409); empty for a code the table does
/// not hold. Only the low 16 bits count.
UString GetLocaleNameFromLCID(int32_t lcid);

/// The month and day names, AM/PM and date and time patterns of the culture of a locale code, from
/// ICU, made once per code and kept for the life of the process. Null when the code has no culture
/// name or ICU has no data for it. Thread-safe.
const rtl::TFormatSettings* GetCultureSettingsForLCID(int32_t lcid);

/// A character of the rendered text and the position it stands at.
struct TCharAndPos {
  int32_t Pos = 0;
  UString Chars;
};

/// Where a rendered number has its "*" fill character and its "_" width spaces (and the spaces
/// that stand for empty "?" places), kept in step while the text is built.
struct TAdaptativeFormats {
  int32_t FillPos = -1;
  std::vector<TCharAndPos> SeparatorList;

  static TAdaptativeFormats Create() { return TAdaptativeFormats(); }
  /// Records the character at `index` of `section` (a surrogate pair counts as one) at `pos`;
  /// nothing for an index outside the section.
  void AddSeparator(UStringView section, int32_t index, int32_t pos);
  /// Records `chars` at `pos`, replacing what an entry at the same position held; entries stay
  /// sorted by position.
  void AddSeparator(UStringView chars, int32_t pos);
  /// Text of `count` characters was inserted at `pos`: later positions move right.
  void InsertedPosition(int32_t pos, int32_t count = 1);
  /// Text of `count` characters was removed at `pos`: an entry there goes, later ones move left.
  void RemovedPosition(int32_t pos, int32_t count);
  /// Appends the entries of `other`, a text that was appended at `offset`.
  void Mix(const TAdaptativeFormats& other, int32_t offset);
};

struct CharUtils {
  /// True when the character at `index` is a high surrogate followed by a low surrogate.
  static bool IsSurrogatePair(UStringView s, int32_t index);
  /// The Unicode character of a Windows-1252 byte; the five bytes that code page leaves undefined
  /// map to themselves.
  static int32_t GetUniFromWin1252(uint8_t b);
};
