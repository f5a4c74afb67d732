// What the window reads and asks of the application's navigation state: the selected page, the
// failure the window shows, whether search everywhere is open, and the records that raise the
// window's sheets. Views connect to the signals and re-read; nothing here presents a view.
#pragma once

#include "app/AppRecords.h"
#include "app/SidebarItem.h"

#include <QObject>
#include <QString>

#include <optional>

class AppStore;

enum class SearchScope { all, tickets, reviews, files, repositories, agents, knowledge, actions };

class AppNavigation : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const std::optional<SidebarItem> &selection() const = 0;
    // Setting the item that is already selected notifies nobody.
    virtual void setSelection(std::optional<SidebarItem> item) = 0;

    virtual const std::optional<QString> &errorMessage() const = 0;
    virtual void setErrorMessage(std::optional<QString> message) = 0;

    virtual std::optional<SearchScope> searching() const = 0;
    virtual void setSearching(std::optional<SearchScope> scope) = 0;

    // The server's plan-limit message, when a review could not start.
    virtual const std::optional<QString> &limitReached() const = 0;
    virtual void setLimitReached(std::optional<QString> message) = 0;

    // A review the server no longer has; its sheet shows until this is cleared.
    virtual const std::optional<ReviewNotFound> &reviewNotFound() const = 0;
    virtual void setReviewNotFound(std::optional<ReviewNotFound> missing) = 0;

    // A review to start from a pull request; its sheet shows until this is cleared.
    virtual const std::optional<PullRequestChoice> &pullRequestChoice() const = 0;
    virtual void setPullRequestChoice(std::optional<PullRequestChoice> choice) = 0;

    // The application store behind the selection, whose lists the sidebar shows; none where the window
    // runs on navigation state alone.
    virtual AppStore *store() const { return nullptr; }

Q_SIGNALS:
    // A page asks for the window of keyboard shortcuts ("?" in a diff).
    void keyboardShortcutsRequested();
    void selectionChanged();
    void errorMessageChanged();
    void searchingChanged();
    void limitReachedChanged();
    void reviewNotFoundChanged();
    void pullRequestChoiceChanged();
};

// The navigation state kept in memory for the window's run.
class NavigationState final : public AppNavigation
{
    Q_OBJECT
public:
    using AppNavigation::AppNavigation;

    const std::optional<SidebarItem> &selection() const override { return m_selection; }
    void setSelection(std::optional<SidebarItem> item) override;
    const std::optional<QString> &errorMessage() const override { return m_errorMessage; }
    void setErrorMessage(std::optional<QString> message) override;
    std::optional<SearchScope> searching() const override { return m_searching; }
    void setSearching(std::optional<SearchScope> scope) override;
    const std::optional<QString> &limitReached() const override { return m_limitReached; }
    void setLimitReached(std::optional<QString> message) override;
    const std::optional<ReviewNotFound> &reviewNotFound() const override { return m_reviewNotFound; }
    void setReviewNotFound(std::optional<ReviewNotFound> missing) override;
    const std::optional<PullRequestChoice> &pullRequestChoice() const override { return m_pullRequestChoice; }
    void setPullRequestChoice(std::optional<PullRequestChoice> choice) override;

private:
    std::optional<SidebarItem> m_selection;
    std::optional<QString> m_errorMessage;
    std::optional<SearchScope> m_searching;
    std::optional<QString> m_limitReached;
    std::optional<ReviewNotFound> m_reviewNotFound;
    std::optional<PullRequestChoice> m_pullRequestChoice;
};

// The navigation of the running application: selection, failure and the sheets' records are the
// application store's own; whether search everywhere is open belongs to the window's run.
class StoreNavigation final : public AppNavigation
{
    Q_OBJECT
public:
    explicit StoreNavigation(AppStore &store, QObject *parent = nullptr);

    const std::optional<SidebarItem> &selection() const override;
    void setSelection(std::optional<SidebarItem> item) override;
    const std::optional<QString> &errorMessage() const override;
    void setErrorMessage(std::optional<QString> message) override;
    std::optional<SearchScope> searching() const override { return m_searching; }
    void setSearching(std::optional<SearchScope> scope) override;
    const std::optional<QString> &limitReached() const override;
    void setLimitReached(std::optional<QString> message) override;
    const std::optional<ReviewNotFound> &reviewNotFound() const override;
    void setReviewNotFound(std::optional<ReviewNotFound> missing) override;
    const std::optional<PullRequestChoice> &pullRequestChoice() const override;
    void setPullRequestChoice(std::optional<PullRequestChoice> choice) override;
    AppStore *store() const override { return &m_store; }

private:
    AppStore &m_store;
    std::optional<SearchScope> m_searching;
};
