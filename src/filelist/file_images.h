#pragma once

#include <QIcon>

// The seven 16 x 16 images of both file lists, by IMG_* index: the desktop theme's icon where
// it has one, else the program's own drawing.
QIcon FileImage(int index);
