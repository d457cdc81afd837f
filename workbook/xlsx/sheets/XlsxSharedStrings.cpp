/*
 * Moves strings between the `si` elements of a package and the workbook's string table. On
 * reading, each element becomes a text plus font runs that mark only where they start, and the
 * table takes them one by one in file order. On writing, the table first settles its order and
 * reference total, the lengths are checked, and then each entry goes out as plain text or as
 * consecutive runs. The start-only runs become start and end pairs only at that last step, which
 * also drops the ones that cover no text.
 */
#include "workbook/xlsx/sheets/XlsxSharedStrings.h"

#include <algorithm>

#include "workbook/core/ExcelFile.h"
#include "workbook/core/VzExceptions.h"
#include "workbook/core/XlsMessages.h"
#include "workbook/xlsx/styles/XlsxStyleCodecs.h"

TBaseRecord* TxSSTRecord::MemberwiseClone() const {
  auto* copy = new TxSSTRecord();
  copy->Text = Text;
  copy->Runs = Runs;
  copy->PlainRunStarts = PlainRunStarts;
  return copy;
}

namespace {

// Appends the text of the `t` element the reader stands on. The first text of a string, most
// often its only one, is read straight into the string's storage.
void AppendTextElement(TOpenXmlReader& reader, UString& text) {
  if (text.empty())
    ReadTextElementInto(reader, text);
  else
    text += ReadTextElement(reader);
}

}  // namespace

std::unique_ptr<TxSSTRecord> TxSSTRecord::LoadFromXml(TOpenXmlReader& reader) {
  auto record = std::make_unique<TxSSTRecord>();
  LoadFromXml(reader, *record);
  return record;
}

// Clearing comes first because ReadActualSST passes the same record for string after string;
// without it each text would be appended to the one before.
void TxSSTRecord::LoadFromXml(TOpenXmlReader& reader, TxSSTRecord& record) {
  record.Text.clear();
  record.Runs.clear();
  record.PlainRunStarts.clear();
  ForEachChild(reader, [&] {
    const UString name = reader.RecordLocalName();
    if (name == u"t")
      AppendTextElement(reader, record.Text);
    else if (name == u"r")
      record.LoadRichTextRun(reader);
    else
      reader.FinishTagAndIgnoreChildren();  // phonetic runs and properties among them
  });
}

void TxSSTRecord::LoadRichTextRun(TOpenXmlReader& reader) {
  std::optional<TRTFRun> run;
  // Taken before the children are read, since they lengthen Text. After a run "ab", a run "cd"
  // starts at 2, even if its `rPr` were to follow its `t`.
  const auto firstChar = static_cast<int32_t>(Text.size());
  ForEachChild(reader, [&] {
    const UString name = reader.RecordLocalName();
    if (name == u"t") {
      AppendTextElement(reader, Text);
    } else if (name == u"rPr") {
      run = TRTFRun::Create(firstChar, TVzFont::Create());
      TXlsxFontReaderWriter::ReadFont(reader, run->Font, nullptr);
    } else {
      reader.FinishTagAndIgnoreChildren();
    }
  });
  // A run with an `rPr` is kept even when it brought no text, so two entries of Runs can share a
  // start; WriteRichOrPlainText settles that. Without an `rPr`, only a run that added characters
  // leaves a start.
  if (run)
    Runs.push_back(std::move(*run));
  else if (Text.size() > static_cast<size_t>(firstChar))
    PlainRunStarts.push_back(firstChar);
}

TRichString TxSSTRecord::LoadRichStringFromXml(TOpenXmlReader& reader) {
  std::unique_ptr<TxSSTRecord> record = LoadFromXml(reader);
  // The text and runs are moved out of the temporary record; PlainRunStarts is lost here.
  return TRichString::CreateWithoutCopy(std::move(record->Text), std::move(record->Runs));
}

void TXlsxSharedStrings::ReadSST(TOpenXmlReader& reader, TSST& sst, TExcelFile& workbook) {
  reader.SelectSST();
  while (!reader.Get_Eof() && reader.NextTag()) {
    if (reader.AtEndElement()) continue;
    if (reader.RecordLocalName() == u"sst")
      ReadActualSST(reader, sst, workbook);
    else
      reader.FinishTagAndIgnoreChildren();
  }
}

