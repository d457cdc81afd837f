/*
 * Collects the formula records of the corpus .xls files as raw bytes plus the offsets of the
 * expression inside them; no token is parsed here. CorpusFormulas lists the files and passes them
 * in turn to ReadWorkbook, which walks the workbook stream once, record by record. On that walk
 * the records of the globals also fill a TFakeFormulaWorkbook that the formulas of the file share.
 * EXTERNSHEET entries are gathered as index triples and resolved against the external books after
 * the walk, when both lists are complete.
 */
#include "tests/workbook/formula/CorpusFormulas.h"

#include <algorithm>
#include <array>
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
constexpr uint16_t kBoundSheet = 0x0085;
constexpr uint16_t kSupBook = 0x01AE;
constexpr uint16_t kExternName = 0x0023;
constexpr uint16_t kExternSheet = 0x0017;

// A BIFF8 string of `count` characters at `pos` after its flag byte; empty when it runs out.
UString Chars(const TBytes& b, size_t pos, size_t count) {
  if (pos >= b.size()) return {};
  bool wide = b[pos] & 1;
  ++pos;
  UString s;
  // Stops at the first character whose bytes are not all there, so a cut string gives its readable
  // start.
  for (size_t i = 0; i < count && pos + (wide ? 1 : 0) < b.size(); ++i) {
    s += wide ? static_cast<char16_t>(b[pos] | (b[pos + 1] << 8)) : static_cast<char16_t>(b[pos]);
    pos += wide ? 2 : 1;
  }
  return s;
}

// Indexed by the one-character code that a built-in NAME holds in place of its text, so the order
// must not change: code 6 is Print_Area.
const char16_t* const kBuiltInNames[] = {
    u"Consolidate_Area", u"Auto_Open",       u"Auto_Close",   u"Extract",        u"Database",
    u"Criteria",         u"Print_Area",      u"Print_Titles", u"Recorder",       u"Data_Form",
    u"Auto_Activate",    u"Auto_Deactivate", u"Sheet_Title",  u"_FilterDatabase"};

// Little-endian and unchecked: pos + 1 must lie inside b, which is why callers test the record
// size first.
uint16_t Word(const TBytes& b, size_t pos) {
  return static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
}

