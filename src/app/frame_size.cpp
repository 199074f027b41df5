/*
 * Scales each side of the screen by its own fixed factor, cutting the result toward zero.
 */
#include "frame_size.h"

QSize FrameSizeForScreen(QSize screen) {
    return QSize(static_cast<int>(screen.width() * 0.7867820613690009),
                 static_cast<int>(screen.height() * 0.7818608287724785));
}
