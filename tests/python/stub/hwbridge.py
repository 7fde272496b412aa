"""A stand-in for the application's built-in bridge module, for running the
product's Python side under a plain interpreter.

HWObject behaves as the bridge's does: subclasses register by class name
(the last definition wins), alloc() makes an instance without running
__init__, and key-value coding reads attributes (calling bound methods) and
writes through set<Key>_ when there is one. The module functions record
what they are given; create() answers a stand-in of the object asked for."""

import os
import shlex

_classes = {}

# What the product logged: (function name, text).
logged = []

# What create() was asked to make: (class name, initialiser, arguments).
created = []


class HWObject:

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        _classes[cls.__name__] = cls

    @classmethod
    def alloc(cls):
        return cls.__new__(cls)

    def init(self):
        return self

    def valueForKey_(self, key):
        value = getattr(self, key)
        if callable(value) and hasattr(value, "__self__"):
            value = value()
        return value

    def setValue_forKey_(self, value, key):
        setter = getattr(self, "set" + key[:1].upper() + key[1:] + "_", None)
        if callable(setter):
            setter(value)
        else:
            setattr(self, key, value)


class CreatedObject:
    """What create() answers: a stand-in of the C++ object, telling how it
    was made."""

    def __init__(self, class_name, initializer, args):
        self.className = class_name
        self.initializer = initializer
        self.args = args


def create(class_name, initializer, *args):
    created.append((class_name, initializer, args))
    return CreatedObject(class_name, initializer, args)


def lookUpClass(name):
    return _classes.get(name)


class PlatformError(Exception):

    def __init__(self, name, reason):
        super().__init__(name, reason)
        self.name = name
        self.reason = reason


def log(text):
    logged.append(("log", text))


def HWLog(text):
    if any(v in os.environ for v in ("HW_LOG", "HW_DEBUGMSG", "DEBUG")):
        logged.append(("HWLog", text))


def sharedCollection():
    return None


def applicationDelegate():
    return None


def stringQuotedForBash(s):
    return "'" + s.replace("'", "'\\''") + "'"


def componentsOfCommandLine(s):
    return shlex.split(s)


def getDisplayStringForPath(path):
    return os.path.basename(path)


def mainBundleResourcePath():
    return None


def mainBundleSharedSupportPath():
    return None
