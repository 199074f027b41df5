/*
 * Builds the modal Settings dialog from the stored queue options and writes both back only when OK
 * is pressed; Cancel or closing stores nothing. The check box disables the spin box while checked,
 * both at start and on each toggle, yet the spin box's value is still stored on OK.
 */
#include "settings_dialog.h"

#include "queue_settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CSettingsDlg::CSettingsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Settings"));
    setModal(true);
    m_pSimultaneous = new QSpinBox(this);
    // The range matches the clamp applied when storing, so the spin box never offers a value the
    // store would change.
    m_pSimultaneous->setRange(MIN_SIMULTANEOUS_TRANSFERS, MAX_SIMULTANEOUS_TRANSFERS);
    m_pSimultaneous->setValue(SimultaneousTransfers());
    m_pSimultaneous->setAccessibleName(QStringLiteral("Simultaneous transfers:"));
    m_pSimultaneous->setToolTip(
        QStringLiteral("How many files the queue moves at a time, each on a connection of its "
                       "own."));
    auto* label = new QLabel(QStringLiteral("Simultaneous transfers:"), this);
    // The buddy ties the label to the spin box for focus and accessibility.
    label->setBuddy(m_pSimultaneous);
    auto* form = new QFormLayout;
    form->addRow(label, m_pSimultaneous);
    m_pOnBrowsing = new QCheckBox(QStringLiteral("Move files on the browsing connection"), this);
    m_pOnBrowsing->setToolTip(
        QStringLiteral("One file at a time on the connection that lists folders, for servers "
                       "that allow a single login; browsing waits while a file moves."));
    m_pOnBrowsing->setChecked(TransfersOnBrowsingConnection());
    // The count means nothing while the files take the browsing connection.
    m_pSimultaneous->setEnabled(!m_pOnBrowsing->isChecked());
    // Keeps the spin box's enabled state the opposite of the check box on every toggle, not only
    // at start.
    connect(m_pOnBrowsing, &QCheckBox::toggled, m_pSimultaneous,
            [this](bool on) { m_pSimultaneous->setEnabled(!on); });
    form->addRow(m_pOnBrowsing);
    // The texts the other dialogs show, without the theme's mnemonics; the theme's order.
    auto* buttons = new QDialogButtonBox(this);
    // OK is the default button, so Enter accepts the dialog.
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSettingsDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // A fixed size constraint keeps the dialog at its layout's size, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_pSimultaneous->setFocus();
}

void CSettingsDlg::accept() {
    // A value typed but not yet confirmed by the spin box counts too.
    m_pSimultaneous->interpretText();
    // Both values are written before QDialog::accept closes the dialog, so a caller that reads the
    // settings after exec returns Accepted sees the new values.
    SetSimultaneousTransfers(m_pSimultaneous->value());
    SetTransfersOnBrowsingConnection(m_pOnBrowsing->isChecked());
    QDialog::accept();
}
