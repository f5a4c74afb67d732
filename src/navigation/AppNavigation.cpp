/*
 * Provides two forms of the navigation state behind one interface: one keeps every value itself,
 * the other forwards to the application store and keeps only the search scope. In both, views
 * learn of changes through the interface's signals and then read the value again.
 */
#include "navigation/AppNavigation.h"

#include "app/AppStore.h"

namespace {

// Returns whether the field changed, so the setters signal real changes alone: the same limit
// message set twice signals once. The field is written before the signal, so a slot that reads it
// gets the new value.
template<typename T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

void NavigationState::setSelection(std::optional<SidebarItem> item)
{
    if (assign(m_selection, std::move(item)))
        Q_EMIT selectionChanged();
}

void NavigationState::setErrorMessage(std::optional<QString> message)
{
    if (assign(m_errorMessage, std::move(message)))
        Q_EMIT errorMessageChanged();
}

void NavigationState::setSearching(std::optional<SearchScope> scope)
{
    if (assign(m_searching, scope))
        Q_EMIT searchingChanged();
}

void NavigationState::setLimitReached(std::optional<QString> message)
{
    if (assign(m_limitReached, std::move(message)))
        Q_EMIT limitReachedChanged();
}

// The store's signals are passed on as this object's own, so the forwarding setters emit nothing
// themselves; doing so would notify views twice.
StoreNavigation::StoreNavigation(AppStore &store, QObject *parent)
    : AppNavigation(parent)
    , m_store(store)
{
    connect(&m_store, &AppStore::selectionChanged, this, &AppNavigation::selectionChanged);
    connect(&m_store, &AppStore::errorMessageChanged, this, &AppNavigation::errorMessageChanged);
    connect(&m_store, &AppStore::limitReachedChanged, this, &AppNavigation::limitReachedChanged);
}

const std::optional<SidebarItem> &StoreNavigation::selection() const
{
    return m_store.selection();
}

void StoreNavigation::setSelection(std::optional<SidebarItem> item)
{
    m_store.setSelection(std::move(item));
}

const std::optional<QString> &StoreNavigation::errorMessage() const
{
    return m_store.errorMessage();
}

void StoreNavigation::setErrorMessage(std::optional<QString> message)
{
    m_store.setErrorMessage(std::move(message));
}

// The store has no part in this value, so this setter compares and signals itself.
void StoreNavigation::setSearching(std::optional<SearchScope> scope)
{
    if (assign(m_searching, scope))
        Q_EMIT searchingChanged();
}

const std::optional<QString> &StoreNavigation::limitReached() const
{
    return m_store.limitReached();
}

void StoreNavigation::setLimitReached(std::optional<QString> message)
{
    m_store.setLimitReached(std::move(message));
}
