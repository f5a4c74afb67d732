/*
 * Keeps a paged, filtered list of Linear issues in step with the account and the filters. Changes
 * of team, toggle, submitted search and account go through followKey, which starts a load when
 * loadKey differs from the key last loaded for; showing the page starts one regardless, and hiding
 * it cancels that load. A load asks for teams and issues, drops an answer that is out of date, and
 * writes the fields before it emits stateChanged. That signal runs rebuild, which draws the
 * widgets from the fields, so a changed field shows only once the signal follows. The finished
 * rows go to LinearIssueRows, which lays them out and describes them to assistive technology.
 */
#include "work/views/LinearIssuesView.h"

#include "account/AccountStore.h"
#include "api/RemoteMethods.h"
#include "api/schema/LinearLabels.h"
#include "core/ExternalUrl.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/Rules.h"
#include "ui/Theming.h"
#include "work/widgets/PinTicketButton.h"
#include "work/WorkPins.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Returns a copy, not the store's pointer, so that load can hold the account across its awaits and
// compare it with the one signed in afterwards.
std::optional<Account> accountOf(const AccountStore &account)
{
    if (const Account *current = account.account())
        return *current;
    return std::nullopt;
}

QString detailLine(const v1::LinearIssue &issue)
{
    const QString dot = QStringLiteral(" \u00B7 ");
    return QString::fromStdString(issue.team()) + dot + QString::fromStdString(issue.status()) + dot
        + LinearLabels::assignee(issue) + dot + QString::fromStdString(issue.priority());
}

} // namespace

LinearIssuesView::LinearIssuesView(AccountStore &account, WorkPinsStore &pins, v1::Connection connection, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_pins(pins)
    , m_connection(std::move(connection))
    , m_teamPicker(new QComboBox(this))
    , m_mineToggle(new QCheckBox(LinearLabels::assignedToMe(), this))
    , m_searchField(new QLineEdit(this))
    , m_searchButton(new StyledButton(QStringLiteral("Search"), ButtonKind::secondary, 28, this))
    , m_refreshButton(new StyledButton(QStringLiteral("Refresh"), ButtonKind::secondary, 28, this))
    , m_spinner(new BusySpinner(this))
    , m_empty(new ThemedLabel(QStringLiteral("No issues match these filters."), MireloFont::regular12(),
                              &ChromeColors<QColor>::muted, true, this))
    , m_rows(new LinearIssueRows(this))
    , m_loadMore(new StyledButton(LinearLabels::loadMoreIssues(), ButtonKind::secondary, 28, this))
{
    m_heading.setTitle(PageTitle{QStringLiteral("Linear issues"), QString()});
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    layout->addWidget(new ThemedLabel(QStringLiteral("Linear issues"), MireloFont::semibold14(), &ChromeColors<QColor>::ink, false, this));
    layout->addWidget(new ThemedLabel(QStringLiteral("Issues your own Linear account can read, most recently updated first. "
                                                     "Open an issue in Linear for its description and discussion."),
                                      MireloFont::regular12(), &ChromeColors<QColor>::muted, true, this));

    m_teamPicker->setObjectName(QStringLiteral("teamPicker"));
    m_teamPicker->setAccessibleName(QStringLiteral("Team"));
    m_teamPicker->addItem(LinearLabels::allTeams(), QString());
    auto *filters = new QHBoxLayout;
    filters->addWidget(m_teamPicker);
    filters->addWidget(m_mineToggle);
    filters->addStretch(1);
    layout->addLayout(filters);

    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search issue titles"));
    m_searchField->setFont(MireloFont::regular13());
    m_searchField->setFixedHeight(28);
    auto *search = new QHBoxLayout;
    search->addWidget(m_searchField, 1);
    search->addWidget(m_searchButton);
    search->addWidget(m_refreshButton);
    layout->addLayout(search);

    layout->addWidget(m_spinner);
    layout->addWidget(m_empty);
    layout->addWidget(m_rows);
    layout->addWidget(m_loadMore, 0, Qt::AlignLeft);

    // QComboBox emits activated only for a choice by the user, so refilling the picker in rebuild
    // cannot change the team or start a load. "All teams" carries an empty string as its data,
    // which makes m_team empty.
    connect(m_teamPicker, &QComboBox::activated, this, [this](int index) {
        m_team = m_teamPicker->itemData(index).toString();
        followKey();
    });
    connect(m_mineToggle, &QCheckBox::toggled, this, [this](bool on) {
        m_mine = on;
        followKey();
    });
    connect(m_searchField, &QLineEdit::returnPressed, this, &LinearIssuesView::submitSearch);
    connect(m_searchButton, &QAbstractButton::clicked, this, &LinearIssuesView::submitSearch);
    // Refresh calls load directly because the key has not changed and followKey would do nothing.
    // Such a load carries a default token, not m_keyLoad, so hiding the page does not cancel it;
    // load's own checks decide whether its answer still counts.
    connect(m_refreshButton, &QAbstractButton::clicked, this, [this] { load(false); });
    connect(m_loadMore, &QAbstractButton::clicked, this, [this] { load(true); });
    connect(&m_account, &AccountStore::stateChanged, this, &LinearIssuesView::followKey);
    connect(this, &LinearIssuesView::stateChanged, this, &LinearIssuesView::rebuild);
    // Nothing has emitted stateChanged yet, so the first rebuild is called by hand to give the
    // widgets their initial visibility.
    rebuild();
}

LinearIssuesView::~LinearIssuesView()
{
    // The coroutine can outlive the view. Cancelling ends the interest in its calls, and the
    // OwnerGuard in load keeps it from touching members when it resumes.
    if (m_keyLoad)
        m_keyLoad->cancel();
}

QString LinearIssuesView::loadKey() const
{
    // Signed out, with connection "c1" and no filters, the key is "\n\nc1\n\n\nfalse": empty parts
    // keep their line, so a value in one part is not mistaken for the same value in another.
    // m_search is the submitted text, not what the field holds now.
    const std::optional<Account> account = accountOf(m_account);
    return QStringList{account ? account->email : QString(),
                       account ? account->workspaceID.value_or(QString()) : QString(),
                       QString::fromStdString(m_connection.id()), m_team, m_search,
                       m_mine ? QStringLiteral("true") : QStringLiteral("false")}
        .join(u'\n');
}

void LinearIssuesView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads even when the key is the same as on the last visit, which is what makes each visit
    // read afresh.
    startKeyLoad();
}

