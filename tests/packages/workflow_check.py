"""Checks what can be checked here of a GitHub Actions workflow: it parses,
every job has steps, every project script that a step names exists, every
preset exists in CMakePresets.json, every target it builds is a target of
that preset's build folder, and every file it uploads from the build exists
there. Then the Windows job's duties:

- the WebView2 tests: a step lists their suites from the sources
  (tests/windows/webview2_suites.mjs) into KORVANE_WEBVIEW2_TESTS, and later
  steps run korvane_tests.exe with them and with every other test;
- the page drive: only one step sets WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS,
  to remote debugging on a port and nothing more; it runs the page driver,
  which exists, on that port, with node 22 or later set up before it; and the
  setup it installs comes from a build whose production host cannot resolve.

    workflow_check.py WORKFLOW.yml SOURCE-DIR BUILD-DIR
"""
import json
import pathlib
import re
import sys

import yaml

DEBUG_VARIABLE = "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"
SUITES_VARIABLE = "KORVANE_WEBVIEW2_TESTS"
# The page driver that the Linux build tests (tests/windows/CMakeLists.txt).
DRIVER = "tests/windows/drive_page.mjs"
# Names under .invalid never resolve (RFC 6761).
UNRESOLVABLE_SUFFIX = ".invalid"


def runs(job):
    return [(step, step.get("run", "")) for step in job.get("steps") or []]


def check_steps(document, source, build):
    errors = []
    presets = {p["name"] for p in json.loads((source / "CMakePresets.json").read_text())["configurePresets"]}
    targets = None
    if build is not None:
        targets = set(re.findall(r"^build ([^:\s]+):", (build / "build.ninja").read_text(), re.M))
    jobs = document.get("jobs") or {}
    if not jobs:
        errors.append("no jobs")
    for name, job in jobs.items():
        if not job.get("steps"):
            errors.append(f"job {name} has no steps")
        for step, run in runs(job):
            for script in re.findall(r"\b(scripts/[\w./-]+\.sh)\b", run):
                if not (source / script).is_file():
                    errors.append(f"job {name}: {script} does not exist")
            for preset in re.findall(r"--preset[ =](\S+)", run):
                if preset not in presets:
                    errors.append(f"job {name}: no preset {preset}")
            if targets is None:
                continue
            for target in re.findall(r"--target (\S+)", run):
                if target not in targets:
                    errors.append(f"job {name}: no target {target} in {build}")
            if step.get("uses", "").startswith("actions/upload-artifact"):
                for line in step["with"]["path"].split():
                    # The workflow's build folder is this build folder.
                    relative = re.sub(r"^/[\w-]+/", "", line)
                    if not list(build.glob(relative)):
                        errors.append(f"job {name}: uploads {line}, which the build does not make")
    return errors


def windows_job(document):
    for name, job in (document.get("jobs") or {}).items():
        if str(job.get("runs-on", "")).startswith("windows"):
            return name, job
    return None, None


def check_webview2_tests(document, source):
    name, job = windows_job(document)
    if job is None:
        return ["no job runs on Windows"]
    errors = []
    steps = runs(job)
    listers = [index for index, (_, run) in enumerate(steps)
               if re.search(r"\bnode\s+\S*webview2_suites\.mjs\b", run)]
    if not listers:
        return [f"job {name}: no step lists the WebView2 test suites (node .../webview2_suites.mjs)"]
    lister_run = steps[listers[0]][1]
    script = re.search(r"\bnode\s+(\S*webview2_suites\.mjs)\b", lister_run).group(1)
    if not (source / script).is_file():
        errors.append(f"job {name}: the suites come from {script}, which does not exist")
    if not any("GITHUB_ENV" in line and f"{SUITES_VARIABLE}=" in line for line in lister_run.splitlines()):
        errors.append(f"job {name}: the step that lists the WebView2 suites does not hand them on as "
                      f"{SUITES_VARIABLE} (through GITHUB_ENV)")
    for sign, what in (("", "the WebView2 tests"), ("-", "every other test")):
        option = f"--gtest_filter={sign}$env:{SUITES_VARIABLE}"
        using = [index for index, (_, run) in enumerate(steps)
                 if "korvane_tests.exe" in run and re.search(re.escape(option) + r"(?![\w:.*-])", run)]
        if not using:
            errors.append(f"job {name}: no step runs korvane_tests.exe with {option} ({what})")
        elif using[0] < listers[0]:
            errors.append(f"job {name}: {what} run before the step that lists the WebView2 suites")
    return errors


def build_hosts(document):
    """Build folder -> the production host it was configured with (None: the default)."""
    hosts = {}
    for job in (document.get("jobs") or {}).values():
        for _, run in runs(job):
            for line in run.splitlines():
                folder = re.search(r"\bcmake\b.*\s-B\s*(\S+)", line)
                if folder:
                    host = re.search(r"-DKORVANE_PRODUCTION_HOST=(\S+)", line)
                    hosts[folder.group(1).rstrip("/")] = host.group(1) if host else None
    return hosts


