#include "tickets/views/TicketContentColumn.h"

#include "agents/views/ConversationView.h"
#include "app/AppStore.h"
#include "core/Paths.h"
#include "tickets/views/RepositoryMatches.h"
#include "tickets/views/TicketChainViews.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketSidebarColumn.h"
#include "tickets/views/TicketStartPanel.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QUrl>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

ThemedLabel *contentText(const QString &text, const QFont &font, ChromeRole role, bool wraps, QWidget *parent)
{
    auto *label = new ThemedLabel(text, font, role, wraps, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

const v1::TicketRepository *selectedMatch(const TicketPageState &page)
{
    const TicketSelection shown = page.current();
    const auto *selected = shown.as<TicketSelection::Repository>();
    if (!selected || !page.found())
        return nullptr;
    for (const v1::TicketRepository &entry : page.found()->repositories()) {
        if (entry.repository().provider() == selected->key.provider
            && QString::fromStdString(entry.repository().id()) == selected->key.repositoryID)
            return &entry;
    }
    return nullptr;
}

// The folder and branch of a selected worktree, with a way to open the folder.
QWidget *worktreePanel(const QString &path, const QString &key, QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("worktreePanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(8);
    column->addWidget(contentText(QFileInfo(path).fileName(), MireloFont::mono(13, QFont::Medium), &ChromeColors<QColor>::ink,
                                false, panel));
    column->addWidget(contentText(QStringLiteral("feature/") + key, MireloFont::medium11(), &ChromeColors<QColor>::muted,
                                false, panel));
    column->addWidget(contentText(Paths::abbreviatedPath(path), MireloFont::regular12(), &ChromeColors<QColor>::muted, true, panel));
    auto *open = new StyledButton(QStringLiteral("Show in Files"), ButtonKind::secondary, 26, panel);
    QObject::connect(open, &QAbstractButton::clicked, panel, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    column->addWidget(open, 0, Qt::AlignLeft);
    column->addStretch(1);
    return panel;
}

// A tab of the strip: the agent's title and a close button; the open tab lies on the surface.
class TabButton : public QAbstractButton
{
public:
    TabButton(const QString &title, bool open, QWidget *parent)
        : QAbstractButton(parent)
        , m_open(open)
    {
        setText(title);
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 4, 4);
        row->setSpacing(6);
        auto *label = contentText(title, MireloFont::ui(12.5, open ? QFont::Medium : QFont::Normal),
                                open ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::muted, false, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        m_close = new StyledButton(QStringLiteral("\u00D7"), ButtonKind::quiet, 20, this);
        row->addWidget(m_close);
        followTheme(this);
    }
    StyledButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        paintBox(painter, QRectF(rect()), 7,
                 BoxLook{.fill = m_open ? chrome.selection : Qt::transparent, .border = m_open ? chrome.hairline : Qt::transparent});
    }

private:
    bool m_open;
    StyledButton *m_close;
};

} // namespace

TicketContentColumn::TicketContentColumn(TicketPageState &page, AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_store(store)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    for (auto signal : {&TicketPageState::detailsChanged, &TicketPageState::foundChanged,
                        &TicketPageState::selectionChanged, &TicketPageState::worktreesChanged})
        connect(&page, signal, this, &TicketContentColumn::follow);
    connect(&page.agents(), &AgentsStore::ticketSessionsChanged, this, &TicketContentColumn::follow);
    // A repository's view shows the matches as loaded; a new answer builds it again.
    connect(&page, &TicketPageState::foundChanged, this, [this] {
        if (m_shown && m_shown->kind == Shown::Kind::repository)
            m_shown.reset();
        follow();
    });
    follow();
}

TicketContentColumn::Shown TicketContentColumn::shown() const
{
    const TicketSelection current = m_page.current();
    if (const v1::TicketRepository *match = selectedMatch(m_page))
        return {Shown::Kind::repository,
                QString::number(match->repository().provider()) + QLatin1Char(':')
                    + QString::fromStdString(match->repository().id())};
    if (const auto *worktree = current.as<TicketSelection::Worktree>(); worktree && m_page.worktrees()) {
        for (const TicketWorktree &found : *m_page.worktrees()) {
            if (found.path == worktree->path)
                return {Shown::Kind::worktree, found.path};
        }
    }
    if (!m_page.sessions().isEmpty())
        return {Shown::Kind::sessions, {}};
    if (m_page.details())
        return {Shown::Kind::startPanel, {}};
    if (m_page.detailsError())
        return {Shown::Kind::error, *m_page.detailsError()};
    return {Shown::Kind::loading, {}};
}

void TicketContentColumn::follow()
{
    const Shown now = shown();
    if (m_shown == now)
        return;
    m_shown = now;
    QWidget *content = build(now);
    if (m_content) {
        delete m_layout->replaceWidget(m_content, content);
        content->show();
        retireWidget(m_content);
    } else {
        m_layout->addWidget(content, 1);
    }
    m_content = content;
}

QWidget *TicketContentColumn::build(const Shown &shown)
{
    switch (shown.kind) {
    case Shown::Kind::repository:
        return new RepositoryMatches(m_store, *selectedMatch(m_page), this);
    case Shown::Kind::worktree:
        return worktreePanel(shown.identity, m_page.key(), this);
    case Shown::Kind::sessions: {
        auto *area = new QWidget(this);
        auto *column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new TicketTabStrip(m_page, area));
        column->addWidget(new TicketSessionArea(m_page, m_store, area), 1);
        column->addWidget(new TicketChainHost(m_page.agents(), m_page.work(), m_store, m_page.ref(), area));
        return area;
    }
    case Shown::Kind::startPanel: {
        // The chain can be built before the first tab; it runs once the ticket has one.
        auto *area = new QWidget(this);
        auto *column = new QVBoxLayout(area);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new TicketStartPanel(m_page, m_store, false, area), 1);
        column->addWidget(new TicketChainHost(m_page.agents(), m_page.work(), m_store, m_page.ref(), area));
        return area;
    }
    case Shown::Kind::error: {
        auto *holder = new QWidget(this);
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(24, 24, 24, 24);
        column->addStretch(1);
        auto *banner = new ErrorBanner(QStringLiteral("Mirelo cannot read %1").arg(m_page.key()), shown.identity,
                                       QStringLiteral("Try Again"), [this] { m_page.load(true); }, holder);
        banner->setObjectName(QStringLiteral("ticketErrorBanner"));
        column->addWidget(banner, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return holder;
    }
    case Shown::Kind::loading:
        break;
    }
    return new QWidget(this);
}

// Tab strip

TicketTabStrip::TicketTabStrip(TicketPageState &page, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
{
    setObjectName(QStringLiteral("ticketTabStrip"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(4);
    AgentsStore &agents = page.agents();
    for (auto signal : {&AgentsStore::ticketSessionsChanged, &AgentsStore::openTabsChanged, &AgentsStore::addingAgentChanged})
        connect(&agents, signal, this, &TicketTabStrip::rebuild);
    rebuild();
}

void TicketTabStrip::rebuild()
{
    QLayout *row = layout();
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget())
            retireWidget(widget);
        delete item;
    }
    auto *strip = static_cast<QHBoxLayout *>(row);
    const TicketSession *open = m_page.currentSession();
    for (TicketSession *session : m_page.sessions()) {
        auto *tab = new TabButton(m_page.agents().ticketSessionTitle(session), session == open, this);
        tab->setObjectName(QStringLiteral("ticketTab"));
        tab->closeButton()->setToolTip(QStringLiteral("Close %1").arg(m_page.agents().ticketSessionTitle(session)));
        const QPointer<TicketSession> target(session);
        connect(tab, &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.selectSession(target);
        });
        connect(tab->closeButton(), &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.closeTab(target);
        });
        strip->addWidget(tab);
    }
    if (m_page.adding()) {
        auto *tab = new TabButton(QStringLiteral("New agent"), true, this);
        tab->setObjectName(QStringLiteral("newAgentTab"));
        tab->closeButton()->setToolTip(QStringLiteral("Cancel the new agent"));
        connect(tab->closeButton(), &QAbstractButton::clicked, this, [this] { m_page.cancelAdd(); });
        strip->addWidget(tab);
    }
    auto *add = new StyledButton(QStringLiteral("Add an agent to %1").arg(m_page.key()), ButtonKind::toolbar, 26, this);
    add->setObjectName(QStringLiteral("addAgent"));
    add->setSymbol(QStringLiteral("plus"));
    add->setToolTip(QStringLiteral("Add an agent to %1").arg(m_page.key()));
    connect(add, &QAbstractButton::clicked, this, [this] { m_page.addAgentTab(); });
    strip->addWidget(add);
    strip->addStretch(1);
}

