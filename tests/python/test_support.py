"""The product's other Python classes: command lines and paths, the
configuration, the environment, the detectors, profiles and installers,
and the two set-up scripts the application runs."""

import json
import os
import plistlib
import subprocess
import unittest

import hwutils
from bottles import BottleManagement
from config import HearthwayConfig
from detectors import CDDetector
from engine import Engine, InstallTask
from envsetup import HWSetup
from hwtest import ProductTestCase
from hwutils import HWUtils
from profiles import R7Profiles

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
RESOURCES = os.path.join(ROOT, "application", "bundle", "Contents", "Resources")
HW_ROOT = os.path.join(ROOT, "application", "bundle", "Contents", "SharedSupport", "quillet")


class HWUtilsTest(unittest.TestCase):

    def test_command_lines_are_split_into_words_without_evaluation(self):
        cases = [
            ("", []),
            (None, []),
            ("notepad.exe", ["notepad.exe"]),
            ("  wine   setup.exe  /S ", ["wine", "setup.exe", "/S"]),
            ('"C:\\\\Program Files\\\\App\\\\app.exe" --flag', ["C:\\Program Files\\App\\app.exe", "--flag"]),
            ("'it''s' a\\ b", ["its", "a b"]),
            ("echo $HOME `id` $(id) a;b a|b > out # no comment",
             ["echo", "$HOME", "`id`", "$(id)", "a;b", "a|b", ">", "out", "#", "no", "comment"]),
            ("\"\" ''", ["", ""]),
        ]
        for line, words in cases:
            with self.subTest(line=line):
                self.assertEqual(HWUtils.cmdLineToArgv_(line), words)
        for line in ['"unbalanced', "it's"]:
            with self.subTest(line=line), self.assertRaises(ValueError):
                HWUtils.cmdLineToArgv_(line)

    def test_dirname_answers_the_folder(self):
        cases = [("/a/b/c.exe", "/a/b"), ("/a/b/", "/a"), ("/a", "/"), ("/", "/"), ("//", "/"),
                 ("c.exe", ""), ("", ""), ("rel/dir/x", "rel/dir")]
        for path, folder in cases:
            with self.subTest(path=path):
                self.assertEqual(HWUtils.dirname_(path), folder)


class ConfigAndEnvironmentTest(ProductTestCase):

    def test_report_wine_usage_is_stored_in_the_configuration(self):
        path = os.path.join(self.home, "Library", "Application Support", "Quillet Pro", "Configuration.plist")
        settings = HearthwayConfig.hearthwayConfigSettings()
        self.assertIs(settings.valueForKey_("ReportWineUsage"), False)
        HearthwayConfig.setReportWineUsage_(True)
        self.assertIs(settings.valueForKey_("ReportWineUsage"), True)
        with open(path, "rb") as f:
            self.assertEqual(plistlib.load(f), {"ReportWineUsage": True})
        settings.setValue_forKey_(0, "ReportWineUsage")
        self.assertIs(HearthwayConfig.hearthwayConfigSettings().valueForKey_("ReportWineUsage"), False)
        for stored in (b"garbage", plistlib.dumps({"ReportWineUsage": "yes"})):
            with self.subTest(stored=stored):
                with open(path, "wb") as f:
                    f.write(stored)
                self.assertIs(settings.valueForKey_("ReportWineUsage"), False)

    def test_environment_changes_reach_the_programs_started_afterwards(self):
        def child_sees(name):
            out = subprocess.run(["/usr/bin/env"], capture_output=True, check=True).stdout.decode()
            return [line for line in out.splitlines() if line.startswith(name + "=")]
        HWSetup.setEnvValue_forKey_("a value; with $ signs", "HW_TEST_VARIABLE")
        self.addCleanup(os.environ.pop, "HW_TEST_VARIABLE", None)
        self.assertEqual(child_sees("HW_TEST_VARIABLE"), ["HW_TEST_VARIABLE=a value; with $ signs"])
        HWSetup.unsetEnvValueForKey_("HW_TEST_VARIABLE")
        HWSetup.unsetEnvValueForKey_("HW_TEST_VARIABLE")
        self.assertEqual(child_sees("HW_TEST_VARIABLE"), [])
        for key in ("", "A=B", "A\0B", None):
            with self.subTest(key=key), self.assertRaises(ValueError):
                HWSetup.setEnvValue_forKey_("x", key)


