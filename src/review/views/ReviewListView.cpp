/*
 * Lists the workspace's reviews with filters, paging and a table whose columns adapt to the width.
 * Every filter setter ends in filtersChanged(), which updates the controls and, while the page is
 * on screen, schedules a delayed reload if the filter key has changed. load() fetches a page and
 * drops an answer whose key is no longer current. showContent() then replaces the whole body with
 * one of five: error, loading, table, empty or invitation. Rows match m_reviews by index, while
 * the selection is remembered by id so that it survives a rebuilt table.
 */
#include "review/views/ReviewListView.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "api/schema/ReviewLabels.h"
#include "api/ServerError.h"
#include "app/AppStore.h"
#include "connections/ConnectionsStore.h"
#include "core/Blanks.h"
#include "review/api/ReviewAPI.h"
#include "ui/BoundedText.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/StatusChips.h"
#include "ui/Theming.h"
#include "ui/WrapLayout.h"
#include "review/widgets/ReviewTexts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace v1 = mirelo::v1;

namespace {

// Empty in three cases: no account, not signed in, or signed in without a workspace.
const std::optional<QString> workspaceOf(const AccountStore *account)
{
    if (!account)
        return std::nullopt;
    const auto *signedIn = std::get_if<AccountStore::SignedIn>(&account->state());
    return signedIn ? signedIn->account.workspaceID : std::nullopt;
}

// The filter bar: its items on one row, a hairline along its foot.
class FilterBar : public QWidget
{
public:
    FilterBar() { followTheme(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), currentChrome().hairline);
    }
};

// A name cell's text: shortened with "…" when its column narrows, whole in its tooltip.
ElidedLabel *nameText(const QString &text, const QFont &font, ChromeRole colour)
{
    auto *label = new ElidedLabel(text, font, colour, Qt::ElideRight);
    label->setToolTip(text);
    return label;
}

// The columns in the table's order and the least each keeps when the view is narrower than the
// columns whole: the title gives way first, down to its least; then the repository and the author
// share the narrowing down to their names; then, as at twice the scale, the title and then the names
// again down to a few letters. The chips and the reading keep their whole width.
namespace Columns {
// The order is shared with the header labels and the column numbers in fillTable(); a new column
// has to be added in all three places. `count` sizes the width arrays.
enum { title, repository, author, source, analysis, reading, count };
}
constexpr int leastTitle = 160;
constexpr int narrowestTitle = 96;
constexpr int leastName = 64;
constexpr int narrowestName = 40;

// The widths of the columns in a view `room` wide whose cells need `natural` to show whole and whose
// names need `named`. The title takes what the others leave; past the narrowest, the view scrolls sideways.
std::array<int, Columns::count> columnWidths(int room, const std::array<int, Columns::count> &natural,
                                             const std::array<int, Columns::count> &named)
{
    std::array<int, Columns::count> widths = natural;
    // How much the natural widths exceed the room; negative when there is space to spare. Natural
    // widths adding up to 840 in a room of 600 give 240.
    int lacking = -room;
    for (const int width : natural)
        lacking += width;
    const auto narrowTitle = [&](int least) {
        // Takes no more than the title has above `least` and no more than is lacking. The inner
        // max keeps the upper bound of the clamp from falling below zero when there is spare room.
        const int taken = std::clamp(widths[Columns::title] - least, 0, std::max(0, lacking));
        widths[Columns::title] -= taken;
        lacking -= taken;
    };
    // The repository and the author give in proportion to what each can give.
    const auto narrowNames = [&](const auto &least) {
        const auto gives = [&](std::size_t column) { return std::max(0, widths[column] - least(column)); };
        const int repositoryGives = gives(Columns::repository);
        const int authorGives = gives(Columns::author);
        const int shared = std::clamp(lacking, 0, repositoryGives + authorGives);
        // The test avoids a division by zero when neither column can give. The division rounds
        // down and the author gives the rest, so the two parts add up to `shared` exactly: 100
        // shared where the two can give 70 and 36 takes 66 from the repository and 34 from the
        // author.
        const int fromRepository = shared == 0 ? 0 : shared * repositoryGives / (repositoryGives + authorGives);
        widths[Columns::repository] -= fromRepository;
        widths[Columns::author] -= shared - fromRepository;
        lacking -= shared;
    };
    // Example: natural widths 300, 150, 100, 90, 120, 80 and a room of 600 lack 240. The title
    // drops to 160 and gives 140. With names needing 80 and 60, the repository goes to 84 and the
    // author to 66, which covers the other 100. The min() leaves a title alone that is naturally
    // narrower than the limit.
    narrowTitle(std::min(leastTitle, natural[Columns::title]));
    // A narrowed name column first still shows its name whole.
    narrowNames([&](std::size_t column) { return std::min(natural[column], std::max(leastName, named[column])); });
    // Second round, reached with an effect only if something is still lacking. In a room of 500
    // the same columns still lack 94 here: the title drops from 160 to 96 and leaves 30 for the
    // names.
    narrowTitle(std::min(narrowestTitle, natural[Columns::title]));
    // The last 30 of that example come 18 from the repository and 12 from the author, giving 62
    // and 52, both above the limit of 40.
    narrowNames([&](std::size_t column) { return std::min(natural[column], narrowestName); });
    // What the others leave goes to the title.
    if (lacking < 0)
        widths[Columns::title] -= lacking;
    // If something is still lacking, the sum is larger than the room. The fixed columns keep their
    // natural width in every case.
    return widths;
}

