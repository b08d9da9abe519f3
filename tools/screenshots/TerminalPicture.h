#pragma once

#include <QString>

// A terminal's screen as text with its colour sequences (tmux capture-pane -e), drawn
// as a terminal shows it, under a caption: the station's picture for the docs.
bool SaveTerminalPicture(const QString& screenText, const QString& caption, const QString& path);
