/*
 * Shows a work store's settings as a form and writes each change back to the store at once, except
 * the text, which waits for Return. Store signals all lead to follow(), which works out the form's
 * shape, rebuilds the widgets if that shape changed, and then copies the stored values into them.
 * A user's change thus travels from control to store and back to the control through a signal.
 * Controls are connected through signals that only user actions emit where Qt offers both kinds,
 * so refreshing the check boxes and combo boxes does not write to the store again. The first show
 * runs start(), which loads the connection's data if the store lacks it.
 */
#include "work/views/WorkSettingsView.h"

#include "connections/ConnectionsStore.h"
#include "connections/ConnectionTitle.h"
#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/Rules.h"
#include "ui/ScrollingColumn.h"
#include "ui/Theming.h"
#include "work/TicketSearch.h"
#include "work/views/SettingsRows.h"
#include "work/WorkStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Protobuf strings hold UTF-8, which is also what fromStdString expects.
QString text(const std::string &value)
{
    return QString::fromStdString(value);
}

// One group of the form: rows on a raised card, a hairline between each two.
class FormGroup : public QWidget
{
public:
    explicit FormGroup(QWidget *parent = nullptr)
        : QWidget(parent)
        , m_rows(new QVBoxLayout(this))
    {
        m_rows->setContentsMargins(0, 2, 0, 2);
        m_rows->setSpacing(0);
        followTheme(this);
    }

    // The rule goes in before every row but the first, so three rows make five layout items, with
    // no line at the top or bottom edge. The group becomes the row's parent and deletes it.
    void add(QWidget *row)
    {
        if (m_rows->count() > 0)
            m_rows->addWidget(new Rule(Qt::Horizontal, this));
        row->setParent(this);
        m_rows->addWidget(row);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const ChromeColors<QColor> &chrome = currentChrome();
        // Half a pixel of inset puts the 1-pixel outline on pixel centres: in a widget 100 wide it
        // runs from 0.5 to 99.5, stays sharp and is not clipped at the edge.
        paintBox(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, {chrome.raised, chrome.hairline, 1, false});
    }

private:
    QVBoxLayout *m_rows;
};

// Returns a widget without a parent; the layout it is added to gives it one. `trailing`, if given,
// moves into the header and sits at the right end, pushed there by the stretch.
QWidget *groupHeader(const QString &title, QWidget *trailing = nullptr)
{
    auto *header = new QWidget;
    auto *line = new QHBoxLayout(header);
    line->setContentsMargins(4, 0, 4, 0);
    auto *label = new SectionLabel(title, header);
    line->addWidget(label);
    line->addStretch(1);
    if (trailing) {
        trailing->setParent(header);
        line->addWidget(trailing);
    }
    return header;
}

QCheckBox *toggle()
{
    auto *box = new QCheckBox;
    box->setCursor(Qt::PointingHandCursor);
    return box;
}

// Each entry pairs the name on show with the data to store. Handlers read the data back with
// itemData, so the position of an entry carries no meaning.
QComboBox *picker(const QList<QPair<QString, QVariant>> &entries)
{
    auto *combo = new QComboBox;
    combo->setFont(MireloFont::regular13());
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto &[name, value] : entries)
        combo->addItem(name, value);
    return combo;
}

// Selects the entry that holds `value`, or none when no entry does.
void showValue(QComboBox *combo, const QVariant &value)
{
    // findData returns -1 for an unknown value, and index -1 leaves the combo without a selection.
    // A stored 3 days, for example, matches none of the entries 0, 1, 7, 14 and 30 and shows as
    // blank instead of as a wrong choice.
    combo->setCurrentIndex(combo->findData(value));
}

std::vector<PickerOption> optionsOf(const google::protobuf::RepeatedPtrField<v1::FilterOption> &options)
{
    std::vector<PickerOption> shown;
    shown.reserve(size_t(options.size()));
    for (const v1::FilterOption &option : options)
        shown.push_back({text(option.id()), text(option.name())});
    return shown;
}

// Null when the stored board id is not among the loaded boards, for instance before they are
// loaded. Callers here only test the result for null.
const v1::Board *chosenBoard(const WorkStore &work)
{
    for (const v1::Board &board : work.boards()) {
        if (board.id() == work.settings().boardID)
            return &board;
    }
    return nullptr;
}

} // namespace

