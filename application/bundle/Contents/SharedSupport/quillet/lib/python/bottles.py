"""Bottles: the Windows environments that wine runs programs in.

A bottle is a folder of the bottle directory (`HW_BOTTLE_PATH`, else the
product's "Bottles" folder in the user's application-support folder); its
name is the folder's name and the folder is its wine prefix. Games bottles
live in the hidden sub-folder ".games" of the bottle directory, so that a
games bottle and an ordinary bottle may share a name. Managed bottles are
the folders of the directories listed in `HW_MANAGED_BOTTLE_PATH`
(":"-separated); they are never deleted here. The default bottle's name is
kept in the file ".default_bottle" of the bottle directory, and each bottle
keeps its display name and flags in "bottle.plist" inside its folder.
"""

import logging
import os
import plistlib
import shutil
import stat

import hwbridge
import hwutils
import winetools
from detectors import AppDetector

log = logging.getLogger("quillet.bottles")

GAMES_FOLDER = ".games"
DEFAULT_RECORD = ".default_bottle"
SETTINGS_FILE = "bottle.plist"
SETTINGS_DEFAULTS = {"can_run_commands": True, "up_to_date": True}

# How long a bottle's programs get to end once told to.
QUIT_WAIT_SECONDS = 15
# Making a prefix runs wine's whole first start.
WINEBOOT_SECONDS = 600
WINESERVER_WAIT_SECONDS = 120
EJECT_SECONDS = 60


def bottle_dir():
    path = os.environ.get("HW_BOTTLE_PATH")
    if path:
        return path
    return os.path.join(hwutils.app_support_dir(), "Bottles")


def games_dir():
    return os.path.join(bottle_dir(), GAMES_FOLDER)


def managed_dirs():
    value = os.environ.get("HW_MANAGED_BOTTLE_PATH", "")
    return [part for part in value.split(":") if part]


def _bottle_names(folder):
    try:
        entries = os.listdir(folder)
    except OSError:
        return []
    # A bottle may be a link to a folder elsewhere; anything else that is
    # not a folder is not a bottle.
    return [name for name in entries
            if hwutils.is_valid_name(name) and os.path.isdir(os.path.join(folder, name))]


def _read_default():
    try:
        with open(os.path.join(bottle_dir(), DEFAULT_RECORD), encoding="utf-8") as f:
            name = f.read().strip("\n")
    except (OSError, UnicodeDecodeError):
        return ""
    return name if hwutils.is_valid_name(name) else ""


def _write_default(name):
    folder = bottle_dir()
    path = os.path.join(folder, DEFAULT_RECORD)
    if name:
        os.makedirs(folder, exist_ok=True)
        hwutils.write_file_atomically(path, (name + "\n").encode("utf-8"))
    else:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass


def read_settings(prefix):
    settings = dict(SETTINGS_DEFAULTS)
    try:
        with open(os.path.join(prefix, SETTINGS_FILE), "rb") as f:
            stored = plistlib.load(f)
    except FileNotFoundError:
        return settings
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        log.warning("Ignoring the unreadable bottle settings in %s: %s", prefix, e)
        return settings
    if isinstance(stored, dict):
        if isinstance(stored.get("display_name"), str):
            settings["display_name"] = stored["display_name"]
        for key in SETTINGS_DEFAULTS:
            if isinstance(stored.get(key), bool):
                settings[key] = stored[key]
    return settings


def write_settings(prefix, settings):
    hwutils.write_file_atomically(os.path.join(prefix, SETTINGS_FILE), plistlib.dumps(settings))


class BottleQuery(hwbridge.HWObject):
    """The names of the bottles there are (the application orders them)."""

    @classmethod
    def defaultBottle(cls):
        return _read_default()

    @classmethod
    def bottles(cls):
        names = set(_bottle_names(bottle_dir()))
        for folder in managed_dirs():
            names.update(_bottle_names(folder))
        return sorted(names)

    @classmethod
    def gamesBottles(cls):
        return sorted(_bottle_names(games_dir()))


