/*
 * Resolves host names on detached threads and posts each result to a target object as a
 * HostResolvedEvent. A CHostLookup and its running threads share one Shared block through a
 * shared_ptr. Its mutex orders each delivery against the destructor, which clears the target, so a
 * result is either posted while the owner exists or dropped. Ids count up from 1 for each
 * CHostLookup.
 */
#include "host_lookup.h"

#include "platform/socket_errors.h"

#include <QCoreApplication>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <system_error>
#include <thread>

struct CHostLookup::Shared {
    explicit Shared(QObject* target) : m_pTarget(target) {}

    std::mutex m_mutex;
    QObject* m_pTarget; // null once the owner is gone
};

HostLookupResult LookUpHost(const std::string& name, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // SOCK_STREAM keeps getaddrinfo from listing each address once per socket type; AI_CANONNAME
    // asks for the official name, which only the first entry carries.
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    HostLookupResult result;
    if (error != 0) {
        result.m_nError = SocketErrorFromAddrInfo(error);
        return result;
    }
    result.m_strOfficialName = found->ai_canonname ? found->ai_canonname : name;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        result.m_addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    // When every entry found had another family, no addresses remain and the result reports
    // WSANO_DATA.
    if (result.m_addresses.empty())
        result.m_nError = WSANO_DATA;
    return result;
}

// Only the low 16 bits of the error go into the high half of lParam: error 0x12345 gives lParam
// 0x23450000. The full code stays in m_result.
HostResolvedEvent::HostResolvedEvent(std::uint64_t id, HostLookupResult result)
    : WindowMessageEvent(WM_HOST_RESOLVED, static_cast<WPARAM>(id),
                         static_cast<LPARAM>(result.m_nError & 0xFFFF) << 16),
      m_result(std::move(result)) {}

CHostLookup::CHostLookup(QObject* target) : m_pShared(std::make_shared<Shared>(target)) {}

CHostLookup::~CHostLookup() {
    const std::lock_guard lock(m_pShared->m_mutex);
    m_pShared->m_pTarget = nullptr;
}

std::uint64_t CHostLookup::Start(const std::string& name, int family) {
    const std::uint64_t id = ++m_nLastId;
    const auto deliver = [shared = m_pShared, id](HostLookupResult result) {
        const std::lock_guard lock(shared->m_mutex);
        if (shared->m_pTarget)
            QCoreApplication::postEvent(shared->m_pTarget,
                                        new HostResolvedEvent(id, std::move(result)));
    };
    try {
        // Detached: a lookup may block for as long as the resolver likes, and nobody waits
        // for it; it only holds the shared state, never the target.
        std::thread([deliver, name, family] { deliver(LookUpHost(name, family)); }).detach();
    } catch (const std::system_error&) {
        HostLookupResult failed;
        failed.m_nError = WSANO_RECOVERY;
        deliver(std::move(failed));
    }
    return id;
}
