// What a page tells the window about itself: its title, which the toolbar and the status bar show,
// and a short status for the foot of the window. A page publishes on its own widgets and never holds
// a reference to the chrome; the root view collects what the page on screen published.
#pragma once

#include <QColor>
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

// Publishes on `widget`; publishing none withdraws only what this widget published.
void publishPageTitle(QWidget *widget, std::optional<PageTitle> title);
void publishPageStatus(QWidget *widget, std::optional<PageStatus> status);

// The fold over `root` and its descendants in tree order (a widget before its children, children in
// order): a present value replaces the one so far, an absent one leaves it. So the last present value wins.
std::optional<PageTitle> collectPageTitle(const QWidget *root);
std::optional<PageStatus> collectPageStatus(const QWidget *root);

// Tells whoever collects that some widget published anew.
class PagePublications : public QObject
{
    Q_OBJECT
public:
    static PagePublications &instance();

Q_SIGNALS:
    void published();
};

// The colour of a workspace, one of eight, by the 64-bit FNV-1a hash of its identifier's UTF-8 bytes;
// no identifier and the empty one take the third colour.
QColor workspaceColor(const std::optional<QString> &workspaceID);
