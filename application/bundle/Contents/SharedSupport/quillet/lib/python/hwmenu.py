"""The bridge between Windows programs' menus and the application's menu
bar."""

import os
import plistlib
import xml.parsers.expat

import hwbridge

# The main bundle's information-dictionary entry that asks for the bridge
# from the start: the single-program build's, whose one program has menus.
START_KEY = "HWMenuBridgeAtLaunch"


class HWMenu(hwbridge.HWObject):
    """Mirrors a Windows program's menus into the application's menu bar.

    The application's OEMMenuHandler does the work: it owns the menu socket
    and the helper "sendwndcmd", and lives as long as this class keeps it.
    startBridge() makes it (once); stopBridge() lets it go."""

    handler = None

    @classmethod
    def startBridge(cls):
        if cls.handler is None:
            cls.handler = hwbridge.create("OEMMenuHandler", "initForServer:", hwbridge.applicationDelegate())
        return cls.handler

    @classmethod
    def stopBridge(cls):
        cls.handler = None


def startsAtLaunch():
    """Whether the bridge runs from the start: HW_MENU_BRIDGE=1, or the
    main bundle's Info.plist (beside its resource folder) says so with a
    true START_KEY."""
    if os.environ.get("HW_MENU_BRIDGE") == "1":
        return True
    resources = hwbridge.mainBundleResourcePath()
    if not resources:
        return False
    try:
        with open(os.path.join(os.path.dirname(os.path.normpath(resources)), "Info.plist"), "rb") as f:
            info = plistlib.load(f)
    except (OSError, ValueError, xml.parsers.expat.ExpatError):
        return False
    return isinstance(info, dict) and info.get(START_KEY) is True


if startsAtLaunch():
    HWMenu.startBridge()
