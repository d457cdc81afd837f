#pragma once
// The built-in function table: every function the BIFF8 format numbers (ids 0 to 379), with its
// name, argument counts, return class and argument classes, and the newer functions that BIFF8
// files call through an add-in name ("_xlfn." names), which get ids of their own above 379.

#include <cstdint>

#include "rtl/UString.h"
#include "workbook/formula/FormulaTokens.h"

/// Function ids the model and the evaluator look for.
namespace fn {
constexpr int32_t Count = 0;
constexpr int32_t If = 1;
constexpr int32_t Sum = 4;
constexpr int32_t Choose = 100;
constexpr int32_t Subtotal = 344;
constexpr int32_t ExternalCall = 255;  // add-in and macro calls: first argument names the function
constexpr int32_t Aggregate = 515;
}  // namespace fn

/// One entry of the table.
struct TFunctionInfo {
  static constexpr int32_t kFirstPrefixedInXls = 480;  // IFERROR
  // IFERROR to AVERAGEIFS (480-484) and the CUBE functions (485-491) came with the 2007 file
  // format; AGGREGATE and the functions after it are the later ones.
  static constexpr int32_t kFirstPrefixedInXlsx = 515;

  int32_t Id = 0;
  const char* Name = "";  // upper-case ASCII as written in formula text
  int32_t MinArgs = 0;
  int32_t MaxArgs = 0;  // equal to MinArgs for functions with a fixed count (ptgFunc)
  TTokenClass ReturnClass = TTokenClass::Value;
  /// Classes of the arguments, one letter each ('R' reference, 'V' value, 'A' array, 'X' value
  /// that takes array constants as arrays); the last letter repeats for further arguments.
  const char* ArgClasses = "";
  bool Volatile = false;
  /// True for functions BIFF8 has no id for: they are written as an add-in call
  /// (ptgNameX "_xlfn.NAME" then ptgFuncVar 255).
  bool Future = false;

  bool FixedArgs() const { return MinArgs == MaxArgs && !Future; }
  /// True when an XLS file names the function with the "_xlfn." prefix (the functions that came
  /// with the 2007 file format and later); the analysis functions keep their plain names.
  bool PrefixedInXls() const { return Future && Id >= kFirstPrefixedInXls; }
  /// True when a package names the function with the "_xlfn." prefix too: the 2007 file format's
  /// own functions (IFERROR, SUMIFS, ...) are ordinary functions there, only later ones carry it.
  bool PrefixedInXlsx() const { return Future && Id >= kFirstPrefixedInXlsx; }
  /// The class expected of argument `index` (0-based).
  TTokenClass ArgClass(int32_t index) const;
  /// True when argument `index` keeps an array constant in the array class ('X').
  bool ArgKeepsArrays(int32_t index) const;
  UString GetName() const;
};

struct TFunctionTable {
  /// The entry of an id, or null.
  static const TFunctionInfo* ById(int32_t id);
  /// The entry of a name (ASCII case ignored; a leading "_xlfn." is accepted), or null.
  static const TFunctionInfo* ByName(UStringView name);
  /// Number of entries (for tests and walks).
  static int32_t Count();
  static const TFunctionInfo& At(int32_t index);
};
