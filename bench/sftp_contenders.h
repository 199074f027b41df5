#pragma once

// The clients of bench_transfer's SFTP table: OpenSSH's sftp in batch mode, and Pelko's engine
// session, the one the transfer queue moves files through on its worker threads. Remote names
// are absolute paths; the data mode means nothing to SFTP and is passed over.

#include "sftp_site.h"
#include "transfer_contender.h"

// sftp -b with the site's key and known_hosts and no config, agent or multiplexing of the
// user's; what it prints goes to /dev/null, a listing to a file in scratchFolder to be counted.
Contender OpenSshSftpContender(const SftpSite& site, const std::string& scratchFolder);
// Connect, the one call (timed alone as the transfer's phase), Close.
Contender PelkoSftpContender(const SftpSite& site);
