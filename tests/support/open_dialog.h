#pragma once

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Finds the parts of the modal dialog that is open, as a user sees them: by their texts.

inline QDialog* OpenDialog() {
    return qobject_cast<QDialog*>(QApplication::activeModalWidget());
}

inline bool DialogIsOpen() {
    return OpenDialog() != nullptr;
}

inline QPushButton* Button(QDialog* dialog, const QString& text) {
    for (auto* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

inline QLabel* LabelWithText(QDialog* dialog, const QString& text) {
    for (auto* label : dialog->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}

// The value that the caption "<caption>:" labels.
inline QLabel* Field(QDialog* dialog, const QString& caption) {
    QLabel* label = LabelWithText(dialog, caption + ':');
    return label ? qobject_cast<QLabel*>(label->buddy()) : nullptr;
}

// The accessible objects that the accessibility tree gives as the labels of the object's one.
inline QList<QObject*> AccessibleLabels(QObject* object) {
    QList<QObject*> labels;
    for (const auto& [label, relation] :
         QAccessible::queryAccessibleInterface(object)->relations(QAccessible::Label))
        labels << label->object();
    return labels;
}

// In an answer table: the user clicks the button instead of pressing a key.
constexpr int CLICK = 0;

// The user acts on target: clicks it (CLICK) or presses the key on it. True when that closed the
// dialog; one that stays open is rejected so that the test ends (a second answer would replace
// the user's).
inline bool ActOn(QDialog* dialog, QWidget* target, int key) {
    if (target) {
        target->setFocus();
        if (key == CLICK)
            QTest::mouseClick(target, Qt::LeftButton);
        else
            QTest::keyClick(target, Qt::Key(key));
    }
    const bool closed = !dialog->isVisible();
    if (!closed)
        dialog->reject();
    return closed;
}
