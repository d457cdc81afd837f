/*
 * Carries out messages, file dialogs and clipboard writes with Qt widgets, converting between the
 * program's UTF-16 strings and QString at each call. Filter texts take the same path for both
 * dialogs: cut at the bars, paired as description and patterns, then rewritten as Qt name filters.
 * The dialogs and message boxes block until the user answers, and the caller's output variable is
 * written only on acceptance.
 */
#include "app/window/WindowHost.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>

namespace {

// The length is passed along because a view need not end with a NUL.
QString ToQ(UStringView s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

UString FromQ(const QString& s) { return s.toStdU16String(); }

// The platform's message box has no caption of its own; the product name stands in.
QString MessageTitle() { return QStringLiteral("Quorvex"); }

// Empty parts are kept so that descriptions and patterns stay paired: "a||b" gives "a", "" and
// "b", and an empty text gives one empty part.
std::vector<UString> SplitBar(UStringView text) {
  std::vector<UString> parts;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t bar = text.find(u'|', start);
    const size_t end = bar == UStringView::npos ? text.size() : bar;
    parts.emplace_back(text.substr(start, end - start));
    if (bar == UStringView::npos) break;
    start = bar + 1;
  }
  return parts;
}

QString NameFiltersAsText(UStringView filter) {
  QStringList list;
  for (const UString& f : FilterToNameFilters(filter)) list << ToQ(f);
  return list.join(QStringLiteral(";;"));
}

}  // namespace

std::vector<UString> FilterToNameFilters(UStringView filter) {
  const std::vector<UString> parts = SplitBar(filter);
  std::vector<UString> result;
  // Takes two parts at a time; a last description with no patterns part after it is left out.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    UString patterns;
    size_t start = 0;
    const UString& p = parts[i + 1];
    while (start <= p.size()) {
      const size_t semi = p.find(u';', start);
      const size_t end = semi == UString::npos ? p.size() : semi;
      const UString one = p.substr(start, end - start);
      if (!one.empty()) {
        // Blanks go only between patterns, so "(Text)|*.csv;;*.txt" becomes "(Text) (*.csv
        // *.txt)".
        if (!patterns.empty()) patterns += u' ';
        patterns += one;
      }
      if (semi == UString::npos) break;
      start = semi + 1;
    }
    if (patterns.empty()) continue;
    // A caption that already ends with its patterns in parentheses ("(*.CSV)") is a complete
    // name filter: adding them again would show them twice.
    const UString own = u"(" + patterns + u")";
    const UString& caption = parts[i];
    // The size test comes first because the unsigned subtraction would wrap for a caption shorter
    // than its patterns.
    const bool holdsPatterns = caption.size() >= own.size() &&
                               caption.compare(caption.size() - own.size(), own.size(), own) == 0;
    result.push_back(holdsPatterns ? caption : caption + u" " + own);
  }
  return result;
}

void TQtWindowHost::ShowMessage(UStringView text) {
  QMessageBox::information(parent_, MessageTitle(), ToQ(text));
}

int TQtWindowHost::MesBox(UStringView text, uint16_t flags) {
  if ((flags & mbYesNoFlag) != 0) {
    // No is the default button, so Enter pressed without thought declines; closing the box also
    // counts as No.
    const auto answer = QMessageBox::question(parent_, MessageTitle(), ToQ(text),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes ? mrYes : mrNo;
  }
  QMessageBox::information(parent_, MessageTitle(), ToQ(text));
  return mrOk;
}

bool TQtWindowHost::ExecuteSaveDialog(const TOutputNameProposal& proposal, UString& chosen) {
  QFileDialog dialog(parent_, QStringLiteral("Please select folder and filename to save"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!proposal.InitialDir.empty()) dialog.setDirectory(ToQ(proposal.InitialDir));
  QStringList filters;
  for (const UString& f : FilterToNameFilters(proposal.Filter)) filters << ToQ(f);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  // The proposed name has no folder, so it is selected after the directory is set.
  dialog.selectFile(ToQ(proposal.FileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  chosen = FromQ(dialog.selectedFiles().front());
  return true;
}

bool TQtWindowHost::SetClipboardText(UStringView text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  clipboard->setText(ToQ(text));
  return true;
}

bool TQtWindowHost::ExecuteOpenDialog(const TOpenDialogRequest& request,
                                      std::vector<UString>& files) {
  QFileDialog dialog(parent_, ToQ(request.Title));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  if (!request.InitialDir.empty()) dialog.setDirectory(ToQ(request.InitialDir));
  const QString filters = NameFiltersAsText(request.Filter);
  if (!filters.isEmpty()) {
    const QStringList list = filters.split(QStringLiteral(";;"));
    dialog.setNameFilters(list);
    // The index counts from 0 over the converted entries, so a pair dropped for empty patterns
    // moves later ones forward. An index out of range leaves the dialog's own selection.
    if (request.FilterIndex >= 0 && request.FilterIndex < list.size())
      dialog.selectNameFilter(list[request.FilterIndex]);
  }
  // This may be a full path, as the window stores the last chosen file; its own folder then takes
  // precedence over InitialDir.
  if (!request.FileName.empty()) dialog.selectFile(ToQ(request.FileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  files.clear();
  for (const QString& f : dialog.selectedFiles()) files.push_back(FromQ(f));
  return !files.empty();
}
