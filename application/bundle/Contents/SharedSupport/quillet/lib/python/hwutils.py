"""Small utilities shared by the product's Python modules.

The host sets `HW_ROOT` (the product's root folder inside the application
bundle) right after importing this module, before the set-up scripts run.
"""

import os
import shlex
import tempfile

import hwbridge

# The product's root folder (<bundle>/Contents/SharedSupport/quillet); None
# until the host, or a set-up script run on its own, fills it in.
HW_ROOT = None

# The product's display name: the name of its application-support folder.
PRODUCT_NAME = "Quillet Pro"


def app_support_dir():
    """The product's folder in the user's application-support folder."""
    return os.path.join(os.path.expanduser("~/Library/Application Support"), PRODUCT_NAME)


def is_valid_name(name):
    """True when `name` can be one component of a path: a bottle's or a
    profile's name never climbs out of the folder it names an entry of,
    and never names a hidden entry (those belong to the product)."""
    return (isinstance(name, str) and name != "" and not name.startswith(".")
            and "/" not in name and "\0" not in name)


def write_file_atomically(path, data):
    """Writes `data` (bytes) to `path` through a new file beside it, so that
    a reader sees the old contents or the new, never a part."""
    folder, base = os.path.split(path)
    fd, temp = tempfile.mkstemp(prefix="." + base + ".", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


class HWUtils(hwbridge.HWObject):
    """Command-line and path helpers for the application."""

    @classmethod
    def cmdLineToArgv_(cls, line):
        """Splits a command line into its words as a shell would, with
        quotes and backslashes, but evaluates nothing: variables, command
        substitutions and operators stay literal text of the words.
        An unbalanced quote raises ValueError."""
        if line is None:
            return []
        return shlex.split(line, comments=False, posix=True)

    @classmethod
    def dirname_(cls, path):
        """The folder holding `path` ("/a/b/" → "/a"; "/" stays "/")."""
        stripped = path.rstrip("/")
        if stripped == "":
            return "/" if path.startswith("/") else ""
        return os.path.dirname(stripped)
