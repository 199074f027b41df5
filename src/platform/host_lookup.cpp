#include "host_lookup.h"

#include "platform/socket_errors.h"

#include <arpa/inet.h>

HostLookupResult FirstIPv4Address(const QHostInfo& info) {
    if (info.error() == QHostInfo::HostNotFound)
        return {false, 0, WSAHOST_NOT_FOUND};
    if (info.error() != QHostInfo::NoError)
        return {false, 0, WSANO_RECOVERY};
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return {true, htonl(address.toIPv4Address()), 0};
    }
    return {false, 0, WSANO_DATA};
}
