// Keeps Mirelo to one running instance per user. The desktop starts a new process for every
// mirelo:// address it opens (the end of a sign-in or connect flow); that process hands the
// address to the running instance through a local socket in the private folder and quits.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

class QLocalServer;

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    explicit InstanceChannel(QString socketPath, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The channel of the user's Mirelo, in the private folder; empty when that folder is unusable.
    static QString defaultSocketPath();

    // Starts listening; false when another instance is already listening.
    bool claim();

    // Hands `urls` to the instance listening on `socketPath`; false when none answers.
    static bool forward(const QString &socketPath, const QStringList &urls);

Q_SIGNALS:
    void urlReceived(const QUrl &url);
    void activationRequested();

private:
    void acceptConnection();

    QString m_socketPath;
    QLocalServer *m_server = nullptr;
};
