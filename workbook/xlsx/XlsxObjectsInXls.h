#pragma once
// The hyperlinks, comments, drawing objects, form controls and background picture a package sheet
// keeps as its XML, made records of the sheet for the length of one XLS save: the BIFF8 writer
// then writes them with the sheet's own HLINK, NOTE, OBJ, TXO, drawing and BITMAP records, and
// afterwards the sheet holds what it held before (its kept XML still writes them to packages).

#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "workbook/core/VzBytes.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsSheetObjects.h"
#include "workbook/xlsx/drawings/XlsxKeptDrawingToXls.h"
#include "workbook/xlsx/drawings/XlsxKeptOleObjectsToXls.h"

class TXlsxObjectsInXls {
 public:
  /// Adds the kept objects of every sheet of `workbook` read from a package. The kept XML must
  /// already hold the places edits of the cells gave them (TXlsxKeptAnchorsXml::Commit). What a
  /// sheet's records cannot take is left out of the save piece by piece (see each reader); a
  /// sheet whose drawing cannot take new objects keeps its own objects only. Shapes' theme
  /// colours are resolved through the theme of `file` (left out without one). ActiveX controls
  /// go in as OLE objects do, those kept as streams with their bytes in ControlsStream(), placed
  /// after the `controlsStart` bytes the file's controls stream holds already (a control whose
  /// bytes would end past 2 GiB is left out). Never raises.
  explicit TXlsxObjectsInXls(TWorkbook& workbook, const TExcelFile* file = nullptr,
                             uint32_t controlsStart = 0);
  /// Puts every changed sheet (and the drawing group) back as it was.
  ~TXlsxObjectsInXls();
  TXlsxObjectsInXls(const TXlsxObjectsInXls&) = delete;
  TXlsxObjectsInXls& operator=(const TXlsxObjectsInXls&) = delete;

  /// The storages the embedded OLE objects added name (by name, as compound files): the save
  /// puts each into the XLS file's compound file, where the object's record looks for it.
  const std::vector<std::pair<UString, TBytes>>& Storages() const { return storages_; }
  /// The bytes the ActiveX controls added keep in the file's controls stream, one control's after
  /// another: the save appends them to that stream (making it), where the controls' records
  /// look for them. Empty when none was added.
  const TBytes& ControlsStream() const { return controls_; }
  /// The largest controls stream the controls' records can place data in.
  static constexpr uint64_t kMaxControlsStream = 0x7FFFFFFF;

 private:
  struct TSaved;
  void AddAll();
  /// Runs `add` on `sheet`; when it raises an engine error, the sheet's notes and drawing and the
  /// drawing group are put back as they were before it, and the save goes on without them.
  /// False when it did not add them.
  bool TryAdding(TSheet& sheet, const std::function<void()>& add);
  /// Adds the sheet's kept OLE objects and ActiveX controls: embedded ones (and controls kept as
  /// storages) each naming a storage no object of the workbook names yet, linked ones naming
  /// their source's item through the workbook's OLE link (one whose link the workbook does not
  /// hold is left out), controls kept as streams naming their bytes' place in the controls
  /// stream.
  void AddOleObjects(TSheet& sheet, std::vector<TXlsKeptOleObject> objects);
  /// Keeps the drawing group and the counts of fonts and number formats as they were, once,
  /// before the first change.
  void SaveGroup();
  void Restore() noexcept;
  TWorkbook& workbook_;
  const TExcelFile* file_;
  std::vector<std::unique_ptr<TSaved>> saved_;
  bool groupSaved_ = false;
  bool groupChanged_ = false;
  TBytes group_;
  uint32_t controlsStart_ = 0;
  TBytes controls_;
  std::vector<std::pair<UString, TBytes>> storages_;
  std::set<uint32_t> storageIds_;
  bool storageIdsRead_ = false;
  int32_t fonts_ = 0;
  int32_t numberFormats_ = 0;
  int32_t externRefs_ = 0;
  int32_t ownBookNames_ = 0;
};
