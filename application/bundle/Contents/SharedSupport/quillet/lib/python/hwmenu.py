"""The bridge between Windows programs' menus and the application's menu
bar."""

import os

import hwbridge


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


# Started with HW_MENU_BRIDGE=1, the product runs the bridge from the start.
if os.environ.get("HW_MENU_BRIDGE") == "1":
    HWMenu.startBridge()
