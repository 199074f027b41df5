#pragma once

#include <QString>

class QWidget;

// Asks a yes-or-no question in a modal box titled "Pelko". Yes is the default button, so that
// Enter answers it; Escape and closing the box answer No. True for Yes.
bool AskYesNo(QWidget* parent, const QString& text);