// Wraps a cell's content with the table's margins and pushes it to the left, so that a chip keeps
// its own width instead of filling the column.
QWidget *cell(QWidget *content, int spacing = 6)
{
    auto *holder = new QWidget;
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(spacing);
    row->addWidget(content);
    row->addStretch(1);
    return holder;
}

}

QString sourceStateLabel(int state)
{
    switch (state) {
    case v1::SOURCE_STATE_OPEN: return QStringLiteral("Open");
    case v1::SOURCE_STATE_MERGED: return QStringLiteral("Merged");
    case v1::SOURCE_STATE_CLOSED: return QStringLiteral("Closed");
    // Covers the unspecified state and any value this switch does not name.
    default: return QStringLiteral("Pull request");
    }
}

// Builds the filter bar once and leaves the area below it to showContent(). Stores and account may
// be null; their signals are then simply not connected. No request is made here: the first load is
// scheduled by showEvent().
ReviewListView::ReviewListView(AppStore *store, AccountStore *account, ConnectionsStore *connections, QWidget *parent,
                               ReviewSleep sleep)
    : QWidget(parent)
    , m_store(store)
    , m_account(account)
    , m_connections(connections)
    , m_sleep(std::move(sleep))
    , m_queryField(new QLineEdit)
    , m_repositoryField(new QLineEdit)
    , m_analysisPicker(new QComboBox)
    , m_sourcePicker(new QComboBox)
    , m_clear(new StyledButton(QStringLiteral("Clear"), ButtonKind::secondary, 28))
    , m_content(new QVBoxLayout)
{
    setObjectName(QStringLiteral("reviewListView"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *bar = new FilterBar;
    // The filters wrap onto a further line on a narrow page rather than widen it.
    auto *margins = new QVBoxLayout(bar);
    margins->setContentsMargins(16, 10, 16, 10);
    auto *filters = new WrapLayout(10);
    margins->addLayout(filters);
    m_queryField->setObjectName(QStringLiteral("reviewQuery"));
    m_queryField->setPlaceholderText(QStringLiteral("Title or repository"));
    m_queryField->setAccessibleName(QStringLiteral("Search reviews"));
    m_queryField->setFixedSize(220, 28);
    m_repositoryField->setObjectName(QStringLiteral("reviewRepository"));
    m_repositoryField->setPlaceholderText(QStringLiteral("owner/name"));
    m_repositoryField->setAccessibleName(QStringLiteral("Repository"));
    m_repositoryField->setFixedSize(180, 28);
    for (QLineEdit *field : {m_queryField, m_repositoryField}) {
        field->setFont(MireloFont::ui(12));
        filters->addWidget(field);
    }
    m_analysisPicker->setObjectName(QStringLiteral("analysisPicker"));
    m_analysisPicker->setAccessibleName(QStringLiteral("Analysis"));
    m_analysisPicker->addItem(QStringLiteral("Any"), int(v1::JOB_STATE_UNSPECIFIED));
    // Runs over the enum's consecutive values and stores each as item data, so the handlers and
    // filtersChanged() work with states and not with positions in the picker.
    for (int state = v1::JOB_STATE_QUEUED; state <= v1::JOB_STATE_CANCELED; ++state)
        m_analysisPicker->addItem(ReviewLabels::jobState(v1::JobState(state)), state);
    m_sourcePicker->setObjectName(QStringLiteral("sourcePicker"));
    m_sourcePicker->setAccessibleName(QStringLiteral("Source"));
    m_sourcePicker->addItem(QStringLiteral("Any"), int(v1::SOURCE_STATE_UNSPECIFIED));
    for (int state = v1::SOURCE_STATE_OPEN; state <= v1::SOURCE_STATE_CLOSED; ++state)
        m_sourcePicker->addItem(sourceStateLabel(state), state);
    // A picker keeps its label beside it on whichever line it goes.
    const auto picker = [filters](const QString &label, QComboBox *box, int width) {
        auto *pair = new QWidget;
        auto *row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new ThemedLabel(label, MireloFont::ui(12), &ChromeColors<QColor>::ink2, false));
        box->setFont(MireloFont::ui(12));
        box->setFixedWidth(width - 60);
        row->addWidget(box);
        filters->addWidget(pair);
    };
    picker(QStringLiteral("Analysis"), m_analysisPicker, 180);
    picker(QStringLiteral("Source"), m_sourcePicker, 150);
    m_clear->setObjectName(QStringLiteral("clearFilters"));
    filters->addWidget(m_clear);
    page->addWidget(bar);

    m_content->setContentsMargins(0, 0, 0, 0);
    page->addLayout(m_content, 1);

    // textEdited is emitted for the user's typing and not for setText(). filtersChanged() can thus
    // write to the fields without triggering itself.
    connect(m_queryField, &QLineEdit::textEdited, this, &ReviewListView::setQuery);
    connect(m_repositoryField, &QLineEdit::textEdited, this, &ReviewListView::setRepository);
    // activated likewise reports only a choice by the user, so setCurrentIndex() in
    // filtersChanged() does not come back here.
    connect(m_analysisPicker, &QComboBox::activated, this,
            [this](int index) { setAnalysis(v1::JobState(m_analysisPicker->itemData(index).toInt())); });
    connect(m_sourcePicker, &QComboBox::activated, this,
            [this](int index) { setSourceState(v1::SourceState(m_sourcePicker->itemData(index).toInt())); });
    connect(m_clear, &QAbstractButton::clicked, this, &ReviewListView::clearFilters);
    // The workspace is part of the filter key, so a change of account or workspace refreshes the
    // heading and, on screen, leads to a reload even if the filters are the same.
    if (account) {
        connect(account, &AccountStore::stateChanged, this, [this] {
            publish();
            filtersChanged();
        });
    }
    if (store)
        connect(&store->reviewStore(), &ReviewStore::openingChanged, this, &ReviewListView::fillTable);
    if (connections) {
        connect(connections, &ConnectionsStore::connectionsChanged, this, &ReviewListView::showContent);
        connect(connections, &ConnectionsStore::messageChanged, this, &ReviewListView::showContent);
    }
    // Recorded first, so that the filtersChanged() below finds no difference and schedules
    // nothing.
    m_scheduledKey = filterKey();
    filtersChanged();
    showContent();
    publish();
}

void ReviewListView::setQuery(const QString &query)
{
    m_query = query;
    filtersChanged();
}

void ReviewListView::setRepository(const QString &repository)
{
    m_repository = repository;
    filtersChanged();
}

void ReviewListView::setAnalysis(v1::JobState state)
{
    m_analysis = state;
    filtersChanged();
}

void ReviewListView::setSourceState(v1::SourceState state)
{
    m_sourceState = state;
    filtersChanged();
}

// All four are reset before the single call to filtersChanged(), so clearing leads to one reload
// and not to one for each filter.
void ReviewListView::clearFilters()
{
    m_query.clear();
    m_repository.clear();
    m_analysis = v1::JOB_STATE_UNSPECIFIED;
    m_sourceState = v1::SOURCE_STATE_UNSPECIFIED;
    filtersChanged();
}

// Identifies what a request asks for: the four filters and the workspace. It serves twice, to tell
// whether a change needs a reload and to recognise an answer that arrives after the filters have
// moved on.
QString ReviewListView::filterKey() const
{
    return m_query + u'|' + m_repository + u'|' + QString::number(int(m_analysis)) + u'|'
           + QString::number(int(m_sourceState)) + u'|' + workspaceOf(m_account).value_or(QString());
}

bool ReviewListView::hasFilters() const
{
    return !m_query.isEmpty() || !m_repository.isEmpty() || m_analysis != v1::JOB_STATE_UNSPECIFIED
           || m_sourceState != v1::SOURCE_STATE_UNSPECIFIED;
}

// The code hosts that are connected to the workspace but not linked to the user's own account.
// Their presence decides between the plain empty page and the invitation, which offers a link
// button for each.
std::vector<v1::Connection> ReviewListView::unlinkedHosts() const
{
    std::vector<v1::Connection> hosts;
    if (!m_connections)
        return hosts;
    for (const v1::Connection &connection : m_connections->connections()) {
        const bool codeHost = connection.provider() == v1::PROVIDER_GITHUB || connection.provider() == v1::PROVIDER_GITLAB
                              || connection.provider() == v1::PROVIDER_BITBUCKET;
        if (codeHost && connection.state() == v1::CONNECTION_STATE_CONNECTED && connection.link_state() != v1::LINK_STATE_LINKED)
            hosts.push_back(connection);
    }
    return hosts;
}

void ReviewListView::filtersChanged()
{
    // The fields show the filters; the user's own edits arrive here already shown.
    if (m_queryField->text() != m_query)
        m_queryField->setText(m_query);
    if (m_repositoryField->text() != m_repository)
        m_repositoryField->setText(m_repository);
    // findData() returns -1 for a state the picker does not have; max() turns that into index 0,
    // the "Any" item.
    m_analysisPicker->setCurrentIndex(std::max(0, m_analysisPicker->findData(int(m_analysis))));
    m_sourcePicker->setCurrentIndex(std::max(0, m_sourcePicker->findData(int(m_sourceState))));
    m_clear->setVisible(hasFilters());
    // Off screen the reload is left out and the recorded key stays behind; showEvent() reloads
    // when the page appears.
    if (filterKey() != m_scheduledKey && m_onScreen)
        scheduleReload();
    showContent();
}

// Starts the wait for a reload and replaces the one before it, so at most one wait can end in a
// load. The token is also kept in m_reload, which lets the next call or hideEvent() cancel it.
void ReviewListView::scheduleReload()
{
    // Recorded when scheduling, not when the answer comes, so that further calls with the same
    // filters do not restart the wait.
    m_scheduledKey = filterKey();
    if (m_reload)
        m_reload->cancel();
    const CancellationToken cancel;
    m_reload = cancel;
    // The lambda captures nothing on purpose. It is destroyed at the end of this statement while
    // the coroutine is still suspended, and captures would go with it; parameters are copied into
    // the coroutine and live as long as it does.
    [](QPointer<ReviewListView> self, ReviewSleep sleep, CancellationToken cancel) -> QCoro::Task<> {
        // A burst of keystrokes is answered by the reload that follows the last of them.
        const bool waited = co_await sleep(reloadDelay, cancel);
        // The view may have been destroyed or the wait cancelled in the meantime, so both are
        // checked before the view is used. From here on the token is not consulted: a load already
        // running is judged by its filter key.
        if (!waited || !self || cancel.isCancelled())
            co_return;
        co_await self->load(true);
    }(QPointer(this), m_sleep, cancel);
}

// Fetches one page. With `reset` it asks for the first page and replaces the rows; without it, it
// continues from the stored page token and appends.
QCoro::Task<> ReviewListView::load(bool reset)
{
    // Without a signed-in account there is nothing to ask for, and rows of an earlier session are
    // not left on display.
    if (!m_account || !std::holds_alternative<AccountStore::SignedIn>(m_account->state())) {
        m_reviews.clear();
        showContent();
        co_return;
    }
    v1::ListReviewsRequest request;
    // An empty token asks for the first page.
    request.set_page_token(reset ? std::string() : m_nextPage.toStdString());
    // Only the request is trimmed; the field and the filter key keep what the user typed.
    request.set_query(trimmedOfSpacesAndTabs(m_query).toStdString());
    request.set_repository(trimmedOfSpacesAndTabs(m_repository).toStdString());
    request.set_analysis_state(m_analysis);
    request.set_source_state(m_sourceState);
    request.set_reading_started(false);
    // Taken before the wait, to be compared with the key in force when the answer arrives.
    const QString key = filterKey();
    m_loading = true;
    // Shows the wait: a placeholder when there are no rows yet, otherwise the table with its pager
    // button disabled.
    showContent();
    QPointer<ReviewListView> self(this);
    const ReviewAPI api(m_account);
    const auto answer = co_await api.listReviews(request);
    // Nothing of the view may be touched after the wait until this check has passed, because it
    // may have been destroyed while the request ran.
    if (!self)
        co_return;
    m_loading = false;
    // An answer to other filters or another workspace is dropped.
    if (filterKey() == key) {
        if (answer) {
            // The old rows go only now that new ones have arrived, so the table does not blink to
            // a placeholder during a reload.
            if (reset)
                m_reviews.clear();
            for (const v1::Review &review : answer->reviews())
                m_reviews.push_back(review);
            // An empty token means there are no older reviews, and showContent() then leaves out
            // the pager.
            m_nextPage = QString::fromStdString(answer->next_page_token());
            m_error.reset();
        } else {
            // The rows and the page token are left as they were. The error takes precedence over
            // them in showContent() until a load succeeds.
            m_error = answer.error().message;
        }
    }
    showContent();
}

void ReviewListView::openSelection(const QString &id)
{
    if (!m_store || id.isEmpty())
        return;
    // Stays empty when the id is not among the loaded reviews; the review is opened all the same.
    std::optional<v1::Provider> provider;
    for (const v1::Review &review : m_reviews) {
        if (QString::fromStdString(review.id()) == id) {
            provider = review.provider();
            break;
        }
    }
    m_store->reviewStore().openReview(id, provider);
}

QString ReviewListView::contentName() const
{
    return m_shownName;
}

// Chooses the body by priority and builds it afresh. An error comes first, then the placeholder if
// nothing is loaded yet, then the rows. With no rows and no request, active filters lead to the
// empty page even if hosts are unlinked, because the filters may be the reason.
void ReviewListView::showContent()
{
    QString name;
    if (m_error)
        name = QStringLiteral("error");
    else if (m_reviews.empty() && m_loading)
        name = QStringLiteral("loading");
    else if (!m_reviews.empty())
        name = QStringLiteral("table");
    else if (hasFilters() || unlinkedHosts().empty())
        name = QStringLiteral("empty");
    else
        name = QStringLiteral("invitation");

    if (m_shown) {
        // This can run from a click on a button inside the old body, as with Try Again, whose
        // load() comes back here before the click has ended. Deleting at once would destroy that
        // button during its own signal, so the body is hidden now and deleted later.
        m_shown->hide();
        m_shown->deleteLater();
        m_shown = nullptr;
        // The table belongs to the old body. Clearing the pointer makes fillTable() and
        // fitColumns() do nothing until there is a new one.
        m_table = nullptr;
    }
    m_shownName = name;
    auto *holder = new QWidget;
    auto *stack = new QVBoxLayout(holder);
    if (name == QStringLiteral("error")) {
        stack->setContentsMargins(24, 24, 24, 24);
        stack->addStretch(1);
        // The handler holds a guarded pointer because the banner stores it as a plain function,
        // which no signal connection would cut off when the view goes.
        stack->addWidget(new ErrorBanner(QStringLiteral("Mirelo could not load the reviews"), *m_error, QStringLiteral("Try Again"),
                                         [self = QPointer(this)] {
                                             if (self)
                                                 self->load(true);
                                         }));
        stack->addStretch(1);
    } else if (name == QStringLiteral("loading")) {
        stack->setContentsMargins(24, 24, 24, 24);
        stack->addWidget(new LoadingPlaceholder({0.62, 0.88, 0.4}));
        stack->addStretch(1);
    } else if (name == QStringLiteral("table")) {
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        m_table = new QTableWidget;
        m_table->setObjectName(QStringLiteral("reviewTable"));
        m_table->setColumnCount(Columns::count);
        m_table->setHorizontalHeaderLabels({QStringLiteral("Review"), QStringLiteral("Repository"), QStringLiteral("Author"),
                                            QStringLiteral("Source"), QStringLiteral("Analysis"), QStringLiteral("My reading")});
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(QAbstractItemView::SingleSelection);
        m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tab leaves the table for the next control; the arrows walk the rows.
        m_table->setTabKeyNavigation(false);
        m_table->setAlternatingRowColors(false);
        m_table->setShowGrid(false);
        m_table->setFrameShape(QFrame::NoFrame);
        m_table->verticalHeader()->hide();
        // The columns are fitted to the view each time it changes width (fitColumns).
        m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // The header's own minimum could otherwise override the narrow widths that columnWidths()
        // may ask for, down to 40.
        m_table->horizontalHeader()->setMinimumSectionSize(0);
        // The header reads as the columns' quiet names, over the cells they name.
        m_table->horizontalHeader()->setHighlightSections(false);
        m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_table->horizontalHeader()->setFont(MireloFont::ui(11.5, QFont::Medium));
        m_table->setContextMenuPolicy(Qt::NoContextMenu);
        m_table->viewport()->setAutoFillBackground(false);
        m_table->setStyleSheet(QStringLiteral("QTableWidget { background: transparent; }"));
        // The row is an index into m_reviews, since fillTable() writes them in order. The bounds
        // are checked because the two are updated at different moments.
        connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
            if (row >= 0 && std::size_t(row) < m_reviews.size())
                openSelection(QString::fromStdString(m_reviews[std::size_t(row)].id()));
        });
        // The id is remembered and not the row. After a reload the same review may stand
        // elsewhere, and fillTable() selects it there.
        connect(m_table, &QTableWidget::currentCellChanged, this, [this](int row) {
            if (row >= 0 && std::size_t(row) < m_reviews.size())
                m_selected = QString::fromStdString(m_reviews[std::size_t(row)].id());
        });
        // Two objects are watched because the events arrive at different places: key presses at
        // the table, width changes at its viewport.
        m_table->installEventFilter(this);
        m_table->viewport()->installEventFilter(this);
        stack->addWidget(m_table, 1);
        if (!m_nextPage.isEmpty()) {
            // During a load the button stays in place, disabled and renamed, which prevents the
            // same page from being requested twice from here.
            auto *older = new StyledButton(m_loading ? QStringLiteral("Loading\u2026") : QStringLiteral("Older Reviews"),
                                           ButtonKind::secondary, 28);
            older->setObjectName(QStringLiteral("olderReviews"));
            older->setEnabled(!m_loading);
            connect(older, &QAbstractButton::clicked, this, [self = QPointer(this)] {
                if (self)
                    self->load(false);
            });
            auto *pager = new QHBoxLayout;
            pager->setContentsMargins(10, 10, 10, 10);
            pager->addWidget(older);
            pager->addStretch(1);
            stack->addLayout(pager);
        }
    } else if (name == QStringLiteral("empty")) {
        stack->setContentsMargins(24, 24, 24, 24);
        stack->addStretch(1);
        // The advice depends on the cause: filters that match nothing can be cleared, while a
        // workspace without reviews needs a first one.
        stack->addWidget(hasFilters() ? new EmptyStateView(QStringLiteral("No review matches"), QStringLiteral("Change the filters, or clear them."))
                                      : new EmptyStateView(QStringLiteral("No reviews yet"),
                                                           QStringLiteral("Start one from a local folder, or from a pull request of a "
                                                                          "tracked repository.")));
        stack->addStretch(1);
    } else {
        stack->setContentsMargins(24, 24, 24, 24);
        stack->setSpacing(10);
        // Not empty here, since the invitation is chosen only when there is an unlinked host; the
        // sentence below therefore has at least one name to join.
        const std::vector<v1::Connection> hosts = unlinkedHosts();
        QStringList names;
        QList<QWidget *> actions;
        for (const v1::Connection &host : hosts) {
            const QString provider = ConnectionLabels::provider(host.provider());
            names.append(provider);
            auto *link = new StyledButton(QStringLiteral("Link at %1\u2026").arg(provider), ButtonKind::primary, 28);
            // The provider is captured by value because the list of hosts is local to this call.
            connect(link, &QAbstractButton::clicked, this, [connections = m_connections, which = host.provider()] {
                if (connections)
                    connections->link(which, QString());
            });
            actions.append(link);
        }
        auto *folder = new StyledButton(QStringLiteral("Add Local Folder\u2026"), ButtonKind::secondary, 28);
        connect(folder, &QAbstractButton::clicked, this, [store = m_store] {
            if (store)
                store->folderStore().chooseFolders(false);
        });
        actions.append(folder);
        const auto *signedIn = m_account ? std::get_if<AccountStore::SignedIn>(&m_account->state()) : nullptr;
        const QString workspace = signedIn && signedIn->account.workspaceName ? *signedIn->account.workspaceName
                                                                              : QStringLiteral("This workspace");
        stack->addWidget(new EmptyStateView(QStringLiteral("No reviews to show yet"),
                                            workspace + QStringLiteral("'s reviews come from ") + names.join(QStringLiteral(" and "))
                                                + QStringLiteral(". Link your accounts to see the ones you can read. You can "
                                                                 "also review a local folder."),
                                            actions));
        // Only errors are shown here; other messages of the connections store are passed over.
        if (m_connections && m_connections->message() && m_connections->message()->isError) {
            // The server's own words, of any size.
            QWidget *message = BoundedText::wrapped(m_connections->message()->text, MireloFont::ui(12),
                                                    &ChromeColors<QColor>::danger);
            message->setObjectName(QStringLiteral("connectionMessage"));
            stack->addWidget(message);
        }
        stack->addStretch(1);
    }
    m_shown = holder;
    m_content->addWidget(holder, 1);
    // Filled after the table has its place in the layout. Its width may still change then, and the
    // resize event fits the columns again.
    if (m_table)
        fillTable();
}

