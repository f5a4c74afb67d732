/*
 * Shows the tickets of one Jira connection as a page that redraws itself from a WorkStore, which
 * serves one connection at a time. User choices are written to the store's settings, and the
 * store's change signals then lead back to follow(), which picks what stands on the page: loading
 * bars, a board picker, or the bar with its filters and tickets. Beneath the bar, followContent()
 * chooses between the table, loading bars and an empty state. Search text does not go through the
 * settings: it redraws the content directly, and a typed ticket key that is not in the list can be
 * asked of Jira, with the progress shown as a row of the table. Reading starts when the page is
 * first shown.
 */
#include "work/views/JiraTicketsView.h"

#include "ui/BoardChoices.h"
#include "ui/Buttons.h"
#include "ui/ChoicePopover.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "ui/WrapLayout.h"
#include "work/views/TicketSearchField.h"
#include "work/TicketSearch.h"
#include "work/WorkPins.h"
#include "work/WorkStore.h"
#include "work/views/BoardBarLayout.h"
#include "work/views/TicketListControls.h"
#include "work/views/TicketTable.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Protobuf strings hold UTF-8, which is what fromStdString expects.
QString listText(const std::string &value)
{
    return QString::fromStdString(value);
}

// The loading bars, in a framed list of the table's look.
QWidget *placeholder(QWidget *parent)
{
    auto *bars = new LoadingPlaceholder({0.68, 0.82, 0.54, 0.74}, parent);
    // followContent() recognises the bars by this name and keeps them while loading goes on, so
    // the two places must agree on it.
    bars->setObjectName(QStringLiteral("ticketsPlaceholder"));
    bars->setAccessibleName(QStringLiteral("Loading"));
    return bars;
}

// The lookup row's strip: the header colour with a hairline under it.
class LookupStrip : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Reads the colours at each paint, so a changed theme shows with the next repaint. In a strip
    // 54 high the hairline is the pixel row at y = 53.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const ChromeColors<QColor> &chrome = currentChrome();
        painter.fillRect(rect(), chrome.blockHeader);
        painter.fillRect(QRect(0, height() - 1, width(), 1), chrome.hairline);
    }
};

} // namespace

