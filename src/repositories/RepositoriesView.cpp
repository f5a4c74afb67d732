/*
 * Keeps the page's state, namely the filter text, the selected and unfolded folders by URL and the
 * worktrees last read, and derives the rows from it. Rows can be thrown away and rebuilt at any
 * time because a row's signal changes the view's sets, from which the next row is made. Store
 * signals arrive in followFolders() and followTickets(), which compare with what they saw last and
 * start new reads only on a difference. Reading is asynchronous: loadWorktrees() lists with git,
 * stores the result through setWorktrees() and then asks for the tickets of the unfolded
 * repositories.
 */
#include "repositories/RepositoriesView.h"

#include "account/AccountStore.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "git/WorktreeSetupStore.h"
#include "repositories/LocalRepositoryRow.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Rules.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"
#include "ui/FramedField.h"
#include "work/WorktreeTickets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

// The bar above the list: clear while nothing is selected, a tinted box while something is.
class SelectionBar : public QWidget
{
public:
    void setActive(bool active)
    {
        m_active = active;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_active)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 8, {currentChrome().sidebar, currentChrome().sidebarBorder});
    }

private:
    bool m_active = false;
};

namespace {

// The rows' card: the ground colour in a rounded box.
class RepositoryListBox : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintBox(painter, QRectF(rect()), 8, {.fill = currentChrome().ground});
    }
};

// The git listings that may run at once.
constexpr int listingWidth = 6;

QList<QUrl> urlsOf(const QList<LocalFolder> &folders)
{
    QList<QUrl> urls;
    for (const LocalFolder &folder : folders)
        urls.append(folder.url);
    return urls;
}

} // namespace

