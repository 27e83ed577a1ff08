"""Runs a command, counts the bytes it writes to standard output without keeping them, and prints
"<bytes> <exit status> <peak resident size of the command in KiB>" (test helper).

Usage: peak_rss.py COMMAND [ARGUMENT ...]
"""
import os
import subprocess
import sys

p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
count = 0
while True:
    block = p.stdout.read(1 << 20)
    if not block:
        break
    count += len(block)
_, status, usage = os.wait4(p.pid, 0)
print(count, os.waitstatus_to_exitcode(status), usage.ru_maxrss)
