"""The product's own settings, kept in Configuration.plist in its
application-support folder."""

import logging
import os
import plistlib

import hwbridge
import hwutils

log = logging.getLogger("quillet.config")


def config_path():
    return os.path.join(hwutils.app_support_dir(), "Configuration.plist")


def _load():
    try:
        with open(config_path(), "rb") as f:
            stored = plistlib.load(f)
    except FileNotFoundError:
        return {}
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        log.warning("Ignoring the unreadable configuration %s: %s", config_path(), e)
        return {}
    return stored if isinstance(stored, dict) else {}


def _store(key, value):
    settings = _load()
    settings[key] = value
    path = config_path()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    hwutils.write_file_atomically(path, plistlib.dumps(settings))


class HearthwayConfigSettings(hwbridge.HWObject):
    """The settings as the application reads them by key-value coding."""

    def ReportWineUsage(self):
        value = _load().get("ReportWineUsage", False)
        return value if isinstance(value, bool) else False

    def setReportWineUsage_(self, value):
        _store("ReportWineUsage", bool(value))


class HearthwayConfig(hwbridge.HWObject):

    @classmethod
    def hearthwayConfigSettings(cls):
        return HearthwayConfigSettings.alloc().init()

    @classmethod
    def setReportWineUsage_(cls, value):
        _store("ReportWineUsage", bool(value))
