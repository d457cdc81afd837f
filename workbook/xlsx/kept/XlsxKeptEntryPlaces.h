#pragma once
// Where an entry of a sheet's extension list that the model does not read names cells by itself:
// each list of ranges it writes (an `sqref` or `ref` attribute, the text of an `sqref` element)
// and each formula (the text of an `f` element). Read from the kept XML, these follow the sheet's
// structural edits and are written back in place, whatever the entry is, so an entry needs no
// code of its own to follow its cells.

#include <cstddef>
#include <string_view>
#include <vector>

#include "rtl/UString.h"
#include "workbook/core/XlsCellRange.h"

struct TXlsxEntryPlaces {
  /// A list of ranges as written, with where its text stands.
  struct TRanges {
    size_t Begin = 0;
    size_t End = 0;
    std::vector<TXlsCellRange> Cells;
    /// Written in a `ref`: it stays one range.
    bool OneRange = false;
  };
  /// A formula as written (without '='), with where its text stands; Text is unescaped.
  struct TFormula {
    size_t Begin = 0;
    size_t End = 0;
    UString Text;
  };

  std::vector<TRanges> Ranges;
  std::vector<TFormula> Formulas;

  /// Reads the places of the element `xml[begin, end)` (an extension entry, start tag to end
  /// tag); positions count from the start of `xml`. False when they cannot be followed: the
  /// element is not well formed, a list of ranges does not read as ranges of the sheet (or a
  /// `ref` as one range), a name hints at a list this does not read (an `sqrefs`, say), or it
  /// relates a part (an attribute `r:id`), whose content this cannot see.
  static bool Read(std::string_view xml, size_t begin, size_t end, TXlsxEntryPlaces& places);

  /// Whether `list` is a kept sheet element whose children are read as entries: an extension
  /// list, or allow-edit ranges the model cannot hold (guarded by a modern hash or a security
  /// descriptor), each `protectedRange` naming its cells by its `sqref` alone.
  static bool ListsEntries(std::string_view list) {
    return list == "extLst" || list == kProtectedRanges;
  }
  /// Whether `child` is an entry of such a list `list`.
  static bool IsEntryOf(std::string_view list, std::string_view child) {
    return list == "extLst" ? child == "ext"
                            : list == kProtectedRanges && child == "protectedRange";
  }
  static constexpr std::string_view kProtectedRanges = "protectedRanges";

  /// The cells of a list of ranges as written ("A1:B2 D4"); none when one does not read.
  static std::vector<TXlsCellRange> CellsOfSqref(std::string_view text);
};