WorkSettingsView::WorkSettingsView(WorkStore &work, ConnectionsStore &connections, QString connectionID,
                                   QWidget *parent)
    : QWidget(parent)
    , m_work(work)
    , m_connections(connections)
    , m_connectionID(std::move(connectionID))
    , m_form(new QVBoxLayout)
    , m_text(new QLineEdit(this))
    , m_error(new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::danger, true))
{
    setObjectName(QStringLiteral("workSettingsView"));
    setMinimumWidth(480);
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    m_form->setSpacing(8);
    m_form->setAlignment(Qt::AlignTop);
    frame->addWidget(centredScrollingColumn(m_form, 620, QMargins(32, 24, 32, 48)));

    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *done = new StyledButton(QStringLiteral("Done"), ButtonKind::primary, 28);
    done->setObjectName(QStringLiteral("settingsDone"));
    done->setToolTip(QStringLiteral("Close the filters (Esc)"));
    connect(done, &QAbstractButton::clicked, this, &WorkSettingsView::doneRequested);
    top->addWidget(done);
    m_form->addLayout(top);

    m_text->setObjectName(QStringLiteral("settingsText"));
    m_text->setPlaceholderText(QStringLiteral("Words in the summary, description or comments"));
    m_text->setFont(MireloFont::regular13());
    m_text->setFixedHeight(28);
    m_text->setMinimumWidth(260);
    m_text->hide();
    // Return is the only thing that sends typed text to the store. Leaving the field or closing
    // the page does not.
    connect(m_text, &QLineEdit::returnPressed, this, [this] { m_work.setSetting(&WorkSettings::text, m_text->text()); });

    m_error->setObjectName(QStringLiteral("settingsError"));
    m_form->addWidget(m_error);

    // The braces form one initializer list, so every signal in it must have the same member
    // function type. A signal with other parameters needs a connect of its own.
    for (const auto changed : {&WorkStore::connectionIDChanged, &WorkStore::boardsChanged, &WorkStore::sprintsChanged,
                               &WorkStore::optionsChanged, &WorkStore::settingsChanged, &WorkStore::errorChanged,
                               &WorkStore::ticketsChanged})
        connect(&m_work, changed, this, &WorkSettingsView::follow);
    connect(&m_connections, &ConnectionsStore::workChanged, this, &WorkSettingsView::follow);
    // This first call builds the form. It has to come after m_error is in the layout, because
    // build() uses the label's position to place the body.
    follow();
}

QString WorkSettingsView::titleOf(const WorkStore &work)
{
    const std::optional<v1::Connection> connection = work.connection();
    if (!connection)
        return QStringLiteral("Filters");
    return QStringLiteral("Filters \u00B7 %1").arg(connectionTitle(*connection));
}

bool WorkSettingsView::hasFilters(const WorkSettings &settings)
{
    return clearedFilters(settings) != settings;
}

QWidget *WorkSettingsView::row(const QString &title) const
{
    // The hash yields an empty QPointer for an unknown title, and a stored one turns null when its
    // row is deleted, so callers get null and not a stale pointer.
    return m_rows.value(title).data();
}

void WorkSettingsView::keyPressEvent(QKeyEvent *event)
{
    // Escape reaches the page when no control of the form took it (an open menu or list closes first).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit doneRequested();
        // Returning without the base class leaves the event accepted, so Escape does not travel on
        // to the parent widget. Other keys, and Escape with a modifier, take the base class's
        // path.
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkSettingsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget is shown again each time it returns from being hidden. The flag is set before the
    // call, so a later show cannot start a second load or overwrite text being typed.
    if (!m_started) {
        m_started = true;
        start();
    }
}

