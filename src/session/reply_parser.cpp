#include "reply_parser.h"

void CReplyParser::Append(std::string_view bytes) {
    m_strPending.append(bytes);
}

bool CReplyParser::TakeLine(std::string& line) {
    // m_nScanned remembers how far a previous call looked, so that a long line arriving in many
    // blocks is not scanned again from its start for every block.
    const std::size_t end = m_strPending.find('\n', m_nScanned);
    if (end == std::string::npos) {
        m_nScanned = m_strPending.size();
        return false;
    }
    std::size_t lineLength = end;
    if (lineLength > 0 && m_strPending[lineLength - 1] == '\r')
        --lineLength;
    line.assign(m_strPending, 0, lineLength);
    m_strPending.erase(0, end + 1);
    m_nScanned = 0;
    return true;
}

bool CReplyParser::EndsReply(const std::string& line) {
    if (m_strMultiLineCode.empty()) {
        if (line.size() >= 4 && line[3] == '-') {
            m_strMultiLineCode = line.substr(0, 3);
            return false;
        }
        return true;
    }
    const bool last = line.size() >= 3 && line.compare(0, 3, m_strMultiLineCode) == 0 &&
                      (line.size() == 3 || line[3] == ' ');
    if (last)
        m_strMultiLineCode.clear();
    return last;
}

void CReplyParser::Clear() {
    m_strPending.clear();
    m_nScanned = 0;
    m_strMultiLineCode.clear();
}

bool IsPositiveReply(std::string_view lastLine) {
    if (lastLine.empty())
        return false;
    return lastLine[0] == '1' || lastLine[0] == '2' || lastLine.substr(0, 3) == "331" ||
           lastLine.substr(0, 3) == "350";
}
