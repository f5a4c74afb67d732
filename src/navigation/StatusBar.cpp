/*
 * Paints and assembles the strip from small widgets that are thrown away and made again rather
 * than updated. Each setter of StatusBarView stores its value and calls rebuild() when what the
 * bar shows would differ; the account's two signals lead there too. rebuild() reads the stored
 * state, hangs a fresh row of widgets under one content widget and swaps that in for the old one.
 * The free functions turn state into text, and CrumbTrail alone reacts to width, by hiding crumbs
 * as the bar narrows.
 */
#include "navigation/StatusBar.h"

#include "account/AccountStore.h"
#include "api/ServerError.h"
#include "navigation/ToolButtons.h"
#include "shell/AppNavigation.h"
#include "shell/SidebarRow.h"
#include "ui/ConfirmSheet.h"
#include "ui/FileTypeBadge.h"
#include "ui/FocusRing.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"
#include "navigation/UsageGauges.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <vector>

QStringList statusCrumbs(const std::optional<QString> &workspaceName, std::optional<SidebarArea> area,
                         const std::optional<PageTitle> &page)
{
    // There are at least two crumbs even with nothing known: no workspace, area or page gives
    // "Mirelo" and "Workspace".
    QStringList crumbs{workspaceName.value_or(QStringLiteral("Mirelo")),
                       area ? title(*area) : QStringLiteral("Workspace")};
    if (page)
        crumbs.append(page->title);
    return crumbs;
}

QString sessionsText(const std::vector<SessionActivity> &sessions)
{
    // Waiting outranks running, and only one of them is told: with 2 waiting and 3 running the
    // text is "2 sessions wait for you".
    if (const int waiting = waitingCount(sessions); waiting > 0)
        return waiting == 1 ? QStringLiteral("1 session waits for you")
                            : QStringLiteral("%1 sessions wait for you").arg(waiting);
    if (const int running = runningCount(sessions); running > 0)
        return running == 1 ? QStringLiteral("1 session runs") : QStringLiteral("%1 sessions run").arg(running);
    return {};
}

// The layout is constructed on the button itself, so it becomes the button's layout, and widgets
// added to it become the button's children.
StatusBarButton::StatusBarButton(QWidget *parent)
    : QAbstractButton(parent)
    , m_label(new QHBoxLayout(this))
{
    m_label->setContentsMargins(6, 0, 6, 0);
    m_label->setSpacing(5);
    setFixedHeight(22);
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    followTheme(this);
}

void StatusBarButton::addToLabel(QWidget *widget)
{
    // Without this the label's widgets would be the target of presses made over them, and the
    // button under the text could miss its click.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label->addWidget(widget);
}

void StatusBarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, QRectF(rect()), 5, {.fill = m_hovering ? hoverTint() : QColor(Qt::transparent)});
    paintFocusRing(painter, this, QRectF(rect()), 5);
}

void StatusBarButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void StatusBarButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

ProgressBar *statusMeter(qint64 value, qint64 total, int width)
{
    auto *meter = new ProgressBar(
        {.track = &ChromeColors<QColor>::confidenceOff, .fill = &ChromeColors<QColor>::good, .height = 4, .capsule = true});
    meter->setFixedWidth(width);
    meter->setProgress(value, total);
    meter->setAccessibleName(QStringLiteral("%1 of %2").arg(value).arg(total));
    return meter;
}

namespace {

// The square of the workspace's colour before the crumbs.
class WorkspaceSquare : public QWidget
{
public:
    // The colour is fixed for the square's lifetime. Another workspace's colour arrives with a new
    // square, made by the next rebuild.
    explicit WorkspaceSquare(QColor colour)
        : m_colour(colour)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintBox(painter, QRectF(rect()), 2, {.fill = m_colour});
    }

private:
    QColor m_colour;
};

// The mark before the sessions text when a session waits. It reads the accent while painting, so a
// repaint is enough to take up a changed theme.
class Dot : public QWidget
{
public:
    Dot()
    {
        setFixedSize(7, 7);
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(currentChrome().accent);
        painter.drawEllipse(QRectF(rect()));
    }
};

