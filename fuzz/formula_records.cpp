// Feeds arbitrary record bodies to the readers of formula cells and their companions: FORMULA,
// ARRAY, TABLE, SHRFMLA and STRING. Reading either raises the engine's exception or gives a
// record whose announced size is exactly what it writes, alone and inside a sheet's cells.
//
// Input: one selector byte (FORMULA, ARRAY, TABLE, SHRFMLA after a FORMULA, STRING), then the
// record body. SHRFMLA uses the first half of the body as the FORMULA before it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tests/workbook/model/ModelTestStreams.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/model/cells/XlsCellList.h"
#include "workbook/model/cells/XlsFormulaRecords.h"

namespace {

void CheckSize(int64_t announced, const std::function<void(IDataStream&)>& write) {
  TTestDataStream out;
  try {
    write(out);
  } catch (const EVivuZedException&) {
    return;  // a value the file cannot hold is refused, which is fine
  }
  if (announced != out.Get_Position()) std::abort();
}

void CheckFormula(TFormulaRecord* formula) {
  TRecordPtr<TFormulaRecord> owned(formula);
  TSaveData saveData = TestSaveData();
  CheckSize(formula->TotalSize(), [&](IDataStream& s) {
    TCell::Create(formula->Get_Col(), 0, formula).SaveToStream(s, saveData, 1, formula->Get_Row());
  });
  TSST sst;
  TCellList list(sst, nullptr, false);
  const int32_t row = formula->Get_Row();
  list.AddRecord(TCell::Create(formula->Get_Col(), 0, owned.release()), row);
  list.FixRows();
  const TXlsCellRange all = TXlsCellRange::Create(0, 0, 65535, 255);
  CheckSize(list.TotalRangeSize(all), [&](IDataStream& s) { list.SaveToStream(s, saveData, all); });
  TCellValue value;
  int32_t xf = 0;
  value = list.GetValue(row, list.Cells(row)->Get_Item(0).Get_Col(), -1, xf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t selector = data[0] % 5;
  const TBytes body(data + 1, data + size);
  try {
    switch (selector) {
      case 0:
        CheckFormula(TFormulaRecord::CreateFromBiff8({}, body));
        break;
      case 1: {
        std::unique_ptr<TArrayRecord> array(
            TArrayRecord::CreateFromBiff8({}, BiffId::kArray, body));
        CheckSize(array->TotalSize(), [&](IDataStream& s) { array->SaveToStream(s, 0, 0); });
        break;
      }
      case 2: {
        std::unique_ptr<TTableRecord> table(TTableRecord::CreateFromBiff8(BiffId::kTable, body));
        TSaveData saveData = TestSaveData();
        CheckSize(table->TotalSize(), [&](IDataStream& s) { table->SaveToStream(s, saveData, 0); });
        table->ArrangeCopyRange(body.size() % 7, body.size() % 3);
        break;
      }
      case 3: {
        const size_t half = body.size() / 2;
        TRecordPtr<TFormulaRecord> pending(
            TFormulaRecord::CreateFromBiff8({}, TByteSpan(body.data(), half)));
        TShrFmlaRecordList list;
        LoadSharedFormula({}, TByteSpan(body.data() + half, body.size() - half), pending.get(),
                          list);
        CheckFormula(pending.release());
        break;
      }
      default: {
        const TStringRecord record(BiffId::kString, body);
        const UString text = record.Value();
        const TStringRecordData data(text);
        CheckSize(data.Get_Length(), [&](IDataStream& s) { data.SaveToStream(s); });
        break;
      }
    }
  } catch (const EVivuZedException&) {
  }
  return 0;
}
