#pragma once

// Shows the wait cursor for as long as it lives, so that every way out of a long handler
// restores the cursor. Does nothing without a GUI application (tests of plain logic).
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bShown;
};
