/*
 * Shows a ticket's sessions, local runs, repositories, worktrees and preparation as a column of
 * clickable rows. Header and body are built anew instead of being updated: new ticket details or
 * the stored details switch rebuild the header, while the other signals connected in the
 * constructor rebuild the body. A clicked row does not mark itself; it tells the page, and the
 * rebuild that follows a changed selection draws the right row as selected. A click can therefore
 * replace the very widget it came from, so old parts are retired instead of deleted on the spot,
 * and focus and Tab order are carried over by hand.
 */
#include "tickets/views/TicketSidebarColumn.h"

#include "agents/sessions/AgentSession.h"
#include "agents/store/TicketTabs.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "tickets/views/LocalRunViews.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketStepRuns.h"
#include "tickets/views/WorktreePreparationViews.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "ui/YieldingScrollArea.h"
#include "agents/widgets/AgentRow.h"
#include "work/widgets/PinTicketButton.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

// The row has no layout of its own. m_content holds the label's layout, resizeEvent() stretches it
// over the row, and the two size hints ask it for its size. Whoever creates a row fills the label
// afterwards.
TicketSidebarRow::TicketSidebarRow(QWidget *parent)
    : QAbstractButton(parent)
    , m_content(new QWidget(this))
{
    m_label = new QHBoxLayout(m_content);
    m_label->setContentsMargins(8, 5, 8, 5);
    m_label->setSpacing(7);
    // The label's parts let clicks through, so the whole rectangle is the button.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    // Lets the row take focus by Tab as well as by click. orderTabs() gathers only buttons with
    // Tab focus, so a row without it would drop out of the keyboard order.
    setFocusPolicy(Qt::StrongFocus);
    followTheme(this);
}

// Only stores the state and asks for a repaint; the colour is chosen in paintEvent().
void TicketSidebarRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

QSize TicketSidebarRow::sizeHint() const
{
    return m_content->sizeHint();
}

// A width of 0 lets the column become narrower than the longest name. The height stays that of the
// content, so the lines of text are not squeezed.
QSize TicketSidebarRow::minimumSizeHint() const
{
    return {0, m_content->sizeHint().height()};
}

void TicketSidebarRow::resizeEvent(QResizeEvent *)
{
    m_content->setGeometry(rect());
}

void TicketSidebarRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    QColor fill = Qt::transparent;
    // Selection wins, so a selected row looks the same under the mouse. Otherwise hover and
    // keyboard focus share one tint, the theme's ink at 6 percent.
    if (m_selected)
        fill = chrome.selection;
    else if (underMouse() || hasFocus()) {
        fill = chrome.ink;
        fill.setAlphaF(0.06);
    }
    paintBox(painter, QRectF(rect()), 6, BoxLook{.fill = fill});
}

namespace {

QWidget *sectionLabel(const QString &text, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(14, 10, 14, 4);
    layout->addWidget(new SectionLabel(text, holder));
    return holder;
}

// The button of a page header: one symbol, its help as tooltip, highlighted while on.
StyledButton *headerButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new StyledButton(help, ButtonKind::toolbar, 26, parent);
    button->setSymbol(symbol);
    button->setToolTip(help);
    // The button shows just a symbol, so a screen reader needs the help text as its name.
    button->setAccessibleName(help);
    return button;
}

} // namespace

// For 1 this gives "1 tracked repository did not answer.", for 3 "3 tracked repositories did not
// answer." Below 1 the text is empty, which rebuild() takes as a sign to add no line.
QString TicketSidebarColumn::uncheckedText(int unchecked)
{
    if (unchecked < 1)
        return {};
    return QStringLiteral("%1 tracked %2 did not answer.")
        .arg(unchecked)
        .arg(unchecked == 1 ? QStringLiteral("repository") : QStringLiteral("repositories"));
}

// A driven session with one turn reads "1 turn" while it runs and "1 turn · stopped" when it was
// restored and does not run. A driverless one reads "Terminal" in place of the count. A session
// that neither runs nor was restored is "Not started", whatever its turns.
QString TicketSidebarColumn::sessionSubtitle(bool hasSession, bool running, bool restored, bool driven, int turns)
{
    if (!hasSession || (!running && !restored))
        return QStringLiteral("Not started");
    const QString base = driven ? (turns == 1 ? QStringLiteral("1 turn") : QStringLiteral("%1 turns").arg(turns))
                                : QStringLiteral("Terminal");
    return running ? base : base + QStringLiteral(" \u00B7 stopped");
}

