#!/bin/sh
# Turns the fixture tables into seed inputs for dbf_read_fuzzer, one per open mode
# (the first byte: 0 read-only, 1 exclusive, 2 repair).  usage: makecorpus.sh FIXTURES OUT
set -e
mkdir -p "$2"
for dbf in "$1"/*/*.dbf "$1"/*/*/*.dbf; do
  [ -f "$dbf" ] || continue
  mdx="${dbf%.dbf}.mdx"
  size=$(stat -c %s "$dbf")
  [ "$size" -lt 200000 ] || continue
  name=$(echo "$dbf" | tr '/' '_')
  for mode in 0 1 2; do
    python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<BI', $mode, $size))" > "$2/$mode$name"
    cat "$dbf" >> "$2/$mode$name"
    [ -f "$mdx" ] && cat "$mdx" >> "$2/$mode$name"
  done
done