RepositoriesView::RepositoriesView(Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_empty(new QWidget)
    , m_content(new QWidget)
    , m_filter(new FramedField(QStringLiteral("Filter repositories")))
    , m_bar(new SelectionBar)
    , m_selectAll(new QCheckBox)
    , m_count(new ThemedLabel(QString(), MireloFont::semibold13(), &ChromeColors<QColor>::ink, false))
    , m_pinned(new ThemedLabel(QString(), MireloFont::ui(12), &ChromeColors<QColor>::muted, false))
    , m_clear(new StyledButton(QStringLiteral("Clear"), ButtonKind::quiet, 28))
    , m_remove(new StyledButton(QStringLiteral("Remove from Mirelo…"), ButtonKind::secondary, 28))
    , m_list(new RepositoryListBox)
    , m_listLayout(new QVBoxLayout(m_list))
    , m_noMatch(new ThemedLabel(QString(), MireloFont::ui(13), &ChromeColors<QColor>::muted, true))
{
    setObjectName(QStringLiteral("repositoriesView"));
    setMinimumWidth(600);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto *column = new QVBoxLayout;
    column->setSpacing(18);
    QScrollArea *scroll = centredScrollingColumn(column, 816, QMargins(32, 32, 32, 48));
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    frame->addWidget(scroll);

    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(new ThemedLabel(QStringLiteral("Repositories"), MireloFont::semibold20(), &ChromeColors<QColor>::ink, false));
    header->addWidget(new ThemedLabel(
        QStringLiteral("Mirelo tracks these repositories on this computer. Pin the ones you want in the sidebar. Removing a "
                       "repository only stops Mirelo from tracking it: the repository and its worktrees stay on disk."),
        MireloFont::ui(13), &ChromeColors<QColor>::ink2, true));
    column->addLayout(header);

    const auto addRepositories = [this] { m_stores.app.selectionStore().setSelection(SidebarItem{SidebarItem::AddRepositories{}}); };
    auto *addFirst = new StyledButton(QStringLiteral("Add Repositories…"), ButtonKind::primary, 28);
    connect(addFirst, &QAbstractButton::clicked, this, addRepositories);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->addWidget(new EmptyStateView(
        QStringLiteral("No repositories yet"),
        QStringLiteral("Add a Git repository, or a folder that holds many, to have Mirelo track them."), {addFirst}));
    column->addWidget(m_empty);

    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(18);
    auto *filterRow = new QHBoxLayout;
    filterRow->setSpacing(10);
    // Each edit rebuilds the rows but leaves the selection alone, so repositories that the filter
    // hides stay selected.
    connect(m_filter->edit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filterText = text;
        rebuildList();
    });
    filterRow->addWidget(m_filter, 1);
    auto *add = new StyledButton(QStringLiteral("Add…"), ButtonKind::secondary, 28);
    connect(add, &QAbstractButton::clicked, this, addRepositories);
    filterRow->addWidget(add);
    content->addLayout(filterRow);

    auto *block = new QVBoxLayout;
    block->setSpacing(8);
    // The bar stays in the layout at a fixed height even while it paints nothing, so the list does
    // not jump when a selection begins or ends.
    m_bar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(10);
    m_selectAll->setAccessibleName(QStringLiteral("Select all repositories"));
    // clicked comes from the user alone, unlike toggled, so the setChecked() in updateSelection()
    // does not lead back here.
    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool on) {
        m_selected = selectingShown(m_selected, shown(), on);
        updateSelection();
    });
    bar->addWidget(m_selectAll);
    bar->addWidget(m_count);
    bar->addWidget(m_pinned);
    bar->addStretch(1);
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        m_selected.clear();
        updateSelection();
    });
    bar->addWidget(m_clear);
    m_remove->setDangerLabel(true);
    // The view just announces the chosen folders; removeSelected() does the removal when it is
    // called.
    connect(m_remove, &QAbstractButton::clicked, this, [this] { emit removalRequested(selectedFolders()); });
    bar->addWidget(m_remove);
    block->addWidget(m_bar);

    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    block->addWidget(m_list);
    m_noMatch->setContentsMargins(12, 0, 12, 0);
    block->addWidget(m_noMatch);

    auto *footnote = new QHBoxLayout;
    footnote->setSpacing(6);
    footnote->addWidget(new ThemedLabel(QStringLiteral("Worktrees come from git worktree list, and their tickets from Jira."),
                                        MireloFont::ui(12), &ChromeColors<QColor>::muted, false));
    auto *reload = new LinkButton(QStringLiteral("Refresh"));
    connect(reload, &QAbstractButton::clicked, this, [this] {
        // The flag waits for the pass that gets as far as its tickets and makes that refresh a
        // forced one.
        m_reloadsTickets = true;
        loadWorktrees();
    });
    footnote->addWidget(reload);
    footnote->addStretch(1);
    block->addLayout(footnote);
    content->addLayout(block);
    column->addWidget(m_content);
    column->addStretch(1);

    connect(&m_stores.app.folderStore(), &FolderStore::workspaceFoldersChanged, this, &RepositoriesView::followFolders);
    connect(&m_stores.account, &AccountStore::stateChanged, this, &RepositoriesView::followFolders);
    connect(&m_stores.app.folderStore(), &FolderStore::workspacePinsChanged, this, &RepositoriesView::updateSelection);
    connect(&m_stores.account, &AccountStore::stateChanged, this, &RepositoriesView::followTickets);
    connect(&m_stores.connections, &ConnectionsStore::workChanged, this, &RepositoriesView::followTickets);
    followTheme(this);

    // Both remembered values are set before the first read, so a store signal that brings the same
    // folders and connections starts no second one.
    m_folderUrls = urlsOf(m_stores.app.folderStore().folders());
    m_ticketIdentity = ticketLookupIdentity(m_expanded, currentJira());
    // The rows must exist first: loadWorktrees() marks them as being read and later fills them in
    // place.
    refresh();
    loadWorktrees();
}

QList<LocalRepositoryRow *> RepositoriesView::rows() const
{
    QList<LocalRepositoryRow *> shownRows;
    for (const LocalFolder &folder : shown()) {
        // The order comes from the store's list, as the hash has none. A folder that has no row
        // yet, between a change in the store and the rebuild, is passed over.
        if (LocalRepositoryRow *row = m_rows.value(folder.url))
            shownRows.append(row);
    }
    return shownRows;
}

