"""Bottles without wine: where they are, what they answer, and making and
deleting them safely."""

import os
import plistlib
import unittest

from bottles import BottleManagement, BottleQuery, BottleWrapper, BottleWrapperBase
from hwtest import ProductTestCase

# Each would name a folder the test makes outside the bottles ("../escape",
# and an absolute path to it added by the test) or a hidden one inside.
BAD_NAMES = ["", ".", "..", ".hidden", ".games", "a/b", "../escape", "nul\0char", None, 7]


class BottleTestCase(ProductTestCase):

    def setUp(self):
        super().setUp()
        self.bottles = self.path("bottles")
        os.environ["HW_BOTTLE_PATH"] = self.bottles

    def create(self, name, games=False):
        answer = (BottleManagement.createGamesBottle_ if games else BottleManagement.createBottle_)(name)
        self.assertEqual(answer, [True, ""], name)


class ListingTest(BottleTestCase):

    def test_ordinary_and_games_bottles_of_one_name_are_both_listed(self):
        self.create("Office")
        self.create("Office", games=True)
        self.create("Games", games=True)
        self.assertEqual(BottleQuery.bottles(), ["Office"])
        self.assertEqual(BottleQuery.gamesBottles(), ["Games", "Office"])
        ordinary = BottleWrapper.alloc().initWithName_("Office")
        games = BottleWrapperBase.alloc().initWithName_("Office")
        self.assertNotEqual(ordinary.wine_prefix, games.wine_prefix)
        self.assertEqual(ordinary.valueForKey_("needs_import"), False)
        self.assertEqual(games.valueForKey_("needs_import"), True)
        self.assertIsNone(BottleWrapperBase.alloc().initWithName_("Missing"))
        self.assertIsNone(BottleWrapper.alloc().initWithName_("Games"))

    def test_only_visible_folders_are_bottles(self):
        self.make_dir("bottles", "b")
        self.make_dir("bottles", "A")
        self.make_dir("bottles", ".hidden")
        self.write("bottles/plain-file")
        self.make_dir("elsewhere", "linked")
        os.symlink(self.path("elsewhere", "linked"), self.path("bottles", "Linked"))
        os.symlink(self.path("nowhere"), self.path("bottles", "Dangling"))
        self.assertEqual(BottleQuery.bottles(), ["A", "Linked", "b"])
        self.assertEqual(BottleQuery.gamesBottles(), [])

    def test_bottle_directory_follows_the_environment(self):
        default = os.path.join(self.home, "Library", "Application Support", "Quillet Pro", "Bottles")
        cases = [(None, default), ("", default), (self.path("custom"), self.path("custom"))]
        for index, (value, expected) in enumerate(cases):
            with self.subTest(HW_BOTTLE_PATH=value):
                if value is None:
                    os.environ.pop("HW_BOTTLE_PATH", None)
                else:
                    os.environ["HW_BOTTLE_PATH"] = value
                name = "In-%d" % index
                self.create(name)
                self.assertTrue(os.path.isdir(os.path.join(expected, name, "drive_c")))
                self.assertIn(name, BottleQuery.bottles())
                self.assertEqual(BottleWrapper.alloc().initWithName_(name).wine_prefix,
                                 os.path.join(expected, name))

    def test_managed_bottles_are_listed_after_the_bottle_directory_wins(self):
        self.create("Mine")
        self.make_dir("managed1", "Shared", settings={"up_to_date": False})
        self.make_dir("managed1", "Mine")
        self.make_dir("managed2", "Other")
        os.environ["HW_MANAGED_BOTTLE_PATH"] = "::%s:%s:" % (self.path("managed1"), self.path("managed2"))
        self.assertEqual(BottleQuery.bottles(), ["Mine", "Other", "Shared"])
        mine = BottleWrapper.alloc().initWithName_("Mine")
        shared = BottleWrapper.alloc().initWithName_("Shared")
        self.assertEqual((mine.valueForKey_("is_managed"), mine.wine_prefix),
                         (False, os.path.join(self.bottles, "Mine")))
        self.assertEqual((shared.valueForKey_("is_managed"), shared.valueForKey_("up_to_date")), (True, False))
        self.assertEqual(BottleManagement.deleteBottle_(shared)[0], False)
        self.assertEqual(BottleManagement.deleteBottle_("Other")[0], False)
        self.assertTrue(os.path.isdir(self.path("managed1", "Shared")))
        self.assertTrue(os.path.isdir(self.path("managed2", "Other")))
        self.assertEqual(BottleManagement.createBottle_("Other")[0], False)
        # The bottle directory's own "Mine" goes; the managed one stays.
        self.assertEqual(BottleManagement.deleteBottle_(mine), [True, ""])
        self.assertTrue(os.path.isdir(self.path("managed1", "Mine")))
        self.assertTrue(BottleWrapper.alloc().initWithName_("Mine").is_managed)


