#pragma once

#include "profiles/connect_dialog.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <functional>

// Answers every Connect dialog that opens, as a user would: the handler fills in the fields
// and presses a button. It looks for the dialog every few milliseconds while it lives.
class ConnectDialogDriver {
public:
    explicit ConnectDialogDriver(std::function<void(CConnectDlg*)> answer)
        : m_answer(std::move(answer)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dialog = dynamic_cast<CConnectDlg*>(QApplication::activeModalWidget());
            if (!dialog || dialog == m_pAnswered)
                return;
            m_pAnswered = dialog;
            ++m_nOpened;
            m_answer(dialog);
        });
        m_timer.start(10);
    }

    int Opened() const { return m_nOpened; }

    static void Cancel(CConnectDlg* dialog) { dialog->reject(); }

private:
    std::function<void(CConnectDlg*)> m_answer;
    QTimer m_timer;
    // Becomes null when the answered dialog goes, so that a new one at the same address counts.
    QPointer<CConnectDlg> m_pAnswered;
    int m_nOpened = 0;
};
