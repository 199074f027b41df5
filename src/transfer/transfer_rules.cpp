#include "transfer_rules.h"

#include <algorithm>
#include <arpa/inet.h>

bool IsPlainRemoteName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string DirectoryFromPwdReply(std::string_view reply) {
    // RFC 959: the path runs from the first quote to the next lone one; a quote inside it is
    // doubled.
    const std::size_t open = reply.find('"');
    if (open == std::string_view::npos)
        return {};
    std::string path;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            path += reply[i];
            continue;
        }
        if (i + 1 >= reply.size() || reply[i + 1] != '"')
            return path;
        path += '"';
        ++i;
    }
    // No closing quote: everything before the only one.
    return std::string(reply.substr(0, open));
}

std::string PortArgument(std::uint32_t address, std::uint16_t port) {
    const auto* a = reinterpret_cast<const unsigned char*>(&address);
    const auto* p = reinterpret_cast<const unsigned char*>(&port);
    std::string text;
    for (int i = 0; i < 4; ++i)
        text += std::to_string(a[i]) + ",";
    return text + std::to_string(p[0]) + "," + std::to_string(p[1]);
}

int TransferPercent(std::uint64_t count, std::uint64_t total) {
    if (total == 0)
        return 0;
    // 128 bits: count * 100 fits whatever the sizes.
    const auto percent = static_cast<unsigned __int128>(count) * 100 / total;
    return static_cast<int>(std::min<unsigned __int128>(100, percent));
}

bool HasTextEnding(std::string_view name) {
    return name.size() >= 3 && name.substr(name.size() - 3) == "txt";
}
