// What the window reads and asks of the application's navigation state: the selected page, the
// failure the window shows, whether search everywhere is open, and the plan-limit notice. Views
// connect to the signals and re-read; nothing here presents a view.
#pragma once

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

    // The application store behind the selection, whose lists the sidebar shows; none where the window
    // runs on navigation state alone.
    virtual AppStore *store() const { return nullptr; }

Q_SIGNALS:
    void selectionChanged();
    void errorMessageChanged();
    void searchingChanged();
    void limitReachedChanged();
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

private:
    std::optional<SidebarItem> m_selection;
    std::optional<QString> m_errorMessage;
    std::optional<SearchScope> m_searching;
    std::optional<QString> m_limitReached;
};

// The navigation of the running application: selection, failure and plan-limit notice are the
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
    AppStore *store() const override { return &m_store; }

private:
    AppStore &m_store;
    std::optional<SearchScope> m_searching;
};
