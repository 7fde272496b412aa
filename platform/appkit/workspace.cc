#include "platform/appkit/workspace.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

namespace platform {
namespace {

constexpr int kSize = 128;

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lowerExtension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

void fill(Image& image, int x0, int y0, int x1, int y1, std::uint32_t argb) {
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x)
      image.argb[static_cast<std::size_t>(y) * image.width + x] = argb;
}

Image blank() {
  Image image;
  image.width = image.height = kSize;
  image.argb.assign(kSize * kSize, 0);
  return image;
}

// A sheet of paper with a folded corner and lines of text.
Image documentImage() {
  Image image = blank();
  fill(image, 24, 8, 104, 120, 0xff8a8a8a);
  fill(image, 26, 10, 102, 118, 0xfffcfcfc);
  for (int i = 0; i < 20; ++i) fill(image, 82 + i, 10, 102, 10 + 20 - i, 0);  // the cut corner
  fill(image, 82, 10, 84, 30, 0xff8a8a8a);
  fill(image, 82, 28, 102, 30, 0xff8a8a8a);
  for (int y = 44; y < 108; y += 12) fill(image, 36, y, 92, y + 4, 0xffb8c4d0);
  return image;
}

// A window: a title bar over a content area.
Image programImage() {
  Image image = blank();
  fill(image, 8, 20, 120, 108, 0xff30445c);
  fill(image, 12, 36, 116, 104, 0xffe8eef4);
  fill(image, 100, 24, 112, 32, 0xffd04030);
  return image;
}

// A rounded tile with a quill-like stroke.
Image applicationImage() {
  Image image = blank();
  for (int y = 4; y < 124; ++y)
    for (int x = 4; x < 124; ++x) {
      const int dx = std::max({0, 20 - x, x - 107}), dy = std::max({0, 20 - y, y - 107});
      if (dx * dx + dy * dy <= 16 * 16) image.argb[static_cast<std::size_t>(y) * kSize + x] = 0xff7a2e1c;
    }
  for (int i = 0; i < 72; ++i) fill(image, 36 + i, 92 - i, 44 + i, 100 - i, 0xfff4d27a);
  return image;
}

}  // namespace

WorkspaceIconKind workspaceIconKindForFile(const std::string& path) {
  if (isFolder(path) && isFile(path + "/Contents/Info.plist")) return WorkspaceIconKind::Application;
  static const std::array<const char*, 5> programs = {"exe", "com", "bat", "msi", "lnk"};
  const std::string ext = lowerExtension(path);
  for (const char* p : programs)
    if (ext == p) return WorkspaceIconKind::Program;
  return WorkspaceIconKind::Document;
}

Image workspaceIcon(WorkspaceIconKind kind) {
  switch (kind) {
    case WorkspaceIconKind::Application:
      return applicationImage();
    case WorkspaceIconKind::Program:
      return programImage();
    case WorkspaceIconKind::Document:
      break;
  }
  return documentImage();
}

Image iconForFile(const std::string& path) { return workspaceIcon(workspaceIconKindForFile(path)); }

namespace {
std::mutex openedLock;
std::vector<std::string>& opened() {
  static auto* files = new std::vector<std::string>;
  return *files;
}
}  // namespace

bool workspaceOpenFile(const std::string& path) {
  if (!isFile(path) && !isFolder(path)) return false;
  std::lock_guard<std::mutex> hold(openedLock);
  opened().push_back(path);
  return true;
}

std::vector<std::string> workspaceOpenedFiles() {
  std::lock_guard<std::mutex> hold(openedLock);
  return opened();
}

}  // namespace platform
