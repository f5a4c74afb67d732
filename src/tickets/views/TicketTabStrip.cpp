#include "tickets/views/TicketTabStrip.h"

#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "widgets/AgentRow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace {

constexpr qreal glyphSide = 18;
constexpr qreal glyphSize = 9;
constexpr qreal stoppedMarkOpacity = 0.6;

// The bottom bar of an open tab and the hairline on its trailing edge.
void paintTabEdges(QPainter &painter, const QRect &rect, bool open)
{
    const ChromeColors<QColor> &chrome = currentChrome();
    if (open)
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 2), chrome.accent);
    painter.fillRect(QRectF(rect.right(), rect.top(), 1, rect.height()), chrome.hairlineSoft);
}

// The new agent's tab: it stands for the open tab while the user chooses the agent, so it always
// looks like one.
class NewAgentTab : public QWidget
{
public:
    NewAgentTab(TicketPageState &page, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("newAgentTab"));
        setFixedHeight(TicketTabStrip::stripHeight);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 8, 0);
        row->setSpacing(7);
        row->addWidget(new SymbolMark(QStringLiteral("plus"), 10, &ChromeColors<QColor>::accent, this), 0, Qt::AlignVCenter);
        auto *title = new ThemedLabel(QStringLiteral("New agent"), MireloFont::ui(13, QFont::Medium), &ChromeColors<QColor>::ink,
                                      false, this);
        row->addWidget(title, 0, Qt::AlignVCenter);
        auto *cancel = new TabCloseGlyph(QStringLiteral("Cancel the new agent"), this);
        cancel->setObjectName(QStringLiteral("cancelNewAgent"));
        connect(cancel, &QAbstractButton::clicked, this, [&page] { page.cancelAdd(); });
        row->addWidget(cancel, 0, Qt::AlignVCenter);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), currentChrome().surface);
        paintTabEdges(painter, rect(), true);
    }
};

} // namespace

// Close glyph

TabCloseGlyph::TabCloseGlyph(const QString &tip, QWidget *parent)
    : QAbstractButton(parent)
{
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(sizeHint());
}

QSize TabCloseGlyph::sizeHint() const
{
    return QSize(int(glyphSide), int(glyphSide));
}

void TabCloseGlyph::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF glyph((width() - glyphSize) / 2, (height() - glyphSize) / 2, glyphSize, glyphSize);
    paintSymbol(painter, QStringLiteral("xmark"), glyph, palette().color(QPalette::WindowText));
}

// Tab

