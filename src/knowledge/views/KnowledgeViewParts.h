// Small pieces that the knowledge pages share: the vault mark, theme-coloured fills, the body text,
// folder names and paths as the user reads them, and where a sidebar item's knowledge lives.
#pragma once

#include "account/Account.h"
#include "app/SidebarItem.h"
#include "knowledge/KnowledgeSource.h"
#include "ui/Theming.h"

#include "mirelo/v1/connections.pb.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class AccountStore;
class AppNavigation;
class ConnectionsStore;
class KnowledgePinsStore;
class MembersStore;
class QLabel;
class QLayout;
class VaultStore;

// The stores that the knowledge pages and the sidebar's section read; all outlive the window.
struct KnowledgeStores {
    AppNavigation &navigation;
    AccountStore &account;
    ConnectionsStore &connections;
    VaultStore &vaults;
    KnowledgePinsStore &pins;
    // The workspace's members, whom the notice for those who may not manage names; none names nobody.
    MembersStore *members = nullptr;
};

// The mark of a vault folder (an Obsidian vault or a folder of notes), `size` square.
QWidget *vaultMark(qreal size, QWidget *parent = nullptr);

// A label that a screen reader reads as a heading of its level, as the page's title.
class HeadingLabel : public ThemedLabel
{
    Q_OBJECT
public:
    HeadingLabel(const QString &text, const QFont &font, int level, QWidget *parent = nullptr);
    int level() const { return m_level; }

private:
    int m_level;
};

// A list item's task box, which a screen reader reads as a check box, ticked for a done task and
// named by the item's text.
class TaskMark : public ThemedLabel
{
    Q_OBJECT
public:
    TaskMark(bool done, const QString &item, const QFont &font, QWidget *parent = nullptr);
    bool isDone() const { return m_done; }

private:
    bool m_done;
};

// A rectangle filled with a theme colour: quote bars, rules, dividers.
class ThemeFill : public QWidget
{
    Q_OBJECT
public:
    ThemeFill(ChromeRole colour, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChromeRole m_colour;
};

// A theme colour in a rounded box: the ground of code blocks and property lists.
class RoundedFill : public QWidget
{
    Q_OBJECT
public:
    RoundedFill(ChromeRole colour, qreal radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChromeRole m_colour;
    qreal m_radius;
};

// A horizontal line `height` high across the width, in `colour`.
ThemeFill *horizontalRule(ChromeRole colour = &ChromeColors<QColor>::hairline, int height = 1);

// The pages' 13-point text on 19-point lines; wraps.
ThemedLabel *bodyText(const QString &text, ChromeRole colour = &ChromeColors<QColor>::ink2);
// A title or heading in the interface font, on one line.
ThemedLabel *headingText(const QString &text, qreal size, ChromeRole colour = &ChromeColors<QColor>::ink);
// A folder path in the monospaced font at 12 points, muted and selectable.
QLabel *pathText(const QString &path);

// The folder's last path component: "Notes" of "file:///home/ada/Notes/".
QString folderName(const QUrl &folder);
// The folder's path with the home folder written "~", without a trailing "/".
QString abbreviatedPath(const QUrl &folder);

// Deletes the items of `layout` later, so that a button among them may be the sender of the click
// that rebuilds the list.
void emptyLayout(QLayout *layout);

// The signed-in account; none while signed out or waiting for the browser.
std::optional<Account> signedInAccount(const AccountStore &account);
// "GitHub", "Notion"...; "Provider" for a provider this build does not know.
QString providerDisplayName(mirelo::v1::Provider provider);

// A text of the server's messages.
inline QString textOf(const std::string &value)
{
    return QString::fromStdString(value);
}

// The knowledge source that a sidebar item belongs to: a connection or vault item, or the source a
// container or page item carries.
std::optional<KnowledgeSource> knowledgeSourceOf(const SidebarItem &item);
std::optional<KnowledgeSource> knowledgeSourceOf(const std::optional<SidebarItem> &item);
// The item of a source's own page.
SidebarItem sourceItem(const KnowledgeSource &source);