void ReviewListView::nameCell(int row, int column)
{
    // A cell shows a widget over an empty item, and a screen reader reads the item: it carries what the
    // widget says, without drawing it a second time.
    const QWidget *shown = m_table->cellWidget(row, column);
    if (!shown)
        return;
    QStringList words;
    // Collects the words of all nested widgets. An accessible name wins over a label's text, so a
    // part that has both is not read twice; parts with neither are skipped. A cell whose parts say
    // A and B reads "A, B".
    for (const QWidget *part : shown->findChildren<QWidget *>()) {
        const auto *label = qobject_cast<const QLabel *>(part);
        if (!part->accessibleName().isEmpty())
            words.append(part->accessibleName());
        else if (label && !label->text().isEmpty())
            words.append(label->text());
    }
    // A name on the cell's own widget introduces the rest and so goes first.
    if (!shown->accessibleName().isEmpty())
        words.prepend(shown->accessibleName());
    // The table takes ownership of the item and deletes the one it replaces, so calling this again
    // for a cell is harmless. Only the accessible text is set, which leaves nothing for the table
    // to draw.
    auto *item = new QTableWidgetItem;
    item->setData(Qt::AccessibleTextRole, words.join(QStringLiteral(", ")));
    m_table->setItem(row, column, item);
}

