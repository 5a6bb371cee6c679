#!/usr/bin/python3
"""Starts the Orca screen reader with every utterance written, line by line, to a file.

  orca_launch.py FILE

Orca's own start line (`orca --debug-file`) writes its record block-buffered, so the
lines a test waits for may sit in the buffer for minutes; and it refuses to start while
any other process named orca runs for the same user (another desktop session on the
machine). This starts Orca's own main loop with a line-buffered record and under the
name of this script. Every utterance is a line `... SPEECH OUTPUT: '...'`.

SIGUSR1 writes the Python stacks of all Orca's threads into the record (to see where
it waits when it has gone silent).
"""

import faulthandler
import os
import signal
import sys
import threading
import time

from orca import debug

debug.debugLevel = debug.LEVEL_ALL if os.environ.get("ORCA_RECORD_ALL") else debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1, encoding="utf-8")
faulthandler.register(signal.SIGUSR1, file=debug.debugFile, all_threads=True)

if os.environ.get("ORCA_TRACE_SPEECHD"):
    from speechd import client as _sd

    def _note(text):
        debug.debugFile.write("%.3f SPEECHD %s %s\n" % (time.time(), threading.current_thread().name, text))

    _call, _add = _sd._CallbackHandler.__call__, _sd._CallbackHandler.add_callback

    def _traced_call(self, msg_id, client_id, type, **kwargs):
        _note("event %s %s %s" % (msg_id, type, "known" if msg_id in self._callbacks else "NO CALLBACK"))
        return _call(self, msg_id, client_id, type, **kwargs)

    def _traced_add(self, msg_id, callback, event_types):
        _note("callback for %s" % msg_id)
        return _add(self, msg_id, callback, event_types)

    _sd._CallbackHandler.__call__, _sd._CallbackHandler.add_callback = _traced_call, _traced_add

from orca import orca  # noqa: E402  (after the record is set up: it logs as it loads)

manager = orca.getSettingsManager()
if not manager:
    sys.exit("no settings manager")
manager.activate(None, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
