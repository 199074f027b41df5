#include "drain_events.h"
#include "file_bytes.h"
#include "loopback_peer.h"
#include "notification_recorder.h"

#include "net/connect_attempts.h"
#include "net/receive_thread.h"
#include "net/socket_address.h"
#include "net/socket_transport.h"
#include "net/stream_socket.h"
#include "net/tls_context.h"
#include "net/tls_transport.h"

#include <QTemporaryFile>
#include <QtTest>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned NOTIFY = 2000;

// Opens a socket owned by the recorder and starts connecting it to 127.0.0.1:port.
void StartConnect(CStreamSocket& socket, std::uint16_t port) {
    QCOMPARE(socket.Open(), 0);
    QCOMPARE(socket.Connect("127.0.0.1", int(port)), 0);
    QCOMPARE(socket.m_nLastError, 0);
}

// Serves the chunks one per Receive and then the end; before the chunk at pauseAt it tells
// that it is reading and waits until it may go on.
class ScriptedTransport : public CSocketTransport {
public:
    ScriptedTransport(std::vector<std::string> chunks, std::size_t pauseAt)
        : m_chunks(std::move(chunks)), m_nPauseAt(pauseAt) {}

    ssize_t Receive(int, char* buffer, std::size_t length) override {
        if (m_nNext == m_chunks.size())
            return 0;
        if (m_nNext == m_nPauseAt) {
            m_reading.set_value();
            m_goOn.wait();
        }
        const std::string& chunk = m_chunks[m_nNext++];
        const std::size_t count = std::min(length, chunk.size());
        std::memcpy(buffer, chunk.data(), count);
        return ssize_t(count);
    }

    // Whether the paused read began within 30 s.
    bool AwaitReading() {
        return m_reading.get_future().wait_for(std::chrono::seconds(30)) ==
               std::future_status::ready;
    }
    void GoOn() {
        std::call_once(m_goneOn, [this] { m_letGo.set_value(); });
    }

private:
    const std::vector<std::string> m_chunks;
    const std::size_t m_nPauseAt;
    std::size_t m_nNext = 0;
    std::promise<void> m_reading;
    std::promise<void> m_letGo;
    std::shared_future<void> m_goOn = m_letGo.get_future().share();
    std::once_flag m_goneOn;
};

// Lets a paused read go on when a test ends early, so that stopping its thread cannot hang.
class GoOnAtExit {
public:
    explicit GoOnAtExit(ScriptedTransport& transport) : m_transport(transport) {}
    ~GoOnAtExit() { m_transport.GoOn(); }
    GoOnAtExit(const GoOnAtExit&) = delete;
    GoOnAtExit& operator=(const GoOnAtExit&) = delete;

private:
    ScriptedTransport& m_transport;
};

// A receive thread's reports, for a test that waits for them.
class ThreadNews {
public:
    enum class Heard { Nothing, Received, Ended };

    std::function<void(CReceiveThread::News)> Reporter() {
        return [this](CReceiveThread::News news) {
            const std::lock_guard lock(m_mutex);
            (news == CReceiveThread::News::Received ? m_bReceived : m_bEnded) = true;
            m_changed.notify_one();
        };
    }

    // The next report (Ended from then on), or Nothing after 30 s without one.
    Heard Wait() {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::seconds(30),
                                [this] { return m_bReceived || m_bEnded; }))
            return Heard::Nothing;
        if (m_bEnded)
            return Heard::Ended;
        m_bReceived = false;
        return Heard::Received;
    }

    // Waits past every Received report; whether Ended came.
    bool WaitForEnd() {
        Heard heard = Heard::Received;
        while (heard == Heard::Received)
            heard = Wait();
        return heard == Heard::Ended;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bReceived = false;
    bool m_bEnded = false;
};

// Takes the thread's waiting blocks: their bytes appended to out, their count returned.
std::size_t TakeInto(CReceiveThread& thread, std::string& out) {
    std::deque<ReceivedBlock> blocks;
    thread.TakeBlocks(blocks);
    for (const ReceivedBlock& block : blocks) {
        out.append(block.m_pBlock, std::size_t(block.m_nLength));
        std::free(block.m_pBlock);
    }
    return blocks.size();
}

} // namespace

