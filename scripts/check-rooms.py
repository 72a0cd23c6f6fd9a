#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the direction of the rooms of src/: every include names its room from src/ and comes
# from the same room or one below it, every source file is in a room, and no room holds more
# than 15 files. The rooms and their order are the numbered list of docs/architecture.md, top
# first.
#   scripts/check-rooms.py [SRC_DIR [ARCHITECTURE_MD]]
import os
import re
import sys

MAX_FILES = 15
here = os.path.dirname(os.path.abspath(__file__))
src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'src')
order_file = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, '..', 'docs', 'architecture.md')

with open(order_file, encoding='utf-8') as f:
    rooms = re.findall(r'^\d+\.\s+`([^`]+?)/?`', f.read(), re.M)
if not rooms:
    sys.exit(f'{order_file}: names no rooms (numbered lines "N. `room/`: ...")')
# The top room is listed first: a higher rank stands higher.
rank = {room: len(rooms) - i for i, room in enumerate(rooms)}


def room_of(path):
    """The room a path relative to src/ is in: the longest room that is a folder of it."""
    best = None
    for room in rooms:
        if path.startswith(room + '/') and (best is None or len(room) > len(best)):
            best = room
    return best


problems = []
counts = {room: 0 for room in rooms}
include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
for folder, _, names in os.walk(src):
    for name in sorted(names):
        if not name.endswith(('.h', '.cpp')):
            continue
        full = os.path.join(folder, name)
        path = os.path.relpath(full, src).replace(os.sep, '/')
        room = room_of(path)
        if room is None:
            problems.append(f'src/{path}: in no room of {os.path.basename(order_file)}')
            continue
        counts[room] += 1
        with open(full, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                m = include.match(line)
                if not m:
                    continue
                target = m.group(1)
                if not os.path.isfile(os.path.join(src, target)):
                    if os.path.isfile(os.path.join(folder, target)):
                        problems.append(f'src/{path}:{number}: #include "{target}" does not '
                                        'name its room from src/')
                    continue  # not one of ours: generated or a test's own
                to = room_of(target)
                if to is None:
                    problems.append(f'src/{path}:{number}: #include "{target}" is in no room')
                elif rank[to] > rank[room]:
                    problems.append(f'src/{path}:{number}: #include "{target}": room {to}/ '
                                    f'stands above {room}/')
for room, count in counts.items():
    if count > MAX_FILES:
        problems.append(f'src/{room}/: {count} files, more than {MAX_FILES}')

for problem in problems:
    print(problem, file=sys.stderr)
if problems:
    sys.exit(1)
print(f'rooms: {sum(counts.values())} files in {len(rooms)} rooms, every include points down')
