#!/usr/bin/env python3
"""scripts/uninstall against an installation made up in namespaces of its own: /etc, /var/lib and
/usr/local are overlays whose changes land in a temporary folder, /opt, /run and /tmp are empty,
and the network and processes are the namespace's. Whatever the machine's own installation left
there (the group, the data folders, the unit) is taken out of the overlays first, so the case
starts alike on a machine where Tessaline is installed. The service is a stand-in whose uninstall
step fails or not as each case says. Needs root; skipped without it."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "uninstall"
SKIP = 77

# The stand-in's uninstall step: it prints its step, logs as the service does, and fails while
# $STATE/fail holds a count above zero, one less each run.
SERVICE = r"""#!/usr/bin/env bash
[[ "$1" == /UNINSTALL ]] || exit 2
echo "Remove certificates"
log=/var/lib/tessaline/logs/install.log
left=$(cat "$STATE/fail" 2>/dev/null || echo 0)
echo run >> "$STATE/runs"
if ((left > 0)); then
  echo $((left - 1)) > "$STATE/fail"
  echo "[Install] Remove certificates failed: ECertificateException: Still trusted:" \
    "/etc/ssl/certs/ca-certificates.crt" >> "$log"
  exit 1
fi
echo "[Install] Remove certificates, in a user's own database: Tessaline 4 stays trusted in" \
  "/home/u/.pki/nssdb/cert9.db, ...: certutil -D -d 'sql:/home/u/.pki/nssdb' -n 'Tessaline 4'" \
  >> "$log"
"""

# Set up inside the namespaces, then the script's runs, each followed by what it left.
INSIDE = r"""
set -eu
mount --make-rprivate /
for dir in etc var/lib usr/local; do
  mkdir -p "$ROOT/upper/$dir" "$ROOT/work/$dir"
  mount -t overlay overlay \
    -o "lowerdir=/$dir,upperdir=$ROOT/upper/$dir,workdir=$ROOT/work/$dir" "/$dir"
done
# The temporary folder is emptied too: the case's own folder, and the script's copy in it, are
# reached from /run (a checkout may lie under /tmp).
for dir in /opt /run; do mount -t tmpfs tmpfs "$dir"; done
mkdir /run/case
mount --bind "$ROOT" /run/case
ROOT=/run/case
STATE=/run/case/state
SCRIPT=/run/case/uninstall
export STATE
mount -t tmpfs tmpfs /tmp
# The machine's own installation, if any, gone from the overlays.
rm -rf /var/lib/tessaline /var/lib/tessaline-kit /etc/tessaline /etc/systemd/system/tessaline.service \
  /etc/systemd/system/tessaline.service.d /etc/sysusers.d/tessaline.conf \
  /etc/polkit-1/rules.d/tessaline-service.rules /usr/local/share/ca-certificates/tessaline \
  /usr/local/share/applications/tessaline.desktop /usr/local/bin/tessaline-gui \
  /etc/chromium/policies/managed/tessaline.json /etc/firefox/policies/policies.json
if getent group tessaline >/dev/null; then groupdel tessaline; fi
groupadd tessaline
mkdir -p /opt/tessaline /var/lib/tessaline/logs /var/lib/tessaline-kit/ssl \
  /etc/systemd/system /etc/tessaline
cp "$ROOT/service" /opt/tessaline/TessalineService
chmod 0755 /opt/tessaline/TessalineService
touch /var/lib/tessaline/settings
eval "$SETUP"
for args in "$@"; do
  set +e
  # shellcheck disable=SC2086
  PATH="$ROOT/slow:$PATH" "$SCRIPT" $args > "$ROOT/out" 2>&1
  echo "exit $?" >> "$ROOT/out"
  set -e
  echo "== uninstall $args"
  cat "$ROOT/out"
  for path in /opt/tessaline /var/lib/tessaline /etc/tessaline /var/lib/tessaline-kit \
    /etc/systemd/system/tessaline.service /run/lock/tessaline-uninstall.lock; do
    [[ -e "$path" ]] && echo "left $path"
  done
  getent group tessaline >/dev/null && echo "left group"
  ps -eo stat=,comm= | awk '$2 == "TessalineGUI" && $1 !~ /^Z/' | grep -q . &&
    echo "left a process"
  echo "runs $(wc -l < "$STATE/runs" 2>/dev/null || echo 0)"
  # Whether the script had said anything when each slow tool started.
  echo "slow tools: $(sort -u "$STATE/order" 2>/dev/null | tr '\n' ' ')"
  rm -f "$STATE/order"
