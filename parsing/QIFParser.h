#pragma once
// The target programs offered for QIF output. The list is built once and kept for the whole run;
// each entry's position in it is recorded so that a chosen position can be compared with a
// target by name.

#include <cstdint>

#include "rtl/StringList.h"

/// The QIF target programs, in the order of the list.
enum class TQIFTarget : uint8_t {
  Quicken2018Win,
  Quicken2017Win,
  Quicken2015_16Win,
  Quicken2014OrEarlier,
  Banktivity,
  MSMoneyOrOther,
  NetSuite,
  MYOB,
  Reckon,
  YNAB,
  Quicken2007Mac,
  QuickenUK,
  AccountEdge,
  OldMSMoneyNonUS,
  Quicken4,
  QuickenFrench2015_16,
  QuickenFrenchBefore2015_16,
  Count
};

/// Position recorded for a target that is not listed yet.
inline constexpr uint8_t kQIFTargetUnlisted = 255;

/// Builds the cached list of QIF target programs on the first call and records every entry's
/// position. With `list` given, the list is first emptied and then receives a copy of the cached
/// one; null only builds the cache (as the program's start does).
void AddQIFTargets(rtl::TStringList* list);
/// The position of `target` in the cached list; kQIFTargetUnlisted until the list is built.
uint8_t QIFTargetPosition(TQIFTarget target);
/// Frees the cached list and forgets every position (the state before the first call).
void ResetQIFTargets();
