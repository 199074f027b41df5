#include "secret_protection.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <array>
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

QString KeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quorvel/Pelko/key");
}

std::optional<Key> ReadKey() {
    QFile file(KeyPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(KEY_SIZE + 1);
    if (bytes.size() != KEY_SIZE)
        return std::nullopt;
    Key key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::optional<Key> CreateKey() {
    const QString path = KeyPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::nullopt;
    Key key{};
    if (RAND_bytes(key.data(), KEY_SIZE) != 1)
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), KEY_SIZE) == KEY_SIZE;
    ::close(fd);
    return written ? std::optional<Key>(key) : std::nullopt;
}

} // namespace

std::optional<QByteArray> ProtectSecret(const QString& secret) {
    std::optional<Key> key = ReadKey();
    if (!key)
        key = CreateKey();
    if (!key)
        return std::nullopt;
    const QByteArray plain = secret.toUtf8();
    QByteArray blob(1 + NONCE_SIZE + plain.size() + TAG_SIZE, '\0');
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = FORMAT_VERSION;
    if (RAND_bytes(out + 1, NONCE_SIZE) != 1)
        return std::nullopt;
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), out + 1) != 1 ||
        EVP_EncryptUpdate(context.get(), out + 1 + NONCE_SIZE, &length,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + 1 + NONCE_SIZE + length, &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_SIZE,
                            out + 1 + NONCE_SIZE + plain.size()) != 1)
        return std::nullopt;
    return blob;
}

std::optional<QString> UnprotectSecret(const QByteArray& blob) {
    const int cipherSize = int(blob.size()) - 1 - NONCE_SIZE - TAG_SIZE;
    if (cipherSize < 0 || blob[0] != FORMAT_VERSION)
        return std::nullopt;
    const std::optional<Key> key = ReadKey();
    if (!key)
        return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    QByteArray plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::array<unsigned char, TAG_SIZE> tag{};
    std::copy(in + 1 + NONCE_SIZE + cipherSize, in + blob.size(), tag.begin());
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    if (!context ||
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key->data(), in + 1) != 1 ||
        EVP_DecryptUpdate(context.get(), out, &length, in + 1 + NONCE_SIZE, cipherSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
        return std::nullopt;
    return QString::fromUtf8(plain);
}
