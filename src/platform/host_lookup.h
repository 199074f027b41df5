#pragma once

#include "platform/window_message.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

// The outcome of a host lookup: the addresses in the resolver's order, or the lookup error code
// of the error texts (host not found, temporary failure, failure, no address).
struct HostLookupResult {
    int m_nError = 0;
    std::string m_strOfficialName;
    std::vector<sockaddr_storage> m_addresses; // port 0
};

// Looks a name up the blocking way, for addresses of family (AF_INET, AF_INET6 or AF_UNSPEC
// for both); the thread of a CHostLookup calls this.
HostLookupResult LookUpHost(const std::string& name, int family);

// Carries a finished lookup to its target as WM_HOST_RESOLVED: wParam is the lookup's id,
// the high 16 bits of lParam its error code.
class HostResolvedEvent : public WindowMessageEvent {
public:
    HostResolvedEvent(std::uint64_t id, HostLookupResult result);

    const HostLookupResult m_result;
};

// Asynchronous host lookups for one target object. Each runs on a thread of its own and posts
// a HostResolvedEvent to the target. Destroying this object disowns every lookup still running:
// its outcome is dropped where it finishes, so a lookup never outlives the object that asked.
class CHostLookup {
public:
    explicit CHostLookup(QObject* target);
    ~CHostLookup();
    CHostLookup(const CHostLookup&) = delete;
    CHostLookup& operator=(const CHostLookup&) = delete;

    // Starts looking the name up; returns the id its event will carry.
    std::uint64_t Start(const std::string& name, int family);

private:
    struct Shared;
    std::shared_ptr<Shared> m_pShared;
    std::uint64_t m_nLastId = 0;
};
