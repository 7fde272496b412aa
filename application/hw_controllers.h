// The product's window and view controller base classes.
//
// HWWindowController is its window's delegate: the nib's window must have
// none of its own (loading one that has raises an assertion failure naming
// this file and line), so that windowWillClose: reaches the controller and
// a self-owning controller (setOwnsSelf) goes when its window closes.
// showWindow: centres a window whose frame autosave name has no saved
// frame ("NSWindow Frame <name>" in the user defaults) before showing it.
#pragma once

#include <string>

#include "platform/appkit/window.h"

namespace hw {

class HWWindowController : public platform::WindowController {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  static bool accessInstanceVariablesDirectly() { return false; }

  using platform::WindowController::WindowController;

  void windowDidLoad() override;
};

class HWViewController : public platform::ViewController {
 public:
  static const platform::Class& staticClass();
  const platform::Class& isa() const override { return staticClass(); }
  static bool accessInstanceVariablesDirectly() { return false; }

  using platform::ViewController::ViewController;
};

}  // namespace hw
