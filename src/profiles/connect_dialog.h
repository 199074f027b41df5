#pragma once

#include "profiles/profile_store.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

// The modal dialog that picks or edits the profile to connect with. On OK it stores the
// profile twice: as "Current" and under its own name.
class CConnectDlg : public QDialog {
public:
    static constexpr int FIELD_LIMIT = 40;

    explicit CConnectDlg(QWidget* parent = nullptr);

    QComboBox* m_pProfile = nullptr;   // 1007
    QLineEdit* m_pHost = nullptr;      // 1009
    QLineEdit* m_pUser = nullptr;      // 1003
    QLineEdit* m_pPass = nullptr;      // 1005
    QLineEdit* m_pRemoteDir = nullptr; // 1015
    QLineEdit* m_pLocalDir = nullptr;  // 1011

    void accept() override; // OnOK

private:
    void OnSelchangeProfile();
    void FillProfileList();
    void ShowProfileValue(const QString& value, QLineEdit* control);
    // Host, user, password and both directories of the loaded profile.
    void ShowLoadedFields();
    QLineEdit* AddField(const QString& label, int labelId, int id);
    HostProfile EditedProfile() const;

    HostProfile m_loadedProfile;
};