class BottleWrapperBase(hwbridge.HWObject):
    """A games bottle; the base of every bottle object.

    Made with alloc().initWithName_(name), which answers None when there is
    no such bottle. The application reads its keys by key-value coding."""

    # The "needs_import" key: true marks a games bottle for the
    # application.
    IMPORTS = True

    @classmethod
    def namespace_dir(cls):
        return games_dir()

    @classmethod
    def locate(cls, name):
        """(folder, managed) of the bottle named `name`, or (None, False)."""
        path = os.path.join(cls.namespace_dir(), name)
        return (path, False) if os.path.isdir(path) else (None, False)

    def initWithName_(self, name):
        if not hwutils.is_valid_name(name):
            return None
        folder, managed = self.locate(name)
        if folder is None:
            return None
        self.name = name
        self.wine_prefix = folder
        self.is_managed = managed
        self._settings = read_settings(folder)
        self._shutdown_pending = False
        self.control_panel_applets = []
        self.installed_applications = []
        self.load_state = {}
        return self

    def __repr__(self):
        return "<%s %r>" % (type(self).__name__, getattr(self, "name", None))

    # Keys -----------------------------------------------------------------

    @property
    def needs_import(self):
        return self.IMPORTS

    @property
    def display_name(self):
        return self._settings.get("display_name") or self.name

    def setDisplay_name_(self, value):
        self._settings["display_name"] = str(value)
        write_settings(self.wine_prefix, self._settings)

    @property
    def is_default(self):
        return False

    def setIs_default_(self, value):
        if value:
            log.warning("A games bottle cannot be the default bottle (%s).", self.name)

    @property
    def up_to_date(self):
        return self._settings["up_to_date"]

    @property
    def can_run_commands(self):
        return self._settings["can_run_commands"]

    @property
    def system_drive(self):
        return os.path.join(self.wine_prefix, "drive_c")

    # Shut-down ------------------------------------------------------------

    def quit(self):
        """Tells the bottle's programs to end and waits for them (bounded).
        Answers True when none remains."""
        self._shutdown_pending = True
        server = winetools.tool("wineserver")
        if server is None or not os.path.isdir(self.wine_prefix):
            self._shutdown_pending = False
            return True
        status, output = winetools.run([server, "-k"], winetools.environment(self.wine_prefix),
                                       QUIT_WAIT_SECONDS)
        if status not in (0, None) and output.strip():
            log.info("wineserver -k for %s: %s", self.name, output.strip())
        remaining = winetools.wait_for_end(self.wine_prefix, QUIT_WAIT_SECONDS)
        if remaining:
            log.warning("Bottle %s still has wine processes %s.", self.name, remaining)
            return False
        self._shutdown_pending = False
        return True

    def forceQuit(self):
        """Kills the bottle's programs and its wineserver."""
        server = winetools.tool("wineserver")
        if server is not None and os.path.isdir(self.wine_prefix):
            winetools.run([server, "-k9"], winetools.environment(self.wine_prefix), QUIT_WAIT_SECONDS)
        winetools.kill_remaining(self.wine_prefix)
        remaining = winetools.wait_for_end(self.wine_prefix, QUIT_WAIT_SECONDS)
        self._shutdown_pending = False
        return not remaining

    def cancelShutdown(self):
        self._shutdown_pending = False

    def shutdownPending(self):
        return self._shutdown_pending

    # Loaders: cheap, and never failing on a fresh prefix --------------------

    def preLoadControlPanelInfo(self):
        self.load_state["control_panel"] = "loading"

    def loadControlPanelInfo(self):
        system32 = os.path.join(self.system_drive, "windows", "system32")
        try:
            names = os.listdir(system32)
        except OSError:
            names = []
        self.control_panel_applets = sorted(
            (n for n in names if n.lower().endswith(".cpl")), key=str.lower)

    def postLoadControlPanelInfo(self):
        self.load_state["control_panel"] = "loaded"

    def preLoadInstalledApplications(self):
        self.load_state["applications"] = "loading"

    def loadInstalledApplications(self):
        self.installed_applications = AppDetector.installedApplicationsInPrefix_(self.wine_prefix)

    def postLoadInstalledApplications(self):
        self.load_state["applications"] = "loaded"


class BottleWrapper(BottleWrapperBase):
    """An ordinary bottle: of the bottle directory, or a managed one."""

    IMPORTS = False

    @classmethod
    def namespace_dir(cls):
        return bottle_dir()

    @classmethod
    def locate(cls, name):
        path = os.path.join(bottle_dir(), name)
        if os.path.isdir(path):
            return path, False
        for folder in managed_dirs():
            path = os.path.join(folder, name)
            if os.path.isdir(path):
                return path, True
        return None, False

    @property
    def is_default(self):
        return BottleQuery.defaultBottle() == self.name

    def setIs_default_(self, value):
        BottleManagement.setBottle_isDefault_(self.name, bool(value))


def _bottle_of(bottle):
    """(class, name) of a bottle argument: a bottle object, or the name of
    an ordinary bottle."""
    if isinstance(bottle, BottleWrapperBase):
        return type(bottle), getattr(bottle, "name", None)
    return BottleWrapper, bottle