// The connection's id is read from m_connection, not from the parameter, which has been moved from
// by then. The widgets built here stay for the life of the view; chips, banners, empty states and
// lookup rows are made and dropped as the store changes.
JiraTicketsView::JiraTicketsView(WorkStore &work, WorkPinsStore &pins, v1::Connection connection, QWidget *parent)
    : QWidget(parent)
    , m_work(work)
    , m_pins(pins)
    , m_connection(std::move(connection))
    , m_connectionID(listText(m_connection.id()))
    , m_column(new QVBoxLayout(this))
    , m_barPanel(new QWidget(this))
    , m_barColumn(new QVBoxLayout(m_barPanel))
    , m_bar(new QWidget(m_barPanel))
    , m_boardButton(new ChooserButton(m_bar))
    , m_boardChoice(new ChoiceButton(m_boardButton, QStringLiteral("Find a board or a project"), {}, 0))
    , m_sprintButton(new ChooserButton(m_bar))
    , m_sprintChoice(new ChoiceButton(m_sprintButton, QStringLiteral("Find a sprint"), {}, -1))
    , m_search(new TicketSearchField(m_bar))
    , m_filters(new FiltersButton(m_bar))
    , m_automate(new StyledButton(QStringLiteral("Automate…"), ButtonKind::secondary, 28, m_bar))
    , m_filterRow(new QWidget(m_barPanel))
    , m_filterChips(new WrapLayout(8, m_filterRow))
    , m_table(new TicketTable(work, pins, m_connectionID, m_barPanel))
{
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    m_column->setAlignment(Qt::AlignTop);
    // Makes the view the owner of both choice objects, so they are deleted with it.
    m_boardChoice->setParent(this);
    m_sprintChoice->setParent(this);

    m_barColumn->setContentsMargins(0, 0, 0, 0);
    m_barColumn->setSpacing(16);
    auto *bar = new BoardBarLayout(m_bar);
    m_boardButton->setObjectName(QStringLiteral("boardChooser"));
    m_boardButton->setToolTip(QStringLiteral("Choose another board"));
    m_boardButton->setAccessibleName(QStringLiteral("Board"));
    m_sprintButton->setObjectName(QStringLiteral("sprintChooser"));
    m_sprintButton->setToolTip(QStringLiteral("Choose the sprint"));
    m_sprintButton->setAccessibleName(QStringLiteral("Sprint"));
    // The bar layout may squeeze the field to 120 pixels, or to nothing on a narrow second row. A
    // widget does not go below its own minimum width, so that must be zero.
    m_search->setMinimumWidth(0);
    m_filters->setObjectName(QStringLiteral("filtersButton"));
    // The order of these calls places the widgets: the two choosers added before the search field
    // lead, and the two buttons added after it stand at the right edge.
    bar->addWidget(m_boardButton);
    bar->addWidget(m_sprintButton);
    bar->addWidget(m_search);
    bar->setSearchField(m_search);
    bar->addWidget(m_filters);
    m_automate->setObjectName(QStringLiteral("automateButton"));
    m_automate->setToolTip(QStringLiteral("Run a saved chain on the tickets that enter this list, or on a schedule"));
    bar->addWidget(m_automate);
    m_barColumn->addWidget(m_bar);
    m_filterRow->setObjectName(QStringLiteral("activeFilters"));
    m_barColumn->addWidget(m_filterRow);
    // The table takes its place under the bar once there are tickets to show; until then an empty
    // state or a placeholder stands there alone.
    m_table->hide();
    m_barPanel->hide();

    connect(m_boardChoice, &ChoiceButton::selectionChanged, this, [this](qint64 id) {
        // Starts from a copy of the store's present settings, so that choosing a board leaves the
        // filters and other settings as they are.
        WorkSettings settings = m_work.settings();
        settings.boardID = id;
        apply(settings);
    });
    connect(m_sprintChoice, &ChoiceButton::selectionChanged, this, [this](qint64 id) {
        WorkSettings settings = m_work.settings();
        settings.sprintID = id;
        apply(settings);
    });
    connect(m_filters, &QAbstractButton::clicked, this, [this] { emit workSettingsRequested(m_connectionID); });
    connect(m_automate, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<ListToAutomate> list = listToAutomate())
            emit automateRequested(*list);
    });
    connect(m_search, &TicketSearchField::textChanged, this, &JiraTicketsView::queryEdited);
    connect(m_search, &TicketSearchField::submitted, this, &JiraTicketsView::submitSearch);
    // The Down key previews the first match and does nothing when there is none. matchingTickets()
    // gives positions in the store's ticket list, not tickets.
    connect(m_search, &TicketSearchField::down, this, [this] {
        const std::vector<qsizetype> found = matchingTickets(m_work.tickets(), query());
        if (!found.empty())
            emit previewRequested(listText(m_work.tickets()[std::size_t(found.front())].key()));
    });
    connect(m_table, &TicketTable::previewRequested, this, &JiraTicketsView::previewRequested);
    connect(m_table, &TicketTable::openRequested, this, &JiraTicketsView::openRequested);

    // Before the follow below, which reads the count.
    connect(&m_work, &WorkStore::boardsChanged, this, [this] { ++m_boardsVersion; });
    // One slot for all of these is enough because follow() works the whole page out anew from the
    // store, so the order in which the signals arrive does not matter. The loop needs the listed
    // signals to share one signature.
    for (const auto changed : {&WorkStore::connectionIDChanged, &WorkStore::boardsChanged, &WorkStore::sprintsChanged,
                               &WorkStore::optionsChanged, &WorkStore::ticketsChanged, &WorkStore::loadingChanged,
                               &WorkStore::errorChanged, &WorkStore::settingsChanged, &WorkStore::nextPageChanged})
        connect(&m_work, changed, this, &JiraTicketsView::follow);
    // Pins depend on the tickets alone, so they are not refreshed by the other signals.
    connect(&m_work, &WorkStore::ticketsChanged, this, &JiraTicketsView::followPins);
    // The store may already hold data, for which no signal is going to come.
    follow();
}

void JiraTicketsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_read)
        return;
    // Set before the read, so that showing the page again does not start another one.
    m_read = true;
    // The task starts running at once and goes on when its handle is dropped. The store has
    // therefore been given this connection before followPins() checks for it.
    read(false);
    followPins();
}

// The connection must be set before the load, which works on whatever connection the store has.
// Nothing here touches the view after the wait; results and errors come back through the store's
// signals.
QCoro::Task<> JiraTicketsView::read(bool force)
{
    m_work.setConnectionID(m_connectionID);
    co_await m_work.load(force);
}

