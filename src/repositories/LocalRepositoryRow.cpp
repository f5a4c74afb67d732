/*
 * Draws one local repository as a line with a checkbox, setup and pin buttons and a worktree
 * indicator, and under it, when expanded, a line for each linked worktree. The holder decides the
 * state: clicks on the checkbox and the disclosure go out as signals, and setSelected(),
 * setExpanded() and setWorktrees() bring the answer back. refresh() brings the top line in step
 * with the stores, the disk and the worktrees, and rebuildWorktreeList() replaces the lines below.
 * Deleting and revealing are only requested by signal, while pinning and opening a ticket go
 * straight to the stores.
 */
#include "repositories/LocalRepositoryRow.h"

#include "app/AppStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "git/WorktreeSetupStore.h"
#include "repositories/RepositoryFolderText.h"
#include "repositories/WorktreeTicketLabel.h"
#include "ui/Boxes.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/Menus.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "work/WorktreeTickets.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Both sizeHint() and paintEvent() measure with this font; if they used different ones, the text
// and chevron would no longer fit the button.
QFont disclosureFont()
{
    return MireloFont::ui(12);
}

// One linked worktree's line; a secondary click on it opens the worktree's menu, not the row's.
class WorktreeLineWidget : public QWidget
{
public:
    // Takes a function and not a finished menu, so the entries are built at the moment of the
    // click and match what the stores hold then.
    WorktreeLineWidget(std::function<QMenu *(QWidget *)> menu)
        : m_menu(std::move(menu))
    {
        setObjectName(QStringLiteral("worktreeLine"));
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = m_menu(this);
        // popup() returns while the menu is still open, so the menu can't be a local object; it
        // deletes itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPos());
        event->accept();
    }

private:
    std::function<QMenu *(QWidget *)> m_menu;
};

QUrl worktreeUrl(const LinkedWorktree &worktree)
{
    return PathBytes::localUrl(worktree.path);
}

} // namespace

RowSymbolButton::RowSymbolButton(qreal symbolSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbolSize(symbolSize)
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    followTheme(this);
}

void RowSymbolButton::setSymbol(const QString &symbol, bool strong)
{
    m_symbol = symbol;
    m_strong = strong;
    update();
}

void RowSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isDown() ? 0.7 : 1);
    // Centres the symbol: at size 12 in the 28-pixel button it starts at (28 − 12) / 2 = 8.
    const QRectF box((width() - m_symbolSize) / 2, (height() - m_symbolSize) / 2, m_symbolSize, m_symbolSize);
    paintSymbol(painter, m_symbol, box, m_strong ? currentChrome().ink : currentChrome().faint);
}

DisclosureButton::DisclosureButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("worktreeDisclosure"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTheme(this);
}

// The chevron is only painted, so the open or closed state is also given as the accessible
// description. The button doesn't follow the row's state by itself; refresh() has to call this
// after a change.
void DisclosureButton::present(const QString &text, bool expanded)
{
    setText(text);
    setAccessibleName(text);
    setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_expanded = expanded;
    updateGeometry();
    update();
}

QSize DisclosureButton::sizeHint() const
{
    const qreal textWidth = QFontMetricsF(disclosureFont()).horizontalAdvance(text());
    // Padding, text, gap, chevron and padding, rounded up so the content isn't cut: a text 70.4
    // wide gives 8 + 70.4 + 6 + 9 + 8 = 101.4, so 102. paintEvent() repeats these numbers and must
    // change with them.
    return {int(std::ceil(8 + textWidth + 6 + 9 + 8)), 26};
}

void DisclosureButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink2 = currentChrome().ink2;
    const qreal textWidth = QFontMetricsF(disclosureFont()).horizontalAdvance(text());
    painter.setFont(disclosureFont());
    painter.setPen(ink2);
    painter.drawText(QRectF(8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const QRectF chevron(8 + textWidth + 6, (height() - 9) / 2.0, 9, 9);
    // The origin moves to the chevron's centre and the rectangle is shifted back around it, so the
    // quarter turn happens in place and the arrow points down. Without the shift it would swing
    // away from its spot.
    painter.translate(chevron.center());
    if (m_expanded)
        painter.rotate(90);
    paintSymbol(painter, QStringLiteral("chevron.right"), chevron.translated(-chevron.center()), ink2);
}

LocalRepositoryRow::LocalRepositoryRow(Stores stores, LocalFolder folder, bool selected, bool expanded,
                                       RowWorktrees worktrees, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_folder(std::move(folder))
    , m_selected(selected)
    , m_expanded(expanded)
    , m_worktrees(std::move(worktrees))
    , m_column(new QVBoxLayout(this))
    , m_checkbox(new QCheckBox)
    , m_missing(new Chip(QStringLiteral("Missing"), [] { return currentChrome().chips.context; }, false))
    , m_setup(new RowSymbolButton(12))
    , m_pin(new RowSymbolButton(12))
    , m_reading(new BusySpinner)
    , m_noWorktrees(new ThemedLabel(QStringLiteral("No worktrees"), MireloFont::ui(12), &ChromeColors<QColor>::muted, false))
    , m_disclosure(new DisclosureButton)
{
    setObjectName(QStringLiteral("localRepositoryRow"));
    const QString name = repositoryName(m_folder.url);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(12, 0, 12, 0);
    top->setSpacing(10);
    m_checkbox->setAccessibleName(QStringLiteral("Select ") + name);
    // Set before the signal is connected, so the starting value isn't reported as a choice by the
    // user.
    m_checkbox->setChecked(m_selected);
    connect(m_checkbox, &QCheckBox::toggled, this, &LocalRepositoryRow::selectedChanged);
    top->addWidget(m_checkbox);
    top->addWidget(new SymbolMark(QStringLiteral("folder"), 13, &ChromeColors<QColor>::muted));
    auto *nameLabel = new ThemedLabel(name, MireloFont::mono(12), &ChromeColors<QColor>::ink, false);
    nameLabel->setObjectName(QStringLiteral("repositoryName"));
    // The name keeps its full width, while the parent path below ignores its own and takes what is
    // left, so a narrow row shortens the path first.
    nameLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    top->addWidget(nameLabel);
    auto *parentText = new ElidedLabel(repositoryParentText(m_folder.url), MireloFont::ui(12), &ChromeColors<QColor>::muted,
                                       Qt::ElideMiddle);
    parentText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(parentText, 1);
    top->addSpacing(8);
    top->addWidget(m_missing);

    m_setup->setAccessibleName(QStringLiteral("Worktree setup of ") + name);
    connect(m_setup, &QAbstractButton::clicked, this, &LocalRepositoryRow::editSetupRequested);
    top->addWidget(m_setup);
    // Only the store changes here; the symbol follows when workspacePinsChanged leads to
    // refresh().
    connect(m_pin, &QAbstractButton::clicked, this, [this] { m_stores.app.folderStore().togglePin(m_folder.url); });
    top->addWidget(m_pin);

    top->addWidget(m_reading);
    m_noWorktrees->setContentsMargins(8, 0, 8, 0);
    top->addWidget(m_noWorktrees);
    // Reports the wanted state and leaves m_expanded alone; the row opens only when setExpanded()
    // is called in return.
    connect(m_disclosure, &QAbstractButton::clicked, this, [this] { emit expandedChanged(!m_expanded); });
    top->addWidget(m_disclosure);

    auto *topLine = new QWidget;
    topLine->setLayout(top);
    topLine->setMinimumHeight(44);
    m_column->addWidget(topLine);

    connect(&m_stores.app.folderStore(), &FolderStore::workspacePinsChanged, this, &LocalRepositoryRow::refresh);
    connect(&m_stores.setups, &WorktreeSetupStore::setupsChanged, this, &LocalRepositoryRow::refresh);
    followTheme(this);
    // Both calls need the widgets in their layouts: refresh() uses setVisible(), which would open
    // a widget without a parent as a window, and the list has to land below the top line.
    refresh();
    rebuildWorktreeList();
}

// Asks the disk on each call and keeps no copy, so a folder that vanished shows as missing from
// the next refresh() on.
bool LocalRepositoryRow::folderExists() const
{
    return PathBytes::exists(PathText::encoded(m_folder.path()));
}

WorktreeIndicator LocalRepositoryRow::indicator() const
{
    return worktreeIndicator(m_worktrees, folderExists());
}

void LocalRepositoryRow::refresh()
{
    const QString name = repositoryName(m_folder.url);
    m_missing->setVisible(!folderExists());

    const bool hasSetup = m_stores.setups.setup(m_folder.url).has_value();
    m_setup->setSymbol(QStringLiteral("wrench.and.screwdriver"), hasSetup);
    m_setup->setToolTip(hasSetup ? QStringLiteral("Change the setup of new worktrees") : QStringLiteral("Set up new worktrees"));
    m_setup->setAccessibleDescription(hasSetup ? QStringLiteral("Set") : QStringLiteral("Not set"));

    const bool pinned = m_stores.app.folderStore().pins().contains(m_folder.path());
    m_pin->setSymbol(pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), pinned);
    m_pin->setToolTip(pinned ? QStringLiteral("Remove from the sidebar") : QStringLiteral("Show in the sidebar"));
    m_pin->setAccessibleName((pinned ? QStringLiteral("Unpin ") : QStringLiteral("Pin ")) + name);

    const WorktreeIndicator shown = indicator();
    m_reading->setVisible(shown == WorktreeIndicator::reading);
    m_noWorktrees->setVisible(shown == WorktreeIndicator::noWorktrees);
    m_disclosure->setVisible(shown == WorktreeIndicator::disclosure);
    // The list is read without a check, so worktreeIndicator() may answer `disclosure` only when
    // the list is set.
    if (shown == WorktreeIndicator::disclosure)
        m_disclosure->present(worktreeCountText(m_worktrees.list->size()), m_expanded);
}

void LocalRepositoryRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // Without the blocker setChecked() would emit toggled and, through it, selectedChanged,
    // sending the holder's own change back to it.
    const QSignalBlocker quiet(m_checkbox);
    m_checkbox->setChecked(selected);
    update();
}

