#pragma once

#include "context_menu.h"
#include "dialog_driver.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QtTest>

// Answers a question box as a user would: "Return" or "Escape" pressed where the box has put
// the focus, or a click on its "Yes" or "No" button.
inline void AnswerBox(QMessageBox* box, const QString& answer) {
    // Keys go to the active window. The offscreen platform does not activate a new window by
    // itself as a desktop does, and they would reach the list behind the box.
    box->activateWindow();
    if (!QTest::qWaitFor([box] { return box->isActiveWindow(); })) {
        box->reject(); // so that the test goes on to fail instead of waiting for ever
        QFAIL("The box did not become the active window");
    }
    if (answer == QLatin1String("Yes") || answer == QLatin1String("No")) {
        QAbstractButton* button =
            box->button(answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        return;
    }
    QWidget* target = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(target, answer == QLatin1String("Return") ? Qt::Key_Return : Qt::Key_Escape);
}

// Deletes the list's selection as the user would: "button" clicks the list's Delete button,
// anything else is what TriggerListAction takes. Every box that opens is answered with the
// answer; the texts of the boxes are returned.
inline QStringList DeleteSelection(CFileListView* list, QAbstractButton* button,
                                   const QString& trigger, const QString& answer) {
    QStringList asked;
    MessageBoxDriver driver([&asked, answer](QMessageBox* box) {
        asked << box->text();
        AnswerBox(box, answer);
    });
    if (trigger == QLatin1String("button"))
        button->click();
    else
        TriggerListAction(list, trigger);
    return asked;
}
