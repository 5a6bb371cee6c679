#!/usr/bin/env python3
"""The storage floor of a create, written with python's sqlite3 (bench/window.sh).

    python3 bench/python_floor.py <db file with the program's schema> <count>

Writes <count> actions the way create_action does, with the same pragmas as the
program (WAL, synchronous FULL, foreign keys on), each in a transaction of its own:
the action's row, its log row, and the row read back. python's sqlite3 keeps its
prepared statements. Prints the ms it took.
"""
import sqlite3
import sys
import time

INSERT = ("INSERT INTO actions (title, notes, project_id, parent_id, status, energy_level, time_estimate, "
          "due_date, scheduled_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
LOG = "INSERT INTO action_logs (action_id, log_type, new_value) VALUES (?1, 'created', ?2)"
READ = "SELECT * FROM actions WHERE id = ?1"


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA synchronous = FULL")
    db.execute("PRAGMA foreign_keys = ON")
    t0 = time.perf_counter()
    for i in range(count):
        db.execute("BEGIN")
        cur = db.execute(INSERT, (f"python {i}", None, None, None, "inbox", None, None, None, None))
        action_id = cur.lastrowid
        db.execute(LOG, (action_id, "inbox"))
        db.execute(READ, (action_id,)).fetchone()
        db.execute("COMMIT")
    print(f"{(time.perf_counter() - t0) * 1000:.3f}")
    db.close()


if __name__ == "__main__":
    main()
