/*
 * Drives an update through its phases with three coroutines: check() fetches the feed and may end
 * in an offer, download() stores and verifies the consented package, and runInstaller() hands it
 * over. Each outcome is reported through setPhase(), whose phase also decides what may start next,
 * so a check and an installation do not overlap. An installation needs an offer left by an earlier
 * check. The object can be destroyed while a coroutine waits, so each one tests its guard and its
 * cancellation token after the wait, before it touches a member again.
 */
#include "updates/Updates.h"

#include "api/ReplySettled.h"
#include "core/BuildConfig.h"
#include "core/Logging.h"
#include "core/PrivateTemp.h"
#include "process/Process.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace {

constexpr qint64 largestFeedBytes = 64 * 1024;
// Counts time without progress, not total time: a slow download that keeps moving is not cut off.
constexpr std::chrono::milliseconds stalledTransfer = std::chrono::seconds(60);
// The installer waits for the administrator's password, then for the package manager.
constexpr std::chrono::milliseconds installerTimeLimit = std::chrono::minutes(30);
// What pkexec answers when the user dismissed the password dialog or was not allowed.
constexpr int installerNotAuthorised = 126;
constexpr int installerAuthenticationFailed = 127;

// Feeds every chunk of the answer to `sink` as it arrives; a sink that answers false stops the
// transfer. Gives the HTTP status of a complete answer, or none.
QCoro::Task<std::optional<int>> receive(QNetworkReply *reply, std::function<bool(const QByteArray &)> sink,
                                        CancellationToken cancellation)
{
    abortReplyOnCancel(reply, cancellation);
    bool stopped = false;
    // The handler refers to locals of this coroutine, which stay alive in its frame while it waits
    // below.
    const auto chunks = QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, &sink, &stopped] {
        if (!stopped && !sink(reply->readAll())) {
            // Set before abort(), which can emit finished() at once: whatever runs then must
            // already see that the sink refused.
            stopped = true;
            reply->abort();
        }
    });
    auto settling = replySettled(reply);
    const bool settled = co_await std::move(settling);
    if (!settled)
        co_return std::nullopt;
    // Bytes can still be buffered when the reply finishes. They go to the sink here, and the
    // handler is disconnected first so that it takes no further part.
    QObject::disconnect(chunks);
    if (!stopped && reply->bytesAvailable() > 0 && !sink(reply->readAll()))
        stopped = true;
    // Qt reports HTTP failures such as 404 as a reply error, so they also end as none and not as a
    // status.
    if (stopped || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    // A CDN may redirect to another https host (the signature still decides), never to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(stalledTransfer.count()));
    return request;
}

QString unreachable()
{
    return QStringLiteral("Mirelo cannot reach the update server. Check your connection, then try again.");
}

} // namespace

UpdateSettings UpdateSettings::fromBuild()
{
    // `addresses` and `installer` keep their defaults, so a built application accepts https only.
    UpdateSettings settings;
    settings.feedAddress = QString::fromUtf8(BuildConfig::updateFeedURL);
    settings.publicKey = QString::fromLatin1(BuildConfig::updatePublicKey);
    settings.currentVersion = QVersionNumber::fromString(QString::fromLatin1(BuildConfig::version));
    settings.executablePath = QCoreApplication::applicationFilePath();
    return settings;
}

