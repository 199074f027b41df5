#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

class QDialog;
class QFormLayout;
class QLabel;
class QLayout;
class QWidget;

// A label that shows its text as it stands, never as markup (names and certificate texts come
// from servers), wrapped at the dialog's width.
QLabel* PlainTextLabel(const QString& text, QWidget* parent);

// A plain-text label in bold: the warning above the explanation of a graver case.
QLabel* WarningLabel(const QString& text, QWidget* parent);

// Adds the row "<caption>: value" to a form and returns the value's label. A screen reader reads
// the value itself, with the caption as its label (the buddy) and its description; the value can
// be selected and copied.
QLabel* AddValueRow(QFormLayout* form, const QString& caption, const QString& value,
                    QWidget* parent);

// A form of value rows, as AddValueRow adds them, in the order given; the values take the width.
QFormLayout* ValueForm(std::initializer_list<std::pair<QString, QString>> captionsAndValues,
                       QWidget* parent);

// The same as AddValueRow for a fingerprint: in a font of fixed width, so that it is compared
// column by column, and on one line, so that it is copied whole.
QLabel* AddFingerprintRow(QFormLayout* form, const QString& caption, const QString& value,
                          QWidget* parent);

// Lays out dialog as the question whether to trust a server's key and runs it modally: the
// message icon (the critical one when grave) beside the texts, the values under them, then the
// buttons acceptText and "Cancel". True only when the user pressed acceptText.
bool RunTrustQuestion(QDialog& dialog, bool grave, QLayout* texts, QLayout* values,
                      const QString& acceptText);
