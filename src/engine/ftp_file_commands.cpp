// The operations on one remote file or folder that need no data connection.

#include "engine/ftp_session.h"

#include "filelist/file_time.h"

namespace {

// Nothing is sent; the result is Unsupported, a kind apart from a server's refusal.
SessionResult NotOffered(const char* command) {
    return SessionResult::Failure(
        SessionResult::Kind::Unsupported,
        QStringLiteral("the server does not offer %1").arg(QLatin1String(command)));
}

// A positive reply whose last line yields no value still counts as Refused, with the server's
// text.
SessionResult NoValue(const FtpReply& reply) {
    return SessionResult::Failure(SessionResult::Kind::Refused,
                                  QStringLiteral("the reply names no value: %1").arg(reply.Text()));
}

} // namespace

SessionResult CFtpSession::MakeFolder(const std::string& path) {
    return Run([&] { return m_control.Step("MKD ", path); });
}

SessionResult CFtpSession::Remove(const std::string& path, bool folder) {
    return Run([&] { return m_control.Step(folder ? "RMD " : "DELE ", path); });
}

SessionResult CFtpSession::Rename(const std::string& from, const std::string& to) {
    return Run([&] {
        // RNTO goes out only after RNFR got a positive reply; otherwise RNFR's result is returned.
        const SessionResult named = m_control.Step("RNFR ", from);
        return named.Ok() ? m_control.Step("RNTO ", to) : named;
    });
}

SessionResult CFtpSession::Size(const std::string& path, std::uint64_t& size) {
    return Run([&] { return AskSize(path, size); });
}

SessionResult CFtpSession::AskSize(const std::string& path, std::uint64_t& size) {
    if (!m_features.m_bSize)
        return NotOffered("SIZE");
    // Servers give no size, or a wrong one, for the text type.
    FtpReply reply;
    // If setting the type fails, SIZE is never sent and that failure is returned.
    SessionResult step = SetType(false);
    if (step.Ok())
        step = m_control.Step("SIZE ", path, reply);
    if (!step.Ok())
        return step;
    const std::optional<std::uint64_t> value = SizeFromReply(reply.m_strLast);
    if (!value)
        return NoValue(reply);
    size = *value;
    return step;
}

SessionResult CFtpSession::ModifiedTime(const std::string& path, std::int64_t& seconds) {
    return Run([&] {
        if (!m_features.m_bMdtm)
            return NotOffered("MDTM");
        FtpReply reply;
        const SessionResult step = m_control.Step("MDTM ", path, reply);
        if (!step.Ok())
            return step;
        const std::optional<FILETIME> time = TimeFromMdtmReply(reply.m_strLast);
        if (!time)
            return NoValue(reply);
        // The time parsed from the reply is converted to Unix seconds before it is handed back.
        seconds = UnixFromFileTime(*time);
        return step;
    });
}

SessionResult CFtpSession::SetTime(const std::string& path, std::int64_t seconds) {
    return Run([&] {
        if (!m_features.m_bMfmt)
            return NotOffered("MFMT");
        const std::string time = MachineTimeText(FileTimeFromUnix(seconds));
        // An empty text means the time could not be formatted; the command is refused before
        // anything is sent.
        if (time.empty())
            return SessionResult::Failure(SessionResult::Kind::Refused,
                                          QStringLiteral("the time is beyond what MFMT can carry"));
        // The argument is the time, a space, then the path, and Send refuses it whole if the path
        // holds a line break.
        return m_control.Step("MFMT ", time + ' ' + path);
    });
}
