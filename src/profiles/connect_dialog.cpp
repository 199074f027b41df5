/*
 * Builds the Connect dialog, which edits one host profile chosen by name in an editable drop-down
 * and, on OK, saves it both under its own name and as the current profile. Fields are filled from
 * m_loadedProfile through ShowLoadedFields, and the m_b...Chosen flags record which controls the
 * user has touched, so that retyping the profile name resets only the ones left alone. Duplicate,
 * Delete and Import change the store through the profile functions and then refill or trim the
 * list. Every text field goes through LimitTyping, whose m_fields entries accept checks before
 * anything is saved.
 */
#include "connect_dialog.h"

#include "platform/folder_chooser.h"
#include "platform/message_box.h"
#include "platform/question_box.h"
#include "profiles/site_import.h"
#include "profiles/site_import_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

namespace {

// Passed to LoadProfile with each name; ShownValue shows it as an empty field, and a host equal to
// it marks the loaded profile as not stored.
const QString PLACEHOLDER = QStringLiteral("NULL");

// The local directory shows a path of this many characters at first; the dialog can be made
// wider still.
constexpr int SHOWN_CHARACTERS = 60;

// The choices of the drop-downs in the order they list them.
constexpr std::pair<Protocol, const char*> PROTOCOL_CHOICES[] = {
    {Protocol::Ftp, "FTP"},
    {Protocol::Sftp, "SFTP (SSH)"},
};
// Each item's data is the int of its value, which SelectChoice finds with findData and
// EditedProfile casts back to the enum.
constexpr std::pair<Encryption, const char*> ENCRYPTION_CHOICES[] = {
    {Encryption::Auto, "Use TLS if available"},
    {Encryption::Require, "Require TLS"},
    {Encryption::Plain, "Plain FTP (insecure)"},
};

// Adds the row "label" with a drop-down of the choices, each holding its value as its data.
template <class Choice, std::size_t N>
QComboBox* AddChoiceRow(QFormLayout* form, const QString& label, int id,
                        const std::pair<Choice, const char*> (&choices)[N], QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::number(id));
    combo->setAccessibleName(label);
    for (const auto& [choice, text] : choices)
        combo->addItem(QString::fromLatin1(text), int(choice));
    auto* caption = new QLabel(label, parent);
    caption->setBuddy(combo);
    form->addRow(caption, combo);
    return combo;
}

template <class Choice> void SelectChoice(QComboBox* combo, Choice choice) {
    // findData gives -1 for a value not listed, and index -1 leaves the drop-down with no
    // selection.
    combo->setCurrentIndex(combo->findData(int(choice)));
}

QString ShownValue(const QString& value) {
    // Only the placeholder is turned into empty text; every other value, empty included, is shown
    // as it is.
    return value == PLACEHOLDER ? QString() : value;
}

// A slash would store the profile as a group inside another one.
bool HasGroupSeparator(const QString& name) {
    return name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
}

const QString SEPARATOR_MESSAGE = QStringLiteral("A Profile name cannot contain / or \\");

// Why a new profile cannot have the name, or empty.
QString NewNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("Enter a Profile name first");
    if (HasGroupSeparator(name))
        return SEPARATOR_MESSAGE;
    // The current profile's name is refused in any letter case, besides every name ProfileExists
    // reports.
    if (name.compare(CURRENT_PROFILE, Qt::CaseInsensitive) == 0 || ProfileExists(name))
        return QStringLiteral("A profile named \"%1\" exists already. Choose another name.")
            .arg(name);
    return {};
}

