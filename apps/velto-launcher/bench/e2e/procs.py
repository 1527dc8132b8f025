"""The process table as the benchmarks read it."""

import os
import pathlib


def process_stats():
    """(pid, name, fields) of every live process, `fields` being /proc/PID/stat after the name:
    fields[1] is the parent, fields[3] the session, fields[19] the start time. A process that
    ends while the table is read is left out."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = pathlib.Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        yield int(entry), stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