QLabel *barText(const QString &text, ChromeRole colour, QFont::Weight weight = QFont::Normal)
{
    return new ThemedLabel(text, MireloFont::ui(12, weight), colour, false);
}

// The workspace's square and the crumbs after it. When the bar is narrow the earliest crumbs give way
// first, each dropped whole with the "›" after it, so that the page's own title stays whole; the
// trail's tooltip and name keep every crumb.
class CrumbTrail : public QWidget
{
public:
    // The square and the labels are made without a parent; adding them to the row, which is this
    // widget's layout, hands them to the trail.
    CrumbTrail(QColor colour, const QStringList &texts)
        : m_row(new QHBoxLayout(this))
        , m_square(new WorkspaceSquare(colour))
        , m_whole(texts.join(QStringLiteral(" › ")))
    {
        setObjectName(QStringLiteral("statusLocation"));
        setAccessibleName(m_whole);
        // The trail gives up room before the bar's buttons, down to the page's title alone, then to
        // this least, where that title is shortened in its middle.
        setMinimumWidth(120);
        // Ignored makes a Qt layout disregard the width hint, so the trail takes the room the
        // other items leave instead of holding out for the width of all its crumbs.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_row->setContentsMargins(0, 0, 0, 0);
        m_row->setSpacing(spacing);
        m_row->addWidget(m_square);
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The first crumb has no separator, so its pointer stays null. widthFrom() and
            // resizeEvent() rely on every later crumb having one.
            QLabel *separator = i > 0 ? barText(QStringLiteral("›"), &ChromeColors<QColor>::faint) : nullptr;
            if (separator)
                m_row->addWidget(separator);
            const bool last = i == texts.size() - 1;
            auto *crumb = new ElidedLabel(texts[i], MireloFont::ui(12), last ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::muted,
                                          Qt::ElideMiddle);
            crumb->setObjectName(QStringLiteral("crumb"));
            m_row->addWidget(crumb);
            m_crumbs.push_back({separator, crumb});
        }
        // The stretch takes up spare width, which keeps the crumbs packed at the left beside the
        // square.
        m_row->addStretch(1);
    }

    // Every crumb, whichever show now, so that dropping one does not ask the bar for less.
    QSize sizeHint() const override { return {widthFrom(0), QWidget::sizeHint().height()}; }

protected:
    // Finds the earliest crumb from which the rest fits. Take crumbs 50, 60 and 80 wide with
    // separators of 5: all need 8 + 56 + 11 + 66 + 11 + 86 = 238. At a width of 200 that is too
    // much, so the first goes; the remaining two need 8 + 66 + 11 + 86 = 171 and stay.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        std::size_t first = 0;
        // The bound stops at the last crumb, so that one is kept even when it does not fit and has
        // to be elided.
        while (first + 1 < m_crumbs.size() && widthFrom(first) > width())
            ++first;
        for (std::size_t i = 0; i < m_crumbs.size(); ++i) {
            m_crumbs[i].crumb->setVisible(i >= first);
            // Strictly greater, unlike the crumb's own test: the separator before the first
            // visible crumb must go too, or the trail would open with "›".
            if (m_crumbs[i].separator)
                m_crumbs[i].separator->setVisible(i > first);
        }
        // A tooltip is set only when something is cut: a crumb was dropped, or the last one alone
        // is still too wide.
        setToolTip(first > 0 || widthFrom(first) > width() ? m_whole : QString());
    }

