#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

// Cuts control-connection text into lines and finds where a reply ends, as RFC 959 defines it:
// a reply that begins with "xyz-" ends at the first line that begins with "xyz" and a blank.
// Text received after the end of one reply stays for the next.
//
// What a server sends is bounded: a line keeps its first MAX_LINE bytes (the rest is dropped
// unstored and the line marked as cut), and unread text beyond MAX_UNREAD, or a line that goes
// on for longer than that, overflows the parser.
class CReplyParser {
public:
    static constexpr std::size_t MAX_LINE = 8192;
    static constexpr std::size_t MAX_UNREAD = std::size_t(1) << 20;

    enum class Overflow { None, EndlessLine, TooMuchUnread };

    // Takes received bytes; once it reports an overflow the connection must end.
    Overflow Append(std::string_view bytes);

    // Takes the next complete line without its line end; false while no line is complete.
    // A line ends at LF; a CR right before it is dropped. cut tells whether bytes were dropped.
    bool TakeLine(std::string& line, bool& cut);
    bool TakeLine(std::string& line);

    // Whether a complete line waits to be taken.
    bool HasLine() const { return !m_lines.empty(); }

    // Feeds the next line of the reply being read; true when it is the reply's last line.
    bool EndsReply(const std::string& line);

    // Whether the next line fed to EndsReply is the first of a reply.
    bool AtReplyStart() const { return m_strMultiLineCode.empty(); }

    // Forgets a reply left unfinished (its reader gave up); keeps the received text.
    void StartReply() { m_strMultiLineCode.clear(); }

    // Forgets everything: a new connection starts with no text.
    void Clear();

    // Bytes held for readers now, complete lines and the line still arriving.
    std::size_t BufferedSize() const { return m_nUnread + m_strPartial.size(); }

private:
    struct Line {
        std::string m_strText;
        bool m_bCut;
    };

    void EndPartialLine();

    std::deque<Line> m_lines;
    std::size_t m_nUnread = 0; // bytes in m_lines, with a small charge per line
    std::string m_strPartial;
    std::size_t m_nPartialSeen = 0; // bytes of the line still arriving, dropped ones included
    bool m_bPartialEndsInCR = false;
    std::string m_strMultiLineCode;
};

// TRUE for a reply whose last line begins with '1' or '2', or with "331" or "350".
bool IsPositiveReply(std::string_view lastLine);

// TRUE when the reply's last line carries the three-digit code.
bool ReplyCodeIs(std::string_view lastLine, std::string_view code);

// TRUE for 500, 501 and 502: the server does not know or does not take the command.
bool IsCommandUnknownReply(std::string_view lastLine);

// TRUE for a line that can begin a reply: three digits, then the end, a blank or '-'.
bool IsReplyStart(std::string_view line);
