// The pages whose own area is not part of this build yet: each names the page it stands for, and the
// item it was opened for, and nothing more.
#pragma once

#include "navigation/PageRouter.h"
#include "ui/PageHeading.h"

#include <QWidget>

// "Members", "Ticket", "Welcome"...
QString pageName(PageKind kind);

class PendingPage : public QWidget, public RoutedPage, public HeadedPage
{
    Q_OBJECT
public:
    explicit PendingPage(const PageRoute &route, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    // What the page was opened for, such as a ticket key; empty for a page without an item.
    QString detail() const { return m_detail; }

    void followRoute(const PageRoute &route) override;
    PageHeading *pageHeading() override { return &m_heading; }

private:
    void showHeader();

    QString m_name;
    QString m_detail;
    QWidget *m_header = nullptr;
    PageHeading m_heading;
};
