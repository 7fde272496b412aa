// The front end's event translation: which of the application's events
// belong to X, and their records for the server.
#include "programs/Xserver/hw/darwin/quartz/XServer.h"

AquaMenuBarBox aquaMenuBarBox;
int origAquaMenuBarHeight = 0;
std::atomic<int> useAquaMenuBarInfo{1};

void XServer::addEventTranslationMethods(platform::ClassBuilder<XServer>&) {}

bool XServer::translateEvent(const platform::Event&) { return false; }
bool XServer::isSymbolicHotKeyEvent(const platform::Event&) { return false; }
bool XServer::shouldPerformKeyEquivalent(const platform::Event&) { return true; }
bool XServer::getMousePosition(xEvent*, const platform::Event*, bool) { return true; }
