/*
 * Sends messages, questions and clipboard text to the one host set with SetHost, and gives quiet
 * answers when there is none. Files open through a replaceable handler or, without one, the
 * desktop's open command. The folder functions try the environment first and end at fixed places
 * under the home folder; the downloads search also reads a file in the configuration folder. The
 * host is not owned, so it must be cleared before it is destroyed.
 */
#include "app/utils_ui.h"

#include <fstream>
#include <string>

#include "app/u_browse_url.h"
#include "rtl/Paths.h"

namespace {

IPlatformUIHost* gHost = nullptr;

// Held inside a function so that it is constructed on first use, whichever source file calls
// first.
std::function<void(UStringView)>& OpenFileHandler() {
  static std::function<void(UStringView)> handler;
  return handler;
}

// The size test keeps the root folder: "//" becomes "/", not an empty text.
UString WithoutTrailingDelimiter(UString dir) {
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  return dir;
}

bool IsAbsolute(UStringView path) { return !path.empty() && path.front() == u'/'; }

// One value of user-dirs.dirs: a double-quoted "$HOME/..." or absolute path, backslash escapes
// allowed. Anything else gives an empty text, which the caller treats as not set.
UString ParseUserDirsValue(std::string_view raw, const UString& home) {
  if (raw.size() < 2 || raw.front() != '"') return {};
  std::string value;
  for (size_t i = 1; i < raw.size(); ++i) {
    const char c = raw[i];
    // The character after a backslash is taken as it stands, so an escaped quote does not end the
    // value.
    if (c == '\\' && i + 1 < raw.size()) {
      value.push_back(raw[++i]);
    } else if (c == '"') {
      break;
    } else {
      value.push_back(c);
    }
  }
  constexpr std::string_view kHome = "$HOME";
  // $HOME must be followed by "/" or nothing. With home "/home/u", "$HOME/Load" gives
  // "/home/u/Load", while "$HOMES/Load" fails here and is then dropped as not absolute.
  if (value.compare(0, kHome.size(), kHome) == 0 &&
      (value.size() == kHome.size() || value[kHome.size()] == '/')) {
    return home + rtl::FromUtf8(std::string_view(value).substr(kHome.size()));
  }
  UString path = rtl::FromUtf8(value);
  return IsAbsolute(path) ? path : UString();
}

UString DownloadDirFromUserDirs(const UString& home) {
  std::ifstream in(rtl::ToPath(GetApplicationSupportFolder() + u"/user-dirs.dirs"));
  if (!in) return {};
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR=";
  UString found;
  std::string line;
  while (std::getline(in, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view rest = std::string_view(line).substr(start);
    if (rest.compare(0, kKey.size(), kKey) != 0) continue;
    rest.remove_prefix(kKey.size());
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
      rest.remove_suffix(1);
    found = ParseUserDirsValue(rest, home);  // the last assignment wins, as in a shell
  }
  return found;
}

}  // namespace

void TPlatformUI::SetHost(IPlatformUIHost* host) { gHost = host; }

IPlatformUIHost* TPlatformUI::Host() { return gHost; }

void TPlatformUI::OpenFile(UStringView FileName) {
  if (OpenFileHandler()) {
    OpenFileHandler()(FileName);
  } else {
    RunOpenCommand(FileName);
  }
}

void TPlatformUI::ShowMessage(UStringView s) {
  if (gHost != nullptr) gHost->ShowMessage(s);
}

bool TPlatformUI::CopyToClipboard(UStringView text) {
  return gHost != nullptr && gHost->SetClipboardText(text);
}

int TPlatformUI::MesBox(UStringView text, uint16_t flags) {
  if (gHost != nullptr) return gHost->MesBox(text, flags);
  // With no host there is nobody to ask, so a yes/no question counts as answered No and MesBoxYN
  // returns false.
  return (flags & mbYesNoFlag) != 0 ? mrNo : mrOk;
}

bool TPlatformUI::MesBoxYN(UStringView text) { return MesBox(text, 0x24) == mrYes; }

int TPlatformUI::FindComboIndex(const std::vector<UString>& items, UStringView value) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (rtl::SameTextAscii(items[i], value)) return static_cast<int>(i);
  }
  // A value that matches nothing selects the first item, so the result is a usable index unless
  // the list is empty; callers cannot tell a fallback from a match on item 0.
  return items.empty() ? -1 : 0;
}

void TPlatformUI::SetOpenFileHandler(std::function<void(UStringView)> handler) {
  OpenFileHandler() = std::move(handler);
}

void TPlatformUI::Reset() {
  gHost = nullptr;
  OpenFileHandler() = nullptr;
}

UString GetApplicationSupportFolder() {
  UString config = rtl::GetEnv("XDG_CONFIG_HOME");
  // An unset variable and a relative path are treated alike: both lead to the .config folder under
  // home.
  if (!IsAbsolute(config)) config = WithoutTrailingDelimiter(rtl::HomeDir()) + u"/.config";
  return WithoutTrailingDelimiter(std::move(config));
}

UString GetDownloadsFolder() {
  const UString home = WithoutTrailingDelimiter(rtl::HomeDir());
  UString dir = rtl::GetEnv("XDG_DOWNLOAD_DIR");
  // Each source is tried only when the one before gave no absolute path: the environment, then
  // user-dirs.dirs, then "Downloads" under home.
  if (!IsAbsolute(dir)) dir = DownloadDirFromUserDirs(home);
  if (!IsAbsolute(dir)) dir = home + u"/Downloads";
  return WithoutTrailingDelimiter(std::move(dir));
}