// "group/sub/app" gives "app", and so does "group/app/", since one slash at the end is dropped
// first. Without a slash lastIndexOf() returns -1, so mid(0) keeps the whole name.
QString TicketSidebarColumn::shortName(const QString &fullName)
{
    QString name = fullName;
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

TicketSidebarColumn::TicketSidebarColumn(TicketPageState &page, TicketStepRuns &runs, UserDefaults &defaults,
                                         QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_runs(runs)
    , m_defaults(defaults)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Both parts are built before any signal is connected, since the page may already hold its
    // data and would then not announce it again.
    rebuildHeader();
    rebuild();
    connect(&page, &TicketPageState::detailsChanged, this, &TicketSidebarColumn::rebuildHeader);
    for (auto signal : {&TicketPageState::foundChanged, &TicketPageState::selectionChanged,
                        &TicketPageState::worktreesChanged})
        connect(&page, signal, this, &TicketSidebarColumn::rebuild);
    for (auto signal : {&TicketTabs::ticketSessionsChanged, &TicketTabs::openTabsChanged, &TicketTabs::addingAgentChanged,
                        &TicketTabs::activityChanged})
        connect(&page.tabs(), signal, this, &TicketSidebarColumn::rebuild);
    for (auto signal : {&TicketWorkflow::localRunsChanged, &TicketWorkflow::preparationsChanged})
        connect(&page.workflow(), signal, this, &TicketSidebarColumn::rebuild);
    // The signal comes for any setting, so the key is compared first. Listening here, instead of
    // rebuilding on the click, also covers a change of the setting made somewhere else.
    connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1StringView(detailsShownKey))
            rebuildHeader();
    });
}

void TicketSidebarColumn::rebuildHeader()
{
    auto *accessory = new QWidget;
    auto *buttons = new QHBoxLayout(accessory);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    // The pin needs the ticket itself. Until the details are there the header goes without it, and
    // detailsChanged brings it in.
    if (const auto &details = m_page.details()) {
        auto *pin = new PinTicketButton(m_page.pins(), WorkPin::fromTicket(details->ticket(), m_page.connectionID()),
                                        true, accessory);
        pin->setObjectName(QStringLiteral("ticketPin"));
        buttons->addWidget(pin);
    }
    auto *again = headerButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Look for repositories again"), accessory);
    again->setObjectName(QStringLiteral("lookAgain"));
    connect(again, &QAbstractButton::clicked, this, [this] { m_page.lookAgain(); });
    buttons->addWidget(again);
    // With nothing stored the details count as shown.
    const bool shown = m_defaults.boolValue(QLatin1StringView(detailsShownKey), true);
    auto *details = headerButton(QStringLiteral("rectangle.split.2x1"),
                                 shown ? QStringLiteral("Hide the ticket details") : QStringLiteral("Show the ticket details"),
                                 accessory);
    details->setObjectName(QStringLiteral("detailsToggle"));
    details->setKind(shown ? ButtonKind::secondary : ButtonKind::toolbar);
    // The captured value can't grow stale: the write changes the setting, and that rebuilds the
    // header with a new button that captures the new value.
    connect(details, &QAbstractButton::clicked, this, [this, shown] {
        m_defaults.setValue(QLatin1StringView(detailsShownKey), !shown);
    });
    buttons->addWidget(details);

    auto *header = new IslandHeader(QStringLiteral("Ticket"), m_page.key(), accessory, this);
    // The header is built anew; a keyboard user who toggled the details keeps the focus on it.
    if (m_header && m_header->isAncestorOf(QApplication::focusWidget()))
        details->setFocus();
    // The focus was tested above while the old header was still in place, because a hidden widget
    // loses the focus and the test would fail.
    if (m_header) {
        // replaceWidget() hands back the old layout item, which the caller has to delete. The old
        // widget is not part of that and is retired separately.
        delete m_layout->replaceWidget(m_header, header);
        header->show();
        retireWidget(m_header);
    } else {
        m_layout->insertWidget(0, header);
    }
    m_header = header;
    // Comes last because setTabOrder() links only widgets of the same window, and the new header
    // joined it just above.
    orderTabs();
}

