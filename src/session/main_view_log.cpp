// The log underneath the file lists: every command, reply line and session error, newest last.

#include "session/log_view.h"
#include "session/main_view.h"

void CMainView::AddLog(const QString& text) {
    m_pLog->Append(text);
}
