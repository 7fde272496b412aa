// The product's classes that its main nib and the rest of the application
// find by name: registered once, before the server's main runs the
// application.
#pragma once

namespace hw {

void RegisterProductClasses();

}  // namespace hw
