// The start folder of a launch from the desktop's menu or a file manager. Such a launch starts
// in the home folder, so the desktop entry runs "jyn --desktop-entry %f" and the program keeps
// its settings, save folders and disksys.rom in the user's data folder instead. A launch from
// a terminal keeps the current directory.
#pragma once

#include <string>

// The option the desktop entry passes before the image.
inline constexpr const char DesktopEntryOption[] = "--desktop-entry";

// xdgDataHome + "/jyn" when it is an absolute path, else home + "/.local/share/jyn" (the
// default of the freedesktop base directories). Empty when home is not an absolute path either.
std::string DataStartFolder(const char* xdgDataHome, const char* home);

// Creates `folder` with its missing parents (new ones private to the user) and makes it the
// current directory. Returns 0, or 1 with the reason in *why (the current directory unchanged).
int EnterStartFolder(const std::string& folder, std::string* why);

// For a desktop-entry launch: makes *image absolute against the current directory (when set),
// then enters DataStartFolder of this user's environment. Returns 0, or 1 after reporting the
// reason through ReportProblem.
int EnterDesktopStartFolder(std::string* image);