class KeysTest(BottleTestCase):

    def test_keys_answer_the_bottle_and_its_settings(self):
        self.create("Work")
        self.create("Play", games=True)
        self.make_dir("bottles", "Old", settings={"display_name": "Old Programs", "can_run_commands": False,
                                                  "up_to_date": "not a bool", "extra": 1})
        self.make_dir("bottles", "Broken")
        self.write("bottles/Broken/bottle.plist", b"not a property list")
        BottleManagement.setBottle_isDefault_("Work", True)
        work = os.path.join(self.bottles, "Work")
        play = os.path.join(self.bottles, ".games", "Play")
        old = os.path.join(self.bottles, "Old")
        broken = os.path.join(self.bottles, "Broken")
        cases = [
            (BottleWrapper, "Work", {"name": "Work", "display_name": "Work", "is_default": True,
                                     "needs_import": False, "is_managed": False, "up_to_date": True,
                                     "can_run_commands": True, "wine_prefix": work,
                                     "system_drive": os.path.join(work, "drive_c")}),
            (BottleWrapperBase, "Play", {"name": "Play", "is_default": False, "needs_import": True,
                                         "wine_prefix": play, "system_drive": os.path.join(play, "drive_c")}),
            (BottleWrapper, "Old", {"display_name": "Old Programs", "can_run_commands": False,
                                    "up_to_date": True, "is_default": False, "wine_prefix": old}),
            (BottleWrapper, "Broken", {"display_name": "Broken", "can_run_commands": True,
                                       "up_to_date": True, "wine_prefix": broken}),
        ]
        for kind, name, keys in cases:
            bottle = kind.alloc().initWithName_(name)
            for key, expected in keys.items():
                with self.subTest(bottle=name, key=key):
                    self.assertEqual(bottle.valueForKey_(key), expected)
        with self.assertRaises(AttributeError):
            BottleWrapper.alloc().initWithName_("Work").valueForKey_("no_such_key")

    def test_read_only_keys_refuse_writes_and_display_name_is_kept(self):
        self.create("Work")
        bottle = BottleWrapper.alloc().initWithName_("Work")
        for key in ("needs_import", "up_to_date", "can_run_commands", "system_drive"):
            with self.subTest(key=key), self.assertRaises(AttributeError):
                bottle.setValue_forKey_(False, key)
        bottle.setValue_forKey_("Work Programs", "display_name")
        self.assertEqual(BottleWrapper.alloc().initWithName_("Work").valueForKey_("display_name"),
                         "Work Programs")


