"""Checks what can be checked here of a GitHub Actions workflow: it parses,
every job has steps, every project script that a step names exists, every
preset exists in CMakePresets.json, every target it builds is a target of
that preset's build folder, and every file it uploads from the build exists
there.

    workflow_check.py WORKFLOW.yml SOURCE-DIR BUILD-DIR
"""
import json
import pathlib
import re
import sys

import yaml

workflow, source, build = (pathlib.Path(a) for a in sys.argv[1:4])
errors = []
document = yaml.safe_load(workflow.read_text())
presets = {p["name"] for p in json.loads((source / "CMakePresets.json").read_text())["configurePresets"]}
targets = set(re.findall(r"^build ([^:\s]+):", (build / "build.ninja").read_text(), re.M))

jobs = document.get("jobs") or {}
if not jobs:
    errors.append("no jobs")
for name, job in jobs.items():
    steps = job.get("steps") or []
    if not steps:
        errors.append(f"job {name} has no steps")
    for step in steps:
        run = step.get("run", "")
        for script in re.findall(r"\b(scripts/[\w./-]+\.sh)\b", run):
            if not (source / script).is_file():
                errors.append(f"job {name}: {script} does not exist")
        for preset in re.findall(r"--preset[ =](\S+)", run):
            if preset not in presets:
                errors.append(f"job {name}: no preset {preset}")
        for target in re.findall(r"--target (\S+)", run):
            if target not in targets:
                errors.append(f"job {name}: no target {target} in {build}")
        if step.get("uses", "").startswith("actions/upload-artifact"):
            for line in step["with"]["path"].split():
                # The workflow's build folder is this build folder.
                relative = re.sub(r"^/[\w-]+/", "", line)
                if not list(build.glob(relative)):
                    errors.append(f"job {name}: uploads {line}, which the build does not make")

for error in errors:
    print(f"workflow_check: {workflow}: {error}", file=sys.stderr)
sys.exit(1 if errors else 0)
