#include "tests/workbook/formula/CorpusFormulas.h"

#include <algorithm>
#include <filesystem>

#include "rtl/Streams.h"
#include "tests/support/TestPaths.h"
#include "workbook/xls/_UOle2Impl.h"

namespace {

constexpr uint16_t kFormula = 0x0006;
constexpr uint16_t kArray = 0x0221;
constexpr uint16_t kSharedFormula = 0x04BC;
constexpr uint16_t kName = 0x0018;
constexpr uint16_t kBof = 0x0809;
constexpr uint16_t kFilePass = 0x002F;

uint16_t Word(const TBytes& b, size_t pos) {
  return static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
}

void ReadWorkbook(const std::filesystem::path& path, std::vector<TCorpusFormula>& out) {
  rtl::TFileStream stream(path.string(), rtl::TFileStream::Mode::Read);
  TOle2File ole(stream, true);
  if (ole.NotXls() || !ole.SelectStream(u"Workbook", true)) return;  // BIFF5 and older: "Book"
  TBytes data = ole.ReadAll();
  int32_t section = -2;
  size_t firstOfFile = out.size();
  bool biff8 = false;
  for (size_t pos = 0; pos + 4 <= data.size();) {
    uint16_t id = Word(data, pos);
    size_t len = Word(data, pos + 2);
    if (pos + 4 + len > data.size()) break;
    TBytes rec(data.begin() + static_cast<ptrdiff_t>(pos + 4),
               data.begin() + static_cast<ptrdiff_t>(pos + 4 + len));
    pos += 4 + len;
    if (id == kBof) {
      ++section;
      biff8 = rec.size() >= 2 && Word(rec, 0) == 0x0600;
      continue;
    }
    if (id == kFilePass) {  // encrypted: the record data is not readable as it stands
      out.resize(firstOfFile);
      return;
    }
    if (!biff8) continue;
    TCorpusFormula f;
    f.file = path.filename().string();
    f.recordId = id;
    f.sheet = section;
    f.exprEnd = static_cast<int32_t>(rec.size());
    if (id == kFormula && rec.size() >= 22) {
      f.row = Word(rec, 0);
      f.col = Word(rec, 2);
      f.cce = Word(rec, 20);
      f.exprStart = 22;
    } else if (id == kArray && rec.size() >= 14) {
      f.row = Word(rec, 0);
      f.col = rec[4];
      f.cce = Word(rec, 12);
      f.exprStart = 14;
    } else if (id == kSharedFormula && rec.size() >= 10) {
      f.row = Word(rec, 0);
      f.col = rec[4];
      f.cce = Word(rec, 8);
      f.exprStart = 10;
    } else if (id == kName && rec.size() >= 15) {
      size_t nameChars = rec[3];
      f.cce = Word(rec, 4);
      bool wide = rec[14] & 1;
      f.exprStart = static_cast<int32_t>(15 + nameChars * (wide ? 2 : 1));
      if (static_cast<size_t>(f.exprStart) > rec.size()) continue;
    } else {
      continue;
    }
    f.record = std::move(rec);
    out.push_back(std::move(f));
  }
}

}  // namespace

const std::vector<TCorpusFormula>& CorpusFormulas() {
  static const std::vector<TCorpusFormula> formulas = [] {
    std::vector<TCorpusFormula> all;
    auto dir = testing_paths::CorpusDir();
    if (dir.empty() || !std::filesystem::exists(dir / "workbooks")) return all;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "workbooks")) {
      auto ext = e.path().extension().string();
      if (ext == ".xls" || ext == ".XLS") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      try {
        ReadWorkbook(f, all);
      } catch (const std::exception&) {
        // Damaged samples belong to the readers' tests; here they simply hold no formulas.
      }
    }
    return all;
  }();
  return formulas;
}
