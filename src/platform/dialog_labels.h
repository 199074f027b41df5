#pragma once

#include <QString>

class QFormLayout;
class QLabel;
class QWidget;

// A label that shows its text as it stands, never as markup (names and certificate texts come
// from servers), wrapped at the dialog's width.
QLabel* PlainTextLabel(const QString& text, QWidget* parent);

// Adds the row "<caption>: value" to a form and returns the value's label. A screen reader reads
// the value itself, with the caption as its label (the buddy) and its description; the value can
// be selected and copied.
QLabel* AddValueRow(QFormLayout* form, const QString& caption, const QString& value,
                    QWidget* parent);
