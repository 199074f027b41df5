#include "connect_dialog.h"

#include "platform/message_box.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString PLACEHOLDER = QStringLiteral("NULL");

// Typing may not make a field longer than the limit; a longer stored value is shown whole and
// can only be shortened.
void LimitTyping(QLineEdit* edit) {
    edit->setMaxLength(CConnectDlg::FIELD_LIMIT);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        edit->setMaxLength(std::max<int>(CConnectDlg::FIELD_LIMIT, int(text.size())));
    });
}

void ShowText(QLineEdit* edit, const QString& text) {
    edit->setMaxLength(std::max<int>(CConnectDlg::FIELD_LIMIT, int(text.size())));
    edit->setText(text);
}

} // namespace

CConnectDlg::CConnectDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Connect"));
    setModal(true);
    auto* form = new QFormLayout;
    m_pProfile = new QComboBox(this);
    m_pProfile->setObjectName(QStringLiteral("1007"));
    m_pProfile->setEditable(true);
    m_pProfile->setInsertPolicy(QComboBox::NoInsert);
    m_pProfile->setMinimumContentsLength(FIELD_LIMIT / 2);
    m_pProfile->setAccessibleName(QStringLiteral("Profile:"));
    auto* profileLabel = new QLabel(QStringLiteral("Profile:"), this);
    profileLabel->setObjectName(QStringLiteral("1008"));
    profileLabel->setBuddy(m_pProfile);
    form->addRow(profileLabel, m_pProfile);
    LimitTyping(m_pProfile->lineEdit());
    setLayout(new QVBoxLayout);
    layout()->addItem(form);

    m_pHost = AddField(QStringLiteral("Host:"), 1006, 1009);
    m_pUser = AddField(QStringLiteral("User Name:"), 1002, 1003);
    m_pPass = AddField(QStringLiteral("Password:"), 1004, 1005);
    m_pPass->setEchoMode(QLineEdit::Password);
    m_pRemoteDir = AddField(QStringLiteral("Remote Directory:"), 1010, 1015);
    m_pLocalDir = AddField(QStringLiteral("Local Directory:"), 1013, 1011);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CConnectDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CConnectDlg::reject);
    connect(m_pProfile, &QComboBox::activated, this, [this] { OnSelchangeProfile(); });
    // The combo box keeps Enter for itself; in this dialog it confirms, as in every field.
    connect(m_pProfile->lineEdit(), &QLineEdit::returnPressed, this, &CConnectDlg::accept);

    QWidget* const order[] = {m_pProfile,   m_pHost,     m_pUser, m_pPass,
                              m_pRemoteDir, m_pLocalDir, ok,      cancel};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    FillProfileList();
    m_loadedProfile = LoadProfile(CURRENT_PROFILE, PLACEHOLDER);
    ShowProfileValue(m_loadedProfile.m_strProfile, m_pProfile->lineEdit());
    ShowLoadedFields();
    m_pProfile->setFocus();
}

QLineEdit* CConnectDlg::AddField(const QString& label, int labelId, int id) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setAccessibleName(label);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QString::number(labelId));
    caption->setBuddy(edit);
    static_cast<QFormLayout*>(layout()->itemAt(0)->layout())->addRow(caption, edit);
    LimitTyping(edit);
    return edit;
}

void CConnectDlg::FillProfileList() {
    QStringList names = EnumProfiles();
    names.sort(Qt::CaseInsensitive);
    m_pProfile->addItems(names);
}

void CConnectDlg::ShowProfileValue(const QString& value, QLineEdit* control) {
    ShowText(control, value == PLACEHOLDER ? QString() : value);
}

void CConnectDlg::OnSelchangeProfile() {
    m_loadedProfile = LoadProfile(m_pProfile->currentText(), PLACEHOLDER);
    ShowLoadedFields();
}

void CConnectDlg::ShowLoadedFields() {
    ShowProfileValue(m_loadedProfile.m_strHost, m_pHost);
    ShowProfileValue(m_loadedProfile.m_strUser, m_pUser);
    ShowProfileValue(m_loadedProfile.m_strPass, m_pPass);
    ShowProfileValue(m_loadedProfile.m_strRemoteDir, m_pRemoteDir);
    ShowProfileValue(m_loadedProfile.m_strLocalDir, m_pLocalDir);
}

HostProfile CConnectDlg::EditedProfile() const {
    return {m_pProfile->currentText(), m_pHost->text(),      m_pUser->text(),
            m_pPass->text(),           m_pRemoteDir->text(), m_pLocalDir->text()};
}

void CConnectDlg::accept() {
    for (QLineEdit* field :
         {m_pProfile->lineEdit(), m_pHost, m_pUser, m_pPass, m_pRemoteDir, m_pLocalDir}) {
        if (field->text().size() > FIELD_LIMIT) {
            ShowMessageBox(
                this, QStringLiteral("Please enter no more than %1 characters.").arg(FIELD_LIMIT));
            field->setFocus();
            return;
        }
    }
    HostProfile profile = EditedProfile();
    if (profile.m_strProfile.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Enter a Profile name first"));
        return;
    }
    if (profile.m_strHost.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("Enter a Host Name or IP Address first"));
        return;
    }
    // A slash would store the profile as a group inside another one.
    if (profile.m_strProfile.contains(QLatin1Char('/')) ||
        profile.m_strProfile.contains(QLatin1Char('\\'))) {
        ShowMessageBox(this, QStringLiteral("A Profile name cannot contain / or \\"));
        m_pProfile->setFocus();
        return;
    }
    if (profile.m_strRemoteDir.isEmpty())
        profile.m_strRemoteDir = QStringLiteral("/");
    const QString currentProblem = SaveProfile(CURRENT_PROFILE, profile);
    const QString profileProblem = SaveProfile(profile.m_strProfile, profile);
    const QString problem = currentProblem.isEmpty() ? profileProblem : currentProblem;
    if (!problem.isEmpty())
        ShowMessageBox(this,
                       QStringLiteral("The password could not be stored protected (%1). It is "
                                      "used for this session but not saved.")
                           .arg(problem));
    QDialog::accept();
}
