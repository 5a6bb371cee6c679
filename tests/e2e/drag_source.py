#!/usr/bin/python3
# A little window of another program that offers files for dragging, as a file
# manager does: a drag from its one box carries text/uri-list with the files named
# on the command line (and text/plain with their paths).
#
#   drag_source.py TITLE FILE...
#
# It prints "ready X Y" (the box's centre on the screen) once it is shown, and one
# line per request for the drag's data ("sent TARGET"), then runs until it is ended.

import sys
from pathlib import Path

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

title = sys.argv[1]
uris = [Path(p).resolve().as_uri() for p in sys.argv[2:]]

window = Gtk.Window(title=title)
window.set_default_size(160, 120)
window.set_decorated(False)
window.move(1100, 660)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)

URI_LIST, TEXT = 1, 2
targets = [Gtk.TargetEntry.new("text/uri-list", 0, URI_LIST), Gtk.TargetEntry.new("text/plain", 0, TEXT)]
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, targets, Gdk.DragAction.COPY)


def on_get(_widget, _context, data, info, _time):
    if info == URI_LIST:
        data.set_uris(uris)
        print("sent text/uri-list", flush=True)
    else:
        data.set_text("\n".join(Path(p).resolve().as_posix() for p in sys.argv[2:]), -1)
        print("sent text/plain", flush=True)


box.connect("drag-data-get", on_get)
window.connect("destroy", Gtk.main_quit)


def report():
    gdk_window = box.get_window()
    if gdk_window is None:
        return True
    _, x, y = gdk_window.get_origin()
    alloc = box.get_allocation()
    print(f"ready {x + alloc.width // 2} {y + alloc.height // 2}", flush=True)
    return False


window.show_all()
GLib.timeout_add(200, report)
Gtk.main()