QLineEdit *JiraTicketsView::searchField() const
{
    return m_search->lineEdit();
}

QString JiraTicketsView::query() const
{
    return m_search->text();
}

void JiraTicketsView::setQuery(const QString &query)
{
    m_search->setText(query);
}

void JiraTicketsView::setPreviewed(std::optional<QString> key)
{
    m_previewed = std::move(key);
    m_table->setPreviewed(m_previewed);
}

// While the store serves another connection, its boards, tickets and error belong to that one and
// must not be shown or pinned here.
bool JiraTicketsView::isCurrent() const
{
    return m_work.connectionID() == m_connectionID;
}

// The pointer leads into the store's board list, so use it at once and do not keep it across a
// change of the boards. Null means that no loaded board has the chosen id, which makes follow()
// show the picker.
const v1::Board *JiraTicketsView::chosenBoard() const
{
    for (const v1::Board &board : m_work.boards()) {
        if (board.id() == m_work.settings().boardID)
            return &board;
    }
    return nullptr;
}

QString JiraTicketsView::projectKey() const
{
    const v1::Board *board = chosenBoard();
    return board ? listText(board->project_key()) : QString();
}

// The key in the search text, but only when the loaded list lacks it. If ticketKeyOf() yields
// ABC-12, the result is ABC-12 while no loaded ticket has that key, and none once one has; the
// lookup row then goes away.
std::optional<QString> JiraTicketsView::typedKey() const
{
    const std::optional<QString> key = ticketKeyOf(query(), projectKey());
    if (!key)
        return std::nullopt;
    // Converted once here, rather than converting the key of every ticket for the comparison.
    const std::string wanted = key->toStdString();
    for (const v1::Ticket &ticket : m_work.tickets()) {
        if (ticket.key() == wanted)
            return std::nullopt;
    }
    return key;
}

// Does not redraw anything itself: the page changes when the store announces the new settings.
void JiraTicketsView::apply(const WorkSettings &settings)
{
    m_work.updateSettings(settings);
}

// Puts `with` into the slot, or empties the slot when it is null. The bar panel and the table are
// hidden for later use, while other widgets are made for one showing and deleted. The deletion is
// deferred because the old widget may be the sender, as when a board chosen in the picker leads
// here.
void JiraTicketsView::replace(QWidget *&slot, QWidget *with, int index)
{
    if (slot == with)
        return;
    if (slot) {
        m_column->removeWidget(slot);
        if (slot == m_barPanel || slot == m_table)
            slot->hide();
        else
            slot->deleteLater();
    }
    slot = with;
    if (slot) {
        m_column->insertWidget(index, slot);
        slot->show();
    }
}

void JiraTicketsView::follow()
{
    // Must come first, since the body's place in the column depends on whether a banner stands
    // above it.
    followBanner();
    const bool current = isCurrent();
    // Loaded boards take precedence over an error, so a failed ticket read leaves the bar usable
    // under the banner. An error before the boards are loaded leaves the banner alone on the page.
    Mode mode = Mode::placeholder;
    if (current && m_work.boardsLoaded())
        mode = chosenBoard() ? Mode::bar : Mode::picker;
    else if (current && m_work.error())
        mode = Mode::none;
    // The banner holds place 0 when there is one, which moves the body to place 1.
    const int index = m_banner ? 1 : 0;
    if (mode == Mode::bar) {
        replace(m_body, m_barPanel, index);
        followBar();
        followFilters();
        followContent();
    } else if (mode == Mode::picker) {
        // The picker keeps its search text while it stays; new boards make a new picker.
        if (m_mode != Mode::picker || m_pickerVersion != m_boardsVersion) {
            m_pickerVersion = m_boardsVersion;
            auto *picker = new BoardPicker(m_work.boards(), this);
            connect(picker, &BoardPicker::boardChosen, this, [this](qint64 id) {
                WorkSettings settings = m_work.settings();
                settings.boardID = id;
                apply(settings);
            });
            replace(m_body, picker, index);
        }
    } else if (mode == Mode::placeholder) {
        // Made only on entering this mode; further signals during the load leave the same bars
        // standing.
        if (m_mode != Mode::placeholder)
            replace(m_body, placeholder(this), index);
    } else {
        replace(m_body, nullptr, index);
    }
    // Stored last, because the branches above compare the new mode with the previous one.
    // queryEdited() reads it too.
    m_mode = mode;
}

