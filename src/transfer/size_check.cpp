/*
 * Checks a finished transfer's byte count against the file's size and turns a mismatch into a
 * message. An empty string means the counts agree or there is nothing to compare.
 */
#include "size_check.h"

QString RetrievedSizeProblem(std::uint64_t received, bool text, std::optional<std::uint64_t> listed,
                             const std::function<std::optional<std::uint64_t>()>& serverSize) {
    // A matching listed size settles it without asking the server.
    if (text || (listed && received == *listed))
        return {};
    const std::optional<std::uint64_t> size = serverSize();
    if (!size && !listed)
        return {};
    // The server's size wins over the listing: listed 100, server 120 and received 120 passes.
    const std::uint64_t expected = size ? *size : *listed;
    if (received == expected)
        return {};
    return QStringLiteral("received %1 bytes, but the file has %2").arg(received).arg(expected);
}

QString SentSizeProblem(std::uint64_t sent, std::uint64_t fileSize) {
    if (sent == fileSize)
        return {};
    return QStringLiteral("sent %1 bytes, but the file has %2").arg(sent).arg(fileSize);
}