// Asks for the name of a copy of the original, proposing one; nothing when the user cancels.
std::optional<QString> AskName(QWidget* parent, const QString& original, const QString& proposed) {
    // An instance rather than a static helper, so its line edit can be limited and named before
    // the dialog is shown.
    QInputDialog ask(parent);
    ask.setWindowTitle(QStringLiteral("Duplicate Profile"));
    ask.setInputMode(QInputDialog::TextInput);
    ask.setLabelText(QStringLiteral("Name of the copy of \"%1\":").arg(original));
    ask.setTextValue(proposed);
    // If no line edit is found, the name is simply not limited while typing.
    if (auto* edit = ask.findChild<QLineEdit*>()) {
        edit->setMaxLength(CConnectDlg::PROFILE_LIMIT);
        edit->setAccessibleName(QStringLiteral("Name of the copy"));
    }
    if (ask.exec() != QDialog::Accepted)
        return std::nullopt;
    // Surrounding spaces are dropped, so "  x  " is checked as "x"; an all-space entry becomes
    // empty and NewNameProblem refuses it.
    return ask.textValue().trimmed();
}

QString PasswordNotStoredMessage(const QString& problem) {
    return QStringLiteral("The password could not be stored protected (%1). It is used for this "
                          "session but not saved.")
        .arg(problem);
}

// A stored value may be longer than what can be typed: it is shown whole.
void ShowText(QLineEdit* edit, const QString& text) {
    // setText would cut text longer than maxLength; e.g. a limit of 64 and a stored path of 100
    // characters gives a maxLength of 100.
    edit->setMaxLength(std::max(edit->maxLength(), int(text.size())));
    edit->setText(text);
}

} // namespace

