#!/usr/bin/python3 -I
"""Run first by the application, before the product's classes are loaded:
finds the product's root and modules, and sends the product's logging to
the application's logs.

Inside the application the host has put <HW_ROOT>/lib/python on the path
and set hwutils.HW_ROOT. Run on its own (to check the bundle), the script
finds the root from its own place in the bundle; the bridge module must
then be importable (a stand-in of it)."""

import logging
import os
import sys


def _bundle_root():
    # Contents/Resources/<this script> → Contents/SharedSupport/quillet
    here = os.path.dirname(os.path.abspath(sys.argv[0] or "."))
    return os.path.join(os.path.dirname(here), "SharedSupport", "quillet")


def _find_root():
    try:
        import hwutils
    except ImportError:
        hwutils = None
    if hwutils is None or not hwutils.HW_ROOT:
        root = _bundle_root()
        lib = os.path.join(root, "lib", "python")
        if lib not in sys.path:
            sys.path.insert(0, lib)
        try:
            import hwutils
        except ModuleNotFoundError as e:
            if e.name != "hwbridge":
                raise
            sys.exit("libhwsetupbase.py: the hwbridge module is built into the application; "
                     "to check the bundle on its own, put a stand-in of it on the path")
        hwutils.HW_ROOT = root
    if not os.path.isdir(hwutils.HW_ROOT):
        raise RuntimeError("the product's root %s is not a folder" % hwutils.HW_ROOT)
    lib = os.path.join(hwutils.HW_ROOT, "lib", "python")
    if lib not in sys.path:
        sys.path.append(lib)
    return hwutils


class BridgeLogHandler(logging.Handler):
    """Warnings and errors go to the platform log; the rest to the
    conditional log, seen only when the user asked for it."""

    def __init__(self, bridge):
        super().__init__()
        self.bridge = bridge

    def emit(self, record):
        try:
            text = self.format(record) + "\n"
            if record.levelno >= logging.WARNING:
                self.bridge.log(text)
            else:
                self.bridge.HWLog(text)
        except Exception:
            self.handleError(record)


def _set_up_logging():
    import hwbridge
    logger = logging.getLogger("quillet")
    if not any(isinstance(h, BridgeLogHandler) for h in logger.handlers):
        handler = BridgeLogHandler(hwbridge)
        handler.setFormatter(logging.Formatter("%(name)s: %(message)s"))
        logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    logger.propagate = False


hwutils = _find_root()
_set_up_logging()
hwutils.SETUP_BASE_DONE = True
logging.getLogger("quillet.setup").debug("Python support ready in %s", hwutils.HW_ROOT)
