#pragma once

#include <string>
#include <string_view>

// The path that enters the entry name of the directory base: base, name and a '/' when base
// ends with '/' (so / and pub give /pub/), else base, '/' and name (/home/user/pub). The parts
// are the server's bytes, joined as they are and never checked.
std::string JoinRemotePath(std::string_view base, std::string_view name);

// The path of a file below the directory base: base, a '/' unless base ends with one, and the
// relative path (names joined by '/'); the relative path alone when base is not known.
std::string RemoteFilePath(std::string_view base, std::string_view relative);

// The link's own name in a link row "name -> target": what the server resolves when the link is
// entered or read. A row without " -> " is the name itself.
std::string RemoteLinkName(std::string_view row);
