"""workflow_check.py's duties of the Windows job, on the real windows.yml: it
passes, and each change that would break a duty is reported.

    python3 workflow_check_test.py        (from anywhere)
"""
import copy
import pathlib
import sys
import unittest

import yaml

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import workflow_check  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
WORKFLOW = yaml.safe_load((SOURCE / ".github/workflows/windows.yml").read_text())
VARIABLE = workflow_check.DEBUG_VARIABLE


def windows(document):
    return workflow_check.windows_job(document)[1]


def step_named(document, words):
    return next(s for job in document["jobs"].values() for s in job["steps"] if words in s.get("name", ""))


def drive_step(document):
    return next(s for s in windows(document)["steps"] if VARIABLE in (s.get("env") or {}))


def replace_in_run(words, old, new):
    def change(document):
        step = step_named(document, words)
        assert old in step["run"], (words, old)
        step["run"] = step["run"].replace(old, new)
    return change


def edit_suites(edit):
    def change(document):
        env = windows(document)["env"]
        env[workflow_check.SUITES_VARIABLE] = edit(env[workflow_check.SUITES_VARIABLE])
    return change


def move_variable_to_job(document):
    windows(document).setdefault("env", {})[VARIABLE] = drive_step(document)["env"].pop(VARIABLE)


def set_variable_on_another_step(document):
    step_named(document, "Every other test")["env"] = {VARIABLE: "--remote-debugging-port=9333"}


def set_variable_in_a_script(document):
    step = step_named(document, "Silent install")
    step["run"] = f"$env:{VARIABLE} = '--remote-debugging-port=9333'\n" + step["run"]


def set_variable(value):
    def change(document):
        drive_step(document)["env"][VARIABLE] = value
    return change


def set_node_version(version):
    def change(document):
        next(s for s in windows(document)["steps"] if s.get("uses", "").startswith("actions/setup-node"))[
            "with"]["node-version"] = version
    return change


class WindowsJobDuties(unittest.TestCase):
    def test_the_workflow_as_it_stands_passes(self):
        self.assertEqual(workflow_check.check(WORKFLOW, SOURCE), [])

    def test_each_broken_duty_is_reported(self):
        drive = "driven over the DevTools"
        cases = [
            ("the variable for the whole job", move_variable_to_job, "sets WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS for all"),
            ("the variable on a second step", set_variable_on_another_step, "2 steps set"),
            ("the variable set by a script", set_variable_in_a_script, "a step's script names"),
            ("remote debugging open to every origin", set_variable("--remote-debugging-port=9333 --remote-allow-origins=*"),
             "not just --remote-debugging-port=PORT"),
            ("the driver on another port", replace_in_run(drive, "--port 9333", "--port 9222"),
             "not told the port 9333"),
            ("a driver that does not exist", replace_in_run(drive, "tests/devtools/drive_page.mjs", "tests/devtools/drive.mjs"),
             "runs tests/devtools/drive.mjs, which does not exist"),
            ("no driver at all", replace_in_run(drive, "node tests/devtools/drive_page.mjs", "Write-Host"),
             "runs no node script"),
            ("node without a global WebSocket", set_node_version(20), "node 22 or later"),
            ("a production host that resolves",
             replace_in_run("service cannot be reached", "KORVANE_PRODUCTION_HOST=korvane.invalid",
                            "KORVANE_PRODUCTION_HOST=korvane.example"),
             "production host korvane.example, which can resolve"),
            ("the release build's setup driven", replace_in_run(drive, "/korvane-drive/", "/korvane-build/packages/"),
             "production host of CMakeLists.txt, which can resolve"),
            ("a WebView2 suite left out", edit_suites(lambda text: text.replace("StartupTest.*:", "")),
             "misses the suite StartupTest of src/shell/webview2/backend_win_test.cpp"),
            ("a suite that no longer exists", edit_suites(lambda text: text + ":WebView2Gone.*"),
             "names WebView2Gone, which no WebView2 test source defines"),
            ("one test instead of a suite", edit_suites(lambda text: text.replace("RuntimeTest.*", "RuntimeTest.One")),
             "not a whole suite"),
            ("the WebView2 tests not run",
             replace_in_run("The WebView2 tests", '"--gtest_filter=$env:KORVANE_WEBVIEW2_TESTS"', ""),
             "no step runs korvane_tests.exe with --gtest_filter=$env:KORVANE_WEBVIEW2_TESTS (the WebView2 tests)"),
            ("the other tests not run",
             replace_in_run("Every other test", '"--gtest_filter=-$env:KORVANE_WEBVIEW2_TESTS"',
                            '"--gtest_filter=$env:KORVANE_WEBVIEW2_TESTS"'),
             "(every other test)"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                document = copy.deepcopy(WORKFLOW)
                change(document)
                errors = workflow_check.check(document, SOURCE)
                self.assertTrue(any(expected in error for error in errors), errors)


if __name__ == "__main__":
    unittest.main()