void ReadWorkbook(const std::filesystem::path& path, std::vector<TCorpusFormula>& out) {
  rtl::TFileStream stream(path.string(), rtl::TFileStream::Mode::Read);
  TOle2File ole(stream, true);
  if (ole.NotXls() || !ole.SelectStream(u"Workbook", true)) return;  // BIFF5 and older: "Book"
  TBytes data = ole.ReadAll();
  // The first BOF raises this to -1, the globals, and the second to 0, the first section after
  // them.
  int32_t section = -2;
  size_t firstOfFile = out.size();
  auto book = std::make_shared<TFakeFormulaWorkbook>();
  struct TSupBook {
    TXtiInfo::TKind kind;
    UString workbook;
    std::vector<UString> sheets, names;
  };
  std::vector<TSupBook> supBooks;
  std::vector<std::array<uint16_t, 3>> externSheets;
  bool biff8 = false;
  for (size_t pos = 0; pos + 4 <= data.size();) {
    uint16_t id = Word(data, pos);
    size_t len = Word(data, pos + 2);
    // A record reaching past the stream ends the walk; what was collected so far stays, and the
    // external sheets are still resolved.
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
    if (section == -1) {
      if (id == kBoundSheet && rec.size() >= 8) book->sheets.push_back(Chars(rec, 7, rec[6]));
      if (id == kSupBook && rec.size() >= 4) {
        TSupBook sb;
        uint16_t ctab = Word(rec, 0);
        uint16_t marker = Word(rec, 2);
        if (rec.size() == 4 && marker == 0x0401) {
          sb.kind = TXtiInfo::TKind::Local;
        } else if (rec.size() == 4 && marker == 0x3A01) {
          sb.kind = TXtiInfo::TKind::AddIn;
        } else {
          sb.kind = TXtiInfo::TKind::External;
          sb.workbook = Chars(rec, 4, marker);
          // The sheet names follow the path: each a 16-bit count, a flag byte and characters.
          size_t pos = 5 + marker * ((rec.size() > 4 && (rec[4] & 1)) ? 2 : 1);
          // A narrow path of 3 characters puts the first count at 5 + 3 = 8, its flag byte at 10
          // and the characters from 11 on.
          for (uint16_t i = 0; i < ctab && pos + 3 <= rec.size(); ++i) {
            uint16_t count = Word(rec, pos);
            sb.sheets.push_back(Chars(rec, pos + 2, count));
            pos += 3 + count * ((rec[pos + 2] & 1) ? 2 : 1);
          }
        }
        supBooks.push_back(sb);
      }
      // The name goes to the SUPBOOK read last, so the order of the records matters.
      if (id == kExternName && rec.size() >= 8 && !supBooks.empty())
        supBooks.back().names.push_back(Chars(rec, 7, rec[6]));
      if (id == kExternSheet && rec.size() >= 2)
        for (size_t i = 0, n = Word(rec, 0); i < n && 2 + 6 * i + 6 <= rec.size(); ++i)
          externSheets.push_back(
              {Word(rec, 2 + 6 * i), Word(rec, 4 + 6 * i), Word(rec, 6 + 6 * i)});
      if (id == kName && rec.size() >= 15) {
        TFakeFormulaWorkbook::TName n;
        // The record counts sheets from 1 and uses 0 for a global name, so 0 becomes -1 and 1
        // becomes sheet 0.
        n.sheet = Word(rec, 8) - 1;
        bool builtIn = Word(rec, 0) & 0x0020;
        UString text = Chars(rec, 14, rec[3]);
        if (builtIn && !text.empty() && text[0] < std::size(kBuiltInNames))
          text = kBuiltInNames[text[0]];
        n.text = text;
        book->names.push_back(n);
      }
    }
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
      // The name's text lies between the fixed part and the tokens: 4 narrow characters start the
      // tokens at 15 + 4 = 19, 4 wide ones at 15 + 8 = 23.
      f.exprStart = static_cast<int32_t>(15 + nameChars * (wide ? 2 : 1));
      if (static_cast<size_t>(f.exprStart) > rec.size()) continue;
    } else {
      continue;
    }
    f.record = std::move(rec);
    f.book = book;
    out.push_back(std::move(f));
  }
  // An entry is pushed for every triple, even one whose book index is out of range, because GetXti
  // finds entries by position.
  for (const auto& x : externSheets) {
    TFakeFormulaWorkbook::TXti xti;
    if (x[0] < supBooks.size()) {
      const auto& sb = supBooks[x[0]];
      xti.info.Kind = sb.kind;
      xti.info.Workbook = sb.workbook;
      xti.externNames = sb.names;
      // Both values leave the sheet numbers at -1; a local entry then turns Invalid, while
      // external and add-in ones keep their kind.
      bool deleted = x[1] == 0xFFFE || x[1] == 0xFFFF;
      xti.info.FirstSheet = deleted ? -1 : static_cast<int16_t>(x[1]);
      xti.info.LastSheet = deleted ? -1 : static_cast<int16_t>(x[2]);
      if (sb.kind == TXtiInfo::TKind::External && !deleted) {
        if (x[1] < sb.sheets.size()) xti.info.FirstSheetName = sb.sheets[x[1]];
        if (x[2] < sb.sheets.size()) xti.info.LastSheetName = sb.sheets[x[2]];
      }
      if (sb.kind == TXtiInfo::TKind::Local && deleted) xti.info.Kind = TXtiInfo::TKind::Invalid;
    }
    book->xtis.push_back(xti);
  }
}

}  // namespace

const std::vector<TCorpusFormula>& CorpusFormulas() {
  // Built on the first call and kept until the program ends, so the files are read once and the
  // returned reference stays valid.
  static const std::vector<TCorpusFormula> formulas = [] {
    std::vector<TCorpusFormula> all;
    auto dir = testing_paths::CorpusDir();
    if (dir.empty() || !std::filesystem::exists(dir / "workbooks")) return all;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(dir / "workbooks")) {
      auto ext = e.path().extension().string();
      if (ext == ".xls" || ext == ".XLS") files.push_back(e.path());
    }
    // Directory order is unspecified; sorting gives the formulas the same order on every run.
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
