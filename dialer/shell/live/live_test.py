#!/usr/bin/env python3
"""The live session: the real Kevlon, started as the run command starts it, on a private X
desktop (Xvfb, openbox, a tray), driven by real X events as a person drives it. Pictures of
what a person sees go into the output folder; the store is read afterwards.

  live_test.py --bin <build>/bin --out <folder>

Exit 0 when every check held, or failed only where expected_failing.py lists it; 1 otherwise."""

import argparse
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as D  # noqa: E402
from expected_failing import EXPECTED_FAILING  # noqa: E402

MAIN = "KIRO Linvera Dialer"
TITLE = "Kevlon"  # the title of the program's message boxes
# Main-window buttons (client coordinates of their centres).
BUTTONS = {"INTERNET": (40, 131), "CONTACTS": (110, 131), "SETTINGS": (180, 131),
           "WRITE": (40, 197), "INBOX": (110, 197), "SENT": (180, 197)}
CLOSE_BOX = (204, 13)
# The main window's signal picture and first status line.
SIGNAL = "24x18+4+33"
STATUS_LINE = "200x18+10+52"
# Both status lines: in a data session the second one ticks with the session's duration.
STATUS_LINES = "200x36+10+52"

# The compose window's fields and SEND, the address book's search field.
COMPOSE_RECIPIENTS = (123, 45)
COMPOSE_TEXT = (109, 193)
COMPOSE_SEND = (148, 295)
BOOK_SEARCH = (272, 31)
POPUP = "Kevlon New Message"
# Progress windows, which close by themselves.
TRANSIENT = ("Wait A Minute..", "Importing UIM message(s)", "Message Send ...",
             "Reading message")
# What each command opens.
OPENS = {"CONTACTS": "QLM_8620_ADDRESSBOOK", "SETTINGS": "Kevlon Settings",
         "WRITE": "Kevlon New Message", "INBOX": "QLM_8620_MESSAGE_BOX",
         "SENT": "QLM_8620_MESSAGE_BOX"}
RECIPIENT = "01055556666"
TEXT = "Live session hello"
# The simulated card's messages at the first start (its default store).
CARD_MESSAGES = 3
IMPORT_QUESTION = "There are message(s) in UIM Card."
# Boxes a start of the program shows by itself.
START_BOXES = (IMPORT_QUESTION,)


class Session:
    def __init__(self, desk, dialer, out):
        self.desk = desk
        self.k = dialer
        self.out = out
        self.shots = 0
        self.failed = []
        self.unexpected_pass = []
        self.tray_clicked = None  # when the tray icon was last right-clicked

    def log(self, line):
        print(line, flush=True)

    def shot(self, name):
        self.shots += 1
        return self.desk.shot(f"{self.shots:02d}_{name}")

    def check(self, name, held, detail=""):
        """Records a check; those listed as expected to fail are reported, not counted."""
        if name in EXPECTED_FAILING:
            if held:
                self.unexpected_pass.append(name)
                self.log(f"check {name}: holds now; remove it from EXPECTED_FAILING")
            else:
                self.log(f"check {name}: expected failure ({EXPECTED_FAILING[name]}) {detail}")
            return held
        self.log(f"check {name}: {'ok' if held else 'FAILED'} {detail}")
        if not held:
            self.failed.append(name)
        return held

    # ---- windows ------------------------------------------------------------------------

    def ids(self):
        return {w for w, _ in self.k.windows()}

    def alive(self):
        if not self.k.alive():
            raise D.Failure(f"Kevlon ended (exit {self.k.exit_code}); its log: {self.k.log_path}")
        return True

    def new_window(self, before, what, bound=20.0, title=None):
        def found():
            self.alive()
            # The main window is never what comes: a snapshot taken while it was being mapped
            # again may have missed it.
            return [(w, n) for w, n in self.k.windows()
                    if w not in before and n not in (D.TRAY, MAIN) and n not in TRANSIENT and
                    (title is None or n == title)]
        return D.poll(what, found, bound)[0]

    def settled(self, w, bound=20.0):
        """Waits until no other window of the program than w, the main window and the tray
        icon is shown (a "Wait A Minute.." window closes by itself)."""
        def quiet():
            self.alive()
            return all(n in (MAIN, D.TRAY) or i == w for i, n in self.k.windows())
        try:
            D.poll("the window to settle", quiet, bound)
        except D.Failure as e:
            raise D.Failure(f"{e}: {w} and {self.k.windows()}")

    def gone(self, w, what, bound=20.0):
        D.poll(what, lambda: self.alive() and w not in self.ids(), bound)

    def main(self):
        return D.poll("the main window", lambda: self.alive() and self.k.window(MAIN), 30)

    def press(self, button):
        x, y = BUTTONS[button]
        D.click(self.desk, self.main(), x, y)

    def box(self, what, bound=30.0, before=None):
        """The next message box: its id and title."""
        if before is None:  # any window besides the main window
            before = {w for w, n in self.k.windows() if n == MAIN}
        return self.new_window(before, what, bound)

    def answer(self, w, key="Return"):
        D.keys(self.desk, w, key)
        self.gone(w, "the box to close")

    def box_texts(self, mark, n=1, bound=10.0):
        """The texts of the boxes shown after the first mark of the box log, once there are
        n of them."""
        def shown():
            self.alive()
            got = [text for _, text in self.k.boxes()[mark:]]
            return got if len(got) >= n else None
        return D.poll(f"{n} box(es) in the box log", shown, bound)

    def close_by_box(self, w):
        """Closes a skinned window with the close box at its top right."""
        _, _, width, _ = self.k.geometry(w)
        D.click(self.desk, w, width - 16, 12)


def start(s, run):
    s.k.start(run)
    D.poll("the main window", lambda: s.alive() and s.k.window(MAIN), 60)
    D.poll("the ready line", lambda: s.alive() and s.k.read_ready(), 60)


