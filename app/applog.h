#pragma once
// The log hook: lines of "<time>:<message>" go to a string list when one is attached. The program
// attaches none, so by default logging costs one pointer test.

#include "rtl/StringList.h"
#include "rtl/UString.h"

/// Attaches the list that receives log lines (not owned; it must outlive the attachment), or
/// detaches with nullptr.
void AttachLog(rtl::TStringList* list);

/// The list attached now, or nullptr.
rtl::TStringList* AttachedLog();

/// Appends the current time (the long time format of the process-wide format settings), ":" and
/// msg to the attached list; does nothing without one.
void log(UStringView msg);
