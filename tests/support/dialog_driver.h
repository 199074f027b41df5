#pragma once

#include "profiles/connect_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <functional>

// Answers every Connect dialog that opens, as a user would: the handler fills in the fields
// and presses a button. It answers as soon as the dialog's own event loop runs, so that it adds
// no wait of its own to what is timed around it.
class ConnectDialogDriver : public QObject {
public:
    explicit ConnectDialogDriver(std::function<void(CConnectDlg*)> answer)
        : m_answer(std::move(answer)) {
        QApplication::instance()->installEventFilter(this);
    }
    ~ConnectDialogDriver() override { QApplication::instance()->removeEventFilter(this); }
    ConnectDialogDriver(const ConnectDialogDriver&) = delete;
    ConnectDialogDriver& operator=(const ConnectDialogDriver&) = delete;

    int Opened() const { return m_nOpened; }

    static void Cancel(CConnectDlg* dialog) { dialog->reject(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        auto* dialog = dynamic_cast<CConnectDlg*>(watched);
        if (!dialog || dialog == m_pAnswered)
            return false;
        m_pAnswered = dialog;
        ++m_nOpened;
        // Shown before its loop starts: the answer waits for that loop.
        QTimer::singleShot(0, this, [this, shown = QPointer<CConnectDlg>(dialog)] {
            if (shown)
                m_answer(shown);
        });
        return false;
    }

private:
    std::function<void(CConnectDlg*)> m_answer;
    // Becomes null when the answered dialog goes, so that a new one at the same address counts.
    QPointer<CConnectDlg> m_pAnswered;
    int m_nOpened = 0;
};