CConnectDlg::CConnectDlg(const QString& shownLocalDir, QWidget* parent)
    : QDialog(parent), m_strShownLocalDir(shownLocalDir) {
    setWindowTitle(QStringLiteral("Connect"));
    setModal(true);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_pProfile = new QComboBox(this);
    m_pProfile->setObjectName(QStringLiteral("1007"));
    // NoInsert: typing a new name never adds it to the list; only FillProfileList fills it.
    m_pProfile->setEditable(true);
    m_pProfile->setInsertPolicy(QComboBox::NoInsert);
    m_pProfile->setMinimumContentsLength(PROFILE_LIMIT / 2);
    m_pProfile->setAccessibleName(QStringLiteral("Profile:"));
    auto* profileLabel = new QLabel(QStringLiteral("Profile:"), this);
    profileLabel->setObjectName(QStringLiteral("1008"));
    profileLabel->setBuddy(m_pProfile);
    form->addRow(profileLabel, m_pProfile);
    // Every field is limited only through LimitTyping, which also records it for accept.
    LimitTyping(m_pProfile->lineEdit(), PROFILE_LIMIT);
    setLayout(new QVBoxLayout);
    // The form must be item 0 of the vertical layout before the first AddField call, which looks
    // it up there.
    layout()->addItem(form);
    m_pDuplicate = AddProfileButton(QStringLiteral("Duplicate..."), 1019,
                                    QStringLiteral("Duplicate profile..."));
    m_pDelete = AddProfileButton(QStringLiteral("Delete"), 1020, QStringLiteral("Delete profile"));
    m_pImport = AddProfileButton(QStringLiteral("Import..."), 1021,
                                 QStringLiteral("Import profiles from FileZilla..."));
    auto* profileButtons = new QHBoxLayout;
    profileButtons->addWidget(m_pDuplicate);
    profileButtons->addWidget(m_pDelete);
    profileButtons->addWidget(m_pImport);
    profileButtons->addStretch(1);
    // An empty label puts the buttons under the field column, right below the profile name.
    form->addRow(QString(), profileButtons);
    m_pProtocol = AddChoiceRow(form, QStringLiteral("Protocol:"), 1018, PROTOCOL_CHOICES, this);

    m_pHost = AddField(QStringLiteral("Host:"), 1006, 1009, HOST_LIMIT);
    m_pUser = AddField(QStringLiteral("User Name:"), 1002, 1003, LOGIN_LIMIT);
    m_pPass = AddField(QStringLiteral("Password:"), 1004, 1005, LOGIN_LIMIT);
    m_pPass->setEchoMode(QLineEdit::Password);
    m_pRemoteDir = AddField(QStringLiteral("Remote Directory:"), 1010, 1015, PATH_LIMIT);
    m_pBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    m_pBrowse->setObjectName(QStringLiteral("1012"));
    m_pLocalDir = AddField(QStringLiteral("Local Directory:"), 1013, 1011, PATH_LIMIT, m_pBrowse);
    m_pPassive = new QCheckBox(QStringLiteral("Passive mode"), this);
    m_pPassive->setObjectName(QStringLiteral("1016"));
    form->addRow(QString(), m_pPassive);
    m_pEncryption =
        AddChoiceRow(form, QStringLiteral("Encryption:"), 1017, ENCRYPTION_CHOICES, this);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    // With OK as default and the profile buttons not auto-default, Enter in any field confirms.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    // The layout set above is a QVBoxLayout, which has addLayout.
    static_cast<QVBoxLayout*>(layout())->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CConnectDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CConnectDlg::reject);
    connect(m_pBrowse, &QPushButton::clicked, this, &CConnectDlg::OnBrowse);
    connect(m_pDuplicate, &QPushButton::clicked, this, &CConnectDlg::OnDuplicate);
    connect(m_pDelete, &QPushButton::clicked, this, &CConnectDlg::OnDelete);
    connect(m_pImport, &QPushButton::clicked, this, &CConnectDlg::OnImport);
    // activated comes only from a user's pick in the list, so setEditText and setText from code
    // never reload the fields.
    connect(m_pProfile, &QComboBox::activated, this, [this] { OnSelchangeProfile(); });
    connect(m_pProfile->lineEdit(), &QLineEdit::textEdited, this, &CConnectDlg::OnProfileEdited);
    // textEdited, unlike textChanged, is not emitted by setText, so only typing marks the folder
    // as the user's.
    connect(m_pLocalDir, &QLineEdit::textEdited, this, [this] { m_bLocalDirChosen = true; });
    // activated and clicked come only from the user, so the setting done by ShowChoices never
    // raises these flags.
    connect(m_pProtocol, &QComboBox::activated, this, [this] { m_bProtocolChosen = true; });
    // currentIndexChanged also fires when code selects a protocol, so the FTP-only controls follow
    // every change.
    connect(m_pProtocol, &QComboBox::currentIndexChanged, this, &CConnectDlg::EnableFtpChoices);
    connect(m_pPassive, &QCheckBox::clicked, this, [this] { m_bPassiveChosen = true; });
    connect(m_pEncryption, &QComboBox::activated, this, [this] { m_bEncryptionChosen = true; });
    // The combo box keeps Enter for itself; in this dialog it confirms, as in every field.
    connect(m_pProfile->lineEdit(), &QLineEdit::returnPressed, this, &CConnectDlg::accept);

    // Each control is linked to the next, giving the same order as on screen.
    QWidget* const order[] = {m_pProfile, m_pDuplicate, m_pDelete,     m_pImport,    m_pProtocol,
                              m_pHost,    m_pUser,      m_pPass,       m_pRemoteDir, m_pLocalDir,
                              m_pBrowse,  m_pPassive,   m_pEncryption, ok,           cancel};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The list is filled first so that EnableProfileButtons can find the shown name in it.
    FillProfileList();
    // The current profile keeps its own local folder; only when it has none is the folder shown
    // now put in.
    m_loadedProfile = LoadProfile(CURRENT_PROFILE, PLACEHOLDER);
    if (ShownValue(m_loadedProfile.m_strLocalDir).isEmpty())
        m_loadedProfile.m_strLocalDir = m_strShownLocalDir;
    // Only the name is shown; setText emits no activated, so the fields stay those of the current
    // profile, not of the profile with that name.
    ShowProfileValue(m_loadedProfile.m_strProfile, m_pProfile->lineEdit());
    ShowLoadedFields();
    EnableProfileButtons();
    m_pProfile->setFocus();

    // Only wider: the rows have nothing to show in more height.
    const QSize hint = sizeHint();
    // Height stays at the hint; width grows so the local folder field fits SHOWN_CHARACTERS 'x'
    // characters, e.g. hint width 400, field hint 150 and wanted 420 give a width of 400 + 270 =
    // 670.
    setMaximumHeight(hint.height());
    const int wanted =
        m_pLocalDir->fontMetrics().horizontalAdvance(QString(SHOWN_CHARACTERS, QLatin1Char('x')));
    resize(hint.width() + std::max(0, wanted - m_pLocalDir->sizeHint().width()), hint.height());
}