class TestStreamSocket : public QObject {
    Q_OBJECT
private slots:
    void connectsToListeningPeer();
    void refusedConnectIsReported();
    void portAndHostTexts_data();
    void portAndHostTexts();
    void receivesAllDataThenOneClose_data();
    void receivesAllDataThenOneClose();
    void resetIsReportedAsClosedWithError_data();
    void resetIsReportedAsClosedWithError();
    void resetFoundBeforeTheThreadIsReported();
    void closeStopsTheReceiveThread();
    void sendsAFileOnItsThread();
    void receiveThreadWaitsForRoom();
    void receiveThreadHandsOverInOrder();
    void handOverDuringARead();
    void handedOnProgressIsToldWhenDataPauses();
    void handsLaterBlocksToASink_data();
    void handsLaterBlocksToASink();
    void largeSendToSlowReader();
    void closeFailsQueuedBuffersOldestFirst();
    void zeroByteSendIsReportedSent();
    void wrongStateOperations();
    void acceptsOnListener();
    void connectAttemptsMoveToTheNextAddress_data();
    void connectAttemptsMoveToTheNextAddress();
    void tlsToAClosedPeerFailsWithoutSignal();
};

void TestStreamSocket::connectsToListeningPeer() {
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    QCOMPARE(owner.m_notifications.front().m_nMsg, NOTIFY);
    QCOMPARE(owner.Count(SOCK_CONNECT_FAILED), 0);
    sockaddr_in peerAddr{};
    QCOMPARE(socket.GetPeerName(&peerAddr), 0);
    QCOMPARE(ntohs(peerAddr.sin_port), peer.Port());
    QCOMPARE(socket.Close(), 0);
}

void TestStreamSocket::refusedConnectIsReported() {
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    StartConnect(socket, ClosedLoopbackPort());
    QTRY_COMPARE(owner.Count(SOCK_CONNECT_FAILED), 1);
    QCOMPARE(owner.Params(SOCK_CONNECT_FAILED).front(), LPARAM(10061));
    DrainEvents();
    QCOMPARE(owner.Count(SOCK_CONNECTED), 0);
    QCOMPARE(owner.Count(SOCK_CLOSED), 0);
    QCOMPARE(socket.Close(), 0);
}

void TestStreamSocket::portAndHostTexts_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("lastError");
    QTest::addColumn<int>("peerPort");
    QTest::addColumn<QString>("peerAddress");
    QTest::newRow("decimal port") << "127.0.0.1"
                                  << "2121" << 0 << 0 << 2121 << "127.0.0.1";
    QTest::newRow("service name") << "127.0.0.1"
                                  << "ftp" << 0 << 0 << 21 << "127.0.0.1";
    QTest::newRow("unknown service") << "127.0.0.1"
                                     << "nosuchservice" << 2 << 11004 << 0 << "";
    QTest::newRow("host name") << "localhost"
                               << "2121" << 0 << 0 << 2121 << "127.0.0.1";
    // A label longer than 63 bytes is refused by the resolver itself, with no name server asked.
    QTest::newRow("unknown host") << QString(64, 'a') + ".invalid"
                                  << "21" << 2 << 11001 << 0 << "";
}

void TestStreamSocket::portAndHostTexts() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(int, result);
    QFETCH(int, lastError);
    QFETCH(int, peerPort);
    QFETCH(QString, peerAddress);
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    QCOMPARE(socket.Open(), 0);
    QCOMPARE(socket.Connect(host.toUtf8().constData(), port.toUtf8().constData()), result);
    QCOMPARE(socket.m_nLastError, lastError);
    if (result == 0) {
        QCOMPARE(int(SocketAddressPort(socket.m_peerAddr)), peerPort);
        QCOMPARE(QString::fromStdString(SocketAddressText(socket.m_peerAddr)), peerAddress);
    }
    socket.Close();
}

void TestStreamSocket::receivesAllDataThenOneClose_data() {
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("length");
    // Bytes read in the event loop before a receive thread takes over; -1: no thread.
    QTest::addColumn<int>("beforeThread");
    QTest::newRow("control blocks") << RECEIVE_BLOCK_SIZE << 3000 << -1;
    // Every block full, the last one too: the end comes right after a full block.
    QTest::newRow("exact multiple of the block") << 1000 << 3000 << -1;
    QTest::newRow("tiny blocks") << 16 << 16 * 400 << -1;
    QTest::newRow("data blocks") << 256 * 1024 << 3 * 1024 * 1024 + 5 << -1;
    QTest::newRow("thread") << 256 * 1024 << 20 * 1024 * 1024 + 5 << 0;
    QTest::newRow("thread after the event loop") << 256 * 1024 << 3 * 1024 * 1024 << 1000;
    // More blocks than the thread may keep waiting.
    QTest::newRow("thread, tiny blocks") << 16 << 16 * 400 + 3 << 0;
}