Updates::Updates(UpdateSettings settings, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(new QNetworkAccessManager(this))
{
    // The key doubles as the started flag. It stays unset when the address is refused, even if the
    // key itself is good, and download() relies on it being set because no offer arises without a
    // check.
    if (!m_settings.feedAddress.isEmpty() && m_settings.addresses.allows(QUrl(m_settings.feedAddress, QUrl::StrictMode)))
        m_publicKey = decodeUpdatePublicKey(m_settings.publicKey);
}

Updates::~Updates()
{
    // The token handed to the coroutines; they test it when they resume and then leave without
    // reporting a phase.
    m_cancellation.cancel();
}

bool Updates::canCheck() const
{
    // A waiting offer does not block a new check; checkForUpdates() drops that offer first.
    return isStarted() && m_phase != Phase::checking && m_phase != Phase::installing;
}

void Updates::checkForUpdates()
{
    if (!canCheck())
        return;
    m_offer.reset();
    setPhase(Phase::checking, QStringLiteral("Checking for updates…"));
    // The returned task is not kept: a QCoro task starts at the call and runs on after its handle
    // is gone.
    check(m_cancellation);
}

void Updates::install()
{
    if (m_phase != Phase::offered || !m_offer)
        return;
    setPhase(Phase::installing, QStringLiteral("Downloading Mirelo %1…").arg(m_offer->version));
    // download() takes the offer by value, so later changes to m_offer cannot alter what is being
    // verified.
    download(*m_offer, m_cancellation);
}

void Updates::decline()
{
    if (m_phase != Phase::offered)
        return;
    m_offer.reset();
    setPhase(Phase::idle, QString());
}

void Updates::setPhase(Phase phase, QString message)
{
    // Taken before the phase changes, to signal only a real difference. From idle to checking it
    // goes from true to false and is announced; from offered to idle it is true both times and is
    // not.
    const bool couldCheck = canCheck();
    // Both must match to be skipped: "Downloading" and "Installing" share one phase, yet the view
    // has to hear of the new message.
    if (m_phase == phase && m_message == message)
        return;
    m_phase = phase;
    m_message = std::move(message);
    // The message may quote a version or a file error from outside.
    qCDebug(lcUpdates) << "phase" << int(phase) << forLog(m_message);
    Q_EMIT phaseChanged();
    if (canCheck() != couldCheck)
        Q_EMIT canCheckChanged();
}

bool Updates::installsThroughPackageManager() const
{
    // Symbolic links are resolved first, so a link under /usr to a copy elsewhere does not count.
    // A path that does not exist gives an empty string and therefore false.
    const QString path = QFileInfo(m_settings.executablePath).canonicalFilePath();
    return path.startsWith(QLatin1StringView("/usr/")) && !path.startsWith(QLatin1StringView("/usr/local/"));
}

QCoro::Task<> Updates::check(CancellationToken cancellation)
{
    OwnerGuard guard(this);
    QByteArray feed;
    // deleteLater() and not delete, because the coroutine may resume from inside one of the
    // reply's own signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        m_network->get(requestFor(QUrl(m_settings.feedAddress, QUrl::StrictMode))),
        [](QNetworkReply *r) { r->deleteLater(); });
    auto receiving = receive(
        reply.get(),
        [&feed](const QByteArray &chunk) {
            // Added before it is measured: 65536 bytes are accepted, and the chunk that goes
            // beyond stops the transfer.
            feed += chunk;
            return feed.size() <= largestFeedBytes;
        },
        cancellation);
    const std::optional<int> status = co_await std::move(receiving);
    if (!guard || cancellation.isCancelled()) {
        reply.release(); // gone with the network session
        qCDebug(lcUpdates) << "feed check cancelled";
        co_return;
    }
    qCDebug(lcUpdates) << "feed: status" << status.value_or(0) << feed.size() << "bytes";
    // An empty status also differs from 200, so a broken or oversized answer ends here too.
    if (status != 200) {
        setPhase(Phase::failed, unreachable());
        co_return;
    }
    // An offer that comes back has a version parseUpdateVersion() accepts, so the result below can
    // be dereferenced untested. Parts compare as numbers: 1.10.0 is newer than 1.9.0.
    const auto offer = parseUpdateFeed(feed, m_settings.addresses);
    if (!offer) {
        setPhase(Phase::failed, offer.error());
        co_return;
    }
    // Only a newer version is offered: an old feed served again must not take the user back.
    if (*parseUpdateVersion(offer->version) <= m_settings.currentVersion) {
        setPhase(Phase::upToDate,
                 QStringLiteral("Mirelo %1 is the newest version.").arg(m_settings.currentVersion.toString()));
        co_return;
    }
    if (!installsThroughPackageManager()) {
        setPhase(Phase::failed, QStringLiteral("Mirelo %1 is available. This copy of Mirelo was not installed from "
                                               "a package, so install the new version the way you installed this one.")
                                    .arg(offer->version));
        co_return;
    }
    // Offer first, then phase, then the request for consent: a handler may call install()
    // directly, and that needs both the phase and the offer in place. The signal carries the local
    // copy, which survives a decline() that resets m_offer.
    m_offer = *offer;
    setPhase(Phase::offered, QStringLiteral("Mirelo %1 is available.").arg(offer->version));
    Q_EMIT consentRequested(*offer);
}