// showEvent drops the returned task, and the coroutine runs on by itself after it suspends. It
// therefore has to guard against the page being deleted meanwhile.
QCoro::Task<> WorkSettingsView::start()
{
    const QPointer<WorkSettingsView> self(this);
    const v1::Board *board = chosenBoard(m_work);
    // Missing options matter only for a board the store can read: board 0 has none to read.
    const bool needsLoad = m_work.connectionID() != m_connectionID || m_work.boards().empty()
        || (board && !m_work.options());
    if (needsLoad) {
        // The connection is set before the load, so that the load reads this page's connection.
        m_work.setConnectionID(m_connectionID);
        auto loading = m_work.load(false);
        co_await std::move(loading);
        // The page may have been closed during the wait. `self` lives in the coroutine's frame and
        // can be tested, while any member access would touch a deleted object.
        if (!self)
            co_return;
    }
    // The only place that copies the stored text into the field. showValues() leaves the field
    // alone, so a store signal does not wipe out words that have not been sent yet.
    m_text->setText(m_work.settings().text);
}

// Reduces the store's state to which rows exist. A sprint list that grows from three to five
// entries gives the same shape and no rebuild; one that becomes empty gives a new shape, without
// the Sprint row.
WorkSettingsView::Shape WorkSettingsView::shape() const
{
    Shape shape;
    shape.sections = m_work.connection() && m_work.connectionID() == m_connectionID && m_work.isCurrent();
    // Returning the defaults makes all states without sections equal, so signals that arrive in
    // such a state do not rebuild the form.
    if (!shape.sections)
        return shape;
    shape.sprints = !m_work.sprints().empty();
    shape.filters = chosenBoard(m_work) && m_work.options();
    // `filters` is tested first because it guarantees that options() holds a value to dereference.
    shape.quickFilters = shape.filters && m_work.options()->quick_filters_size() > 0;
    return shape;
}

