#pragma once

#include <QMainWindow>

class CMainView;
class CStatusPanes;

// The main window: the view in the middle, an empty menu bar, the three-pane status bar.
class CMainFrame : public QMainWindow {
public:
    CMainFrame();

    // Shows the window as the last run left it; maximized the first time.
    void Show();

    CMainView* View() const { return m_pView; }
    CStatusPanes* StatusPanes() const { return m_statusBar; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CStatusPanes* m_statusBar;
    CMainView* m_pView;
    bool m_bStateRestored = false;
};
