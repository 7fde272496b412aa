"""Installing Windows programs into bottles.

An InstallTask runs one installer in one bottle as wine's argument vector
["wine", installer, arguments...] with the bottle's WINEPREFIX; the Engine
chooses the installer's arguments from its application profile. Nothing
runs until a task is started."""

import logging
import os
import subprocess

import hwbridge
import winetools
from bottles import BottleWrapper, BottleWrapperBase
from profiles import R7Profiles

log = logging.getLogger("quillet.engine")


def _prefix_of(bottle):
    if isinstance(bottle, BottleWrapperBase):
        return bottle.wine_prefix
    found = BottleWrapper.alloc().initWithName_(bottle)
    return found.wine_prefix if found is not None else None


class InstallTask(hwbridge.HWObject):
    """One installer run in one bottle."""

    def initWithBottle_installer_arguments_(self, bottle, installer, arguments):
        prefix = _prefix_of(bottle)
        if prefix is None or not isinstance(installer, str) or installer == "":
            return None
        self.prefix = prefix
        self.installer = installer
        self.arguments = [str(a) for a in (arguments or [])]
        self._child = None
        return self

    def argv(self):
        """The argument vector; "wine" stands for wine's path when it runs."""
        return ["wine", self.installer, *self.arguments]

    def start(self):
        """Starts the installer. Answers False when wine is not installed or
        it could not be started."""
        if self._child is not None:
            return True
        wine = winetools.tool("wine")
        if wine is None:
            log.warning("Cannot install %s: wine is not installed.", self.installer)
            return False
        argv = [wine] + self.argv()[1:]
        try:
            self._child = subprocess.Popen(argv, env=winetools.environment(self.prefix),
                                           stdin=subprocess.DEVNULL, start_new_session=True)
        except OSError as e:
            log.warning("Cannot start %s: %s", self.installer, e.strerror)
            return False
        log.info("Installing %s into %s (pid %d).", self.installer, self.prefix, self._child.pid)
        return True

    def isRunning(self):
        return self._child is not None and self._child.poll() is None

    def waitUntilExit_(self, timeout):
        """Waits at most `timeout` seconds; answers the exit status, or None
        while it still runs (or never started)."""
        if self._child is None:
            return None
        try:
            return self._child.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def exitStatus(self):
        return None if self._child is None else self._child.poll()


class Engine(hwbridge.HWObject):
    """Chooses how an installer is run, from the application profiles."""

    @classmethod
    def installPlanForInstaller_(cls, installer):
        """{"profile": the matching profile's name or None, "arguments": the
        installer's arguments from that profile}."""
        name = R7Profiles.profileForInstaller_(installer)
        profile = R7Profiles.profileNamed_(name) if name else None
        arguments = (profile or {}).get("InstallerArguments", [])
        if not isinstance(arguments, list):
            arguments = []
        return {"profile": name, "arguments": [str(a) for a in arguments]}

    @classmethod
    def installTaskForInstaller_inBottle_(cls, installer, bottle):
        plan = cls.installPlanForInstaller_(installer)
        return InstallTask.alloc().initWithBottle_installer_arguments_(
            bottle, os.fspath(installer), plan["arguments"])