void LinearIssuesView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_keyLoad)
        m_keyLoad->cancel();
    m_keyLoad.reset();
    // With no shown key and no token the page counts as not loaded. Filter or account changes that
    // come while it is hidden are ignored by followKey and picked up by the next showEvent.
    m_shownKey.clear();
}

void LinearIssuesView::followKey()
{
    // Account signals that leave the email and workspace alone end here, as does Return on an
    // unchanged search; without the comparison each would empty the list and read it again.
    if (isVisible() && loadKey() != m_shownKey)
        startKeyLoad();
}

void LinearIssuesView::startKeyLoad()
{
    // The old load is cancelled before its token is replaced, as afterwards nothing here could
    // reach it. The key is recorded before load runs, because load emits stateChanged before its
    // first await and followKey must already see the key as handled.
    if (m_keyLoad)
        m_keyLoad->cancel();
    m_keyLoad = CancellationToken();
    m_shownKey = loadKey();
    load(false, *m_keyLoad);
}

void LinearIssuesView::submitSearch()
{
    // Typing alone never searches: the search in force changes only here.
    m_search = m_searchField->text();
    followKey();
}

QCoro::Task<> LinearIssuesView::load(bool more, CancellationToken cancel)
{
    // A second "load more" would send the same page token again, so it is dropped while anything
    // loads. A first-page load is let through and takes over from the one under way.
    if (more && m_loading)
        co_return;
    const OwnerGuard guard(this);
    // Account, key and stamp are the snapshot that the answer is checked against after the awaits.
    // The fresh stamp in m_requestID also makes every earlier load stale from this point on.
    const std::optional<Account> account = accountOf(m_account);
    const QString key = loadKey();
    const QUuid stamp = QUuid::createUuid();
    m_requestID = stamp;

    v1::ListTeamsRequest teamsRequest;
    teamsRequest.set_connection_id(m_connection.id());
    v1::ListIssuesRequest issuesRequest;
    issuesRequest.set_team_id(m_team.toStdString());
    issuesRequest.set_text(m_search.toStdString());
    issuesRequest.set_mine(m_mine);
    // The token must be read before the clearing below. An empty one asks for the first page.
    issuesRequest.set_page_token(more ? m_nextPage.toStdString() : std::string());
    issuesRequest.set_connection_id(m_connection.id());

    m_loading = true;
    m_error.reset();
    // Only a first-page load empties the list, so a failed one leaves no rows beside its banner,
    // while a failed "load more" keeps the rows and the token it had.
    if (!more) {
        m_issues.clear();
        m_nextPage.clear();
    }
    Q_EMIT stateChanged();

    // The issues call has its own token, so that a failed teams call can stop it without
    // cancelling the token the caller passed in. A cancel from the caller is passed on to it.
    const CancellationToken issuesCancel;
    cancel.onCancel(this, [issuesCancel] { issuesCancel.cancel(); });
    AccountStore &store = m_account;
    // Both calls are made before either is awaited, so the issues request does not wait for the
    // teams answer.
    auto teamsCall = store.call(Rpc::LinearService::ListTeams, std::move(teamsRequest), cancel);
    auto issuesCall = store.call(Rpc::LinearService::ListIssues, std::move(issuesRequest), issuesCancel);
    // The view may be destroyed during either await. Until the guard is checked after the second
    // one, only locals may be used, which holds for issuesCancel and issuesCall.
    const auto teams = co_await std::move(teamsCall);
    if (!teams)
        issuesCancel.cancel();
    const auto issues = co_await std::move(issuesCall);
    if (!guard)
        co_return;

    // The stamp catches a newer load. The account and key checks also catch changes made while the
    // page was hidden, when followKey starts no load that would renew the stamp.
    const bool current = !cancel.isCancelled() && m_requestID == stamp && accountOf(m_account) == account
        && loadKey() == key;
    // Both answers are needed: one alone changes neither teams, issues nor pins.
    if (current && teams && issues) {
        m_teams.assign(teams->teams().begin(), teams->teams().end());
        QList<WorkPin> fresh;
        const QString connectionID = QString::fromStdString(m_connection.id());
        for (const v1::LinearIssue &issue : issues->issues())
            fresh.append(WorkPin::fromIssue(issue, connectionID));
        m_pins.update(fresh);
        // Pages can overlap when issues move between two requests. If A, B and C are listed and
        // the next page brings C and D, only D is added, and C keeps its place and its earlier
        // data.
        QSet<std::string> listed;
        for (const v1::LinearIssue &issue : m_issues)
            listed.insert(issue.id());
        for (const v1::LinearIssue &issue : issues->issues()) {
            if (!listed.contains(issue.id()))
                m_issues.push_back(issue);
        }
        m_nextPage = QString::fromStdString(issues->next_page_token());
    } else if (current) {
        // The teams error comes first because a failed teams call cancels the issues call, whose
        // own error would then only report that cancellation.
        m_error = !teams ? teams.error().message : issues.error().message;
    }
    // A load that was overtaken must leave the flag alone, since the newer one is still running. A
    // newest load that was cancelled does clear it, without setting an error, so the spinner
    // stops.
    if (m_requestID == stamp)
        m_loading = false;
    Q_EMIT stateChanged();
}

