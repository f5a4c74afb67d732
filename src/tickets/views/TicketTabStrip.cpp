/*
 * Builds and paints the row of agent tabs and keeps it in step with the page. The strip does not
 * patch its row: a change of the ticket's sessions, the open tabs or the pending new agent throws
 * the old tabs away and makes new ones from the page. Between two rebuilds a tab follows its own
 * session's signals, the theme and the pointer, which all lead to one refresh of its mark, title,
 * dot and cross. Clicks are passed to the page and change nothing here by themselves. Widths
 * travel upwards from the title through the tab and the scrolling row to the strip, so titles
 * shorten before the row scrolls.
 */
#include "tickets/views/TicketTabStrip.h"

#include "agents/store/TicketTabs.h"
#include "tickets/TicketSession.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "ui/Buttons.h"
#include "ui/ChoiceButtons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/SidewaysScrollArea.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "agents/widgets/AgentRow.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

constexpr qreal glyphSide = 18;
constexpr qreal glyphSize = 9;
constexpr qreal stoppedMarkOpacity = 0.6;

// The bottom bar of an open tab and the hairline on its trailing edge.
void paintTabEdges(QPainter &painter, const QRect &rect, bool open)
{
    // QRect::bottom() is top + height - 1, so in a 36-point tab the bar starts at 34 and fills the
    // last two rows. right() is likewise the last column inside the tab, not the edge after it.
    const ChromeColors<QColor> &chrome = currentChrome();
    if (open)
        painter.fillRect(QRectF(rect.left(), rect.bottom() - 1, rect.width(), 2), chrome.accent);
    // Drawn after the bar, so the hairline also covers the bar's last column.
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
        // The page is held by reference and has to outlive this tab. With `this` as context the
        // connection ends with the tab.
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

// The row of tabs, which scrolls sideways once even the shortest tabs do not fit. It asks for the
// room its tabs want, so the strip gives it that much before anything else.
class TabRowScroll : public SidewaysScrollArea
{
public:
    explicit TabRowScroll(QWidget *parent)
        : SidewaysScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A resizable area gives its widget the viewport's width, but not less than the widget's
        // minimum. Three tabs that want 180 points and need at least 100 share a viewport of 400;
        // at 250 the row stays 300 wide and 50 points scroll.
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(TicketTabStrip::stripHeight);
        viewport()->setAutoFillBackground(false);
    }

    // The width is the full wish of the row, with no title shortened. It is 0 until setWidget has
    // run.
    QSize sizeHint() const override
    {
        return QSize(widget() ? widget()->sizeHint().width() : 0, TicketTabStrip::stripHeight);
    }
    // A least width of 0 lets the strip's layout take room from the tabs alone, so what stands
    // after them keeps its place in a narrow strip.
    QSize minimumSizeHint() const override { return QSize(0, TicketTabStrip::stripHeight); }

    // A tab's width changes after the row was laid out (its font is applied once it shows): the strip asks
    // the row again, which a scroll area does not do by itself for what it holds.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // QScrollArea::setWidget makes the area an event filter of its widget, which is how the
        // row's layout requests get here without a call to install it. The event still goes on to
        // the base class.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return SidewaysScrollArea::eventFilter(watched, event);
    }
};

} // namespace

// A tab's title: the whole title while the strip has room, else shortened with an ellipsis, never
// below the first few letters.
class TicketTabTitle : public ThemedLabel
{
public:
    using ThemedLabel::ThemedLabel;

    // Depends on the width at the moment of the call. Painting and TicketTab::shownTitle both use
    // it, so the reported title is the one drawn.
    QString shownText() const { return fontMetrics().elidedText(text(), Qt::ElideRight, width()); }

    QSize minimumSizeHint() const override
    {
        // A title shorter than the cut would grow by its ellipsis: "Bug" gives "Bug…", which is
        // wider than "Bug", so the smaller of the two widths counts. "Fix login page" may shrink
        // to "Fix lo…". The result gets one point of slack over the measured width.
        const QString shortest = text().left(shortestLetters) + QStringLiteral("\u2026");
        const int least = std::min(fontMetrics().horizontalAdvance(shortest), fontMetrics().horizontalAdvance(text()));
        return QSize(least + 1, ThemedLabel::minimumSizeHint().height());
    }

protected:
    // Takes the place of QLabel's own painting, which would cut off a text that does not fit
    // instead of ending it with an ellipsis.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    static constexpr int shortestLetters = 6;
};

// Close glyph

