#pragma once

// Debian's lftp as bench_queue's reference: its mirror command moves a folder on one or more
// connections.

#include "transfer_contender.h"

#include <string>

// Copies the folder source to target, which must not exist yet, with lftp's mirror on parallel
// connections at once: from the site when retrieving, to it (mirror -R) otherwise. Passive, plain
// FTP, one try per operation; the whole run of lftp, from its start to its exit.
[[nodiscard]] Failure LftpMirror(const FtpSite& site, bool retrieve, const std::string& source,
                                 const std::string& target, int parallel);
