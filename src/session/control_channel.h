#pragma once

#include "session/reply_parser.h"

#include <QElapsedTimer>
#include <functional>
#include <list>
#include <optional>
#include <string>

// The reader side of the control connection: the reply parser, the command lines in flight,
// and the one way to wait for the server. A wait blocks on the event loop and ends FALSE as
// soon as what it waits for can no longer come: the connection closed or dropped, or the
// program quitting.
class CControlChannel {
public:
    // A new connection begins: nothing of the previous one is kept.
    void Begin();
    // We drop the connection: every wait on it ends FALSE.
    void End();
    // The server closed the connection (or it was reset).
    void MarkClosed() { m_bClosed = true; }
    bool IsClosed() const { return m_bClosed; }
    // The program is quitting: every wait ends FALSE.
    void Quit() { m_bQuitting = true; }

    // Names the current connection; it changes at every End.
    unsigned Session() const { return m_nSession; }

    // Runs the event loop until condition holds (true) or the connection goes away (false).
    // The condition is checked first, so news that has already arrived is never lost. A wait
    // that hears nothing from the server for the inactivity limit calls the silence handler,
    // which ends the connection.
    bool WaitUntil(const std::function<bool()>& condition);
    // The same with a limit: false too once the time is up.
    bool WaitUntil(const std::function<bool()>& condition, int milliseconds);

    // Keeps a command line until the socket reports it sent or failed; the returned buffer
    // stays valid until then.
    const std::string& AddCommand(std::string line);
    // The line whose buffer the socket reported, taken out of the list.
    std::optional<std::string> TakeCommand(const char* buffer);
    bool HasCommandsInFlight() const { return !m_commandsInFlight.empty(); }

    // A command that was not sent makes the next read fail at once.
    void RefuseCommand() { m_bCommandRefused = true; }
    bool TakeRefusal();

    CReplyParser& Replies() { return m_replyParser; }

    // The server has sent or taken something: the inactivity limit counts from now.
    void NoteActivity() { m_activity.start(); }
    // 0 milliseconds: no limit.
    void SetInactivityLimit(int milliseconds, std::function<void()> onSilence);

    // Counts the readers waiting for a reply, for as long as one runs.
    class CReader {
    public:
        explicit CReader(CControlChannel& channel) : m_channel(channel) { ++m_channel.m_nReaders; }
        ~CReader() { --m_channel.m_nReaders; }
        CReader(const CReader&) = delete;
        CReader& operator=(const CReader&) = delete;

    private:
        CControlChannel& m_channel;
    };
    bool HasReaders() const { return m_nReaders > 0; }

private:
    CReplyParser m_replyParser;
    std::list<std::string> m_commandsInFlight;
    unsigned m_nSession = 0;
    int m_nReaders = 0;
    bool m_bClosed = false;
    bool m_bCommandRefused = false;
    bool m_bQuitting = false;
    QElapsedTimer m_activity;
    int m_nInactivityLimit = 0;
    int m_nWaitDepth = 0;
    std::function<void()> m_onSilence;
};
