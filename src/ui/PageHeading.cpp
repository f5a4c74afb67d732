/*
 * Stores the title and status and signals after the new value is in place, so a slot reading the
 * heading sees it.
 */
#include "ui/PageHeading.h"

#include <QWidget>

void PageHeading::setTitle(std::optional<PageTitle> title)
{
    if (m_title == title)
        return;
    m_title = std::move(title);
    Q_EMIT titleChanged();
}

void PageHeading::setStatus(std::optional<PageStatus> status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
}

PageHeading *pageHeadingOf(QWidget *page)
{
    // A cross-cast between unrelated bases, resolved at run time; a null page gives null.
    auto *headed = dynamic_cast<HeadedPage *>(page);
    return headed ? headed->pageHeading() : nullptr;
}

#include "moc_PageHeading.cpp"
