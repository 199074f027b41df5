/*
 * Append keeps a partial line of at most MAX_LINE bytes, queues finished lines and counts every
 * byte seen, so an overlong line and a large backlog both overflow. TakeLine hands out queued
 * lines in order and subtracts their charge. EndsReply, fed those lines, remembers the code of an
 * open multiline reply. The free functions judge a reply by its first three characters.
 */
#include "reply_parser.h"

#include <algorithm>

namespace {

// What a stored line costs beyond its text, so that a flood of empty lines is bounded too.
constexpr std::size_t LINE_CHARGE = 32;

} // namespace

CReplyParser::Overflow CReplyParser::Append(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        // Example: with 8190 bytes already kept, a 10-byte piece adds only 2, while the seen count
        // grows by 10.
        const std::size_t room = MAX_LINE - std::min(MAX_LINE, m_strPartial.size());
        m_strPartial.append(piece.substr(0, room));
        m_nPartialSeen += piece.size();
        // An empty piece keeps the flag, so a CR at the end of one Append and the LF at the start
        // of the next still form a line end.
        if (!piece.empty())
            m_bPartialEndsInCR = piece.back() == '\r';
        // Checked before looking for LF, so a line that never ends is stopped once MAX_UNREAD
        // bytes of it have arrived.
        if (m_nPartialSeen > MAX_UNREAD)
            return Overflow::EndlessLine;
        if (end == std::string_view::npos)
            break;
        EndPartialLine();
        if (m_nUnread > MAX_UNREAD)
            return Overflow::TooMuchUnread;
        bytes.remove_prefix(end + 1);
    }
    return Overflow::None;
}

void CReplyParser::EndPartialLine() {
    // The CR of a CR LF is no part of the line, even where it fell beyond the kept bytes.
    if (m_bPartialEndsInCR) {
        if (m_nPartialSeen == m_strPartial.size())
            m_strPartial.pop_back();
        --m_nPartialSeen;
    }
    // Example: 8192 bytes plus CR give seen 8193 and kept 8192. Dropping the CR leaves 8192, so
    // the line is not cut, but 8193 bytes plus CR are.
    const bool cut = m_nPartialSeen > m_strPartial.size();
    m_nUnread += m_strPartial.size() + LINE_CHARGE;
    m_lines.push_back({std::move(m_strPartial), cut});
    m_strPartial.clear();
    m_nPartialSeen = 0;
    m_bPartialEndsInCR = false;
}

bool CReplyParser::TakeLine(std::string& line, bool& cut) {
    if (m_lines.empty())
        return false;
    Line& next = m_lines.front();
    m_nUnread -= next.m_strText.size() + LINE_CHARGE;
    line = std::move(next.m_strText);
    cut = next.m_bCut;
    m_lines.pop_front();
    return true;
}

bool CReplyParser::TakeLine(std::string& line) {
    bool cut = false;
    return TakeLine(line, cut);
}

// Outside a multiline reply, any line without '-' at index 3 ends the reply at once, even one
// without a code.
bool CReplyParser::EndsReply(const std::string& line) {
    if (m_strMultiLineCode.empty()) {
        if (line.size() >= 4 && line[3] == '-') {
            m_strMultiLineCode = line.substr(0, 3);
            return false;
        }
        return true;
    }
    // "123" or "123 done" ends a reply opened by "123-"; "123-more" and "1234" do not.
    const bool last = line.size() >= 3 && line.compare(0, 3, m_strMultiLineCode) == 0 &&
                      (line.size() == 3 || line[3] == ' ');
    if (last)
        m_strMultiLineCode.clear();
    return last;
}

void CReplyParser::Clear() {
    m_lines.clear();
    m_nUnread = 0;
    m_strPartial.clear();
    m_nPartialSeen = 0;
    m_bPartialEndsInCR = false;
    m_strMultiLineCode.clear();
}

// A line shorter than three characters is compared whole, so "23" never matches "234".
bool ReplyCodeIs(std::string_view lastLine, std::string_view code) {
    return lastLine.substr(0, 3) == code;
}

bool IsCommandUnknownReply(std::string_view lastLine) {
    return ReplyCodeIs(lastLine, "500") || ReplyCodeIs(lastLine, "501") ||
           ReplyCodeIs(lastLine, "502");
}

bool IsPositiveReply(std::string_view lastLine) {
    if (lastLine.empty())
        return false;
    // Of the 3xx codes, only these two count as positive.
    return lastLine[0] == '1' || lastLine[0] == '2' || ReplyCodeIs(lastLine, "331") ||
           ReplyCodeIs(lastLine, "350");
}

bool IsReplyStart(std::string_view line) {
    // The size test comes first, so digit never reads past the end.
    const auto digit = [&line](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
    return line.size() >= 3 && digit(0) && digit(1) && digit(2) &&
           (line.size() == 3 || line[3] == ' ' || line[3] == '-');
}