TabCloseGlyph::TabCloseGlyph(const QString &tip, QWidget *parent)
    : QAbstractButton(parent)
{
    setToolTip(tip);
    setAccessibleName(tip);
    setCursor(Qt::PointingHandCursor);
    // A click on the cross leaves the keyboard focus where it was, and Tab does not stop here.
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
    // Centres the cross in the button: (18 - 9) / 2 leaves 4.5 points on each side.
    const QRectF glyph((width() - glyphSize) / 2, (height() - glyphSize) / 2, glyphSize, glyphSize);
    // The colour comes from the button's palette, so TicketTab::follow can make the cross vanish
    // by setting a transparent one.
    paintSymbol(painter, QStringLiteral("xmark"), glyph, palette().color(QPalette::WindowText));
}

// Tab

TicketTab::TicketTab(TicketSession &session, QString title, bool open, QWidget *parent)
    : QAbstractButton(parent)
    , m_session(&session)
    , m_open(open)
{
    pressChoiceButtonsOfClass(QLatin1StringView("TicketTab"));
    setObjectName(QStringLiteral("ticketTab"));
    setText(title);
    setAccessibleName(title);
    setCheckable(true);
    // The open state is fixed for the life of the tab. When another session opens,
    // TicketTabStrip::rebuild makes new tabs instead of switching this one.
    setChecked(open);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(TicketTabStrip::stripHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 0, 0);
    row->setSpacing(7);
    m_mark = agentMark(agentKindRawValue(session.kind()), 14, this);
    m_fade = new QGraphicsOpacityEffect(m_mark);
    // The mark takes ownership of the effect; m_fade only stays as a way to set and read its
    // opacity.
    m_mark->setGraphicsEffect(m_fade);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_title = new TicketTabTitle(title, MireloFont::ui(13, open ? QFont::Medium : QFont::Normal), &ChromeColors<QColor>::ink2,
                                 false, this);
    // The title is painted letter by letter as it stands, so it has to be measured the same way.
    // With automatic rich text, a title that holds markup would be measured as formatted text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The stretch gives the title the tab's spare width, and it is the title that shortens when
    // the tab gets narrower.
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    m_dot = new AgentStatusDot(session.conversation(), false, this);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    // The label area ends 4 points after its last part; the close button and 8 points follow.
    row->addSpacing(4 - row->spacing());
    m_close = new TabCloseGlyph(QStringLiteral("Close %1").arg(title), this);
    row->addWidget(m_close, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // The mouse passes through these parts to the tab, so a click on them opens it. The close
    // button is left out, since it has to take its own clicks.
    for (QWidget *part : {static_cast<QWidget *>(m_mark), static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_dot)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&session, &TicketSession::runnerChanged, this, &TicketTab::follow);
    connect(&session, &TicketSession::startingChanged, this, &TicketTab::follow);
    followTheme(this, [this] { follow(); });
    // The signals tell only of later changes, so the first look is set here.
    follow();
}

// A session that is still starting does not count as stopped, so its mark is not faded while the
// agent comes up.
bool TicketTab::isStopped(const TicketSession &session)
{
    return !session.isRunning() && !session.isStarting();
}

bool TicketTab::isDrivenLocally(const TicketSession &session)
{
    return !session.remote() && agentKindHasServer(session.kind());
}

// False as well once the session is gone, since nothing is left to ask.
bool TicketTab::stopped() const
{
    return m_session && isStopped(*m_session);
}

bool TicketTab::closeShown() const
{
    return m_open || m_hovering;
}

// Asks for the dot's own flag. isVisible() would also be false whenever the tab or a parent of it
// is not on screen.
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

QSize TicketTab::minimumSizeHint() const
{
    // The layout's minimum contains the shortest form of the title. This is the figure at which
    // the row stops shrinking and starts to scroll.
    return QSize(layout()->minimumSize().width(), TicketTabStrip::stripHeight);
}

QString TicketTab::shownTitle() const
{
    return m_title->shownText();
}

// The one place that sets the state-dependent look. It can be called at any time, as it derives
// everything anew from the session, m_open and m_hovering; without a session the last look stays.
void TicketTab::follow()
{
    if (!m_session)
        return;
    const bool stopped = isStopped(*m_session);
    m_fade->setOpacity(stopped ? stoppedMarkOpacity : 1.0);
    // Open wins over stopped: the open tab of a stopped session has a title in full ink beside a
    // faded mark.
    m_title->setColourRole(m_open ? &ChromeColors<QColor>::ink : stopped ? &ChromeColors<QColor>::muted : &ChromeColors<QColor>::ink2);
    // While an agent is starting the mark is already at full strength, but the dot waits until it
    // runs. Remote sessions show no dot.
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
    // Set before follow, which reads it through closeShown.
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
    , m_scroll(new TabRowScroll(this))
    , m_row(new QHBoxLayout)
{
    setObjectName(QStringLiteral("ticketTabStrip"));
    setFixedHeight(stripHeight);
    auto *strip = new QHBoxLayout(this);
    strip->setContentsMargins(4, 0, 0, 0);
    strip->setSpacing(0);
    m_scroll->setObjectName(QStringLiteral("ticketTabRow"));
    auto *tabs = new QWidget;
    tabs->setAutoFillBackground(false);
    // m_row was made without a parent and goes to this widget, which setWidget then hands to the
    // scroll area. The layout is set first, as QScrollArea expects of the widget it is given.
    tabs->setLayout(m_row);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_scroll->setWidget(tabs);
    strip->addWidget(m_scroll);
    m_end = new QHBoxLayout;
    m_end->setContentsMargins(0, 0, 0, 0);
    m_end->setSpacing(0);
    strip->addLayout(m_end);
    // Takes the spare width of a wide strip, so the row keeps to its hint and the add button
    // stands right after the last tab.
    strip->addStretch(1);
    // One change may send several of these signals. Rebuilding twice does no harm, because rebuild
    // empties both rows first.
    for (auto signal : {&TicketTabs::ticketSessionsChanged, &TicketTabs::openTabsChanged, &TicketTabs::addingAgentChanged})
        connect(&page.tabs(), signal, this, &TicketTabStrip::rebuild);
    followTheme(this);
    rebuild();
}

QSize TicketTabStrip::minimumSizeHint() const
{
    return QSize(layout()->minimumSize().width(), stripHeight);
}

QList<TicketTab *> TicketTabStrip::tabs() const
{
    QList<TicketTab *> found;
    for (int i = 0; i < m_row->count(); ++i) {
        // The stretch at the row's end has no widget; the cast of null gives null and skips it.
        if (auto *tab = qobject_cast<TicketTab *>(m_row->itemAt(i)->widget()))
            found.append(tab);
    }
    return found;
}

// Replaces the tabs and what follows them in one go. Pointers from tabs() are of no use after it.
void TicketTabStrip::rebuild()
{
    for (QHBoxLayout *row : {m_row, m_end}) {
        // takeAt hands over the layout item but not its widget, which would stay a visible child
        // if it were not retired. Spacings and stretches have no widget, so their item is all
        // there is to delete.
        while (QLayoutItem *item = row->takeAt(0)) {
            if (QWidget *widget = item->widget())
                retireWidget(widget);
            delete item;
        }
    }
    TicketTab *openTab = nullptr;
    // Null means that no session's tab is open; then the new agent's tab stands in for it below.
    const TicketSession *open = m_page.currentSession();
    for (TicketSession *session : m_page.sessions()) {
        const QString title = m_page.tabs().ticketSessionTitle(session);
        auto *tab = new TicketTab(*session, title, session == open, this);
        // A tab can outlast its session until the next rebuild, so the clicks check the guarded
        // pointer before they call the page.
        const QPointer<TicketSession> target(session);
        connect(tab, &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.selectSession(target);
        });
        connect(tab->closeButton(), &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.closeTab(target);
        });
        // The layout moves the tab from the strip, its first parent, to the widget inside the
        // scroll area.
        m_row->addWidget(tab);
        if (session == open)
            openTab = tab;
    }
    // The add button and the new agent's tab stay in view after the tabs, however far these scroll.
    if (open) {
        m_end->addSpacing(5);
        auto *add = new StyledButton(QStringLiteral("Add an agent"), ButtonKind::toolbar, 26, this);
        add->setObjectName(QStringLiteral("addAgent"));
        add->setSymbol(QStringLiteral("plus"));
        add->setToolTip(QStringLiteral("Add an agent to %1").arg(m_page.key()));
        add->setAccessibleName(QStringLiteral("Add an agent"));
        connect(add, &QAbstractButton::clicked, this, [this] { m_page.addAgentTab(); });
        m_end->addWidget(add, 0, Qt::AlignVCenter);
        m_end->addSpacing(5);
    } else {
        m_end->addWidget(new NewAgentTab(m_page, this));
    }
    // The loop above removed the former stretch together with the tabs, so it is added again for
    // the new row.
    m_row->addStretch(1);
    m_scroll->updateGeometry();
    // The open tab comes into view once the new row has its geometry.
    if (openTab) {
        // Another rebuild may retire this tab before the timer fires, hence the guarded pointer.
        // The scroll area as context drops the call if the strip goes first.
        const QPointer<TicketTab> shown(openTab);
        QTimer::singleShot(0, m_scroll, [scroll = m_scroll, shown] {
            if (shown)
                scroll->ensureWidgetVisible(shown, 0, 0);
        });
    }
}

// A parent paints before its children, so the tabs lie over this ground and its bottom line.
void TicketTabStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const ChromeColors<QColor> &chrome = currentChrome();
    painter.fillRect(rect(), chrome.strip);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), chrome.hairline);
}

#include "moc_TicketTabStrip.cpp"
