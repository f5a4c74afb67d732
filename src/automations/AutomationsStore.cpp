/*
 * Holds the automations in memory and writes the whole list back to the user defaults on each add,
 * update or delete, before it signals a change. The constructor decodes the stored array, sets
 * aside what it cannot decode, and saves the result. The checks under way live beside the list
 * with their own signal and are not written to the defaults.
 */
#include "automations/AutomationsStore.h"

#include "core/UserDefaults.h"

#include <algorithm>

AutomationsStore::AutomationsStore(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const QString key = QString::fromLatin1(storageKey);
    if (!m_defaults.contains(key))
        return;
    // Each record decodes alone: one damaged automation never costs the user the others.
    std::vector<Automation> read;
    // Records that fail to decode go to m_unreadable, which encode writes after the readable ones:
    // stored A, X, B with X unreadable becomes A, B, X.
    for (const QJsonValue &record : m_defaults.json(key).toArray()) {
        if (std::optional<Automation> automation = Automation::fromJson(record))
            read.push_back(std::move(*automation));
        else
            m_unreadable.append(record);
    }
    m_automations = Automation::markInterrupted(std::move(read));
    save();
}

std::vector<Automation> AutomationsStore::ofWorkspace(const QString &workspace) const
{
    std::vector<Automation> found;
    std::copy_if(m_automations.begin(), m_automations.end(), std::back_inserter(found),
                 [&](const Automation &automation) { return automation.workspace == workspace; });
    return found;
}

void AutomationsStore::addAutomation(Automation automation)
{
    m_automations.push_back(std::move(automation));
    save();
    emit automationsChanged();
}

void AutomationsStore::updateAutomation(const QUuid &id, const std::function<void(Automation &)> &change)
{
    const auto found = std::find_if(m_automations.begin(), m_automations.end(),
                                    [&](const Automation &automation) { return automation.id == id; });
    if (found == m_automations.end())
        return;
    // The copy makes the comparison below possible, since the change edits the element in place.
    // Saving happens either way; the signal goes out only for a difference, and after the save.
    const Automation before = *found;
    change(*found);
    save();
    if (*found != before)
        emit automationsChanged();
}

void AutomationsStore::deleteAutomation(const QUuid &id)
{
    const auto removed = std::erase_if(m_automations, [&](const Automation &automation) { return automation.id == id; });
    save();
    if (removed > 0)
        emit automationsChanged();
}

bool AutomationsStore::beginCheck(const QUuid &id)
{
    // A false return means another reading owns the mark, so that caller must not call endCheck.
    if (m_checks.contains(id))
        return false;
    m_checks.insert(id);
    emit activityChanged();
    return true;
}

void AutomationsStore::endCheck(const QUuid &id)
{
    if (m_checks.remove(id))
        emit activityChanged();
}

QJsonArray AutomationsStore::encode(const std::vector<Automation> &automations, const QJsonArray &unreadable)
{
    QJsonArray array;
    for (const Automation &automation : automations)
        array.append(automation.toJson());
    for (const QJsonValue &record : unreadable)
        array.append(record);
    return array;
}

void AutomationsStore::save()
{
    m_defaults.setJson(QString::fromLatin1(storageKey), encode(m_automations, m_unreadable));
}

#include "moc_AutomationsStore.cpp"
