#pragma once

// Pelko's own window as a contender of bench_transfer, and the bench's measures of how the
// window answers while a transfer runs at full speed.

#include "transfer_contender.h"

#include <QtGlobal>
#include <cstdint>
#include <string>

struct PelkoResponsiveness {
    // The longest the event loop was kept from a timer during any of Pelko's transfers.
    qint64 m_nLongestGapMs = 0;
};

// Drives a real main window against the site: the Connect dialog answered as a user would,
// the row selected, the Retrieve or Send button's handler. Each session uses the mode asked for.
Contender PelkoContender(const FtpSite& site, const std::string& scratchFolder,
                         PelkoResponsiveness* responsiveness);

// Starts retrieving remoteName, posts a click on Close once afterBytes have arrived, and
// measures the time from the click's posting to the end of the transfer.
Failure TimeCloseDuringRetrieve(const FtpSite& site, const std::string& scratchFolder,
                                const std::string& remoteName, std::uint64_t afterBytes,
                                double& closeSeconds);
// The same for a send of localPath as remoteName, once afterBytes have gone out.
Failure TimeCloseDuringSend(const FtpSite& site, const std::string& scratchFolder,
                            const std::string& localPath, const std::string& remoteName,
                            std::uint64_t afterBytes, double& closeSeconds);

// Sends localPath as remoteName (passive) and samples this process's resident memory every
// 10 ms meanwhile: before the send and the highest seen, in bytes.
Failure MeasureSendMemory(const FtpSite& site, const std::string& scratchFolder,
                          const std::string& localPath, const std::string& remoteName,
                          std::uint64_t& before, std::uint64_t& peak);
