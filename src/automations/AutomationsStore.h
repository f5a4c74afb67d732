// The user's automations on this computer, in the order in which they were added, kept in the user
// default "automations". Main thread only; every change is saved at once.
#pragma once

#include "automations/Automation.h"

#include <QJsonArray>
#include <QObject>

#include <functional>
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

    // The stored array: the automations, then the records this version could not read, kept as they
    // were so that a newer version's automation is not lost by an older one.
    static QJsonArray encode(const std::vector<Automation> &automations, const QJsonArray &unreadable);

signals:
    // Only for a real change.
    void automationsChanged();

private:
    void save();

    UserDefaults &m_defaults;
    std::vector<Automation> m_automations;
    QJsonArray m_unreadable;
};
