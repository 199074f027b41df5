/*
 * Builds the two contenders of the SFTP table as closures that retrieve, send and list one
 * absolute remote path each. The OpenSSH one writes a single command into a batch file in the
 * scratch folder and runs a new sftp process on it, so every call pays its own login; a listing
 * goes to a second file whose lines are counted afterwards. The Pelko one opens an engine session
 * per call, times only the call itself through the contender's shared phase object, and closes the
 * session again. Both batch and listing files sit at fixed paths that each call overwrites, so
 * calls sharing one scratch folder must run one after another.
 */
#include "sftp_contenders.h"

#include "engine/remote_session.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

namespace {

// sftp's batch commands take a quoted path as it is.
QByteArray Quoted(const std::string& path) {
    // The quotes keep a path that holds spaces as one argument of get, put or ls.
    return '"' + QByteArray::fromStdString(path) + '"';
}

// -F /dev/null keeps every ssh_config out, IdentitiesOnly and IdentityAgent=none limit
// authentication to the site's key, and the site's known_hosts with StrictHostKeyChecking=yes
// makes an unknown host key end the run instead of prompting; UpdateHostKeys=no leaves that file
// as written and ControlPath=none keeps every run on a connection of its own.
QStringList SftpArguments(const SftpSite& site, const QString& batch) {
    const QString knownHosts = QFile::decodeName(site.m_strKnownHosts.c_str());
    return {QStringLiteral("-q"),
            QStringLiteral("-b"),
            batch,
            QStringLiteral("-P"),
            QString::number(site.m_nPort),
            QStringLiteral("-F"),
            QStringLiteral("/dev/null"),
            QStringLiteral("-i"),
            QFile::decodeName(site.m_strKey.c_str()),
            QStringLiteral("-o"),
            QStringLiteral("IdentitiesOnly=yes"),
            QStringLiteral("-o"),
            QStringLiteral("IdentityAgent=none"),
            QStringLiteral("-o"),
            QStringLiteral("UserKnownHostsFile=") + knownHosts,
            QStringLiteral("-o"),
            QStringLiteral("GlobalKnownHostsFile=/dev/null"),
            QStringLiteral("-o"),
            QStringLiteral("StrictHostKeyChecking=yes"),
            QStringLiteral("-o"),
            QStringLiteral("UpdateHostKeys=no"),
            QStringLiteral("-o"),
            QStringLiteral("ControlPath=none"),
            QStringLiteral("-o"),
            QStringLiteral("User=") + QString::fromStdString(site.m_strUser),
            QString::fromStdString(site.m_strHost)};
}

// Runs sftp on one batch command; its output goes to outputPath, or nowhere when empty, its
// errors to our stderr.
Failure RunSftp(const SftpSite& site, const std::string& scratchFolder, const QByteArray& command,
                const QString& outputPath = {}) {
    // One fixed batch path per scratch folder, truncated and rewritten with each call's command.
    const QString batch = QString::fromStdString(scratchFolder + "/sftp-batch.txt");
    QFile file(batch);
    // The written size must equal the command plus its newline, so a short write fails the call
    // before sftp is started.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(command + '\n') != command.size() + 1)
        return "cannot write " + batch.toStdString();
    file.close();
    QProcess sftp;
    sftp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sftp.setStandardOutputFile(outputPath.isEmpty() ? QProcess::nullDevice() : outputPath);
    sftp.start(QStringLiteral("sftp"), SftpArguments(site, batch));
    // Both waits have no limit: the call lasts as long as sftp does.
    if (!sftp.waitForStarted(-1))
        return std::string("sftp could not be started");
    sftp.waitForFinished(-1);
    // With -b, sftp stops at the first batch command that fails and exits nonzero, so a failed
    // get, put or ls comes back through the exit code below.
    if (sftp.exitStatus() != QProcess::NormalExit)
        return std::string("sftp crashed");
    if (sftp.exitCode() != 0)
        return "sftp exited with " + std::to_string(sftp.exitCode());
    return std::nullopt;
}

// The lines of sftp's listing, less the batch commands it echoes ("sftp> ...").
std::size_t ListedEntries(const QByteArray& output) {
    // For the output "sftp> ls -1 \"/x\"\na\nb\n" the split gives the echoed command, "a", "b" and
    // an empty last piece; only "a" and "b" count, giving 2.
    std::size_t entries = 0;
    for (const QByteArray& line : output.split('\n'))
        if (!line.isEmpty() && !line.startsWith("sftp>"))
            ++entries;
    return entries;
}

// A failed result becomes the reason prefixed with what was tried, for example "connect: "
// followed by the session's reason.
Failure Outcome(const char* what, const SessionResult& result) {
    if (result.Ok())
        return std::nullopt;
    return std::string(what) + ": " + result.m_strReason.toStdString();
}

// No key path is set, so the session finds its key under HOME, which SftpBenchServer points at its
// own temporary folder.
SessionSettings Settings(const SftpSite& site) {
    SessionSettings settings;
    settings.m_strHost = site.m_strHost;
    settings.m_nPort = site.m_nPort;
    settings.m_strUser = site.m_strUser;
    settings.m_strKnownHostsPath = site.m_strKnownHosts;
    return settings;
}

// Keeps the count, as the queue's worker does for its next report.
IRemoteSession::Progress Progress() {
    // Each call gets a fresh closure whose captured count starts at zero; nothing reads it back.
    return [last = std::uint64_t(0)](std::uint64_t bytes) mutable { last = bytes; };
}

// Connects a session of its own, times call on it as the phase, and closes it.
Failure InSession(const SftpSite& site, TransferPhase& phase, const char* what,
                  const std::function<SessionResult(IRemoteSession&)>& call) {
    // Connecting happens before phase.Time, so connection and authentication are outside the
    // phase's time; a failed connect returns before the phase is timed at all.
    const std::unique_ptr<IRemoteSession> session = CreateSftpSession(Settings(site), {});
    if (Failure failure = Outcome("connect", session->Connect()))
        return failure;
    const Failure failure = phase.Time([&] { return Outcome(what, call(*session)); });
    // Close runs whatever the call's outcome, and after the timing, so closing is not in the phase
    // either.
    session->Close();
    return failure;
}

} // namespace