void LinearIssuesView::rebuild()
{
    // Teams: "All teams" first, then the last applied answer's teams in their order.
    const QString chosen = m_team;
    m_teamPicker->blockSignals(true);
    // Item 0, "All teams", is never removed, so the picker always has an entry to fall back on.
    while (m_teamPicker->count() > 1)
        m_teamPicker->removeItem(1);
    for (const v1::LinearTeam &team : m_teams)
        m_teamPicker->addItem(QString::fromStdString(team.name()), QString::fromStdString(team.id()));
    // findData gives -1 for a team that is not in the picker, and max turns that into 0, the "All
    // teams" entry.
    m_teamPicker->setCurrentIndex(std::max(0, m_teamPicker->findData(chosen)));
    m_teamPicker->blockSignals(false);

    m_refreshButton->setEnabled(!m_loading);
    if (m_banner) {
        // The banner may be the sender: its own "Try Again" starts the load that rebuilds.
        m_banner->hide();
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    if (m_error) {
        m_banner = new ErrorBanner(QStringLiteral("Mirelo could not read Linear issues"), *m_error,
                                   QStringLiteral("Try Again"), [this] { load(false); }, this);
        // Placed directly above the spinner. The cast holds because the constructor installs a
        // QVBoxLayout on this widget.
        static_cast<QVBoxLayout *>(layout())->insertWidget(layout()->indexOf(m_spinner), m_banner);
    }
    m_spinner->setVisible(m_loading);
    m_empty->setVisible(!m_loading && !m_error && m_issues.empty());

    QList<QWidget *> rows;
    QStringList names;
    for (const v1::LinearIssue &issue : m_issues) {
        rows.append(issueRow(issue));
        names.append(QString::fromStdString(issue.key()) + QStringLiteral(", ") + QString::fromStdString(issue.title())
                     + QStringLiteral(", ") + detailLine(issue).replace(QStringLiteral(" \u00B7 "), QStringLiteral(", ")));
    }
    m_rows->setRows(rows, names);
    m_loadMore->setVisible(!m_nextPage.isEmpty());
    m_loadMore->setEnabled(!m_loading);
}

QWidget *LinearIssuesView::issueRow(const v1::LinearIssue &issue)
{
    // Made without a parent; adding it to the column in setRows gives it one.
    auto *row = new QWidget;
    row->setObjectName(QString::fromStdString(issue.id()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(4);
    const QString url = QString::fromStdString(issue.url());
    // Only a web address opens: a tracker could hand over any scheme.
    if (isOpenableExternalUrl(QUrl(url.trimmed(), QUrl::StrictMode))) {
        // A title of megabytes shows its first characters: the button measures and draws its text whole.
        const QString wholeTitle = QString::fromStdString(issue.title());
        const QString shownTitle = BoundedText::preview(wholeTitle, {.lines = 1, .characters = 500}).value_or(wholeTitle);
        auto *title = new LinkButton(QString::fromStdString(issue.key()) + QStringLiteral("  ") + shownTitle
                                         + QStringLiteral(" \u2197"),
                                     row);
        title->setObjectName(QStringLiteral("issueLink"));
        title->setFont(MireloFont::ui(13, QFont::Medium));
        connect(title, &QAbstractButton::clicked, row, [row, url] { openExternalUrl(url, row); });
        lines->addWidget(title, 0, Qt::AlignLeft);
    }
    // The tracker's team, status and priority names, of any size.
    QWidget *detail = BoundedText::wrapped(detailLine(issue), MireloFont::regular12(), &ChromeColors<QColor>::muted, row);
    detail->setObjectName(QStringLiteral("issueDetail"));
    lines->addWidget(detail);
    layout->addLayout(lines, 1);
    auto *open = new StyledButton(QStringLiteral("Open"), ButtonKind::secondary, 24, row);
    open->setObjectName(QStringLiteral("openIssue"));
    open->setToolTip(plainToolTip(QStringLiteral("Open %1 in Mirelo").arg(QString::fromStdString(issue.key()))));
    // Copied for the handler, because issue refers into m_issues, which later loads clear or
    // reallocate.
    const QString key = QString::fromStdString(issue.key());
    connect(open, &QAbstractButton::clicked, this, [this, key] { emit openRequested(key); });
    layout->addWidget(open);
    layout->addWidget(new PinTicketButton(m_pins, WorkPin::fromIssue(issue, QString::fromStdString(m_connection.id())),
                                          false, row));
    return row;
}

// Rows

LinearIssueRows::LinearIssueRows(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("issueRows"));
    // Before the name, whose change a listening screen reader answers by asking for the interface.
    enableAccessibleRows();
    setAccessibleName(QStringLiteral("Linear issues"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    // The current row is the one the focus is in: a screen reader hears when it moves to another.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && isAncestorOf(now))
            announceAccessibleRow(this);
    });
}

// Deletes the earlier rows and separators at once, so no pointer to a row may be kept across a
// rebuild. The reset is announced last, when rows and names are both in place for a screen reader
// that asks back.
void LinearIssueRows::setRows(const QList<QWidget *> &rows, const QStringList &names)
{
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_rows = rows;
    m_names = names;
    for (QWidget *row : rows) {
        m_column->addWidget(row);
        m_column->addWidget(new Rule(Qt::Horizontal, this));
    }
    announceAccessibleRowsReset(this);
}

QString LinearIssueRows::accessibleRowName(int row) const
{
    return row >= 0 && row < int(m_names.size()) ? m_names[row] : QString();
}

QRect LinearIssueRows::accessibleRowRect(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    // Both rectangles are in this widget's coordinates. A row at y 200 with height 60, in a list
    // visible down to y 230, gives a height of 30; a row scrolled out of sight gives an empty
    // rectangle.
    return m_rows[row]->geometry().intersected(visibleRegion().boundingRect());
}

int LinearIssueRows::accessibleCurrentRow() const
{
    // Focus usually sits on a button inside a row, hence the ancestor test. Without a focused
    // widget the loop does not run and the result is -1.
    const QWidget *focused = QApplication::focusWidget();
    for (int row = 0; focused && row < int(m_rows.size()); ++row) {
        if (m_rows[row] == focused || m_rows[row]->isAncestorOf(focused))
            return row;
    }
    return -1;
}

bool LinearIssueRows::accessibleRowsFocused() const
{
    return accessibleCurrentRow() >= 0;
}

#include "moc_LinearIssuesView.cpp"
