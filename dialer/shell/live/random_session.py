#!/usr/bin/env python3
"""The random session: the real Kevlon, started as the run command starts it, on a private X
desktop, given random actions of a person from a fixed seed: clicks and double clicks inside
its windows, keys, odd texts, pastes on an empty clipboard, alt+F4, the tray icon, the modem
pulled out and plugged back in. It fails on a crash, a sanitizer report, or a user-interface
thread away from its event loop for more than 5 s (the program's heartbeat file, touched from
its event loop, gets old), an end without the close question (the program writes every
road to its end into the heartbeat file with its stack, and an end is a close only when the
question was answered OK before it), a program still running 15 s after the close
question was answered OK (stuck after a close: counted as a hang), or a window order that
breaks its invariants after an action. A program that so closed is started again in the same
machine root.

  random_session.py --bin <build>/bin --out <folder> [--seeds 1,2,3] [--actions 300]
                    [--prelude ok,ok,internet,wait:15,close,ok]

A prelude runs a few named actions before each seed's random ones (they count as actions):
internet (the main window's Internet button), close (its close box), ok (Return to the
newest box of the program, once one shows), key:<name>, wait:<seconds>. For a close during
a data session: --prelude ok,ok,internet,wait:15,close,ok (the import offered at start taken).

Prints the figures of each seed: actions, crashes, hangs, ends, memory at start and end."""

import argparse
import glob
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as D  # noqa: E402

MAIN = "KIRO Linvera Dialer"
HANG_S = 5.0
# A close answered OK ends the program within this (a data session ends first).
CLOSE_END_S = 15.0
# Main-window points of the prelude's actions.
INTERNET_BUTTON = (40, 131)
CLOSE_BOX = (204, 13)
# The program's record of a close the user asked for (see RecordEnd).
CLOSE_ANSWERED = "the close question answered OK"
KEYS = ["Return", "Escape", "Tab", "shift+Tab", "space", "BackSpace", "Delete", "Up", "Down",
        "Left", "Right", "Home", "End", "Page_Down", "a", "1", "ctrl+a", "ctrl+c", "ctrl+x",
        "ctrl+z", "F1", "alt+F4"]
PASTES = ["ctrl+v", "shift+Insert"]
TEXTS = ["hello", "01012345678", "'%_", "\"; drop table SMSTable; --", "%s%n%x", "a" * 90,
         "\\\\.\\COM1", "0" * 25, "*#06#", "#777", "12,34;56", "\u00e9\u00e8\u00ea",
         "\uac00\ub098\ub2e4", "\U0001F600"]


def enabled_under_modal(order):
    """The windows of the program's order (desktop.window_order's rows) that take input under
    the running modal window waiting for an answer: its owners, and the modal runs outside it
    (the main window's among them). Texts, empty when none does."""
    inner = [r for r in order if r.get("inner")]
    if not inner:
        return []
    inner = inner[0]
    by_id = {r["xid"]: r for r in order}
    under = set()
    x, seen = inner.get("owner"), 0
    while x and seen < 32:
        under.add(x)
        x = by_id.get(x, {}).get("owner")
        seen += 1
    return [f"{r['title']!r} enabled under the modal window {inner['title']!r}"
            for r in order if r is not inner and r.get("enabled")
            and (r["xid"] in under or 0 < r.get("modal", 0) < inner.get("modal", 0))]


