#pragma once

#include "profiles/connect_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

// Answers every dialog of its kind that opens, as a user would: the handler fills in the fields
// and presses a button or a key. It answers as soon as the dialog's own event loop runs, so that
// it adds no wait of its own to what is timed around it.
template <class Dialog> class DialogDriver : public QObject {
public:
    explicit DialogDriver(std::function<void(Dialog*)> answer) : m_answer(std::move(answer)) {
        QApplication::instance()->installEventFilter(this);
    }
    ~DialogDriver() override { QApplication::instance()->removeEventFilter(this); }
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    int Opened() const { return m_nOpened; }

    static void Cancel(Dialog* dialog) { dialog->reject(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = dynamic_cast<Dialog*>(watched);
        if (!dialog || dialog == m_pAnswered)
            return false;
        m_pAnswered = dialog;
        ++m_nOpened;
        // Shown before its loop starts: the answer waits for that loop.
        QTimer::singleShot(0, this, [this, shown = QPointer<Dialog>(dialog)] {
            if (shown)
                m_answer(shown);
        });
        return false;
    }

private:
    std::function<void(Dialog*)> m_answer;
    // Becomes null when the answered dialog goes, so that a new one at the same address counts.
    QPointer<Dialog> m_pAnswered;
    int m_nOpened = 0;
};

using ConnectDialogDriver = DialogDriver<CConnectDlg>;
using MessageBoxDriver = DialogDriver<QMessageBox>;