void TestStreamSocket::receivesAllDataThenOneClose() {
    QFETCH(int, blockSize);
    QFETCH(int, length);
    QFETCH(int, beforeThread);
    std::string data(std::size_t(length), '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    LoopbackPeer peer;
    std::promise<void> threadStarted; // gone first when a check fails: the peer then goes on
    peer.Run([&data, beforeThread, started = threadStarted.get_future().share()](int fd) {
        const std::size_t first = beforeThread > 0 ? std::size_t(beforeThread) : 0;
        LoopbackPeer::Send(fd, data.substr(0, first));
        if (beforeThread >= 0)
            started.wait();
        LoopbackPeer::Send(fd, data.substr(first));
    });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY, blockSize);
    owner.m_pTakeFrom = &socket;
    StartConnect(socket, peer.Port());
    if (beforeThread >= 0) {
        QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
        QTRY_COMPARE(owner.m_received.size(), std::size_t(beforeThread));
        QCOMPARE(socket.ReceiveOnThread(), SOCKET_DONE);
        QVERIFY(socket.ReceivesOnThread());
        threadStarted.set_value();
    }
    QTRY_COMPARE_WITH_TIMEOUT(owner.Count(SOCK_CLOSED), 1, 30000);
    QVERIFY(owner.m_received == data);
    QVERIFY(owner.Count(SOCK_RECEIVED) >= (length + blockSize - 1) / blockSize);
    QCOMPARE(owner.m_notifications.back().m_nCode, SOCK_CLOSED);
    QCOMPARE(owner.m_notifications.back().m_lParam, LPARAM(0));
    DrainEvents();
    QCOMPARE(owner.Count(SOCK_CLOSED), 1);

    int taken = 12345;
    QVERIFY(socket.TakeReceived(&taken) == nullptr);
    QCOMPARE(taken, 12345);
    socket.Close();
}

void TestStreamSocket::resetIsReportedAsClosedWithError_data() {
    QTest::addColumn<bool>("onThread");
    QTest::newRow("event loop") << false;
    QTest::newRow("receive thread") << true;
}

void TestStreamSocket::resetIsReportedAsClosedWithError() {
    QFETCH(bool, onThread);
    LoopbackPeer peer;
    std::promise<void> threadStarted; // gone first when a check fails: the peer then goes on
    peer.Run([onThread, started = threadStarted.get_future().share()](int fd) {
        LoopbackPeer::ReadLine(fd);
        if (onThread)
            started.wait();
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    const char line[] = "hello\n";
    QCOMPARE(socket.QueueSend(6, line), 0);
    if (onThread) {
        QTRY_COMPARE(owner.Count(SOCK_SENT), 1);
        QCOMPARE(socket.ReceiveOnThread(), SOCKET_DONE);
        threadStarted.set_value();
    }
    QTRY_COMPARE(owner.Count(SOCK_CLOSED), 1);
    QCOMPARE(owner.Params(SOCK_CLOSED).front(), LPARAM(10054));
    QCOMPARE(owner.Count(SOCK_RECV_ERROR), onThread ? 1 : 0);
    socket.Close();
}

// The read notifier's peek takes a reset from the socket while the owner has yet to start the
// thread: the thread then reads only the end, and the reset must still be reported.
void TestStreamSocket::resetFoundBeforeTheThreadIsReported() {
    LoopbackPeer peer;
    std::promise<void> reset; // gone first when a check fails: the peer then goes on
    peer.Run([done = reset.get_future().share()](int fd) {
        LoopbackPeer::Send(fd, "abc");
        done.wait();
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
    });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY, 256 * 1024);
    owner.m_pTakeFrom = &socket;
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.m_received, std::string("abc"));
    reset.set_value();
    peer.Join();
    socket.OnReadReady(); // as the read notifier does
    QCOMPARE(socket.ReceiveOnThread(), SOCKET_DONE);
    QTRY_COMPARE(owner.Count(SOCK_CLOSED), 1);
    QCOMPARE(owner.Params(SOCK_CLOSED).front(), LPARAM(10054));
    QCOMPARE(owner.Count(SOCK_RECV_ERROR), 1);
    socket.Close();
}

