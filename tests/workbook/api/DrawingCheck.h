#pragma once
// An independent check of the drawings of a saved XLS file, in Python with olefile and xlrd:
// every drawing (a sheet's, or an embedded chart's own) has its own drawing id and shape ids,
// each shape id lies in a cluster of its drawing, and the drawing group books exactly the
// drawings, shapes and picture uses there are.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TestPaths.h"
#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsDrawingPictures.h"

namespace drawing_check {

inline TSheet& DataSheet(TXlsFile& file) { return *file.Get_Workbook().Get_Sheets().Get_Item(0); }

/// The objects of the first sheet's drawing by name (group members stay inside their groups).
inline std::map<std::string, TDrawingShapeInfo> ShapesByName(TXlsFile& file) {
  std::map<std::string, TDrawingShapeInfo> shapes;
  for (TDrawingShapeInfo& s : TDrawingPictureReader::ReadShapes(DataSheet(file).Drawing))
    shapes[rtl::ToUtf8(s.Name)] = std::move(s);
  return shapes;
}

// Reads the drawing records of a saved workbook stream on its own and prints what is wrong with
// the ids and counts, one line each, then "drawings N".
inline constexpr const char* kScript = R"PY(
import sys, struct, olefile, xlrd
path = sys.argv[1]
xlrd.open_workbook(path)
data = olefile.OleFileIO(path).openstream('Workbook').read()
# Each substream (a sheet's, or an embedded chart's inside it) has a drawing of its own.
pos, open_streams, streams, last = 0, [], 0, None
group, sheets = b'', {}
while pos + 4 <= len(data):
    rid, size = struct.unpack_from('<HH', data, pos)
    body = data[pos + 4:pos + 4 + size]
    pos += 4 + size
    if rid == 0x0809:
        open_streams.append(streams)
        streams += 1
    elif rid == 0x000A and open_streams:
        open_streams.pop()
    section = open_streams[-1] if open_streams else -1
    if rid == 0x00EB or (rid == 0x003C and last == 0x00EB):
        group += body
    if rid == 0x00EC or (rid == 0x003C and last == 0x00EC):
        sheets[section] = sheets.get(section, b'') + body
    if rid != 0x003C:
        last = rid

def walk(d):
    p = 0
    while p + 8 <= len(d):
        vi, t, n = struct.unpack_from('<HHI', d, p)
        yield p, vi & 15, vi >> 4, t, n
        p += 8 if vi & 15 == 15 else 8 + n

problems = []
dgg, refs = None, []
for p, ver, inst, t, n in walk(group):
    if t == 0xF006:
        spid_max, cidcl, csp_saved, cdg_saved = struct.unpack_from('<IIII', group, p + 8)
        clusters = [struct.unpack_from('<II', group, p + 24 + 8 * k) for k in range(cidcl - 1)]
        dgg = (spid_max, csp_saved, cdg_saved, clusters)
    if t == 0xF007:
        refs.append(struct.unpack_from('<I', group, p + 8 + 24)[0])
used = [0] * len(refs)
seen_dg, seen_sp, total_csp = set(), set(), 0
for s, d in sorted(sheets.items()):
    dgid, spids = None, []
    for p, ver, inst, t, n in walk(d):
        if t == 0xF008:
            dgid, (csp, spid_cur) = inst, struct.unpack_from('<II', d, p + 8)
        if t == 0xF00A:
            spids.append(struct.unpack_from('<I', d, p + 8)[0])
        if t == 0xF00B:
            for k in range(inst):
                opid, value = struct.unpack_from('<HI', d, p + 8 + 6 * k)
                if opid & 0xC000 == 0x4000 and 0 < value <= len(used):
                    used[value - 1] += 1
    if dgid in seen_dg:
        problems.append('sheet %d: drawing id %d used twice' % (s, dgid))
    seen_dg.add(dgid)
    total_csp += csp
    if spids and spid_cur != max(spids):
        problems.append('sheet %d: last shape id %d, not %d' % (s, spid_cur, max(spids)))
    for spid in spids:
        if spid in seen_sp:
            problems.append('sheet %d: shape id %d used twice' % (s, spid))
        seen_sp.add(spid)
        c = spid // 1024 - 1
        if dgg is None or not 0 <= c < len(dgg[3]) or dgg[3][c][0] != dgid:
            problems.append('sheet %d: shape id %d is outside the clusters of drawing %d' % (s, spid, dgid))
        elif dgg[3][c][1] <= spid % 1024:
            problems.append('sheet %d: cluster of shape id %d ends before it' % (s, spid))
if dgg is not None:
    if seen_sp and dgg[0] < max(seen_sp):
        problems.append('largest shape id %d below %d' % (dgg[0], max(seen_sp)))
    if dgg[1] != total_csp:
        problems.append('shapes saved %d, not %d' % (dgg[1], total_csp))
    if dgg[2] != len(sheets):
        problems.append('drawings saved %d, not %d' % (dgg[2], len(sheets)))
    owners = [dg for dg, _ in dgg[3] if dg]
    for dg in set(owners) - seen_dg:
        problems.append('clusters booked for drawing %d, which no sheet has' % dg)
if refs != used:
    problems.append('picture references %s, not %s' % (refs, used))
print('\n'.join(problems + ['drawings %d' % len(sheets)]))
)PY";

/// A Python script that converts the file named by its first argument to a package with
/// LibreOffice and runs `body` with the package open as `package` (a zipfile.ZipFile); it prints
/// "NO-SOFFICE" alone when LibreOffice is not installed.
inline std::string LibreOfficePackageScript(const std::string& body) {
  return testing_paths::LibreOfficeConvertScript("xlsx",
                                                 "package = zipfile.ZipFile(converted)\n" + body);
}

/// Tests that save workbooks and run the check; skipped without python3-xlrd and
/// python3-olefile. The files saved are removed afterwards.
class TDrawingCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    python_ = testing_paths::PythonWith("xlrd, olefile");
    if (python_.empty()) GTEST_SKIP() << "python3-xlrd or python3-olefile is not installed";
  }
  void TearDown() override {
    std::error_code ec;
    for (const std::filesystem::path& p : saved_) std::filesystem::remove(p, ec);
  }
  /// `file` saved as XLS to a new temporary file.
  std::filesystem::path SaveXls(TXlsFile& file) {
    const std::filesystem::path path = testing_paths::UniqueTempPath("quorvex_drawings", ".xls");
    saved_.push_back(path);
    file.Save(UString(path.u16string()), TFileFormats::Xls);
    return path;
  }
  /// `file` saved as XLS, after it opens again here too (the file to check).
  std::filesystem::path SaveReopened(TXlsFile& file) {
    const std::filesystem::path path = SaveXls(file);
    TXlsFile again;
    again.Open(UString(path.u16string()));
    EXPECT_EQ(again.Get_SheetCount(), file.Get_SheetCount());
    return path;
  }
  /// What the check finds in `file` saved as XLS, after it opens again here too.
  std::string Check(TXlsFile& file) {
    return testing_paths::RunPython(python_, kScript, {SaveReopened(file).string()});
  }
  std::string python_;
  std::vector<std::filesystem::path> saved_;
};

}  // namespace drawing_check
