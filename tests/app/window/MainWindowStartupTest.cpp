// Start-up, restored settings, the first-idle dialog, the caption's version and closing.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include "WindowTestSupport.h"
#include "rtl/Clock.h"

using namespace window_testing;

namespace {

using MainWindowStartup = WindowTest;

// No settings file exists in the private config folder yet, so each value checked here is a
// default. NewWindow also pumps events, so the open dialog has already run and, with no answer
// queued, been cancelled.
TEST_F(MainWindowStartup, FreshStartShowsDesignedStateAndOpenDialogOnce) {
  TfmMain& w = NewWindow();

  // The expected text stops before the closing bracket, so a version with a suffix, such as
  // 3.8.7-beside, matches too.
  EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("Quorvex (3.8.7")));
  EXPECT_TRUE(w.tcMain->isTabVisible(w.tcMain->indexOf(w.tsTransactions)));
  EXPECT_TRUE(w.tcMain->isTabVisible(w.tcMain->indexOf(w.tsSource)));
  EXPECT_FALSE(w.tcMain->isTabVisible(w.tcMain->indexOf(w.tsIssues)));
  EXPECT_FALSE(w.tcMain->isTabVisible(w.tcMain->indexOf(w.tsLog)));
  // findChild searches by object name, so these two checks tie the names to the member pointers.
  EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("grTransactions")), w.grTransactions);
  EXPECT_EQ(w.findChild<QWidget*>(QStringLiteral("btSave")), w.btSave);

  // Grid columns from the vocabulary: sixteen, "Row #" 5 units and right-aligned.
  ASSERT_EQ(w.GridModel()->columnCount(), 16);
  EXPECT_EQ(w.GridModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Row #"));
  // Five units giving 65 pixels means 13 pixels a unit; the 143 pixels of column 5 are then 11
  // units.
  EXPECT_EQ(w.grTransactions->columnWidth(0), 65);
  EXPECT_EQ(w.grTransactions->columnWidth(5), 143);
  EXPECT_EQ(w.GridModel()->rowCount(), 0);

  // The eight targets, the first selected; the first entry of every list.
  EXPECT_EQ(w.rgCSVTargetItems->buttons().size(), 8);
  EXPECT_EQ(w.rgCSVTargetItems->checkedId(), 0);
  EXPECT_EQ(w.rgCSVTargetItems->button(7)->text(), QStringLiteral("Clipboard"));
  EXPECT_EQ(w.cbEncoding->currentText(), QStringLiteral("Western (ANSI)"));
  EXPECT_EQ(w.InputDateFormat->currentText(), QStringLiteral("M/D/Y"));
  EXPECT_EQ(w.cbOutputCSVDateFormat->currentText(), QStringLiteral("MM/DD/YYYY"));
  EXPECT_EQ(w.ShowDates->currentText(), QStringLiteral("MM/DD/YYYY"));
  EXPECT_TRUE(w.ckOpenAfterSave->isChecked());
  EXPECT_TRUE(w.DuplicatePayeeMemo->isChecked());
  EXPECT_FALSE(w.ckProcessAsIs->isChecked());
  EXPECT_EQ(w.size(), QSize(812, 604));
  EXPECT_EQ(w.edYear->value(), rtl::CurrentYear());
  // The range is compared with the clock and not with a fixed year, so the test does not age.
  EXPECT_EQ(w.edYear->minimum(), rtl::CurrentYear() - 20);

  // The first idle moment showed the open dialog in the Downloads folder; never again by itself.
  EXPECT_EQ(host.openCalls, 1);
  // The fixture points XDG_DOWNLOAD_DIR at this folder but never creates it; the path is proposed
  // all the same.
  EXPECT_EQ(host.lastOpen.InitialDir, U(root_ / "Downloads"));
  EXPECT_EQ(host.lastOpen.Title, u"Please select a bank file to convert");
  EXPECT_TRUE(host.lastOpen.MultiSelect);
  // Another round of events gives the first-idle callback a chance to fire again; the count must
  // stay at 1.
  Pump();
  EXPECT_EQ(host.openCalls, 1);
  EXPECT_EQ(GridRows(), 0);
}

// The settings are written while the window closes, so the file is read only after CloseWindow.
TEST_F(MainWindowStartup, FreshStartAndCloseWritesTheDefaults) {
  NewWindow();
  CloseWindow();

  const std::string ini = ReadAll(IniPath());
  // Each entry is searched for as plain text, so neither the order of the keys nor their section
  // is checked.
  for (const char* line :
       {"OpenAfterSave=1", "encoding=Western (ANSI)", "inputdateformat=M/D/Y",
        "csvtarget=Regular CSV", "csvoutpudateformat=MM/DD/YYYY", "payeememoduplicate=1",
        "nobodydetection=0", "showdates=MM/DD/YYYY", "formwidth=812", "Maximized=0"}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
  }
  // With no target used yet the key is left out, not written as 0. The search would also find a
  // section named main_csvtargetused.
  EXPECT_EQ(ini.find("csvtargetused"), std::string::npos) << ini;
}

