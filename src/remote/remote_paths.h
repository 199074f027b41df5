#pragma once

#include <string>
#include <string_view>

// The path that enters the entry name of the directory base: base, name and a '/' when base
// ends with '/' (so / and pub give /pub/), else base, '/' and name (/home/user/pub). The parts
// are the server's bytes, joined as they are and never checked.
std::string JoinRemotePath(std::string_view base, std::string_view name);

// What a link row names, as a name within the current directory: the text after " -> " (the
// name without its first three characters when it has no " ->"), less one leading '/'.
std::string RemoteLinkTarget(std::string_view name);
