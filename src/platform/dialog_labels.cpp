#include "dialog_labels.h"

#include <QFormLayout>
#include <QLabel>

QLabel* PlainTextLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QLabel* AddValueRow(QFormLayout* form, const QString& caption, const QString& value,
                    QWidget* parent) {
    auto* field = PlainTextLabel(value, parent);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    field->setAccessibleDescription(caption);
    // A long value wraps: its caption stays beside its first line.
    auto* label = new QLabel(caption + ':', parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}
