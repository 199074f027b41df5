#pragma once

class QMainWindow;
class QSplitter;

// The main window's size and position and the split between the file lists and the log, kept
// across runs in the section "Window" of the settings.
void SaveWindowState(const QMainWindow& frame, const QSplitter& splitter);
// False when nothing was kept (the first start): the window keeps what it has.
bool RestoreWindowState(QMainWindow& frame, QSplitter& splitter);
