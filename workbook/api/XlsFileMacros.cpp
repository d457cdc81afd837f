// Macro projects and OLE objects between the two containers. An XLS file keeps its project as
// the storage "_VBA_PROJECT_CUR" of its compound file, and each embedded object as a storage
// "MBD" + its id; a package keeps the same storages' contents as compound files of their own
// (the parts xl/vbaProject.bin and xl/embeddings/oleObjectN.bin). Moving one is moving that
// storage.

#include <map>
#include <memory>

#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr UStringView kMacroStorage = u"_VBA_PROJECT_CUR";

/// The path of a storage below the root, as the compound file looks entries up.
UString RootStoragePath(UStringView name) {
  UString path(1, u'\0');
  path += u"Root Entry";
  path.push_back(u'\0');
  path += name;
  return path;
}

/// The storages of one compound file, each read once and kept.
class TStorageCache {
 public:
  explicit TStorageCache(const TBytes& image) : image_(image) {}

  const TBytes* Get(const UString& name) {
    auto [entry, added] = storages_.try_emplace(name);
    if (added) entry->second = Read(name);
    return &entry->second;
  }

 private:
  TBytes Read(const UString& name) {
    try {
      if (!ole_) ole_ = std::make_unique<TOle2File>(image_);
      const UString path = RootStoragePath(name);
      if (!ole_->HasStorage(path)) return {};
      rtl::TMemoryStream storage;
      ole_->GetStorages(path, storage);
      return std::move(storage.Bytes());
    } catch (const std::exception&) {
      return {};  // a damaged storage: the object keeps its preview only
    }
  }

  rtl::TMemoryStream image_;
  std::unique_ptr<TOle2File> ole_;
  std::map<UString, TBytes> storages_;
};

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
  const UString path = RootStoragePath(kMacroStorage);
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

std::function<const TBytes*(const UString&)> TXlsFile::RootStorages() const {
  if (otherStreams_.empty()) return {};
  auto cache = std::make_shared<TStorageCache>(otherStreams_);
  return [cache](const UString& name) { return cache->Get(name); };
}
