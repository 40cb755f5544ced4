#pragma once

// Playback of a sample's converted file with SoX's player.

#include <QString>
#include <QStringList>

// The player's audio device: "waveaudio" on Windows, "alsa" elsewhere.
QString playDevice();

// The player's arguments: the file as a plain file name (see toolFileArgument),
// then "-t" and the device.
QStringList playArguments(const QString& file);

// Runs the player (sox/play relative to the working directory) on `file` and
// waits until it exits; its output and exit status are not looked at. An empty
// or wrong path starts the player all the same.
// throws ToolError when the player cannot be started.
void playSample(const QString& file);