// Close must end a thread that waits for data that never comes, and report nothing more.
void TestStreamSocket::closeStopsTheReceiveThread() {
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY, 256 * 1024);
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    QCOMPARE(socket.ReceiveOnThread(), SOCKET_DONE);
    QCOMPARE(socket.ReceiveOnThread(), SOCKET_WRONG_STATE);
    const char line[] = "x";
    QCOMPARE(socket.QueueSend(1, line), SOCKET_WRONG_STATE);
    QCOMPARE(socket.Close(), SOCKET_DONE);
    peer.Join();
    DrainEvents();
    QCOMPARE(owner.Count(SOCK_CLOSED), 0);
    QVERIFY(!socket.ReceivesOnThread());
}

// The file goes out on the send thread, told as counts that add up to it and then as done;
// meanwhile nothing else may be sent; afterwards the peer's close is reported as before.
void TestStreamSocket::sendsAFileOnItsThread() {
    const QByteArray content = RandomBytes(5 * 1024 * 1024 + 3);
    QTemporaryFile file;
    QVERIFY(file.open() && file.write(content) == content.size() && file.flush());
    std::string received;
    LoopbackPeer peer;
    peer.Run([&received, size = content.size()](int fd) {
        std::string chunk(65536, '\0');
        while (received.size() < std::size_t(size)) {
            const ssize_t count = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (count <= 0)
                break;
            received.append(chunk.data(), std::size_t(count));
        }
    });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY, 256 * 1024);
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    QCOMPARE(socket.SendFileOnThread(int(file.handle()), 0, std::uint64_t(content.size())),
             SOCKET_DONE);
    QCOMPARE(socket.SendFileOnThread(int(file.handle()), 0, 1), SOCKET_WRONG_STATE);
    const char line[] = "x";
    QCOMPARE(socket.QueueSend(1, line), SOCKET_WRONG_STATE);
    QCOMPARE(socket.ReceiveOnThread(), SOCKET_WRONG_STATE);
    QTRY_COMPARE_WITH_TIMEOUT(owner.Count(SOCK_FILE_DONE), 1, 30000);
    LPARAM told = 0;
    bool done = false; // no count may follow the end
    for (const NotificationRecorder::Notification& news : owner.m_notifications) {
        QVERIFY(!done || news.m_nCode != SOCK_FILE_SENT);
        done = done || news.m_nCode == SOCK_FILE_DONE;
        told += news.m_nCode == SOCK_FILE_SENT ? news.m_lParam : 0;
    }
    QCOMPARE(told, LPARAM(content.size()));
    peer.Join(); // the peer closes once it has it all
    QTRY_COMPARE(owner.Count(SOCK_CLOSED), 1);
    QCOMPARE(owner.Params(SOCK_CLOSED).front(), LPARAM(0));
    QCOMPARE(owner.Count(SOCK_FILE_FAILED), 0);
    QVERIFY(received == content.toStdString());
    socket.Close();
}

// A taker that does not keep up stops the thread at its bound, taking lets it go on, and a stop
// ends its wait.
void TestStreamSocket::receiveThreadWaitsForRoom() {
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    const std::string data = "0123456789abcdefghijklmnopqrstuvwxyz";
    QCOMPARE(::write(pair[1], data.data(), data.size()), ssize_t(data.size()));
    ::shutdown(pair[1], SHUT_WR);
    CSocketTransport socketTransport;
    ThreadNews news;
    CReceiveThread thread(pair[0], socketTransport, 1, news.Reporter());
    QVERIFY(thread.Start());
    std::string taken;
    for (ThreadNews::Heard heard = ThreadNews::Heard::Received;
         heard == ThreadNews::Heard::Received;) {
        heard = news.Wait();
        QVERIFY(heard != ThreadNews::Heard::Nothing);
        QVERIFY(TakeInto(thread, taken) <= 16);
    }
    thread.Stop();
    QCOMPARE(thread.Error(), 0);
    QCOMPARE(taken, data);
    ::close(pair[0]);
    ::close(pair[1]);

    // Nothing is taken: the thread reads its 16th block and no more, and waits until stopped.
    ScriptedTransport transport(std::vector<std::string>(40, "x"), 15);
    CReceiveThread full(-1, transport, 1, [](CReceiveThread::News) {});
    const GoOnAtExit goOn(transport);
    QVERIFY(full.Start());
    QVERIFY(transport.AwaitReading());
    transport.GoOn();
    full.Stop();
    std::string waiting;
    QCOMPARE(TakeInto(full, waiting), std::size_t(16));
}

