// The Convert command: proposed names, the save dialog, first-use hints, "Open after save", the
// sign change and the clipboard.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>

#include "WindowTestSupport.h"
#include "app/StringConstantsUI.h"

using namespace window_testing;

namespace {

using MainWindowConvert = WindowTest;

// Without a line break find gives npos, and substr then returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Fixture with a window that has already loaded a two-row statement, so each test can start with
// the conversion.
class MainWindowConvertLoaded : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    input_ = Temp("statement.csv");
    // The days 15 and 16 cannot be months, so the dates can only be read month first.
    WriteAll(input_, "Date,Memo,Amount\n01/15/2024,Coffee shop,-4.50\n01/16/2024,Salary,1500.00\n");
    NewWindow();
    Browse({U(input_)});
    // Stops here if loading failed, since the conversions would otherwise run on an empty grid.
    ASSERT_EQ(GridRows(), 2);
  }

  /// Converts to target, answering the save dialog with `chosen`.
  void Convert(int target, const fs::path& chosen) {
    window->rgCSVTargetItems->button(target)->setChecked(true);
    // Queued before the click, because the dialog asks for its answer while btSaveClick runs.
    host.saveAnswers.push_back(U(chosen));
    window->btSaveClick(window->btSave);
  }

  // Kept so that a test that restarts the window can load the same statement again.
  fs::path input_;
};

TEST_F(MainWindowConvertLoaded, ProposesTheTargetsNameAndWritesWithItsExtension) {
  window->ckOpenAfterSave->setChecked(false);
  Convert(ctRegularCSV, Temp("chosen.txt"));
  // The proposal joins the input's name, a suffix of the target and its extension: "-new" here,
  // "-xero" for Xero and no suffix for the workbook.
  EXPECT_EQ(host.lastSave.FileName, u"statement-new.CSV");
  EXPECT_EQ(host.lastSave.InitialDir, U(root_) + u"/");
  EXPECT_TRUE(fs::exists(Temp("chosen.CSV"))) << "a .txt name is saved with .CSV";
  EXPECT_FALSE(fs::exists(Temp("chosen.txt")));
  const std::string out = ReadAll(Temp("chosen.CSV"));
  // CSVText of an empty list is just the header, which makes it the reference for the first line.
  EXPECT_EQ(FirstLine(out),
            FirstLine(rtl::ToUtf8(TCSVHelper::CSVText(ctRegularCSV, TTransactionList()))));
  EXPECT_NE(out.find("01/15/2024"), std::string::npos);
  EXPECT_TRUE(opened.empty());

  Convert(ctXero, Temp("x.CSV"));
  EXPECT_EQ(host.lastSave.FileName, u"statement-xero.CSV");
  Convert(ctXLSXExcel, Temp("x.xlsx"));
  EXPECT_EQ(host.lastSave.FileName, u"statement.xlsx");
}

TEST_F(MainWindowConvertLoaded, XeroHintIsShownOnceAlsoAfterRestart) {
  Convert(ctXero, Temp("first.CSV"));
  Convert(ctXero, Temp("second.CSV"));
  EXPECT_EQ(host.CountMessages(sHintXero), 1u);
  // Two conversions to the same target leave a single entry.
  EXPECT_EQ(window->CSVTargetUsed(), (std::vector<UString>{u"4"}));
  EXPECT_EQ(opened, (std::vector<UString>{U(Temp("first.CSV")), U(Temp("second.CSV"))}))
      << "Open after save is on by default";

  CloseWindow();
  // Read after the window is closed and before the next one opens, since the new window has to
  // learn from this file that the hint was shown.
  EXPECT_NE(ReadAll(IniPath()).find("csvtargetused=1"), std::string::npos);
  NewWindow();
  Browse({U(input_)});
  Convert(ctXero, Temp("third.CSV"));
  // The host's messages were not cleared, so the count covers both windows: still 1 means that the
  // second one gave no hint.
  EXPECT_EQ(host.CountMessages(sHintXero), 1u);
  EXPECT_TRUE(fs::exists(Temp("third.CSV")));
}

