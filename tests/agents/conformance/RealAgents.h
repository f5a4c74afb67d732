// The real coding agents, as scripts/setup-test-tools.sh installs them from the npm registry, run
// against a model of the test's own on loopback. Each test gets a home folder whose login shell
// points every program at that model and every other address at a trap that fails the test, with
// their updaters and telemetry off. The test program itself runs in a network namespace that holds
// only loopback wherever the machine allows one (loopback-only.sh), so nothing leaves it either way.
#pragma once

#include "agents/AgentKind.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScriptedModelServer.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace RealAgents {

// The installed program, or none when the tests' tools are not installed.
std::optional<QString> program(AgentKind kind);
// Why the conformance tests skip here, when they do.
QString missingSentence();

} // namespace RealAgents

// Skips the test with a sentence when the real program is not installed.
#define REQUIRE_REAL_AGENT(kind)                                                                                      \
    do {                                                                                                              \
        if (!RealAgents::program(kind))                                                                               \
            GTEST_SKIP() << RealAgents::missingSentence().toStdString();                                              \
    } while (false)

class RealAgentWorld
{
public:
    // Writes the programs' settings and the login shell's profile into the test's home folder.
    RealAgentWorld();
    ~RealAgentWorld();
    RealAgentWorld(const RealAgentWorld &) = delete;
    RealAgentWorld &operator=(const RealAgentWorld &) = delete;

    QString shell() const { return QStringLiteral("/bin/sh"); }
    // Lets the trap refuse a program's own fetch from `host` without failing the test: for the few that
    // no setting turns off. The fetch still goes nowhere.
    void tolerateRefusedFetch(const QByteArray &host) { m_tolerated.append(host); }
    QString home() const { return m_home; }

    ScriptedModelServer model;
    // Where every proxy variable points: a request that reaches it was bound for somewhere else.
    LoopbackHttpServer outside;

private:
    QString m_home;
    QList<QByteArray> m_tolerated;
};
