"""What the Python side's tests share: each test runs with a private HOME
and bottle directory, no managed bottles, and (unless it asks for wine)
a wine folder that does not exist, so that no wine program runs."""

import logging
import os
import plistlib
import shutil
import tempfile
import unittest

import hwbridge

_VARIABLES = ("HOME", "HW_BOTTLE_PATH", "HW_MANAGED_BOTTLE_PATH", "HW_WINE_PATH", "HW_LOG")


def private_environment(folder, use_wine=False):
    """Gives the process a private HOME under `folder`, no bottle settings
    from outside and, unless `use_wine`, no wine. Answers the function that
    puts the environment back."""
    saved = {name: os.environ.get(name) for name in _VARIABLES}
    home = os.path.join(folder, "home")
    os.makedirs(home, exist_ok=True)
    os.environ["HOME"] = home
    for name in ("HW_BOTTLE_PATH", "HW_MANAGED_BOTTLE_PATH", "HW_LOG"):
        os.environ.pop(name, None)
    if use_wine:
        os.environ.pop("HW_WINE_PATH", None)
    else:
        os.environ["HW_WINE_PATH"] = os.path.join(folder, "no-wine")

    def restore():
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
    return restore


class ProductTestCase(unittest.TestCase):

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="hw-python-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.addCleanup(private_environment(self.tmp))
        self.home = self.path("home")
        del hwbridge.logged[:]

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def make_dir(self, *parts, settings=None):
        """Makes a folder under the test's folder (a bottle, when `settings`
        is given: its bottle.plist holds them)."""
        folder = self.path(*parts)
        os.makedirs(folder, exist_ok=True)
        if settings is not None:
            with open(os.path.join(folder, "bottle.plist"), "wb") as f:
                plistlib.dump(settings, f)
        return folder

    def write(self, relative, data=b"x"):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


# What the product logs goes nowhere unless a test looks for it (assertLogs).
logging.getLogger("quillet").addHandler(logging.NullHandler())