QLineEdit* CConnectDlg::AddField(const QString& label, int labelId, int id, int limit,
                                 QWidget* beside) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setAccessibleName(label);
    auto* caption = new QLabel(label, this);
    caption->setObjectName(QString::number(labelId));
    caption->setBuddy(edit);
    // Item 0 of the vertical layout is the form added in the constructor; the cast relies on that
    // order.
    auto* form = static_cast<QFormLayout*>(layout()->itemAt(0)->layout());
    // A widget beside the edit shares its row, the edit taking the spare width (stretch 1).
    if (beside) {
        auto* row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(beside);
        form->addRow(caption, row);
    } else {
        form->addRow(caption, edit);
    }
    LimitTyping(edit, limit);
    return edit;
}

// Typing may not make a field longer than its limit; a longer stored value can only be
// shortened.
void CConnectDlg::LimitTyping(QLineEdit* edit, int limit) {
    edit->setMaxLength(limit);
    // maxLength follows the text down to the limit: with limit 64, a 70-character text gives 70,
    // and after deleting 3 it is 67, so nothing can be added until the text is under 64.
    connect(edit, &QLineEdit::textChanged, edit, [edit, limit](const QString& text) {
        edit->setMaxLength(std::max(limit, int(text.size())));
    });
    // Kept so that accept can refuse any field still longer than its limit.
    m_fields.emplace_back(edit, limit);
}

void CConnectDlg::FillProfileList() {
    // OnImport keeps the typed name across this call and sets it back afterwards.
    m_pProfile->clear();
    QStringList names = EnumProfiles();
    // Sorted without regard to letter case, as names are compared everywhere else.
    names.sort(Qt::CaseInsensitive);
    m_pProfile->addItems(names);
}

void CConnectDlg::ShowProfileValue(const QString& value, QLineEdit* control) {
    ShowText(control, ShownValue(value));
}

// ShowLoadedFields clears the Chosen flags, so nothing the user set for the previous profile
// survives a new pick.
void CConnectDlg::OnSelchangeProfile() {
    m_loadedProfile = LoadProfile(m_pProfile->currentText(), PLACEHOLDER);
    ShowLoadedFields();
    EnableProfileButtons();
}

// A name that is no longer stored gets an empty profile name and the folder shown now; a stored
// name is shown as given.
void CConnectDlg::LoadAndShow(const QString& name) {
    m_loadedProfile = LoadProfile(name, PLACEHOLDER);
    if (!LoadedProfileIsStored())
        m_loadedProfile.m_strLocalDir = m_strShownLocalDir;
    m_pProfile->setEditText(LoadedProfileIsStored() ? name : QString());
    ShowLoadedFields();
    EnableProfileButtons();
}

void CConnectDlg::ShowLoadedFields() {
    ShowProfileValue(m_loadedProfile.m_strHost, m_pHost);
    ShowProfileValue(m_loadedProfile.m_strUser, m_pUser);
    ShowProfileValue(m_loadedProfile.m_strPass, m_pPass);
    ShowProfileValue(m_loadedProfile.m_strRemoteDir, m_pRemoteDir);
    ShowProfileValue(m_loadedProfile.m_strLocalDir, m_pLocalDir);
    // Kept so that OnProfileEdited can show it again when the name goes back to the loaded
    // profile.
    m_strLoadedLocalDir = m_pLocalDir->text();
    // Cleared before ShowChoices so that every choice of the loaded profile is shown.
    m_bLocalDirChosen = false;
    m_bProtocolChosen = false;
    m_bPassiveChosen = false;
    m_bEncryptionChosen = false;
    ShowChoices(LoadedProfileIsStored());
}

