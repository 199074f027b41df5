/*
 * Encrypts and decrypts a secret with AES-256-GCM under a random 32-byte key kept in a per-user
 * file. ProtectSecret reads the key or creates it on first use. UnprotectSecret only reads it, so
 * without a key file nothing decrypts. A protected blob is a version byte, a 12-byte nonce, the
 * ciphertext (as long as the UTF-8 secret) and a 16-byte tag: "abc" gives 1+12+3+16 = 32 bytes.
 */
#include "secret_protection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int KEY_SIZE = 32;
constexpr int NONCE_SIZE = 12;
constexpr int TAG_SIZE = 16;
constexpr char FORMAT_VERSION = 1;

using Key = std::array<unsigned char, KEY_SIZE>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key file as found: its key, none yet, or one that is there but cannot be used.
struct StoredKey {
    enum State { Read, Missing, Unusable };
    State m_state = Missing;
    Key m_key{};
    QString m_strError; // why an unusable key cannot be used
};

QString KeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quorvel/Pelko/key");
}

StoredKey Unusable(const QString& why) {
    return {StoredKey::Unusable, {}, why};
}

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

StoredKey ReadKey(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as Missing, which lets CreateKey make one; any
        // other open failure is Unusable, and no new key is made.
        if (errno == ENOENT)
            return {};
        return Unusable(
            QStringLiteral("the key file %1 cannot be opened: %2").arg(path, SystemError(errno)));
    }
    // One byte more than a key, to tell a longer file from a key.
    std::array<unsigned char, KEY_SIZE + 1> bytes{};
    std::size_t total = 0;
    for (;;) {
        // Reads until end of file or until 33 bytes are in, and retries a read that a signal
        // interrupted.
        const ssize_t got = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return Unusable(
                QStringLiteral("the key file %1 cannot be read: %2").arg(path, SystemError(error)));
        }
        total += std::size_t(got);
        if (got == 0 || total == bytes.size())
            break;
    }
    ::close(fd);
    // Only a file of exactly 32 bytes is a key: 33 bytes read means the file is longer, fewer
    // means it is shorter.
    if (total > KEY_SIZE)
        return Unusable(QStringLiteral("the key file %1 is longer than a key").arg(path));
    if (total < KEY_SIZE)
        return Unusable(QStringLiteral("the key file %1 is shorter than a key").arg(path));
    StoredKey stored{StoredKey::Read, {}, {}};
    std::copy(bytes.begin(), bytes.begin() + KEY_SIZE, stored.m_key.begin());
    return stored;
}

// Writes the key to a new file beside path (O_EXCL, mode 0600) and links it in as path, which
// never replaces a file there: 0, or the error of the step that failed (EEXIST: a key exists).
int PlaceNewKey(const QByteArray& path, const Key& key) {
    QByteArray temporary = path + ".XXXXXX";
    // mkostemp replaces the six X's with a unique suffix and creates the file exclusively with
    // mode 0600.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    const ssize_t written = ::write(fd, key.data(), KEY_SIZE);
    // A short write counts as EIO, since errno says nothing in that case.
    int error = written == KEY_SIZE ? 0 : (written < 0 ? errno : EIO);
    // fsync puts the key on disk before the file gets its name, so a crash cannot leave the path
    // naming a partial key.
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    ::close(fd);
    // link, unlike rename, fails with EEXIST when the path exists, so the first key placed there
    // stays.
    if (error == 0 && ::link(temporary.constData(), path.constData()) != 0)
        error = errno;
    ::unlink(temporary.constData());
    return error;
}

// A key file is written whole before it appears, so whoever places the key first wins and every
// other store reads that key.
StoredKey CreateKey(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    // chmod runs even when the folder already existed, so its mode ends up 0700 whatever it was
    // before.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return Unusable(QStringLiteral("the key folder %1 cannot be made private").arg(folder));
    Key key{};
    if (RAND_bytes(key.data(), KEY_SIZE) != 1)
        return Unusable(QStringLiteral("no random key could be made"));
    const int error = PlaceNewKey(QFile::encodeName(path), key);
    // Another process placed a key first: that key is read and used, so every caller protects with
    // the same key.
    if (error == EEXIST) {
        const StoredKey theirs = ReadKey(path);
        return theirs.m_state == StoredKey::Missing
                   ? Unusable(QStringLiteral("the key file %1 went away as it was made").arg(path))
                   : theirs;
    }
    if (error != 0)
        return Unusable(
            QStringLiteral("the key file %1 cannot be made: %2").arg(path, SystemError(error)));
    return {StoredKey::Read, key, {}};
}

StoredKey KeyForProtecting() {
    const QString path = KeyPath();
    const StoredKey stored = ReadKey(path);
    return stored.m_state == StoredKey::Missing ? CreateKey(path) : stored;
}

} // namespace

ProtectedSecret ProtectSecret(const QString& secret) {
    const StoredKey key = KeyForProtecting();
    if (key.m_state != StoredKey::Read)
        return {std::nullopt, key.m_strError};
    const unsigned char* const keyBytes = key.m_key.data();
    const QByteArray plain = secret.toUtf8();
    QByteArray blob(1 + NONCE_SIZE + plain.size() + TAG_SIZE, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = FORMAT_VERSION;
    const ProtectedSecret failed{std::nullopt,
                                 QStringLiteral("the password could not be encrypted")};
    if (RAND_bytes(out + 1, NONCE_SIZE) != 1)
        return failed;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // In GCM the ciphertext is exactly as long as the plaintext and the final call adds no bytes,
    // so the tag goes right after plain.size() bytes of ciphertext.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes, out + 1) != 1 ||
        EVP_EncryptUpdate(context.get(), out + 1 + NONCE_SIZE, &length,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + 1 + NONCE_SIZE + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE,
                            out + 1 + NONCE_SIZE + plain.size()) != 1)
        return failed;
    return {blob, {}};
}

std::optional<QString> UnprotectSecret(const QByteArray& blob) {
    const int cipherSize = int(blob.size()) - 1 - NONCE_SIZE - TAG_SIZE;
    // Fewer than 29 bytes cannot hold the version, nonce and tag; the size check comes first, so
    // blob[0] is read only when the blob has bytes.
    if (cipherSize < 0 || blob[0] != FORMAT_VERSION)
        return std::nullopt;
    const StoredKey key = ReadKey(KeyPath());
    if (key.m_state != StoredKey::Read)
        return std::nullopt;
    const unsigned char* const keyBytes = key.m_key.data();
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    QByteArray plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::array<unsigned char, TAG_SIZE> tag{};
    std::copy(in + 1 + NONCE_SIZE + cipherSize, in + blob.size(), tag.begin());
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    // The tag must be set before the final call, which fails when the tag does not match. A
    // changed blob or a different key therefore gives no value rather than wrong text.
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes, in + 1) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, in + 1 + NONCE_SIZE, cipherSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
