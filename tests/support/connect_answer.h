#pragma once

#include "profiles/connect_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <functional>

// What a user types into the Connect dialog.
struct Answer {
    QString profile;
    QString host;
    QString user;
    QString pass;
    QString remoteDir;
    QString localDir;
    bool passive = false; // the tests speak active mode unless they ask otherwise
    Encryption encryption = Encryption::Plain; // and plain FTP
};

// Fills the dialog in as a user would and presses OK.
inline std::function<void(CConnectDlg*)> Confirm(Answer answer) {
    return [answer](CConnectDlg* dialog) {
        dialog->m_pProfile->setEditText(answer.profile);
        dialog->m_pHost->setText(answer.host);
        dialog->m_pUser->setText(answer.user);
        dialog->m_pPass->setText(answer.pass);
        dialog->m_pRemoteDir->setText(answer.remoteDir);
        dialog->m_pLocalDir->setText(answer.localDir);
        dialog->m_pPassive->setChecked(answer.passive);
        // The drop-down lists the choices in the order of the enumeration.
        dialog->m_pEncryption->setCurrentIndex(static_cast<int>(answer.encryption));
        QTest::mouseClick(dialog->findChild<QPushButton*>("1"), Qt::LeftButton);
    };
}
