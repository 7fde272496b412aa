"""Runs one test file of the product's Python side under Debian's
interpreter in isolated mode (/usr/bin/python3 -I run_tests.py FILE):
puts the stand-in bridge module, the bundle's modules and this folder on
the path, then runs the file's tests with unittest."""

import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LIB = os.path.join(ROOT, "application", "bundle", "Contents", "SharedSupport", "quillet", "lib", "python")


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: run_tests.py TEST_FILE")
    # No compiled files beside the bundle's modules or the tests.
    sys.dont_write_bytecode = True
    sys.path[:0] = [os.path.join(HERE, "stub"), LIB, HERE]
    path = os.path.abspath(argv[1])
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    spec.loader.exec_module(module)
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main(sys.argv)