TEST_F(MainWindowStartup, RestoresStoredChoicesByWholeTextIgnoringCase) {
  // The first, third and fourth fields go into the settings file; encoding and targetId are what
  // the window must then show.
  struct Case {
    const char* stored;
    const char* encoding;
    const char* inputDates;
    const char* target;
    int targetId;
  };
  // Matching ignores case, so "utf8" selects "UTF8" and "csv xero" selects button 4. A text that
  // matches no entry, such as "Klingon" or "nothing", falls back to the first one.
  const Case cases[] = {
      {"utf8", "UTF8", "d/m/y", "csv xero", 4},
      {"Klingon", "Western (ANSI)", "y/m/d", "nothing", 0},
      {"", "Western (ANSI)", "D/M/Y", "Clipboard", 7},
      {"japanese", "Japanese", "weird", "POSH", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ResetStorageForTests();
    // The file must be in place before NewWindow, because the window takes its start values from
    // it.
    WriteAll(IniPath(), std::string("[main]\nencoding=") + c.stored +
                            "\ninputdateformat=" + c.inputDates + "\ncsvtarget=" + c.target +
                            "\nOpenAfterSave=0\nnobodydetection=1\nformwidth=0\nformheight=900\n");
    TfmMain& w = NewWindow();
    EXPECT_EQ(w.cbEncoding->currentText().toStdString(), c.encoding);
    // "weird" is no known order and gives the default M/D/Y; the others match an entry once
    // upper-cased, so "d/m/y" expects "D/M/Y".
    const std::string expectedDates =
        std::string(c.inputDates) == "weird"
            ? "M/D/Y"
            : rtl::ToUtf8(rtl::UpperCaseAscii(rtl::FromUtf8(c.inputDates)));
    EXPECT_EQ(w.InputDateFormat->currentText().toStdString(), expectedDates);
    EXPECT_EQ(w.rgCSVTargetItems->checkedId(), c.targetId);
    EXPECT_FALSE(w.ckOpenAfterSave->isChecked());
    // nobodydetection=1 in the file appears as the ticked "process as is" box.
    EXPECT_TRUE(w.ckProcessAsIs->isChecked());
    // The stored height of 900 is dropped along with the zero width; otherwise the window would be
    // 900 high, not 604.
    EXPECT_EQ(w.size(), QSize(812, 604)) << "a stored width of 0 keeps the designed size";
    // Frees the window before the next pass resets the storage and rewrites the file; NewWindow
    // alone would free it only after both.
    window.reset();
  }
}

TEST_F(MainWindowStartup, RestoresGeometryAndDialogFoldersAndWritesThemBack) {
  WriteAll(IniPath(),
           "[main]\nformwidth=700\nformheight=500\nformleft=30\nformtop=40\n"
           "loadpath=/data/statements/march.csv\nsavepath=/data/out/march-new.CSV\n"
           "csvtargetused=2\n[main_csvtargetused]\n0=7\n1=4\n");
  TfmMain& w = NewWindow();
  // QRect takes left, top, width and height, so formleft and formtop come first.
  EXPECT_EQ(w.geometry(), QRect(30, 40, 700, 500));
  // The stored loadpath is split for the dialog: the folder keeps its trailing slash and the file
  // name is passed separately.
  EXPECT_EQ(host.lastOpen.InitialDir, u"/data/statements/");
  EXPECT_EQ(host.lastOpen.FileName, u"march.csv");
  // Stored as 0=7 and 1=4, the list comes back as 4, 7, so its order is not that of the stored
  // indexes.
  EXPECT_EQ(w.CSVTargetUsed(), (std::vector<UString>{u"4", u"7"}));
  CloseWindow();

  const std::string ini = ReadAll(IniPath());
  EXPECT_NE(ini.find("loadpath=/data/statements/march.csv"), std::string::npos) << ini;
  EXPECT_NE(ini.find("savepath=/data/out/march-new.CSV"), std::string::npos) << ini;
  EXPECT_NE(ini.find("formwidth=700"), std::string::npos) << ini;
  EXPECT_NE(ini.find("csvtargetused=2"), std::string::npos) << ini;
}

TEST_F(MainWindowStartup, PlaceOnAScreenThatIsGoneIsCentredInstead) {
  WriteAll(IniPath(), "[main]\nformwidth=700\nformheight=500\nformleft=-90000\nformtop=90000\n");
  TfmMain& w = NewWindow();
  EXPECT_EQ(w.size(), QSize(700, 500));
  // Only an overlap with the primary screen is required, not an exact position, so the check holds
  // for other screen sizes.
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(w.geometry()));
}