class DefaultBottleTest(BottleTestCase):

    def test_default_record_follows_setting_and_deleting(self):
        self.create("A")
        self.create("B")
        self.create("A", games=True)
        self.assertEqual(BottleQuery.defaultBottle(), "")
        BottleManagement.setBottle_isDefault_("A", True)
        self.assertEqual(BottleQuery.defaultBottle(), "A")
        a, b = (BottleWrapper.alloc().initWithName_(n) for n in "AB")
        games_a = BottleWrapperBase.alloc().initWithName_("A")
        self.assertEqual((a.valueForKey_("is_default"), games_a.valueForKey_("is_default")), (True, False))
        # How the application moves the default: off the old one, onto the new.
        a.setValue_forKey_(False, "is_default")
        BottleManagement.setBottle_isDefault_("B", True)
        b.setValue_forKey_(True, "is_default")
        self.assertEqual(BottleQuery.defaultBottle(), "B")
        self.assertEqual((a.valueForKey_("is_default"), b.valueForKey_("is_default")), (False, True))
        # Clearing another bottle's flag leaves the record; a games bottle is never the default.
        BottleManagement.setBottle_isDefault_("A", False)
        BottleManagement.setBottle_isDefault_(games_a, True)
        games_a.setValue_forKey_(True, "is_default")
        self.assertEqual(BottleQuery.defaultBottle(), "B")
        # Deleting the games bottle of the default's name keeps the record; deleting the default clears it.
        self.assertEqual(BottleManagement.deleteBottle_(games_a), [True, ""])
        self.assertEqual(BottleQuery.defaultBottle(), "B")
        self.assertEqual(BottleManagement.deleteBottle_(b), [True, ""])
        self.assertEqual(BottleQuery.defaultBottle(), "")

    def test_a_record_naming_no_valid_bottle_name_is_no_default(self):
        for text in ["../x\n", ".hidden", "a/b", "\xff"]:
            with self.subTest(record=text):
                self.write("bottles/.default_bottle", text.encode("latin-1"))
                self.assertEqual(BottleQuery.defaultBottle(), "")


class NamesTest(BottleTestCase):

    def test_bad_names_never_become_paths(self):
        os.makedirs(self.bottles)
        self.make_dir("bottles", "Real")
        self.make_dir("bottles", ".games")
        self.make_dir("bottles", ".hidden")
        self.make_dir("escape", "drive_c")
        before = sorted(os.walk(self.tmp))
        for name in BAD_NAMES + [self.path("escape")]:
            with self.subTest(name=name):
                self.assertIsNone(BottleWrapper.alloc().initWithName_(name))
                self.assertIsNone(BottleWrapperBase.alloc().initWithName_(name))
                for call in (BottleManagement.createBottle_, BottleManagement.createGamesBottle_,
                             BottleManagement.deleteBottle_):
                    answer = call(name)
                    self.assertEqual(answer[0], False)
                    self.assertTrue(answer[1])
                BottleManagement.setBottle_isDefault_(name, True)
                self.assertFalse(BottleManagement.wineEjectForBottle_(name))
        self.assertEqual(sorted(os.walk(self.tmp)), before)
        self.assertEqual(BottleQuery.defaultBottle(), "")


