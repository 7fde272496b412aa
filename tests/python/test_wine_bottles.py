"""Bottles with Debian's wine: making a real prefix and shutting its
programs down. Slow (wine's first start takes about ten seconds), so one
prefix is made for the whole class; skipped where wine is not installed."""

import os
import shutil
import subprocess
import tempfile
import unittest

import winetools
from bottles import BottleManagement, BottleWrapper
from hwtest import private_environment

HAVE_WINE = os.access("/usr/bin/wineboot", os.X_OK)


@unittest.skipUnless(HAVE_WINE, "Debian's wine is not installed")
class WinePrefixTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="hw-python-wine-test-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, True)
        cls.addClassCleanup(private_environment(cls.tmp, use_wine=True))
        cls.bottles = os.path.join(cls.tmp, "bottles")
        os.environ["HW_BOTTLE_PATH"] = cls.bottles
        cls.created = BottleManagement.createBottle_("Wine Bottle")
        bottle = BottleWrapper.alloc().initWithName_("Wine Bottle")
        if bottle is not None:
            cls.addClassCleanup(bottle.forceQuit)

    def setUp(self):
        self.assertEqual(self.created, [True, ""])
        self.bottle = BottleWrapper.alloc().initWithName_("Wine Bottle")
        self.addCleanup(self.bottle.forceQuit)

    def run_program(self):
        """Starts a console program in the bottle that runs until told to
        end, and waits until it has started."""
        child = subprocess.Popen([winetools.tool("wine"), "cmd", "/k", "echo ready"],
                                 env=winetools.environment(self.bottle.wine_prefix, display=False),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(child.stdin.close)
        self.addCleanup(child.stdout.close)
        self.assertIn(b"ready", child.stdout.readline())
        self.assertTrue(winetools.prefix_processes(self.bottle.wine_prefix))
        return child

    def test_create_initialises_the_prefix(self):
        prefix = self.bottle.wine_prefix
        self.assertEqual(prefix, os.path.join(self.bottles, "Wine Bottle"))
        self.assertTrue(os.path.isfile(os.path.join(prefix, "system.reg")))
        self.assertTrue(os.path.isdir(os.path.join(prefix, "drive_c", "windows")))
        self.assertEqual(self.bottle.valueForKey_("display_name"), "Wine Bottle")
        # The first start has ended: nothing of it is left running.
        self.assertEqual(winetools.prefix_processes(prefix), [])
        self.bottle.loadControlPanelInfo()
        self.assertIn("appwiz.cpl", [a.lower() for a in self.bottle.control_panel_applets])

    def test_quit_ends_every_wine_process_of_the_prefix(self):
        child = self.run_program()
        self.assertIs(self.bottle.quit(), True)
        self.assertEqual(winetools.prefix_processes(self.bottle.wine_prefix), [])
        self.assertIsNotNone(child.wait(60))
        self.assertFalse(self.bottle.shutdownPending())

    def test_force_quit_kills_every_wine_process_of_the_prefix(self):
        child = self.run_program()
        self.assertIs(self.bottle.forceQuit(), True)
        self.assertEqual(winetools.prefix_processes(self.bottle.wine_prefix), [])
        self.assertIsNotNone(child.wait(60))


if __name__ == "__main__":
    unittest.main()