void TestStreamSocket::largeSendToSlowReader() {
    const std::size_t bufferSize = 3 * 1024 * 1024;
    std::vector<std::string> buffers;
    for (char fill : {'a', 'b', 'c'}) {
        std::string buffer(bufferSize, fill);
        for (std::size_t i = 0; i < buffer.size(); i += 4096)
            buffer[i] = char(i / 4096);
        buffers.push_back(buffer);
    }
    std::string received;
    LoopbackPeer peer;
    peer.Run([&received](int fd) { received = LoopbackPeer::ReadToEnd(fd, 16384, 1); });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    StartConnect(socket, peer.Port());
    for (const std::string& buffer : buffers)
        QCOMPARE(socket.QueueSend(int(buffer.size()), buffer.data()), 0);
    QTRY_VERIFY_WITH_TIMEOUT(owner.Count(SOCK_SENT) == 3, 60000);
    const std::vector<LPARAM> sent = owner.Params(SOCK_SENT);
    for (std::size_t i = 0; i < buffers.size(); ++i)
        QCOMPARE(sent[i], reinterpret_cast<LPARAM>(buffers[i].data()));
    QCOMPARE(owner.Count(SOCK_SEND_FAILED), 0);
    socket.Close();
    peer.Join();
    QVERIFY(received == buffers[0] + buffers[1] + buffers[2]);
}

void TestStreamSocket::closeFailsQueuedBuffersOldestFirst() {
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    const char first[] = "1", second[] = "2", third[] = "3";
    QCOMPARE(socket.QueueSend(1, first), SOCKET_DONE);
    QCOMPARE(socket.QueueSend(1, second), SOCKET_DONE);
    QCOMPARE(socket.QueueSend(1, third), SOCKET_DONE);
    QCOMPARE(socket.Close(), 0);
    QTRY_COMPARE(owner.Count(SOCK_SEND_FAILED), 3);
    const std::vector<LPARAM> failed = owner.Params(SOCK_SEND_FAILED);
    QCOMPARE(failed[0], reinterpret_cast<LPARAM>(first));
    QCOMPARE(failed[1], reinterpret_cast<LPARAM>(second));
    QCOMPARE(failed[2], reinterpret_cast<LPARAM>(third));
    DrainEvents();
    QCOMPARE(owner.Count(SOCK_SENT), 0);
}

void TestStreamSocket::zeroByteSendIsReportedSent() {
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    const char empty[] = "";
    QCOMPARE(socket.QueueSend(0, empty), 0);
    QTRY_COMPARE(owner.Count(SOCK_SENT), 1);
    QCOMPARE(owner.Params(SOCK_SENT).front(), reinterpret_cast<LPARAM>(empty));
    socket.Close();
}

void TestStreamSocket::wrongStateOperations() {
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    QCOMPARE(socket.Close(), 3);
    QCOMPARE(socket.CloseListener(), 3);
    QCOMPARE(socket.Open(), 0);
    QCOMPARE(socket.Open(), 3);
    QCOMPARE(socket.OpenListener(), 3);
    QCOMPARE(socket.Accept(nullptr), 3);
    // Open, not connected: a socket that is no connection yet has nothing to report.
    DrainEvents();
    QVERIFY(owner.m_notifications.empty());
    QCOMPARE(socket.Close(), 0);
    QCOMPARE(socket.Close(), 3);
    DrainEvents();
    QVERIFY(owner.m_notifications.empty());
}

