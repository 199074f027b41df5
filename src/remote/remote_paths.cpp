/*
 * Builds and splits server paths as plain strings, with no normalising.
 */
#include "remote/remote_paths.h"

std::string JoinRemotePath(std::string_view base, std::string_view name) {
    std::string path(base);
    // The trailing '/' is kept after the name, so joining further names still works.
    if (!path.empty() && path.back() == '/') {
        path.append(name);
        path += '/';
    } else {
        path += '/';
        path.append(name);
    }
    return path;
}

std::string RemoteFilePath(std::string_view base, std::string_view relative) {
    std::string path(base);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(relative);
    return path;
}

std::string RemoteLinkName(std::string_view row) {
    // Without " -> ", find gives npos and substr keeps the whole row.
    return std::string(row.substr(0, row.find(" -> ")));
}
