#pragma once

#include <QStatusBar>

class QLabel;
class QProgressBar;

// The frame's status bar: three fixed panes of 250, 175 and 125 pixels. Pane 0 shows the
// view's status text, pane 1 is covered by the transfer progress bar, pane 2 shows the byte
// count text. The rest of the bar shows where a copy job of several files stands.
class CStatusPanes : public QStatusBar {
public:
    static constexpr int PANE_WIDTHS[3] = {250, 175, 125};

    explicit CStatusPanes(QWidget* parent = nullptr);

    void SetPaneText(int pane, const QString& text);
    QString PaneText(int pane) const;
    QLabel* Pane(int pane) const { return m_panes[pane]; }
    QProgressBar* Progress() const { return m_pProgress; }
    void SetJobText(const QString& text);
    QString JobText() const;

private:
    QLabel* m_panes[3] = {};
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pJob = nullptr;
};