class DetectorsAndProfilesTest(ProductTestCase):

    def test_discs_holding_an_installer_are_found(self):
        self.write("media/me/GAME_DISC/AUTORUN.INF")
        self.write("media/me/GAME_DISC/setup.exe")
        self.write("media/me/Installer/Setup.EXE")
        self.write("media/me/Photos/img.jpg")
        self.write("media/me/a-file")
        self.write("run-media/me/Other/autorun.inf")
        discs = CDDetector.discsInFolders_([self.path("media/me"), self.path("missing"), self.path("run-media/me")])
        self.assertEqual([(d["label"], os.path.basename(d["installer"])) for d in discs],
                         [("GAME_DISC", "AUTORUN.INF"), ("Installer", "Setup.EXE"), ("Other", "autorun.inf")])

    def test_profiles_are_read_by_name_and_chosen_for_an_installer(self):
        root = self.make_dir("root")
        self.addCleanup(setattr, hwutils, "HW_ROOT", hwutils.HW_ROOT)
        hwutils.HW_ROOT = None
        self.assertEqual((R7Profiles.profileNames(), R7Profiles.profileNamed_("Editor")), ([], None))
        hwutils.HW_ROOT = root
        self.assertEqual(R7Profiles.profileNames(), [])
        editor = {"InstallerNames": ["EditorSetup.exe"], "InstallerArguments": ["/S", "/D=C:\\Editor"]}
        self.write("root/share/profiles/Editor.plist", plistlib.dumps(editor))
        self.write("root/share/profiles/Broken.plist", b"broken")
        self.write("root/share/profiles/.hidden.plist", plistlib.dumps(editor))
        self.write("root/share/profiles/notes.txt")
        self.write("secret.plist", plistlib.dumps({"secret": True}))
        self.assertEqual(R7Profiles.profileNames(), ["Broken", "Editor"])
        self.assertEqual(R7Profiles.profileNamed_("Editor"), editor)
        for name in ("Broken", "Missing", "../../secret", ".hidden", ""):
            with self.subTest(name=name):
                self.assertIsNone(R7Profiles.profileNamed_(name))
        self.assertEqual(R7Profiles.profileForInstaller_("/mnt/disc/editorsetup.EXE"), "Editor")
        self.assertEqual(Engine.installPlanForInstaller_("/mnt/disc/editorsetup.exe"),
                         {"profile": "Editor", "arguments": ["/S", "/D=C:\\Editor"]})
        self.assertEqual(Engine.installPlanForInstaller_("other.exe"), {"profile": None, "arguments": []})


class InstallTaskTest(ProductTestCase):

    def test_an_installer_runs_as_an_argument_vector_in_its_bottle(self):
        os.environ["HW_BOTTLE_PATH"] = self.path("bottles")
        self.assertEqual(BottleManagement.createBottle_("Apps"), [True, ""])
        self.assertIsNone(InstallTask.alloc().initWithBottle_installer_arguments_("Missing", "x.exe", []))
        task = InstallTask.alloc().initWithBottle_installer_arguments_(
            "Apps", "/discs/My Setup.exe", ["/D=C:\\Program Files\\x", "$(id); rm -rf ~", 3])
        self.assertEqual(task.argv(), ["wine", "/discs/My Setup.exe", "/D=C:\\Program Files\\x",
                                       "$(id); rm -rf ~", "3"])
        self.assertFalse(task.start())  # no wine here
        self.assertIsNone(task.exitStatus())
        # A stand-in wine that records what it was given.
        wine_dir = self.make_dir("fake-wine")
        record = self.path("record.json")
        with open(os.path.join(wine_dir, "wine"), "w") as f:
            f.write("#!/usr/bin/python3 -I\nimport json, os, sys\n"
                    "json.dump({'argv': sys.argv[1:], 'prefix': os.environ.get('WINEPREFIX')}, "
                    "open(%r, 'w'))\n" % record)
        os.chmod(os.path.join(wine_dir, "wine"), 0o755)
        os.environ["HW_WINE_PATH"] = wine_dir
        self.assertTrue(task.start())
        self.assertEqual(task.waitUntilExit_(60), 0)
        self.assertFalse(task.isRunning())
        with open(record) as f:
            self.assertEqual(json.load(f), {"argv": task.argv()[1:],
                                            "prefix": os.path.join(self.path("bottles"), "Apps")})


