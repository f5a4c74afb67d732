// What a page tells the window about itself: its title, which the toolbar and the status bar show,
// and a short status for the foot of the window. The page owns its heading and sets it as its state
// changes; the window reads the heading of the page on screen and follows its signals, so a page never
// holds a reference to the window's chrome.
#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

struct PageTitle
{
    QString title;
    QString subtitle;
    bool operator==(const PageTitle &) const = default;
};

struct PageStatus
{
    struct Item
    {
        // Drawn semibold in ink, then one space and `text` when it is not empty.
        QString strong;
        QString text;
        QString help;
        bool operator==(const Item &) const = default;
    };
    struct Meter
    {
        QString label;
        qint64 value = 0;
        qint64 total = 0;
        bool operator==(const Meter &) const = default;
    };

    std::vector<Item> items;
    std::optional<Meter> meter;
    bool operator==(const PageStatus &) const = default;
};

class PageHeading : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<PageTitle> &title() const { return m_title; }
    const std::optional<PageStatus> &status() const { return m_status; }
    // Each signals only a real change.
    void setTitle(std::optional<PageTitle> title);
    void setStatus(std::optional<PageStatus> status);

Q_SIGNALS:
    void titleChanged();
    void statusChanged();

private:
    std::optional<PageTitle> m_title;
    std::optional<PageStatus> m_status;
};

// A page that has a heading. A page without one leaves the window showing its area's title.
class HeadedPage
{
public:
    virtual ~HeadedPage() = default;
    virtual PageHeading *pageHeading() = 0;
};

// The heading of `page`, or none when it is not a headed page.
PageHeading *pageHeadingOf(QWidget *page);