def uploads(document):
    """Artifact name -> the paths uploaded under it."""
    found = {}
    for job in (document.get("jobs") or {}).values():
        for step in job.get("steps") or []:
            if step.get("uses", "").startswith("actions/upload-artifact"):
                found[step["with"]["name"]] = step["with"]["path"].split()
    return found


def check_installed_build(document, name, job, drive_run):
    """The setup the drive step installs comes from an unresolvable host's build."""
    hosts = build_hosts(document)
    uploaded = uploads(document)
    errors = []
    used = []
    for step in job.get("steps") or []:
        if not step.get("uses", "").startswith("actions/download-artifact"):
            continue
        where = step["with"]["path"].rstrip("/")
        if re.search(re.escape(where) + r"(?![\w-])", drive_run):
            used.append(step["with"]["name"])
    if not used:
        return [f"job {name}: the drive step installs nothing that the build job made"]
    for artifact in used:
        for path in uploaded.get(artifact, []):
            folder = next((f for f in hosts if path.startswith(f + "/")), None)
            host = hosts.get(folder) if folder else None
            if folder is None:
                errors.append(f"job {name}: the drive step installs {path}, from no build folder this workflow configures")
            elif host is None or not host.split(":")[0].endswith(UNRESOLVABLE_SUFFIX):
                errors.append(
                    f"job {name}: the drive step installs {path}, built with the production host "
                    f"{host or 'of CMakeLists.txt'}, which can resolve: the window would leave the landing page "
                    f"(use a name under {UNRESOLVABLE_SUFFIX})")
    return errors


def node_major(version):
    match = re.match(r"\D*(\d+)", str(version))
    return int(match.group(1)) if match else 0


def check_page_drive(document, source):
    errors = []
    if DEBUG_VARIABLE in (document.get("env") or {}):
        errors.append(f"the workflow sets {DEBUG_VARIABLE} for every job: only the drive step may")
    drives = []
    for job_name, job in (document.get("jobs") or {}).items():
        if DEBUG_VARIABLE in (job.get("env") or {}):
            errors.append(f"job {job_name} sets {DEBUG_VARIABLE} for all its steps: only the drive step may")
        for index, (step, run) in enumerate(runs(job)):
            if DEBUG_VARIABLE in run:
                errors.append(f"job {job_name}: a step's script names {DEBUG_VARIABLE}: only the drive step's env may set it")
            if DEBUG_VARIABLE in (step.get("env") or {}):
                drives.append((job_name, job, index, step))
    if len(drives) != 1:
        errors.append(f"{len(drives)} steps set {DEBUG_VARIABLE}, not exactly one (the drive step)")
        return errors
    name, job, index, step = drives[0]
    value = str(step["env"][DEBUG_VARIABLE])
    port_match = re.fullmatch(r"--remote-debugging-port=(\d+)", value)
    if not port_match:
        errors.append(f"job {name}: {DEBUG_VARIABLE} is {value!r}, not just --remote-debugging-port=PORT "
                      "(which listens on 127.0.0.1 only)")
    run = step.get("run", "")
    call = re.search(r"^\s*node\s+(\S+\.m?js)\b(.*)$", run, re.M)
    if not call:
        errors.append(f"job {name}: the drive step runs no node script")
    else:
        script, arguments = call.groups()
        if script.replace("\\", "/").removeprefix("./") != DRIVER:
            errors.append(f"job {name}: the drive step runs {script}, not the page driver {DRIVER} that is tested")
        elif not (source / script).is_file():
            errors.append(f"job {name}: the drive step runs {script}, which does not exist")
        port = re.search(r"--port\s+(\d+)", arguments)
        if port_match and (not port or port.group(1) != port_match.group(1)):
            errors.append(f"job {name}: the driver is not told the port {port_match.group(1)} that "
                          f"{DEBUG_VARIABLE} opens (it has {arguments.strip()!r})")
    node_ready = any(
        earlier.get("uses", "").startswith("actions/setup-node")
        and node_major((earlier.get("with") or {}).get("node-version")) >= 22
        for earlier in (job.get("steps") or [])[:index])
    if not node_ready:
        errors.append(f"job {name}: no setup of node 22 or later (a global WebSocket) before the drive step")
    errors += check_installed_build(document, name, job, run)
    return errors


def check(document, source, build=None):
    """Every error found; build None leaves out the checks that need a build folder."""
    return (check_steps(document, source, build) + check_webview2_tests(document, source)
            + check_page_drive(document, source))


def main(argv):
    workflow, source, build = (pathlib.Path(a) for a in argv[1:4])
    errors = check(yaml.safe_load(workflow.read_text()), source, build)
    for error in errors:
        print(f"workflow_check: {workflow}: {error}", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
