#include "application/select_bottle_controller.h"

#include "application/bottle_collection.h"
#include "platform/appkit/application.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/panel.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/unicode.h"

namespace hw {

using platform::makeRef;
using platform::Ref;
using platform::Value;

namespace {

int kSelectionContext;

const std::vector<std::string>& baseFileTypes() {
  static const std::vector<std::string> types = {"exe", "inf", "hwarchive", "lnk"};
  return types;
}

}  // namespace

const platform::Class& SelectBottleController::staticClass() {
  using C = SelectBottleController;
  static const platform::Class& c =
      platform::ClassBuilder<C>("SelectBottleController", HWViewController::staticClass())
          .property("bottleArrayController", &C::bottleArrayController, &C::setBottleArrayController)
          .property("selectedBottle", &C::selectedBottle, &C::setSelectedBottle)
          .property("allowedFileTypes", &C::allowedFileTypesValue)
          .method("awakeFromNib", &C::awakeFromNib)
          .method("panel:shouldShowFilename:", &C::panelShouldShowFilename)
          .build();
  return c;
}

SelectBottleController::SelectBottleController() : HWViewController(std::string("SelectBottleView")) {
  if (BottleCollection* collection = BottleCollection::sharedCollection())
    setRepresentedObject(Value(Ref<platform::Object>(collection)));
}

SelectBottleController::~SelectBottleController() {
  if (observing_ && bottleArrayController_)
    platform::removeObserver(*bottleArrayController_, this, "selectedObjects", &kSelectionContext);
}

void SelectBottleController::setBottleArrayController(platform::ArrayController* controller) {
  if (controller == bottleArrayController_.get()) return;
  if (observing_ && bottleArrayController_) {
    platform::removeObserver(*bottleArrayController_, this, "selectedObjects", &kSelectionContext);
    observing_ = false;
  }
  bottleArrayController_ = Ref<platform::ArrayController>(controller);
}

void SelectBottleController::awakeFromNib() {
  if (!bottleArrayController_ || observing_) return;
  using platform::SortDescriptor;
  bottleArrayController_->setSortDescriptors(
      {SortDescriptor{"is_default", false, SortDescriptor::Comparison::Default},
       SortDescriptor{"display_name", true, SortDescriptor::Comparison::LocalizedCaseInsensitive}});
  observing_ = true;
  platform::addObserver(*bottleArrayController_, this, "selectedObjects", platform::observing_options::kInitial,
                        &kSelectionContext);
}

void SelectBottleController::observeValueForKey(const std::string& key, platform::Object* object,
                                                const platform::KeyValueChangeInfo& change, void* context) {
  if (context != &kSelectionContext)
    return platform::KeyValueObserver::observeValueForKey(key, object, change, context);
  platform::Array selected = bottleArrayController_ ? bottleArrayController_->selectedObjects() : platform::Array{};
  setSelectedBottle(selected.empty() ? nullptr : selected.front().asObject());
}

void SelectBottleController::setSelectedBottle(platform::Object* bottle) {
  if (bottle == selectedBottle_.get()) return;
  selectedBottle_ = Ref<platform::Object>(bottle);
  cachedAllowedFileTypes_.reset();
  // The panel shows other files now.
  if (platform::View* v = isViewLoaded() ? view() : nullptr)
    if (platform::SavePanel* panel = platform::SavePanel::panelForAccessoryView(v)) panel->validateVisibleColumns();
}

std::vector<std::string> SelectBottleController::allowedFileTypes() const {
  if (cachedAllowedFileTypes_) return *cachedAllowedFileTypes_;
  std::vector<std::string> types = baseFileTypes();
  static const platform::Selector kFileTypes("fileTypesForBottle:");
  platform::Object* delegate = platform::Application::hasShared() ? platform::App().delegate() : nullptr;
  if (selectedBottle_ && delegate && delegate->respondsToSelector(kFileTypes)) {
    Value more = delegate->perform(kFileTypes, {Value(selectedBottle_)});
    if (const platform::Array* list = more.asArray())
      for (const Value& t : *list)
        if (const std::string* s = t.asString()) types.push_back(*s);
  }
  cachedAllowedFileTypes_ = types;
  return types;
}

platform::Array SelectBottleController::allowedFileTypesValue() const {
  platform::Array out;
  for (const std::string& t : allowedFileTypes()) out.emplace_back(t);
  return out;
}

bool SelectBottleController::panelShouldShowFilename(platform::Object*, const std::string& path) {
  bool isFolder = false;
  if (platform::FileManager::defaultManager().fileExistsAtPath(path, &isFolder) && isFolder) return true;
  std::string extension = platform::pathExtension(path);
  if (extension.empty()) return false;
  for (const std::string& t : allowedFileTypes())
    if (platform::unicode::equalIgnoringCase(extension, t)) return true;
  return false;
}

void SelectBottleController::registerNib() {
  platform::registerNib("SelectBottleView", [](platform::NibLoad& load) {
    auto* owner = dynamic_cast<SelectBottleController*>(load.owner);
    auto view = makeRef<platform::View>(platform::Rect{0, 0, 360, 120});
    view->setIdentifier("selectBottle");
    auto title = platform::TextField::label("Open in bottle:", {0, 96, 360, 20});
    view->addSubview(title);

    // The bottles that can run commands, through an array controller over
    // the collection.
    auto bottles = makeRef<platform::ArrayController>();
    if (owner) {
      auto* collection = owner->representedObject().as<BottleCollection>();
      if (collection) {
        bottles->setFilterPredicate(Ref<platform::Predicate>(collection->canRunFilterPredicate()));
        bottles->bindContent(collection, "bottleList");
      }
    }
    auto table = makeRef<platform::TableView>(platform::Rect{0, 0, 360, 90});
    table->setIdentifier("bottles");
    table->bind(bottles, {"display_name"});
    auto scroll = makeRef<platform::ScrollView>(platform::Rect{0, 0, 360, 90});
    scroll->setDocumentView(table);
    view->addSubview(scroll);

    load.topLevelObjects.push_back(bottles);
    load.view = view;
    if (owner) {
      owner->setBottleArrayController(bottles.get());
      owner->awakeFromNib();
    }
  });
}

}  // namespace hw
