#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

// "Settings": the choices of the queue that the user makes once, stored under Options on OK.
class CSettingsDlg : public QDialog {
public:
    explicit CSettingsDlg(QWidget* parent = nullptr);

    QSpinBox* m_pSimultaneous = nullptr; // "Simultaneous transfers:", 1 to 4
    QCheckBox* m_pOnBrowsing = nullptr;  // files move on the browsing connection

    void accept() override;
};