QCoro::Task<> Updates::download(UpdateOffer offer, CancellationToken cancellation)
{
    OwnerGuard guard(this);
    const auto scratch = createUniqueScratchDir(QStringLiteral("mirelo-update"));
    if (!scratch) {
        setPhase(Phase::failed, scratch.error());
        co_return;
    }
    // Runs on each way out from here. It is declared before `file`, so the file object is
    // destroyed before its folder is removed.
    const auto removeScratch = qScopeGuard([folder = *scratch] { removeTreeNoFollow(folder); });
    const QString package = QDir(*scratch).filePath(QStringLiteral("mirelo-%1.deb").arg(offer.version));
    QFile file(package);
    // NewOnly fails if the name already exists, so an existing file is never written over.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        setPhase(Phase::failed, QStringLiteral("Mirelo could not save the update: %1").arg(file.errorString()));
        co_return;
    }

    QCryptographicHash sha256(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool saved = true;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(m_network->get(requestFor(offer.url)),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    auto receiving = receive(
        reply.get(),
        [&](const QByteArray &chunk) {
            // Counted before the test so that `received` itself records the excess. With an
            // offered size of 1000, chunks of 900 and 200 leave it at 1100, and the second is
            // neither hashed nor written.
            received += chunk.size();
            if (received > offer.size)
                return false;
            sha256.addData(chunk);
            saved = file.write(chunk) == chunk.size();
            return saved;
        },
        cancellation);
    const std::optional<int> status = co_await std::move(receiving);
    if (!guard || cancellation.isCancelled()) {
        reply.release(); // gone with the network session
        co_return;
    }
    file.close();
    qCDebug(lcUpdates) << "package: status" << status.value_or(0) << received << "of" << offer.size << "bytes";
    // A sink that refused leaves no status, so the failed write and the excess size are tested
    // before the status. Otherwise both would be reported as an unreachable server.
    if (!saved) {
        setPhase(Phase::failed, QStringLiteral("Mirelo could not save the update: %1").arg(file.errorString()));
        co_return;
    }
    const QString unverified = QStringLiteral("Mirelo could not verify the downloaded update, so it did not install "
                                              "it. Try again later.");
    // The transfer stops at the first byte past the offered size.
    if (received > offer.size) {
        setPhase(Phase::failed, unverified);
        co_return;
    }
    if (status != 200) {
        setPhase(Phase::failed, unreachable());
        co_return;
    }
    // Nothing of the package is opened before this: its bytes and its version must carry the release key's signature.
    if (received != offer.size
        || !verifyEd25519(*m_publicKey, updateManifest(offer.version, sha256.result()), offer.signature)) {
        setPhase(Phase::failed, unverified);
        co_return;
    }
    // Awaited, not just started: the scratch folder is removed when this coroutine ends, and the
    // installer needs the package until then.
    auto installing = runInstaller(package, offer.version, cancellation);
    co_await std::move(installing);
}

QCoro::Task<> Updates::runInstaller(QString package, QString version, CancellationToken cancellation)
{
    OwnerGuard guard(this);
    const QString program = QStandardPaths::findExecutable(m_settings.installer.first());
    if (program.isEmpty()) {
        setPhase(Phase::failed, QStringLiteral("Mirelo cannot install the update because %1 is not installed.")
                                    .arg(m_settings.installer.first()));
        co_return;
    }
    setPhase(Phase::installing, QStringLiteral("Installing Mirelo %1…").arg(version));
    // The first entry is the program and the rest are its arguments, so by default this runs
    // pkexec /usr/bin/apt-get install --yes followed by the package path. The list must have at
    // least one entry.
    ProcessSetup setup(program, m_settings.installer.mid(1) << package, installerTimeLimit);
    // Keeps the installer's messages untranslated, whatever the user's language.
    setup.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    setup.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
    setup.cancellation = cancellation;
    auto running = runToEnd(std::move(setup));
    const ProcessResult result = co_await std::move(running);
    if (!guard || cancellation.isCancelled())
        co_return;
    qCDebug(lcUpdates) << "installer: end" << int(result.end) << "status" << result.status
                       << forLog(result.standardError.bytes);
    if (result.succeeded()) {
        setPhase(Phase::installed,
                 QStringLiteral("Mirelo %1 is installed. Quit Mirelo and open it again to use it.").arg(version));
    } else if (result.end == ProcessResult::End::exited
               && (result.status == installerNotAuthorised || result.status == installerAuthenticationFailed)) {
        setPhase(Phase::failed, QStringLiteral("The update was not installed because the installation was not "
                                               "authorised."));
    } else {
        // Takes in the remaining ends, such as another exit status or a process that did not exit
        // by itself.
        setPhase(Phase::failed, QStringLiteral("The system's installer could not install Mirelo %1.").arg(version));
    }
}

#include "moc_Updates.cpp"
