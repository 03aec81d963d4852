"""A private X desktop for the live sessions: Xvfb on a free display, openbox, a tray
(trayer), and the dialer started as the run command starts it, in a machine root of its own.
Everything started here is ended on exit, whatever happens."""

import ctypes
import glob
import os
import shutil
import signal
import sqlite3
import subprocess
import time


TRAY = "(tray icon)"
TRAY_HEIGHT = 24


class Failure(Exception):
    pass


_libc = ctypes.CDLL(None, use_errno=True)


def _own_group_dying_with_us():
    """In the child: its own process group, and SIGKILL when the harness dies."""
    os.setsid()
    _libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def spawn(args, **kw):
    return subprocess.Popen(args, preexec_fn=_own_group_dying_with_us, **kw)


def end(p, grace=5):
    """Ends a process started by spawn and its group: SIGTERM, then SIGKILL."""
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            p.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    p.wait()


def poll(what, pred, bound=30.0, step=0.05):
    """Waits until pred() gives something true and returns it; Failure after bound seconds."""
    deadline = time.monotonic() + bound
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() > deadline:
            raise Failure(f"{what}: did not come within {bound:.0f} s")
        time.sleep(step)


class Desktop:
    """Xvfb + openbox + trayer on a display number of their own."""

    def __init__(self, out, width=1024, height=768):
        self.out = out
        self.height = height
        self.procs = []
        self.logs = []
        os.makedirs(out, exist_ok=True)
        try:
            self._start(width, height)
        except BaseException:
            self.close()
            raise

    def _start(self, width, height):
        r, w = os.pipe()
        xlog = open(os.path.join(self.out, "xvfb.log"), "wb")
        self.logs.append(xlog)
        # -displayfd: the server takes a free display number and writes it on the pipe.
        xvfb = spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24",
                      "-nolisten", "tcp", "-noreset"], pass_fds=(w,), stdout=xlog, stderr=xlog)
        self.procs.append(xvfb)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(r, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                c = pipe.read(1)
                if not c:
                    break
                number += c
        if not number.strip():
            raise Failure("Xvfb did not start (see xvfb.log)")
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY"):
            self.env.pop(k, None)
        self.env["QT_QPA_PLATFORM"] = "xcb"
        wmlog = open(os.path.join(self.out, "desktop.log"), "wb")
        self.logs.append(wmlog)
        self.procs.append(spawn(["openbox", "--sm-disable"], env=self.env, stdout=wmlog,
                                stderr=wmlog))
        poll("the window manager", lambda: "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False))
        # The tray; started again when its panel does not show (a start racing the window
        # manager's own).
        for attempt in range(3):
            tray = spawn(["trayer", "--edge", "bottom", "--align", "right", "--widthtype",
                          "pixel", "--width", "96", "--height", str(TRAY_HEIGHT), "--SetDockType",
                          "true", "--transparent", "false"], env=self.env, stdout=wmlog,
                         stderr=wmlog)
            self.procs.append(tray)
            try:
                poll("the tray", self.tray_panel, 10)
                break
            except Failure:
                self.procs.remove(tray)
                end(tray)
                if attempt == 2:
                    raise

    def tray_panel(self):
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", "^panel$"],
                       check=False).split()
        return out[0] if out else None

    def run(self, args, check=True, timeout=20):
        try:
            p = subprocess.run(args, env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(args)}: no answer within {timeout} s")
        if check and p.returncode != 0:
            raise Failure(f"{' '.join(args)}: exit {p.returncode}: {p.stderr.decode(errors='replace')}")
        return p.stdout.decode(errors="replace")

    def xdo(self, *args):
        return self.run(["xdotool", *[str(a) for a in args]], check=False)

    def crop(self, window, geometry, path):
        """A part (WxH+X+Y) of a window's picture into a file."""
        self.run(["import", "-window", str(window), "-crop", geometry, "+repage", path],
                 check=False, timeout=30)
        return path

    def pixels(self, window, geometry):
        """The raw pixels of a part (WxH+X+Y) of a window's picture."""
        p = subprocess.run(["import", "-window", str(window), "-crop", geometry, "+repage",
                            "RGB:-"], env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=30)
        return p.stdout

    def same_picture(self, a, b):
        """True when two pictures have no pixel that differs."""
        p = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        return p.returncode == 0 and p.stderr.decode().split()[:1] == ["0"]

    def shot(self, name, window="root"):
        """Writes a picture of a window (default the whole screen) into the output folder."""
        path = os.path.join(self.out, name + ".png")
        self.run(["import", "-window", str(window), path], check=False, timeout=30)
        return path

    def close(self):
        for p in reversed(self.procs):
            end(p)
        for f in self.logs:
            f.close()
        self.procs = []


class Dialer:
    """The dialer as the run command starts it: the medium's setup program installs the driver
    packages into the machine root once, then Kevlon runs with the simulated modem plugged in.
    Its windows are found through their process id."""

    def __init__(self, desk, bin_dir, work, tag, extra_env=None):
        self.desk = desk
        self.bin = bin_dir
        self.root = os.path.join(work, "root")
        self.tag = tag
        self.heartbeat = os.path.join(work, f"heartbeat-{tag}")
        # Every message box the program shows, a line each: caption, a tab, the text.
        self.box_log = os.path.join(work, f"boxes-{tag}")
        self.env = dict(desk.env, KEVLON_MACHINE_ROOT=self.root, KEVLON_SIMULATED_MODEM="default",
                        KEVLON_READY_LINE="1", KEVLON_HEARTBEAT_FILE=self.heartbeat,
                        KEVLON_BOX_LOG=self.box_log)
        self.env.update(extra_env or {})
        self.proc = None
        self.ready = False
        self.exit_code = None

    def install(self):
        setup = os.path.join(self.root, "medium", "Installation", "64bit", "Setup.exe")
        if os.path.exists(setup):
            return
        os.makedirs(self.root, mode=0o700, exist_ok=True)
        shutil.rmtree(os.path.join(self.root, "medium"), ignore_errors=True)
        shutil.copytree(os.path.join(self.bin, "medium"), os.path.join(self.root, "medium"),
                        symlinks=True)
        p = subprocess.run([setup], env=self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        if p.returncode != 0:
            raise Failure("the medium's setup program failed: " + p.stdout.decode(errors="replace"))

    def start(self, run):
        self.install()
        self.log_path = os.path.join(self.desk.out, f"kevlon-{self.tag}-{run}.log")
        self.log = open(self.log_path, "wb")
        try:
            os.unlink(self.heartbeat)
        except FileNotFoundError:
            pass
        self.proc = spawn([os.path.join(self.bin, "Kevlon")], env=self.env,
                          stdout=subprocess.PIPE, stderr=self.log)
        os.set_blocking(self.proc.stdout.fileno(), False)
        self.ready = False
        self.exit_code = None
        self.out_text = b""
        return self.proc.pid

    def read_ready(self):
        """True once the program printed its ready line (main window shown, modem ready)."""
        try:
            chunk = self.proc.stdout.read()
        except (BlockingIOError, ValueError):
            chunk = None
        if chunk:
            self.out_text += chunk
            if b"ready\n" in self.out_text:
                self.ready = True
        return self.ready

    def alive(self):
        if self.proc is None:
            return False
        if self.proc.poll() is None:
            return True
        self.exit_code = self.proc.returncode
        return False

    def heartbeat_age(self):
        """Seconds since the event loop last touched its heartbeat file (None: not yet)."""
        try:
            return time.time() - os.stat(self.heartbeat).st_mtime
        except FileNotFoundError:
            return None

    def boxes(self):
        """The boxes shown so far (over every start): a list of (caption, text)."""
        try:
            with open(self.box_log, encoding="cp949", errors="replace") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        return [tuple(line.split("\t", 1)) if "\t" in line else (line, "") for line in lines]

    def rss_kib(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def windows(self):
        """The program's visible top-level windows: a list of (id, title); the tray icon is
        TRAY (a window without a title shows the program's name, as the icon does)."""
        ids = self.desk.xdo("search", "--onlyvisible", "--pid", self.proc.pid).split()
        found = []
        for w in ids:
            name = self.desk.xdo("getwindowname", w).rstrip("\n")
            if name == "kevlon":
                try:
                    if self.geometry(w)[1] >= self.desk.height - TRAY_HEIGHT:
                        name = TRAY
                except (KeyError, ValueError):
                    continue
            found.append((int(w), name))
        return found

    def window(self, title):
        for w, name in self.windows():
            if name == title:
                return w
        return None

    def geometry(self, w):
        """(x, y, width, height) of a window on the screen."""
        out = self.desk.xdo("getwindowgeometry", "--shell", w)
        v = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def stop(self):
        if self.proc is not None:
            end(self.proc)
            self.exit_code = self.proc.returncode
            self.log.close()


def store_path(root):
    found = glob.glob(os.path.join(root, "**", "VeltraAdd.rdb"), recursive=True)
    return found[0] if found else None


def card_messages(root):
    """The messages the simulated card keeps between runs (None: no card file yet)."""
    found = glob.glob(os.path.join(root, "**", "card.txt"), recursive=True)
    if not found:
        return None
    with open(found[0], errors="replace") as f:
        return sum(1 for line in f if line.startswith("msg "))


def card_unread(root):
    """The messages the simulated card keeps unread (None: no card file yet)."""
    found = glob.glob(os.path.join(root, "**", "card.txt"), recursive=True)
    if not found:
        return None
    with open(found[0], errors="replace") as f:
        # msg <stamp> <number> <tid> <priority> <new 0|1> <text>
        return sum(1 for line in f if line.startswith("msg ") and line.split()[5] == "1")


def store_query(root, sql):
    path = store_path(root)
    if not path:
        return None
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=10)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


# ---- what a person does -----------------------------------------------------------------


def click(desk, w, x, y, button=1, repeat=1):
    """Clicks at (x, y) inside window w."""
    # No --sync: it waits for ever when the pointer is already there.
    desk.xdo("mousemove", "--window", w, x, y, "click", "--repeat", repeat, button)


def keys(desk, w, *names):
    """Activates window w and presses the keys."""
    desk.xdo("windowactivate", "--sync", w, "key", "--clearmodifiers", *names)


def type_text(desk, w, text):
    desk.xdo("windowactivate", "--sync", w, "type", "--delay", 20, text)


# ---- window order: what the program says against what the desktop shows ----------------


def window_order(dialer):
    """The window order the program last told the desktop (its heartbeat's ".order" file): one
    dict a shown window: xid, owner (xid), modal, enabled, topmost, above, inner, title."""
    try:
        with open(dialer.heartbeat + ".order", errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    rows = []
    for line in text.splitlines():
        parts = line.split(" ", 8)
        if len(parts) < 8:
            continue
        row = {"xid": int(parts[0]), "title": parts[8] if len(parts) > 8 else ""}
        for p in parts[2:8]:
            k, _, v = p.partition("=")
            row[k] = int(v) if v.isdigit() else v
        rows.append(row)
    return rows


def stacking_ids(desk):
    """Every managed window, from the bottom to the top."""
    out = desk.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False)
    return [int(x, 16) for x in out.split("#", 1)[-1].replace(",", " ").split()
            if x.startswith("0x")]


def net_state(desk, w):
    return desk.run(["xprop", "-id", str(w), "_NET_WM_STATE"], check=False)


def viewable(desk, w):
    # A window the program has not put on the desktop yet has no id (0); xwininfo would then
    # wait for a window to be picked by hand.
    return bool(w) and "IsViewable" in desk.run(["xwininfo", "-id", str(w)], check=False)


def _overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def order_breaks(desk, dialer):
    """What breaks the window order's invariants now (a list of texts, empty when they hold):
    the innermost enabled modal window is mapped and no window of the program but its own
    covers it; no window of the program has the above state unless the program's order gives
    it (its own setting, or the rules that follow from one)."""
    order = window_order(dialer)
    by_id = {r["xid"]: r for r in order}
    breaks = []
    shown = [int(w) for w in desk.xdo("search", "--onlyvisible", "--pid",
                                      dialer.proc.pid).split()]
    for w in shown:
        if "_NET_WM_STATE_ABOVE" in net_state(desk, w) and not by_id.get(w, {}).get("above"):
            breaks.append(f"above without a setting: {w} {by_id.get(w, {}).get('title')!r} "
                          f"(the program's order: {sorted(by_id)})")
    inner = [r for r in order if r.get("inner")]
    if not inner:
        return breaks
    inner = inner[0]
    w = inner["xid"]
    if not viewable(desk, w):
        return breaks + [f"the modal window {inner['title']!r} is not mapped"]

    def own(x):
        seen = 0
        while x and seen < 32:
            if x == w:
                return True
            x = by_id.get(x, {}).get("owner")
            seen += 1
        return False
    stack = stacking_ids(desk)
    if w not in stack:
        return breaks + [f"the modal window {inner['title']!r} is not stacked"]
    try:
        g = dialer.geometry(w)
    except (KeyError, ValueError):
        return breaks
    for x in stack[stack.index(w) + 1:]:
        if x not in shown or own(x):
            continue
        try:
            if _overlap(g, dialer.geometry(x)):
                breaks.append(f"the modal window {inner['title']!r} is covered by {x} "
                              f"{by_id.get(x, {}).get('title')!r}")
        except (KeyError, ValueError):
            pass
    return breaks


# The program writes its order on every turn of its event loop (100 ms): an order file is
# the program's own only while the loop turns.
LOOP_TURNING_S = 0.5


def order_settles(desk, dialer, bound=3.0, loop_bound=10.0, step=0.2):
    """The order's breaks that last bound seconds (the desktop follows the program a moment
    later); empty when they held at some moment within it. A break is judged only while the
    program's event loop turns (its heartbeat fresh): with the loop away, its order file is
    older than the desktop (a window it hid still listed). The loop gets loop_bound seconds
    more; the hang check judges a loop away longer."""
    start = time.monotonic()
    while True:
        before = dialer.heartbeat_age()
        breaks = order_breaks(desk, dialer)
        if not breaks:
            return breaks
        after = dialer.heartbeat_age()
        turning = all(a is not None and a < LOOP_TURNING_S for a in (before, after))
        waited = time.monotonic() - start
        if waited > bound and (turning or waited > bound + loop_bound):
            return breaks
        time.sleep(step)