void TicketSidebarColumn::orderTabs()
{
    // Parts are built again at different times; Tab still walks the header, then the rows, top down.
    QList<QWidget *> chain;
    for (QWidget *part : {m_header, m_body}) {
        // The first header is built before there is a body.
        if (!part)
            continue;
        // findChildren() follows the object tree, so buttons come out in the order they were
        // created under their parent. Creating rows in another order than they are laid out would
        // make Tab jump about.
        for (QAbstractButton *button : part->findChildren<QAbstractButton *>()) {
            if (button->focusPolicy() & Qt::TabFocus)
                chain.append(button);
        }
    }
    // Links neighbours from the front: four buttons take three calls, and with none or one the
    // loop does nothing.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// The new body is filled completely while the old one stays in the layout. The swap at the end
// then happens in one step, and the old body can still be asked whether it held the focus.
void TicketSidebarColumn::rebuild()
{
    auto *body = new QWidget(this);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    addSessions(layout);
    // Shown while the ticket has runs; each row follows its run's state by itself.
    if (const QList<LocalRun *> runs = m_page.workflow().localRuns(m_page.ref()); !runs.isEmpty()) {
        // The page hands out its selection by value: keep it while reading into it.
        const TicketSelection current = m_page.current();
        // Null when something other than a local run is selected; the section then gets no id to
        // mark.
        const auto *shown = current.as<TicketSelection::LocalRun>();
        layout->addSpacing(4);
        layout->addWidget(new LocalRunsSection(runs, shown ? std::optional(shown->id) : std::nullopt,
                                               [this](QUuid id) { m_page.setSelection(TicketSelection::localRun(id)); },
                                               body));
    }
    layout->addWidget(sectionLabel(QStringLiteral("Repositories"), body));

    // Three states, in this order: a list that was found, an error, and neither, which means the
    // search still runs and shows the spinner. A list wins over an error if both are present.
    if (const auto &found = m_page.found()) {
        auto *scroll = new YieldingScrollArea(body);
        scroll->setObjectName(QStringLiteral("repositoryScroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        // Comes without a parent; setWidget() makes the scroll area its owner.
        QWidget *list = repositoryList();
        scroll->setWidget(list);
        // Must follow setWidget(), which turns the automatic background of the widget on. Set
        // earlier, it would be undone and the list would paint over the column's own colour.
        list->setAutoFillBackground(false);
        layout->addWidget(scroll, 1);
        // Stands below the scroll area, not inside it, so it stays in sight however long the list
        // is.
        if (const QString unchecked = uncheckedText(found->unchecked()); !unchecked.isEmpty()) {
            auto *line = new ThemedLabel(unchecked, MireloFont::medium11(), &ChromeColors<QColor>::muted, false, body);
            line->setObjectName(QStringLiteral("uncheckedLine"));
            line->setContentsMargins(14, 14, 14, 14);
            line->setWordWrap(true);
            layout->addWidget(line);
        }
    } else if (const auto &error = m_page.foundError()) {
        // The server's own words, of any size.
        QWidget *line = BoundedText::wrapped(*error, MireloFont::regular12(), &ChromeColors<QColor>::danger, body);
        line->setObjectName(QStringLiteral("repositoriesError"));
        line->setContentsMargins(14, 14, 14, 14);
        layout->addWidget(line);
        // The error and the spinner don't fill the height as the list does; the stretch keeps them
        // at the top.
        layout->addStretch(1);
    } else {
        auto *holder = new QWidget(body);
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(14, 14, 14, 14);
        auto *spinner = new BusySpinner(holder);
        spinner->setObjectName(QStringLiteral("repositoriesSpinner"));
        row->addWidget(spinner);
        row->addStretch(1);
        layout->addWidget(holder);
        layout->addStretch(1);
    }

    // A row chosen with the keyboard keeps the focus in its new list.
    if (m_body && m_body->isAncestorOf(QApplication::focusWidget())) {
        // The new rows already know the new selection, so the selected one is the successor of the
        // row that was pressed. The search ends at the first match.
        for (TicketSidebarRow *row : body->findChildren<TicketSidebarRow *>()) {
            if (row->selected()) {
                row->setFocus();
                break;
            }
        }
    }
    if (m_body) {
        // The same swap as for the header: the returned layout item is deleted here, and the old
        // body, which may hold the clicked row, is retired.
        delete m_layout->replaceWidget(m_body, body);
        body->show();
        retireWidget(m_body);
    } else {
        m_layout->addWidget(body, 1);
    }
    m_body = body;
    orderTabs();
}

// Adds one row for each session under a heading. Without sessions a single "Ticket session" row
// takes their place with no heading, so the sessions can still be selected in the sidebar.
void TicketSidebarColumn::addSessions(QVBoxLayout *layout)
{
    QWidget *parent = layout->parentWidget();
    const QList<TicketSession *> sessions = m_page.sessions();
    // Also true when the page has no selection, because that counts as the sessions.
    const bool showsSessions = m_page.current().is<TicketSelection::Session>();
    auto *rows = new QWidget(parent);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(4);
    if (sessions.isEmpty()) {
        auto *row = new TicketSidebarRow(rows);
        row->setObjectName(QStringLiteral("sessionRow"));
        row->label()->addWidget(new SymbolMark(QStringLiteral("text.bubble"), 11, &ChromeColors<QColor>::muted, row));
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        lines->addWidget(new ThemedLabel(QStringLiteral("Ticket session"), MireloFont::ui(12.5, QFont::Medium),
                                         &ChromeColors<QColor>::ink, false, row));
        lines->addWidget(new ThemedLabel(sessionSubtitle(false, false, false, false, 0), MireloFont::medium11(),
                                         &ChromeColors<QColor>::muted, false, row));
        row->label()->addLayout(lines, 1);
        row->setSelected(showsSessions);
        connect(row, &QAbstractButton::clicked, this, [this] { m_page.setSelection(TicketSelection::session()); });
        column->addWidget(row);
        layout->addSpacing(6);
        layout->addWidget(rows);
        return;
    }
    layout->addWidget(sectionLabel(QStringLiteral("Sessions"), parent));
    const TicketSession *open = m_page.currentSession();
    for (TicketSession *session : sessions) {
        auto *row = new TicketSidebarRow(rows);
        row->setObjectName(QStringLiteral("sessionRow"));
        const QString title = m_page.tabs().ticketSessionTitle(session);
        row->setAccessibleName(title);
        row->label()->addWidget(agentMark(agentKindRawValue(session->kind()), 13, row));
        // A session without a runner has no agent process to ask, so the pointer is tested before
        // isRunning().
        const AgentSession *runner = session->runner();
        const bool running = runner && runner->isRunning();
        const bool driven = !session->remote() && agentKindHasServer(session->kind());
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        lines->addWidget(new ThemedLabel(title, MireloFont::ui(12.5, QFont::Medium), &ChromeColors<QColor>::ink,
                                         false, row));
        // The plain session pointer is enough: the lambda runs once here and afterwards from the
        // session's own signal, which can't come after its end. The label is the context of that
        // connection, so it ends with the row.
        const auto subtitle = [session, running, driven] {
            return sessionSubtitle(true, running, session->isRestored(), driven, session->turnCount());
        };
        auto *turns = new ThemedLabel(subtitle(), MireloFont::medium11(), &ChromeColors<QColor>::muted, false, row);
        turns->setObjectName(QStringLiteral("sessionSubtitle"));
        lines->addWidget(turns);
        // A new message changes only this line; the column is built again for the runner and its cards.
        connect(session, &TicketSession::turnsChanged, turns, [turns, subtitle] { turns->setText(subtitle()); });
        row->label()->addLayout(lines, 1);
        // The dot follows the conversation, so a terminal agent gets none, and neither does a
        // session that has stopped.
        if (running && driven)
            row->label()->addWidget(new AgentStatusDot(session->conversation(), false, row));
        // Both conditions are needed: while a repository or worktree is selected, the page may
        // still have a current session, and its row must not be marked as well.
        row->setSelected(showsSessions && session == open);
        // The session may close before the column is built again, so a click on its old row has to
        // find that out.
        const QPointer<TicketSession> target(session);
        connect(row, &QAbstractButton::clicked, this, [this, target] {
            if (target)
                m_page.selectSession(target);
        });
        column->addWidget(row);
    }
    layout->addWidget(rows);
}

// Built afresh for each request, so the state of Run Setup is that of the moment the menu opens.
// The parent owns the menu.
QMenu *TicketSidebarColumn::worktreeMenu(const TicketWorktree &worktree, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Show in File Manager"),
                    [this, path = worktree.path] { showFolderOutside(path, this); });
    QAction *setUp = menu->addAction(QStringLiteral("Run Setup"));
    setUp->setObjectName(QStringLiteral("runSetup"));
    // Needs a repository that has setup work and no reason to wait from the step runs.
    setUp->setEnabled(m_page.workflow().hasSetupWork(worktree.repository) && !m_runs.waitReason());
    // Captures a copy of the worktree, since the list it came from is replaced when the worktrees
    // change.
    connect(setUp, &QAction::triggered, this, [this, worktree] { m_runs.runSetup(worktree); });
    return menu;
}

// The caller must have checked that the page has found repositories, because the loop reads them
// without a test.
QWidget *TicketSidebarColumn::repositoryList()
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(6, 0, 6, 0);
    column->setSpacing(2);
    const TicketSelection current = m_page.current();
    for (const v1::TicketRepository &entry : m_page.found()->repositories()) {
        const v1::Repository &repository = entry.repository();
        // A repository is known by provider and id together; the name is just for display.
        const RepoKey key{repository.provider(), QString::fromStdString(repository.id())};
        const QString fullName = QString::fromStdString(repository.full_name());
        auto *row = new TicketSidebarRow(list);
        row->setObjectName(QStringLiteral("repositoryRow"));
        row->setToolTip(plainToolTip(fullName));
        row->setAccessibleName(fullName);
        row->label()->addWidget(providerMark(repository.provider(), 12, row));
        auto *name = new ThemedLabel(shortName(fullName), MireloFont::mono(12), &ChromeColors<QColor>::ink, false, row);
        row->label()->addWidget(name, 1);
        // Branches and pull requests are added up: two branches and one pull request show 3.
        auto *count = new ThemedLabel(QString::number(entry.branches_size() + entry.pull_requests_size()),
                                      MireloFont::medium11(), &ChromeColors<QColor>::muted, false, row);
        count->setObjectName(QStringLiteral("matchCount"));
        row->label()->addWidget(count);
        // Compares kind and key together, so a selected worktree or run never marks a repository
        // row.
        row->setSelected(current == TicketSelection::repository(key));
        connect(row, &QAbstractButton::clicked, this, [this, key] { m_page.setSelection(TicketSelection::repository(key)); });
        column->addWidget(row);
    }
    // The branch comes from the ticket's key alone, so one value serves each worktree below.
    const QString branch = TicketWorktrees::branch(m_page.key());
    // Worktrees that are not known yet are treated as none. value_or() returns a list of its own,
    // which the loop keeps alive until it ends.
    for (const TicketWorktree &worktree : m_page.worktrees().value_or(QList<TicketWorktree>())) {
        auto *row = new TicketSidebarRow(list);
        row->setObjectName(QStringLiteral("worktreeRow"));
        row->setToolTip(plainToolTip(Paths::abbreviatedPath(worktree.path)));
        // The last part of the repository's path is its name here: "/src/app" gives "app".
        const QString repository = QFileInfo(worktree.repository).fileName();
        row->setAccessibleName(repository + QStringLiteral(", ") + branch);
        auto *mark = new QWidget(row);
        auto *markColumn = new QVBoxLayout(mark);
        markColumn->setContentsMargins(0, 2, 0, 0);
        markColumn->addWidget(new SymbolMark(QStringLiteral("arrow.triangle.branch"), 11, &ChromeColors<QColor>::muted, mark));
        // The row has two lines of text. The mark sits at the top, with a margin of 2, to stand
        // beside the first line and not between them.
        row->label()->addWidget(mark, 0, Qt::AlignTop);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        lines->addWidget(new ThemedLabel(repository, MireloFont::mono(12), &ChromeColors<QColor>::ink, false, row));
        lines->addWidget(new ThemedLabel(branch, MireloFont::medium11(), &ChromeColors<QColor>::muted, false, row));
        row->label()->addLayout(lines, 1);
        row->setSelected(current == TicketSelection::worktree(worktree.path));
        // The click carries the path and not a position in the list, so it still means the same
        // worktree if the list has changed since.
        const QString path = worktree.path;
        connect(row, &QAbstractButton::clicked, this, [this, path] { m_page.setSelection(TicketSelection::worktree(path)); });
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, row, [this, row, worktree](const QPoint &at) {
            QMenu *menu = worktreeMenu(worktree, row);
            // popup() returns at once, so nobody is left to delete the menu after use; it deletes
            // itself on closing. As a child of the row it also goes when a rebuild removes the row
            // while it is open.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        });
        column->addWidget(row);
    }
    // While the ticket has a preparation, its progress under the worktrees; a click shows the
    // sessions, where the preparing agent reports.
    if (const std::optional<WorktreePreparation> preparation = m_page.workflow().preparation(m_page.ref())) {
        auto *rule = new QWidget(list);
        auto *ruleRow = new QVBoxLayout(rule);
        ruleRow->setContentsMargins(8, 6, 8, 6);
        ruleRow->addWidget(new Rule(Qt::Horizontal, rule));
        column->addWidget(rule);
        column->addWidget(new PreparationSection(*preparation, [this] { m_page.setSelection(TicketSelection::session()); },
                                                 list));
    }
    // The scroll area stretches the list to its own height; this takes up the surplus, so a few
    // rows stay together at the top.
    column->addStretch(1);
    return list;
}

#include "moc_TicketSidebarColumn.cpp"
