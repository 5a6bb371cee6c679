#!/usr/bin/python3
"""A screen reader's view of the running program: its AT-SPI tree, read and
operated through libatspi (GObject introspection), as Orca would.

One step per run, so that every step starts with a fresh client (libatspi keeps a
cache per process):

  screen_reader.py PID app                       the application object's name
  screen_reader.py PID tree [SCOPE]              every object of the page (or of its
                                                 open dialog, menu or detail panel)
  screen_reader.py PID press ROLE NAME [N]       does action N (0) of the object
  screen_reader.py PID press-in ROLE NAME INNER  the action of the object named INNER
                                                 inside it
  screen_reader.py PID action DB TITLE           the statuses of the actions so titled
  screen_reader.py PID go LINK HEADING           a sidebar link's action, then waits
                                                 for the page's heading
  screen_reader.py PID wait ROLE NAME [GONE]     waits for an object (or its going)
  screen_reader.py PID cards DB                  every card's list item and card, and
                                                 every other list item: does each of
                                                 their actions and compares the
                                                 database's actions
  screen_reader.py PID type TEXT                 types into the focused object
  screen_reader.py PID key NAME                  presses one key (Return, Escape)

Each step prints one JSON value.
"""

import json
import sqlite3
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Some calls used here are marked deprecated in favour of newer names of the same calls.
warnings.filterwarnings("ignore", category=DeprecationWarning)

OBJECT_CHAR = "\ufffc"  # an embedded object in a text


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def children(obj):
    try:
        n = obj.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(n):
        try:
            c = obj.get_child_at_index(i)
        except Exception:
            c = None
        if c is not None:
            out.append(c)
    return out


def find(root, test, limit=20000):
    """The objects under `root` (itself included) for which `test` holds, in
    document order."""
    found, stack, seen = [], [root], 0
    while stack and seen < limit:
        obj = stack.pop()
        seen += 1
        try:
            if test(obj):
                found.append(obj)
        except Exception:
            pass
        stack.extend(reversed(children(obj)))
    return found


def role(obj):
    try:
        return obj.get_role_name()
    except Exception:
        return ""


def name(obj):
    try:
        return obj.get_name() or ""
    except Exception:
        return ""


def attributes(obj):
    try:
        return dict(obj.get_attributes() or {})
    except Exception:
        return {}


def text_of(obj):
    if obj.get_text_iface() is None:
        return ""
    try:
        n = Atspi.Text.get_character_count(obj)
        return Atspi.Text.get_text(obj, 0, n).replace(OBJECT_CHAR, " ")
    except Exception:
        return ""


def actions_of(obj):
    if obj.get_action_iface() is None:
        return []
    try:
        return [Atspi.Action.get_action_name(obj, i) for i in range(Atspi.Action.get_n_actions(obj))]
    except Exception:
        return []


def states(obj):
    try:
        return {Atspi.StateType(s).value_nick for s in obj.get_state_set().get_states()}
    except Exception:
        return set()


def document(app):
    docs = find(app, lambda o: role(o) == "document web")
    if not docs:
        raise SystemExit(json.dumps({"error": "no web document in the tree"}))
    return docs[0]


# The parts of the page a step can look at alone.
SCOPES = {
    "dialog": lambda o: role(o) in ("dialog", "alert"),
    "menu": lambda o: role(o) == "menu",
    "panel": lambda o: role(o) == "landmark" and name(o) == "任务详情",
}


def scope_root(doc, scope):
    if not scope or scope == "page":
        return doc
    hits = find(doc, SCOPES[scope])
    if not hits:
        raise SystemExit(json.dumps({"error": f"no {scope} in the page"}))
    return hits[-1]


def describe(obj, path):
    item = {
        "path": path,
        "role": role(obj),
        "name": name(obj),
        "description": "",
        "text": text_of(obj),
        "actions": actions_of(obj),
        "states": sorted(states(obj)),
    }
    try:
        item["description"] = obj.get_description() or ""
    except Exception:
        pass
    attrs = attributes(obj)
    for key in ("placeholder-text", "roledescription", "tag", "level"):
        if key in attrs:
            item[key] = attrs[key]
    return item


def tree(root):
    out, stack = [], [(root, "0")]
    while stack:
        obj, path = stack.pop()
        out.append(describe(obj, path))
        kids = children(obj)
        for i in range(len(kids) - 1, -1, -1):
            stack.append((kids[i], f"{path}/{i}"))
    return out


def wait(test, root_fn, timeout=10.0, gone=False):
    end = time.time() + timeout
    while time.time() < end:
        hits = find(root_fn(), test)
        if bool(hits) != gone:
            return hits
        time.sleep(0.2)
    return None


def named(role_name, obj_name):
    return lambda o: role(o) == role_name and name(o).strip() == obj_name


def press(obj, index=0):
    return bool(Atspi.Action.do_action(obj, index))


def key(keysym):
    Atspi.generate_keyboard_event(keysym, None, Atspi.KeySynthType.SYM)


KEYS = {"Return": 0xFF0D, "Escape": 0xFF1B, "Tab": 0xFF09}


def rows(db):
    """The actions' rows, read through a connection of our own."""
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=5)
    try:
        return con.execute("SELECT * FROM actions ORDER BY id").fetchall()
    finally:
        con.close()


def find_up(obj, test):
    p = obj
    while p is not None:
        if test(p):
            return p
        try:
            p = p.get_parent()
        except Exception:
            return None
    return None


def in_panel(obj):
    return find_up(obj, lambda p: role(p) == "landmark" and name(p) == "任务详情") is not None


