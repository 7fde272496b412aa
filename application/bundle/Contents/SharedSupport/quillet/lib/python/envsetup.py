"""The process environment, which everything the application starts
inherits."""

import os

import hwbridge


def _check_name(key):
    if not isinstance(key, str) or key == "" or "=" in key or "\0" in key:
        raise ValueError("not an environment variable name: %r" % (key,))


class HWSetup(hwbridge.HWObject):

    @classmethod
    def setEnvValue_forKey_(cls, value, key):
        _check_name(key)
        if value is None:
            os.environ.pop(key, None)
        else:
            os.environ[key] = str(value)

    @classmethod
    def unsetEnvValueForKey_(cls, key):
        _check_name(key)
        os.environ.pop(key, None)