class BottleManagement(hwbridge.HWObject):
    """Making, deleting and changing bottles."""

    @classmethod
    def setBottle_isDefault_(cls, bottle, flag):
        kind, name = _bottle_of(bottle)
        if not hwutils.is_valid_name(name) or not issubclass(kind, BottleWrapper):
            return
        if flag:
            _write_default(name)
        elif _read_default() == name:
            _write_default("")

    @classmethod
    def createBottle_(cls, name):
        return cls._create(BottleWrapper, name)

    @classmethod
    def createGamesBottle_(cls, name):
        return cls._create(BottleWrapperBase, name)

    @classmethod
    def _create(cls, kind, name):
        if not hwutils.is_valid_name(name):
            return [False, 'The name "%s" cannot be used for a bottle.' % name]
        folder = kind.namespace_dir()
        if kind.locate(name)[0] is not None:
            return [False, 'A bottle named "%s" already exists.' % name]
        prefix = os.path.join(folder, name)
        try:
            os.makedirs(folder, exist_ok=True)
            os.mkdir(prefix)
        except FileExistsError:
            return [False, 'A bottle named "%s" already exists.' % name]
        except OSError as e:
            return [False, 'The bottle "%s" could not be made: %s' % (name, e.strerror)]
        try:
            write_settings(prefix, {"display_name": name, **SETTINGS_DEFAULTS})
            error = cls._initialise_prefix(prefix)
            if error is None:
                os.makedirs(os.path.join(prefix, "drive_c"), exist_ok=True)
        except OSError as e:
            error = e.strerror
        if error is not None:
            _remove_entry(folder, name)
            return [False, 'The bottle "%s" could not be made: %s' % (name, error)]
        log.info("Made the bottle %s in %s.", name, prefix)
        return [True, ""]

    @classmethod
    def _initialise_prefix(cls, prefix):
        """Runs wine's first start in the new prefix when wine is installed.
        Answers None, or the error text."""
        wineboot = winetools.tool("wineboot")
        if wineboot is None:
            return None
        server = winetools.tool("wineserver")
        # No DISPLAY: the first start opens no window.
        env = winetools.environment(prefix, display=False)
        status, output = winetools.run([wineboot, "-i"], env, WINEBOOT_SECONDS)
        if status is None or status != 0:
            if server is not None:
                winetools.run([server, "-k"], env, QUIT_WAIT_SECONDS)
            last = output.strip().splitlines()[-1:] or ["status %s" % status]
            return "wineboot failed: " + last[0]
        if server is not None:
            winetools.run([server, "-w"], env, WINESERVER_WAIT_SECONDS)
        return None

    @classmethod
    def deleteBottle_(cls, bottle):
        kind, name = _bottle_of(bottle)
        if not hwutils.is_valid_name(name):
            return [False, 'The name "%s" cannot be the name of a bottle.' % (name,)]
        folder = kind.namespace_dir()
        entry = os.path.join(folder, name)
        try:
            mode = os.lstat(entry).st_mode
        except OSError:
            mode = None
        if mode is None or not (stat.S_ISDIR(mode) or stat.S_ISLNK(mode)):
            if kind.locate(name)[1]:
                return [False, 'The bottle "%s" is managed and cannot be deleted.' % name]
            return [False, 'There is no bottle named "%s".' % name]
        if winetools.prefix_processes(entry):
            running = kind.alloc().initWithName_(name)
            if running is not None:
                running.forceQuit()
        error = _remove_entry(folder, name)
        if error is not None:
            return [False, 'The bottle "%s" could not be deleted: %s' % (name, error)]
        if issubclass(kind, BottleWrapper) and _read_default() == name:
            _write_default("")
        log.info("Deleted the bottle %s.", name)
        return [True, ""]

    @classmethod
    def wineEjectForBottle_(cls, bottle):
        kind, name = _bottle_of(bottle)
        wine = winetools.tool("wine")
        if wine is None or not hwutils.is_valid_name(name):
            return False
        prefix = kind.locate(name)[0]
        if prefix is None:
            return False
        status, output = winetools.run([wine, "eject"], winetools.environment(prefix), EJECT_SECONDS)
        if status != 0:
            log.warning("wine eject in %s failed: %s", name, output.strip())
        return status == 0


def _remove_entry(folder, name):
    """Removes the entry `name` of `folder`: a link is unlinked, never
    followed; a folder is removed with everything in it, links inside it
    unlinked and never followed. Answers None, or the error text."""
    if not shutil.rmtree.avoids_symlink_attacks:
        return "this system cannot remove folders safely"
    try:
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as e:
        return e.strerror
    try:
        mode = os.lstat(name, dir_fd=fd).st_mode
        if stat.S_ISDIR(mode):
            shutil.rmtree(name, dir_fd=fd)
        else:
            os.unlink(name, dir_fd=fd)
    except OSError as e:
        return e.strerror
    finally:
        os.close(fd)
    return None
