#!/usr/bin/python3
"""A one-line text field for the desktop system tests: a GTK window titled TITLE whose entry's text
is written to OUTPUT (whole, through a rename) whenever it changes. Run it as a native Wayland client
(GDK_BACKEND=wayland) to have a Wayland text field, or on X11 for an XWayland one.
Usage: text-target.py TITLE OUTPUT"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title, output = sys.argv[1], sys.argv[2]


def save(entry):
    part = output + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(entry.get_text())
    os.replace(part, output)


window = Gtk.Window(title=title)
window.set_default_size(640, 80)
entry = Gtk.Entry()
entry.connect("changed", save)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()
save(entry)
Gtk.main()