void JiraTicketsView::followBanner()
{
    const std::optional<QString> error = isCurrent() ? m_work.error() : std::nullopt;
    const QString shown = m_banner ? m_banner->property("detail").toString() : QString();
    // The same error text keeps the banner that is there, so unrelated store signals do not
    // rebuild it.
    if (error && m_banner && shown == *error)
        return;
    if (m_banner) {
        // The banner may be the sender: its own "Try Again" starts the read that gets here.
        m_column->removeWidget(m_banner);
        m_banner->hide();
        m_banner->deleteLater();
        // The deletion happens later, so the pointer is cleared now; follow() reads it to place
        // the body.
        m_banner = nullptr;
    }
    if (error) {
        m_banner = new ErrorBanner(QStringLiteral("Mirelo could not read Jira tickets"), *error,
                                   QStringLiteral("Try Again"), [this] { read(true); }, this);
        m_banner->setProperty("detail", *error);
        m_column->insertWidget(0, m_banner);
    }
}

// Needs a chosen board, which it uses without a check; follow() calls it in bar mode only, where
// there is one.
void JiraTicketsView::followBar()
{
    const v1::Board *board = chosenBoard();
    const WorkSettings &settings = m_work.settings();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    m_boardButton->setLabel(listText(board->project_key()), listText(board->name()), std::nullopt, false);
    m_boardButton->setAccessibleDescription(listText(board->name()));
    m_boardChoice->setChoices(boardChoices(m_work.boards(), now));
    m_boardChoice->setSelection(settings.boardID);
    const bool sprints = !m_work.sprints().empty();
    m_sprintButton->setVisible(sprints);
    if (sprints) {
        const PickerLabel label = sprintLabel(m_work.sprints(), {settings.boardID, settings.sprintID}, now);
        m_sprintButton->setLabel(QString(), label.title, label.detail, label.isActive);
        m_sprintButton->setAccessibleDescription(label.title);
        m_sprintChoice->setChoices(sprintChoices(m_work.sprints(), now));
        m_sprintChoice->setSelection(settings.sprintID);
    }
    m_filters->setCount(int(activeFilters(settings, m_work.options()).size()));
    // What counts as a key depends on the board's project as well as on the text, so it is worked
    // out again here although the query has not changed.
    m_search->setKey(ticketKeyOf(query(), projectKey()));
    // New labels and a shown or hidden sprint chooser change the widths the bar asks for, and with
    // them whether it takes one row or two.
    m_bar->updateGeometry();
}

// The count covers the tickets loaded so far. With 50 loaded and a further page the text is "More
// than 50 tickets match"; with none loaded and no further page it is "0 tickets match".
QString JiraTicketsView::matchesText(qsizetype count, bool morePages)
{
    if (morePages)
        return QStringLiteral("More than %1 tickets match").arg(count);
    if (count == 1)
        return QStringLiteral("1 ticket matches");
    return QStringLiteral("%1 tickets match").arg(count);
}

// Describes the list as it stands: the settings themselves, plus labels for the board, the sprint
// and then each filter. Project ABC with a board named Team gives "ABC · Team". Without a chosen
// board there is no list, and the Automate button does nothing.
std::optional<ListToAutomate> JiraTicketsView::listToAutomate() const
{
    const v1::Board *board = chosenBoard();
    if (!board)
        return std::nullopt;
    const WorkSettings &settings = m_work.settings();
    QStringList labels;
    const QString project = listText(board->project_key());
    labels.append(project.isEmpty() ? listText(board->name()) : project + QStringLiteral(" · ") + listText(board->name()));
    if (!m_work.sprints().empty()) {
        // Two values are not ids of sprints: 0 stands for every ticket of the board and -1 for
        // whichever sprint is active.
        if (settings.sprintID == 0)
            labels.append(QStringLiteral("Every ticket of the board"));
        else if (settings.sprintID == -1)
            labels.append(QStringLiteral("The active sprint"));
        else
            labels.append(sprintLabel(m_work.sprints(), {settings.boardID, settings.sprintID}, QDateTime::currentDateTimeUtc()).title);
    }
    for (const ActiveFilter &filter : activeFilters(settings, m_work.options()))
        labels.append(filter.label);
    return ListToAutomate{m_connectionID, settings, labels,
                          matchesText(qsizetype(m_work.tickets().size()), !m_work.nextPage().isEmpty())};
}