done
"""

# A machine with systemd's unit file, as scripts/run leaves it where systemd runs.
WITH_UNIT = "touch /etc/systemd/system/tessaline.service"

# A machine without systemd: no unit, a desktop program of the installation running, and tools
# that take long, each noting whether the script had printed its first line when it started.
SLOW_TOOL = r"""#!/usr/bin/env bash
if [[ -s /run/case/out ]]; then echo shown >> "$STATE/order"; else echo silent >> "$STATE/order"; fi
sleep 0.5
[[ $(basename "$0") == readlink ]] && exec /usr/bin/readlink "$@"
exit 0
"""
NO_SYSTEMD = r"""
mkdir -p "$ROOT/slow"
for tool in readlink nft systemctl; do
  cp "$ROOT/slow-tool" "$ROOT/slow/$tool"
  chmod 0755 "$ROOT/slow/$tool"
done
cp /bin/sleep /opt/tessaline/TessalineGUI
(/opt/tessaline/TessalineGUI 600 &)
"""

# Each case: the runs the step fails, the script's arguments per run, and what each run's report
# must and must not hold.
CASES = [
    ("a step that finishes removes everything but the data folder; a second run finds it removed",
     WITH_UNIT, 0,
     ["", ""],
     [(["exit 0", "Tessaline is removed. Its data folder /var/lib/tessaline stays",
        "The uninstall step noted:", "Tessaline 4 stays trusted in /home/u/.pki/nssdb/cert9.db",
        "-n 'Tessaline 4'\nTessaline is removed.",
        "left /var/lib/tessaline", "left /etc/tessaline", "runs 1"],
       ["left /opt/tessaline", "left group", "left /var/lib/tessaline-kit",
        "tessaline.service", "left /run/lock"]),
      (["exit 0", "\nTessaline is removed. Its data folder /var/lib/tessaline stays", "runs 1"],
       ["Stopping", "Removing", "Running", "noted", "trusted"])]),
    ("a step that fails removes the rest, keeps what a second run needs, and that run finishes",
     WITH_UNIT, 1,
     ["", ""],
     [(["exit 1", "Tessaline is not fully removed", "Still trusted: /etc/ssl/certs",
        "run scripts/uninstall again", "left /opt/tessaline", "left /var/lib/tessaline",
        "runs 1"],
       ["left group", "left /var/lib/tessaline-kit", "tessaline.service",
        "Tessaline is removed", "left /run/lock"]),
      (["exit 0", "Tessaline is removed.", "left /var/lib/tessaline", "runs 2"],
       ["left /opt/tessaline", "not fully removed", "left /run/lock"])]),
    ("a purge whose step fails keeps the data folder for the next run", WITH_UNIT, 1,
     ["--purge", "--purge"],
     [(["exit 1", "left /opt/tessaline", "left /var/lib/tessaline", "left /etc/tessaline"],
       ["Tessaline is removed"]),
      (["exit 0", "Tessaline is removed, with its data folder", "runs 2"],
       ["left /opt/tessaline", "left /var/lib/tessaline", "left /etc/tessaline"])]),
    ("without systemd the first line comes before any slow tool runs, the installation's "
     "programs are stopped, and no lock file stays", NO_SYSTEMD, 0,
     [""],
     [(["Stopping the service and the desktop programs\n", "exit 0", "Tessaline is removed.",
        "slow tools: shown"],
       ["silent", "left a process", "left /run/lock", "left /opt/tessaline"])]),
]


def run_case(setup, fails, runs):
    with tempfile.TemporaryDirectory() as root:
        state = pathlib.Path(root, "state")
        state.mkdir()
        (state / "fail").write_text(str(fails))
        pathlib.Path(root, "service").write_text(SERVICE)
        pathlib.Path(root, "slow-tool").write_text(SLOW_TOOL)
        shutil.copy(SCRIPT, pathlib.Path(root, "uninstall"))
        env = dict(os.environ, ROOT=root, STATE=str(state), SETUP=setup)
        result = subprocess.run(
            ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc",
             "bash", "-c", INSIDE, "inside"] + runs,
            env=env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            return None, result.stdout + result.stderr
        return result.stdout.split("== uninstall")[1:], ""


def main():
    if os.geteuid() != 0:
        print("skipped: needs root for its namespaces")
        return SKIP
    failed = 0
    for name, setup, fails, runs, expected in CASES:
        reports, error = run_case(setup, fails, runs)
        if reports is None:
            print(f"FAIL {name}: the namespace did not run\n{error}")
            failed += 1
            continue
        for index, (report, (present, absent)) in enumerate(zip(reports, expected)):
            missing = [text for text in present if text not in report]
            extra = [text for text in absent if text in report]
            if missing or extra:
                print(f"FAIL {name}, run {index + 1}: missing {missing}, unexpected {extra}\n"
                      f"{report}")
                failed += 1
    print(f"{len(CASES) - failed} of {len(CASES)} cases passed" if not failed else "")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
