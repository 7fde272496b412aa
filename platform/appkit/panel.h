// Open and save panels, answered from the same response queue as alerts
// and recorded in the same record (alert.h).
//
// An entry answers a panel like this: OK (with paths: the files chosen;
// relative ones are taken in the panel's folder), the first button by index
// or by the prompt's title, or "OK", all mean OK; Cancel, the second button
// or "Cancel" mean Cancel. A save panel's OK without paths saves under the
// proposed name in the panel's folder; an open panel's OK without paths
// chooses nothing, which a person cannot do, so it is logged and answered
// as an empty queue is: Cancel. With several paths for a panel of one
// file, the first is chosen and the rest logged. A save panel with a
// required file type adds it to a chosen name that lacks it.
//
// What a panel would show of a folder (visibleNames) follows its options:
// no hidden files; folders always (to go into them); files only when the
// panel chooses files and, when it names file types (or a required one),
// when the name's extension is one of them, ignoring case; and everything
// the delegate's panel:shouldShowFilename: (the panel, the full path)
// turns down is left out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/alert.h"
#include "platform/foundation/object.h"

namespace platform {

class SavePanel : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  SavePanel();
  ~SavePanel() override;
  static Ref<SavePanel> savePanel() { return makeRef<SavePanel>(); }

  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::string& message() const { return message_; }
  void setMessage(std::string m) { message_ = std::move(m); }
  // The OK button's title ("Save", or "Open" for an open panel).
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string p) { prompt_ = std::move(p); }
  const std::string& directory() const { return directory_; }
  void setDirectory(std::string d) { directory_ = std::move(d); }
  const std::string& nameFieldStringValue() const { return name_; }
  void setNameFieldStringValue(std::string n) { name_ = std::move(n); }
  // Without a dot ("hwlog"); empty for none.
  const std::string& requiredFileType() const { return requiredType_; }
  void setRequiredFileType(std::string t);
  const std::vector<std::string>& allowedFileTypes() const { return allowedTypes_; }
  void setAllowedFileTypes(std::vector<std::string> types) { allowedTypes_ = std::move(types); }
  bool canSelectHiddenExtension() const { return canSelectHiddenExtension_; }
  void setCanSelectHiddenExtension(bool b) { canSelectHiddenExtension_ = b; }
  bool isExtensionHidden() const { return extensionHidden_; }
  void setExtensionHidden(bool b) { extensionHidden_ = b; }
  // Not retained, as delegates are not.
  Object* delegate() const { return delegate_; }
  void setDelegate(Object* d) { delegate_ = d; }
  const Ref<View>& accessoryView() const { return accessory_; }
  void setAccessoryView(Ref<View> view);
  // The panel an accessory view is shown in, for a view whose answers to
  // the delegate's questions change (null when it is in none).
  static SavePanel* panelForAccessoryView(const View* view);
  // Asks the delegate again about the files shown; counted, for tests.
  void validateVisibleColumns() { ++validations_; }
  std::size_t columnValidationCount() const { return validations_; }

  // The chosen files after OK (one for a save panel).
  const std::vector<std::string>& filenames() const { return chosen_; }
  std::string filename() const { return chosen_.empty() ? std::string() : chosen_.front(); }

  // Modal: answers kPanelOKButton or kPanelCancelButton.
  long runModal();
  long runModalForDirectory(std::string directory, std::string name);
  // As a sheet on a window: when answered, the selector (the panel, the
  // code, the context) goes to the delegate given here, or the handler
  // runs.
  void beginSheetForDirectory(std::string directory, std::string name, vmac::WindowNumber window,
                              Object* delegate, Selector didEnd, Value context = Value());
  void beginSheet(vmac::WindowNumber window, std::function<void(long returnCode)> handler);
  void beginSheetForDirectory(std::string directory, std::string name, Window* window, Object* delegate,
                              Selector didEnd, Value context = Value()) {
    beginSheetForDirectory(std::move(directory), std::move(name), window ? window->windowNumber() : 0, delegate,
                           didEnd, std::move(context));
  }

  // What the panel would show of a folder: names, sorted.
  std::vector<std::string> visibleNames(const std::string& folder) const;

  vmac::WindowNumber windowNumber() const { return window_; }
  std::uint64_t serial() const { return serial_; }

 protected:
  virtual ModalRecord describe(bool sheet, vmac::WindowNumber parent) const;
  // The files an OK chooses; empty when it chooses nothing.
  virtual std::vector<std::string> choose(const std::vector<std::string>& paths) const;
  virtual bool showsFilesOfType(const std::string& name) const;
  virtual bool choosesFiles() const { return true; }
  std::string resolved(const std::string& path) const;
  const char* kindName() const;

 private:
  void show(bool sheet, vmac::WindowNumber parent);
  long answer();
  bool delegateShows(const std::string& path) const;

  std::string title_, message_, prompt_, directory_, name_, requiredType_;
  std::vector<std::string> allowedTypes_;
  bool canSelectHiddenExtension_ = false;
  bool extensionHidden_ = false;
  Object* delegate_ = nullptr;
  Ref<View> accessory_;
  std::vector<std::string> chosen_;
  vmac::WindowNumber window_ = 0;
  std::uint64_t serial_ = 0;
  std::size_t validations_ = 0;
};

class OpenPanel : public SavePanel {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  OpenPanel();
  static Ref<OpenPanel> openPanel() { return makeRef<OpenPanel>(); }

  bool canChooseFiles() const { return canChooseFiles_; }
  void setCanChooseFiles(bool b) { canChooseFiles_ = b; }
  bool canChooseDirectories() const { return canChooseDirectories_; }
  void setCanChooseDirectories(bool b) { canChooseDirectories_ = b; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool b) { allowsMultipleSelection_ = b; }

  // The file types given here become the allowed types (none: any file).
  long runModalForDirectory(std::string directory, std::string name, std::vector<std::string> types);
  void beginSheetForDirectory(std::string directory, std::string name, std::vector<std::string> types,
                              vmac::WindowNumber window, Object* delegate, Selector didEnd, Value context = Value());
  void beginSheetForDirectory(std::string directory, std::string name, std::vector<std::string> types,
                              Window* window, Object* delegate, Selector didEnd, Value context = Value()) {
    beginSheetForDirectory(std::move(directory), std::move(name), std::move(types),
                           window ? window->windowNumber() : 0, delegate, didEnd, std::move(context));
  }
  using SavePanel::beginSheetForDirectory;
  using SavePanel::runModalForDirectory;

 protected:
  ModalRecord describe(bool sheet, vmac::WindowNumber parent) const override;
  std::vector<std::string> choose(const std::vector<std::string>& paths) const override;
  bool choosesFiles() const override { return canChooseFiles_; }

 private:
  Array filenamesValue() const;  // for key-value reading

  bool canChooseFiles_ = true;
  bool canChooseDirectories_ = false;
  bool allowsMultipleSelection_ = false;
};

}  // namespace platform