// Session area

TicketSessionArea::TicketSessionArea(TicketPageState &page, AppStore &store, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_store(store)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    AgentsStore &agents = page.agents();
    for (auto signal : {&AgentsStore::ticketSessionsChanged, &AgentsStore::openTabsChanged, &AgentsStore::addingAgentChanged})
        connect(&agents, signal, this, &TicketSessionArea::follow);
    connect(&page, &TicketPageState::detailsChanged, this, &TicketSessionArea::follow);
    follow();
}

void TicketSessionArea::follow()
{
    TicketSession *open = m_page.currentSession();
    std::variant<std::monostate, QString> now;
    if (open)
        now = open->id().toString();
    else if (!m_page.details())
        now = QStringLiteral("empty");
    if (m_shown == now)
        return;
    m_shown = now;
    QWidget *content = nullptr;
    if (open)
        content = new TicketSessionPane(m_page, *open, this);
    else if (m_page.details())
        content = new TicketStartPanel(m_page, m_store, true, this);
    else
        content = new QWidget(this);
    if (m_content) {
        delete m_layout->replaceWidget(m_content, content);
        content->show();
        retireWidget(m_content);
    } else {
        m_layout->addWidget(content);
    }
    m_content = content;
}

// Session pane

TicketSessionPane::TicketSessionPane(TicketPageState &page, TicketSession &session, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_session(session)
{
    setObjectName(QStringLiteral("ticketSessionPane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_reason = contentText(QString(), MireloFont::regular12(), &ChromeColors<QColor>::danger, true, this);
    m_reason->setObjectName(QStringLiteral("draftReason"));
    m_reason->setContentsMargins(16, 8, 16, 8);
    column->addWidget(m_reason);
    m_conversation = new ConversationView(session.conversation(), session.agentName(), page.draft(session.id()), this);
    column->addWidget(m_conversation, 1);
    const QPointer<TicketSession> target(&session);
    connect(m_conversation, &ConversationView::draftChanged, this,
            [this](const QString &text) { m_page.setDraft(m_session.id(), text); });
    connect(m_conversation, &ConversationView::sendRequested, this, [this, target](const QString &text) {
        if (!target)
            return;
        m_page.setDraft(target->id(), QString());
        m_page.send(text, target);
    });
    connect(&page, &TicketPageState::draftsChanged, this, &TicketSessionPane::followDraft);
    followDraft();
}

void TicketSessionPane::followDraft()
{
    const std::optional<QString> reason = m_page.draftReason(m_session.id());
    m_reason->setText(reason.value_or(QString()));
    m_reason->setVisible(reason.has_value());
    const QString draft = m_page.draft(m_session.id());
    if (m_conversation->draft() != draft)
        m_conversation->setDraft(draft);
}
