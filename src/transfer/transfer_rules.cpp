#include "transfer_rules.h"

#include <algorithm>
#include <arpa/inet.h>

bool IsPlainRemoteName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string DirectoryFromPwdReply(std::string_view reply) {
    const std::size_t last = reply.rfind('"');
    if (last == std::string_view::npos)
        return {};
    const std::string_view before = reply.substr(0, last);
    const std::size_t first = before.rfind('"');
    return std::string(first == std::string_view::npos ? before : before.substr(first + 1));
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