class CreateAndDeleteTest(BottleTestCase):

    def test_create_without_wine_makes_the_layout(self):
        self.create("New Bottle")
        prefix = os.path.join(self.bottles, "New Bottle")
        self.assertEqual(sorted(os.listdir(prefix)), ["bottle.plist", "drive_c"])
        with open(os.path.join(prefix, "bottle.plist"), "rb") as f:
            self.assertEqual(plistlib.load(f), {"display_name": "New Bottle", "can_run_commands": True,
                                                "up_to_date": True})
        self.assertEqual(BottleManagement.createBottle_("New Bottle"),
                         [False, 'A bottle named "New Bottle" already exists.'])
        self.create("New Bottle", games=True)
        self.assertTrue(os.path.isdir(os.path.join(self.bottles, ".games", "New Bottle", "drive_c")))

    def test_create_reports_a_folder_it_cannot_make(self):
        self.write("bottles")  # a file where the bottle directory should be
        answer = BottleManagement.createBottle_("X")
        self.assertEqual(answer[0], False)
        self.assertIn('"X"', answer[1])

    def test_delete_removes_the_bottle_but_never_what_links_point_to(self):
        outside = self.make_dir("outside")
        keep = self.write("outside/keep.txt")
        self.create("Plain")
        self.create("Plain", games=True)
        self.create("Inner")
        os.symlink(outside, os.path.join(self.bottles, "Inner", "drive_c", "link-out"))
        os.symlink(keep, os.path.join(self.bottles, "Inner", "file-link"))
        os.symlink(outside, os.path.join(self.bottles, "Linked"))
        self.assertIn("Linked", BottleQuery.bottles())
        for bottle in ["Plain", BottleWrapper.alloc().initWithName_("Inner"), "Linked"]:
            with self.subTest(bottle=bottle):
                self.assertEqual(BottleManagement.deleteBottle_(bottle), [True, ""])
        self.assertEqual(os.listdir(self.bottles), [".games"])
        self.assertEqual(BottleQuery.gamesBottles(), ["Plain"])
        self.assertEqual(sorted(os.listdir(outside)), ["keep.txt"])
        with open(keep, "rb") as f:
            self.assertEqual(f.read(), b"x")

    def test_delete_answers_what_it_cannot_delete(self):
        self.write("bottles/a-file")
        self.make_dir("bottles", ".games")
        for bottle, reason in [("Missing", 'There is no bottle named "Missing".'),
                               ("a-file", 'There is no bottle named "a-file".'),
                               ("..", 'The name ".." cannot be the name of a bottle.')]:
            with self.subTest(bottle=bottle):
                self.assertEqual(BottleManagement.deleteBottle_(bottle), [False, reason])
        self.assertTrue(os.path.isfile(self.path("bottles", "a-file")))


class ShutdownAndLoadersTest(BottleTestCase):

    def test_without_wine_a_bottle_quits_at_once(self):
        self.create("Quiet")
        bottle = BottleWrapper.alloc().initWithName_("Quiet")
        self.assertIs(bottle.quit(), True)
        self.assertIs(bottle.forceQuit(), True)
        bottle.cancelShutdown()
        self.assertFalse(bottle.shutdownPending())
        self.assertFalse(BottleManagement.wineEjectForBottle_(bottle))

    def test_loaders_on_a_fresh_prefix_and_on_one_with_programs(self):
        self.create("Fresh")
        self.make_dir("bottles", "Bare")  # not even a drive_c
        for name in ("Fresh", "Bare"):
            bottle = BottleWrapper.alloc().initWithName_(name)
            for step in ("preLoadControlPanelInfo", "loadControlPanelInfo", "postLoadControlPanelInfo",
                         "preLoadInstalledApplications", "loadInstalledApplications",
                         "postLoadInstalledApplications"):
                getattr(bottle, step)()
            self.assertEqual((bottle.control_panel_applets, bottle.installed_applications), ([], []))
            self.assertEqual(bottle.load_state, {"control_panel": "loaded", "applications": "loaded"})
        drive = "bottles/Fresh/drive_c/"
        self.write(drive + "windows/system32/joy.cpl")
        self.write(drive + "windows/system32/Appwiz.CPL")
        self.write(drive + "windows/system32/kernel32.dll")
        self.write(drive + "ProgramData/Microsoft/Windows/Start Menu/Programs/Editor/Editor.lnk")
        self.write(drive + "users/me/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Game.LNK")
        self.write(drive + "users/me/AppData/Roaming/Microsoft/Windows/Start Menu/readme.txt")
        os.symlink(self.make_dir("home-elsewhere"), self.path(drive + "users/linked"))
        self.write("home-elsewhere/Start Menu/Outside.lnk")
        bottle = BottleWrapper.alloc().initWithName_("Fresh")
        bottle.loadControlPanelInfo()
        bottle.loadInstalledApplications()
        self.assertEqual(bottle.control_panel_applets, ["Appwiz.CPL", "joy.cpl"])
        self.assertEqual([(a["name"], a["folder"]) for a in bottle.installed_applications],
                         [("Editor", "Programs/Editor"), ("Game", "Programs")])


if __name__ == "__main__":
    unittest.main()
