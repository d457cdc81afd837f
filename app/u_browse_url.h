#pragma once
// Opening a web address or a file with the desktop's default application.

#include <string>

#include "rtl/UString.h"

/// Opens a web address with the default browser (the desktop's open command). Returns whether the
/// command could be started; what the command then does is not examined.
bool BrowseURL(UStringView url);

/// Starts the desktop's open command with `target` as its single argument (never through a shell,
/// so blanks, quotes and shell characters reach it unchanged) and returns without waiting for it.
/// The command runs detached: no child process is left for this program to reap. False when the
/// command is not found or cannot be started, or when `target` holds a NUL character.
bool RunOpenCommand(UStringView target);

/// The program RunOpenCommand starts: "xdg-open" (looked up on PATH) unless replaced. A name with a
/// '/' is used as it stands. Tests replace it with a recorder script.
void SetOpenCommand(std::string program);
/// Restores "xdg-open".
void ResetOpenCommand();
