"""Checks of the live sessions that fail until mends made elsewhere are in. Empty this table
once they are: a check listed here that holds makes its session fail, so that the table stays
true."""

EXPECTED_FAILING = {
    "replug": "a replugged modem is not taken up again",
    "replug_twice": "a replugged modem is not taken up again",
    "box_title": "the main window's message boxes are titled \"Error\"",
    "boxes_closed_on_unplug": "the unplug closes the boxes by the program's title only",
    "modal_over_popup": "a modal box opens under the topmost new-message popup",
    "data_session": "the run command's modem has no dial-up peer (no carrier)",
    "paste_empty_clipboard": "a paste on an empty clipboard crashes the edit",
}
