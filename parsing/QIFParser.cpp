// The QIF target list: built on first use, then only copied.

#include "parsing/QIFParser.h"

#include <array>
#include <memory>

namespace {

// Taken from the enum's closing Count, so a new target resizes the positions array by itself;
// kTargetNames needs its name at the same index, or a null view ends up in the list.
constexpr size_t kTargetCount = static_cast<size_t>(TQIFTarget::Count);

// The names in the order of TQIFTarget.
constexpr std::array<UStringView, kTargetCount> kTargetNames = {
    u"Quicken 2018+ Win",
    u"Quicken 2017 Win",
    u"Quicken 2015-16 Win",
    u"Quicken 2014 or earlier",
    u"Banktivity",
    u"MS Money or other",
    u"NetSuite",
    u"MYOB",
    u"Reckon",
    u"YNAB",
    u"Quicken 2007 for Mac",
    u"Quicken UK",
    u"AccountEdge",
    u"old MS Money non US",
    u"Quicken 4",
    u"Quicken French 2015-16",
    u"Quicken French before 2015-16",
};

struct TQIFTargets {
  std::unique_ptr<rtl::TStringList> cached;
  // Starts as all 255 rather than 0, because 0 is the real position of the first target.
  std::array<uint8_t, kTargetCount> positions = Unlisted();

  static std::array<uint8_t, kTargetCount> Unlisted() {
    std::array<uint8_t, kTargetCount> a;
    a.fill(kQIFTargetUnlisted);
    return a;
  }
};

TQIFTargets& Targets() {
  static TQIFTargets targets;
  return targets;
}

}  // namespace

void AddQIFTargets(rtl::TStringList* list) {
  TQIFTargets& targets = Targets();
  // The cached pointer doubles as the "already built" flag, so later calls skip the loop and leave
  // the positions alone.
  if (!targets.cached) {
    targets.cached = std::make_unique<rtl::TStringList>();
    for (size_t i = 0; i < kTargetNames.size(); ++i) {
      targets.cached->Add(UString(kTargetNames[i]));
      // Reads the index back from the list after the append. With 17 names the positions run from
      // 0 to 16, clear of the 255 marker.
      targets.positions[i] = static_cast<uint8_t>(targets.cached->Count() - 1);
    }
  }
  if (list) *list = *targets.cached;
}

uint8_t QIFTargetPosition(TQIFTarget target) {
  const auto index = static_cast<size_t>(target);
  return index < kTargetCount ? Targets().positions[index] : kQIFTargetUnlisted;
}

// Assigning a fresh value frees the old list and refills the positions together, so the next
// AddQIFTargets builds again.
void ResetQIFTargets() { Targets() = TQIFTargets(); }
