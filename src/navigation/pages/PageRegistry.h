// The pages the areas build for the window. Each area registers a factory for the kinds of page it owns,
// with the stores those pages need; the window asks the registry for the page of a route and knows no
// page of its own beyond it.
#pragma once

#include "navigation/pages/PageRoute.h"

#include <QString>

#include <functional>
#include <map>

class AccountStore;
class AppStore;
class QWidget;

// The parts of one area's page that another area makes, so that neither links the other's views.
enum class PageSection {
    // The knowledge base on the connections page: its sources and the cards that add one.
    connectionsKnowledge,
};

// What the window gives every page it builds.
struct PageContext
{
    AccountStore &account;
    // The application store; none where the window runs on navigation state alone.
    AppStore *store = nullptr;
    // Selects an item, as a click in the sidebar does.
    std::function<void(SidebarItem)> select;
    // Opens the window of keyboard shortcuts.
    std::function<void()> showShortcuts;
    // Shows a local folder in the desktop's file manager.
    std::function<void(const QUrl &)> reveal;
    // The window's content, over which a sheet opens that must outlive the page that asked for it.
    QWidget *window = nullptr;
    // Builds a section of the page that another area registered; none when no area did.
    std::function<QWidget *(PageSection)> section;
};

class PageRegistry
{
public:
    // Builds the page of a route of its kind, or none when what the route names is gone or a store the
    // page needs is missing; the window then shows a stand-in.
    using Factory = std::function<QWidget *(const PageRoute &route, const PageContext &context)>;
    using SectionFactory = std::function<QWidget *(const PageContext &context)>;

    struct Page
    {
        Factory build;
        // The window's title while the page shows, which its stand-in takes as its heading too; empty
        // keeps the application's name.
        QString heading;
    };

    // A kind registered again takes the later factory.
    void add(PageKind kind, Factory build, QString heading = {});
    const Page *find(PageKind kind) const;
    // The page of `route`; none for a kind that no area registered or that its factory declines.
    QWidget *build(const PageRoute &route, const PageContext &context) const;
    QString heading(PageKind kind) const;

    // A section registered again takes the later factory.
    void addSection(PageSection section, SectionFactory build);
    // The section, or none when no area registered it.
    QWidget *buildSection(PageSection section, const PageContext &context) const;

private:
    std::map<PageKind, Page> m_pages;
    std::map<PageSection, SectionFactory> m_sections;
};
