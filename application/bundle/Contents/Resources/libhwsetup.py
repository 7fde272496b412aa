#!/usr/bin/python3 -I
"""Run second by the application: imports the product's modules, so that
every class the application looks up by name is defined."""

import logging
import os
import sys

try:
    import hwutils
    _ready = getattr(hwutils, "SETUP_BASE_DONE", False)
except ImportError:
    _ready = False
if not _ready:
    # Run on its own: the base script first, from beside this one.
    import runpy
    runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(sys.argv[0] or ".")),
                                "libhwsetupbase.py"))

import hwbridge
import bottles  # noqa: F401  BottleQuery, BottleManagement, BottleWrapperBase, BottleWrapper
import config  # noqa: F401  HearthwayConfig
import detectors  # noqa: F401  AppDetector, CDDetector
import engine  # noqa: F401  InstallTask, Engine
import envsetup  # noqa: F401  HWSetup
import hwmenu  # noqa: F401  HWMenu
import hwutils  # noqa: F811  HWUtils
import profiles  # noqa: F401  R7Profiles

APPLICATION_CLASSES = ("BottleQuery", "BottleManagement", "HWSetup", "HearthwayConfig", "AppDetector",
                       "CDDetector", "R7Profiles", "InstallTask", "Engine", "HWUtils", "HWMenu",
                       "BottleWrapperBase", "BottleWrapper")

_missing = [name for name in APPLICATION_CLASSES if hwbridge.lookUpClass(name) is None]
if _missing:
    raise ImportError("the product's classes %s are not defined" % ", ".join(_missing))
logging.getLogger("quillet.setup").debug("Loaded the product's classes.")
