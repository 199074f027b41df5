#include "transfer_contender.h"

#include <algorithm>

std::vector<Contender> TransferContenders(const FtpSite& site, const std::string& scratchFolder) {
    return {CurlContender(site, scratchFolder), PlainLoopContender(site)};
}

std::size_t CountLines(const std::string& text) {
    const auto ends = std::size_t(std::count(text.begin(), text.end(), '\n'));
    return text.empty() || text.back() == '\n' ? ends : ends + 1;
}