// Writes every row anew from m_reviews. It also runs alone when the set of opening reviews
// changes, to add or remove spinners without rebuilding the body, and does nothing while another
// body is shown.
void ReviewListView::fillTable()
{
    if (!m_table)
        return;
    // Rows beyond the new count are removed with their widgets; in the others, setCellWidget()
    // replaces the old widget.
    m_table->setRowCount(int(m_reviews.size()));
    int row = 0;
    for (const v1::Review &review : m_reviews) {
        const QString id = QString::fromStdString(review.id());
        auto *title = new QWidget;
        auto *titleRow = new QHBoxLayout(title);
        titleRow->setContentsMargins(6, 2, 6, 2);
        titleRow->setSpacing(6);
        ElidedLabel *titleLabel = nameText(QString::fromStdString(review.title()), MireloFont::ui(12.5), &ChromeColors<QColor>::ink);
        titleLabel->setObjectName(QStringLiteral("reviewTitle"));
        titleRow->addWidget(titleLabel);
        // An unset number reads as 0, so reviews without a pull request get no number label.
        if (review.pull_request_number() >= 1)
            titleRow->addWidget(new ThemedLabel(u'#' + QString::number(review.pull_request_number()), MireloFont::mono(11, QFont::Medium),
                                                &ChromeColors<QColor>::muted, false));
        if (m_store && m_store->reviewStore().opening().contains(id)) {
            auto *spinner = new BusySpinner;
            spinner->setObjectName(QStringLiteral("openingSpinner"));
            titleRow->addWidget(spinner);
        }
        titleRow->addStretch(1);
        m_table->setCellWidget(row, 0, title);
        m_table->setCellWidget(row, 1, cell(nameText(QString::fromStdString(review.repository()), MireloFont::mono(12),
                                                     &ChromeColors<QColor>::ink2)));
        const QString author = QString::fromStdString(review.author());
        m_table->setCellWidget(row, 2, cell(nameText(author.isEmpty() ? QStringLiteral("\u2014") : author, MireloFont::ui(12),
                                                     &ChromeColors<QColor>::ink2)));
        // A local folder has no pull request state to show, so its origin is named instead.
        const QString source = review.source() == v1::REVIEW_SOURCE_LOCAL_FOLDER ? QStringLiteral("Local folder")
                                                                                 : sourceStateLabel(review.source_state());
        m_table->setCellWidget(row, 3, cell(sourceChip(source)));
        auto *analysis = new QWidget;
        auto *analysisColumn = new QVBoxLayout(analysis);
        analysisColumn->setContentsMargins(6, 2, 6, 2);
        analysisColumn->setSpacing(2);
        analysisColumn->addWidget(analysisChip(review.latest_job().state()), 0, Qt::AlignLeft);
        const v1::Summary &summary = review.summary();
        // The counts appear once there is at least one block; a review with none shows the chip
        // alone.
        if (summary.visible_blocks() + summary.collapsed_blocks() >= 1)
            analysisColumn->addWidget(new ThemedLabel(QStringLiteral("%1 visible \u00B7 %2 collapsed")
                                                          .arg(summary.visible_blocks())
                                                          .arg(summary.collapsed_blocks()),
                                                      MireloFont::ui(11, QFont::Medium), &ChromeColors<QColor>::muted, false));
        m_table->setCellWidget(row, 4, analysis);
        m_table->setCellWidget(row, 5, cell(new ReadingChip(summary.files_read(), summary.analyzed_files())));
        // Runs after all of the row's widgets are set, because the words are read from them.
        for (int column = 0; column < m_table->columnCount(); ++column)
            nameCell(row, column);
        m_table->setRowHeight(row, 48);
        // An empty selection equals no id, so nothing is selected until the user has chosen a row.
        if (m_selected == id)
            m_table->selectRow(row);
        ++row;
    }
    // Comes last, since the natural widths are measured on the finished cells.
    fitColumns();
}