void TXlsxSharedStrings::ReadActualSST(TOpenXmlReader& reader, TSST& sst, TExcelFile& workbook) {
  TxSSTRecord record;  // one for every string: its storage serves them all
  ForEachChild(reader, [&] {
    if (reader.RecordLocalName() == u"si") {
      TxSSTRecord::LoadFromXml(reader, record);
      // Called for an empty `si` too: cells name their string by its position, so leaving one out
      // would shift all later ones.
      sst.LoadXml(&workbook, record.Text, record.Runs);
    } else {
      sst.AddFutureStorage(KeepWholeElement(reader));
    }
  });
}

void TXlsxSharedStrings::WriteSST(TOpenXmlWriter& writer, TSST& sst, const TExcelFile& workbook,
                                  int32_t relationshipNumber) {
  // Leaves before the part and its relationship are created, so an empty table adds neither to the
  // package.
  if (sst.Get_Count() == 0) return;
  const UString part = TOpenXmlManager::SSTPartUri().Text;
  writer.CreatePart(part, kContentType);
  writer.CreateRelationshipFromUri(TOpenXmlManager::WorkbookPartUri().Text,
                                   writer.Namespaces().SharedStringsRel, relationshipNumber);
  WriteActualSST(writer, sst, workbook);
}

void TXlsxSharedStrings::WriteActualSST(TOpenXmlWriter& writer, TSST& sst,
                                        const TExcelFile& workbook) {
  int64_t totalRefs = 0;
  // Has to run before the header is written, as it gives both the order of the entries and the
  // total for `count`.
  const std::vector<TSSTEntry*> order = sst.PrepareToSave(false, totalRefs);
  // A pass of its own, so that a text too long raises before the document is started. 32767
  // characters still pass, 32768 do not.
  for (const TSSTEntry* e : order) {
    if (e->Value.Value.size() > static_cast<size_t>(kMaxStringLength))
      XlsMessages::ThrowException(62, {e->Value.Value, kMaxStringLength});
  }
  writer.WriteStartDocument(u"sst", true);
  writer.WriteAtt(u"count", totalRefs);
  writer.WriteAtt(u"uniqueCount", static_cast<int64_t>(order.size()));
  for (const TSSTEntry* e : order) {
    writer.WriteStartElement(u"si", false);
    const std::vector<TRTFRun> runs = TRTFRun_ToRTFRunArray(workbook, e->Value.RichTextRuns);
    TXlsxRichStringWriter::WriteRichOrPlainText(writer, e->Value.Value, runs);
    writer.WriteEndElement();
  }
  writer.WriteFutureStorage(sst.Get_FutureStorage());
  writer.WriteEndDocument();
}

void TXlsxRichStringWriter::WriteRichOrPlainText(TOpenXmlWriter& writer, UStringView text,
                                                 std::span<const TRTFRun> runs) {
  const auto size = static_cast<int32_t>(text.size());
  std::vector<const TRTFRun*> kept;
  // Leaves `kept` with strictly rising starts inside the text. With 10 characters and starts 0, 5,
  // 3, 5, 12, the 3 and the 12 are dropped and the second 5 replaces the first, giving 0 and 5. An
  // empty text keeps no run.
  for (const TRTFRun& run : runs) {
    if (run.FirstChar < 0 || run.FirstChar >= size) continue;
    if (!kept.empty() && kept.back()->FirstChar > run.FirstChar) continue;  // out of order
    // Of two runs starting at one character the earlier covers nothing: the text is the later's.
    if (!kept.empty() && kept.back()->FirstChar == run.FirstChar)
      kept.back() = &run;
    else
      kept.push_back(&run);
  }
  if (kept.empty()) {
    writer.WriteElement(u"t", text);
    return;
  }
  // Writes the characters from `from` up to but not including `to`; a null `run` gives them no
  // `rPr`.
  const auto writeRun = [&](const TRTFRun* run, int32_t from, int32_t to) {
    writer.WriteStartElement(u"r", false);
    if (run) {
      writer.WriteStartElement(u"rPr", false);
      TXlsxFontReaderWriter::WriteFont(writer, run->Font, false, TVzApplyFont::Null());
      writer.WriteEndElement();
    }
    writer.WriteElement(u"t",
                        text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
    writer.WriteEndElement();
  };
  if (kept.front()->FirstChar > 0) writeRun(nullptr, 0, kept.front()->FirstChar);
  for (size_t i = 0; i < kept.size(); ++i) {
    // A run ends where the next kept one starts, the last at the end of the text. For 11
    // characters and one run at 6, the pieces are 0 to 6 without a font and 6 to 11 with it.
    const int32_t end = i + 1 < kept.size() ? kept[i + 1]->FirstChar : size;
    writeRun(kept[i], kept[i]->FirstChar, end);
  }
}
