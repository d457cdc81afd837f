#pragma once
// Elements kept whole from a loaded part, put back where the part's element order wants them: a
// package whose children come out of order, or twice, is refused by strict readers. Each kept
// fragment takes the slot of its root element's name; the writer of the part walks its slots and
// asks for the fragments of each.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "rtl/UString.h"
#include "workbook/model/records/XlsFutureStorage.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

/// The relationship ids of a part as read, each to the id its relationship is written with.
using TXlsxRelationshipIds = std::unordered_map<UString, UString>;

/// The kept fragments of one part, sorted into the slots of the part's element order.
class TXlsxKeptElements {
 public:
  /// Sorts the fragments of `storage` (may be null) by the place of their root element in
  /// `order`; roots not in `order` go after every slot. A fragment that names a relationship of
  /// the part it was read from (a drawing, comments, a table, a link) is written with the ids
  /// `ids` gives those relationships now; one that names a relationship `ids` (may be null) does
  /// not hold is left out, as a reference to a relationship the package lacks makes the package
  /// broken. A fragment that is not well-formed is left out too.
  TXlsxKeptElements(const TFutureStorage* storage, std::span<const UStringView> order,
                    const TXlsxRelationshipIds* ids = nullptr);

  /// Whether a fragment waits for the slot of `name`.
  bool Has(UStringView name) const;
  /// Whether any fragment waits.
  bool HasWaiting() const;
  /// Writes the waiting fragments of every slot before `name`'s, in slot order.
  void WriteBefore(TOpenXmlWriter& writer, UStringView name);
  /// Writes the waiting fragments of `name`'s slot.
  void Write(TOpenXmlWriter& writer, UStringView name);
  /// Drops the waiting fragments of `name`'s slot: the part writes that element from the model.
  void Discard(UStringView name);
  /// The waiting fragments of `name`'s slot (relationship ids rewritten), taken out of the
  /// slot: the part writes that element from the model and what they hold together.
  std::vector<UString> Take(UStringView name);
  /// Writes every fragment still waiting, in slot order, the unknown roots last.
  void WriteRest(TOpenXmlWriter& writer);
  /// Fragments left out because they name a relationship or cannot be read.
  int32_t Get_LeftOut() const { return leftOut_; }

  /// The local name of a fragment's root element and whether any element of it carries an
  /// attribute in a relationships namespace; false when the fragment is not well-formed.
  static bool Inspect(UStringView xml, UString& rootName, bool& namesRelationship);

  /// Whether a fragment names cells: it carries a list of ranges, a cell reference or a
  /// formula. Told by their marks in the text, so it may answer true for one that does not.
  static bool NamesCells(UStringView xml);

  /// `xml` with the value of every attribute in a relationships namespace replaced by the id
  /// `ids` gives it, into `out`. False (and `out` unspecified) when a value is not in `ids`, when
  /// a value is not written plainly in the text (an entity, say) or the fragment is not
  /// well-formed.
  static bool RewriteRelationshipIds(UStringView xml, const TXlsxRelationshipIds& ids,
                                     UString& out);

  /// Every value of an attribute in a relationships namespace in `xml`; none when it is not
  /// well-formed.
  static std::set<UString> RelationshipIdsIn(UStringView xml);

  /// The relationship id the root of the kept fragment whose root element is `rootName` names
  /// (its first attribute in a relationships namespace); empty when `storage` (may be null) holds
  /// no such fragment or it names none.
  static UString RelationshipIdOf(const TFutureStorage* storage, UStringView rootName);

  /// The number of elements named `localName` (any prefix) in `xml`; 0 when it is not
  /// well-formed.
  static int32_t CountElements(UStringView xml, UStringView localName);

  /// The conditional formats among the kept fragments of a sheet (`storage` may be null): each
  /// kept `conditionalFormatting` element, and each one inside a kept `extLst` unless all its
  /// rules only extend rules of those (a rule of the list whose id a rule of the sheet names). A
  /// fragment that is not well-formed counts none.
  static int32_t CountConditionalFormats(const TFutureStorage* storage);
  /// The ids of the extension list's rules that rules of the sheet's kept `conditionalFormatting`
  /// elements name: the newer settings of those rules, not rules of their own.
  static std::set<UString> ExtendedRuleIds(const TFutureStorage* storage);
  /// The highest `priority` a rule of the sheet's kept conditional formats holds, in the kept
  /// `conditionalFormatting` elements and in a kept `extLst`; 0 when there is none. Rules the
  /// model adds are numbered after it, as two rules of one sheet may not share a priority.
  static int32_t HighestCondFormatPriority(const TFutureStorage* storage);

 private:
  struct TEntry {
    size_t Slot;
    const UString* Xml;
    bool Waiting;
    /// The text with its relationship ids rewritten; Xml points here when not empty.
    std::unique_ptr<UString> Rewritten;
  };
  size_t SlotOf(UStringView name) const;
  /// Files `xml` (its relationship ids rewritten by `ids`); false when it cannot be read or
  /// names a relationship `ids` does not hold.
  bool Add(const UString& xml, const TXlsxRelationshipIds* ids);
  void WriteSlots(TOpenXmlWriter& writer, size_t first, size_t last);

  std::span<const UStringView> order_;
  std::vector<TEntry> entries_;  // in the order kept
  int32_t leftOut_ = 0;
};