def close_panel(doc):
    closers = [o for o in find(doc, named("push button", "关闭")) if in_panel(o)]
    if closers:
        press(closers[0])
        time.sleep(0.5)


def cards(app, db):
    """Every card's list item and the card in it: each of their actions is done in
    turn, and the actions' rows compared before and after."""
    doc = document(app)
    is_card = lambda o: role(o) in ("panel", "article") and attributes(o).get("roledescription") == "可拖动的任务"
    titles = [name(c) for c in find(doc, is_card)]
    results = []
    for title in titles:
        for kind in ("list item", "card"):
            doc = document(app)
            if kind == "card":
                hits = find(doc, lambda o: is_card(o) and name(o) == title)
            else:
                hits = [h for h in (find_up(c.get_parent(), lambda p: role(p) == "list item")
                                    for c in find(doc, lambda o: is_card(o) and name(o) == title)) if h]
            if not hits:
                results.append({"title": title, "object": kind, "missing": True})
                continue
            obj = hits[0]
            entry = {"title": title, "object": kind, "name": name(obj), "actions": actions_of(obj),
                     "changed": [], "opened": []}
            for i, action in enumerate(entry["actions"]):
                before = rows(db)
                press(obj, i)
                time.sleep(0.8)
                if rows(db) != before:
                    entry["changed"].append(action)
                doc = document(app)
                heading = [h for h in find(doc, named("heading", title)) if in_panel(h)]
                if heading:
                    entry["opened"].append(action)
                close_panel(doc)
                key(KEYS["Escape"])
                time.sleep(0.3)
                doc = document(app)
                again = find(doc, lambda o: is_card(o) and name(o) == title)
                if not again:
                    break
                obj = again[0] if kind == "card" else (find_up(again[0].get_parent(), lambda p: role(p) == "list item") or again[0])
            results.append(entry)
    # The other list items of the page (subtasks of a focus slot, projects, ...).
    doc = document(app)
    card_items = {name(i) for i in find(doc, lambda o: role(o) == "list item") if find(i, is_card)}
    others = [name(i) for i in find(doc, lambda o: role(o) == "list item") if name(i) not in card_items]
    for title in others:
        hits = find(document(app), named("list item", title))
        if not hits:
            continue
        entry = {"title": title, "object": "list item", "name": name(hits[0]), "actions": actions_of(hits[0]),
                 "changed": [], "opened": []}
        for i, action in enumerate(entry["actions"]):
            before = rows(db)
            press(hits[0], i)
            time.sleep(0.8)
            if rows(db) != before:
                entry["changed"].append(action)
            close_panel(document(app))
        results.append(entry)
    return results


def main(argv):
    pid, step, args = int(argv[1]), argv[2], argv[3:]
    app = application(pid)
    if app is None:
        print(json.dumps({"error": f"no application of process {pid} on the accessibility bus"}))
        return 1
    if step == "app":
        print(json.dumps({"name": name(app), "role": role(app)}))
    elif step == "tree":
        print(json.dumps(tree(scope_root(document(app), args[0] if args else None)), ensure_ascii=False))
    elif step == "press":
        hits = find(document(app), named(args[0], args[1]))
        if not hits:
            print(json.dumps({"error": f"no {args[0]} named {args[1]}"}, ensure_ascii=False))
            return 1
        print(json.dumps({"done": press(hits[0], int(args[2]) if len(args) > 2 else 0)}))
    elif step == "press-in":
        outer = find(document(app), named(args[0], args[1]))
        inner = [o for c in outer[:1] for o in find(c, lambda o: name(o).strip() == args[2] and actions_of(o))]
        if not inner:
            print(json.dumps({"error": f"nothing named {args[2]} in the {args[0]} {args[1]}"}, ensure_ascii=False))
            return 1
        print(json.dumps({"done": press(inner[0])}))
    elif step == "action":
        con = sqlite3.connect(f"file:{args[0]}?mode=ro", uri=True, timeout=5)
        try:
            got = con.execute("SELECT status FROM actions WHERE title = ?", (args[1],)).fetchall()
        finally:
            con.close()
        print(json.dumps({"statuses": [r[0] for r in got]}))
    elif step == "go":
        link, heading = args
        # A link's name is its label, and its badge's count after a blank; the current
        # page's link says so after them.
        def is_link(o):
            if role(o) != "link" or not name(o).startswith(link):
                return False
            rest = name(o).removeprefix(link).replace("（当前页）", "").strip()
            return rest == "" or rest.isdigit()
        hits = find(document(app), is_link)
        if not hits:
            print(json.dumps({"error": f"no link {link}"}, ensure_ascii=False))
            return 1
        press(hits[0])
        got = wait(lambda o: role(o) == "heading" and attributes(o).get("level") == "1"
                   and name(o).strip() == heading, lambda: document(app))
        print(json.dumps({"reached": bool(got)}))
    elif step == "wait":
        got = wait(named(args[0], args[1]), lambda: document(app), gone=len(args) > 2)
        print(json.dumps({"ok": got is not None}))
    elif step == "cards":
        print(json.dumps(cards(app, args[0]), ensure_ascii=False))
    elif step == "type":
        Atspi.generate_keyboard_event(0, args[0], Atspi.KeySynthType.STRING)
        print(json.dumps({"typed": True}))
    elif step == "key":
        key(KEYS[args[0]])
        print(json.dumps({"pressed": True}))
    else:
        print(json.dumps({"error": f"unknown step {step}"}))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
