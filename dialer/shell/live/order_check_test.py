#!/usr/bin/env python3
"""The window-order check judges the program's order only while its event loop turns: an
order file written before the loop went away is older than the desktop. No desktop: the
program's order and its heartbeat are played."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as D  # noqa: E402
from random_session import enabled_under_modal  # noqa: E402

BROKEN = ["the modal window 'Kevlon New Message' is not mapped"]


class Played:
    """A program whose loop is away for the first `away` looks, and whose order breaks for
    the first `broken` looks (None: for ever)."""

    def __init__(self, away, broken):
        self.away = away
        self.broken = broken
        self.looks = 0
        self.ages = 0

    def heartbeat_age(self):
        self.ages += 1
        return 3.5 if self.looks < self.away else 0.05

    def breaks(self, desk, dialer):
        self.looks += 1
        return BROKEN if self.broken is None or self.looks <= self.broken else []


class OrderSettles(unittest.TestCase):
    def settle(self, program):
        real = D.order_breaks
        D.order_breaks = program.breaks
        try:
            return D.order_settles(None, program, bound=0.05, loop_bound=5.0, step=0.01)
        finally:
            D.order_breaks = real

    def test_an_old_order_of_a_loop_away_is_no_break(self):
        # The program hid the window, then its loop stayed away past the bound: the file
        # still lists the window until the loop turns and writes the order again.
        program = Played(away=30, broken=30)
        self.assertEqual(self.settle(program), [])
        self.assertGreater(program.looks, 30)

    def test_a_break_of_a_turning_loop_is_one(self):
        self.assertEqual(self.settle(Played(away=0, broken=None)), BROKEN)

    def test_a_break_after_the_loop_came_back_is_one(self):
        self.assertEqual(self.settle(Played(away=20, broken=None)), BROKEN)



def row(xid, title, owner=0, modal=0, enabled=1, inner=0):
    return {"xid": xid, "title": title, "owner": owner, "modal": modal, "enabled": enabled,
            "inner": inner}


class EnabledUnderModal(unittest.TestCase):
    def test_table(self):
        main = row(1, "main", modal=1, enabled=0)
        box = row(2, "message box", owner=1, modal=2, enabled=0)
        viewer = row(3, "viewer", owner=2, modal=3, enabled=1, inner=1)
        popup = row(9, "popup", enabled=1)
        cases = [
            ("held", [main, box, viewer, popup], []),
            ("main enabled under the viewer", [dict(main, enabled=1), box, viewer],
             ["'main' enabled under the modal window 'viewer'"]),
            ("owner enabled", [main, dict(box, enabled=1), viewer],
             ["'message box' enabled under the modal window 'viewer'"]),
            # A compose window owned by the main window beside the viewer, which stays enabled.
            ("outer run enabled beside it",
             [main, box, dict(viewer, inner=0), row(4, "compose", owner=1, modal=4, inner=1)],
             ["'viewer' enabled under the modal window 'compose'"]),
            ("no modal window waits", [dict(main, enabled=1), popup], []),
        ]
        for name, order, want in cases:
            with self.subTest(name):
                self.assertEqual(enabled_under_modal(order), want)

if __name__ == "__main__":
    unittest.main()