void LocalRepositoryRow::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    refresh();
    rebuildWorktreeList();
}

void LocalRepositoryRow::setWorktrees(RowWorktrees worktrees)
{
    // Equal data leaves the lines alone, so a repeated reading doesn't replace widgets that are in
    // use, such as a line whose menu is open.
    if (m_worktrees == worktrees)
        return;
    m_worktrees = std::move(worktrees);
    refresh();
    rebuildWorktreeList();
}

QList<QWidget *> LocalRepositoryRow::worktreeLines() const
{
    // The name is set by WorktreeLineWidget and tells the lines from the rules between them. A
    // collapsed row has no list and gives an empty result.
    return m_list ? m_list->findChildren<QWidget *>(QStringLiteral("worktreeLine"), Qt::FindDirectChildrenOnly)
                  : QList<QWidget *>();
}

void LocalRepositoryRow::rebuildWorktreeList()
{
    if (m_list) {
        // The list may be rebuilt from a click inside it.
        m_list->hide();
        // Deletion waits for the event loop, which lets a button in the list finish its click.
        // Hiding covers the time until then, and clearing the pointer keeps worktreeLines() from
        // finding the old lines.
        m_list->deleteLater();
        m_list = nullptr;
    }
    // Nothing is built for a collapsed row, for a list that isn't set or for an empty one.
    if (!m_expanded || !m_worktrees.list || m_worktrees.list->isEmpty())
        return;
    m_list = new QWidget;
    auto *lines = new QVBoxLayout(m_list);
    lines->setContentsMargins(51, 0, 12, 10);
    lines->setSpacing(0);
    for (const LinkedWorktree &worktree : *m_worktrees.list) {
        lines->addWidget(new Rule(Qt::Horizontal));
        lines->addWidget(worktreeLine(worktree));
    }
    m_column->addWidget(m_list);
}

