/*
 * Shows local runs as a status dot, as a list of rows and as a page with a header, a terminal and
 * buttons. The views fill themselves from the run when built and again on its signals: a state
 * change repaints the dot, rewrites the row's texts and replaces the page's header, while a
 * terminal change replaces the page's terminal. The buttons only ask the run or the workflow to
 * act, and what they cause comes back through those signals. Dot and page hold the run through a
 * QPointer, so they can outlast it.
 */
#include "tickets/views/LocalRunViews.h"

#include "agents/sessions/AgentTerminal.h"
#include "tickets/workflow/TicketWorkflow.h"
#include "core/Paths.h"
#include "terminal/views/TerminalHost.h"
#include "tickets/LocalRun.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketSidebarColumn.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/StackingRow.h"
#include "ui/Theming.h"
#include "ui/YieldingScrollArea.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using RunKind = LocalRun::State::Kind;

// Any state but ended counts as active, so a run that is still stopping keeps its filled dot.
bool isActive(const LocalRun &run)
{
    return run.state().kind != RunKind::ended;
}

// An ended run without an exit status does not count as failed. A status of 1 gives true, while 0
// or no status gives false.
bool endedInFailure(const LocalRun &run)
{
    return run.state().kind == RunKind::ended && run.state().status.value_or(0) != 0;
}

// The name a screen reader gets for the whole row, as the visible texts are separate labels inside
// it.
QString rowName(const LocalRun &run)
{
    return QStringLiteral("Local run of ") + run.plan().repository + QStringLiteral(", ") + run.statusText();
}

// The terminal on the text background of the desktop, in a rounded frame with a hairline border.
class TerminalFrame : public QWidget
{
public:
    TerminalFrame(TerminalChannel &channel, QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("localRunTerminal"));
        auto *layout = new QVBoxLayout(this);
        // The margin equals the corner radius of the box painted below, so the terminal's square
        // corners stay clear of the rounded border.
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(new TerminalHost(channel, this));
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Both colours are read at each paint, so a repaint is enough to follow a theme change.
        paintBox(painter, QRectF(rect()), 8,
                 BoxLook{.fill = QApplication::palette().color(QPalette::Base), .border = currentChrome().hairline});
    }
};

} // namespace

// Dot

LocalRunDot::LocalRunDot(LocalRun &run, QWidget *parent)
    : QWidget(parent)
    , m_run(&run)
{
    setObjectName(QStringLiteral("localRunDot"));
    setFixedSize(8, 8);
    // update has several overloads; qOverload<> picks the one without arguments, which repaints
    // the whole dot.
    connect(&run, &LocalRun::stateChanged, this, qOverload<>(&QWidget::update));
    followTheme(this);
}

// The dot keeps no copy of the state but reads it from the run at each paint. Once the run is gone
// it paints nothing.
void LocalRunDot::paintEvent(QPaintEvent *)
{
    if (!m_run)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const QRectF circle(0, 0, 8, 8);
    if (isActive(*m_run)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(chrome.good);
        painter.drawEllipse(circle);
        return;
    }
    // The ring lies inside the circle's edge.
    painter.setPen(QPen(endedInFailure(*m_run) ? chrome.danger : chrome.faint, 1.5));
    painter.setBrush(Qt::NoBrush);
    // A pen 1.5 wide covers 0.75 on either side of its path. A path from 0.75 to 7.25 therefore
    // paints from 0 to 8, the full width of the dot, without being cut at the widget's edge.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
}

// Section

