// A chart part from outside through the chart part reader, the chart read written as the records
// of a chart sheet and of an embedded chart, and those records read again. Nothing may crash,
// hang, allocate without bound or raise: the reader and the record writer promise never to.
//
// Input: a chart part as XML (its formulas read against a workbook of one sheet, "Sheet1").

#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/api/XlsFile.h"
#include "workbook/model/XlsWorkbook.h"
#include "workbook/model/sheet/XlsChartInfo.h"
#include "workbook/model/sheet/XlsChartRecords.h"
#include "workbook/xlsx/drawings/XlsxChartReader.h"

namespace {

void ReadBack(const std::vector<TRecordPtr<TxBaseRecord>>& records) {
  std::vector<const TxBaseRecord*> view;
  for (const auto& r : records) view.push_back(r.get());
  TChartInfo again;
  TChartReader::Read(view, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TXlsFile* const book = [] {
    auto* file = new TXlsFile();
    file->NewFile(1);
    return file;
  }();
  TChartInfo chart;
  if (!TXlsxChartReader::Read(std::vector<uint8_t>(data, data + size), u"/xl/charts/chart1.xml",
                              book->Get_Workbook().GetFormulaContext(), book, chart))
    return 0;
  ReadBack(TChartRecordWriter::ChartSheetRecords(chart, book));
  ReadBack(TChartRecordWriter::EmbeddedChartRecords(chart, book));
  return 0;
}
