// The fake `codex` as a test sets it up: a `codex` program that runs mirelo-fake-codex with a
// script of the test's own, and the log of everything the fake saw.
#pragma once

#include "support/Eventually.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

class FakeCodex
{
public:
    FakeCodex()
        : m_previousHome(qgetenv("HOME"))
    {
        // The login shell reads its start-up files from here, never the user's own.
        QDir(m_dir.path()).mkpath(QStringLiteral("home"));
        QDir(m_dir.path()).mkpath(QStringLiteral("work"));
        qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("home"))));
        // The login shell's environment is built afresh, so the script and the log are named here.
        write(QStringLiteral("codex"),
              "#!/bin/sh\nMIRELO_FAKE_CODEX_SCRIPT='" + QFile::encodeName(scriptPath()) + "' MIRELO_FAKE_CODEX_LOG='"
                  + QFile::encodeName(logPath()) + "' exec '" + MIRELO_FAKE_CODEX + "' \"$@\"\n");
        QFile(program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    ~FakeCodex()
    {
        qputenv("HOME", m_previousHome);
        // What the fake saw explains most failures.
        if (::testing::Test::HasFailure()) {
            QFile file(logPath());
            if (file.open(QIODevice::ReadOnly))
                std::fprintf(stderr, "The fake codex saw:\n%s\n", file.readAll().constData());
        }
    }
    FakeCodex(const FakeCodex &) = delete;
    FakeCodex &operator=(const FakeCodex &) = delete;

    QString program() const { return m_dir.filePath(QStringLiteral("codex")); }
    QByteArray folder() const { return QFile::encodeName(m_dir.filePath(QStringLiteral("work"))); }
    QString scriptPath() const { return m_dir.filePath(QStringLiteral("script.json")); }
    QString logPath() const { return m_dir.filePath(QStringLiteral("log.jsonl")); }

    // Runs the fake as a person trying Mirelo would, with no script: it then plays Codex by itself.
    void withoutScript()
    {
        write(QStringLiteral("codex"), "#!/bin/sh\nexec '" + QByteArray(MIRELO_FAKE_CODEX) + "' \"$@\"\n");
    }
    void setScript(const QJsonObject &script) { write(QStringLiteral("script.json"), QJsonDocument(script).toJson()); }
    // The fake refuses to start with a script that is no JSON object.
    void setScript(const QByteArray &json) { write(QStringLiteral("script.json"), json); }

    QList<QJsonObject> log() const
    {
        QFile file(logPath());
        QList<QJsonObject> entries;
        if (!file.open(QIODevice::ReadOnly))
            return entries;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                entries.append(QJsonDocument::fromJson(line).object());
        }
        return entries;
    }
    // The messages the fake received, those of `method` only when given.
    QList<QJsonObject> received(const QString &method = {}) const
    {
        QList<QJsonObject> messages;
        for (const QJsonObject &entry : log()) {
            const QJsonObject message = entry.value(QLatin1String("received")).toObject();
            if (entry.contains(QLatin1String("received"))
                && (method.isEmpty() || message.value(QLatin1String("method")) == method))
                messages.append(message);
        }
        return messages;
    }
    // The client's replies to the fake's requests.
    QList<QJsonObject> replies() const
    {
        QList<QJsonObject> messages;
        for (const QJsonObject &message : received()) {
            if (!message.contains(QLatin1String("method")))
                messages.append(message);
        }
        return messages;
    }
    QList<QJsonObject> entries(const QString &key) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &entry : log()) {
            if (entry.contains(key))
                found.append(entry);
        }
        return found;
    }
    bool waitUntilReceived(const QString &method, qsizetype count = 1) const
    {
        return eventually([&] { return received(method).size() >= count; });
    }

private:
    void write(const QString &name, const QByteArray &contents) const
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            ADD_FAILURE() << "Could not write " << name.toStdString();
    }

    ScratchDir m_dir;
    QByteArray m_previousHome;
};
