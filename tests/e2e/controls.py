# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""The window's controls as tests/support/controls.txt gives them, for the
end-to-end sessions: where each sits in the client area and how a screen
reader reads it. The window tests read the same table
(tests/support/controls_table.h)."""

import os

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "controls.txt")
# The roles at which Tab stops.
FOCUS_ROLES = ("text", "combo box", "push button")


def _unquoted(text):
    text = text.strip()
    return text[1:-1] if len(text) >= 2 and text[0] == text[-1] == '"' else text


def _rows():
    rows = []
    with open(TABLE, encoding="utf-8") as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            name, role, parent, place, tab, shows, name_read, labelled_by = line.rstrip("\n").split("|")
            rows.append({
                "name": _unquoted(name), "role": _unquoted(role), "parent": _unquoted(parent),
                "place": tuple(int(n) for n in place.split(",")),
                "tab": None if _unquoted(tab) == "-" else int(tab),
                "shows": _unquoted(shows), "name_read": _unquoted(name_read),
                "labelled_by": [] if _unquoted(labelled_by) == "-" else [_unquoted(t) for t in labelled_by.split("/")],
            })
    return rows


ROWS = _rows()
_BY_NAME = {row["name"]: row for row in ROWS}


def _place_in_client(name):
    """A control's place in the client area: its group's place plus its own."""
    row = _BY_NAME[name]
    left, top, width, height = row["place"]
    if row["parent"] != "Client":
        group_left, group_top, _, _ = _place_in_client(row["parent"])
        left, top = left + group_left, top + group_top
    return (left, top, width, height)


def _in_tab_order(parent):
    return sorted((row for row in ROWS if row["parent"] == parent and row["tab"] is not None),
                  key=lambda row: row["tab"])


# Every control's place in the client area (left, top, width, height).
PLACES = {row["name"]: _place_in_client(row["name"]) for row in ROWS}
# The controls with the program's own words:
#   name: (place, role, what the eye reads on or beside it, accessible name)
# A list's name on Linux is the value it shows; its label comes as a
# "labelled by" relation, which is what the third column is checked against.
CONTROLS = {row["name"]: (PLACES[row["name"]], row["role"], row["shows"], row["name_read"])
            for row in ROWS if row["name_read"] != "*"}
# The maker's lines and the logo are the implementer's own texts and picture:
# they need a name, whatever it says.
NAMED_ANYHOW = {row["name"]: PLACES[row["name"]] for row in ROWS if row["name_read"] == "*"}
# The labels read beside a field, its own and its group's.
LABELLED_BY = {row["name"]: row["labelled_by"] for row in ROWS if row["labelled_by"]}
# The keyboard's way through the window (Tab): the window's controls by their
# tab places, a group's controls at the group's place.
TAB_ORDER = [held["name"]
             for row in _in_tab_order("Client")
             for held in (_in_tab_order(row["name"]) if row["role"] == "panel" else [row])
             if held["role"] in FOCUS_ROLES]
