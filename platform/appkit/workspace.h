// The workspace: what the desktop shows for files. Icons are drawn here
// (there are no icon files to read): an application bundle (a folder with
// Contents/Info.plist) shows the application image, a Windows program
// (.exe, .com, .bat, .msi, .lnk, any letter case) the program image, and
// anything else, missing files included, the document image. Each is 128 by
// 128 pixels.
#pragma once

#include <string>

#include "platform/appkit/application.h"

namespace platform {

enum class WorkspaceIconKind { Document, Program, Application };

WorkspaceIconKind workspaceIconKindForFile(const std::string& path);
Image workspaceIcon(WorkspaceIconKind kind);
// The icon of the file at the path.
Image iconForFile(const std::string& path);

}  // namespace platform