void WorkSettingsView::follow()
{
    const QString title = titleOf(m_work);
    m_heading.setTitle(PageTitle{title, QString()});
    const Shape now = shape();
    // m_shape is empty until the first build, and an empty optional differs from any Shape, so the
    // first call always builds.
    if (now != m_shape)
        build(now);
    // The build must come first: showValues() dereferences the options and relies on the widgets
    // matching the store's present state.
    showValues();
    const std::optional<QString> &error = m_work.error();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

void WorkSettingsView::build(const Shape &shape)
{
    m_shape = shape;
    // The text field is lent to each build of the form and taken back before the old one goes; the page
    // keeps it meanwhile, so that it goes with the page when no form shows it.
    m_text->setParent(this);
    // While no row holds the field it is a direct child of the page without a place in a layout,
    // and must not appear there. buildSections() shows it again.
    m_text->hide();
    if (m_body) {
        m_form->removeWidget(m_body);
        m_body->hide();
        // Deletion is deferred because a control inside the old body may have caused this build,
        // and its signal may still be running. The body is taken out of the layout and hidden
        // first, so that it does not show beside the new one until then.
        m_body->deleteLater();
    }
    // These pointers refer to widgets of the old body. showValues() reads m_sections, m_sprint,
    // m_clear and m_quickFilters as signs of what exists, so each must be null unless this build
    // sets it.
    m_rows.clear();
    m_sections = nullptr;
    m_site = m_login = nullptr;
    m_board = m_sprint = nullptr;
    m_clear = nullptr;
    m_mine = m_unassigned = m_showClosed = nullptr;
    m_assignees = m_statuses = m_types = m_priorities = m_labels = m_quickFilters = nullptr;
    m_epic = m_updated = m_order = nullptr;

    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (shape.sections) {
        buildSections(shape, column);
    } else {
        auto *link = new ThemedLabel(QStringLiteral("Link your Atlassian account in Work Connections to choose a board."),
                                     MireloFont::regular13(), &ChromeColors<QColor>::muted, true, m_body);
        link->setObjectName(QStringLiteral("linkText"));
        column->addWidget(link);
        auto *open = new StyledButton(QStringLiteral("Open Work Connections"), ButtonKind::secondary, 28, m_body);
        open->setObjectName(QStringLiteral("openWorkConnections"));
        connect(open, &QAbstractButton::clicked, this, &WorkSettingsView::workConnectionsRequested);
        column->addWidget(open, 0, Qt::AlignLeft);
    }
    // The error stays last, under whichever form shows.
    m_form->insertWidget(m_form->indexOf(m_error), m_body);
}

// Builds the rows that `shape` calls for but leaves them without values; showValues() fills them
// right after. Requires shape.sections, which guarantees that the store has a connection.
void WorkSettingsView::buildSections(const Shape &shape, QVBoxLayout *column)
{
    m_sections = m_body;
    // Files a row under its title for row() and enableRow(). Titles must be unique within a build,
    // since a second insert would replace the first.
    const auto remember = [this](const QString &title, QWidget *row) {
        m_rows.insert(title, row);
        return row;
    };
    const auto plainValue = [](QWidget *parent) {
        auto *label = new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::muted, false, parent);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };

    const std::optional<v1::Connection> connection = m_work.connection();
    column->addWidget(groupHeader(connectionTitle(*connection)));
    auto *about = new FormGroup;
    m_site = plainValue(about);
    about->add(remember(QStringLiteral("Site"), formRow(QStringLiteral("Site"), m_site)));
    m_login = plainValue(about);
    about->add(remember(QStringLiteral("Your account"), formRow(QStringLiteral("Your account"), m_login)));
    column->addWidget(about);
    column->addSpacing(12);

    column->addWidget(groupHeader(QStringLiteral("Board")));
    auto *boardGroup = new FormGroup;
    m_board = new ChoiceRow(QStringLiteral("Board"), QStringLiteral("Find a board or a project"));
    connect(m_board, &ChoiceRow::selectionRequested, this,
            [this](qint64 id) { m_work.setSetting(&WorkSettings::boardID, id); });
    boardGroup->add(remember(QStringLiteral("Board"), m_board));
    if (shape.sprints) {
        m_sprint = new ChoiceRow(QStringLiteral("Sprint"), QStringLiteral("Find a sprint"));
        connect(m_sprint, &ChoiceRow::selectionRequested, this,
                [this](qint64 id) { m_work.setSetting(&WorkSettings::sprintID, id); });
        boardGroup->add(remember(QStringLiteral("Sprint"), m_sprint));
    }
    column->addWidget(boardGroup);
    // Without a readable board the form ends here. m_clear stays null, and that tells showValues()
    // that no filter row exists.
    if (!shape.filters)
        return;
    column->addSpacing(12);

    m_clear = new LinkButton(QStringLiteral("Clear Filters"));
    m_clear->setObjectName(QStringLiteral("clearFilters"));
    m_clear->setFont(MireloFont::regular12());
    connect(m_clear, &QAbstractButton::clicked, this, &WorkSettingsView::clearFilters);
    column->addWidget(groupHeader(QStringLiteral("Filters"), m_clear));
    auto *filters = new FormGroup;
    // Takes the member pointer by reference to fill it in, and the settings field as a pointer to
    // member, so one lambda serves every toggle. The handler captures `this` and `field` by value
    // because it outlives this function's locals.
    const auto addToggle = [&](const QString &title, QCheckBox *&box, bool WorkSettings::*field,
                               const QString &help = {}) {
        box = toggle();
        box->setAccessibleName(title);
        // `clicked` fires for the user only. With `toggled`, the setChecked calls in showValues()
        // would write to the store as well.
        connect(box, &QCheckBox::clicked, this, [this, field](bool on) { m_work.setSetting(field, on); });
        QWidget *line = formRow(title, box);
        if (!help.isEmpty()) {
            // The help stands under its toggle, in the same cell of the group.
            auto *cell = new QWidget;
            auto *stack = new QVBoxLayout(cell);
            stack->setContentsMargins(0, 0, 0, 8);
            stack->setSpacing(0);
            line->setParent(cell);
            stack->addWidget(line);
            auto *note = new ThemedLabel(help, MireloFont::regular12(), &ChromeColors<QColor>::muted, true, cell);
            note->setContentsMargins(14, 0, 14, 0);
            stack->addWidget(note);
            // The cell becomes the row on record, so disabling the row covers both the toggle and
            // its help.
            line = cell;
        }
        filters->add(remember(title, line));
    };
    const auto addPicker = [&](const QString &title, MultiPicker *&multi, QStringList WorkSettings::*field) {
        multi = new MultiPicker(title);
        connect(multi, &MultiPicker::selectionRequested, this,
                [this, field](const QStringList &selection) { m_work.setSetting(field, selection); });
        filters->add(remember(title, multi));
    };
    addToggle(QStringLiteral("Only my tickets"), m_mine, &WorkSettings::mine);
    addPicker(QStringLiteral("Assignee"), m_assignees, &WorkSettings::assigneeIDs);
    addToggle(QStringLiteral("Include unassigned tickets"), m_unassigned, &WorkSettings::unassigned);
    addPicker(QStringLiteral("Status"), m_statuses, &WorkSettings::statusIDs);
    addToggle(QStringLiteral("Show closed tickets"), m_showClosed, &WorkSettings::showClosed,
              QStringLiteral("Tickets in a finished or stopped status (done, closed, released, cancelled) do not show "
                             "unless this is on. A status filter decides alone."));
    addPicker(QStringLiteral("Type"), m_types, &WorkSettings::typeIDs);
    addPicker(QStringLiteral("Priority"), m_priorities, &WorkSettings::priorityIDs);
    addPicker(QStringLiteral("Label"), m_labels, &WorkSettings::labels);

    // An epic is shown as id and name but stored by id alone: id "A-1" named "Login" reads "A-1 ·
    // Login" and writes "A-1".
    QList<QPair<QString, QVariant>> epics{{QStringLiteral("Any"), QString()}};
    for (const v1::FilterOption &epic : m_work.options()->epics())
        epics.append({QStringLiteral("%1 \u00B7 %2").arg(text(epic.id()), text(epic.name())), text(epic.id())});
    m_epic = picker(epics);
    m_epic->setAccessibleName(QStringLiteral("Epic"));
    // `activated` is emitted for a choice by the user, not for setCurrentIndex, so showValue()
    // does not write the setting back.
    connect(m_epic, &QComboBox::activated, this,
            [this](int index) { m_work.setSetting(&WorkSettings::epicKey, m_epic->itemData(index).toString()); });
    filters->add(remember(QStringLiteral("Epic"), formRow(QStringLiteral("Epic"), m_epic)));
    if (shape.quickFilters)
        addPicker(QStringLiteral("Quick filters"), m_quickFilters, &WorkSettings::quickFilterIDs);

    m_text->setAccessibleName(QStringLiteral("Text"));
    QWidget *textRow = formRow(QStringLiteral("Text"), m_text);
    // Undoes the hide() in build(), now that the field has a row in the form.
    m_text->show();
    filters->add(remember(QStringLiteral("Text"), textRow));

    // The data is the number of days that is stored, with 0 for no limit: "In the last 7 days"
    // writes 7.
    m_updated = picker({{QStringLiteral("Any time"), 0},
                        {QStringLiteral("In the last day"), 1},
                        {QStringLiteral("In the last 7 days"), 7},
                        {QStringLiteral("In the last 14 days"), 14},
                        {QStringLiteral("In the last 30 days"), 30}});
    m_updated->setAccessibleName(QStringLiteral("Updated"));
    connect(m_updated, &QComboBox::activated, this, [this](int index) {
        m_work.setSetting(&WorkSettings::updatedWithinDays, qint32(m_updated->itemData(index).toInt()));
    });
    filters->add(remember(QStringLiteral("Updated"), formRow(QStringLiteral("Updated"), m_updated)));

    // The data numbers are the stored form of the order. Lines may be moved or renamed freely, but
    // a changed number would give settings already stored another meaning.
    m_order = picker({{QStringLiteral("Board rank"), 0},
                      {QStringLiteral("Recently updated"), 1},
                      {QStringLiteral("Recently created"), 2},
                      {QStringLiteral("Priority"), 3},
                      {QStringLiteral("Key"), 4},
                      {QStringLiteral("Status"), 5},
                      {QStringLiteral("Status, reversed"), 6}});
    m_order->setAccessibleName(QStringLiteral("Order"));
    connect(m_order, &QComboBox::activated, this, [this](int index) {
        m_work.setSetting(&WorkSettings::order, qint64(m_order->itemData(index).toInt()));
    });
    filters->add(remember(QStringLiteral("Order"), formRow(QStringLiteral("Order"), m_order)));
    column->addWidget(filters);
}