class Run:
    def __init__(self, desk, dialer, seed, actions, out, prelude=()):
        self.desk = desk
        self.prelude = list(prelude)
        self.close_seen = None  # when the running program's close answered OK was first seen
        self.judged = False  # the running program's end was judged, or it was stopped here
        self.k = dialer
        self.rng = random.Random(seed)
        self.seed = seed
        self.actions = actions
        self.out = out
        self.runs = 0
        self.crashes = []  # (action, what)
        self.hangs = []
        self.ends = 0
        self.unasked = []  # (action, what): ends without the close question
        self.roads_noted = 0  # end records of the running program already in the log
        self.unplugs = 0
        self.order_breaks = []  # (action, what broke)
        self.plugged = True
        self.max_age = 0.0
        self.mem_start = None
        self.mem_end = None
        self.log = open(os.path.join(out, f"actions-{seed}.log"), "w")

    def note(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    def start(self):
        self.runs += 1
        self.roads_noted = 0
        self.close_seen = None
        self.judged = False
        self.k.start(self.runs)
        D.poll("the main window", lambda: self.k.alive() and self.k.window(MAIN), 120)
        D.poll("the ready line", lambda: not self.k.alive() or self.k.read_ready(), 120)
        self.plugged = True

    def reports(self):
        """Sanitizer reports not yet taken (a log with only the leak checker's list of
        suppressions used is none)."""
        found = []
        for p in sorted(glob.glob(os.path.join(self.out, f"sanitizer-{self.seed}.*"))):
            if ".action" in p:
                continue
            text = open(p, errors="replace").read()
            if "ERROR:" in text or "runtime error" in text or "SUMMARY:" in text:
                found.append(p)
            else:
                os.rename(p, p + ".action-none")
        return found

    def loop_ran_since(self, t, bound=HANG_S):
        """True when the event loop touched its heartbeat after t, within bound seconds."""
        end = time.monotonic() + bound
        while time.monotonic() < end:
            if not self.k.alive():
                return True  # judged by the caller
            try:
                if os.stat(self.k.heartbeat).st_mtime > t:
                    return True
            except FileNotFoundError:
                pass
            time.sleep(0.02)
        return False

    def windows(self):
        return [(w, n) for w, n in self.k.windows() if n != D.TRAY]

    def scripted(self, step):
        """One named action of the prelude."""
        name, _, arg = step.partition(":")
        if name == "wait":
            time.sleep(float(arg))
            return f"wait {arg} s"
        if name == "key":
            self.desk.xdo("key", "--clearmodifiers", arg)
            return f"key {arg}"
        main = self.k.window(MAIN)
        if name in ("internet", "close"):
            if not main:
                return f"{name}: no main window"
            D.click(self.desk, main, *(INTERNET_BUTTON if name == "internet" else CLOSE_BOX))
            return f"{name} (prelude)"
        if name == "ok":
            def box():
                return [w for w, n in self.k.windows() if n not in (MAIN, D.TRAY)] or None
            try:
                w = D.poll("a box", box, 10)[-1]
            except D.Failure:
                return "ok: no box"
            told = self.k.boxes()
            D.keys(self.desk, w, "Return")
            D.poll("the box to close", lambda: w not in [i for i, _ in self.k.windows()], 10)
            return f"ok (prelude) to {told[-1][1] if told else '(no box text)'!r}"
        raise D.Failure(f"unknown prelude action {step!r}")

    def act(self, i):
        if self.prelude:
            return self.scripted(self.prelude.pop(0))
        r = self.rng.random()
        wins = self.k.windows()
        mine = [(w, n) for w, n in wins if n != D.TRAY]
        if r < 0.45 and mine:
            w, n = self.rng.choice(mine)
            try:
                x, y, width, height = self.k.geometry(w)
            except (KeyError, ValueError):
                return "click: the window went"
            px, py = self.rng.randrange(width), self.rng.randrange(height)
            button = 3 if self.rng.random() < 0.08 else 1
            repeat = 2 if self.rng.random() < 0.12 else 1
            D.click(self.desk, w, px, py, button, repeat)
            return f"click {button}x{repeat} {n!r} at {px},{py}"
        if r < 0.65:
            key = self.rng.choice(KEYS)
            self.desk.xdo("key", "--clearmodifiers", key)
            return f"key {key}"
        if r < 0.75:
            text = self.rng.choice(TEXTS)
            self.desk.xdo("type", "--delay", 5, text)
            return f"type {text!r}"
        if r < 0.85 and mine:
            # Into a field, often: a click somewhere in a window first, one with fields
            # rather than the main window.
            fields = [(w, n) for w, n in mine if n != MAIN]
            w, n = self.rng.choice(fields if fields and self.rng.random() < 0.8 else mine)
            try:
                x, y, width, height = self.k.geometry(w)
            except (KeyError, ValueError):
                return "paste: the window went"
            px, py = self.rng.randrange(width), self.rng.randrange(height)
            key = self.rng.choice(PASTES)
            D.click(self.desk, w, px, py)
            self.desk.xdo("key", "--clearmodifiers", key)
            return f"paste {key} after a click in {n!r} at {px},{py}"
        if r < 0.91:
            icon = [w for w, n in wins if n == D.TRAY]
            if not icon:
                return "tray: no icon"
            button, repeat = self.rng.choice([(1, 1), (1, 2), (3, 1)])
            D.click(self.desk, icon[0], 11, 11, button, repeat)
            return f"tray {button}x{repeat}"
        if r < 0.95:
            self.plugged = not self.plugged
            self.k.proc.send_signal(signal.SIGUSR2 if self.plugged else signal.SIGUSR1)
            if not self.plugged:
                self.unplugs += 1
            return "plug" if self.plugged else "unplug"
        self.desk.xdo("key", "--clearmodifiers", "alt+F4")
        return "alt+F4"

    def end_records(self):
        """The roads to its end the program wrote into its heartbeat file: a list of (what,
        stack lines), in their order."""
        try:
            text = open(self.k.heartbeat, errors="replace").read()
        except FileNotFoundError:
            return []
        records = []
        for line in text.splitlines():
            if line.startswith("end: "):
                records.append((line[5:], []))
            elif records:
                records[-1][1].append(line)
        return records

    def note_roads(self, i):
        """Notes the roads to the end the program recorded since the last action, at the
        action they came after (the program may end several actions later)."""
        records = self.end_records()
        for what, _ in records[self.roads_noted:]:
            self.note(f"  road to the end after action {i}: {what}")
        self.roads_noted = len(records)

    def stuck_after_close(self):
        """Seconds since the close question was answered OK while the program still runs,
        when more than CLOSE_END_S (else None)."""
        if self.close_seen is None and self.closed_by_question(self.end_records()):
            self.close_seen = time.monotonic()
        if self.close_seen is None or not self.k.alive():
            return None
        waited = time.monotonic() - self.close_seen
        return waited if waited > CLOSE_END_S else None

    def closed_by_question(self, records):
        """True when the close question was answered OK before the end (a heartbeat without
        records: the program ended before its event loop ran, which no close does)."""
        return any(what.startswith(CLOSE_ANSWERED) for what, _ in records)

    def write_end(self, i, records):
        """The records of an unasked end with their stacks in source terms, into a file."""
        path = os.path.join(self.out, f"end-{self.seed}-{i}.txt")
        text = "".join(f"end: {what}\n" + "".join(f"    {symbolized(line)}\n" for line in stack)
                       for what, stack in records)
        try:  # the names of exported functions, demangled
            text = subprocess.run(["c++filt"], input=text.encode(), stdout=subprocess.PIPE,
                                  timeout=30).stdout.decode(errors="replace") or text
        except (OSError, subprocess.TimeoutExpired):
            pass
        with open(path, "w") as f:
            f.write(text)
        return path

    def check_order(self, i, what):
        """The window order's invariants after an action (window_order.cpp's rules as the
        desktop shows them); a break that lasts is recorded with a picture."""
        breaks = D.order_settles(self.desk, self.k)
        if not breaks:
            # The enabling is the program's own: judged on an order its turning loop wrote.
            for i in range(40):
                breaks = enabled_under_modal(D.window_order(self.k))
                age = self.k.heartbeat_age()
                if not breaks or (i >= 10 and age is not None and age < D.LOOP_TURNING_S):
                    break
                time.sleep(0.1)
        if not breaks or not self.k.alive():
            return
        self.order_breaks.append((i, f"{what}: {'; '.join(breaks)}"))
        self.note(f"  ORDER: {'; '.join(breaks)}")
        # What the program said and what the desktop stacks, for finding the road.
        try:
            with open(self.k.heartbeat + ".order", errors="replace") as f:
                for line in f.read().splitlines():
                    self.note(f"    order: {line}")
        except OSError:
            pass
        self.note(f"    stacking: {D.stacking_ids(self.desk)}")
        self.desk.shot(f"order-{self.seed}-{i}")

    def ended(self, i, what):
        """The program is gone: a crash, unless it ended with 0 after the close question was
        answered; with 0 and no question answered, an unasked end (a failure too)."""
        self.judged = True
        code = self.k.exit_code
        reports = self.reports()
        self.desk.shot(f"ended-{self.seed}-{i}")
        records = self.end_records()
        if code == 0 and not reports and self.closed_by_question(records):
            self.ends += 1
            self.note(f"  ended with 0 after {what}")
            return
        if code == 0 and not reports:
            path = self.write_end(i, records)
            roads = "; ".join(w for w, _ in records)
            self.unasked.append((i, f"after {what}: {roads} (stacks in {path})"))
            self.note(f"  ENDED WITHOUT THE CLOSE QUESTION after {what}: {roads}")
            return
        self.crashes.append((i, f"exit {code} after {what}; reports {reports}"))
        self.note(f"  CRASHED (exit {code}) after {what}")
        for p in reports:
            os.rename(p, p + f".action{i}")

    def run(self):
        self.start()
        self.mem_start = self.k.rss_kib()
        # The card's messages offered at start: taken.
        for i in range(self.actions):
            if not self.k.alive():
                # An end that came after the last action was looked at is judged too.
                if not self.judged:
                    self.ended(i - 1, "the last action")
                self.start()
            before = time.time()
            try:
                what = self.act(i)
            except D.Failure as e:
                what = f"(not done: {e})"
            self.note(f"{i:4d} {what}")
            self.note_roads(i)
            if not self.loop_ran_since(before):
                age = self.k.heartbeat_age()
                self.hangs.append((i, what, age))
                self.note(f"  HANG: the event loop has not run for {age:.1f} s")
                self.desk.shot(f"hang-{self.seed}-{i}")
                self.judged = True
                self.k.stop()
                continue
            waited = self.stuck_after_close()
            if waited is not None:
                self.hangs.append((i, f"{what}; the close question was answered OK", waited))
                self.note(f"  HANG: still running {waited:.1f} s after the close question was "
                          "answered OK")
                self.desk.shot(f"stuck-{self.seed}-{i}")
                self.judged = True
                self.k.stop()
                continue
            age = self.k.heartbeat_age()
            if age is not None:
                self.max_age = max(self.max_age, age)
            if not self.k.alive():
                self.ended(i, what)
            else:
                self.check_order(i, what)
        # A close answered by the last actions: its end is waited for.
        if self.k.alive():
            self.stuck_after_close()
        if self.k.alive() and self.close_seen is not None:
            while self.k.alive() and time.monotonic() - self.close_seen <= CLOSE_END_S:
                time.sleep(0.1)
            waited = self.stuck_after_close()
            if waited is not None:
                self.hangs.append((self.actions, "the close question was answered OK", waited))
                self.note(f"  HANG: still running {waited:.1f} s after the close question "
                          "was answered OK")
                self.desk.shot(f"stuck-{self.seed}-{self.actions}")
                self.judged = True
                self.k.stop()
        if not self.k.alive() and not self.judged:
            self.ended(self.actions, "the last action")
        if self.k.alive():
            self.mem_end = self.k.rss_kib()
            self.desk.shot(f"end-{self.seed}")
        self.k.stop()
        if self.reports():
            self.crashes.append((self.actions, f"reports {self.reports()}"))

    def figures(self):
        return (f"seed {self.seed}: {self.actions} actions, {len(self.crashes)} crashes, "
                f"{len(self.hangs)} hangs, {len(self.unasked)} ends without the close question, "
                f"{len(self.order_breaks)} broken window-order invariants, "
                f"{self.ends} closes (started again), {self.runs} starts, "
                f"{self.unplugs} unplugs, longest loop gap seen {self.max_age:.2f} s, "
                f"memory {self.mem_start} KiB at start, {self.mem_end} KiB at the end")


def symbolized(frame):
    """A frame as the platform's stack writer gives it ("module(+0xoffset) [address]"), with
    the function and the source line when the module has them."""
    m = re.match(r"(\S+)\(\+(0x[0-9a-f]+)\)", frame)
    if not m:
        return frame
    try:
        p = subprocess.run(["addr2line", "-f", "-C", "-e", m.group(1), m.group(2)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return frame
    got = p.stdout.decode(errors="replace").split("\n")
    if p.returncode != 0 or len(got) < 2:
        return frame
    return f"{got[0]} at {os.path.basename(got[1])} ({os.path.basename(m.group(1))})"


def main():
    # Ended from outside (a test timeout): what was started is ended on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seeds", default="1")
    ap.add_argument("--actions", type=int, default=300)
    ap.add_argument("--prelude", default="")
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    failed = False
    for seed in [int(x) for x in a.seeds.split(",") if x]:
        work = tempfile.mkdtemp(prefix=f"kevlon-random-{seed}-")
        desk = dialer = run = None
        sanitizer_log = os.path.join(out, f"sanitizer-{seed}")
        env = {
            "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS", ""),
                                                   f"log_path={sanitizer_log}"])),
            "UBSAN_OPTIONS": ":".join(filter(None, [os.environ.get("UBSAN_OPTIONS", ""),
                                                    f"log_path={sanitizer_log}"])),
        }
        try:
            desk = D.Desktop(os.path.join(out, f"seed-{seed}"))
            dialer = D.Dialer(desk, os.path.abspath(a.bin), work, f"r{seed}", env)
            run = Run(desk, dialer, seed, a.actions, out,
                      [x for x in a.prelude.split(",") if x])
            run.run()
            print("random: " + run.figures(), flush=True)
            for i, what in run.crashes:
                print(f"random: seed {seed}: CRASH at action {i}: {what}")
            for i, what, age in run.hangs:
                print(f"random: seed {seed}: HANG at action {i} ({what}): {age:.1f} s")
            for i, what in run.unasked:
                print(f"random: seed {seed}: END WITHOUT THE CLOSE QUESTION at action {i} {what}")
            for i, what in run.order_breaks:
                print(f"random: seed {seed}: WINDOW ORDER at action {i}: {what}")
            failed |= bool(run.crashes or run.hangs or run.unasked or run.order_breaks)
        except D.Failure as e:
            print(f"random: seed {seed}: FAILED: {e}")
            failed = True
        finally:
            if dialer:
                dialer.stop()
            if desk:
                desk.close()
            shutil.rmtree(work, ignore_errors=True)
    print(f"random: {'failed' if failed else 'passed'}; logs and pictures in {out}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