TEST(MainWindowVersion, AddsTheFirstLineOfOriginTxt) {
  // No fixture is used here, so the test makes its own folder. The process id keeps parallel runs
  // apart, and remove_all clears what an earlier run with the same id left.
  const auto root = fs::temp_directory_path() / ("quorvex-version-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // The MacOS folder gets a sibling named Resources below, the second place where origin.txt is
  // looked for.
  const auto exeDir = root / "bundle" / "MacOS";
  fs::create_directories(exeDir);
  EXPECT_EQ(GetVersionFrom(U(exeDir)), u"3.8.7") << "no origin.txt";

  WriteAll(exeDir / "origin.txt", "beside\nsecond line\n");
  EXPECT_EQ(GetVersionFrom(U(exeDir)), u"3.8.7-beside");

  // Two blanks and 48 a's fill the 50 characters, so the cut drops every b and trimming leaves 48
  // a's. Trimming first would let two b's through.
  const std::string longLine = "  " + std::string(48, 'a') + std::string(30, 'b');
  WriteAll(root / "bundle" / "Resources" / "origin.txt", longLine + "\r\nrest\n");
  EXPECT_EQ(GetVersionFrom(U(exeDir)), u"3.8.7-" + UString(48, u'a'))
      << "Resources wins over the file beside the executable; 50 characters, then trimmed";

  // The file beside the executable still says "beside", so this also shows that a blank line in
  // Resources does not fall back to it.
  WriteAll(root / "bundle" / "Resources" / "origin.txt", "   \nx\n");
  EXPECT_EQ(GetVersionFrom(U(exeDir)), u"3.8.7") << "a blank first line adds nothing";
  fs::remove_all(root);
}

}  // namespace

namespace {

TEST(QtWindowHost, OpenFilterBecomesQtNameFilters) {
  // Qt reads the patterns from the brackets that end a name filter, separated by blanks, so each
  // result has to end in such a group.
  EXPECT_EQ(FilterToNameFilters(main_window_texts::kOpenDialogFilter),
            (std::vector<UString>{u"(CSV/Excel files) (*.xls *.xlsx *.csv *.txt *.xlsm)",
                                  u"(All Files) *.* (*.*)"}));
  // The save dialog's caption already names its pattern: it is not shown twice.
  EXPECT_EQ(FilterToNameFilters(u"(*.CSV)|*.CSV"), (std::vector<UString>{u"(*.CSV)"}));
  EXPECT_EQ(FilterToNameFilters(u"(*.xlsx)|*.xlsx"), (std::vector<UString>{u"(*.xlsx)"}));
  EXPECT_TRUE(FilterToNameFilters(u"").empty());
  // A caption without a pattern yields no filter at all.
  EXPECT_TRUE(FilterToNameFilters(u"odd|").empty());
}

TEST(QtWindowHost, ClipboardTextReachesTheApplicationClipboard) {
  TQtWindowHost host(nullptr);
  ASSERT_TRUE(host.SetClipboardText(u"Row #\tDate\n1\t01/15/2024\n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Row #\tDate\n1\t01/15/2024\n"));
}

}  // namespace

namespace {

// At the designed size the left panel's scroll bar must not cover its controls: every control
// of the panel ends inside the visible part of the panel.
TEST_F(MainWindowStartup, LeftPanelControlsAreNotClippedAtTheDesignedSize) {
  TfmMain& w = NewWindow();
  // The window is shown and its events run before anything is measured, because layouts settle
  // only then.
  w.resize(812, 604);
  w.show();
  Pump();
  QWidget* viewport = w.Scrollbox1->viewport();
  const auto expectNothingClipped = [&](const char* when) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             w.InputDateFormat, w.edYear, w.cbEncoding, w.MappingDropDowns()[0]}) {
      // The point just past the control's right edge is mapped into viewport coordinates, so
      // nested parents are accounted for. Being equal to the viewport's width still fits.
      const int right = control->mapTo(viewport, QPoint(control->width(), 0)).x();
      EXPECT_LE(right, viewport->width()) << control->objectName().toStdString() << " " << when;
    }
    EXPECT_GE(viewport->width(), w.Scrollbox1->widget()->minimumSizeHint().width()) << when;
  };
  expectNothingClipped("at start");
  // This is the outer width, scroll bar included, whereas the lambda measures the viewport, which
  // excludes the bar.
  EXPECT_EQ(w.Scrollbox1->width(), 233) << "the panel keeps its designed width";

  // Long column names fill the mapping boxes; the boxes keep to the panel.
  const fs::path f = Temp("long names.csv");
  WriteAll(f,
           "Date,The description of the transaction as the bank writes it,Amount in the "
           "currency of the account\n01/15/2024,SHOP,-5.00\n");
  Browse({U(f)});
  Pump();
  // Proves that the column names reached the box; without them the second measurement would pass
  // without testing anything.
  ASSERT_GT(w.MappingDropDowns()[0]->count(), 1);
  expectNothingClipped("after a statement with long column names");
}

}  // namespace