LocalRunsSection::LocalRunsSection(const QList<LocalRun *> &runs, std::optional<QUuid> selected,
                                   std::function<void(QUuid)> select, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("localRunsSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 0, 6, 4);
    column->setSpacing(2);
    auto *heading = new QWidget(this);
    auto *headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(8, 6, 8, 2);
    headingLayout->addWidget(new SectionLabel(QStringLiteral("Local runs"), heading));
    column->addWidget(heading);

    // The list and the selection are read only here, so a run added later or another selection
    // needs a new section. The pointers must not be null, as each is used at once.
    for (LocalRun *run : runs) {
        auto *row = new TicketSidebarRow(this);
        row->setObjectName(QStringLiteral("localRunRow"));
        row->setToolTip(plainToolTip(run->plan().worktree));
        // An empty `selected` equals no id, so no row is then marked.
        row->setSelected(selected == run->id());
        row->label()->setSpacing(8);
        row->label()->addWidget(new LocalRunDot(*run, row), 0, Qt::AlignVCenter);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(1);
        lines->addWidget(new ThemedLabel(run->plan().repository, MireloFont::mono(12), &ChromeColors<QColor>::ink,
                                         false, row));
        auto *status = new ThemedLabel(QString(), MireloFont::medium11(), &ChromeColors<QColor>::ink2, false, row);
        status->setObjectName(QStringLiteral("localRunStatus"));
        lines->addWidget(status);
        row->label()->addLayout(lines);
        row->label()->addStretch(1);
        // One function sets all that depends on the state, so that label, colour and accessible
        // name cannot drift apart. It runs once for the first texts and then on each state change.
        const auto follow = [row, status, run] {
            status->setText(run->statusText());
            status->setColourRole(endedInFailure(*run) ? &ChromeColors<QColor>::danger : &ChromeColors<QColor>::ink2);
            row->setAccessibleName(rowName(*run));
        };
        follow();
        // With the row as context the connection ends when the row is destroyed, so the captured
        // row and label are not used after that.
        connect(run, &LocalRun::stateChanged, row, follow);
        // The click needs only the id, so its handler holds a copy and does not touch the run.
        const QUuid id = run->id();
        connect(row, &QAbstractButton::clicked, this, [select, id] { select(id); });
        column->addWidget(row);
    }
}

// Page

LocalRunView::LocalRunView(TicketWorkflow &workflow, LocalRun &run, QWidget *parent)
    : QWidget(parent)
    , m_workflow(workflow)
    , m_run(&run)
{
    setObjectName(QStringLiteral("localRunView"));
    // A column too narrow for the header scrolls sideways rather than cut a button's title.
    auto *outer = new QVBoxLayout(this);
    // The layouts nest: the outer one holds the scroll area, whose page holds `m_column`. Widgets
    // made below with this view as parent move under the page when they are added to the column.
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new YieldingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *page = new QWidget(scroll);
    m_column = new QVBoxLayout(page);
    scroll->setWidget(page);
    // The column's surface shows through; the scroll area would fill its page with the window colour.
    page->setAutoFillBackground(false);
    outer->addWidget(scroll);
    m_column->setContentsMargins(22, 18, 22, 16);
    m_column->setSpacing(12);

    auto *details = new QWidget(this);
    auto *lines = new QVBoxLayout(details);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(3);
    // The repository's own settings name the folder and the commands, of any size.
    QWidget *folder = BoundedText::wrapped(Paths::abbreviatedPath(run.plan().worktree), MireloFont::regular12(),
                                           &ChromeColors<QColor>::muted, details);
    folder->setObjectName(QStringLiteral("localRunFolder"));
    // The commands are joined into one line of shell form: "make" and "make serve" show as "make
    // && make serve".
    QWidget *commands = BoundedText::wrapped(run.plan().commands.join(QStringLiteral(" && ")), MireloFont::mono(12),
                                             &ChromeColors<QColor>::ink2, details);
    commands->setObjectName(QStringLiteral("localRunCommands"));
    for (QWidget *shown : {folder, commands}) {
        // Only a result that is itself a QLabel gets the selection flags here; any other widget is
        // added as it is.
        if (auto *label = qobject_cast<QLabel *>(shown))
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        lines->addWidget(shown);
    }

    auto *note = new ThemedLabel(QStringLiteral("The run belongs to this computer and ends when Mirelo quits. Stop "
                                                "sends Control-C, then closes the terminal."),
                                 MireloFont::regular12(), &ChromeColors<QColor>::muted, false, this);
    note->setObjectName(QStringLiteral("localRunNote"));
    note->setWordWrap(true);

    // Top to bottom: the header (built by rebuildHeader), the details, the terminal's place, the
    // note, and the room that keeps a page without a terminal at the top.
    m_slot = new QWidget(this);
    auto *slot = new QVBoxLayout(m_slot);
    slot->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(details);
    // The terminal's place takes the free height while it is visible. The stretch at the end
    // starts at 0 and gets its share from rebuildTerminal when there is no terminal.
    m_column->addWidget(m_slot, 1);
    m_column->addWidget(note);
    m_column->addStretch(0);
    // The header comes first, because rebuildTerminal addresses the last stretch by its index,
    // which is 4 only once the header stands at 0.
    rebuildHeader();
    rebuildTerminal();
    connect(&run, &LocalRun::stateChanged, this, &LocalRunView::rebuildHeader);
    connect(&run, &LocalRun::terminalChanged, this, &LocalRunView::rebuildTerminal);
}

// Builds a whole new header from the run's present state and puts it in the place of the old one.
// The buttons differ by state: Stop until the run has ended, then Remove and Run Again.
void LocalRunView::rebuildHeader()
{
    if (!m_run)
        return;
    LocalRun &run = *m_run;
    // The name and its state, then the actions: beside them while the column has room, else under
    // them, so that no action is cut off or scrolled out of a narrow column.
    auto *title = new QWidget(this);
    auto *row = new QHBoxLayout(title);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ThemedLabel(run.plan().repository, MireloFont::mono(15, QFont::Medium),
                                   &ChromeColors<QColor>::ink, false, title),
                   0, Qt::AlignVCenter);

    const RunKind kind = run.state().kind;
    const QString chipText = kind == RunKind::running ? QStringLiteral("Running")
                             : kind == RunKind::stopping ? QStringLiteral("Stopping")
                                                      : run.statusText();
    const bool failed = endedInFailure(run);
    // The style function holds copies of the state. They cannot go stale, as a new state brings a
    // new chip. It reads the theme when called, so the colours are not fixed here. A run that is
    // stopping, or that ended without failure, takes the mechanical style.
    auto *chip = new Chip(chipText,
                          [kind, failed] {
                              const ChipStyles<QColor> &chips = currentChrome().chips;
                              return kind == RunKind::running ? chips.ok : failed ? chips.failed : chips.mechanical;
                          },
                          false, title);
    chip->setObjectName(QStringLiteral("localRunChip"));
    row->addWidget(chip, 0, Qt::AlignVCenter);
    row->addStretch(1);

    auto *actions = new QWidget(this);
    // From here on `row` is the layout of the actions, no longer that of the title.
    row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Both are needed: the address is the text of the link, while the plan's URL is what a click
    // opens.
    if (const std::optional<QString> address = run.address(); address && run.plan().url) {
        auto *open = new LinkButton(QStringLiteral("Open ") + *address, actions);
        open->setObjectName(QStringLiteral("localRunOpen"));
        open->setFont(MireloFont::ui(13));
        const QString url = run.plan().url->toString();
        connect(open, &QAbstractButton::clicked, this, [this, url] { openExternalUrl(url, this); });
        row->addWidget(open, 0, Qt::AlignVCenter);
    }
    // The handlers hold a QPointer and test it, since the run can be gone by the time of the
    // click.
    const QPointer<LocalRun> target(&run);
    if (kind != RunKind::ended) {
        auto *stop = new StyledButton(QStringLiteral("Stop"), ButtonKind::secondary, 28, actions);
        stop->setObjectName(QStringLiteral("localRunStop"));
        // While the run is stopping the button stays in place but disabled, so a second stop
        // cannot be asked for from here.
        stop->setEnabled(kind == RunKind::running);
        connect(stop, &QAbstractButton::clicked, this, [target] {
            // Nobody waits for it: the page follows the run's state as the stop goes on.
            if (target)
                target->stop(std::chrono::milliseconds(stopLimit));
        });
        row->addWidget(stop, 0, Qt::AlignVCenter);
    } else {
        auto *remove = new StyledButton(QStringLiteral("Remove"), ButtonKind::quietDestructive, 28, actions);
        remove->setObjectName(QStringLiteral("localRunRemove"));
        TicketWorkflow *workflow = &m_workflow;
        // The workflow is captured as a plain pointer and used only while the run still exists.
        connect(remove, &QAbstractButton::clicked, this, [workflow, target] {
            if (target)
                workflow->removeLocalRun(target);
        });
        row->addWidget(remove, 0, Qt::AlignVCenter);
        auto *again = new StyledButton(QStringLiteral("Run Again"), ButtonKind::secondary, 28, actions);
        again->setObjectName(QStringLiteral("localRunAgain"));
        connect(again, &QAbstractButton::clicked, this, [target] {
            if (target)
                target->start();
        });
        row->addWidget(again, 0, Qt::AlignVCenter);
    }

    // The actions keep their whole titles.
    for (QAbstractButton *button : actions->findChildren<QAbstractButton *>())
        button->setMinimumWidth(button->sizeHint().width());
    row->addStretch(1);
    auto *header = new StackingRow(title, actions, 18, this);
    header->setObjectName(QStringLiteral("localRunHeader"));

    if (m_header) {
        // replaceWidget returns the layout item of the old header, which the caller must delete.
        // The old widget itself is not deleted by that and goes to retireWidget, as it may hold
        // the very button whose click led here.
        delete m_column->replaceWidget(m_header, header);
        // A child made under a visible parent starts hidden, so the new header is shown
        // explicitly.
        header->show();
        retireWidget(m_header);
    } else {
        m_column->insertWidget(0, header);
    }
    m_header = header;
}

// Drops the frame of the former terminal and builds one for the present terminal, if there is one.
// It always starts afresh, so it may be called at any time once the header is in the column.
void LocalRunView::rebuildTerminal()
{
    if (m_terminal) {
        retireWidget(m_terminal);
        m_terminal = nullptr;
    }
    AgentTerminal *terminal = m_run ? m_run->terminal() : nullptr;
    m_slot->setVisible(terminal != nullptr);
    // Item 4 is the empty room after header, details, slot and note. With a terminal it gets 0 and
    // the slot grows; without one the slot is hidden and this room takes the height, which keeps
    // the rest at the top. Adding an item to the column before it shifts this index.
    m_column->setStretch(4, terminal ? 0 : 1);
    if (!terminal)
        return;
    m_terminal = new TerminalFrame(*terminal, m_slot);
    m_slot->layout()->addWidget(m_terminal);
}

#include "moc_LocalRunViews.cpp"