void JiraTicketsView::followFilters()
{
    const std::vector<ActiveFilter> filters = activeFilters(m_work.settings(), m_work.options());
    while (QLayoutItem *item = m_filterChips->takeAt(0)) {
        // A chip may be the sender: its own click applies the settings that get here.
        item->widget()->hide();
        item->widget()->deleteLater();
        // The layout item does not own its widget, so the two are released separately. The item
        // can go at once, the widget has to wait.
        delete item;
    }
    m_filterRow->setVisible(!filters.empty());
    if (filters.empty())
        return;
    auto *title = new ThemedLabel(QStringLiteral("Filtered by"), MireloFont::regular12(), &ChromeColors<QColor>::muted,
                                  false, m_filterRow);
    title->setFixedHeight(24);
    m_filterChips->addWidget(title);
    for (const ActiveFilter &filter : filters) {
        auto *chip = new FilterChip(filter.label, m_filterRow);
        // The filter list is local and gone by the time of a click, so the handler keeps its own
        // copy. It holds the complete settings without this one filter; the chips are rebuilt
        // whenever the settings change, which keeps those copies current.
        const WorkSettings without = filter.without;
        connect(chip, &QAbstractButton::clicked, this, [this, without] { apply(without); });
        m_filterChips->addWidget(chip);
    }
    auto *clear = new LinkButton(QStringLiteral("Clear Filters"), m_filterRow);
    clear->setObjectName(QStringLiteral("clearFilters"));
    clear->setFont(MireloFont::regular12());
    clear->setFixedHeight(24);
    connect(clear, &QAbstractButton::clicked, this, [this] { apply(clearedFilters(m_work.settings())); });
    m_filterChips->addWidget(clear);
}

// Loaded tickets or a typed key bring the table, even while a load is running. Otherwise loading
// shows the bars, and an error leaves the place empty because the banner already tells of it.
void JiraTicketsView::followContent()
{
    const std::optional<QString> key = typedKey();
    QWidget *content = nullptr;
    if (!m_work.tickets().empty() || key) {
        content = m_table;
        QWidget *row = key ? lookupRow(*key) : nullptr;
        // The table gets the new row, or none, before the old one is deleted. The old row is
        // deleted later because its Open button may be the sender: a click runs lookUp(), which
        // comes back here.
        m_table->show(query(), projectKey(), key.has_value(), row);
        if (m_lookupRow && m_lookupRow != row)
            m_lookupRow->deleteLater();
        m_lookupRow = row;
    } else {
        if (m_lookupRow) {
            // Takes the row out of the table before it is deleted, as the hidden table is used
            // again.
            m_table->show(query(), projectKey(), false, nullptr);
            m_lookupRow->deleteLater();
            m_lookupRow = nullptr;
        }
        if (m_work.loading())
            content = m_content && m_content->objectName() == u"ticketsPlaceholder" ? m_content : placeholder(m_barPanel);
        else if (!m_work.error())
            content = emptyState();
    }
    // The table and kept loading bars compare equal and stay in place. An empty state is built
    // anew on each call, so it replaces the one before it.
    if (content == m_content)
        return;
    if (m_content) {
        m_barColumn->removeWidget(m_content);
        if (m_content == m_table)
            m_table->hide();
        else
            m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_barColumn->addWidget(m_content);
        m_content->show();
    }
}

