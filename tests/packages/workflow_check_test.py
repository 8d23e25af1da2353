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


def list_suites_last(document):
    steps = windows(document)["steps"]
    lister = next(s for s in steps if "webview2_suites.mjs" in s.get("run", ""))
    steps.remove(lister)
    steps.append(lister)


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
            ("another script than the tested driver",
             replace_in_run(drive, "tests/windows/drive_page.mjs", "tests/windows/webview2_suites.mjs"),
             "runs tests/windows/webview2_suites.mjs, not the page driver tests/windows/drive_page.mjs"),
            ("no driver at all", replace_in_run(drive, "node tests/windows/drive_page.mjs", "Write-Host"),
             "runs no node script"),
            ("node without a global WebSocket", set_node_version(20), "node 22 or later"),
            ("a production host that resolves",
             replace_in_run("service cannot be reached", "KORVANE_PRODUCTION_HOST=korvane.invalid",
                            "KORVANE_PRODUCTION_HOST=korvane.example"),
             "production host korvane.example, which can resolve"),
            ("the release build's setup driven", replace_in_run(drive, "/korvane-drive/", "/korvane-build/packages/"),
             "production host of CMakeLists.txt, which can resolve"),
            ("a suite lister that does not exist",
             replace_in_run("The WebView2 test suites", "tests/windows/webview2_suites.mjs", "tests/windows/suites.mjs"),
             "no step lists the WebView2 test suites"),
            ("the lister moved away",
             replace_in_run("The WebView2 test suites", "tests/windows/webview2_suites.mjs", "tests/webview2_suites.mjs"),
             "the suites come from tests/webview2_suites.mjs, which does not exist"),
            ("the suites not handed on",
             replace_in_run("The WebView2 test suites", "Add-Content -LiteralPath $env:GITHUB_ENV", "Write-Host"),
             "does not hand them on as KORVANE_WEBVIEW2_TESTS"),
            ("the suites listed after the tests ran", list_suites_last,
             "the WebView2 tests run before the step that lists"),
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