def walk(s):
    k = s.k
    # Start-up: the main window, then the card's messages offered for import.
    start(s, 1)
    s.log(f"started: memory {k.rss_kib()} KiB")
    w, title = s.box("the import question")
    s.shot("import_question")
    s.check("box_title", title == TITLE, f"(the import question is titled \"{title}\")")
    question = s.box_texts(0)[0]
    s.check("import_question", question.startswith(IMPORT_QUESTION), f"({question!r})")
    before = s.ids()
    s.answer(w)
    w, title = s.box("the import result", before=before)
    s.shot("import_result")
    told = s.box_texts(1)[0]
    s.answer(w)
    # Every message of the card is in the store as imported and told, and the card is empty.
    imported = D.store_query(k.root, "select count(*) from SMSTable where Type=2 and "
                             "RevType=2")[0][0]
    stored = D.store_query(k.root, "select count(*) from SMSTable")[0][0]
    try:
        left = D.poll("the card to be emptied", lambda: D.card_messages(k.root) == 0 or None,
                      10) and 0
    except D.Failure:
        left = D.card_messages(k.root)
    s.check("imported", imported == stored == CARD_MESSAGES and left == 0 and
            told.startswith(f"{CARD_MESSAGES} ") and "imported successfully" in told,
            f"({imported} imported of {stored} in the store, {left} left on the card, told "
            f"{told!r})")
    s.shot("main_ready")
    # The status line of the ready modem ("Choose Service"), to know it again.
    s.ready_status = status_line(s, "ready")

    # Every command of the main window opens its window, which closes with its close box.
    for button, title in OPENS.items():
        before = s.ids()
        s.press(button)
        # Its window opens, nothing else comes, and its close box closes it.
        try:
            w, got = s.new_window(before, f"{button} opening {title}")
            s.settled(w)
            s.shot(button.lower())
            s.close_by_box(w)
            s.gone(w, f"{title} closing")
            held, detail = got == title, f"(opened \"{got}\")"
        except D.Failure as e:
            held, detail = False, f"({e})"
        s.check(f"command_{button.lower()}", held, detail)

    tray_commands(s)
    tray_menu_again(s)
    help_document(s)
    compose_and_send(s)
    window_order_roads(s)
    modal_under_popup(s)
    data_session(s)
    close_in_data_session(s)
    make_profile_and_dial(s)
    queued_summary_road(s)
    unplug_and_replug(s)
    close_and_restart(s)
    card_read_popup_road(s)
    kept = store_counts(k.root)
    paste_on_empty_clipboard(s)
    close(s)
    after = store_counts(k.root)
    s.check("kept_after_second_close", after == kept, f"({after})")
    pin_at_start(s)


def answer_boxes(s, key="Return", expected=None, name="boxes"):
    """Answers every message box that is open (their ids). With expected (the beginnings of
    the texts that may show), each box is read first: the open boxes are the last ones the
    box log holds; another text fails the check name."""
    seen = [w for w, n in s.k.windows() if n not in (MAIN, D.TRAY)]
    seen = list(dict.fromkeys(seen))
    if expected is not None and seen:
        texts = [text for _, text in s.k.boxes()[-len(seen):]]
        odd = [t for t in texts if not t.startswith(expected)]
        if len(texts) < len(seen):
            odd.append(f"{len(seen) - len(texts)} window(s) that are no box")
        s.check(name, not odd, f"(open: {texts}; unexpected: {odd})")
    for w in seen:
        D.keys(s.desk, w, key)
    return seen


def close_window(s, w, what):
    """Escape, or the close box where Escape does not close the window."""
    D.keys(s.desk, w, "Escape")
    try:
        s.gone(w, what, 3)
    except D.Failure:
        s.close_by_box(w)
        s.gone(w, what)


def open_tray_menu(s):
    """Right-clicks the tray icon: (the program's windows before it, the menu). The menu shows
    on the first right-click, also one that comes within the double-click time of the one
    before (a command chosen from the menu and its dialog closed at once); when it does not,
    the check tray_menu_first_click fails and the walk right-clicks once more to go on."""
    for attempt in range(2):
        icon = D.poll("the tray icon", lambda: s.alive() and s.k.window(D.TRAY), 10)
        before = s.ids()
        s.tray_clicked = time.monotonic()
        D.click(s.desk, icon, 11, 11, button=3)
        try:
            menu = D.poll("the tray menu", lambda: [w for w in s.desk.xdo(
                "search", "--onlyvisible", "--pid", s.k.proc.pid).split()
                if int(w) not in before], 3)[0]
            return before, menu
        except D.Failure as e:
            s.shot("tray_menu_missing")
            s.check("tray_menu_first_click", False, f"({e}; right-clicking again)")
            if attempt == 1:
                raise


def tray_commands(s):
    """The tray icon's menu (right button): each command opens its window, which closes."""
    items = (("Settings", OPENS["SETTINGS"]), ("Usage log", "Internet Log"),
             ("Version", "kevlon"))
    for i, (item, opens) in enumerate(items):
        before, menu = open_tray_menu(s)
        if i == 0:
            s.shot("tray_menu")
        s.desk.xdo("key", *(["Down"] * (i + 1)), "Return")
        s.gone(int(menu), "the tray menu to close", 10)
        # The menu's own windows may still be listed: wait for the one the command opens.
        try:
            w, title = s.new_window(before | {int(menu)}, f"the tray's {item}")
            s.settled(w)
            s.shot("tray_" + item.lower().replace(" ", "_"))
            close_window(s, w, f"the tray's {item} ({title}) to close")
            held, detail = title == opens, f"(opened \"{title}\")"
        except D.Failure as e:
            held, detail = False, f"({e})"
        s.check(f"tray_{item.lower().replace(' ', '_')}", held, detail)


def tray_menu_again(s):
    """The tray's menu closed and the icon right-clicked again at once, twice: on an idle
    desktop each right-click comes within the double-click time of the one before, and
    shows the menu as the first did."""
    apart = []
    for i in range(3):
        last = s.tray_clicked
        _, menu = open_tray_menu(s)
        if i and last is not None:
            apart.append(f"{s.tray_clicked - last:.2f}")
        s.desk.xdo("key", "Escape")
        s.gone(int(menu), "the tray menu to close", 10)
    s.log(f"tray menu again: right-clicks {', '.join(apart)} s after the one before")


# ---- the help document -----------------------------------------------------------------
# The desktop's opener of PDF files is, on this desktop, a recorder of what it is handed: the
# walk's own XDG folders name it the default application for "application/pdf".
SETTINGS_INFO_TAB = (154, 34)
SETTINGS_HELP_DOCUMENT = (108, 179)
MANUAL = "QLM-8620_User Manual_Ed 00.pdf"


def opened_record(base):
    return os.path.join(base, "opened.txt")


