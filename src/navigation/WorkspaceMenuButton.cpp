#include "navigation/WorkspaceMenuButton.h"

#include "shell/AppNavigation.h"
#include "shell/Popover.h"
#include "shell/SidebarRow.h"
#include "ui/MireloFont.h"
#include "ui/SmallControls.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <array>
#include <QPainter>
#include <QVBoxLayout>

WorkspaceMenuButton::WorkspaceMenuButton(AppNavigation &navigation, QWidget *parent)
    : ToolButton(QStringLiteral("person.2"), 32, 15.6, 8, parent)
    , m_navigation(navigation)
{
    setObjectName(QStringLiteral("workspaceMenuButton"));
    setCheckable(true);
    setToolTip(QStringLiteral("Workspace: Members, Repository Access and Connections"));
    connect(this, &QAbstractButton::clicked, this, &WorkspaceMenuButton::toggle);
    connect(&m_navigation, &AppNavigation::selectionChanged, this, &WorkspaceMenuButton::followState);
    followState();
}

void WorkspaceMenuButton::setActionRequired(bool required)
{
    m_actionRequired = required;
    // The dot, the label and the badge of an open menu change together.
    if (m_badge)
        m_badge->setVisible(required);
    followState();
}

void WorkspaceMenuButton::paintOverlay(QPainter &painter)
{
    if (!m_actionRequired)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(currentChrome().accent);
    painter.drawEllipse(QRectF(32 - 4 - 7, 4, 7, 7));
    painter.restore();
}

void WorkspaceMenuButton::toggle()
{
    if (isOpen())
        m_popover->close();
    else
        open();
    followState();
}

void WorkspaceMenuButton::open()
{
    m_popover = new Popover(280, this);
    m_popover->setObjectName(QStringLiteral("workspaceMenu"));
    m_popover->setAttribute(Qt::WA_DeleteOnClose);
    m_rows.clear();
    struct Entry
    {
        SidebarItem item;
        QString symbol;
        QString text;
    };
    const std::array<Entry, 3> entries{{
        {SidebarItem{SidebarItem::Members{}}, QStringLiteral("person.2"), QStringLiteral("Members")},
        {SidebarItem{SidebarItem::Access{}}, QStringLiteral("lock"), QStringLiteral("Repository Access")},
        {SidebarItem{SidebarItem::Connections{}}, QStringLiteral("link"), QStringLiteral("Connections")},
    }};
    for (const Entry &entry : entries) {
        auto *row = new SidebarRow(m_navigation, entry.item, 28, 0, false, [this, item = entry.item] { choose(item); });
        row->addContent(new SymbolView(entry.symbol, 11, 14, [] { return currentChrome().muted; }));
        row->addContent(new ThemedLabel(entry.text, MireloFont::ui(13), &ChromeColors<QColor>::ink, false));
        row->content()->addStretch(1);
        if (entry.item.is<SidebarItem::Connections>()) {
            m_badge = new ActionBadge(QStringLiteral("Action required"));
            row->addContent(m_badge);
            m_badge->setVisible(m_actionRequired);
        }
        m_popover->content()->addWidget(row);
        m_rows.append(row);
    }
    connect(m_popover, &Popover::closed, this, [this] {
        m_rows.clear();
        // The popover is being closed and is still this button's; it is forgotten once gone.
        QMetaObject::invokeMethod(this, &WorkspaceMenuButton::followState, Qt::QueuedConnection);
    });
    m_popover->openBeside(this);
}

void WorkspaceMenuButton::choose(const SidebarItem &item)
{
    m_navigation.setSelection(item);
    if (m_popover)
        m_popover->close();
}

void WorkspaceMenuButton::followState()
{
    const std::optional<SidebarItem> &selection = m_navigation.selection();
    const bool pageOfWorkspace = selection && (selection->is<SidebarItem::Members>() ||
                                               selection->is<SidebarItem::Access>() ||
                                               selection->is<SidebarItem::Connections>());
    setOn(isOpen() || pageOfWorkspace);
    setChecked(isOn());
    setAccessibleName(m_actionRequired ? QStringLiteral("Workspace, a connection needs action")
                                       : QStringLiteral("Workspace"));
    update();
}

bool WorkspaceMenuButton::isOpen() const
{
    return m_popover && m_popover->isVisible();
}

#include "moc_WorkspaceMenuButton.cpp"
