/*
 * Backs the window's navigation state in two interchangeable ways. NavigationState holds the
 * values itself and signals after a real change. StoreNavigation passes selection, error and sheet
 * records through to the application store's selection and review stores, and relays their change
 * signals as its own. Its setters for those values therefore emit nothing directly; only the
 * search scope is held and signalled here. In both, the new value is in place before this code
 * emits, so a listener that re-reads sees it.
 */
#include "shell/AppNavigation.h"

#include "app/AppStore.h"

namespace {

// Writes `value` only when it differs and returns whether it did, which lets setters signal real
// changes alone. Two empty optionals compare equal, so clearing a field that is already clear
// returns false and stays silent.
template<typename T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

// Compares by `id` alone: a choice with the same id but other details counts as the same. The
// presence test comes first, so when `a` holds a value `b` does too and both can be dereferenced.
bool sameChoice(const std::optional<PullRequestChoice> &a, const std::optional<PullRequestChoice> &b)
{
    return a.has_value() == b.has_value() && (!a || a->id == b->id);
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

void NavigationState::setReviewNotFound(std::optional<ReviewNotFound> missing)
{
    if (assign(m_reviewNotFound, std::move(missing)))
        Q_EMIT reviewNotFoundChanged();
}

void NavigationState::setPullRequestChoice(std::optional<PullRequestChoice> choice)
{
    // A choice with the id already held is dropped whole, so the stored record keeps its earlier
    // details.
    if (sameChoice(m_pullRequestChoice, choice))
        return;
    m_pullRequestChoice = std::move(choice);
    Q_EMIT pullRequestChoiceChanged();
}

StoreNavigation::StoreNavigation(AppStore &store, QObject *parent)
    : AppNavigation(parent)
    , m_store(store)
{
    // Signal-to-signal connections: a change made directly in a store, not through this object,
    // reaches the window's listeners too.
    connect(&m_store.selectionStore(), &SelectionStore::selectionChanged, this, &AppNavigation::selectionChanged);
    connect(&m_store.selectionStore(), &SelectionStore::errorMessageChanged, this, &AppNavigation::errorMessageChanged);
    connect(&m_store.reviewStore(), &ReviewStore::limitReachedChanged, this, &AppNavigation::limitReachedChanged);
    connect(&m_store.reviewStore(), &ReviewStore::reviewNotFoundChanged, this, &AppNavigation::reviewNotFoundChanged);
    connect(&m_store.reviewStore(), &ReviewStore::pullRequestChoiceChanged, this, &AppNavigation::pullRequestChoiceChanged);
}

const std::optional<SidebarItem> &StoreNavigation::selection() const
{
    return m_store.selectionStore().selection();
}

void StoreNavigation::setSelection(std::optional<SidebarItem> item)
{
    m_store.selectionStore().setSelection(std::move(item));
}

const std::optional<QString> &StoreNavigation::errorMessage() const
{
    return m_store.selectionStore().errorMessage();
}

void StoreNavigation::setErrorMessage(std::optional<QString> message)
{
    m_store.selectionStore().setErrorMessage(std::move(message));
}

void StoreNavigation::setSearching(std::optional<SearchScope> scope)
{
    if (assign(m_searching, scope))
        Q_EMIT searchingChanged();
}

const std::optional<QString> &StoreNavigation::limitReached() const
{
    return m_store.reviewStore().limitReached();
}

void StoreNavigation::setLimitReached(std::optional<QString> message)
{
    m_store.reviewStore().setLimitReached(std::move(message));
}

const std::optional<ReviewNotFound> &StoreNavigation::reviewNotFound() const
{
    return m_store.reviewStore().reviewNotFound();
}

void StoreNavigation::setReviewNotFound(std::optional<ReviewNotFound> missing)
{
    m_store.reviewStore().setReviewNotFound(std::move(missing));
}

const std::optional<PullRequestChoice> &StoreNavigation::pullRequestChoice() const
{
    return m_store.reviewStore().pullRequestChoice();
}

void StoreNavigation::setPullRequestChoice(std::optional<PullRequestChoice> choice)
{
    m_store.reviewStore().setPullRequestChoice(std::move(choice));
}

#include "moc_AppNavigation.cpp"