void CConnectDlg::ShowChoices(bool storedProfile) {
    // A stored profile gives its own values, a new one FTP, passive mode and TLS if available.
    if (!m_bProtocolChosen)
        SelectChoice(m_pProtocol, storedProfile ? m_loadedProfile.m_protocol : Protocol::Ftp);
    // Most users sit behind a router that drops the server's connections back to them.
    if (!m_bPassiveChosen)
        m_pPassive->setChecked(storedProfile ? m_loadedProfile.m_bPassive : true);
    // A new profile protects its password wherever the server allows it.
    if (!m_bEncryptionChosen)
        SelectChoice(m_pEncryption,
                     storedProfile ? m_loadedProfile.m_encryption : Encryption::Auto);
}

// Passive mode and encryption apply only to FTP; they are disabled for any other protocol but keep
// their values.
void CConnectDlg::EnableFtpChoices() {
    const bool ftp = Protocol(m_pProtocol->currentData().toInt()) == Protocol::Ftp;
    m_pPassive->setEnabled(ftp);
    m_pEncryption->setEnabled(ftp);
}

// Every stored profile has a host; a profile that is not stored reads as placeholders.
bool CConnectDlg::LoadedProfileIsStored() const {
    return m_loadedProfile.m_strHost != PLACEHOLDER;
}

// A name that no stored profile has is a new profile: it starts in the folder shown now.
// Names compare without regard to letter case, as the store's do.
void CConnectDlg::OnProfileEdited(const QString& name) {
    // MatchFixedString ignores case, so "myhost" finds "MyHost"; an empty name counts as loaded,
    // so clearing the name brings back the loaded folder and choices.
    const bool loaded = name.isEmpty() || m_pProfile->findText(name, Qt::MatchFixedString) >= 0;
    if (!m_bLocalDirChosen)
        ShowText(m_pLocalDir, loaded ? m_strLoadedLocalDir : m_strShownLocalDir);
    ShowChoices(loaded && LoadedProfileIsStored());
    EnableProfileButtons();
}

QPushButton* CConnectDlg::AddProfileButton(const QString& text, int id,
                                           const QString& accessibleName) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    button->setAccessibleName(accessibleName);
    button->setAutoDefault(false); // Enter in the dialog stays OK
    return button;
}

QString CConnectDlg::NamedStoredProfile() const {
    // The list's own spelling is returned, e.g. "MyHost" for a typed "myhost", so Delete and
    // Duplicate use the stored name; empty when no item matches.
    const int index = m_pProfile->findText(m_pProfile->currentText(), Qt::MatchFixedString);
    return index < 0 ? QString() : m_pProfile->itemText(index);
}

void CConnectDlg::EnableProfileButtons() {
    const bool stored = !NamedStoredProfile().isEmpty();
    m_pDuplicate->setEnabled(stored);
    m_pDelete->setEnabled(stored);
}

void CConnectDlg::OnDelete() {
    const QString name = NamedStoredProfile();
    if (name.isEmpty() || !AskYesNo(this, QStringLiteral("Delete the profile \"%1\"?").arg(name)))
        return;
    const QString problem = DeleteProfile(name);
    if (!problem.isEmpty()) {
        ShowMessageBox(this, QStringLiteral("The profile could not be deleted: %1.").arg(problem));
        return;
    }
    // The item goes only after the store deleted the profile; LoadAndShow then reads placeholders,
    // empties the name and shows the folder shown now.
    m_pProfile->removeItem(m_pProfile->findText(name, Qt::MatchFixedString));
    LoadAndShow(name);
    m_pProfile->setFocus();
}

QString CConnectDlg::AskCopyName(const QString& original) {
    const QString copy = QStringLiteral(" (copy)");
    // " (copy)" is 7 characters, so at most PROFILE_LIMIT - 7 of the original are kept and the
    // proposal fits the limit.
    QString name = original.left(PROFILE_LIMIT - copy.size()) + copy;
    // Asks again after each refused name, proposing what was typed so it can be corrected; cancel
    // returns an empty name, which OnDuplicate ignores.
    for (;;) {
        const std::optional<QString> typed = AskName(this, original, name);
        if (!typed)
            return {};
        const QString problem = NewNameProblem(*typed);
        if (problem.isEmpty())
            return *typed;
        ShowMessageBox(this, problem);
        name = *typed;
    }
}

