#!/usr/bin/env python3
"""The display goes while the dialer runs: Kevlon on an X desktop of its own, the X server
killed once the program is ready (with the card's import question up, and again while a data
session dials), with Qt's warnings on and with them switched off by its logging rules (the end
must not hang on a text of Qt's). The program must end by itself in order: an exit code that is
no signal and says failure, the end in the heartbeat, the store whole, and no sanitizer report.

  display_loss_test.py --bin <build>/bin --out <folder> [--runs N]

Exit 0 when every run ended in order; 1 otherwise."""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as D  # noqa: E402

MAIN = "KIRO Linvera Dialer"
INTERNET = (40, 131)
# What a sanitizer writes when it finds something.
SANITIZER = re.compile(rb"ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|"
                       rb"malloc\(\)|free\(\)|double free|corrupted")
# The heartbeat's line for the lost display.
DISPLAY_LOST = "end: the display's connection broke"


# Qt's logging rules as users and distributions set them: no warnings at all.
QUIET_QT = {"QT_LOGGING_RULES": "*.warning=false"}


def one_run(bin_dir, out, work, run, during_session, quiet):
    """One start in a copy of the installed machine root, the X server killed; a list of what
    went wrong (empty: all held)."""
    mine = os.path.join(work, f"run{run}")
    shutil.copytree(os.path.join(work, "installed"), os.path.join(mine, "root"), symlinks=True)
    desk = D.Desktop(os.path.join(out, f"run{run}"))
    dialer = D.Dialer(desk, bin_dir, mine, "loss", QUIET_QT if quiet else None)
    problems = []
    try:
        dialer.start(run)
        D.poll("the main window", lambda: dialer.alive() and dialer.window(MAIN), 60)
        D.poll("the ready line", lambda: dialer.alive() and dialer.read_ready(), 60)
        if during_session:
            # The import question first (a modal box), then INTERNET: a data session dials.
            box = D.poll("the import question", lambda: dialer.alive() and [
                w for w, n in dialer.windows() if n not in (MAIN, D.TRAY)], 30)[0]
            D.keys(desk, box, "Escape")
            D.poll("the box to close", lambda: dialer.alive() and box not in [
                w for w, _ in dialer.windows()], 30)
            D.click(desk, dialer.window(MAIN), *INTERNET)
            time.sleep(1.0)
        # The X server goes (the desktop's first process), without a word.
        xvfb = desk.procs[0]
        os.killpg(xvfb.pid, signal.SIGKILL)
        xvfb.wait()
        try:
            code = dialer.proc.wait(timeout=30)
        except Exception:
            problems.append("still running 30 s after the display went")
            dialer.stop()
            code = dialer.exit_code
        if code < 0:
            problems.append(f"ended by signal {-code}")
        elif code == 0:
            problems.append("exit code 0 (the lost display reported as success)")
        try:
            with open(dialer.heartbeat, errors="replace") as f:
                beat = f.read()
        except FileNotFoundError:
            beat = ""
        with open(os.path.join(desk.out, "heartbeat"), "w") as f:
            f.write(beat)
        if DISPLAY_LOST not in beat:
            problems.append("no record of the lost display in the heartbeat")
        elif "end: exit" in beat.split(DISPLAY_LOST, 1)[0]:
            problems.append("an exit came before the lost display's end")
        if "end: EndMain" not in beat:
            problems.append("the main window's end (what a close keeps) did not run")
        dialer.log.close()
        with open(dialer.log_path, "rb") as f:
            log = f.read()
        if SANITIZER.search(log):
            problems.append(f"a report in {dialer.log_path}")
        check = D.store_query(dialer.root, "pragma integrity_check")
        if check != [("ok",)]:
            problems.append(f"the store is not whole: {check}")
        print(f"run {run}{' (data session)' if during_session else ''}"
              f"{' (Qt warnings off)' if quiet else ''}: exit code {code}"
              + (": " + "; ".join(problems) if problems else ""), flush=True)
    finally:
        dialer.stop()
        desk.close()
    return problems


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--runs", type=int, default=4)
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    work = tempfile.mkdtemp(prefix="kevlon-loss-")
    failed = 0
    try:
        # The driver packages installed once, into a machine root each run starts from.
        installer = D.Dialer(argparse.Namespace(env=dict(os.environ)), os.path.abspath(a.bin),
                             work, "install")
        installer.install()
        os.rename(installer.root, os.path.join(work, "installed"))
        for run in range(1, a.runs + 1):
            try:
                if one_run(os.path.abspath(a.bin), out, work, run, run % 2 == 0,
                           (run - 1) // 2 % 2 == 1):
                    failed += 1
            except D.Failure as e:
                print(f"run {run}: FAILED: {e}", flush=True)
                failed += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"display loss: {failed} of {a.runs} runs failed; logs in {out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