QWidget *LocalRepositoryRow::worktreeLine(const LinkedWorktree &worktree)
{
    // The copy matters: `worktree` refers into m_worktrees, which setWorktrees() may replace while
    // the line's functions are still around.
    auto *line = new WorktreeLineWidget([this, worktree](QWidget *parent) { return worktreeMenu(worktree, parent); });
    line->setMinimumHeight(34);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SymbolMark(QStringLiteral("arrow.triangle.branch"), 11, &ChromeColors<QColor>::muted));
    auto *title = new ThemedLabel(worktree.title(), MireloFont::mono(12), &ChromeColors<QColor>::ink, false);
    title->setObjectName(QStringLiteral("worktreeTitle"));
    title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(title);
    auto *folder = new ElidedLabel(Paths::abbreviatedPath(PathBytes::shown(worktree.path)), MireloFont::ui(12), &ChromeColors<QColor>::muted,
                                   Qt::ElideMiddle);
    folder->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(folder, 1);
    layout->addSpacing(8);
    if (worktree.isLocked)
        layout->addWidget(new Chip(QStringLiteral("Locked"), [] { return currentChrome().chips.mixed; }, false));
    if (worktree.isMissing)
        layout->addWidget(new Chip(QStringLiteral("Folder missing"), [] { return currentChrome().chips.none; }, false));
    layout->addWidget(new WorktreeTicketLabel(m_stores.app, m_stores.tickets, worktree));
    auto *remove = new RowSymbolButton(12);
    remove->setObjectName(QStringLiteral("deleteWorktree"));
    remove->setSymbol(QStringLiteral("trash"), false);
    remove->setToolTip(QStringLiteral("Delete this worktree"));
    remove->setAccessibleName(QStringLiteral("Delete the worktree ") + worktree.title());
    connect(remove, &QAbstractButton::clicked, this, [this, worktree] { emit deleteRequested(worktree); });
    layout->addWidget(remove);
    return line;
}

// The caller decides how long the menu lives; contextMenuEvent() has it deleted on close, and
// otherwise it stays until `parent` goes.
QMenu *LocalRepositoryRow::rowMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *reveal = menu->addAction(QStringLiteral("Show in File Manager"), this, [this] { emit revealRequested(m_folder.url); });
    reveal->setEnabled(folderExists());
    menu->addAction(QStringLiteral("Worktree Setup…"), this, &LocalRepositoryRow::editSetupRequested);
    styleMenu(menu);
    return menu;
}

QMenu *LocalRepositoryRow::worktreeMenu(const LinkedWorktree &worktree, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *reveal = menu->addAction(QStringLiteral("Show in File Manager"), this,
                                      [this, url = worktreeUrl(worktree)] { emit revealRequested(url); });
    reveal->setEnabled(!worktree.isMissing);
    // The entry exists only for a worktree with a ticket. Its action holds a finished SidebarItem,
    // so it doesn't depend on the local `ticket` after this method returns.
    if (const std::optional<WorktreeTicket> ticket = m_stores.tickets.ticket(worktree)) {
        menu->addAction(QStringLiteral("Open ") + ticket->key, this,
                        [this, item = SidebarItem{SidebarItem::Ticket{ticket->connection, ticket->key}}] {
                            m_stores.app.selectionStore().setSelection(item);
                        });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Worktree…"), this, [this, worktree] { emit deleteRequested(worktree); });
    styleMenu(menu);
    return menu;
}

void LocalRepositoryRow::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    QColor tint = currentChrome().selection;
    // Halves whatever opacity the theme's colour has, so 0.8 becomes 0.4.
    tint.setAlphaF(tint.alphaF() * 0.5);
    painter.fillRect(rect(), tint);
}

void LocalRepositoryRow::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = rowMenu(this);
    // Each click builds a new menu as a child of the row; without this attribute they would pile
    // up until the row is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

#include "moc_LocalRepositoryRow.cpp"