private:
    static constexpr int spacing = 6;
    // Pointers only; the labels belong to the trail as its child widgets.
    struct Crumb
    {
        QLabel *separator;
        ElidedLabel *crumb;
    };

    // The width of the square and the crumbs from `first` on, with the separators between them.
    int widthFrom(std::size_t first) const
    {
        // The sum uses the labels' size hints, not their present geometry. Hidden crumbs are
        // therefore still measured, and they come back when the bar widens again.
        int width = m_square->width();
        for (std::size_t i = first; i < m_crumbs.size(); ++i) {
            if (i > first)
                width += spacing + m_crumbs[i].separator->sizeHint().width();
            width += spacing + m_crumbs[i].crumb->sizeHint().width();
        }
        return width;
    }

    QHBoxLayout *m_row;
    QWidget *m_square;
    std::vector<Crumb> m_crumbs;
    QString m_whole;
};

} // namespace

// The account and the navigation are kept as references, so both must outlive the view.
StatusBarView::StatusBarView(AccountStore &account, AppNavigation &navigation,
                             std::function<void(SidebarArea)> showArea, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_navigation(navigation)
    , m_showArea(std::move(showArea))
{
    setObjectName(QStringLiteral("statusBar"));
    setAccessibleName(QStringLiteral("Status bar"));
    setFixedHeight(28);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_account, &AccountStore::stateChanged, this, &StatusBarView::rebuild);
    connect(&m_account, &AccountStore::serverUnreachableChanged, this, &StatusBarView::rebuild);
    // The layout above must exist by now, because rebuild() reaches it through layout().
    rebuild();
}

void StatusBarView::setArea(std::optional<SidebarArea> area)
{
    // Setting the same value again must cost nothing, since a rebuild replaces every widget,
    // including a button that holds the keyboard focus.
    if (m_area != area) {
        m_area = area;
        rebuild();
    }
}

void StatusBarView::setPage(std::optional<PageTitle> page)
{
    if (m_page != page) {
        m_page = std::move(page);
        rebuild();
    }
}

void StatusBarView::setStatus(std::optional<PageStatus> status)
{
    if (m_status != status) {
        m_status = std::move(status);
        rebuild();
    }
}

// Working sessions are compared only as none or some, because they decide just whether a spinner
// is there: going from 1 to 3 working, with the other counts the same, leaves the bar alone.
void StatusBarView::setSessions(std::vector<SessionActivity> sessions)
{
    // Agents report activity all the time; the bar shows only the two counts, and rebuilding for
    // nothing would restart the spinner under the user's eyes.
    const bool sameCounts = waitingCount(sessions) == waitingCount(m_sessions) &&
                            runningCount(sessions) == runningCount(m_sessions) &&
                            (workingCount(sessions) > 0) == (workingCount(m_sessions) > 0);
    // Stored even when the counts match, so that a rebuild for another reason works from the
    // latest list.
    m_sessions = std::move(sessions);
    if (!sameCounts)
        rebuild();
}

void StatusBarView::setUsage(QMap<AgentKind, AgentUsage> usage)
{
    if (m_usage != usage) {
        m_usage = std::move(usage);
        rebuild();
    }
}

void StatusBarView::setActionRequired(bool required)
{
    if (m_actionRequired != required) {
        m_actionRequired = required;
        rebuild();
    }
}

QStringList StatusBarView::crumbs() const
{
    // The account may be null; the crumbs then fall back to the default name.
    const Account *account = m_account.account();
    return statusCrumbs(account ? account->workspaceName : std::nullopt, m_area, m_page);
}

