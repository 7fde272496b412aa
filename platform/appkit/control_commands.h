// The control port's standard commands: what the Finder and a person at
// the machine would do to the application (open a document or URL, choose
// a menu item, press keys, move and click the mouse, answer an alert), and
// dumps of what the application shows.
//
//   open PATH [BOTTLE]          the open-documents event (see apple_event.h)
//   url URL [BOTTLE]            the get-URL event, to its installed handler
//   reopen | quit | activate | hide | unhide
//   menu TITLE...               a main-menu item by its title path
//   dockmenu TITLE...           an item of the Dock menu
//   key KEYCODE [FLAGS] [CHARACTERS]   a key down and up; FLAGS not held
//                               yet go down before it and up after it
//   flags FLAGS                 a modifier change
//   mouse down|up|move|drag|click X Y [BUTTON] [CLICKS]
//                               at a screen point, upward coordinates
//   scroll DX DY                at the mouse location
//   answer WORDS...             queues an alert's or panel's answer
//   power MESSAGE-ID            a power message (a number, or sleep,
//                               can-sleep, wake)
//   pasteboard string TEXT      a program of the system copies the text
//   pasteboard png HEX          ... or a picture (PNG bytes in hexadecimal)
//   dump menus|windows|alerts|dock|defaults|pasteboard|state [NAME]
//   view WINDOW ...             a window's controls (view_commands.h)
//
// Numbers are decimal or 0x-prefixed hexadecimal. Every command runs on the
// main thread; failures answer ERR with the reason. After each command the
// application's state is mirrored on the desktop (desktop_mirror.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Application;
class Menu;

// A text as every answer writes it, kept to its one line: tabs, line ends,
// backslashes and double quotes as backslash escapes (\t \n \r \\ \"), the
// same wherever the text stands (inside quotes in a dump line, or a whole
// answer line), so that one reading gives it back.
std::string escapedAnswerText(std::string_view text);

// Registers the commands on ControlPort::shared().
void registerStandardControlCommands();

// The Dock menu the "dockmenu" and "dump dock" commands use: the one set
// here, else the one the application's delegate answers to
// applicationDockMenu:. The menu is not owned.
void setControlDockMenu(Menu* menu);
Menu* controlDockMenu(Application& app);

// What "dump state" shows: each provider, by name, answers lines about the
// part it owns (the front end registers the server's state). "dump state"
// answers "<name>: <line>" for every provider in name order; "dump state
// NAME" that provider's lines as they are. A later registration of a name
// replaces the earlier; an empty function removes it.
using StateProvider = std::function<std::vector<std::string>()>;
void registerStateProvider(std::string name, StateProvider provider);

// The dumps, as the commands answer them.
std::vector<std::string> dumpMenu(Menu& menu);  // validates as opening would
std::vector<std::string> dumpWindows(const Application& app);
std::vector<std::string> dumpAlerts();
std::vector<std::string> dumpDock(Application& app);
std::vector<std::string> dumpDefaults();
std::vector<std::string> dumpState(const std::string& name);

}  // namespace platform