// Builds the row for the key's present state. The row does not update itself, so a change of
// m_lookup shows only after followContent() runs.
QWidget *JiraTicketsView::lookupRow(const QString &key)
{
    auto *row = new LookupStrip(m_table);
    row->setObjectName(QStringLiteral("lookupRow"));
    row->setMinimumHeight(54);
    auto *line = new QHBoxLayout(row);
    // The one pixel at the bottom keeps the row's contents off the hairline that the strip paints
    // there.
    line->setContentsMargins(18, 0, 12, 1);
    line->setSpacing(12);
    auto *keyLabel = new ThemedLabel(key, MireloFont::mono(11.5, QFont::Medium), &ChromeColors<QColor>::ink2, false, row);
    line->addWidget(keyLabel);
    // A lookup of another key counts as no lookup, so the row then offers to open this one.
    const bool mine = m_lookup && m_lookup->key == key;
    const QString site = m_connection.account().empty() ? QStringLiteral("Jira") : listText(m_connection.account());
    QString state = QStringLiteral("This list does not hold it.");
    ChromeRole colour = &ChromeColors<QColor>::muted;
    if (mine && m_lookup->state == Lookup::State::looking) {
        line->addWidget(new BusySpinner(row));
        state = QStringLiteral("Mirelo asks Jira for %1\u2026").arg(key);
    } else if (mine && m_lookup->state == Lookup::State::notFound) {
        state = QStringLiteral("%1 has no ticket %2 that you can read.").arg(site, key);
        colour = &ChromeColors<QColor>::danger;
    } else if (mine) {
        // Giving both texts to arg() at once fills the two places in a single pass, so a percent
        // sequence inside the message is left as it is.
        state = QStringLiteral("Mirelo could not read %1: %2").arg(key, m_lookup->message);
        colour = &ChromeColors<QColor>::danger;
    }
    auto *stateLabel = new ThemedLabel(state, MireloFont::regular13(), colour, true, row);
    stateLabel->setObjectName(QStringLiteral("lookupState"));
    line->addWidget(stateLabel, 1);
    line->addSpacing(8);
    // Offered before a lookup and again after a failed one, as a retry. While Jira is being asked,
    // or once it has answered that there is no such ticket, there is no button.
    if (!mine || m_lookup->state == Lookup::State::failed) {
        auto *open = new StyledButton(QStringLiteral("Open %1").arg(key), ButtonKind::primary, 28, row);
        open->setObjectName(QStringLiteral("lookupOpen"));
        connect(open, &QAbstractButton::clicked, this, [this, key] { lookUp(key); });
        line->addWidget(open);
    }
    return row;
}

// Explains why the list is empty, with the narrowest cause first: no active sprint, then active
// filters, then a sprint or board without tickets. The first case needs a chosen board, whose name
// it shows.
QWidget *JiraTicketsView::emptyState()
{
    const v1::Board *board = chosenBoard();
    const WorkSettings &settings = m_work.settings();
    auto filtersButton = [this] {
        auto *button = new StyledButton(QStringLiteral("Filters\u2026"), ButtonKind::secondary, 28);
        connect(button, &QAbstractButton::clicked, this, [this] { emit workSettingsRequested(m_connectionID); });
        return button;
    };
    QWidget *state = nullptr;
    if (m_work.noActiveSprint()) {
        auto *every = new StyledButton(QStringLiteral("Show Every Ticket"), ButtonKind::primary, 28);
        connect(every, &QAbstractButton::clicked, this, [this] {
            WorkSettings changed = m_work.settings();
            changed.sprintID = 0;
            apply(changed);
        });
        auto *choose = new StyledButton(QStringLiteral("Choose a Sprint"), ButtonKind::secondary, 28);
        auto *choice = new ChoiceButton(choose, QStringLiteral("Find a sprint"),
                                        sprintChoices(m_work.sprints(), QDateTime::currentDateTimeUtc()), settings.sprintID);
        // Ties the choice to its button, so it does not outlive this empty state's button.
        choice->setParent(choose);
        connect(choice, &ChoiceButton::selectionChanged, this, [this](qint64 id) {
            WorkSettings changed = m_work.settings();
            changed.sprintID = id;
            apply(changed);
        });
        state = new EmptyStateView(QStringLiteral("%1 has no active sprint").arg(listText(board->name())),
                                   QStringLiteral("The list follows the active sprint, and Jira shows none on this board "
                                                  "now. Show every ticket of the board, or choose a sprint."),
                                   {every, choose}, m_barPanel);
    } else if (!activeFilters(settings, m_work.options()).empty()) {
        auto *clear = new StyledButton(QStringLiteral("Clear Filters"), ButtonKind::primary, 28);
        connect(clear, &QAbstractButton::clicked, this, [this] { apply(clearedFilters(m_work.settings())); });
        state = new EmptyStateView(QStringLiteral("No tickets match your filters"),
                                   QStringLiteral("Remove a filter above, or clear all of them."),
                                   {clear, filtersButton()}, m_barPanel);
    } else {
        // With the setting at -1 on a board that has no sprints, the text speaks of the board,
        // since there is no sprint to name.
        const bool sprint = settings.sprintID != 0 && !m_work.sprints().empty();
        std::optional<QString> message;
        if (m_work.hidesClosedTickets())
            message = QStringLiteral("Closed tickets do not show. Turn on \u201CShow closed tickets\u201D in Filters to see them.");
        state = new EmptyStateView(sprint ? QStringLiteral("This sprint has no tickets")
                                          : QStringLiteral("This board has no tickets"),
                                   message, {filtersButton()}, m_barPanel);
    }
    state->setObjectName(QStringLiteral("ticketsEmpty"));
    return state;
}