void TestStreamSocket::acceptsOnListener() {
    NotificationRecorder listenOwner;
    CStreamSocket listener(&listenOwner, NOTIFY);
    QCOMPARE(listener.OpenListener(htonl(INADDR_LOOPBACK)), 0);
    QCOMPARE(Ipv4Host(listener.m_localAddr), htonl(INADDR_LOOPBACK));
    const std::uint16_t port = SocketAddressPort(listener.m_localAddr);
    QVERIFY(port != 0);

    std::atomic<bool> done{false};
    std::string fromServer;
    std::thread client([&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            LoopbackPeer::Send(fd, "data from the server");
            ::shutdown(fd, SHUT_WR);
            fromServer = LoopbackPeer::ReadToEnd(fd);
        }
        ::close(fd);
        done = true;
    });
    QTRY_COMPARE(listenOwner.Count(SOCK_ACCEPT), 1);
    NotificationRecorder dataOwner;
    CStreamSocket data(&dataOwner, NOTIFY + 1);
    dataOwner.m_pTakeFrom = &data;
    QCOMPARE(listener.Accept(&data), 0);
    QCOMPARE(Ipv4Host(data.m_peerAddr), htonl(INADDR_LOOPBACK));
    QVERIFY(SocketAddressPort(data.m_peerAddr) != 0);
    QCOMPARE(listener.CloseListener(), 0);
    QTRY_COMPARE(dataOwner.Count(SOCK_CLOSED), 1);
    QCOMPARE(dataOwner.m_notifications.front().m_nCode, SOCK_CONNECTED);
    QCOMPARE(dataOwner.m_notifications.front().m_nMsg, NOTIFY + 1);
    QCOMPARE(dataOwner.m_received, std::string("data from the server"));
    const char reply[] = "ok";
    QCOMPARE(data.QueueSend(2, reply), SOCKET_DONE);
    QTRY_COMPARE(dataOwner.Count(SOCK_SENT), 1);
    data.Close();
    client.join();
    QCOMPARE(fromServer, std::string("ok"));
}

void TestStreamSocket::connectAttemptsMoveToTheNextAddress_data() {
    QTest::addColumn<bool>("firstIsIpv6");
    QTest::newRow("a closed port, then a live one") << false;
    QTest::newRow("IPv6 refused, then IPv4") << true;
}

// The resolver's order: the first address refuses, the second takes the connection.
void TestStreamSocket::connectAttemptsMoveToTheNextAddress() {
    QFETCH(bool, firstIsIpv6);
    if (firstIsIpv6 && !HasIpv6Loopback())
        QSKIP("this machine has no IPv6 loopback address (::1)");
    LoopbackPeer peer;
    peer.Run([](int fd) { LoopbackPeer::ReadToEnd(fd); });
    // The peer listens on 127.0.0.1 only, so its port is closed on ::1.
    sockaddr_storage first = Ipv4SocketAddress(htonl(INADDR_LOOPBACK), htons(ClosedLoopbackPort()));
    if (firstIsIpv6) {
        first = *NumericSocketAddress("::1");
        SetSocketAddressPort(first, peer.Port());
    }
    CConnectAttempts attempts;
    attempts.Reset({first, Ipv4SocketAddress(htonl(INADDR_LOOPBACK), htons(peer.Port()))});
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY);
    QCOMPARE(attempts.ConnectNext(socket), SOCKET_DONE);
    QTRY_COMPARE(owner.Count(SOCK_CONNECT_FAILED), 1);
    QCOMPARE(owner.Params(SOCK_CONNECT_FAILED).front(), LPARAM(10061));
    QVERIFY(attempts.HasNext());
    QCOMPARE(attempts.ConnectNext(socket), SOCKET_DONE);
    QTRY_COMPARE(owner.Count(SOCK_CONNECTED), 1);
    sockaddr_storage connected{};
    QCOMPARE(socket.GetPeerName(&connected), SOCKET_DONE);
    QCOMPARE(connected.ss_family, sa_family_t(AF_INET));
    QCOMPARE(SocketAddressPort(connected), peer.Port());
    QVERIFY(!attempts.HasNext());
    QCOMPARE(attempts.ConnectNext(socket), SOCKET_WRONG_STATE);
    QCOMPARE(socket.Close(), SOCKET_DONE);
    QCOMPARE(owner.Count(SOCK_CONNECT_FAILED), 1);
}

// OpenSSL writes with write(): to a peer that is gone, that raises SIGPIPE, which would end the
// program instead of failing the handshake.
void TestStreamSocket::tlsToAClosedPeerFailsWithoutSignal() {
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    ::close(pair[1]);
    const std::unique_ptr<CTlsContext> context = CTlsContext::Create();
    QVERIFY(context);
    const std::unique_ptr<CTlsTransport> tls = CTlsTransport::ForServer(*context, "ftp.example");
    QVERIFY(tls);
    QCOMPARE(tls->Handshake(pair[0]), CTlsTransport::Step::Failed);
    QVERIFY(!tls->Error().isEmpty());
    ::close(pair[0]);
}