SCRIPT_DRIVER = r"""
import json, os, runpy, sys
stub, resources, lib, preset_root = sys.argv[1:5]
sys.dont_write_bytecode = True
sys.path.insert(0, stub)
sys.argv = [os.path.join(resources, "libhwsetup.py")]
if preset_root:
    # As the host does: the modules on the path, hwutils imported and its
    # root set, then both scripts in the main module, named by their file
    # names alone.
    sys.path.insert(1, lib)
    import hwutils
    hwutils.HW_ROOT = preset_root
    main = sys.modules["__main__"].__dict__
    for script in ("libhwsetupbase.py", "libhwsetup.py"):
        main["__file__"] = script
        with open(os.path.join(resources, script)) as f:
            exec(compile(f.read(), script, "exec"), main)
else:
    runpy.run_path(os.path.join(resources, "libhwsetup.py"), run_name="__main__")
import hwbridge, hwutils, logging
logging.getLogger("quillet.test").warning("a warning")
logging.getLogger("quillet.test").info("some news")
names = [n for n in hwbridge._classes]
json.dump({"root": hwutils.HW_ROOT, "classes": names, "logged": hwbridge.logged}, sys.stdout)
"""

APPLICATION_CLASSES = ["BottleQuery", "BottleManagement", "HWSetup", "HearthwayConfig", "AppDetector",
                       "CDDetector", "R7Profiles", "InstallTask", "Engine", "HWUtils", "HWMenu",
                       "BottleWrapperBase", "BottleWrapper"]


class SetupScriptsTest(ProductTestCase):

    def run_scripts(self, preset_root, env=None, succeeds=True):
        child_env = dict(os.environ, **(env or {}))
        done = subprocess.run(["/usr/bin/python3", "-I", "-c", SCRIPT_DRIVER, os.path.join(HERE, "stub"),
                               RESOURCES, os.path.join(HW_ROOT, "lib", "python"), preset_root],
                              capture_output=True, env=child_env, timeout=120)
        if not succeeds:
            self.assertNotEqual(done.returncode, 0)
            return done.stderr.decode()
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        return json.loads(done.stdout)

    def test_a_root_that_is_no_folder_fails_the_base_script(self):
        missing = self.path("no-such-root")
        self.assertIn("the product's root %s is not a folder" % missing,
                      self.run_scripts(missing, succeeds=False))

    def test_scripts_define_every_class_the_application_looks_up(self):
        for preset_root in (HW_ROOT, ""):
            with self.subTest(run="by the host" if preset_root else "on their own"):
                result = self.run_scripts(preset_root, {"HW_LOG": "1"})
                self.assertEqual(os.path.realpath(result["root"]), os.path.realpath(HW_ROOT))
                for name in APPLICATION_CLASSES:
                    self.assertIn(name, result["classes"])
                logged = [tuple(entry) for entry in result["logged"]]
                self.assertIn(("log", "quillet.test: a warning\n"), logged)
                self.assertIn(("HWLog", "quillet.test: some news\n"), logged)
                self.assertIn(("HWLog", "quillet.setup: Loaded the product's classes.\n"), logged)

    def test_news_is_logged_only_when_asked_for(self):
        result = self.run_scripts(HW_ROOT)
        self.assertEqual([tuple(entry) for entry in result["logged"]], [("log", "quillet.test: a warning\n")])

    def test_scripts_start_with_debians_isolated_interpreter(self):
        for script in ("libhwsetupbase.py", "libhwsetup.py"):
            with self.subTest(script=script), open(os.path.join(RESOURCES, script)) as f:
                self.assertEqual(f.readline(), "#!/usr/bin/python3 -I\n")


if __name__ == "__main__":
    unittest.main()