TicketTab::TicketTab(TicketSession &session, QString title, bool open, QWidget *parent)
    : QAbstractButton(parent)
    , m_session(&session)
    , m_open(open)
{
    setObjectName(QStringLiteral("ticketTab"));
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    setChecked(open);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(TicketTabStrip::stripHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(7);
    m_mark = agentMark(agentKindRawValue(session.kind()), 14, this);
    m_fade = new QGraphicsOpacityEffect(m_mark);
    m_mark->setGraphicsEffect(m_fade);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_title = new ThemedLabel(title, MireloFont::ui(13, open ? QFont::Medium : QFont::Normal), &ChromeColors<QColor>::ink2,
                              false, this);
    m_title->setTextFormat(Qt::PlainText);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    m_dot = new AgentStatusDot(session.conversation(), false, this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    // The label area ends 4 points after its last part; the close button and 8 points follow.
    row->addSpacing(4 - row->spacing());
    m_close = new TabCloseGlyph(QStringLiteral("Close %1").arg(title), this);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    for (QWidget *part : {static_cast<QWidget *>(m_mark), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_dot)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&session, &TicketSession::runnerChanged, this, &TicketTab::follow);
    connect(&session, &TicketSession::startingChanged, this, &TicketTab::follow);
    followTheme(this, [this] { follow(); });
    follow();
}

bool TicketTab::isStopped(const TicketSession &session)
{
    return !session.isRunning() && !session.isStarting();
}

bool TicketTab::isDrivenLocally(const TicketSession &session)
{
    return !session.remote() && agentKindHasServer(session.kind());
}

bool TicketTab::stopped() const
{
    return m_session && isStopped(*m_session);
}

bool TicketTab::closeShown() const
{
    return m_open || m_hovering;
}

bool TicketTab::dotShown() const
{
    return !m_dot->isHidden();
}

qreal TicketTab::markOpacity() const
{
    return m_fade->opacity();
}

QColor TicketTab::titleColour() const
{
    return m_title->palette().color(QPalette::WindowText);
}

QSize TicketTab::sizeHint() const
{
    return QSize(layout()->sizeHint().width(), TicketTabStrip::stripHeight);
}

void TicketTab::follow()
{
    if (!m_session)
        return;
    const bool stopped = isStopped(*m_session);
    m_fade->setOpacity(stopped ? stoppedMarkOpacity : 1.0);
    m_title->setColourRole(m_open ? &ChromeColors<QColor>::ink : stopped ? &ChromeColors<QColor>::muted : &ChromeColors<QColor>::ink2);
    m_dot->setVisible(m_session->isRunning() && isDrivenLocally(*m_session));
    // Invisible rather than hidden, so the tab keeps its width when the pointer comes and goes.
    QPalette colours = m_close->palette();
    colours.setColor(QPalette::WindowText, closeShown() ? currentChrome().ink : Qt::transparent);
    m_close->setPalette(colours);
    m_close->update();
    update();
}

void TicketTab::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    if (m_open)
        painter.fillRect(rect(), chrome.surface);
    else if (m_hovering)
        painter.fillRect(rect(), chrome.hover);
    paintTabEdges(painter, rect(), m_open);
}

void TicketTab::enterEvent(QEnterEvent *event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    follow();
}

void TicketTab::leaveEvent(QEvent *event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    follow();
}

// Strip

TicketTabStrip::TicketTabStrip(TicketPageState &page, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("ticketTabStrip"));
    setFixedHeight(stripHeight);
    m_row->setContentsMargins(4, 0, 0, 0);
    m_row->setSpacing(0);
    for (auto signal : {&TicketTabs::ticketSessionsChanged, &TicketTabs::openTabsChanged, &TicketTabs::addingAgentChanged})
        connect(&page.tabs(), signal, this, &TicketTabStrip::rebuild);
    followTheme(this);
    rebuild();
}

QList<TicketTab *> TicketTabStrip::tabs() const
{
    QList<TicketTab *> found;
    for (int i = 0; i < m_row->count(); ++i) {
        if (auto *tab = qobject_cast<TicketTab *>(m_row->itemAt(i)->widget()))
            found.append(tab);
    }
    return found;
}

void TicketTabStrip::rebuild()
{
    while (QLayoutItem *item = m_row->takeAt(0)) {
        if (QWidget *widget = item->widget())
            retireWidget(widget);
        delete item;
    }
    const TicketSession *open = m_page.currentSession();
    for (TicketSession *session : m_page.sessions()) {
        const QString title = m_page.tabs().ticketSessionTitle(session);
        auto *tab = new TicketTab(*session, title, session == open, this);
        const QPointer<TicketSession> target(session);
        connect(tab, &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.selectSession(target);
        });
        connect(tab->closeButton(), &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.closeTab(target);
        });
        m_row->addWidget(tab);
    }
    if (open) {
        m_row->addSpacing(5);
        auto *add = new StyledButton(QStringLiteral("Add an agent"), ButtonKind::toolbar, 26, this);
        add->setObjectName(QStringLiteral("addAgent"));
        add->setSymbol(QStringLiteral("plus"));
        add->setToolTip(QStringLiteral("Add an agent to %1").arg(m_page.key()));
        add->setAccessibleName(QStringLiteral("Add an agent"));
        connect(add, &QAbstractButton::clicked, this, [this] { m_page.addAgentTab(); });
        m_row->addWidget(add, 0, Qt::AlignVCenter);
        m_row->addSpacing(5);
    } else {
        m_row->addWidget(new NewAgentTab(m_page, this));
    }
    m_row->addStretch(1);
}

void TicketTabStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    painter.fillRect(rect(), chrome.strip);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), chrome.hairline);
}

#include "moc_TicketTabStrip.cpp"