// Whatever the timing, the blocks taken before the hand-over and those given to the sink after
// it, in the order they arrive at either, make up the stream.
void TestStreamSocket::receiveThreadHandsOverInOrder() {
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    std::string data;
    for (int i = 0; i < 3000; ++i) // fits the socket pair's buffer: written at once
        data += std::to_string(i) + ",";
    QCOMPARE(::write(pair[1], data.data(), data.size()), ssize_t(data.size()));
    ::shutdown(pair[1], SHUT_WR);
    std::mutex outMutex;
    std::string out;
    std::size_t sunk = 0;
    CSocketTransport transport;
    ThreadNews news;
    CReceiveThread thread(pair[0], transport, 7, news.Reporter());
    QVERIFY(thread.Start());
    const BlockSink sink = [&](const char* bytes, std::size_t length) {
        const std::lock_guard lock(outMutex);
        out.append(bytes, length);
        sunk += length;
        return true;
    };
    const auto take = [&] {
        const std::lock_guard lock(outMutex);
        TakeInto(thread, out);
    };
    // Asked while blocks wait, the thread must first have them taken.
    bool handedOver = false;
    bool refusedWhileBlocksWaited = false;
    while (!handedOver) {
        QCOMPARE(news.Wait(), ThreadNews::Heard::Received);
        handedOver = thread.HandTo(sink);
        refusedWhileBlocksWaited = refusedWhileBlocksWaited || !handedOver;
        if (!handedOver) {
            take();
            handedOver = thread.HandTo(sink);
        }
    }
    QVERIFY(news.WaitForEnd());
    thread.Stop();
    take();
    QCOMPARE(thread.Error(), 0);
    QVERIFY(refusedWhileBlocksWaited);
    QVERIFY(sunk > 0);
    QCOMPARE(out, data);
    ::close(pair[0]);
    ::close(pair[1]);
}

// A hand-over that finds nothing waiting while the thread reads a block: that block goes to the
// sink, before the next one.
void TestStreamSocket::handOverDuringARead() {
    ScriptedTransport transport({"first,", "second,", "third"}, 1);
    ThreadNews news;
    CReceiveThread thread(-1, transport, 64, news.Reporter());
    const GoOnAtExit goOn(transport);
    QVERIFY(thread.Start());
    QVERIFY(transport.AwaitReading());
    QCOMPARE(news.Wait(), ThreadNews::Heard::Received);
    std::string out;
    TakeInto(thread, out);
    QCOMPARE(out, std::string("first,"));
    std::mutex outMutex;
    QVERIFY(thread.HandTo([&](const char* bytes, std::size_t length) {
        const std::lock_guard lock(outMutex);
        out.append(bytes, length);
        return true;
    }));
    transport.GoOn();
    QVERIFY(news.WaitForEnd());
    thread.Stop();
    TakeInto(thread, out);
    QCOMPARE(thread.Error(), 0);
    QCOMPARE(out, std::string("first,second,third"));
}

