#include "remote/remote_paths.h"

std::string JoinRemotePath(std::string_view base, std::string_view name) {
    std::string path(base);
    if (!path.empty() && path.back() == '/') {
        path.append(name);
        path += '/';
    } else {
        path += '/';
        path.append(name);
    }
    return path;
}

std::string RemoteLinkTarget(std::string_view name) {
    const std::size_t arrow = name.find(" ->");
    const std::size_t start = arrow == std::string_view::npos ? 3 : arrow + 4;
    std::string_view target = start < name.size() ? name.substr(start) : std::string_view();
    if (!target.empty() && target.front() == '/')
        target.remove_prefix(1);
    return std::string(target);
}
