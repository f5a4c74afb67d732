#include "navigation/SidebarPanel.h"

#include "navigation/AppNavigation.h"
#include "navigation/SidebarRow.h"
#include "navigation/ToolButtons.h"
#include "navigation/WindowServices.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

SidebarPanel::SidebarPanel(SidebarArea area, AppNavigation &navigation, const WindowServices &services,
                           std::function<void()> hide, QWidget *parent)
    : QWidget(parent)
    , m_area(area)
    , m_navigation(navigation)
    , m_services(services)
    , m_list(new QWidget)
{
    setObjectName(QStringLiteral("sidebarPanel"));
    using I = SidebarItem;
    switch (area) {
    case SidebarArea::now:
        break;
    case SidebarArea::work:
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Work Connections"), I{I::WorkConnections{}});
        break;
    case SidebarArea::repositories:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("Add Repositories"), I{I::AddRepositories{}});
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Repositories Settings"), I{I::Repositories{}});
        break;
    case SidebarArea::agents:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("Add Agent"), I{I::AddAgent{}});
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Agent Settings"), I{I::AgentSettings{}});
        break;
    case SidebarArea::knowledge:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("Add a Knowledge Base"), I{I::AddKnowledge{}});
        addHeaderButton(QStringLiteral("gearshape"), QStringLiteral("Knowledge Base Settings"), I{I::Knowledge{}});
        break;
    case SidebarArea::reviews:
        addHeaderButton(QStringLiteral("plus"), QStringLiteral("New Review"), I{I::NewReview{}});
        break;
    }
    auto *hideButton = new SidebarIconButton(QStringLiteral("minus"), QStringLiteral("Hide the panel"));
    connect(hideButton, &QAbstractButton::clicked, this, [hide = std::move(hide)] { hide(); });
    m_headerButtons.append(hideButton);
    m_headerItems.append(std::nullopt);

    auto *accessory = new QWidget;
    auto *buttons = new QHBoxLayout(accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    for (SidebarIconButton *button : m_headerButtons)
        buttons->addWidget(button);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new IslandHeader(title(area), std::nullopt, accessory);
    header->setContentsMargins(8, 0, 6, 0);
    column->addWidget(header);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    auto *list = new QVBoxLayout(m_list);
    list->setContentsMargins(6, 0, 6, 10);
    list->setSpacing(1);
    fillList(list);
    list->addStretch(1);
    scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    connect(&m_navigation, &AppNavigation::selectionChanged, this, &SidebarPanel::followSelection);
    followSelection();
    followTheme(this);
}

QList<SidebarRow *> SidebarPanel::rows() const
{
    return m_list->findChildren<SidebarRow *>();
}

void SidebarPanel::addHeaderButton(const QString &symbol, const QString &help, SidebarItem item)
{
    auto *button = new SidebarIconButton(symbol, help);
    button->setCheckable(true);
    connect(button, &QAbstractButton::clicked, this, [this, item] {
        m_navigation.setSelection(item);
        followSelection();
    });
    m_headerButtons.append(button);
    m_headerItems.append(item);
}

void SidebarPanel::fillList(QVBoxLayout *list)
{
    auto symbolRow = [this](SidebarRow *row, const QString &symbol, const QString &text) {
        row->addContent(new SymbolView(symbol, 11, 14, [] { return currentChrome().muted; }));
        row->addContent(new ThemedLabel(text, MireloFont::ui(13), &ChromeColors<QColor>::ink, false), 1);
        return row;
    };
    using I = SidebarItem;
    switch (m_area) {
    case SidebarArea::now:
        // Ticket sessions, agent sessions, open reviews and reviews in progress come from stores this
        // build does not hold yet, so the list is empty.
        list->addWidget(new SidebarNote(
            QStringLiteral("Nothing runs now. The sessions of tickets and agents, and the open reviews, show here.")));
        break;
    case SidebarArea::work:
        list->addWidget(new SidebarNote(QStringLiteral("The work connections and pinned tickets show here.")));
        break;
    case SidebarArea::repositories:
        list->addWidget(new SidebarNote(QStringLiteral("No repositories yet. Click + to add the repositories of this Mac.")));
        break;
    case SidebarArea::agents:
        list->addWidget(new SidebarNote(QStringLiteral("The agent sessions and the agents of this Mac show here.")));
        break;
    case SidebarArea::knowledge:
        list->addWidget(new SidebarNote(QStringLiteral("The knowledge bases and pinned pages show here.")));
        break;
    case SidebarArea::reviews: {
        list->addWidget(symbolRow(new SidebarRow(m_navigation, I{I::AllReviews{}}, 28, 0, false),
                                  QStringLiteral("list.bullet"), QStringLiteral("All reviews")));
        SidebarRow *example = symbolRow(new SidebarRow(m_navigation, std::nullopt, 28, 0, false,
                                                       [this] { m_services.openExampleReview(); }),
                                        QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Example review"));
        example->setEnabled(bool(m_services.openExampleReview));
        list->addWidget(example);
        break;
    }
    }
}

void SidebarPanel::followSelection()
{
    for (qsizetype i = 0; i < m_headerButtons.size(); ++i) {
        const bool on = m_headerItems[i] && m_navigation.selection() == m_headerItems[i];
        m_headerButtons[i]->setOn(on);
        m_headerButtons[i]->setChecked(on);
    }
}

void SidebarPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, QRectF(rect()), 10, {.fill = currentChrome().surface});
}
