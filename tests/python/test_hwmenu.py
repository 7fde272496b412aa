"""The menu bridge's Python side: it makes the application's handler once,
lets it go on request, and runs from the start when the environment or the
main bundle asks for it."""

import os
import plistlib

import hwbridge
import hwmenu
from hwtest import ProductTestCase


class MenuBridgeTest(ProductTestCase):

    def setUp(self):
        super().setUp()
        self.addCleanup(self._put_back, os.environ.pop("HW_MENU_BRIDGE", None))
        del hwbridge.created[:]
        hwmenu.HWMenu.stopBridge()
        self.addCleanup(hwmenu.HWMenu.stopBridge)
        self.delegate = object()
        self._patch("applicationDelegate", lambda: self.delegate)
        self.resources = None
        self._patch("mainBundleResourcePath", lambda: self.resources)

    @staticmethod
    def _put_back(value):
        if value is None:
            os.environ.pop("HW_MENU_BRIDGE", None)
        else:
            os.environ["HW_MENU_BRIDGE"] = value

    def _patch(self, name, function):
        saved = getattr(hwbridge, name)
        setattr(hwbridge, name, function)
        self.addCleanup(setattr, hwbridge, name, saved)

    def test_the_handler_is_made_once_for_the_delegate_until_it_is_let_go(self):
        first = hwmenu.HWMenu.startBridge()
        self.assertIs(hwmenu.HWMenu.startBridge(), first)
        self.assertEqual(hwbridge.created, [("OEMMenuHandler", "initForServer:", (self.delegate,))])
        hwmenu.HWMenu.stopBridge()
        self.assertIsNone(hwmenu.HWMenu.handler)
        self.assertIsNot(hwmenu.HWMenu.startBridge(), first)
        self.assertEqual(len(hwbridge.created), 2)

    def test_the_environment_or_the_main_bundle_starts_it_at_launch(self):
        bundle = self.make_dir("Quillet.app", "Contents")
        os.makedirs(os.path.join(bundle, "Resources"))
        plist = os.path.join(bundle, "Info.plist")
        cases = [
            # (HW_MENU_BRIDGE, Info.plist contents or None, resource folder given, starts)
            ("1", None, False, True),
            ("0", None, False, False),
            (None, {hwmenu.START_KEY: True}, True, True),
            (None, {hwmenu.START_KEY: False}, True, False),
            (None, {hwmenu.START_KEY: "YES"}, True, False),
            (None, {"CFBundleName": "Quillet"}, True, False),
            (None, b"<plist><dict><key>", True, False),
            (None, None, True, False),
            (None, {hwmenu.START_KEY: True}, False, False),
        ]
        for variable, info, given, starts in cases:
            with self.subTest(variable=variable, info=info, given=given):
                if variable is None:
                    os.environ.pop("HW_MENU_BRIDGE", None)
                else:
                    os.environ["HW_MENU_BRIDGE"] = variable
                if os.path.exists(plist):
                    os.unlink(plist)
                if isinstance(info, bytes):
                    with open(plist, "wb") as f:
                        f.write(info)
                elif info is not None:
                    with open(plist, "wb") as f:
                        plistlib.dump(info, f)
                self.resources = os.path.join(bundle, "Resources") + "/" if given else None
                self.assertEqual(hwmenu.startsAtLaunch(), starts)
