// Macro projects between the two containers. An XLS file keeps its project as the storage
// "_VBA_PROJECT_CUR" of its compound file; a package keeps the same storage's contents as a
// compound file of its own, the part xl/vbaProject.bin. Moving a project is moving that storage.

#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr UStringView kMacroStorage = u"_VBA_PROJECT_CUR";

/// The path of the macro storage from the root, as the compound file looks entries up.
UString MacroStoragePath() {
  UString path(1, u'\0');
  path += u"Root Entry";
  path.push_back(u'\0');
  path += kMacroStorage;
  return path;
}

}  // namespace

TBytes TXlsFile::GetMacroData() {
  CheckFileOpen();
  const TWorkbookGlobals& globals = workbook_->Get_Globals();
  if (!globals.XlsxMacros.empty()) return globals.XlsxMacros;
  // A workbook without the project record has no macros to carry, whatever the container
  // still holds.
  if (!globals.Get_HasMacro() || otherStreams_.empty()) return {};
  rtl::TMemoryStream image(otherStreams_);
  TOle2File ole(image);
  const UString path = MacroStoragePath();
  if (!ole.HasStorage(path)) return {};
  rtl::TMemoryStream project;
  ole.GetStorages(path, project);
  return std::move(project.Bytes());
}

TBytes TXlsFile::WithPackageMacros(const TBytes& image) const {
  const TBytes& project = workbook_->Get_Globals().XlsxMacros;
  if (project.empty()) return image;
  return TOle2File::AddStorage(image, kMacroStorage, project);
}
