#pragma once
// How the converter reaches the desktop without depending on the window: messages and the
// clipboard go through a host interface that the window implements and installs; opening files
// goes through the desktop's open command; the user's folders come from the XDG conventions.

#include <cstdint>
#include <functional>
#include <vector>

#include "rtl/UString.h"

/// What the save dialog is offered for an output (see TCSVHelper::ProposeOutputName).
struct TOutputNameProposal {
  UString InitialDir;  // the folder of the input file, with its trailing '/' (may be empty)
  UString FileName;    // the proposed name without folder
  UString Extension;   // ".CSV", ".xlsx" or ".xls"
  UString Filter;      // "(*.CSV)|*.CSV": description, '|', pattern
};

/// Modal results of MesBox.
inline constexpr int mrOk = 1;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
/// MesBox flag bit asking for Yes and No buttons instead of OK.
inline constexpr uint16_t mbYesNoFlag = 4;

/// What the window offers the converter. Installed with TPlatformUI::SetHost; tests answer it.
class IPlatformUIHost {
 public:
  virtual ~IPlatformUIHost() = default;
  /// Shows text in a simple modal message box with an OK button.
  virtual void ShowMessage(UStringView text) = 0;
  /// Shows text modally with Yes and No buttons when flags holds mbYesNoFlag, else with OK;
  /// returns the button's modal result (mrYes, mrNo, mrOk).
  virtual int MesBox(UStringView text, uint16_t flags) = 0;
  /// Shows the save dialog (which asks before overwriting) at the proposal; false when cancelled,
  /// else chosen is the full file name the user confirmed.
  virtual bool ExecuteSaveDialog(const TOutputNameProposal& proposal, UString& chosen) = 0;
  /// Puts text on the clipboard; false when the clipboard is unavailable or refuses it.
  virtual bool SetClipboardText(UStringView text) = 0;
};

/// Class functions through which the writers talk to the user and the desktop.
class TPlatformUI {
 public:
  TPlatformUI() = delete;

  /// Installs the window's host (not owned; nullptr detaches). Without a host messages are
  /// dropped and clipboard writes fail.
  static void SetHost(IPlatformUIHost* host);
  static IPlatformUIHost* Host();

  /// Opens a file with its default application (RunOpenCommand, or the handler a test installed).
  /// The outcome is not reported: opening is a convenience after a successful write.
  static void OpenFile(UStringView FileName);
  /// Shows s through the host; nothing happens without one.
  static void ShowMessage(UStringView s);
  /// Puts text on the clipboard through the host; false without a host or when the host fails.
  static bool CopyToClipboard(UStringView text);
  /// MesBox through the host; without one nobody can answer, which counts as No (or OK).
  static int MesBox(UStringView text, uint16_t flags);
  /// True when the user answered Yes to text.
  static bool MesBoxYN(UStringView text);

  /// The entry a combo box selects for value: the first whose whole text equals value ignoring
  /// ASCII case; else 0 when there are entries; else -1 (no selection).
  static int FindComboIndex(const std::vector<UString>& items, UStringView value);

  /// Replaces what OpenFile does (tests record the calls instead of starting a program).
  static void SetOpenFileHandler(std::function<void(UStringView)> handler);
  /// Detaches the host and restores the default open handler.
  static void Reset();
};

/// The user's configuration folder ("Application Support"): $XDG_CONFIG_HOME when it is an
/// absolute path, else $HOME/.config. Without a trailing delimiter.
UString GetApplicationSupportFolder();

/// The user's Downloads folder, without a trailing delimiter: $XDG_DOWNLOAD_DIR when set to an
/// absolute path; else the XDG_DOWNLOAD_DIR line of user-dirs.dirs in the configuration folder
/// ("$HOME/..." or an absolute path); else $HOME/Downloads.
UString GetDownloadsFolder();
