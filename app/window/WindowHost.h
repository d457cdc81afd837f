#pragma once
// Everything the main window asks of a person goes through one interface: the open and save
// dialogs, message boxes and the clipboard. The program installs the Qt implementation; tests
// install their own answers, so nothing in a test waits for a person.

#include <vector>

#include "app/utils_ui.h"
#include "rtl/UString.h"

class QWidget;

/// What the open dialog is offered: where it starts and what it lists.
struct TOpenDialogRequest {
  UString Title;       // "Please select a bank file to convert"
  UString InitialDir;  // the folder the dialog shows first (may be empty)
  UString FileName;    // the name preselected in it (may be empty)
  UString Filter;      // "(description)|patterns|(description)|patterns", patterns split by ';'
  int FilterIndex = 0;
  bool MultiSelect = true;
};

/// The window's side of the desktop: IPlatformUIHost (messages, save dialog, clipboard) plus the
/// open dialog, which only the window uses.
class IWindowHost : public IPlatformUIHost {
 public:
  /// Shows the open dialog; false when cancelled, else `files` holds the chosen full names in the
  /// dialog's order (at least one).
  virtual bool ExecuteOpenDialog(const TOpenDialogRequest& request,
                                 std::vector<UString>& files) = 0;
};

/// The Qt implementation: modal QFileDialog and QMessageBox windows over `parent`, and the
/// application clipboard.
class TQtWindowHost final : public IWindowHost {
 public:
  /// `parent` (not owned) centres the dialogs; it must outlive the host.
  explicit TQtWindowHost(QWidget* parent) : parent_(parent) {}

  void ShowMessage(UStringView text) override;
  int MesBox(UStringView text, uint16_t flags) override;
  bool ExecuteSaveDialog(const TOutputNameProposal& proposal, UString& chosen) override;
  bool SetClipboardText(UStringView text) override;
  bool ExecuteOpenDialog(const TOpenDialogRequest& request, std::vector<UString>& files) override;

 private:
  QWidget* parent_;
};

/// A filter text of the form "(description)|patterns|..." as Qt's name-filter list
/// ("(description) (patterns)" entries, patterns separated by blanks). Empty patterns are dropped;
/// a description that already ends with "(patterns)" stands alone.
std::vector<UString> FilterToNameFilters(UStringView filter);
