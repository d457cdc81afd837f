// Macro projects and OLE objects between the two containers. An XLS file keeps its project as
// the storage "_VBA_PROJECT_CUR" of its compound file, and each embedded object as a storage
// "MBD" + its id; a package keeps the same storages' contents as compound files of their own
// (the parts xl/vbaProject.bin and xl/embeddings/oleObjectN.bin). Moving one is moving that
// storage. The pivot caches' streams move between the storages of two XLS files with the sheets
// that show them. ActiveX controls kept as streams share one stream below the root, "Ctls".

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>

#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/xls/XlsPivotRecords.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr UStringView kMacroStorage = u"_VBA_PROJECT_CUR";
/// The stream below the root where ActiveX controls kept as streams keep their data.
constexpr UStringView kControlsStream = u"Ctls";

/// The path of a storage below the root, as the compound file looks entries up.
UString RootStoragePath(UStringView name) {
  UString path(1, u'\0');
  path += u"Root Entry";
  path.push_back(u'\0');
  path += name;
  return path;
}

/// The storages (and streams) below the root of one compound file, each read once and kept.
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
      // A stream below the root (the controls stream) comes as its bytes.
      if (!ole_->HasStorage(path))
        return ole_->SelectStream(path, true) ? ole_->ReadAll() : TBytes();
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

namespace {

/// The entries of the compound file `file` (empty bytes: none), with its root's entry in `root`.
std::vector<TOle2NewEntry> EntriesOf(const TBytes& file, TBytes& root) {
  if (file.empty()) return {};
  rtl::TMemoryStream image(file);
  TOle2File ole(image);
  return ole.ReadEntries(root);
}

/// The stream `name` directly below the root of `entries`, null when there is none.
TOle2NewEntry* RootStream(std::vector<TOle2NewEntry>& entries, UStringView name) {
  for (TOle2NewEntry& e : entries)
    if (e.Parent < 0 && !e.IsStorage && rtl::SameTextAscii(e.Name, name)) return &e;
  return nullptr;
}

/// A cache stream's bytes renumbered: its header record (SXDB) names the stream it lies in.
void RenumberCacheStream(TBytes& stream, int32_t streamId) {
  constexpr uint16_t kSxDb = 0x00C6;
  constexpr size_t kStreamIdAt = 4 + 4;  // after the record's header and the record count
  if (stream.size() < kStreamIdAt + 2 || (stream[0] | (stream[1] << 8)) != kSxDb ||
      (stream[2] | (stream[3] << 8)) < 6)
    return;
  stream[kStreamIdAt] = static_cast<uint8_t>(streamId);
  stream[kStreamIdAt + 1] = static_cast<uint8_t>(streamId >> 8);
}

}  // namespace

void TXlsFile::TakePivotStreams(const TXlsFile& source) {
  std::vector<std::pair<int32_t, int32_t>> copies;
  copies.swap(workbook_->Get_Globals().PivotStreamsToCopy);
  if (copies.empty() || otherStreams_.empty()) return;
  const UString storage(TXlsPivotRecords::kCacheStorage);
  std::vector<TOle2NewEntry> from;
  try {
    TBytes sourceRoot;
    if (!source.otherStreams_.empty())
      from = EntriesOf(*TStorageCache(source.otherStreams_).Get(storage), sourceRoot);
  } catch (const std::exception&) {
    from.clear();  // a damaged storage: the copies are left without streams, as the originals
  }
  try {
    TBytes destRoot;
    std::vector<TOle2NewEntry> into =
        EntriesOf(*TStorageCache(otherStreams_).Get(storage), destRoot);
    bool changed = false;
    for (const auto& [there, here] : copies) {
      const TOle2NewEntry* stream = RootStream(from, TXlsPivotRecords::StreamName(there));
      // A stream of that number left by a cache dropped since is no cache's any more: it must
      // not pass for the copy's.
      const UString name = TXlsPivotRecords::StreamName(here);
      TOle2NewEntry* old = RootStream(into, name);
      if (!stream && !old) continue;
      TBytes bytes = stream ? stream->Data : TBytes();
      RenumberCacheStream(bytes, here);
      if (old)
        old->Data = std::move(bytes);
      else
        into.emplace_back(name, false, -1, std::move(bytes));
      changed = true;
    }
    if (!changed) return;
    rtl::TMemoryStream written;
    TOle2File::WriteNew(written, into, destRoot);
    otherStreams_ = TOle2File::AddStorage(otherStreams_, storage, written.Bytes());
  } catch (const std::exception&) {
    // A damaged storage of this file: its streams cannot be read either, the copies' included.
  }
}

TBytes TXlsFile::WithPivotStreams(const TBytes& image,
                                  const std::vector<std::pair<UString, TBytes>>& streams) {
  if (streams.empty()) return image;
  const UString storage(TXlsPivotRecords::kCacheStorage);
  TBytes root;
  std::vector<TOle2NewEntry> into = EntriesOf(*TStorageCache(image).Get(storage), root);
  for (const auto& [name, bytes] : streams) {
    if (TOle2NewEntry* old = RootStream(into, name))
      old->Data = bytes;
    else
      into.emplace_back(name, false, -1, bytes);
  }
  rtl::TMemoryStream written;
  TOle2File::WriteNew(written, into, root);
  return TOle2File::AddStorage(image, storage, written.Bytes());
}

uint32_t TXlsFile::ControlsStreamSize(const TBytes& image) {
  try {
    TBytes root;
    std::vector<TOle2NewEntry> entries = EntriesOf(image, root);
    const TOle2NewEntry* stream = RootStream(entries, kControlsStream);
    return stream ? static_cast<uint32_t>(std::min<size_t>(stream->Data.size(), UINT32_MAX)) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

TBytes TXlsFile::WithControlsStream(const TBytes& image, const TBytes& added) {
  if (added.empty()) return image;
  TBytes root;
  std::vector<TOle2NewEntry> entries = EntriesOf(image, root);
  if (TOle2NewEntry* old = RootStream(entries, kControlsStream))
    old->Data.insert(old->Data.end(), added.begin(), added.end());
  else
    entries.emplace_back(UString(kControlsStream), false, -1, added);
  rtl::TMemoryStream written;
  TOle2File::WriteNew(written, entries, root);
  return std::move(written.Bytes());
}
