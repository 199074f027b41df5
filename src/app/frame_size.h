#pragma once

#include <QSize>

// The main window's size for a screen: about 1000/1271 of its width and 1000/1279 of its
// height, each cut toward zero.
QSize FrameSizeForScreen(QSize screen);
