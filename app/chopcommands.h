#pragma once

// The headless break chopper:
//   mpctamboro-cli chop (FILE.wav | --sample ID) [--slices N | --sensitivity S] [--list]
//                       [--out DIR] [--bank 12|16] [--notes drums|chromatic] [--target DIR]
// --list prints "tempo BPM" (one decimal; 0.0 when none was found) and then
// "hit N START LENGTH" per hit (seconds, three decimals) and writes nothing.
// --sample catalogues the hits under the break's song (the sample-type folders in
// --target, by default the target folder stored in MPCTamboro.ini), after backing
// up the catalogue; --out DIR also writes a kit with its MIDI file. FILE.wav, a
// break outside the catalogue, gives the kit alone, so it needs --out or --list.

#include <QStringList>

class QTextStream;

// 0 done, 1 an error (on `err`; nothing written, or everything written taken
// back), 2 a command line it cannot take.
int runChopCommand(const QStringList& args, QTextStream& out, QTextStream& err);
