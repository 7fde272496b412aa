"""Application profiles: what the product knows about installing and
running particular Windows programs, one property list per program under
<HW_ROOT>/share/profiles."""

import logging
import os
import plistlib

import hwbridge
import hwutils

log = logging.getLogger("quillet.profiles")


def profiles_dir():
    if not hwutils.HW_ROOT:
        return None
    return os.path.join(hwutils.HW_ROOT, "share", "profiles")


class R7Profiles(hwbridge.HWObject):

    @classmethod
    def profileNames(cls):
        folder = profiles_dir()
        try:
            names = os.listdir(folder) if folder else []
        except OSError:
            return []
        return sorted(n[:-len(".plist")] for n in names
                      if n.endswith(".plist") and hwutils.is_valid_name(n[:-len(".plist")]))

    @classmethod
    def profileNamed_(cls, name):
        """The profile's dictionary, or None when there is none or it cannot
        be read."""
        folder = profiles_dir()
        if folder is None or not hwutils.is_valid_name(name):
            return None
        try:
            with open(os.path.join(folder, name + ".plist"), "rb") as f:
                profile = plistlib.load(f)
        except FileNotFoundError:
            return None
        except (OSError, plistlib.InvalidFileException, ValueError) as e:
            log.warning("Ignoring the unreadable profile %s: %s", name, e)
            return None
        return profile if isinstance(profile, dict) else None

    @classmethod
    def profileForInstaller_(cls, installer):
        """The name of the profile whose "InstallerNames" list names the
        installer's file (ignoring case), or None."""
        base = os.path.basename(installer).lower()
        for name in cls.profileNames():
            profile = cls.profileNamed_(name) or {}
            names = profile.get("InstallerNames", [])
            if isinstance(names, list) and base in (str(n).lower() for n in names):
                return name
        return None
