#include "file_bytes.h"

#include "net/send_thread.h"
#include "net/socket_transport.h"

#include <QTemporaryFile>
#include <QtTest>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A send thread's reports, for a test that waits for them.
class SendNews {
public:
    std::function<void(CSendThread::News)> Reporter() {
        return [this](CSendThread::News news) {
            const std::lock_guard lock(m_mutex);
            (news == CSendThread::News::Sent ? m_bSent : m_bEnded) = true;
            m_changed.notify_one();
        };
    }

    // Whether a Sent report came within 30 s.
    bool WaitForSent() { return WaitFor(m_bSent); }
    // Whether the Ended report came within 30 s.
    bool WaitForEnd() { return WaitFor(m_bEnded); }
    bool Ended() {
        const std::lock_guard lock(m_mutex);
        return m_bEnded;
    }

private:
    bool WaitFor(const bool& flag) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&flag] { return flag; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bSent = false;
    bool m_bEnded = false;
};

// A connected pair of stream sockets: the sender's end does not block, as a data connection's.
class SocketPair {
public:
    SocketPair() {
        int ends[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            m_nSender = ends[0];
            m_nPeer = ends[1];
            ::fcntl(m_nSender, F_SETFL, ::fcntl(m_nSender, F_GETFL) | O_NONBLOCK);
        }
    }
    ~SocketPair() {
        if (m_reader.joinable())
            m_reader.join();
        ::close(m_nSender);
        ClosePeer();
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    int Sender() const { return m_nSender; }
    // Reads up to count bytes on a thread of its own, then closes the peer's end if asked.
    void ReadOnThread(qint64 count, bool close) {
        m_reader = std::thread([this, count, close] {
            char buffer[65536];
            while (m_received.size() < count) {
                const ssize_t got = ::read(
                    m_nPeer, buffer, std::min<qint64>(sizeof(buffer), count - m_received.size()));
                if (got <= 0)
                    break;
                m_received.append(buffer, got);
            }
            if (close)
                ClosePeer();
        });
    }
    // What the peer read; after the reading thread has ended.
    const QByteArray& Received() {
        if (m_reader.joinable())
            m_reader.join();
        return m_received;
    }

private:
    void ClosePeer() {
        if (m_nPeer >= 0)
            ::close(std::exchange(m_nPeer, -1));
    }

    int m_nSender = -1;
    int m_nPeer = -1;
    std::thread m_reader;
    QByteArray m_received;
};

} // namespace

class TestSendThread : public QObject {
    Q_OBJECT
private slots:
    void endsAsTheFileAndThePeerDecide_data();
    void endsAsTheFileAndThePeerDecide();
    void stopEndsAWaitingThread();
};

void TestSendThread::endsAsTheFileAndThePeerDecide_data() {
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("start");  // the first byte the thread is asked to send
    QTest::addColumn<qint64>("length"); // the end of what the thread is asked to send
    QTest::addColumn<bool>("readable");
    QTest::addColumn<qint64>("peerReads"); // then the peer closes its end
    QTest::addColumn<CSendThread::Outcome>("outcome");
    QTest::addColumn<int>("error"); // EPIPE stands for either error of a closed connection
    const qint64 big = 3 * 1024 * 1024 + 17;
    QTest::newRow("the whole file")
        << big << qint64(0) << big << true << big << CSendThread::Outcome::Done << 0;
    QTest::newRow("the rest from an offset") << big << qint64(1000003) << big << true
                                             << big - 1000003 << CSendThread::Outcome::Done << 0;
    QTest::newRow("nothing to send") << qint64(0) << qint64(0) << qint64(0) << true << qint64(0)
                                     << CSendThread::Outcome::Done << 0;
    QTest::newRow("the file is shorter than its length")
        << big << qint64(0) << big + 1000 << true << big << CSendThread::Outcome::FileFailed << 0;
    QTest::newRow("the file cannot be read") << big << qint64(0) << big << false << qint64(0)
                                             << CSendThread::Outcome::FileFailed << EBADF;
    QTest::newRow("the peer closes midway") << big << qint64(0) << big << true << qint64(100000)
                                            << CSendThread::Outcome::SocketFailed << EPIPE;
}

// Sent bytes arrive unchanged and are counted exactly; a file that ends early or cannot be
// read, and a connection the peer closes, end the thread with the reason. A closed connection
// raises no SIGPIPE that would end the program.
void TestSendThread::endsAsTheFileAndThePeerDecide() {
    QFETCH(qint64, fileSize);
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(bool, readable);
    QFETCH(qint64, peerReads);
    QFETCH(CSendThread::Outcome, outcome);
    QFETCH(int, error);
    const QByteArray content = RandomBytes(fileSize);
    QTemporaryFile file;
    QVERIFY(file.open() && file.write(content) == fileSize && file.flush());
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(),
                          (readable ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    QVERIFY(fd >= 0);
    SocketPair sockets;
    QVERIFY(sockets.Sender() >= 0);
    sockets.ReadOnThread(peerReads, true);
    CSocketTransport transport;
    SendNews news;
    CSendThread thread(sockets.Sender(), transport, fd, std::uint64_t(start), std::uint64_t(length),
                       64 * 1024, news.Reporter());
    QVERIFY(thread.Start());
    const bool ended = news.WaitForEnd();
    thread.Stop();
    ::close(fd);
    QVERIFY(ended);
    QCOMPARE(thread.Result(), outcome);
    if (error == EPIPE)
        QVERIFY2(thread.Error() == EPIPE || thread.Error() == ECONNRESET,
                 std::strerror(thread.Error()));
    else
        QCOMPARE(thread.Error(), error);
    const QByteArray received = sockets.Received();
    QCOMPARE(received, content.mid(start).left(peerReads));
    const std::uint64_t sent = thread.TakeSent();
    if (outcome == CSendThread::Outcome::SocketFailed)
        QVERIFY(sent >= std::uint64_t(peerReads) && sent < std::uint64_t(fileSize));
    else
        QCOMPARE(sent, std::uint64_t(received.size()));
    QCOMPARE(thread.TakeSent(), std::uint64_t(0)); // told once
}

// A peer that takes nothing more leaves the thread waiting for room: Stop ends that wait,
// and the thread reports no end of its own.
void TestSendThread::stopEndsAWaitingThread() {
    const QByteArray content = RandomBytes(8 * 1024 * 1024);
    QTemporaryFile file;
    QVERIFY(file.open() && file.write(content) == content.size() && file.flush());
    SocketPair sockets;
    QVERIFY(sockets.Sender() >= 0);
    CSocketTransport transport;
    SendNews news;
    CSendThread thread(sockets.Sender(), transport, int(file.handle()), 0,
                       std::uint64_t(content.size()), 64 * 1024, news.Reporter());
    QVERIFY(thread.Start());
    QVERIFY(news.WaitForSent());
    thread.Stop();
    QVERIFY(!news.Ended());
    QCOMPARE(thread.Result(), CSendThread::Outcome::Sending);
    const std::uint64_t sent = thread.TakeSent();
    QVERIFY(sent > 0 && sent < std::uint64_t(content.size()));
}

QTEST_GUILESS_MAIN(TestSendThread)
#include "tst_send_thread.moc"
