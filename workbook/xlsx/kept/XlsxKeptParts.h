#pragma once
// The parts of a package that the model does not read, kept whole (TKeptPart): which relationships
// of the package, the workbook part and each sheet part are kept, and how a save numbers them and
// writes them back with their content types and the relationships between them.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "rtl/UString.h"
#include "workbook/model/globals/XlsWorkbookGlobals.h"
#include "workbook/model/records/XlsKeptParts.h"
#include "workbook/xlsx/kept/XlsxKeptElements.h"
#include "workbook/xlsx/package/OpenXmlReader.h"
#include "workbook/xlsx/package/OpenXmlWriter.h"

struct TXlsxKeptParts {
  /// The last segment of a relationship type ("drawing" of ".../relationships/drawing"): the
  /// transitional, strict and vendor spellings of one kind share it.
  static UStringView TypeWord(UStringView relationshipType);

  /// The relationships of the package itself that a save writes from the model (the workbook and
  /// the document properties) or must not keep (signatures no longer match what is saved).
  static bool IsPackageTypeWritten(UStringView relationshipType);
  /// The relationships of the workbook part that a save writes from the model (sheets, shared
  /// strings, styles, theme, external links, the macro project) or must not keep (the calculation
  /// chain and volatile dependencies describe formulas that may have changed).
  static bool IsWorkbookTypeWritten(UStringView relationshipType);
  /// The relationships of a sheet part that a save writes from the model (printer settings) or
  /// that belong to the readers and writers of tables, pivot tables and timelines: the place
  /// where those kinds are taken out of the kept parts.
  static bool IsSheetTypeWritten(UStringView relationshipType);

  /// The part named `partName` where the walk of `parts` and their children first met it (not
  /// a repeated or external entry); null when none is.
  static const TKeptPart* Named(const TKeptPartList& parts, const UString& partName);
  /// The part `related` stands for: itself, or for a part met earlier in the walk (Repeated),
  /// the entry of `parts` (the source's whole list) holding it; null for an external target or
  /// a part not found.
  static const TKeptPart* Resolved(const TKeptPartList& parts, const TKeptPart* related);
  /// The first entry of `parts` whose relationship has the id `id` and is not external; null
  /// when none has.
  static const TKeptPart* WithId(const TKeptPartList& parts, UStringView id);
  /// The same among the children of `part`.
  static const TKeptPart* ChildWithId(const TKeptPart& part, UStringView id);

  /// Appends to `into` every relationship of `sourcePart` (empty: the package) for which `keep`
  /// says yes, each with the tree of parts it reaches (TOpenXmlReader::GetAllParts).
  template <class F>
  static void Read(TOpenXmlReader& reader, UStringView sourcePart, F&& keep, TKeptPartList& into) {
    auto wanted = [&](const TRelationship& r) { return keep(r.Type); };
    for (auto& part : reader.GetPartsWhere(sourcePart, wanted)) into.Add(std::move(part));
  }

  /// Gives each kept relationship of `parts` that `wanted` (when given) accepts the id of the
  /// next relationship number (from `nextNumber`, which is advanced) and records old id -> new id
  /// in `ids`. A relationship id met twice keeps its first number.
  static void Number(const TOpenXmlWriter& writer, const TKeptPartList& parts, int32_t& nextNumber,
                     TXlsxRelationshipIds& ids,
                     const std::function<bool(const TKeptPart&)>& wanted = {});
  /// Writes every part of `parts` (that `wanted`, when given, accepts) related from `sourcePart`
  /// (empty: the package) with the id `ids` gives its relationship
  /// (TOpenXmlWriter::WriteAllParts); entries without one are passed over.
  static void Write(TOpenXmlWriter& writer, UStringView sourcePart, const TKeptPartList& parts,
                    const TXlsxRelationshipIds& ids,
                    const std::function<bool(const TKeptPart&)>& wanted = {});
};

/// The kept parts of the workbook part and of the package in one save: their relationship ids,
/// numbered before the workbook part is written (its XML names them), and the save steps that
/// write them.
class TXlsxKeptWorkbookParts {
 public:
  /// Numbers the workbook part's kept relationships from `firstWorkbookNumber` and the package's
  /// from `firstPackageNumber`. `globals` must outlive this object.
  TXlsxKeptWorkbookParts(const TOpenXmlWriter& writer, const TWorkbookGlobals& globals,
                         int32_t firstWorkbookNumber, int32_t firstPackageNumber);

  /// The workbook part's kept relationship ids as read, to the ids written.
  const TXlsxRelationshipIds& WorkbookIds() const { return workbookIds_; }
  /// The first relationship number of the workbook part after the kept parts' numbers.
  int32_t NextWorkbookNumber() const { return nextWorkbookNumber_; }
  /// Custom XML and custom data parts (after the workbook part).
  void WriteCustomXml(TOpenXmlWriter& writer) const;
  /// Pivot cache definitions with their records (after the theme).
  void WritePivotCaches(TOpenXmlWriter& writer) const;
  /// Connections and XML maps (after the sheets); `addedConnections` (UTF-8 `connection`
  /// elements) go inside the kept connections part after its own.
  void WriteConnectionsAndXmlMaps(TOpenXmlWriter& writer,
                                  std::string_view addedConnections = {}) const;
  /// Slicer and timeline caches, user customizations, web add-in task panes, then every other
  /// kept part (last).
  void WriteRest(TOpenXmlWriter& writer) const;

 private:
  void WriteWorkbookList(TOpenXmlWriter& writer, const TKeptPartList& parts) const;
  const TWorkbookGlobals& globals_;
  TXlsxRelationshipIds workbookIds_;
  TXlsxRelationshipIds packageIds_;
  int32_t nextWorkbookNumber_ = 0;
};
