/*
 * Builds the sidebar rows from the connection, vault and pin stores, and corrects pins and
 * selection when a source goes. The section updates no row in place: the store signals it connects
 * all lead to rebuild(), which empties the layout and reads the stores again. A connection or
 * vault row is followed by the holder pinList() makes, filled by pinRow(). KnowledgePinsUpkeep
 * draws nothing; it hears of source changes by itself and writes to the pins store and the
 * navigation, whose signals the section follows.
 */
#include "knowledge/views/KnowledgeSection.h"

#include "api/schema/ConnectionLabels.h"
#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "knowledge/KnowledgePins.h"
#include "knowledge/VaultStore.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "shell/AppNavigation.h"
#include "shell/SidebarRow.h"
#include "ui/Boxes.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace v1 = mirelo::v1;

KnowledgeSection::KnowledgeSection(KnowledgeStores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_rows(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("knowledgeSection"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(1);
    connect(&m_stores.connections, &ConnectionsStore::knowledgeChanged, this, &KnowledgeSection::rebuild);
    connect(&m_stores.vaults, &VaultStore::vaultsChanged, this, &KnowledgeSection::rebuild);
    connect(&m_stores.vaults, &VaultStore::additionChanged, this, &KnowledgeSection::rebuild);
    connect(&m_stores.pins, &KnowledgePinsStore::savedChanged, this, &KnowledgeSection::rebuild);
    // A pin row stands for the page at whatever anchor it is shown, and a vault stands out while the
    // add page shows it: both follow the selection.
    connect(&m_stores.navigation, &AppNavigation::selectionChanged, this, &KnowledgeSection::rebuild);
    rebuild();
}

void KnowledgeSection::rebuild()
{
    // The old rows go first, so nothing may keep a pointer to a row beyond one rebuild.
    emptyLayout(m_rows);
    const std::vector<v1::Connection> connections = m_stores.connections.knowledgeConnections();
    const QList<KnowledgeVault> &vaults = m_stores.vaults.vaults();
    for (const v1::Connection &connection : connections) {
        const QString id = QString::fromStdString(connection.id());
        auto *row = new SidebarRow(m_stores.navigation, SidebarItem{SidebarItem::KnowledgeConnection{id}}, 28, 0, false);
        row->setObjectName(QStringLiteral("knowledgeConnectionRow"));
        row->addContent(providerMark(connection.provider(), 15));
        row->addContent(new ElidedLabel(connectionTitle(connection), MireloFont::ui(13), &ChromeColors<QColor>::ink,
                                        Qt::ElideRight),
                        1);
        // The badge comes after the title, which takes the stretch of 1, so a long title is elided
        // and the badge keeps its width.
        if (ConnectionLabels::needsAttention(connection))
            row->addContent(new ActionBadge(QStringLiteral("Action required")));
        row->setToolTip(QString::fromStdString(connection.account()));
        m_rows->addWidget(row);
        m_rows->addWidget(pinList(m_stores.pins.pinsOfSource(KnowledgeSource::ofConnection(id))));
    }
    const std::optional<SidebarItem> &selection = m_stores.navigation.selection();
    const std::optional<VaultAddition> &addition = m_stores.vaults.addition();
    for (const KnowledgeVault &vault : vaults) {
        // Three things must hold: something is selected, it is the add page, and the last addition
        // contains this vault. If one addition brought in two folders, both rows are marked; once
        // another page is selected, selectionChanged rebuilds the rows and neither is.
        const bool justAdded = selection && selection->is<SidebarItem::AddKnowledge>() && addition
                               && addition->added.contains(vault);
        auto *row = new SidebarRow(m_stores.navigation, SidebarItem{SidebarItem::KnowledgeVault{vault.url}}, 28, 0, justAdded);
        row->setObjectName(QStringLiteral("knowledgeVaultRow"));
        row->addContent(vaultMark(15));
        // Elided in the middle, so that folder names differing only at their end can still be told
        // apart.
        row->addContent(new ElidedLabel(folderName(vault.url), MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideMiddle), 1);
        // A missing vault keeps its row and its pins, with the chip and the tooltip telling why;
        // it leaves the sidebar only when the store no longer lists it.
        if (vault.isMissing)
            row->addContent(new Chip(QStringLiteral("Missing"), [] { return currentChrome().chips.context; }, false));
        if (justAdded)
            row->addContent(new SymbolMark(QStringLiteral("checkmark"), 9, [] { return currentChrome().chips.ok.foreground; }));
        row->setToolTip(vault.isMissing ? QStringLiteral("This vault was moved or deleted.") : abbreviatedPath(vault.url));
        m_rows->addWidget(row);
        m_rows->addWidget(pinList(m_stores.pins.pinsOfSource(KnowledgeSource::ofVault(vault.url))));
    }
    // One source of either kind is enough to suppress this hint.
    if (connections.empty() && vaults.isEmpty())
        m_rows->addWidget(new SidebarNote(QStringLiteral("No knowledge base yet. Click + to connect one or to add a vault.")));
}

QWidget *KnowledgeSection::pinList(const QList<KnowledgePin> &pins)
{
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("knowledgePins"));
    // No pins, no list and no guide line.
    holder->setVisible(!pins.isEmpty());
    // The caller adds the result to its layout unchecked, so an empty list still returns a widget.
    // It is hidden explicitly, and a layout gives no room to such a widget.
    if (pins.isEmpty())
        return holder;
    auto *line = new QHBoxLayout(holder);
    // 15 pixels of margin, 1 of guide and 6 of spacing put the pin rows 22 pixels in from the
    // section's left edge.
    line->setContentsMargins(15, 0, 0, 0);
    line->setSpacing(6);
    auto *guide = new ThemeFill(&ChromeColors<QColor>::hairline);
    guide->setFixedWidth(1);
    line->addWidget(guide);
    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    for (const KnowledgePin &pin : pins)
        column->addWidget(pinRow(pin));
    line->addLayout(column, 1);
    return holder;
}

QWidget *KnowledgeSection::pinRow(const KnowledgePin &pin)
{
    const std::optional<SidebarItem> &selection = m_stores.navigation.selection();
    // Null when nothing is selected or the selection is not a page. It points into the
    // navigation's own selection, so it must not be used after a selection change.
    const auto *shown = selection ? selection->as<SidebarItem::KnowledgePage>() : nullptr;
    // The page shown at an anchor still counts as this pin's page.
    const bool current = shown && shown->source == pin.source && shown->id == pin.pageID;
    // With page A selected at some heading, its pin row carries that very selection, heading
    // included; the other pins carry their page with no anchor.
    const SidebarItem item = current ? *selection : SidebarItem{SidebarItem::KnowledgePage{pin.source, pin.pageID, std::nullopt}};
    auto *row = new SidebarRow(m_stores.navigation, item, 28, 0, false);
    row->setObjectName(QStringLiteral("knowledgePinRow"));
    row->addContent(new SymbolMark(QStringLiteral("doc.text"), 11, &ChromeColors<QColor>::faint));
    row->addContent(new ElidedLabel(pin.title, MireloFont::ui(13), &ChromeColors<QColor>::ink, Qt::ElideRight), 1);
    row->setToolTip(pin.title);
    const QPointer<KnowledgeSection> self(this);
    // The pin is captured by value, because the selection change in the action can rebuild the
    // section and drop this row before the pin is used again.
    attachContextMenu(row, [self, pin, current](QMenu &menu) {
        QAction *unpin = menu.addAction(QStringLiteral("Unpin"));
        QObject::connect(unpin, &QAction::triggered, &menu, [self, pin, current] {
            if (!self)
                return;
            // The page of a pin that goes is left for its source's own page first.
            if (current)
                self->m_stores.navigation.setSelection(sourceItem(pin.source));
            // Rows are made only for pins the store returned, so toggling one here takes it away.
            self->m_stores.pins.toggle(pin);
        });
    });
    return row;
}

KnowledgePinsUpkeep::KnowledgePinsUpkeep(KnowledgeStores stores, QObject *parent)
    : QObject(parent)
    , m_stores(stores)
{
    // Selection changes are not followed: a selection is checked when the sources change, not when
    // it is made.
    connect(&m_stores.connections, &ConnectionsStore::knowledgeChanged, this, &KnowledgePinsUpkeep::react);
    connect(&m_stores.vaults, &VaultStore::vaultsChanged, this, &KnowledgePinsUpkeep::react);
    // Sources may have gone before this object was made, so one pass runs at once.
    react();
}

void KnowledgePinsUpkeep::react()
{
    const std::optional<QString> workspace = m_stores.connections.knowledgeWorkspaceID();
    const QList<KnowledgeVault> &vaults = m_stores.vaults.vaults();
    // The workspace id goes along with the connections, since an empty list alone cannot tell a
    // workspace without connections from a list not yet at hand.
    m_stores.pins.prune(m_stores.connections.knowledgeConnections(), workspace, vaults);
    const std::optional<KnowledgeSource> source = knowledgeSourceOf(m_stores.navigation.selection());
    if (!source)
        return;
    if (const auto *connection = std::get_if<KnowledgeSource::Connection>(&source->value)) {
        // No judgement while the list of the current workspace is not at hand.
        if (workspace && !m_stores.connections.knowledgeConnection(connection->id))
            m_stores.navigation.setSelection(SidebarItem{SidebarItem::Knowledge{}});
        // Needed even when nothing was changed: the std::get below would throw for a connection.
        return;
    }
    const QUrl &folder = std::get<KnowledgeSource::Vault>(source->value).folder;
    // Vaults are matched by their exact URL. One that is only marked missing is still in the list,
    // so its page stays selected.
    if (std::ranges::none_of(vaults, [&](const KnowledgeVault &vault) { return vault.url == folder; }))
        m_stores.navigation.setSelection(SidebarItem{SidebarItem::Knowledge{}});
}

#include "moc_KnowledgeSection.cpp"
