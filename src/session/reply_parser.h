#pragma once

#include <string>
#include <string_view>

// Cuts control-connection text into lines and finds where a reply ends, as RFC 959 defines it:
// a reply that begins with "xyz-" ends at the first line that begins with "xyz" and a blank.
// Text received after the end of one reply stays for the next.
class CReplyParser {
public:
    void Append(std::string_view bytes);

    // Takes the next complete line without its line end; false while no line is complete.
    // A line ends at LF; a CR right before it is dropped.
    bool TakeLine(std::string& line);

    // Feeds the next line of the reply being read; true when it is the reply's last line.
    bool EndsReply(const std::string& line);

    // Forgets a reply left unfinished (its reader gave up); keeps the received text.
    void StartReply() { m_strMultiLineCode.clear(); }

    // Forgets everything: a new connection starts with no text.
    void Clear();

private:
    std::string m_strPending;
    std::size_t m_nScanned = 0;
    std::string m_strMultiLineCode;
};

// TRUE for a reply whose last line begins with '1' or '2', or with "331" or "350".
bool IsPositiveReply(std::string_view lastLine);