// Copies the store's state into the rows of the present build. It runs after every store signal
// the page follows, so it must not write settings itself.
void WorkSettingsView::showValues()
{
    if (!m_sections)
        return;
    const WorkSettings &settings = m_work.settings();
    // One time is taken for the whole pass, so that the board and sprint texts are worked out
    // against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const std::optional<v1::Connection> connection = m_work.connection()) {
        m_site->setText(text(connection->account()));
        m_login->setText(text(connection->linked_login()));
    }
    // Id 0 stands for no board and is put first by hand, since the store's list of boards has no
    // such entry.
    QList<Choice> boards{Choice{0, QStringLiteral("None"), QString(), QString()}};
    boards.append(boardChoices(m_work.boards(), now));
    const PickerLabel board = boardLabel(m_work.boards(), m_work.boardsLoaded(), {settings.boardID, settings.sprintID});
    m_board->show(boards, settings.boardID, board.title, board.detail);
    if (m_sprint) {
        const PickerLabel sprint = sprintLabel(m_work.sprints(), {settings.boardID, settings.sprintID}, now);
        m_sprint->show(sprintChoices(m_work.sprints(), now), settings.sprintID, sprint.title, sprint.detail);
    }
    // A non-null m_clear also means that the options are present: follow() has just compared the
    // shape, and the filter rows exist only when options() holds a value.
    if (!m_clear)
        return;
    const v1::ListFilterOptionsResponse &options = *m_work.options();
    m_clear->setEnabled(hasFilters(settings));
    m_mine->setChecked(settings.mine);
    std::vector<PickerOption> assignees;
    for (const v1::TicketUser &user : options.assignees())
        assignees.push_back({text(user.account_id()), text(user.name())});
    m_assignees->setOptions(std::move(assignees));
    m_assignees->setSelection(settings.assigneeIDs);
    // Turning "Only my tickets" on keeps the chosen assignees: they only stop counting.
    m_assignees->setEnabled(!settings.mine);
    m_unassigned->setChecked(settings.unassigned);
    // Own tickets always have an assignee, so this choice has no bearing while "Only my tickets"
    // is on. Its stored value stays and counts again afterwards.
    enableRow(QStringLiteral("Include unassigned tickets"), !settings.mine);
    m_statuses->setOptions(optionsOf(options.statuses()));
    m_statuses->setSelection(settings.statusIDs);
    m_showClosed->setChecked(settings.showClosed);
    // Follows the help text: with one or more statuses chosen the status filter decides alone and
    // the toggle is disabled; with none chosen it is enabled again.
    enableRow(QStringLiteral("Show closed tickets"), settings.statusIDs.isEmpty());
    m_types->setOptions(optionsOf(options.types()));
    m_types->setSelection(settings.typeIDs);
    m_priorities->setOptions(optionsOf(options.priorities()));
    m_priorities->setSelection(settings.priorityIDs);
    std::vector<PickerOption> labels;
    // Labels have no separate id, so the text serves as both id and name.
    for (const std::string &label : options.labels())
        labels.push_back({text(label), text(label)});
    m_labels->setOptions(std::move(labels));
    m_labels->setSelection(settings.labels);
    showValue(m_epic, settings.epicKey);
    if (m_quickFilters) {
        m_quickFilters->setOptions(optionsOf(options.quick_filters()));
        m_quickFilters->setSelection(settings.quickFilterIDs);
    }
    showValue(m_updated, settings.updatedWithinDays);
    // Cast to int, the type of the data that the entries were built with.
    showValue(m_order, int(settings.order));
}

// `title` must belong to a row of the present build, since the result of row() is used without a
// null check. The toggles' rows meet this whenever m_clear is set.
void WorkSettingsView::enableRow(const QString &title, bool enabled)
{
    // The title fades with its control, as the multi pickers' titles do.
    QWidget *shown = row(title);
    shown->setEnabled(enabled);
    // findChild searches every level, so the title is found even when the row is a cell that wraps
    // the line together with its help.
    if (auto *label = shown->findChild<ThemedLabel *>(QStringLiteral("rowTitle")))
        label->setColourRole(enabled ? &ChromeColors<QColor>::ink : &ChromeColors<QColor>::faint);
}

void WorkSettingsView::clearFilters()
{
    // The field empties at once; the store clears its text with the other filters.
    m_text->clear();
    // All filters go to the store in one update instead of one write per field. clear() above
    // emits no returnPressed, so it causes no write of its own.
    m_work.updateSettings(clearedFilters(m_work.settings()));
}

#include "moc_WorkSettingsView.cpp"
