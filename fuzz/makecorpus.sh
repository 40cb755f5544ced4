#!/bin/sh
# Turns the fixture tables into seed inputs for dbf_read_fuzzer.  usage: makecorpus.sh FIXTURES OUT
set -e
mkdir -p "$2"
for dbf in "$1"/*/*.dbf "$1"/*/*/*.dbf; do
  [ -f "$dbf" ] || continue
  mdx="${dbf%.dbf}.mdx"
  size=$(stat -c %s "$dbf")
  [ "$size" -lt 200000 ] || continue
  name=$(echo "$dbf" | tr '/' '_')
  python3 -c "import struct,sys; sys.stdout.buffer.write(struct.pack('<I', $size))" > "$2/$name"
  cat "$dbf" >> "$2/$name"
  [ -f "$mdx" ] && cat "$mdx" >> "$2/$name"
done
