"""Finding what there is to run: a bottle's installed programs and the
installer discs that are mounted."""

import os

import hwbridge

# Where wine keeps a prefix's Start Menu folders, relative to its drive_c.
_COMMON_START_MENU = ("ProgramData", "Microsoft", "Windows", "Start Menu")
_USER_START_MENUS = (("AppData", "Roaming", "Microsoft", "Windows", "Start Menu"), ("Start Menu",))

# A disc holding one of these (any case) at its top is an installer disc.
_INSTALLER_FILES = ("autorun.inf", "setup.exe")


def _start_menu_folders(prefix):
    drive = os.path.join(prefix, "drive_c")
    folders = [os.path.join(drive, *_COMMON_START_MENU)]
    users = os.path.join(drive, "users")
    try:
        names = sorted(os.listdir(users))
    except OSError:
        names = []
    for user in names:
        home = os.path.join(users, user)
        if os.path.islink(home):
            continue
        folders.extend(os.path.join(home, *parts) for parts in _USER_START_MENUS)
    return [f for f in folders if os.path.isdir(f) and not os.path.islink(f)]


class AppDetector(hwbridge.HWObject):
    """The programs installed in a bottle, found from its Start Menu."""

    @classmethod
    def installedApplicationsInPrefix_(cls, prefix):
        """One dictionary per shortcut (.lnk) of the prefix's Start Menu
        folders: "name" (the shortcut's name), "path" (the .lnk file) and
        "folder" (its sub-folder of the Start Menu, "" at the top); by name.
        Links are not followed: a prefix's user folders point into $HOME."""
        found = []
        for menu in _start_menu_folders(prefix):
            for folder, dirs, files in os.walk(menu):
                dirs.sort()
                relative = os.path.relpath(folder, menu)
                for file in sorted(files):
                    if file.lower().endswith(".lnk"):
                        found.append({"name": file[:-4], "path": os.path.join(folder, file),
                                      "folder": "" if relative == "." else relative})
        found.sort(key=lambda app: (app["name"].lower(), app["path"]))
        return found


def media_folders():
    """Where the system mounts removable volumes for this user."""
    user = os.environ.get("USER") or os.environ.get("LOGNAME") or ""
    folders = []
    if user and "/" not in user:
        folders += [os.path.join("/media", user), os.path.join("/run/media", user)]
    return folders


class CDDetector(hwbridge.HWObject):
    """The mounted installer discs."""

    @classmethod
    def mountedDiscs(cls):
        return cls.discsInFolders_(media_folders())

    @classmethod
    def discsInFolders_(cls, folders):
        """One dictionary per volume of `folders` holding an installer:
        "path", "label" (the volume's folder name) and "installer" (the
        autorun.inf or setup.exe found, autorun.inf first)."""
        discs = []
        for media in folders:
            try:
                volumes = sorted(os.listdir(media))
            except OSError:
                continue
            for label in volumes:
                path = os.path.join(media, label)
                try:
                    names = {n.lower(): n for n in os.listdir(path)}
                except OSError:
                    continue
                for wanted in _INSTALLER_FILES:
                    if wanted in names:
                        discs.append({"path": path, "label": label,
                                      "installer": os.path.join(path, names[wanted])})
                        break
        return discs