QString RepositoriesView::selectionText() const
{
    return m_count->text();
}

QString RepositoriesView::noMatchText() const
{
    // Visibility is asked relative to the content, so the answer is right even while the page
    // itself is not on screen.
    return m_noMatch->isVisibleTo(m_content) ? m_noMatch->text() : QString();
}

QList<LocalFolder> RepositoriesView::shown() const
{
    return shownFolders(m_stores.app.folderStore().folders(), m_filterText);
}

// Goes through all the store's folders, not the filtered ones. With A, B and C in the store, A and
// C selected and C filtered out, the result is still A and C, in the store's order.
QList<LocalFolder> RepositoriesView::selectedFolders() const
{
    QList<LocalFolder> chosen;
    for (const LocalFolder &folder : m_stores.app.folderStore().folders()) {
        if (m_selected.contains(folder.url))
            chosen.append(folder);
    }
    return chosen;
}

std::optional<std::vector<v1::Connection>> RepositoriesView::currentJira() const
{
    return jiraConnections(m_stores.account.account(), m_stores.connections.workWorkspace(), m_stores.connections.work());
}

// Tells three cases apart: a default value while no reading is stored, true with no list when the
// reading has nothing for this folder, and true with a list, which may be empty.
RowWorktrees RepositoriesView::rowWorktrees(const QUrl &folder) const
{
    if (!m_worktrees)
        return {};
    const auto found = m_worktrees->constFind(folder);
    return {true, found == m_worktrees->constEnd() ? std::nullopt : std::optional(*found)};
}

void RepositoriesView::refresh()
{
    const qsizetype count = m_stores.app.folderStore().folders().size();
    m_heading.setTitle(PageTitle{QStringLiteral("Repositories"), QStringLiteral("%1 on this computer").arg(count)});
    m_empty->setVisible(count == 0);
    m_content->setVisible(count > 0);
    rebuildList();
}

void RepositoriesView::followFolders()
{
    const QList<LocalFolder> folders = m_stores.app.folderStore().folders();
    QList<QUrl> urls = urlsOf(folders);
    // The comparison includes the order, so a mere reordering counts as a change and reads the
    // worktrees again. An account signal that leaves the folders alone ends here after a refresh.
    if (urls == m_folderUrls) {
        refresh();
        return;
    }
    m_folderUrls = std::move(urls);
    // Folders that are gone have to leave both sets before refresh(), because the new rows and the
    // counts are made from them.
    m_selected = keptIn(m_selected, folders);
    m_expanded = keptIn(m_expanded, folders);
    refresh();
    loadWorktrees();
    // While the new listing is pending there are no worktrees, so this records the new identity
    // and requests nothing; the end of loadWorktrees() asks for the tickets.
    followTickets();
}

// The identity is made from the unfolded folders and the Jira connections. Signals that change
// neither stop at the comparison, so frequent store updates cause no requests.
void RepositoriesView::followTickets()
{
    QStringList identity = ticketLookupIdentity(m_expanded, currentJira());
    if (identity == m_ticketIdentity)
        return;
    m_ticketIdentity = std::move(identity);
    refreshTickets(false);
}

