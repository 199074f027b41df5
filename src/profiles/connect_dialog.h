#pragma once

#include "profiles/profile_store.h"

#include <QDialog>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// The modal dialog that picks or edits the profile to connect with. On OK it stores the
// profile twice: as "Current" and under its own name.
class CConnectDlg : public QDialog {
public:
    // The longest texts that can be typed; a longer stored value is shown whole and can only be
    // shortened.
    static constexpr int PROFILE_LIMIT = ProfileLimit::NAME;
    static constexpr int HOST_LIMIT = ProfileLimit::HOST;
    static constexpr int LOGIN_LIMIT = ProfileLimit::LOGIN;
    static constexpr int PATH_LIMIT = ProfileLimit::PATH;

    // shownLocalDir is the local folder the main window shows now; a new profile starts there.
    explicit CConnectDlg(const QString& shownLocalDir, QWidget* parent = nullptr);

    QComboBox* m_pProfile = nullptr;     // 1007
    QPushButton* m_pDuplicate = nullptr; // 1019, "Duplicate...", under the profile
    QPushButton* m_pDelete = nullptr;    // 1020, "Delete", beside it
    QPushButton* m_pImport = nullptr;    // 1021, "Import...", beside it
    QComboBox* m_pProtocol = nullptr;    // 1018, "Protocol:", under the profile
    QLineEdit* m_pHost = nullptr;        // 1009
    QLineEdit* m_pUser = nullptr;        // 1003
    QLineEdit* m_pPass = nullptr;        // 1005
    QLineEdit* m_pRemoteDir = nullptr;   // 1015
    QLineEdit* m_pLocalDir = nullptr;    // 1011
    QPushButton* m_pBrowse = nullptr;    // 1012, beside the local directory
    QCheckBox* m_pPassive = nullptr;     // 1016, "Passive mode", under the local directory
    QComboBox* m_pEncryption = nullptr;  // 1017, "Encryption:", under the passive box

    void accept() override; // OnOK

private:
    void OnSelchangeProfile();
    void OnProfileEdited(const QString& name);
    void OnBrowse();
    void OnDuplicate();
    void OnDelete();
    void OnImport();
    // The stored profile that the profile field names, spelt as listed; empty for none.
    QString NamedStoredProfile() const;
    // Duplicate and Delete act on a stored profile only.
    void EnableProfileButtons();
    QPushButton* AddProfileButton(const QString& text, int id, const QString& accessibleName);
    // Asks for the name of a copy of the profile until it is one no profile has; empty when the
    // user cancels.
    QString AskCopyName(const QString& original);
    // Shows the profile as loaded from the store, a new one when it is not stored.
    void LoadAndShow(const QString& name);
    // The stored profiles' names, sorted, in place of the list's.
    void FillProfileList();
    void ShowProfileValue(const QString& value, QLineEdit* control);
    // Host, user, password and both directories of the loaded profile.
    void ShowLoadedFields();
    // Protocol, passive mode and encryption: the loaded profile's when it is stored, a new
    // profile's otherwise; a choice the user made since the last load stays.
    void ShowChoices(bool storedProfile);
    // SSH always encrypts and makes no data connections: the FTP choices are off for SFTP and
    // keep their values for a switch back.
    void EnableFtpChoices();
    bool LoadedProfileIsStored() const;
    QLineEdit* AddField(const QString& label, int labelId, int id, int limit,
                        QWidget* beside = nullptr);
    void LimitTyping(QLineEdit* edit, int limit);
    HostProfile EditedProfile() const;

    HostProfile m_loadedProfile;
    QString m_strShownLocalDir;
    // What the local directory showed after the last load, shown again when the typed name
    // turns back into a stored one.
    QString m_strLoadedLocalDir;
    // The user typed or browsed the local directory since the last load: a typed name then
    // leaves it alone.
    bool m_bLocalDirChosen = false;
    // The same for the protocol, the passive-mode box and the encryption.
    bool m_bProtocolChosen = false;
    bool m_bPassiveChosen = false;
    bool m_bEncryptionChosen = false;
    // Every text field with its typing limit, in tab order.
    std::vector<std::pair<QLineEdit*, int>> m_fields;
};
