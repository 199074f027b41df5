// What the server says about itself and its files: FEAT, MLST, SIZE and MDTM, and the times
// kept on both sides.

#include "session/main_view.h"

#include "local/local_directory.h"
#include "session/log_text.h"
#include "transfer/copy_job.h"
#include "transfer/local_file_time.h"
#include "transfer/mlsd_parser.h"

#include <cerrno>
#include <cstring>

void CMainView::ReadServerFeatures() {
    m_features = {};
    m_bRestRefused = false;
    SendCommand("FEAT", "");
    if (ReadReply())
        m_features = ParseFeatReply(m_replyLines);
}

std::optional<ListingEntry> CMainView::RemoteFacts(const std::string& remote) {
    SendCommand("MLST ", remote);
    if (!ReadReply())
        return std::nullopt;
    // The facts are the reply's line that begins with a blank.
    for (const std::string& line : m_replyLines) {
        if (!line.empty() && line.front() == ' ')
            return ParseMlsdLine(line);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CMainView::RemoteSize(const std::string& remote) {
    // Servers give no size, or a wrong one, for the text type.
    SendCommand("TYPE I", "");
    if (!ReadReply())
        return std::nullopt;
    SendCommand("SIZE ", remote);
    if (!ReadReply())
        return std::nullopt;
    return SizeFromReply(m_strReply);
}

std::optional<std::uint64_t> CMainView::ExactRemoteSize(const std::string& remote) {
    if (m_pSftp)
        return SftpSize(remote);
    if (m_features.m_bSize)
        return RemoteSize(remote);
    if (!m_features.m_bMlst)
        return std::nullopt;
    const std::optional<ListingEntry> facts = RemoteFacts(remote);
    if (!facts || facts->m_nKind != KIND_FILE)
        return std::nullopt;
    return facts->m_nSize;
}

FILETIME CMainView::ExactRemoteTime(const std::string& remote, const RemoteFileItem& listed) {
    // A listing's time from LIST is to the minute at best, in a zone that is only guessed.
    if (RemoteTimesExact() && listed.m_ftModified != 0)
        return listed.m_ftModified;
    return m_features.m_bMdtm ? RemoteModifiedTime(remote) : 0;
}

FILETIME CMainView::ExactRemoteTime(const std::string& remote, const CopyItem& item) {
    if (item.m_bExactTime)
        return item.m_ftModified;
    return m_features.m_bMdtm ? RemoteModifiedTime(remote) : 0;
}

FILETIME CMainView::RemoteModifiedTime(const std::string& remote) {
    SendCommand("MDTM ", remote);
    if (!ReadReply())
        return 0;
    return TimeFromMdtmReply(m_strReply).value_or(0);
}

bool CMainView::SendRest(std::uint64_t offset) {
    SendCommand("REST ", std::to_string(offset));
    return ReadReply();
}

void CMainView::KeepRetrievedTime(const CopyItem& item, const std::string& localPath) {
    if (!m_bKeepTimes)
        return;
    // A listing's time is to the minute at best, and only a guess at the server's zone.
    FILETIME time = item.m_bExactTime ? item.m_ftModified : 0;
    if (time == 0 && m_features.m_bMdtm)
        time = RemoteModifiedTime(item.m_strRemote);
    if (time == 0)
        time = item.m_ftModified;
    if (time != 0 && !SetLocalModifiedTime(localPath, time))
        AddLog(QStringLiteral("Cannot set the time of %1 (%2)")
                   .arg(LocalPathText(QByteArray::fromStdString(localPath)),
                        QString::fromLocal8Bit(std::strerror(errno))));
}

void CMainView::KeepSentTime(const CopyItem& item, const std::string& remotePath) {
    const std::string time = MachineTimeText(item.m_ftModified);
    if (!m_bKeepTimes || !m_features.m_bMfmt || item.m_ftModified == 0 || time.empty())
        return;
    SendCommand("MFMT ", time + ' ' + remotePath);
    ReadReply();
}
