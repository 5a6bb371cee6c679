#!/usr/bin/python3
"""Starts the Orca screen reader with every utterance written, line by line, to a file.

  orca_launch.py FILE

Orca's own start line (`orca --debug-file`) writes its record block-buffered, so the
lines a test waits for may sit in the buffer for minutes; and it refuses to start while
any other process named orca runs for the same user (another desktop session on the
machine). This starts Orca's own main loop with a line-buffered record and under the
name of this script. Every utterance is a line `... SPEECH OUTPUT: '...'`.
"""

import os
import sys

from orca import debug

debug.debugLevel = debug.LEVEL_ALL if os.environ.get("ORCA_RECORD_ALL") else debug.LEVEL_INFO
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1, encoding="utf-8")

from orca import orca  # noqa: E402  (after the record is set up: it logs as it loads)

manager = orca.getSettingsManager()
if not manager:
    sys.exit("no settings manager")
manager.activate(None, {})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
