#pragma once
// How the converter reaches the desktop without depending on the window: messages and the
// clipboard go through a host interface that the window implements and installs; opening files
// goes through the desktop's open command; the user's folders come from the XDG conventions.

#include <functional>
#include <vector>

#include "rtl/UString.h"

/// What the window offers the converter's writers. Installed with TPlatformUI::SetHost.
class IPlatformUIHost {
 public:
  virtual ~IPlatformUIHost() = default;
  /// Shows text in a simple modal message box with an OK button.
  virtual void ShowMessage(UStringView text) = 0;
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
