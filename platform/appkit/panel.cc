#include "platform/appkit/panel.h"

#include <strings.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/foundation/filemanager.h"
#include "platform/foundation/log.h"

namespace platform {

namespace {

bool sameTypeIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string withoutLeadingDot(std::string_view type) {
  if (!type.empty() && type.front() == '.') type.remove_prefix(1);
  return std::string(type);
}

// Which panel shows which accessory view (neither owned here).
struct AccessoryPanels {
  std::mutex mutex;
  std::map<const View*, SavePanel*> byView;
};
AccessoryPanels& accessoryPanels() {
  static auto* a = new AccessoryPanels;
  return *a;
}

}  // namespace

// ---- SavePanel -----------------------------------------------------------

const Class& SavePanel::staticClass() {
  static const Class& c = ClassBuilder<SavePanel>("SavePanel", Object::staticClass())
                              .property("title", &SavePanel::title, &SavePanel::setTitle)
                              .property("message", &SavePanel::message, &SavePanel::setMessage)
                              .property("directory", &SavePanel::directory, &SavePanel::setDirectory)
                              .property("filename", &SavePanel::filename)
                              .method("runModal", &SavePanel::runModal)
                              .build();
  return c;
}

SavePanel::SavePanel() : title_("Save"), prompt_("Save") {}

SavePanel::~SavePanel() { setAccessoryView(nullptr); }

void SavePanel::setAccessoryView(Ref<View> view) {
  AccessoryPanels& a = accessoryPanels();
  std::lock_guard lock(a.mutex);
  if (accessory_) {
    auto it = a.byView.find(accessory_.get());
    if (it != a.byView.end() && it->second == this) a.byView.erase(it);
  }
  accessory_ = std::move(view);
  if (accessory_) a.byView[accessory_.get()] = this;
}

SavePanel* SavePanel::panelForAccessoryView(const View* view) {
  AccessoryPanels& a = accessoryPanels();
  std::lock_guard lock(a.mutex);
  auto it = a.byView.find(view);
  return it == a.byView.end() ? nullptr : it->second;
}

void SavePanel::setRequiredFileType(std::string t) { requiredType_ = withoutLeadingDot(t); }

const char* SavePanel::kindName() const { return isKindOfClass(OpenPanel::staticClass()) ? "open" : "save"; }

ModalRecord SavePanel::describe(bool sheet, vmac::WindowNumber parent) const {
  ModalRecord r;
  r.kind = ModalRecord::Kind::SavePanel;
  r.sheet = sheet;
  r.parentWindow = parent;
  r.title = title_;
  r.messageText = message_;
  r.buttons = {prompt_, "Cancel"};
  r.hasAccessory = static_cast<bool>(accessory_);
  r.directory = directory_;
  r.allowedFileTypes = allowedTypes_;
  r.requiredFileType = requiredType_;
  r.nameField = name_;
  r.canChooseFiles = true;
  r.canSelectHiddenExtension = canSelectHiddenExtension_;
  return r;
}

std::string SavePanel::resolved(const std::string& path) const {
  if (path.empty() || path.front() == '/' || directory_.empty()) return path;
  return appendingPathComponent(directory_, path);
}

std::vector<std::string> SavePanel::choose(const std::vector<std::string>& paths) const {
  std::string path = paths.empty() ? (name_.empty() ? std::string() : resolved(name_)) : resolved(paths.front());
  if (path.empty()) return {};
  if (paths.size() > 1) log("A save panel saves one file; %@ is chosen of %d.", path, static_cast<int>(paths.size()));
  if (!requiredType_.empty() && pathExtension(path) != requiredType_)
    path = appendingPathExtension(path, requiredType_);
  return {path};
}

bool SavePanel::showsFilesOfType(const std::string& name) const {
  std::vector<std::string> types = allowedTypes_;
  if (!requiredType_.empty()) types.push_back(requiredType_);
  if (types.empty()) return true;
  std::string ext = pathExtension(name);
  return std::any_of(types.begin(), types.end(),
                     [&](const std::string& t) { return sameTypeIgnoringCase(ext, withoutLeadingDot(t)); });
}

bool SavePanel::delegateShows(const std::string& path) const {
  static const Selector kShouldShow("panel:shouldShowFilename:");
  if (!delegate_ || !delegate_->respondsToSelector(kShouldShow)) return true;
  return delegate_->perform(kShouldShow, {Value(Ref<Object>(const_cast<SavePanel*>(this))), Value(path)}).boolValue();
}

std::vector<std::string> SavePanel::visibleNames(const std::string& folder) const {
  std::vector<std::string> shown;
  FileManager& fm = FileManager::defaultManager();
  std::optional<std::vector<std::string>> names = fm.contentsOfDirectoryAtPath(folder);
  if (!names) return shown;
  for (const std::string& name : *names) {
    if (name.front() == '.') continue;
    std::string path = appendingPathComponent(folder, name);
    bool isFolder = false;
    if (!fm.fileExistsAtPath(path, &isFolder)) continue;  // a dangling link shows nothing
    if (!isFolder && (!choosesFiles() || !showsFilesOfType(name))) continue;
    if (delegateShows(path)) shown.push_back(name);
  }
  std::sort(shown.begin(), shown.end());
  return shown;
}

void SavePanel::show(bool sheet, vmac::WindowNumber parent) {
  chosen_.clear();
  ModalRecord r = describe(sheet, parent);
  serial_ = modal_detail::recordShown(r, {0, 0, 520, accessory_ ? 440 : 360});
  window_ = r.window;
}

long SavePanel::answer() {
  // Which entries mean OK and which Cancel; anything else does not fit.
  enum class Meaning { OK, Cancel, Unfit };
  auto meaning = [&](const ModalResponse& r) {
    switch (r.kind) {
      case ModalResponse::Kind::OK: return Meaning::OK;
      case ModalResponse::Kind::Cancel: return Meaning::Cancel;
      case ModalResponse::Kind::Index: return r.index == 0 ? Meaning::OK : r.index == 1 ? Meaning::Cancel : Meaning::Unfit;
      case ModalResponse::Kind::Title:
        if (r.title == prompt_ || r.title == "OK") return Meaning::OK;
        return r.title == "Cancel" ? Meaning::Cancel : Meaning::Unfit;
      case ModalResponse::Kind::Help: return Meaning::Unfit;
    }
    return Meaning::Unfit;
  };
  std::optional<ModalResponse> r = takeModalResponse();
  std::vector<std::string> chosen;
  bool byDefault = true;
  if (!r) {
    log("No answer queued for the %s panel \"%@\"; cancelling it.", kindName(), title_);
  } else if (Meaning m = meaning(*r); m == Meaning::Unfit) {
    log("The answer %@ fits no button of the %s panel \"%@\"; cancelling it.", r->description(), kindName(), title_);
  } else if (m == Meaning::OK && (chosen = choose(r->paths)).empty()) {
    log("The %s panel \"%@\" was answered OK with nothing chosen; cancelling it.", kindName(), title_);
  } else {
    byDefault = false;
  }
  long code = chosen.empty() ? kPanelCancelButton : kPanelOKButton;
  chosen_ = chosen;
  modal_detail::recordAnswered(serial_, [&](ModalRecord& rec) {
    rec.answeredByDefault = byDefault;
    rec.answer = code == kPanelOKButton ? "OK" : "Cancel";
    rec.returnCode = code;
    rec.paths = chosen;
  });
  window_ = 0;
  return code;
}

long SavePanel::runModal() {
  show(false, 0);
  return answer();
}

long SavePanel::runModalForDirectory(std::string directory, std::string name) {
  if (!directory.empty()) directory_ = std::move(directory);
  if (!name.empty()) name_ = std::move(name);
  return runModal();
}

void SavePanel::beginSheetForDirectory(std::string directory, std::string name, vmac::WindowNumber window,
                                       Object* delegate, Selector didEnd, Value context) {
  if (!directory.empty()) directory_ = std::move(directory);
  if (!name.empty()) name_ = std::move(name);
  beginSheet(window, modal_detail::delegateEndHandler(Ref<Object>(this), delegate, didEnd, std::move(context)));
}

void SavePanel::beginSheet(vmac::WindowNumber window, std::function<void(long)> handler) {
  show(true, window);
  modal_detail::answerLater([self = Ref<SavePanel>(this), handler = std::move(handler)] {
    long code = self->answer();
    if (handler) handler(code);
  });
}

// ---- OpenPanel -----------------------------------------------------------

const Class& OpenPanel::staticClass() {
  static const Class& c = ClassBuilder<OpenPanel>("OpenPanel", SavePanel::staticClass())
                              .property("filenames", &OpenPanel::filenamesValue)
                              .property("canChooseFiles", &OpenPanel::canChooseFiles, &OpenPanel::setCanChooseFiles)
                              .property("canChooseDirectories", &OpenPanel::canChooseDirectories,
                                        &OpenPanel::setCanChooseDirectories)
                              .property("allowsMultipleSelection", &OpenPanel::allowsMultipleSelection,
                                        &OpenPanel::setAllowsMultipleSelection)
                              .build();
  return c;
}

OpenPanel::OpenPanel() {
  setTitle("Open");
  setPrompt("Open");
}

Array OpenPanel::filenamesValue() const {
  Array a;
  for (const std::string& f : filenames()) a.emplace_back(f);
  return a;
}

ModalRecord OpenPanel::describe(bool sheet, vmac::WindowNumber parent) const {
  ModalRecord r = SavePanel::describe(sheet, parent);
  r.kind = ModalRecord::Kind::OpenPanel;
  r.canChooseFiles = canChooseFiles_;
  r.canChooseDirectories = canChooseDirectories_;
  r.allowsMultipleSelection = allowsMultipleSelection_;
  return r;
}

std::vector<std::string> OpenPanel::choose(const std::vector<std::string>& paths) const {
  std::vector<std::string> chosen;
  for (const std::string& p : paths) chosen.push_back(resolved(p));
  if (!allowsMultipleSelection_ && chosen.size() > 1) {
    log("An open panel of one file chooses %@ of %d.", chosen.front(), static_cast<int>(chosen.size()));
    chosen.resize(1);
  }
  return chosen;
}

long OpenPanel::runModalForDirectory(std::string directory, std::string name, std::vector<std::string> types) {
  setAllowedFileTypes(std::move(types));
  return SavePanel::runModalForDirectory(std::move(directory), std::move(name));
}

void OpenPanel::beginSheetForDirectory(std::string directory, std::string name, std::vector<std::string> types,
                                       vmac::WindowNumber window, Object* delegate, Selector didEnd, Value context) {
  setAllowedFileTypes(std::move(types));
  SavePanel::beginSheetForDirectory(std::move(directory), std::move(name), window, delegate, didEnd,
                                    std::move(context));
}

}  // namespace platform
