/*
 * Builds the plain FTP contender list, curl first and then the plain loop, marks names for TLS
 * sites, and counts the lines of a listing.
 */
#include "transfer_contender.h"

#include <algorithm>

std::vector<Contender> TransferContenders(const FtpSite& site, const std::string& scratchFolder) {
    return {CurlContender(site, scratchFolder), PlainLoopContender(site)};
}

std::string ContenderName(const std::string& client, const FtpSite& site) {
    return site.m_bTls ? client + " TLS" : client;
}

// A last line without a line end still counts: "a\nb" gives 2, "a\n" gives 1, an empty text 0.
std::size_t CountLines(const std::string& text) {
    const auto ends = std::size_t(std::count(text.begin(), text.end(), '\n'));
    return text.empty() || text.back() == '\n' ? ends : ends + 1;
}