// What the sink took is told when the data pauses, not only with the next block or the end.
void TestStreamSocket::handedOnProgressIsToldWhenDataPauses() {
    int pair[2];
    QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    CSocketTransport transport;
    ThreadNews news;
    CReceiveThread thread(pair[0], transport, 1024, news.Reporter());
    std::atomic<std::size_t> sunk = 0;
    QVERIFY(thread.HandTo([&sunk](const char*, std::size_t length) {
        sunk += length;
        return true;
    }));
    QVERIFY(thread.Start());
    std::uint64_t told = 0;
    std::string none;
    for (const int chunk : {100, 200}) {
        const std::string bytes(std::size_t(chunk), 'p');
        QCOMPARE(::write(pair[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
        const std::uint64_t expected = told + std::uint64_t(chunk);
        while (told < expected) {
            QCOMPARE(news.Wait(), ThreadNews::Heard::Received);
            std::deque<ReceivedBlock> blocks;
            told += thread.TakeBlocks(blocks);
            QVERIFY(blocks.empty());
        }
        QCOMPARE(told, expected);
    }
    thread.Stop();
    QCOMPARE(sunk.load(), std::size_t(300));
    ::close(pair[0]);
    ::close(pair[1]);
}

void TestStreamSocket::handsLaterBlocksToASink_data() {
    // Where the bytes go: "sink", a file they are moved into inside the kernel ("file"), a file
    // that takes no such move ("device"), where the sink serves, or a file open only for
    // reading ("read-only"), which fails.
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("sinkRefuses");
    QTest::addColumn<bool>("urgentByte"); // the peer sends one byte of TCP urgent data midway
    QTest::addColumn<int>("failure");     // the errno of SOCK_HAND_ON_FAILED, or 0
    QTest::newRow("sink takes everything") << "sink" << false << false << 0;
    QTest::newRow("sink refuses") << "sink" << true << false << ENOSPC;
    QTest::newRow("moved into a file") << "file" << false << false << 0;
    // Splice stops at the urgent mark; reading goes on past it, as a plain read does.
    QTest::newRow("moved into a file, urgent byte") << "file" << false << true << 0;
    QTest::newRow("device: the sink takes everything") << "device" << false << false << 0;
    QTest::newRow("device: the sink refuses") << "device" << true << false << ENOSPC;
    QTest::newRow("read-only file") << "read-only" << false << false << EBADF;
}

void TestStreamSocket::handsLaterBlocksToASink() {
    QFETCH(QString, target);
    QFETCH(bool, sinkRefuses);
    QFETCH(bool, urgentByte);
    QFETCH(int, failure);
    const std::string first(1000, 'f');
    std::string rest(5 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < rest.size(); ++i)
        rest[i] = char(i % 253);
    LoopbackPeer peer;
    std::promise<void> handedOver; // gone first when a check fails: the peer then goes on
    peer.Run([&](int fd) {
        LoopbackPeer::Send(fd, first);
        handedOver.get_future().wait();
        const std::size_t half = urgentByte ? rest.size() / 2 : rest.size();
        LoopbackPeer::Send(fd, rest.substr(0, half));
        if (urgentByte)
            ::send(fd, "!", 1, MSG_OOB); // not part of the data: a plain read skips it
        LoopbackPeer::Send(fd, rest.substr(half));
    });
    // Both outlive the socket, whose thread may write them.
    std::string sunk;
    QTemporaryFile file;
    QVERIFY(file.open());
    const int device = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    const auto closeDevice = qScopeGuard([device] { ::close(device); });
    const int readOnly = ::open(file.fileName().toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const auto closeReadOnly = qScopeGuard([readOnly] { ::close(readOnly); });
    const std::map<QString, int> targets{
        {"sink", -1}, {"file", file.handle()}, {"device", device}, {"read-only", readOnly}};
    const int fileFd = targets.at(target);
    NotificationRecorder owner;
    CStreamSocket socket(&owner, NOTIFY, 64 * 1024);
    owner.m_pTakeFrom = &socket;
    QVERIFY(!socket.HandReceivedTo([](const char*, std::size_t) { return true; }));
    StartConnect(socket, peer.Port());
    QTRY_COMPARE(owner.m_received.size(), first.size());
    QCOMPARE(socket.ReceiveOnThread(), SOCKET_DONE);
    // As the view's sink does, it writes where the moved bytes go, so the file holds them all.
    const int writeTo = target == "file" ? fileFd : -1;
    QVERIFY(socket.HandReceivedTo(
        [&sunk, sinkRefuses, writeTo](const char* bytes, std::size_t length) {
            errno = ENOSPC;
            if (sinkRefuses)
                return false;
            sunk.append(bytes, length);
            return writeTo < 0 || ::write(writeTo, bytes, length) == ssize_t(length);
        },
        fileFd));
    handedOver.set_value();
    if (failure != 0) {
        QTRY_COMPARE(owner.Count(SOCK_HAND_ON_FAILED), 1);
        QCOMPARE(owner.Params(SOCK_HAND_ON_FAILED).front(), LPARAM(failure));
        QCOMPARE(socket.Close(), SOCKET_DONE); // the connection was still open
        DrainEvents();
        QCOMPARE(owner.Count(SOCK_CLOSED), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(owner.Count(SOCK_CLOSED), 1, 30000);
    QCOMPARE(owner.m_received, first);
    if (target == "file") {
        QCOMPARE(sunk.empty(), !urgentByte); // only past the urgent mark does the sink serve
        QVERIFY(file.seek(0));
        QVERIFY(file.readAll().toStdString() == rest);
    } else {
        QVERIFY(sunk == rest);
    }
    std::uint64_t reported = 0;
    for (const LPARAM count : owner.Params(SOCK_HANDED_ON))
        reported += std::uint64_t(count);
    QCOMPARE(reported, std::uint64_t(rest.size()));
    socket.Close();
}

QTEST_MAIN(TestStreamSocket)
#include "tst_stream_socket.moc"