def help_opener_env(work):
    """The XDG folders of the walk's desktop, with the recording PDF opener."""
    base = os.path.join(work, "xdg")
    record = opened_record(base)
    apps = os.path.join(base, "data", "applications")
    os.makedirs(apps, exist_ok=True)
    os.makedirs(os.path.join(base, "config"), exist_ok=True)
    viewer = os.path.join(base, "viewer.sh")
    with open(viewer, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{record}'\n")
    os.chmod(viewer, 0o700)
    with open(os.path.join(apps, "kevlon-live-viewer.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Viewer\n"
                f"Exec={viewer} %f\nMimeType=application/pdf;\n")
    with open(os.path.join(base, "config", "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\napplication/pdf=kevlon-live-viewer.desktop\n")
    return {"XDG_CONFIG_HOME": os.path.join(base, "config"),
            "XDG_DATA_HOME": os.path.join(base, "data"), "XDG_CURRENT_DESKTOP": "",
            "DESKTOP_SESSION": ""}


def help_document(s):
    """SETTINGS, its Info page, Help Document: the desktop's opener is handed the manual
    beside the program."""
    record = opened_record(os.path.dirname(s.k.env["XDG_CONFIG_HOME"]))
    manual = os.path.join(s.k.bin, MANUAL)
    before = s.ids()
    s.press("SETTINGS")
    w, _ = s.new_window(before, "the settings", title=OPENS["SETTINGS"])
    s.settled(w)
    D.click(s.desk, w, *SETTINGS_INFO_TAB)
    time.sleep(0.5)
    s.shot("settings_info")
    D.click(s.desk, w, *SETTINGS_HELP_DOCUMENT)

    def handed():
        s.alive()
        try:
            with open(record) as f:
                return [line.rstrip("\n") for line in f]
        except FileNotFoundError:
            return None
    try:
        opened = D.poll("the opener to be handed the manual", handed, 20)
    except D.Failure as e:
        s.log(str(e))
        opened = []
    s.shot("help_document")
    s.check("help_document", opened == [manual] and os.path.isfile(manual), f"({opened})")
    s.close_by_box(w)
    s.gone(w, "the settings to close")
# ---- end of the help document ----------------------------------------------------------


def compose_and_send(s):
    """The recipient and the text typed into the compose window, SEND; the result box comes
    and the message is in the store as sent."""
    before = s.ids()
    s.press("WRITE")
    w, _ = s.new_window(before, "the compose window", title=OPENS["WRITE"])
    s.settled(w)
    D.click(s.desk, w, *COMPOSE_RECIPIENTS)
    D.type_text(s.desk, w, RECIPIENT)
    D.click(s.desk, w, *COMPOSE_TEXT)
    D.type_text(s.desk, w, TEXT)
    s.shot("compose")
    before = s.ids()
    D.click(s.desk, w, *COMPOSE_SEND)
    box, title = s.new_window(before | {w}, "the send result", 60)
    s.shot("send_result")
    s.check("box_title", title == TITLE, f"(the send result is titled \"{title}\")")
    s.answer(box)
    s.gone(w, "the compose window to close after the send")
    # One row: sent (type 1) to the recipient, delivered (status 1).
    rows = D.store_query(s.k.root, "select PhoneNum, Type, Status from SMSTable where Content = "
                         f"'{TEXT}'")
    s.check("sent_in_store", rows == [(RECIPIENT, 1, 1)], f"({rows})")


def stacking(s):
    """The program's windows from the bottom to the top, as the window manager stacks them."""
    out = s.desk.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], check=False)
    ids = [int(x, 16) for x in out.split("#", 1)[-1].replace(",", " ").split()
           if x.startswith("0x")]
    mine = dict(s.k.windows())
    return [(w, mine[w]) for w in ids if w in mine]


def modal_under_popup(s):
    """A modal box open (the address book's search finds nothing) when a message arrives:
    the new-message popup comes, and the modal box stays above it and can be answered."""
    before = s.ids()
    s.press("CONTACTS")
    book, _ = s.new_window(before, "the address book", title=OPENS["CONTACTS"])
    s.settled(book)
    D.click(s.desk, book, *BOOK_SEARCH)
    D.type_text(s.desk, book, "'%_")
    before = s.ids()
    D.keys(s.desk, book, "Return")
    box, title = s.new_window(before, "the search's box")
    s.log(f"search box \"{title}\"; waiting for the simulated network's next message")
    popup, _ = s.new_window(s.ids(), "the new-message popup", 120, title=POPUP)
    D.poll("the popup to show", lambda: popup in dict(stacking(s)), 10)
    s.shot("popup_over_modal")
    order = [w for w, _ in stacking(s)]
    s.check("modal_over_popup", order.index(box) > order.index(popup),
            f"(stacking {stacking(s)})")
    D.keys(s.desk, box, "Return")
    s.gone(box, "the search's box to close")
    order_holds(s, "book_under_popup")
    if popup_inbox_over_book_road(s, popup, book):
        return
    s.close_by_box(popup)
    s.gone(popup, "the popup to close")
    s.close_by_box(book)
    s.gone(book, "the address book to close")


# ---- window order: the roads that once led to a wrong order --------------------------------
# After each step the window order's invariants hold (desktop.py, order_breaks): the modal
# window waiting for an answer is mapped and uncovered, and no window is above without its
# setting.

VIEWER = "Kevlon Message"
POPUP_INBOX = (105, 175)  # the new-message popup's message-box button
VIEWER_DELETE = (160, 188)
# Centres of the first two rows of the message box's list.
BOX_ROWS = ((275, 81), (275, 99))
RECEIVED = "select SNo, hex(Content) from SMSTable where Type=2 order by DatenTime desc"


def order_holds(s, name):
    breaks = D.order_settles(s.desk, s.k)
    if breaks:
        breaks.append(f"the program's order {D.window_order(s.k)}")
    s.check(name + "_order", not breaks, f"({'; '.join(breaks)})")


def order_row(s, w):
    return next((r for r in D.window_order(s.k) if r["xid"] == w), None)


def in_front(s, w, of):
    order = [x for x, _ in stacking(s)]
    return w in order and of in order and order.index(w) > order.index(of)


def window_order_roads(s):
    viewer_delete_road(s)
    tray_exit_cancel_road(s)
    tray_version_over_settings_road(s)
    reply_under_viewer_road(s)
    popup_click_over_question_road(s)


VIEWER_REPLY = (103, 188)


def enabled(s, w):
    return (order_row(s, w) or {}).get("enabled")


def reply_under_viewer_road(s):
    """INBOX, a message opened, REPLY, the compose window closed, twice: each compose window
    belongs to the viewer, and after it the main window stays disabled while the box and the
    viewer run, and the viewer takes the input back."""
    clear_popup(s)
    main = s.main()
    before = s.ids()
    s.press("INBOX")
    box, _ = s.new_window(before, "the message box", title=OPENS["INBOX"])
    s.settled(box)
    before = s.ids()
    D.click(s.desk, box, *BOX_ROWS[0], repeat=2)
    viewer, _ = s.new_window(before, "the viewer", title=VIEWER)
    for i in (1, 2):
        before = s.ids()
        D.click(s.desk, viewer, *VIEWER_REPLY)
        compose, _ = s.new_window(before, "the reply's compose window", title=OPENS["WRITE"])
        D.poll("the compose window in the order", lambda: order_row(s, compose), 10)
        s.shot(f"reply_{i}_over_viewer")
        row = order_row(s, compose)
        s.check(f"reply_{i}_belongs_to_viewer", row["owner"] == viewer and
                enabled(s, viewer) == 0 and enabled(s, main) == 0, f"({D.window_order(s.k)})")
        order_holds(s, f"reply_{i}_over_viewer")
        close_window(s, compose, "the compose window to close")
        try:
            D.poll("the viewer to take the input back",
                   lambda: s.alive() and enabled(s, viewer) == 1, 10)
        except D.Failure:
            pass
        s.shot(f"reply_{i}_closed")
        s.check(f"reply_{i}_closed_main_disabled",
                enabled(s, main) == 0 and enabled(s, box) == 0 and enabled(s, viewer) == 1,
                f"({D.window_order(s.k)})")
        order_holds(s, f"reply_{i}_closed")
    s.close_by_box(viewer)
    s.gone(viewer, "the viewer to close")
    s.close_by_box(box)
    s.gone(box, "the message box to close")


def popup_click_over_question_road(s):
    """The close question open, a message arrives: the popup stays under the question. A
    click, a double click and a right click on the popup's body, then a click on the disabled
    main window: the question is above again at once; Cancel answers it."""
    clear_popup(s)
    main = s.main()
    before = s.ids()
    D.click(s.desk, main, *CLOSE_BOX)
    ask, _ = s.new_window(before, "the close question", title=TITLE)
    s.log("close question open; waiting for the simulated network's next message")
    popup, _ = s.new_window(s.ids(), "the new-message popup", 120, title=POPUP)
    D.poll("the popup to show", lambda: popup in dict(stacking(s)), 10)
    s.shot("question_over_popup")
    s.check("question_over_popup", in_front(s, ask, popup), f"({stacking(s)})")
    for target, name, button, repeat in ((popup, "popup", 1, 1), (popup, "popup_double", 1, 2),
                                         (popup, "popup_right", 3, 1),
                                         (main, "main_window", 1, 1)):
        D.click(s.desk, target, 60, 70, button, repeat)
        time.sleep(0.5)  # at once: only a moment for the desktop and the program to restack
        s.shot(f"question_after_{name}_click")
        s.check(f"question_over_popup_after_{name}_click", in_front(s, ask, popup),
                f"({stacking(s)})")
        order_holds(s, f"question_after_{name}_click")
    D.keys(s.desk, ask, "Escape")
    s.gone(ask, "the close question to close")
    s.check("question_cancelled_keeps_running", s.k.alive())
    clear_popup(s)


def viewer_delete_road(s):
    """INBOX, a message opened, DELETE, Cancel: the viewer stays in front of the disabled box
    and a double click in the box opens no second viewer; DELETE, OK: the message the viewer
    shows is deleted, and only it."""
    received = D.store_query(s.k.root, RECEIVED)
    if len(received) < 2:
        s.check("viewer_delete", False, f"(fewer than two received messages: {received})")
        return
    before = s.ids()
    s.press("INBOX")
    box, _ = s.new_window(before, "the message box", title=OPENS["INBOX"])
    s.settled(box)
    before = s.ids()
    D.click(s.desk, box, *BOX_ROWS[0], repeat=2)
    viewer, _ = s.new_window(before, "the viewer", title=VIEWER)
    order_holds(s, "viewer_open")
    D.click(s.desk, viewer, *VIEWER_DELETE)
    ask, _ = s.new_window(before | {viewer}, "the delete question", title=TITLE)
    s.shot("viewer_delete_question")
    order_holds(s, "viewer_delete_question")
    D.keys(s.desk, ask, "Escape")
    s.gone(ask, "the delete question to close")
    order_holds(s, "viewer_delete_cancelled")
    s.check("viewer_in_front_after_cancel", in_front(s, viewer, box), f"({stacking(s)})")
    row = order_row(s, box)
    s.check("box_disabled_under_viewer", row is not None and row["enabled"] == 0, f"({row})")
    # A double click on another row of the box: the box is disabled, no second viewer.
    D.click(s.desk, box, *BOX_ROWS[1], repeat=2)
    try:
        D.poll("a second viewer", lambda: s.alive() and len(
            [w for w, n in s.k.windows() if n == VIEWER]) > 1, 2)
        second = True
    except D.Failure:
        second = False
    s.shot("viewer_after_cancel")
    s.check("no_second_viewer", not second, f"({s.k.windows()})")
    before = s.ids()
    D.click(s.desk, viewer, *VIEWER_DELETE)
    ask, _ = s.new_window(before, "the delete question", title=TITLE)
    D.keys(s.desk, ask, "Return")
    s.gone(ask, "the delete question to close")
    s.gone(viewer, "the viewer to close after its delete")
    after = D.store_query(s.k.root, RECEIVED)
    s.shot("viewer_deleted")
    s.check("viewer_deletes_what_it_shows", after == received[1:],
            f"(shown {received[0]}; left {after[:3]}...)")
    order_holds(s, "viewer_deleted")
    s.close_by_box(box)
    s.gone(box, "the message box to close")


def popup_inbox_over_book_road(s, popup, book):
    """The popup's INBOX while the address book is open: the message box opens behind the
    address book, disabled; closing the address book gives it the input. True when the
    popup, the address book and the box are closed."""
    before = s.ids()
    D.click(s.desk, popup, *POPUP_INBOX)
    try:
        box, _ = s.new_window(before, "the message box from the popup", title=OPENS["INBOX"])
    except D.Failure as e:
        s.check("popup_inbox_opens_box", False, f"({e})")
        return False
    s.shot("popup_inbox_behind_book")
    order_holds(s, "popup_inbox_behind_book")
    s.check("popup_inbox_behind_book", in_front(s, book, box), f"({stacking(s)})")
    row = order_row(s, box)
    s.check("popup_inbox_box_disabled", row is not None and row["enabled"] == 0, f"({row})")
    s.close_by_box(book)
    s.gone(book, "the address book to close")
    D.poll("the box to take the input", lambda: s.alive() and (order_row(s, box) or {}).get(
        "enabled") == 1, 10)
    order_holds(s, "popup_inbox_box_after_book")
    s.shot("popup_inbox_box_after_book")
    s.close_by_box(box)
    s.gone(box, "the message box to close")
    if popup in s.ids():
        s.close_by_box(popup)
        s.gone(popup, "the popup to close")
    return True


def clear_popup(s):
    """Closes the new-message popup when it is up (it opens over the main window); only
    called while no compose window is open, which has the same title."""
    for w in [w for w, n in s.k.windows() if n == POPUP]:
        s.close_by_box(w)
        s.gone(w, "the popup to close")


def session_again(s, what):
    """Once the modem is ready again after the last session (popups closed, they cover the
    buttons), INTERNET starts a new one; returns when the status lines show it running (a
    D.Failure when they do not within 90 s)."""
    clear_popup(s)
    D.poll("the ready modem after the last session", lambda: s.alive() and same_status(
        s, s.ready_status, status_line(s, "now")), 60, 0.5)
    clear_popup(s)
    ready = s.desk.pixels(s.main(), STATUS_LINES)
    s.press("INTERNET")
    seen = set()

    def up():
        s.alive()
        now = s.desk.pixels(s.main(), STATUS_LINES)
        if now != ready:
            seen.add(now)
        return len(seen) >= 6
    D.poll(what, up, 90, 0.3)


def queued_summary_road(s):
    """A message written during a data session, the session ended: the summary of the queued
    sends comes; a message arriving while it is up leaves no window above afterwards, and
    WRITE opens the compose window in front of the main window."""
    try:
        session_again(s, "the data session")
    except D.Failure as e:
        s.check("queued_summary", False, f"({e})")
        for w in answer_boxes(s, "Escape"):
            s.gone(w, "the boxes to close")
        return
    before = s.ids()
    s.press("WRITE")
    w, _ = s.new_window(before, "the compose window in the data session", title=OPENS["WRITE"])
    s.settled(w)
    D.click(s.desk, w, *COMPOSE_RECIPIENTS)
    D.type_text(s.desk, w, RECIPIENT)
    D.click(s.desk, w, *COMPOSE_TEXT)
    D.type_text(s.desk, w, "queued " + TEXT)
    before = s.ids()
    D.click(s.desk, w, *COMPOSE_SEND)
    box, _ = s.new_window(before | {w}, "the queued note", 30)
    s.answer(box)
    if w in s.ids():
        close_window(s, w, "the compose window to close")
    before = s.ids()
    s.press("INTERNET")  # STOP
    summary, _ = s.new_window(before, "the summary of the queued sends", 90, title=TITLE)
    popup, _ = s.new_window(s.ids(), "a message over the summary", 150, title=POPUP)
    s.shot("summary_under_popup")
    order_holds(s, "summary_under_popup")
    s.check("summary_over_popup", in_front(s, summary, popup), f"({stacking(s)})")
    s.answer(summary)
    order_holds(s, "summary_answered")
    row = order_row(s, s.main())
    s.check("main_not_above_after_summary", row is not None and row["above"] == 0 and
            "_NET_WM_STATE_ABOVE" not in D.net_state(s.desk, s.main()), f"({row})")
    clear_popup(s)
    before = s.ids()
    s.press("WRITE")
    w, _ = s.new_window(before, "WRITE after the summary", title=OPENS["WRITE"])
    s.settled(w)
    s.shot("compose_after_summary")
    s.check("compose_in_front_after_summary", in_front(s, w, s.main()), f"({stacking(s)})")
    close_window(s, w, "the compose window to close")


# The address book's "more" button and its menu's first command.
BOOK_MORE = (115, 297)
ADD_CONTACT = "Add Contact"
# The simulated modem holds the next card read and has a message arrive in it
# (SimModemModule.h, kSimArrivalDuringCardReadSignal).
ARRIVAL_DURING_CARD_READ = signal.SIGRTMIN + 1


def card_read_popup_road(s):
    """The address book's first opening in a run reads the card, and a message arrives
    during the read: the popup comes, the address book has no above state once it is closed,
    and Add Contact opens wholly in front of it."""
    clear_popup(s)
    cards = D.card_messages(s.k.root) or 0
    s.k.proc.send_signal(ARRIVAL_DURING_CARD_READ)
    before = s.ids()
    s.press("CONTACTS")
    # The message is on the card while the read's progress window is up.
    during = []

    def arrived():
        s.alive()
        if (D.card_messages(s.k.root) or 0) <= cards:
            return None
        during.append(any(n in TRANSIENT for _, n in s.k.windows()))
        return True
    D.poll("the message to arrive on the card", arrived, 30)
    s.check("message_during_card_read", during[0], f"({s.k.windows()})")
    book, _ = s.new_window(before, "the address book", title=OPENS["CONTACTS"])
    popup, _ = s.new_window(before, "the popup of a message during the card read", 60,
                            title=POPUP)
    D.poll("the card read to end", lambda: s.alive() and not [
        w for w, n in s.k.windows() if n in TRANSIENT], 30)
    s.shot("card_read_popup")
    order_holds(s, "card_read_popup")
    # Over the popup while it is up (the modal window waiting for an answer), above no more
    # once it is gone.
    s.close_by_box(popup)
    s.gone(popup, "the popup to close")

    def not_above():
        row = order_row(s, book)
        return row is not None and row["above"] == 0 and \
            "_NET_WM_STATE_ABOVE" not in D.net_state(s.desk, book)
    try:
        held = D.poll("the address book's above state to end", not_above, 3)
    except D.Failure:
        held = False
    s.check("book_not_above_after_card_read", held,
            f"({order_row(s, book)}, {D.net_state(s.desk, book).strip()})")
    before = s.ids()
    D.click(s.desk, book, *BOOK_MORE)
    menu = D.poll("the more menu", lambda: s.alive() and [
        w for w, _ in s.k.windows() if w not in before], 10)[0]
    s.desk.xdo("key", "Down", "Return")
    s.gone(menu, "the more menu to close", 10)
    add, _ = s.new_window(before | {menu}, "Add Contact", title=ADD_CONTACT)
    D.poll("Add Contact on the desktop", lambda: add in dict(stacking(s)), 10)
    s.shot("add_contact_after_card_read")
    order_holds(s, "add_contact_after_card_read")
    s.check("add_contact_in_front_of_book", in_front(s, add, book), f"({stacking(s)})")
    close_window(s, add, "Add Contact to close")
    s.close_by_box(book)
    s.gone(book, "the address book to close")


def tray_exit_cancel_road(s):
    """Version from the tray, then the tray's Exit and Cancel: the version dialog is in front
    of the main window again, takes input and closes."""
    def tray(downs):
        before, menu = open_tray_menu(s)
        s.desk.xdo("key", *(["Down"] * downs), "Return")
        s.gone(int(menu), "the tray menu to close", 10)
        return before | {int(menu)}
    before = tray(3)
    version, _ = s.new_window(before, "the tray's Version", title="kevlon")
    s.settled(version)
    order_holds(s, "tray_version")
    before = tray(4)
    ask, _ = s.new_window(before | {version}, "the close question", title=TITLE)
    s.shot("tray_exit_over_version")
    order_holds(s, "tray_exit_question")
    s.check("close_question_in_front_of_version", in_front(s, ask, version),
            f"({stacking(s)})")
    D.keys(s.desk, ask, "Escape")
    s.gone(ask, "the close question to close")
    s.shot("tray_exit_cancelled")
    order_holds(s, "tray_exit_cancelled")
    s.check("version_in_front_after_cancel", in_front(s, version, s.main()), f"({stacking(s)})")
    row = order_row(s, version)
    s.check("version_enabled_after_cancel", row is not None and row["enabled"] == 1, f"({row})")
    close_window(s, version, "the version dialog to close")


def tray_version_over_settings_road(s):
    """Settings from the tray, then Version from the tray: the version dialog belongs to the
    settings dialog (which it disables); once it closes, the settings dialog is in front of
    the main window again and takes input."""
    def tray(downs):
        before, menu = open_tray_menu(s)
        s.desk.xdo("key", *(["Down"] * downs), "Return")
        s.gone(int(menu), "the tray menu to close", 10)
        return before | {int(menu)}
    before = tray(1)
    settings, _ = s.new_window(before, "the tray's Settings", title="Kevlon Settings")
    s.settled(settings)
    before = tray(3)
    version, _ = s.new_window(before | {settings}, "the tray's Version", title="kevlon")
    s.shot("tray_version_over_settings")
    order_holds(s, "tray_version_over_settings")
    row = order_row(s, settings)
    s.check("settings_disabled_under_version", row is not None and row["enabled"] == 0,
            f"({row})")
    close_window(s, version, "the version dialog to close")
    s.shot("tray_settings_after_version")
    order_holds(s, "tray_settings_after_version")
    s.check("settings_in_front_after_version", in_front(s, settings, s.main()),
            f"({stacking(s)})")
    row = order_row(s, settings)
    s.check("settings_enabled_after_version", row is not None and row["enabled"] == 1,
            f"({row})")
    close_window(s, settings, "the settings dialog to close")


def picture(s, name, geometry):
    """A part of the main window's picture, in the output folder."""
    return s.desk.crop(s.main(), geometry, os.path.join(s.out, f"part-{name}.png"))


def status_line(s, name):
    """The signal picture and the first status line: the modem's state as a person sees it."""
    return (picture(s, name + "_signal", SIGNAL), picture(s, name + "_status", STATUS_LINE))


def same_status(s, a, b):
    return all(s.desk.same_picture(x, y) for x, y in zip(a, b))


def data_session(s):
    """INTERNET connects (its button turns to STOP), STOP ends it, a usage row appears."""
    rows = D.store_query(s.k.root, "select count(*) from InternetLog")[0][0]
    ready = s.desk.pixels(s.main(), STATUS_LINES)
    before = s.ids()
    s.press("INTERNET")
    seen = set()

    def connected():
        # A box is the failure. Dialling shows a handful of states; the session's statistics
        # change every second: a dozen different status pictures are the session, up.
        s.alive()
        boxes = [(w, n) for w, n in s.k.windows()
                 if w not in before and n not in (D.TRAY, MAIN) and n not in TRANSIENT]
        if boxes:
            return ("box", boxes[0])
        now = s.desk.pixels(s.main(), STATUS_LINES)
        if now != ready:
            seen.add(now)
        return ("up", None) if len(seen) >= 12 else None
    how, box = D.poll("the data session", connected, 90, 0.3)
    s.shot("data_session")
    if how == "box":
        s.check("data_session", False, f"(a box came instead of the connection: {box})")
        answer_boxes(s)
        D.poll("the boxes to close", lambda: s.alive() and len(s.k.windows()) <= 2, 20)
        return
    s.press("INTERNET")
    try:
        D.poll("the usage row", lambda: s.alive() and D.store_query(
            s.k.root, "select count(*) from InternetLog")[0][0] > rows, 60)
    except D.Failure as e:
        s.log(str(e))
    now = D.store_query(s.k.root, "select count(*) from InternetLog")[0][0]
    s.shot("data_session_ended")
    s.check("data_session", now == rows + 1, f"({now} usage rows, {rows} before)")
    for w in answer_boxes(s):
        s.gone(w, "the boxes to close")


def close_in_data_session(s):
    """INTERNET, then the close box during the session: the disconnect question, OK; the
    program ends within a few seconds, its end recorded. Then a new start."""
    session_again(s, "the data session before the close")
    mark = len(s.k.boxes())
    before = s.ids()
    D.click(s.desk, s.main(), *CLOSE_BOX)
    box, _ = s.new_window(before, "the disconnect question")
    question = s.box_texts(mark)[0]
    s.shot("session_close_question")
    s.check("session_close_question",
            question == "Are you sure you want to disconnect the DATA session", f"({question!r})")
    D.keys(s.desk, box, "Return")
    answered = time.monotonic()
    try:
        D.poll("the program to end after the session", lambda: not s.k.alive(), 10, 0.1)
    except D.Failure:
        pass
    took = time.monotonic() - answered
    s.shot("session_close_ended")
    ended = not s.k.alive()
    s.check("session_close_ends", ended, f"({'ended' if ended else 'still running'} "
            f"{took:.1f} s after OK, exit {s.k.exit_code})")
    if not ended:
        s.k.stop()
    else:
        s.check("session_close_exit_code", s.k.exit_code == 0, f"(exit {s.k.exit_code})")
        with open(s.k.heartbeat, errors="replace") as f:
            ends = [line for line in f.read().splitlines() if line.startswith("end: ")]
        asked = [i for i, e in enumerate(ends)
                 if e.startswith("end: the close question answered OK")]
        s.check("session_close_recorded", bool(asked) and any(
            e.startswith("end: EndMain") for e in ends[asked[0]:]), f"({ends})")
    mark = len(s.k.boxes())
    start(s, "after-session-close")
    if not declined_until_ready(s, "the ready status line after the session's close",
                                mark=mark, name="session_close_restart_boxes"):
        raise D.Failure("the dialer started after the session's close did not become ready")


# ---- a connection profile made by hand ------------------------------------------------------
SETTINGS_NETWORK_TAB = (100, 34)
SETTINGS_CONNECTION = (108, 79)
PROFILES = "Network Connection Settings"
PROFILE_NEW = (34, 196)
PROFILE_NUMBER = (179, 87)
PROFILE_SAVE = (195, 196)
PROFILE_OK = (249, 196)
LIVE_PROFILE = ("Live Profile", "#779")


def make_profile_and_dial(s):
    """SETTINGS, Network, Connection Setting, New: the name and number typed, Save, OK; the
    profile is stored and current, and INTERNET connects with it."""
    name, number = LIVE_PROFILE
    before = s.ids()
    s.press("SETTINGS")
    settings, _ = s.new_window(before, "the settings", title=OPENS["SETTINGS"])
    s.settled(settings)
    D.click(s.desk, settings, *SETTINGS_NETWORK_TAB)
    time.sleep(0.5)
    before = s.ids()
    D.click(s.desk, settings, *SETTINGS_CONNECTION)
    w, _ = s.new_window(before, "the connection profiles", title=PROFILES)
    time.sleep(0.5)
    D.click(s.desk, w, *PROFILE_NEW)
    time.sleep(0.5)
    D.type_text(s.desk, w, name)
    D.click(s.desk, w, *PROFILE_NUMBER)
    D.type_text(s.desk, w, number)
    s.shot("profile_typed")
    before = s.ids()
    D.click(s.desk, w, *PROFILE_SAVE)
    time.sleep(1.0)
    boxes = [(x, n) for x, n in s.k.windows() if x not in before]
    rows = D.store_query(s.k.root, "select ProfileName, Number from NetworkConnProfileTable "
                         f"where ProfileName = '{name}'")
    current = D.store_query(s.k.root, "select ProfileName from ProfileTable")
    s.shot("profile_saved")
    s.check("profile_made", rows == [(name, number)] and current == [(name,)] and not boxes,
            f"({rows}, current {current}, boxes {boxes})")
    for box, _ in boxes:
        D.keys(s.desk, box, "Return")
    D.click(s.desk, w, *PROFILE_OK)
    s.gone(w, "the connection profiles to close")
    s.close_by_box(settings)
    s.gone(settings, "the settings to close")
    # The main window's list shows the new profile, and INTERNET connects with it; STOP ends
    # the session, whose time is added to the day's usage row.
    picture(s, "profile_current", "200x20+10+230")
    used = "select count(*), coalesce(sum(UseTime), 0), coalesce(sum(Total), 0) from InternetLog"
    before_used = D.store_query(s.k.root, used)[0]
    clear_popup(s)
    ready = s.desk.pixels(s.main(), STATUS_LINES)
    before = s.ids()
    s.press("INTERNET")
    seen = set()

    def connected():
        s.alive()
        boxes = [(x, n) for x, n in s.k.windows()
                 if x not in before and n not in (D.TRAY, MAIN, POPUP) and n not in TRANSIENT]
        if boxes:
            return ("box", boxes[0])
        now = s.desk.pixels(s.main(), STATUS_LINES)
        if now != ready:
            seen.add(now)
        return ("up", None) if len(seen) >= 12 else None
    how, box = D.poll("the session with the new profile", connected, 90, 0.3)
    s.shot("profile_session")
    if how == "box":
        s.check("profile_session", False, f"(a box came instead of the connection: {box})")
        answer_boxes(s)
        return
    clear_popup(s)
    s.press("INTERNET")
    try:
        D.poll("the session's usage", lambda: s.alive() and
               D.store_query(s.k.root, used)[0] != before_used, 60)
    except D.Failure as e:
        s.log(str(e))
    after_used = D.store_query(s.k.root, used)[0]
    s.shot("profile_session_ended")
    s.check("profile_session", after_used != before_used,
            f"(usage {after_used}, {before_used} before)")


def declined_until_ready(s, what, shot=None, mark=None, name=None):
    """Reads and declines every box the start-up shows (the import question comes a while
    after the ready line) until the status line is the ready modem's; false when it does not
    come. The boxes are those the box log holds after its first mark lines (default: from
    now on); one that a start does not show by itself fails the check name (default
    <shot>_boxes)."""
    if mark is None:
        mark = len(s.k.boxes())
    name = name or f"{shot}_boxes"
    declined = []

    def ready():
        for w, n in s.k.windows():
            s.alive()
            if n not in (MAIN, D.TRAY) and n not in TRANSIENT and w not in declined:
                if shot:
                    s.shot(shot)
                try:
                    text = s.box_texts(mark, len(declined) + 1, 3)[len(declined)]
                except D.Failure:
                    text = f"(a window \"{n}\" that is no box)"
                s.check(name, text.startswith(START_BOXES), f"({text!r})")
                declined.append(w)
                D.keys(s.desk, w, "Escape")
                return False
        return same_status(s, s.ready_status, status_line(s, "now"))
    try:
        D.poll(what, ready, 45, 0.3)
        return True
    except D.Failure as e:
        s.log(str(e))
        return False


def replugged(s, name):
    """After a plug: the start-up runs again (a box it shows is declined) until the status line
    is the ready modem's again; then WRITE opens the compose window."""
    held = declined_until_ready(s, "the ready status line after the plug", name + "_box")
    s.shot(name)
    s.check(name, held)
    if not held:
        return False
    before = s.ids()
    s.press("WRITE")
    opened, _ = s.new_window(before, "WRITE after the plug", title=OPENS["WRITE"])
    s.settled(opened)
    # Above the main window (it covers it exactly); a window left topmost would hide it.
    order = [w for w, _ in stacking(s)]
    s.check(name + "_compose_in_front", opened in order and s.main() in order and
            order.index(opened) > order.index(s.main()), f"(stacking {stacking(s)})")
    try:
        close_window(s, opened, "the compose window to close")
        closed = True
    except D.Failure as e:
        s.log(str(e))
        s.shot(name + "_compose")
        closed = False
    s.check(name + "_compose_closes", closed)
    return True


def unplug_and_replug(s):
    """The modem pulled out with a window open, then with a box open: each closes; plugged
    back in each time: the start-up runs again and the commands work."""
    before = s.ids()
    s.press("SETTINGS")
    settings, _ = s.new_window(before, "the settings", title=OPENS["SETTINGS"])
    s.settled(settings)
    s.k.proc.send_signal(signal.SIGUSR1)
    try:
        D.poll("the settings to close on the unplug",
               lambda: s.alive() and settings not in s.ids(), 30)
        closed = True
    except D.Failure:
        closed = False
    s.shot("unplugged")
    s.check("unplug_closes_windows", closed)
    D.poll("the status line to change on the unplug", lambda: not same_status(
        s, s.ready_status, status_line(s, "now")), 20, 0.3)
    s.k.proc.send_signal(signal.SIGUSR2)
    if not replugged(s, "replug"):
        # Without the modem the rest cannot be seen: a new start.
        for name in ("boxes_closed_on_unplug", "replug_twice"):
            s.check(name, False, "(not tried: the modem was not taken up again)")
        s.k.stop()
        start(s, "after-replug")
        for w in answer_boxes(s, "Escape", START_BOXES, "boxes_after_start"):
            s.gone(w, "the boxes to close")
        return

    before = s.ids()
    D.click(s.desk, s.main(), *CLOSE_BOX)
    box, title = s.new_window(before, "the close question")
    s.k.proc.send_signal(signal.SIGUSR1)
    try:
        s.gone(box, "the close question to close on the unplug", 15)
        closed = True
    except D.Failure:
        closed = False
    s.shot("unplugged_box")
    s.check("boxes_closed_on_unplug", closed, f"(\"{title}\")")
    if not closed:
        D.keys(s.desk, box, "Escape")
        s.gone(box, "the close question to close")
    s.k.proc.send_signal(signal.SIGUSR2)
    replugged(s, "replug_twice")


def store_counts(root):
    return tuple(D.store_query(root, f"select count(*) from {t}")[0][0]
                 for t in ("SMSTable", "AddressBookTable", "InternetLog",
                           "NetworkConnProfileTable"))


def close(s):
    """The close box: the close question, OK; the program ends with 0."""
    for w in answer_boxes(s, "Escape", START_BOXES, "boxes_after_start"):
        s.gone(w, "the boxes to close")
    before = s.ids()
    D.click(s.desk, s.main(), *CLOSE_BOX)
    box, title = s.new_window(before, "the close question")
    s.shot("close_question")
    s.check("box_title", title == TITLE, f"(the close question is titled \"{title}\")")
    D.keys(s.desk, box, "Return")
    D.poll("the program to end", lambda: not s.k.alive(), 30)
    s.check("exit_code", s.k.exit_code == 0, f"(exit {s.k.exit_code})")
    # The program's own record of its end: through the question answered OK.
    with open(s.k.heartbeat, errors="replace") as f:
        ends = [line for line in f.read().splitlines() if line.startswith("end: ")]
    s.check("closed_by_question", any(e.startswith("end: the close question answered OK")
                                      for e in ends), f"({ends})")


def close_and_restart(s):
    close(s)
    kept = store_counts(s.k.root)
    # The messages that arrived during the run are on the PC and still on the card: the
    # import is offered while the card holds any, read or not.
    on_card = D.card_messages(s.k.root)
    mark = len(s.k.boxes())
    start(s, 2)
    if not declined_until_ready(s, "the ready status line after the restart", mark=mark,
                                name="restart_boxes"):
        raise D.Failure("the restarted dialer did not become ready")
    try:
        # The offer, when there is one, comes a moment after the ready line.
        offered = D.poll("an import offer", lambda: s.alive() and any(
            text.startswith(IMPORT_QUESTION) for _, text in s.k.boxes()[mark:]) or None, 5)
    except D.Failure:
        offered = False
    for w in answer_boxes(s, "Escape", START_BOXES, "restart_boxes"):
        s.gone(w, "the boxes to close")
    s.check("restart_offers_card_messages", offered == bool(on_card),
            f"({on_card} on the card, offered: {offered})")
    now = store_counts(s.k.root)
    s.check("kept_after_restart", now == kept, f"({now}, before {kept})")
    before = s.ids()
    s.press("SENT")
    box, _ = s.new_window(before, "the sent box", title=OPENS["SENT"])
    s.settled(box)
    s.shot("sent_after_restart")
    s.close_by_box(box)
    s.gone(box, "the sent box to close")
    return now


def paste_on_empty_clipboard(s):
    """ctrl+v and shift+Insert in the compose window's fields while nothing owns the
    clipboard: nothing is pasted, the program goes on."""
    before = s.ids()
    s.press("WRITE")
    w, _ = s.new_window(before, "the compose window", title=OPENS["WRITE"])
    s.settled(w)
    held = True
    try:
        for field in (COMPOSE_TEXT, COMPOSE_RECIPIENTS):
            for key in ("ctrl+v", "shift+Insert"):
                D.click(s.desk, w, *field)
                D.keys(s.desk, w, key)
                pressed = time.time()
                D.poll("the event loop after the paste",
                       lambda: s.alive() and (s.k.heartbeat_age() or 99) < time.time() - pressed,
                       10)
    except D.Failure as e:
        held = False
        s.log(str(e))
    s.shot("paste")
    s.check("paste_empty_clipboard", held)
    if not held:
        s.k.stop()
        start(s, 3)
        for b in answer_boxes(s, "Escape", START_BOXES, "boxes_after_start"):
            s.gone(b, "the boxes to close")
        return
    s.close_by_box(w)
    s.gone(w, "the compose window to close")


# ---- the card's PIN at start-up ------------------------------------------------------------
# The PIN check switched on in Settings; at the next start the PIN is asked for: three wrong
# PINs block the card, the start after that asks for the PUK and a new PIN, and the start after
# that takes the new PIN. The card's state is read from its file in the machine root.

PIN_TAB = (196, 33)            # the settings' PIN tab
PIN_ENABLE = (110, 105)        # its "PIN enable" button
MAIN_STATUS = (110, 40)         # the main window's status lines, beside the code dialogs
CARD_PIN, CARD_PUK, NEW_PIN = "0000", "12345678", "2468"


def card_codes(root):
    """(PIN check on, PIN, PIN tries left, PUK tries left) as the simulated card keeps them."""
    with open(os.path.join(root, "sim", "card.txt")) as f:
        for line in f:
            p = line.split()
            if p and p[0] == "pin":
                return p[1] == "1", bytes.fromhex(p[2]).decode(), int(p[4]), int(p[5])
    return None


def code_entered(s, w, *codes):
    """Types codes (Tab between them) half a second after the code dialog w showed, without
    clicking it first, as a person does, and presses Return: the next box (its id)."""
    time.sleep(0.5)
    keys = []
    for i, code in enumerate(codes):
        if i:
            keys.append("Tab")
        keys.extend(code)
    before = s.ids()
    s.desk.xdo("key", "--clearmodifiers", "--delay", 60, *keys, "Return")
    return s.new_window(before | {w}, "the answer to the code")[0]


def started_asking(s, run, title):
    """A start that asks for a card code: the dialog titled title (its id)."""
    s.k.start(run)
    return s.new_window(set(), f"the {title} dialog at start", 60, title=title)[0]


def pin_at_start(s):
    k = s.k
    mark = len(k.boxes())
    start(s, "pin-on")
    declined_until_ready(s, "the ready status line before the PIN is switched on", mark=mark,
                         name="pin_on_boxes")
    before = s.ids()
    s.press("SETTINGS")
    settings, _ = s.new_window(before, "the settings", title=OPENS["SETTINGS"])
    s.settled(settings)
    D.click(s.desk, settings, *PIN_TAB)
    time.sleep(0.5)
    s.shot("pin_page")
    before = s.ids()
    D.click(s.desk, settings, *PIN_ENABLE)
    check, _ = s.new_window(before, "the PIN check dialog", title="Kevlon PIN Check")
    box = code_entered(s, check, CARD_PIN)
    s.shot("pin_enabled")
    s.answer(box)
    s.gone(check, "the PIN check dialog to close")
    s.shot("pin_page_enabled")
    s.check("pin_switched_on", card_codes(k.root)[0], f"(card {card_codes(k.root)})")
    close_window(s, settings, "the settings to close")
    close(s)

    # Three wrong PINs: two are refused with the tries counted down, the third blocks the card.
    w = started_asking(s, "pin-wrong", "Kevlon PIN")
    s.shot("pin_asked_at_start")
    # A click on the main window, which the dialog disables, leaves the keys to the dialog.
    D.click(s.desk, s.main(), *MAIN_STATUS)
    for i, wrong in enumerate(("1111", "2222", "3333")):
        box = code_entered(s, w, wrong)
        s.shot(f"pin_wrong_{i + 1}")
        tries = card_codes(k.root)[2]
        s.check(f"pin_wrong_{i + 1}", tries == 2 - i, f"({tries} tries left)")
        s.answer(box)
    s.gone(w, "the PIN dialog to close on the blocked card")
    s.shot("pin_blocked")
    s.check("pin_blocked_not_ready", not s.k.read_ready())
    close(s)

    # The blocked card asks for its PUK and a new PIN, then for a restart.
    w = started_asking(s, "puk", "Kevlon PUK")
    s.shot("puk_asked_at_start")
    box = code_entered(s, w, CARD_PUK, NEW_PIN)
    s.shot("puk_accepted")
    s.answer(box)
    s.gone(w, "the PUK dialog to close")
    on, pin, tries, _ = card_codes(k.root)
    s.check("puk_unblocks", on and pin == NEW_PIN and tries == 3, f"({on}, {pin}, {tries})")
    s.shot("puk_restart")
    close(s)

    # The new PIN lets the modem start.
    mark = len(k.boxes())
    w = started_asking(s, "pin-new", "Kevlon PIN")
    box = code_entered(s, w, NEW_PIN)
    s.shot("pin_verified")
    s.answer(box)
    D.poll("the ready line after the PIN", lambda: s.alive() and s.k.read_ready(), 60)
    # Boxes from the mark on: the code's own answer is one of them.
    s.check("pin_new_accepted", declined_until_ready(s, "the ready status line after the PIN",
                                                     mark=mark + 1, name="pin_new_boxes"))
    s.shot("pin_ready")
    close(s)


def main():
    # Ended from outside (a test timeout): what was started is ended on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--out", required=True)
    a = ap.parse_args()
    out = os.path.abspath(a.out)
    shutil.rmtree(out, ignore_errors=True)
    work = tempfile.mkdtemp(prefix="kevlon-live-")
    desk = None
    dialer = None
    ok = False
    try:
        desk = D.Desktop(out)
        dialer = D.Dialer(desk, os.path.abspath(a.bin), work, "live")
        dialer.env.update(help_opener_env(work))
        s = Session(desk, dialer, out)
        walk(s)
        ok = not s.failed and not s.unexpected_pass
        if s.failed:
            print("live: FAILED checks: " + ", ".join(s.failed))
        if s.unexpected_pass:
            print("live: checks listed as failing hold now: " + ", ".join(s.unexpected_pass))
    except D.Failure as e:
        print(f"live: FAILED: {e}")
        if desk:
            desk.shot("zz_failure")
    finally:
        if dialer:
            dialer.stop()
        if desk:
            desk.close()
        shutil.rmtree(work, ignore_errors=True)
    print(f"live: {'passed' if ok else 'failed'}; pictures in {out}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
