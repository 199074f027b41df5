#pragma once

#include "filelist/folder_compare.h"

#include <QColor>

class QWidget;

// The tint of a marked row: a translucent colour over the list's own background, so that the
// palette's text stays readable in light and dark themes alike.
QColor CompareTint(CompareMark mark);

// A line of labels in the tints, naming what each means.
QWidget* CreateCompareLegend(QWidget* parent);
