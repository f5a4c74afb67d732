/*
 * Keeps page and section factories in two maps and runs them on request; a missing entry gives
 * null or an empty heading, never an error.
 */
#include "navigation/pages/PageRegistry.h"

void PageRegistry::add(PageKind kind, Factory build, QString heading)
{
    m_pages.insert_or_assign(kind, Page{std::move(build), std::move(heading)});
}

const PageRegistry::Page *PageRegistry::find(PageKind kind) const
{
    const auto found = m_pages.find(kind);
    // The pointer leads into the map's node, so adding other kinds leaves it valid.
    return found == m_pages.end() ? nullptr : &found->second;
}

QWidget *PageRegistry::build(const PageRoute &route, const PageContext &context) const
{
    const Page *page = find(route.kind);
    // An entry can hold an empty factory, and calling an empty std::function throws, hence the
    // second test.
    return page && page->build ? page->build(route, context) : nullptr;
}

QString PageRegistry::heading(PageKind kind) const
{
    const Page *page = find(kind);
    return page ? page->heading : QString();
}

void PageRegistry::addSection(PageSection section, SectionFactory build)
{
    m_sections.insert_or_assign(section, std::move(build));
}

QWidget *PageRegistry::buildSection(PageSection section, const PageContext &context) const
{
    const auto found = m_sections.find(section);
    return found != m_sections.end() && found->second ? found->second(context) : nullptr;
}
