#include "process/RandomToken.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cerrno>
#include <sys/random.h>

namespace {

// getrandom blocks only until the kernel's pool is first seeded, so what it
// returns is never predictable.
bool fillFromKernel(char *buffer, qsizetype size)
{
    qsizetype filled = 0;
    while (filled < size) {
        const ssize_t got = ::getrandom(buffer + filled, size_t(size - filled), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += got;
    }
    return true;
}

} // namespace

QString makeRandomToken()
{
    QByteArray bytes(32, '\0');
    if (!fillFromKernel(bytes.data(), bytes.size())) {
        // A kernel without getrandom: Qt's system source reads /dev/urandom.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    }
    return QString::fromLatin1(bytes.toHex());
}

QString sha256Hex(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
