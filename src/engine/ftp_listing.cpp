// The current folder (PWD), and List: MLSD where the server offers it, else LIST in the folder
// itself.

#include "engine/ftp_session.h"

#include "engine/data_pump.h"
#include "engine/ftp_data_connection.h"
#include "session/log_text.h"
#include "transfer/listing_rows.h"
#include "transfer/transfer_rules.h"

SessionResult CFtpSession::CurrentFolder(std::string& path) {
    path.clear();
    return Run([&] {
        const SessionResult step = Pwd(path);
        if (step.Ok() && path.empty())
            return SessionResult::Failure(SessionResult::Kind::Refused,
                                          QStringLiteral("the server named no folder"));
        return step;
    });
}

SessionResult CFtpSession::Pwd(std::string& folder) {
    FtpReply where;
    const SessionResult step = m_control.Step("PWD", "", where);
    if (step.Ok())
        folder = DirectoryFromPwdReply(where.m_strLast);
    return step;
}

SessionResult CFtpSession::List(const std::string& path, std::vector<RemoteRow>& rows) {
    rows.clear();
    return Run([&] {
        // MLSD names every entry exactly, with its time in UTC.
        if (!m_features.m_bMlst)
            return ListInFolder(path, rows);
        return ReceiveListing(path.empty() ? "MLSD" : "MLSD ", path, true, rows);
    });
}

SessionResult CFtpSession::ListInFolder(const std::string& path, std::vector<RemoteRow>& rows) {
    // LIST takes no path that every server reads the same way: the listing is made in the
    // folder, and the session goes back to where it was.
    if (path.empty())
        return ReceiveListing("LIST", "", false, rows);
    std::string back;
    SessionResult step = Pwd(back);
    if (step.Ok())
        step = m_control.Step("CWD ", path);
    if (!step.Ok())
        return step;
    const SessionResult listed = ReceiveListing("LIST", "", false, rows);
    if (listed.m_kind != SessionResult::Kind::Cancelled && m_control.IsOpen() && !back.empty())
        (void)m_control.Step("CWD ", back); // every path given is absolute: the listing counts
    return listed;
}

SessionResult CFtpSession::ReceiveListing(const char* command, const std::string& argument,
                                          bool mlsd, std::vector<RemoteRow>& rows) {
    CFtpDataConnection data(m_control, m_cancel);
    SessionResult step = SetType(true);
    if (step.Ok())
        step = PrepareData(data);
    if (!step.Ok())
        return step;
    CListingRows listing(ListingClock::Now(), 0, mlsd ? ListingFormat::Mlsd : ListingFormat::List);
    CDataPump pump(m_control, m_cancel, m_dataBuffers);
    step = StartTransfer(data, pump, command, argument);
    if (step.Ok())
        step = pump.Receive(
            data.Socket(),
            [&listing](const char* bytes, std::size_t length) {
                listing.Add(std::string_view(bytes, length));
                return true;
            },
            -1, nullptr);
    step = EndTransfer(data, pump, step, false);
    if (!step.Ok())
        return step;
    listing.EndText();
    for (const std::string& start : listing.CutLineStarts())
        m_control.Log(QStringLiteral("Listing line cut: longer than %1 bytes: %2")
                          .arg(CListingRows::MAX_LINE)
                          .arg(LogTextFromBytes(start)));
    rows = std::move(listing.Rows());
    rows.erase(rows.begin()); // the ".." row that every listing starts with
    return step;
}
