// Software updates: reads the feed, asks the user, downloads the offered package, checks its
// signature with the release key and hands it to the system's package installer. Mirelo never
// replaces its own files: a package manager owns them.
#pragma once

#include "core/Async.h"
#include "updates/UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <qcoro/qcorotask.h>

#include <optional>

class QNetworkAccessManager;

struct UpdateSettings {
    // Both empty-or-unusable leave the updater stopped.
    QString feedAddress;
    // The release key: the raw Ed25519 public key in base64.
    QString publicKey;
    QVersionNumber currentVersion;
    // Where this copy of Mirelo runs from; only a package manager's copy (under /usr) installs updates.
    QString executablePath;
    UpdateAddressRule addresses;
    // The system's installer, given the verified package's path as its last argument.
    QStringList installer{QStringLiteral("pkexec"), QStringLiteral("/usr/bin/apt-get"), QStringLiteral("install"),
                          QStringLiteral("--yes")};

    // The feed and key compiled into this build, and this executable.
    static UpdateSettings fromBuild();
};

class Updates : public QObject
{
    Q_OBJECT
public:
    enum class Phase {
        idle,
        checking,
        upToDate,
        // A newer version waits for the user's consent.
        offered,
        // Downloading, verifying and installing the consented update.
        installing,
        installed,
        failed,
    };

    explicit Updates(UpdateSettings settings, QObject *parent = nullptr);
    ~Updates() override;

    // Started only with a usable feed address and release key.
    bool isStarted() const { return m_publicKey.has_value(); }
    // Whether "Check for Updates…" can start a check now.
    bool canCheck() const;
    Phase phase() const { return m_phase; }
    // What the phase means for the user, shown unchanged; empty while idle.
    QString message() const { return m_message; }
    std::optional<UpdateOffer> offer() const { return m_offer; }

    // The check the user starts; does nothing while it cannot start.
    void checkForUpdates();
    // The user consented to the offered update.
    void install();
    void decline();

Q_SIGNALS:
    void canCheckChanged();
    void phaseChanged();
    // A newer version is offered; the view asks the user, then calls install() or decline().
    void consentRequested(const UpdateOffer &offer);

private:
    QCoro::Task<> check(CancellationToken cancellation);
    QCoro::Task<> download(UpdateOffer offer, CancellationToken cancellation);
    QCoro::Task<> runInstaller(QString package, QString version, CancellationToken cancellation);
    void setPhase(Phase phase, QString message);
    bool installsThroughPackageManager() const;

    UpdateSettings m_settings;
    std::optional<QByteArray> m_publicKey;
    QPointer<QNetworkAccessManager> m_network;
    CancellationToken m_cancellation;
    Phase m_phase = Phase::idle;
    QString m_message;
    std::optional<UpdateOffer> m_offer;
};
