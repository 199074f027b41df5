#include "status_panes.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>

CStatusPanes::CStatusPanes(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    // Pane 1 is covered by the progress bar from the start: a text of its own would be read out
    // by a screen reader although nobody sees it.
    const char* firstTexts[3] = {"Hi", "", "oh"};
    for (int pane = 0; pane < 3; ++pane) {
        m_panes[pane] = new QLabel(QString::fromLatin1(firstTexts[pane]), this);
        m_panes[pane]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        m_panes[pane]->setFixedWidth(PANE_WIDTHS[pane]);
        addWidget(m_panes[pane]);
    }
    // A pane's accessible name stays its text, so that what it shows is what is read; what the
    // pane is for goes in its description.
    m_panes[0]->setAccessibleDescription(QStringLiteral("Status"));
    m_panes[2]->setAccessibleDescription(QStringLiteral("Bytes"));
    // A job's text is long ("docs/a.txt: file 12 of 340, 1.2 of 3.4 GB"): it takes what is left.
    m_pJob = new QLabel(this);
    m_pJob->setAccessibleDescription(QStringLiteral("Copy job"));
    addWidget(m_pJob, 1);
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
    // The label announces a new text itself (a name change, its name being its text), and
    // nothing for the text it shows already: the announcement follows what is painted.
    m_panes[pane]->setText(text);
}

void CStatusPanes::SetJobText(const QString& text) {
    m_pJob->setText(text);
}

QString CStatusPanes::JobText() const {
    return m_pJob->text();
}

QString CStatusPanes::PaneText(int pane) const {
    return m_panes[pane]->text();
}
