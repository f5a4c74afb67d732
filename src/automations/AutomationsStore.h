// The user's automations on this computer, in the order in which they were added, kept in the user
// default "automations". Main thread only; every change is saved at once.
#pragma once

#include "automations/Automation.h"
#include "tickets/TicketRef.h"

#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <map>
#include <vector>

class UserDefaults;

class AutomationsStore : public QObject
{
    Q_OBJECT
public:
    static constexpr auto storageKey = "automations";

    // Reads the stored automations once; a run still running was cut off by the last quit.
    explicit AutomationsStore(UserDefaults &defaults, QObject *parent = nullptr);

    const std::vector<Automation> &automations() const { return m_automations; }
    // The automations of one workspace, in their order.
    std::vector<Automation> ofWorkspace(const QString &workspace) const;

    void addAutomation(Automation automation);
    // Changes the first automation with `id` where it stands; nothing when there is none.
    void updateAutomation(const QUuid &id, const std::function<void(Automation &)> &change);
    void deleteAutomation(const QUuid &id);

    // What the runner is doing now; kept only while the application runs. The automations whose
    // list is being read.
    const QSet<QUuid> &checks() const { return m_checks; }
    // Adds `id` to the readings under way; false when it was there already.
    bool beginCheck(const QUuid &id);
    void endCheck(const QUuid &id);
    // Which automation's chain runs on a ticket.
    const std::map<TicketRef, QUuid> &ticketsTaken() const { return m_ticketsTaken; }

    // The stored array: the automations, then the records this version could not read, kept as they
    // were so that a newer version's automation is not lost by an older one.
    static QJsonArray encode(const std::vector<Automation> &automations, const QJsonArray &unreadable);

signals:
    // Only for a real change.
    void automationsChanged();
    // The readings under way or the tickets taken changed.
    void activityChanged();

private:
    void save();

    UserDefaults &m_defaults;
    std::vector<Automation> m_automations;
    QJsonArray m_unreadable;
    QSet<QUuid> m_checks;
    std::map<TicketRef, QUuid> m_ticketsTaken;
};
