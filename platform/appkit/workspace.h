// The workspace: what the desktop shows for files. Icons are drawn here
// (there are no icon files to read): an application bundle (a folder with
// Contents/Info.plist) shows the application image, a Windows program
// (.exe, .com, .bat, .msi, .lnk, any letter case) the program image, and
// anything else, missing files included, the document image. Each is 128 by
// 128 pixels.
#pragma once

#include <string>
#include <vector>

#include "platform/appkit/application.h"

namespace platform {

enum class WorkspaceIconKind { Document, Program, Application };

WorkspaceIconKind workspaceIconKindForFile(const std::string& path);
Image workspaceIcon(WorkspaceIconKind kind);
// The icon of the file at the path.
Image iconForFile(const std::string& path);

// Opens the file with the application the desktop has for it, as a
// double-click in the Finder does. No application runs here: each open is
// recorded, in order ("dump state workspace" on the control port). False,
// and nothing recorded, when there is no such file.
bool workspaceOpenFile(const std::string& path);
std::vector<std::string> workspaceOpenedFiles();

}  // namespace platform
