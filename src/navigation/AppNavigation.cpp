#include "navigation/AppNavigation.h"

namespace {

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