void StatusBarView::rebuild()
{
    // A rebuild can be set off by a click on a button inside the old content, whose handler is
    // then still running. deleteLater() keeps that button alive until control is back in the event
    // loop; hiding it at once keeps old and new from showing together.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    // These point into the content just discarded. They are cleared here and set again only for
    // the parts made below, so the accessors never return a widget awaiting deletion.
    m_sessionsButton = nullptr;
    m_connectionButton = nullptr;
    m_serverProblem = nullptr;
    m_usageItems = nullptr;
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(14, 0, 10, 0);
    row->setSpacing(14);

    const Account *account = m_account.account();
    auto *location = new CrumbTrail(workspaceColor(account ? account->workspaceID : std::nullopt), crumbs());
    // The only item with a stretch factor: it takes the spare width and pushes everything after it
    // to the right end.
    row->addWidget(location, 1);
    row->addSpacing(8);

    // Without the server every page shows what it last loaded; the bar says why nothing is new.
    if (m_account.serverUnreachable()) {
        m_serverProblem = new QWidget;
        m_serverProblem->setObjectName(QStringLiteral("serverUnreachable"));
        auto *parts = new QHBoxLayout(m_serverProblem);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->setSpacing(5);
        parts->addWidget(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10, 10,
                                        [] { return currentChrome().accent; }));
        parts->addWidget(barText(QString::fromLatin1(ServerErrorText::unavailable), &ChromeColors<QColor>::ink));
        row->addWidget(m_serverProblem);
    }

    if (m_status) {
        for (const PageStatus::Item &item : m_status->items) {
            auto *entry = new QWidget;
            entry->setObjectName(QStringLiteral("statusEntry"));
            auto *parts = new QHBoxLayout(entry);
            parts->setContentsMargins(0, 0, 0, 0);
            // No spacing, because the gap between the strong part and the text is the space put
            // before the text: "12" and "files" become "12" and " files".
            parts->setSpacing(0);
            parts->addWidget(barText(item.strong, &ChromeColors<QColor>::ink, QFont::DemiBold));
            if (!item.text.isEmpty())
                parts->addWidget(barText(QLatin1Char(' ') + item.text, &ChromeColors<QColor>::muted));
            entry->setToolTip(plainToolTip(item.help));
            row->addWidget(entry);
        }
        // The meter is part of the page's status, so a page without a status shows none.
        if (m_status->meter) {
            auto *meter = new QWidget;
            auto *parts = new QHBoxLayout(meter);
            parts->setContentsMargins(0, 0, 0, 0);
            parts->setSpacing(8);
            parts->addWidget(barText(m_status->meter->label, &ChromeColors<QColor>::muted));
            parts->addWidget(statusMeter(m_status->meter->value, m_status->meter->total, 64));
            row->addWidget(meter);
        }
    }

    if (const QString text = sessionsText(m_sessions); !text.isEmpty()) {
        m_sessionsButton = new StatusBarButton;
        m_sessionsButton->setObjectName(QStringLiteral("sessionsButton"));
        // The same precedence as in sessionsText(), so mark and words agree: with 1 waiting and 2
        // working, the dot stands before "1 session waits for you" and no spinner turns.
        if (waitingCount(m_sessions) > 0)
            m_sessionsButton->addToLabel(new Dot);
        else if (workingCount(m_sessions) > 0)
            // Only a turn in progress turns the spinner: idle agents cost no frames.
            m_sessionsButton->addToLabel(new BusySpinner);
        m_sessionsButton->addToLabel(barText(text, &ChromeColors<QColor>::muted));
        m_sessionsButton->setToolTip(QStringLiteral("Show In progress"));
        connect(m_sessionsButton, &QAbstractButton::clicked, this, [this] { m_showArea(SidebarArea::now); });
        row->addWidget(m_sessionsButton);
    }
    if (m_actionRequired) {
        m_connectionButton = new StatusBarButton;
        m_connectionButton->setObjectName(QStringLiteral("connectionButton"));
        m_connectionButton->addToLabel(new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 10, 10,
                                                      [] { return currentChrome().accent; }));
        m_connectionButton->addToLabel(barText(QStringLiteral("A connection needs action"), &ChromeColors<QColor>::muted));
        connect(m_connectionButton, &QAbstractButton::clicked, this,
                [this] { m_navigation.setSelection(SidebarItem{SidebarItem::Connections{}}); });
        row->addWidget(m_connectionButton);
    }
    if (!m_usage.isEmpty()) {
        m_usageItems = new AgentUsageItems;
        m_usageItems->setUsage(m_usage);
        row->addWidget(m_usageItems);
    }
    // Added once the row is complete. In a bar that is already visible, adding the widget to the
    // layout also makes Qt show it, so no show() is needed.
    layout()->addWidget(m_content);
}

#include "moc_StatusBar.cpp"