// Replaces all rows rather than matching old ones to new. Selection, unfolding and worktrees
// survive because they live in the view and are handed to each new row.
void RepositoriesView::rebuildList()
{
    for (LocalRepositoryRow *row : std::as_const(m_rows)) {
        // hide() takes the row off the screen at once, while deleteLater() keeps the object until
        // control is back in the event loop, so a row whose own signal led here can still finish
        // its handler.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. The rules between the rows are reached only here; the rows come by a second
    // time, and a repeated deleteLater() still deletes once.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    const QList<LocalFolder> folders = shown();
    const LocalRepositoryRow::Stores rowStores{m_stores.app, m_stores.tickets, m_stores.setups};
    for (const LocalFolder &folder : folders) {
        // The hash is empty only before the first row, so no rule is drawn above it.
        if (!m_rows.isEmpty())
            m_listLayout->addWidget(new Rule(Qt::Horizontal));
        auto *row = new LocalRepositoryRow(rowStores, folder, m_selected.contains(folder.url),
                                           m_expanded.contains(folder.url), rowWorktrees(folder.url));
        // The URL is captured by value because the loop's reference is gone by the time the signal
        // arrives.
        connect(row, &LocalRepositoryRow::selectedChanged, this, [this, url = folder.url](bool on) {
            if (on)
                m_selected.insert(url);
            else
                m_selected.remove(url);
            updateSelection();
        });
        connect(row, &LocalRepositoryRow::expandedChanged, this, [this, row, url = folder.url](bool on) {
            if (on)
                m_expanded.insert(url);
            else
                m_expanded.remove(url);
            // The row does not unfold by itself; it waits for this call. The set is updated first,
            // since followTickets() reads it to see that another repository needs its tickets.
            row->setExpanded(on);
            followTickets();
        });
        connect(row, &LocalRepositoryRow::editSetupRequested, this, [this, folder] { emit setupRequested(folder); });
        connect(row, &LocalRepositoryRow::deleteRequested, this,
                [this, folder](const LinkedWorktree &worktree) { emit deletionRequested(folder, worktree); });
        connect(row, &LocalRepositoryRow::revealRequested, this, &RepositoriesView::revealRequested);
        m_listLayout->addWidget(row);
        m_rows.insert(folder.url, row);
    }
    m_list->setVisible(!folders.isEmpty());
    m_noMatch->setText(QStringLiteral("No repository matches “%1”.").arg(m_filterText));
    // With no repositories at all this label is shown too, but refresh() has then hidden the
    // content around it, so it appears only when the filter matches nothing.
    m_noMatch->setVisible(folders.isEmpty());
    updateSelection();
}

// Brings the bar and all rows in line with the selected set, so whatever changes that set has to
// call this afterwards. It also runs when the pins change, for the count in the bar.
void RepositoriesView::updateSelection()
{
    const QList<LocalFolder> folders = shown();
    const bool any = !m_selected.isEmpty();
    m_selectAll->setEnabled(!folders.isEmpty());
    // This reflects the rows that pass the filter, whereas the count below covers the whole
    // selection: with 12 repositories, 3 selected and 1 of them shown, the box is checked beside
    // "3 of 12 selected".
    m_selectAll->setChecked(allShownSelected(folders, m_selected));
    m_bar->setActive(any);
    const qsizetype total = m_stores.app.folderStore().folders().size();
    m_count->setText(any ? QStringLiteral("%1 of %2 selected").arg(m_selected.size()).arg(total)
                         : repositoryCountText(total));
    m_pinned->setText(QStringLiteral("%1 in the sidebar").arg(m_stores.app.folderStore().pins().size()));
    m_pinned->setVisible(!any);
    m_clear->setVisible(any);
    m_remove->setVisible(any);
    for (LocalRepositoryRow *row : std::as_const(m_rows))
        row->setSelected(m_selected.contains(row->folder().url));
}

// No value means that a reading is under way, which differs from an empty hash, a finished reading
// without results. The existing rows are updated in place, and listeners hear of both states.
void RepositoriesView::setWorktrees(std::optional<QHash<QUrl, QList<LinkedWorktree>>> worktrees)
{
    m_worktrees = std::move(worktrees);
    for (LocalRepositoryRow *row : std::as_const(m_rows))
        row->setWorktrees(rowWorktrees(row->folder().url));
    emit worktreesChanged();
}

void RepositoriesView::removeSelected()
{
    // The folders are worked out from the selected set, so the set may be cleared only after this
    // call.
    m_stores.app.folderStore().removeFolders(selectedFolders());
    m_selected.clear();
    updateSelection();
}

QCoro::Task<> RepositoriesView::loadWorktrees()
{
    // Each call takes the next number and so outdates those still waiting. If pass 4 is listing
    // when Refresh starts pass 5, pass 4 wakes up, finds 5 in the member and leaves without
    // storing anything.
    const quint64 pass = ++m_readPass;
    setWorktrees(std::nullopt);
    QList<QByteArray> paths;
    // The listing is keyed by the encoded path, while the view keys by URL; this hash leads back
    // from one to the other.
    QHash<QByteArray, QUrl> urls;
    for (const LocalFolder &folder : m_stores.app.folderStore().folders()) {
        const QByteArray path = PathText::encoded(folder.path());
        // A folder that is not on disk is left out of the git listing. It gets no entry in the
        // result, which rowWorktrees() reports as read but without a list.
        if (!PathBytes::exists(path))
            continue;
        paths.append(path);
        urls.insert(path, folder.url);
    }
    // The page can be destroyed while the coroutine is suspended. The guard has to be tested
    // before any member is touched, which is why it stands first in the condition after the wait.
    const QPointer<RepositoriesView> self(this);
    auto listing = LinkedWorktree::listAll(paths, listingWidth);
    const auto listed = co_await std::move(listing);
    // A pass that a newer one replaced leaves the worktrees to the newer one.
    if (!self || pass != m_readPass)
        co_return;
    QHash<QUrl, QList<LinkedWorktree>> read;
    for (auto it = listed.constBegin(); it != listed.constEnd(); ++it) {
        // A listing that came back without a value adds no entry, so it stays distinct from a
        // repository whose list is empty.
        if (it.value())
            read.insert(urls.value(it.key()), *it.value());
    }
    // Raised before setWorktrees(), so the count already includes this pass when worktreesChanged
    // goes out.
    ++m_storedPasses;
    setWorktrees(std::move(read));
    // Taking the flag clears it, so one press of Refresh forces one ticket refresh. An outdated
    // pass returns before this line and leaves the flag to the pass that replaced it.
    const bool force = std::exchange(m_reloadsTickets, false);
    co_await refreshTickets(force);
}

QCoro::Task<> RepositoriesView::refreshTickets(bool force)
{
    // Nothing is lost by leaving here: loadWorktrees() calls this method again once it has stored
    // its result.
    if (!m_worktrees)
        co_return;
    QList<LinkedWorktree> joined;
    for (const LocalFolder &folder : m_stores.app.folderStore().folders()) {
        // Folded repositories are left out, so their tickets are not requested until they are
        // unfolded. An unfolded one without an entry adds an empty list.
        if (m_expanded.contains(folder.url))
            joined += m_worktrees->value(folder.url);
    }
    if (joined.isEmpty())
        co_return;
    co_await m_stores.tickets.refresh(joined, currentJira(), force);
}

// Reads a single repository again and leaves the others as they are. The folder is taken by value
// because the coroutine needs it after the wait, when a caller's object may be gone.
QCoro::Task<> RepositoriesView::reloadWorktrees(LocalFolder repository)
{
    if (!m_worktrees)
        co_return;
    const QPointer<RepositoriesView> self(this);
    auto listing = LinkedWorktree::list(PathText::encoded(repository.path()));
    const std::optional<QList<LinkedWorktree>> listed = co_await std::move(listing);
    // The worktrees are checked a second time because a full reading may have begun during the
    // wait; that one covers this repository as well.
    if (!self || !m_worktrees)
        co_return;
    // The copy is taken after the wait, so that results stored in the meantime for other
    // repositories are kept.
    QHash<QUrl, QList<LinkedWorktree>> worktrees = *m_worktrees;
    if (listed)
        worktrees.insert(repository.url, *listed);
    else
        worktrees.remove(repository.url);
    setWorktrees(std::move(worktrees));
}

#include "moc_RepositoriesView.cpp"
