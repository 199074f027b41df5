#include "status_panes.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>

CStatusPanes::CStatusPanes(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    const char* firstTexts[3] = {"Hi", "Hi", "oh"};
    for (int pane = 0; pane < 3; ++pane) {
        m_panes[pane] = new QLabel(QString::fromLatin1(firstTexts[pane]), this);
        m_panes[pane]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panes[pane]->setFixedWidth(PANE_WIDTHS[pane]);
        addWidget(m_panes[pane]);
    }
    m_panes[0]->setAccessibleName(QStringLiteral("Status"));
    m_panes[2]->setAccessibleName(QStringLiteral("Bytes"));
    // The progress bar lies over pane 1, filling it.
    auto* cover = new QStackedLayout(m_panes[1]);
    cover->setContentsMargins(0, 0, 0, 0);
    m_pProgress = new QProgressBar(m_panes[1]);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    m_pProgress->setTextVisible(false);
    m_pProgress->setAccessibleName(QStringLiteral("Transfer progress"));
    cover->addWidget(m_pProgress);
}

void CStatusPanes::SetPaneText(int pane, const QString& text) {
    m_panes[pane]->setText(text);
}

QString CStatusPanes::PaneText(int pane) const {
    return m_panes[pane]->text();
}