TEST_F(MainWindowConvertLoaded, CancelledDialogWritesNothingAndKeepsTheHint) {
  window->rgCSVTargetItems->button(ctQuickbooksOnline)->setChecked(true);
  window->btSaveClick(window->btSave);  // no answer queued: cancelled
  EXPECT_EQ(host.saveCalls, 1);
  // A cancelled save must not mark the target as used, or the hint would be missing from the first
  // real conversion below.
  EXPECT_TRUE(window->CSVTargetUsed().empty());
  EXPECT_TRUE(host.messages.empty());
  Convert(ctQuickbooksOnline, Temp("qbo.CSV"));
  EXPECT_EQ(host.CountMessages(sHintQuickbooksOnline), 1u);
}

TEST_F(MainWindowConvertLoaded, FailedWorkbookWriteShowsMessageAndLeavesTargetUnused) {
  // The parent folder does not exist, so the write fails after the dialog has been answered.
  Convert(ctXLSExcel, Temp("missing-folder/out.xls"));
  EXPECT_EQ(host.CountMessages(sCannotSaveToThisFile), 1u);
  EXPECT_TRUE(window->CSVTargetUsed().empty());
  EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindowConvertLoaded, ChangeAmountSignTwiceGivesTheSameBytes) {
  window->ckOpenAfterSave->setChecked(false);
  Convert(ctRegularCSV, Temp("before.CSV"));
  window->btChangeAmountSignClick(window->btChangeAmountSign);
  // Row 0, column 2 is the Amount of the first transaction, which was -4.50.
  EXPECT_EQ(Cell(0, 2), u"4.50");
  Convert(ctRegularCSV, Temp("once.CSV"));
  window->btChangeAmountSignClick(window->btChangeAmountSign);
  Convert(ctRegularCSV, Temp("twice.CSV"));

  const std::string before = ReadAll(Temp("before.CSV"));
  // Two empty files would be equal too, so the comparison needs content to mean anything.
  ASSERT_FALSE(before.empty());
  EXPECT_NE(ReadAll(Temp("once.CSV")), before);
  EXPECT_EQ(ReadAll(Temp("twice.CSV")), before);
}

TEST_F(MainWindowConvertLoaded, ChosenOutputDateFormatIsUsed) {
  window->ckOpenAfterSave->setChecked(false);
  window->cbOutputCSVDateFormat->setCurrentIndex(
      window->cbOutputCSVDateFormat->findText(QStringLiteral("YYYY-MM-DD")));
  Convert(ctRegularCSV, Temp("iso.CSV"));
  EXPECT_NE(ReadAll(Temp("iso.CSV")).find("2024-01-15"), std::string::npos);
}

TEST_F(MainWindowConvertLoaded, ClipboardNeedsNoDialogAndHintsOnce) {
  window->rgCSVTargetItems->button(ctClipboard)->setChecked(true);
  window->btSaveClick(window->btSave);
  window->btSaveClick(window->btSave);
  // No dialog, yet each click copies again; only the hint is limited to the first time.
  EXPECT_EQ(host.saveCalls, 0);
  EXPECT_EQ(host.clipboardWrites, 2);
  EXPECT_EQ(host.CountMessages(sHintClipboard), 1u);
  EXPECT_NE(host.clipboard.find(u"Row #\tDate\tAmount"), UString::npos);
  // "Open after save" is still on here, but the clipboard target produces no file to open.
  EXPECT_TRUE(opened.empty());
}

TEST_F(MainWindowConvert, WithNothingLoadedWritesTheHeaderOnly) {
  NewWindow();
  window->ckOpenAfterSave->setChecked(false);
  host.saveAnswers.push_back(U(Temp("empty.CSV")));
  window->btSaveClick(window->btSave);
  // Without a statement there is no name to build on, which leaves the bare extension.
  EXPECT_EQ(host.lastSave.FileName, u".CSV");
  const std::string out = ReadAll(Temp("empty.CSV"));
  EXPECT_EQ(out, rtl::ToUtf8(TCSVHelper::CSVText(ctRegularCSV, TTransactionList())));
}

}  // namespace
