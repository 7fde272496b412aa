"""The bridge between Windows programs' menus and the application's menu
bar."""

import hwbridge


class HWMenu(hwbridge.HWObject):
    """Mirrors a Windows program's menus into the application's menu bar.

    Only the class exists yet, so that the application finds it; the menu
    bridge itself (its helper program and socket) comes later."""