// Measures what each column needs and applies the widths from columnWidths(). It runs after
// filling and whenever the viewport is resized.
void ReviewListView::fitColumns()
{
    if (!m_table)
        return;
    QHeaderView *header = m_table->horizontalHeader();
    std::array<int, Columns::count> natural{};
    std::array<int, Columns::count> named{};
    for (int column = 0; column < Columns::count; ++column) {
        // The header's own need is the floor for the natural width too, so a column of short
        // values still shows its name when there is room.
        named[std::size_t(column)] = header->sectionSizeHint(column);
        int widest = named[std::size_t(column)];
        for (int row = 0; row < m_table->rowCount(); ++row) {
            if (const QWidget *shown = m_table->cellWidget(row, column))
                widest = std::max(widest, shown->sizeHint().width());
        }
        natural[std::size_t(column)] = widest;
    }
    // The viewport's width leaves out a vertical scroll bar, which the table's own width would
    // include.
    const std::array<int, Columns::count> widths = columnWidths(m_table->viewport()->width(), natural, named);
    for (int column = 0; column < Columns::count; ++column) {
        if (header->sectionSize(column) != widths[std::size_t(column)])
            header->resizeSection(column, widths[std::size_t(column)]);
    }
}

// Sends the page title with the workspace name beneath it, or an empty subtitle when signed out or
// when the workspace has no name.
void ReviewListView::publish()
{
    const auto *signedIn = m_account ? std::get_if<AccountStore::SignedIn>(&m_account->state()) : nullptr;
    m_heading.setTitle(PageTitle{QStringLiteral("All Reviews"),
                                 signedIn && signedIn->account.workspaceName ? *signedIn->account.workspaceName : QString()});
}

bool ReviewListView::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed and goes on to the viewport. Comparing with the current table's
    // viewport ignores late events of a replaced table that is waiting to be deleted.
    if (m_table && watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    // Return and Enter open the remembered review and are consumed; without a selection the key
    // goes on to the table.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_selected) {
            openSelection(*m_selected);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ReviewListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Still set when the window comes back from being minimised, because hideEvent() leaves it
    // alone in that case. Such a return does not reload.
    if (m_onScreen)
        return;
    m_onScreen = true;
    // Called without comparing keys, so coming back to the page refreshes the list even if the
    // filters are the same.
    scheduleReload();
}

void ReviewListView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps its page; only the page's own leaving ends the wait for a reload.
    if (event->spontaneous() || window()->isMinimized())
        return;
    // From now on filter changes schedule nothing, and a reload still waiting is cancelled. A
    // request already sent is not stopped; its answer is taken in if the key still matches.
    m_onScreen = false;
    if (m_reload)
        m_reload->cancel();
}

#include "moc_ReviewListView.cpp"
