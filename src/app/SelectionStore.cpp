/*
 * Setters here store the new value before they emit, so a slot reads the new state through the
 * getters; apart from the selection itself, setting an equal value emits nothing. The work
 * settings page acts as a toggle that remembers where it was opened from, and clickAgent moves the
 * selection only after an awaited answer.
 */
#include "app/SelectionStore.h"

#include "account/AccountStore.h"
#include "app/ReviewOpening.h"

#include <QPointer>

SelectionStore::SelectionStore(AccountStore &account, QObject *parent)
    : QObject(parent)
    , m_account(account)
{
}

SelectionStore::~SelectionStore() = default;

void SelectionStore::setSelection(std::optional<SidebarItem> item)
{
    // Compared before the move, since `item` no longer holds a dependable value afterwards.
    const bool changed = m_selection != item;
    m_selection = std::move(item);
    emit selectionSet();
    if (changed)
        emit selectionChanged();
}

void SelectionStore::setBeforeWorkSettings(std::optional<SidebarItem> item)
{
    if (m_beforeWorkSettings == item)
        return;
    m_beforeWorkSettings = std::move(item);
    emit beforeWorkSettingsChanged();
}

void SelectionStore::showWorkSettings(const QString &connection)
{
    const SidebarItem settings{SidebarItem::WorkSettings{connection}};
    if (m_selection == settings) {
        closeWorkSettings();
    } else {
        // Stored first, so slots run by setSelection can already read the page to go back to.
        setBeforeWorkSettings(m_selection);
        setSelection(settings);
    }
}

void SelectionStore::closeWorkSettings()
{
    std::optional<SidebarItem> back = m_beforeWorkSettings;
    setSelection(std::move(back));
    setBeforeWorkSettings(std::nullopt);
}

QCoro::Task<> SelectionStore::clickAgent(AgentKind kind, AgentStarter *agents)
{
    const std::optional<SidebarItem> clickedFrom = m_selection;
    const QUuid click = QUuid::createUuid();
    m_agentClick = click;
    const QPointer<SelectionStore> self(this);
    // False once the store is gone, a newer click has replaced the id, the selection has moved or
    // the account is no longer signed in.
    std::function<bool()> stillCurrent = [self, click, clickedFrom] {
        return self && self->m_agentClick == click && self->m_selection == clickedFrom
            && std::holds_alternative<AccountStore::SignedIn>(self->m_account.state());
    };
    const std::optional<SidebarItem> shown = co_await agents->startInDefaultFolder(kind, std::move(stillCurrent));
    // The store can be destroyed while the coroutine waits, so `self` is tested before any member
    // is touched.
    if (self && shown)
        setSelection(*shown);
}

void SelectionStore::setAccessMember(std::optional<QString> member)
{
    if (m_accessMember == member)
        return;
    m_accessMember = std::move(member);
    emit accessMemberChanged();
}

void SelectionStore::setComparison(const QUrl &folder, FolderComparison comparison)
{
    // value() gives a default comparison for an unknown folder; contains() lets a first choice
    // equal to that default still be stored.
    if (m_comparisons.value(folder) == comparison && m_comparisons.contains(folder))
        return;
    m_comparisons.insert(folder, std::move(comparison));
    emit comparisonsChanged();
}

void SelectionStore::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    emit errorMessageChanged();
}

#include "moc_SelectionStore.cpp"