void CConnectDlg::OnDuplicate() {
    const QString original = NamedStoredProfile();
    const QString copy = original.isEmpty() ? QString() : AskCopyName(original);
    if (copy.isEmpty())
        return;
    // Whatever DuplicateProfile reports, the copy is listed and loaded; a problem is shown as the
    // password not being stored.
    const QString problem = DuplicateProfile(original, copy);
    if (!problem.isEmpty())
        ShowMessageBox(this, PasswordNotStoredMessage(problem));
    FillProfileList();
    LoadAndShow(copy);
}

void CConnectDlg::OnImport() {
    const QString path = ChooseSiteList(this);
    if (path.isEmpty())
        return;
    // ReadSiteManager gets the path and every name in use, the current profile's included.
    const SiteImport import = ReadSiteManager(path, EnumProfiles() << CURRENT_PROFILE);
    if (!import.m_strError.isEmpty()) {
        ShowMessageBox(this, import.m_strError);
        return;
    }
    QString problem;
    // Every profile is saved even after a failure; only the first problem reaches the summary.
    for (const HostProfile& profile : import.m_profiles) {
        const QString saved = SaveProfile(profile.m_strProfile, profile);
        if (problem.isEmpty())
            problem = saved;
    }
    // The typed name survives the refill, and the buttons are enabled again since it may now name
    // an imported profile.
    const QString typed = m_pProfile->currentText();
    FillProfileList();
    m_pProfile->setEditText(typed);
    EnableProfileButtons();
    ShowImportSummary(this, path, import, problem);
}

void CConnectDlg::OnBrowse() {
    // Browsing starts at the field's folder, or at the folder shown now when the field is empty.
    const QString start = m_pLocalDir->text().isEmpty() ? m_strShownLocalDir : m_pLocalDir->text();
    const QString chosen = ChooseFolder(this, QStringLiteral("Local Directory"), start);
    if (chosen.isEmpty())
        return;
    ShowText(m_pLocalDir, chosen);
    // Marked as chosen so that editing the profile name afterwards keeps this folder.
    m_bLocalDirChosen = true;
}

HostProfile CConnectDlg::EditedProfile() const {
    // Values are taken as shown; the drop-downs' int data is cast back to the enums, in the order
    // HostProfile's initialization takes them.
    return {m_pProfile->currentText(),
            m_pHost->text(),
            m_pUser->text(),
            m_pPass->text(),
            m_pRemoteDir->text(),
            m_pLocalDir->text(),
            m_pPassive->isChecked(),
            Encryption(m_pEncryption->currentData().toInt()),
            Protocol(m_pProtocol->currentData().toInt())};
}

void CConnectDlg::accept() {
    // A field can be over its limit only from a stored value; the first such field is focused and
    // nothing is saved.
    for (const auto& [field, limit] : m_fields) {
        if (field->text().size() > limit) {
            ShowMessageBox(this,
                           QStringLiteral("Please enter no more than %1 characters.").arg(limit));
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
    // Checked after the empty checks, so an empty name gets its own message first.
    if (HasGroupSeparator(profile.m_strProfile)) {
        ShowMessageBox(this, SEPARATOR_MESSAGE);
        m_pProfile->setFocus();
        return;
    }
    // An empty remote folder is saved as the root "/".
    if (profile.m_strRemoteDir.isEmpty())
        profile.m_strRemoteDir = QStringLiteral("/");
    // Both saves are always tried: the current profile, which the constructor loads next time, and
    // the profile under its name; the current profile's problem is reported first.
    const QString currentProblem = SaveProfile(CURRENT_PROFILE, profile);
    const QString profileProblem = SaveProfile(profile.m_strProfile, profile);
    const QString problem = currentProblem.isEmpty() ? profileProblem : currentProblem;
    if (!problem.isEmpty())
        ShowMessageBox(this, PasswordNotStoredMessage(problem));
    // The dialog is accepted whether or not saving reported a problem.
    QDialog::accept();
}