Contender OpenSshSftpContender(const SftpSite& site, const std::string& scratchFolder) {
    Contender contender;
    contender.m_strName = "sftp";
    // site and scratchFolder are captured by value, so the closures stay usable after this
    // function returns.
    contender.m_retrieve = [site, scratchFolder](const std::string& remoteName,
                                                 const std::string& localPath, DataMode) {
        return RunSftp(site, scratchFolder, "get " + Quoted(remoteName) + ' ' + Quoted(localPath));
    };
    contender.m_send = [site, scratchFolder](const std::string& localPath,
                                             const std::string& remoteName, DataMode) {
        return RunSftp(site, scratchFolder, "put " + Quoted(localPath) + ' ' + Quoted(remoteName));
    };
    const QString listingPath = QString::fromStdString(scratchFolder + "/sftp-listing.txt");
    contender.m_list = [site, scratchFolder, listingPath](const std::string& remoteFolder, DataMode,
                                                          std::size_t& entries) -> Failure {
        // Removing the old listing first means a run that writes nothing cannot be counted from an
        // earlier call's file.
        QFile::remove(listingPath);
        if (Failure failure =
                RunSftp(site, scratchFolder, "ls -1 " + Quoted(remoteFolder), listingPath))
            return failure;
        QFile file(listingPath);
        if (!file.open(QIODevice::ReadOnly))
            return "cannot read " + listingPath.toStdString();
        // The count is set only when sftp succeeded and the file could be read; otherwise entries
        // keeps its value.
        entries = ListedEntries(file.readAll());
        return std::nullopt;
    };
    return contender;
}

Contender PelkoSftpContender(const SftpSite& site) {
    Contender contender;
    contender.m_strName = "Pelko SFTP";
    contender.m_pPhase = std::make_shared<TransferPhase>();
    // The closures hold a raw pointer to the phase; it stays valid as long as some copy of the
    // contender keeps m_pPhase, and every copy times into the same object.
    TransferPhase* phase = contender.m_pPhase.get();
    contender.m_retrieve = [site, phase](const std::string& remoteName,
                                         const std::string& localPath, DataMode) {
        return InSession(site, *phase, "retrieve", [&](IRemoteSession& session) {
            return session.Retrieve(remoteName, localPath, false, 0, std::nullopt, Progress());
        });
    };
    contender.m_send = [site, phase](const std::string& localPath, const std::string& remoteName,
                                     DataMode) {
        return InSession(site, *phase, "send", [&](IRemoteSession& session) {
            return session.Send(localPath, remoteName, false, 0, Progress());
        });
    };
    contender.m_list = [site, phase](const std::string& remoteFolder, DataMode,
                                     std::size_t& entries) {
        return InSession(site, *phase, "list", [&](IRemoteSession& session) {
            std::vector<RemoteRow> rows;
            const SessionResult result = session.List(remoteFolder, rows);
            // entries is set from the rows even when List fails; the returned result still carries
            // that failure.
            entries = rows.size();
            return result;
        });
    };
    return contender;
}
