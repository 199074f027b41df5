/*
 * One object per reply: after MAX_SHOWN shown lines only the last line still shows, and the others
 * are counted for a single marker.
 */
#include "session/reply_log_limit.h"

bool CReplyLogLimit::Shows(bool lastLine) {
    if (lastLine || m_nShown < MAX_SHOWN) {
        ++m_nShown;
        return true;
    }
    ++m_nLeftOut;
    return false;
}

std::optional<QString> CReplyLogLimit::TakeMarker() {
    if (m_nLeftOut == 0 || m_bMarkerTaken)
        return std::nullopt;
    m_bMarkerTaken = true;
    return QStringLiteral("[%1 more lines of this reply not shown]").arg(m_nLeftOut);
}
