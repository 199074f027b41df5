/*
 * Splits a Host field into a host and a port, taking bracketed literals, bare IPv6 literals and a
 * default port as the header describes.
 */
#include "host_address.h"

namespace {

std::optional<int> PortNumber(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    // toInt must succeed first, which also refuses empty text before at(0) is read; the digit test
    // then refuses a leading sign such as "+21" that toInt accepts.
    if (!ok || port < 1 || port > 65535 || !text.at(0).isDigit())
        return std::nullopt;
    return port;
}

} // namespace

std::optional<HostAndPort> ParseHostAndPort(const QString& field, int defaultPort) {
    // An empty or blank field passes every test below and comes back as an empty host with
    // defaultPort.
    const QString text = field.trimmed();
    // "[::1]:2121" gives close 4, host "::1", rest ":2121" and port 2121; "[::1]x" fails on the
    // missing colon.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        const QString host = text.mid(1, close - 1);
        if (close < 0 || host.isEmpty())
            return std::nullopt;
        const QString rest = text.mid(close + 1);
        if (rest.isEmpty())
            return HostAndPort{host.toStdString(), defaultPort};
        if (!rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        const std::optional<int> port = PortNumber(rest.mid(1));
        if (!port)
            return std::nullopt;
        return HostAndPort{host.toStdString(), *port};
    }
    // One colon separates a port; more are an address literal of their own.
    if (text.count(QLatin1Char(':')) != 1)
        return HostAndPort{text.toStdString(), defaultPort};
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const std::optional<int> port = PortNumber(text.mid(colon + 1));
    if (!port)
        return std::nullopt;
    return HostAndPort{text.left(colon).toStdString(), *port};
}