// Without the check, tickets of another connection would be turned into pins under this
// connection's id.
void JiraTicketsView::followPins()
{
    if (!isCurrent())
        return;
    QList<WorkPin> fresh;
    fresh.reserve(qsizetype(m_work.tickets().size()));
    for (const v1::Ticket &ticket : m_work.tickets())
        fresh.append(WorkPin::fromTicket(ticket, m_connectionID));
    m_pins.update(fresh);
}

void JiraTicketsView::queryEdited()
{
    // Besides clearing the row's message, this makes the answer to a lookup still under way stale,
    // so it is dropped when it arrives.
    m_lookup.reset();
    m_search->setKey(ticketKeyOf(query(), projectKey()));
    if (m_mode == Mode::bar)
        followContent();
}

// A key comes before a text search. A listed key opens its ticket, and an unlisted one is looked
// up in Jira. For other text a single match opens, several preview the first and leave the query
// to be refined, and no match does nothing.
void JiraTicketsView::submitSearch()
{
    if (const std::optional<QString> key = ticketKeyOf(query(), projectKey())) {
        for (const v1::Ticket &ticket : m_work.tickets()) {
            if (listText(ticket.key()) == *key) {
                setQuery(QString());
                emit openRequested(*key);
                return;
            }
        }
        lookUp(*key);
        return;
    }
    const std::vector<qsizetype> found = matchingTickets(m_work.tickets(), query());
    if (found.size() == 1) {
        const QString key = listText(m_work.tickets()[std::size_t(found.front())].key());
        setQuery(QString());
        emit openRequested(key);
    } else if (found.size() > 1) {
        emit previewRequested(listText(m_work.tickets()[std::size_t(found.front())].key()));
    }
}

void JiraTicketsView::lookUp(const QString &key)
{
    // Pressing Return again during a lookup does not ask twice. A key that failed or was not found
    // can be asked again.
    if (m_lookup && m_lookup->state == Lookup::State::looking && m_lookup->key == key)
        return;
    const Lookup asked{Lookup::State::looking, key, {}};
    m_lookup = asked;
    followContent();
    // The lambda captures nothing because it is gone before the coroutine resumes, whereas
    // parameters live on in the coroutine's frame. The QPointer turns null if the view is deleted
    // during the wait. The store is passed by reference and has to outlive the lookup.
    [](QPointer<JiraTicketsView> self, WorkStore &work, Lookup asked, QString connection) -> QCoro::Task<> {
        const auto found = co_await work.findTickets(asked.key, connection);
        // A changed query or another lookup made this answer stale.
        if (!self || self->m_lookup != asked)
            co_return;
        if (!found) {
            // The outer result tells whether the request worked; a working request with an empty
            // inner value means that no ticket was found.
            self->m_lookup = Lookup{Lookup::State::failed, asked.key, found.error().message};
        } else if (!*found) {
            self->m_lookup = Lookup{Lookup::State::notFound, asked.key, {}};
        } else {
            // Opens the key that the answer carries, not the one typed. Nothing touches the view
            // after the signal, whose receivers may change the page.
            const QString opened = listText((*found)->key());
            self->setQuery(QString());
            emit self->openRequested(opened);
            co_return;
        }
        self->followContent();
    }(QPointer(this), m_work, asked, m_connectionID);
}

// The row's place in this view's coordinates; the mapping moves it and leaves its size unchanged.
// None while the table is not the content, or when it has no row for the key.
std::optional<QRect> JiraTicketsView::rowRect(const QString &key) const
{
    if (m_content != m_table)
        return std::nullopt;
    const std::optional<QRect> row = m_table->rows()->rowRect(key);
    if (!row)
        return std::nullopt;
    return QRect(m_table->rows()->mapTo(this, row->topLeft()), row->size());
}

// The keys in the order matchingTickets() gives them. A typed key that is only in the lookup row
// is not among them, as it is not a loaded ticket.
QStringList JiraTicketsView::shownKeys() const
{
    if (!isCurrent())
        return {};
    QStringList keys;
    for (const qsizetype at : matchingTickets(m_work.tickets(), query()))
        keys.append(listText(m_work.tickets()[std::size_t(at)].key()));
    return keys;
}

#include "moc_JiraTicketsView.cpp"
