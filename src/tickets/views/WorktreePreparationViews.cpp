/*
 * Turns the state of a worktree preparation into two widgets: a block that acts as one button,
 * with a row for each repository, and a panel with the numbered phases and a way to cancel or
 * retry. Static functions derive the titles, rows and phases from the preparation, and the
 * constructors build labels from the results. The widgets keep no link to the preparation, so a
 * later state needs new widgets. Colours are the exception: they are looked up again when the
 * theme changes.
 */
#include "tickets/views/WorktreePreparationViews.h"

#include "agents/AgentKind.h"
#include "core/Paths.h"
#include "tickets/TicketWorktrees.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/Theming.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace v1 = mirelo::v1;
using Step = WorktreePreparation::Step;

namespace {

QString folderName(const QString &folder)
{
    return QFileInfo(folder).fileName();
}

QString agentName(const WorktreePreparation &preparation)
{
    return agentKindDisplayName(preparation.agent);
}

// A circle 7 across: filled in a colour, or an empty ring in the theme's control colour.
class ProgressDot : public QWidget
{
public:
    // The fill is a function, not a colour, because it is called at each paint and so gives the
    // present theme's colour. When it returns nothing, the ring is drawn.
    ProgressDot(std::function<std::optional<QColor>()> fill, qreal size, QWidget *parent)
        : QWidget(parent)
        , m_fill(std::move(fill))
        , m_size(size)
    {
        // A widget has whole pixels, so a fractional size is rounded up: 7.5 gets a widget of 8,
        // while the circle is still drawn 7.5 across.
        setFixedSize(qCeil(size), qCeil(size));
        followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 0, m_size, m_size);
        if (const std::optional<QColor> fill = m_fill()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(*fill);
            painter.drawEllipse(circle);
            return;
        }
        painter.setPen(QPen(currentChrome().control, 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles the outline, half of it on each side. Moved in by half a pixel, a
        // ring of size 10 runs from 0.5 to 9.5 and its stroke fills 0 to 10 without being cut at
        // the widget's edge.
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    std::function<std::optional<QColor>()> m_fill;
    qreal m_size;
};

// The mark of a run's state: a spinner while it runs, a check when it finished, a cross when it failed.
QWidget *runMark(const WorktreePreparation &preparation, QWidget *parent)
{
    if (preparation.isRunning())
        return new BusySpinner(parent);
    if (preparation.step == Step::finished)
        return new SymbolMark(QStringLiteral("checkmark"), 11, &ChromeColors<QColor>::good, parent);
    // Whatever is neither running nor finished ends here, so a new step that isRunning() does not
    // count would show the cross.
    return new SymbolMark(QStringLiteral("xmark"), 11, &ChromeColors<QColor>::danger, parent);
}

} // namespace

// Step label

StepLabel::StepLabel(State state, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_text(text)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QWidget *mark = nullptr;
    // There is no default case: a state added to the enum needs its own case, or the mark stays
    // null when it is added to the row.
    switch (state) {
    case State::waiting:
        // An empty fill makes the dot a ring, so a waiting step has a mark of about the same size
        // as the others and its text does not start at the row's edge.
        mark = new ProgressDot([] { return std::nullopt; }, 10, this);
        break;
    case State::running:
        mark = new BusySpinner(this);
        break;
    case State::done:
        mark = new SymbolMark(QStringLiteral("checkmark"), 11, &ChromeColors<QColor>::good, this);
        break;
    case State::failed:
        mark = new SymbolMark(QStringLiteral("xmark"), 11, &ChromeColors<QColor>::danger, this);
        break;
    }
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // Only a running step is bold and only a waiting one is muted. Done and failed share the same
    // text style, so the mark alone tells them apart.
    auto *label = new ElidedLabel(text, MireloFont::ui(12, state == State::running ? QFont::DemiBold : QFont::Normal),
                                  state == State::waiting ? &ChromeColors<QColor>::muted : &ChromeColors<QColor>::ink,
                                  Qt::ElideRight, this);
    label->setObjectName(QStringLiteral("stepText"));
    row->addWidget(label, 1, Qt::AlignVCenter);
}

// Repository progress row

RepositoryProgressRow::Status RepositoryProgressRow::Status::forActivity(v1::RepositoryActivity activity)
{
    using Chips = ChipStyles<QColor>;
    // Each style is a pointer to a member of the chip styles, not a colour. The row can therefore
    // resolve it against whichever theme is current when it paints.
    switch (activity) {
    case v1::REPOSITORY_ACTIVITY_READING_INSTRUCTIONS:
        return {QStringLiteral("Reading the instructions"), &Chips::business};
    case v1::REPOSITORY_ACTIVITY_SEARCHING_CODE:
        return {QStringLiteral("Searching the code"), &Chips::business};
    case v1::REPOSITORY_ACTIVITY_READING_CODE:
        return {QStringLiteral("Reading the code"), &Chips::business};
    case v1::REPOSITORY_ACTIVITY_LIKELY_CHANGE:
        return {QStringLiteral("Likely needs a change"), &Chips::ok};
    case v1::REPOSITORY_ACTIVITY_LIKELY_NO_CHANGE:
        return {QStringLiteral("Likely needs no change"), &Chips::mechanical};
    case v1::REPOSITORY_ACTIVITY_FETCHING:
        return {QStringLiteral("Fetching origin"), &Chips::business};
    case v1::REPOSITORY_ACTIVITY_FINDING_BASE:
        return {QStringLiteral("Finding the base branch"), &Chips::business};
    case v1::REPOSITORY_ACTIVITY_CREATING_WORKTREE:
        return {QStringLiteral("Creating the worktree"), &Chips::business};
    case v1::REPOSITORY_ACTIVITY_GIT_ERROR:
        return {QStringLiteral("Git reported an error"), &Chips::failed};
    case v1::REPOSITORY_ACTIVITY_CHECKING:
        return {QStringLiteral("Checking the worktree"), &Chips::business};
    // Takes the unset value and any number this build has no name for, which a protobuf enum field
    // can carry. Such a row reads "Waiting" and, without a style, gets the empty ring.
    default:
        return {QStringLiteral("Waiting"), std::nullopt};
    }
}

RepositoryProgressRow::RepositoryProgressRow(const QString &name, Status status, QWidget *parent)
    : QWidget(parent)
    , m_status(std::move(status))
{
    const auto style = m_status.style;
    // Captures the style by value, so the function does not depend on the row's lifetime when the
    // dot and the label keep it. The inner star unwraps the optional; the member access then picks
    // that chip out of the current theme.
    const auto colour = [style]() -> std::optional<QColor> {
        if (!style)
            return std::nullopt;
        return (currentChrome().chips.*(*style)).foreground;
    };
    setAccessibleName(name + QStringLiteral(", ") + m_status.text);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 0, 0);
    row->setSpacing(7);
    // The dot stands on the name's line, its centre at the line's middle.
    auto *dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, (QFontMetrics(MireloFont::mono(12)).height() - 7) / 2, 0, 0);
    auto *dot = new ProgressDot(colour, 7, this);
    dot->setObjectName(QStringLiteral("progressDot"));
    dotColumn->addWidget(dot);
    // Takes the height left under the dot, so the dot stays beside the name and does not drift to
    // the middle of the two lines.
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(new ThemedLabel(name, MireloFont::mono(12), &ChromeColors<QColor>::ink, false, this));
    auto *text = new ThemedLabel(m_status.text, MireloFont::medium11(), &ChromeColors<QColor>::faint, false, this);
    text->setObjectName(QStringLiteral("statusText"));
    // Without a style the label keeps its faint role from the theme. Inside this branch colour()
    // must have a value, which is why the function below can dereference it unchecked.
    if (style) {
        // A chip colour is no chrome role: it is read again whenever the theme changes.
        const auto paint = [text, colour] {
            QPalette palette = text->palette();
            palette.setColor(QPalette::WindowText, *colour());
            text->setPalette(palette);
        };
        paint();
        followTheme(text, paint);
    }
    lines->addWidget(text);
    row->addLayout(lines, 1);
}

// Preparation section

QString PreparationSection::title(const WorktreePreparation &preparation)
{
    const QString agent = agentName(preparation);
    const qsizetype chosen = preparation.chosen.size();
    switch (preparation.step) {
    case Step::choosing:
        return agent + QStringLiteral(" chooses the repositories");
    case Step::creating:
        // One chosen repository gets the singular without a number; any other count is written
        // out, so 3 reads "creates 3 worktrees".
        return chosen == 1 ? agent + QStringLiteral(" creates the worktree")
                           : QStringLiteral("%1 creates %2 worktrees").arg(agent).arg(chosen);
    case Step::settingUp:
        return QStringLiteral("Mirelo sets up the new worktrees");
    case Step::finished:
        return QStringLiteral("%1 created %2 %3").arg(agent).arg(chosen).arg(chosen == 1 ? QStringLiteral("worktree")
                                                                                         : QStringLiteral("worktrees"));
    case Step::failed:
        // A failed run leaves the switch for the sentence below it, which would also serve a step
        // that has no case.
        break;
    }
    return agent + QStringLiteral(" did not finish");
}

QStringList PreparationSection::rowFolders(const WorktreePreparation &preparation)
{
    // A finished run has no rows, only its title. Before that the rows narrow with the choice:
    // with five repositories of which two get chosen, there are five rows while the choice is open
    // and two once it is made, also if the run then fails.
    if (preparation.step == Step::finished)
        return {};
    return preparation.chosen.isEmpty() ? preparation.repositories : preparation.chosen;
}

RepositoryProgressRow::Status PreparationSection::status(const WorktreePreparation &preparation, const QString &folder)
{
    // The key must be the same folder string that rowFolders() returns. A recorded activity wins
    // even after the run has stopped, so a failed run still shows how far each repository got; one
    // without any reads "Waiting" during the run and "No status" after it.
    const auto activity = preparation.activities.constFind(folder);
    if (activity != preparation.activities.cend())
        return RepositoryProgressRow::Status::forActivity(*activity);
    return {preparation.isRunning() ? QStringLiteral("Waiting") : QStringLiteral("No status"), std::nullopt};
}

PreparationSection::PreparationSection(const WorktreePreparation &preparation, std::function<void()> action,
                                       QWidget *parent)
    : QAbstractButton(parent)
    , m_content(new QWidget(this))
{
    setObjectName(QStringLiteral("preparationSection"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The title and the note wrap, so the height depends on the width. The button has no layout of
    // its own, and the layout around it asks heightForWidth() only when the policy carries this
    // flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    const QString heading = title(preparation);
    setAccessibleName(heading);
    // The parts let clicks through, so the whole block is the button.
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(8, 6, 8, 6);
    column->setSpacing(6);

    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    first->addWidget(runMark(preparation, m_content), 0, Qt::AlignVCenter);
    auto *titleLabel = new ThemedLabel(heading, MireloFont::ui(12, QFont::DemiBold), &ChromeColors<QColor>::ink, true,
                                       m_content);
    titleLabel->setObjectName(QStringLiteral("preparationTitle"));
    first->addWidget(titleLabel, 1);
    column->addLayout(first);

    for (const QString &folder : rowFolders(preparation)) {
        auto *row = new RepositoryProgressRow(folderName(folder), status(preparation, folder), m_content);
        row->setObjectName(QStringLiteral("repositoryProgress"));
        // The row shows only the folder's last part, so two clones named alike look the same; the
        // path in the tooltip tells them apart.
        row->setToolTip(Paths::abbreviatedPath(folder));
        column->addWidget(row);
    }
    // The note is optional and belongs to work under way: once the run stops it is left out, even
    // if the preparation still holds one.
    if (preparation.isRunning() && preparation.activityNote) {
        auto *note = new ThemedLabel(*preparation.activityNote, MireloFont::medium11(), &ChromeColors<QColor>::faint,
                                     true, m_content);
        note->setObjectName(QStringLiteral("activityNote"));
        column->addWidget(note);
    }
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function throws, so a section built without an action has to
        // ignore the click. The callbacks of the preparation view are tested for the same reason.
        if (action)
            action();
    });
    followTheme(this);
}

QSize PreparationSection::sizeHint() const
{
    // The content is a plain child placed by hand, so the button has to pass on the content's
    // sizes itself, here and in the two methods below.
    return m_content->sizeHint();
}

QSize PreparationSection::minimumSizeHint() const
{
    // A least width of 0 lets a narrow column squeeze the section; the text then wraps and
    // heightForWidth() asks for more height.
    return {0, m_content->minimumSizeHint().height()};
}

int PreparationSection::heightForWidth(int width) const
{
    // Measures the content at the button's full width, its margins included. This holds only
    // because resizeEvent() gives the content the whole rectangle: an inset there would make the
    // text wrap earlier than measured and cut off the last line.
    return m_content->layout()->totalHeightForWidth(width);
}

void PreparationSection::resizeEvent(QResizeEvent *)
{
    m_content->setGeometry(rect());
}

void PreparationSection::paintEvent(QPaintEvent *)
{
    // Without the mouse or the keyboard focus nothing is painted and the parent shows through. The
    // focus counts because this tint is the only sign of it that the button draws.
    if (!underMouse() && !hasFocus())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = currentChrome().ink;
    // The theme's ink at 6 percent, so the tint changes with the theme and the text on it stays
    // readable.
    fill.setAlphaF(0.06);
    paintBox(painter, QRectF(rect()), 6, BoxLook{.fill = fill});
}

// Preparation view

QString PreparationView::title(const WorktreePreparation &preparation, const QString &key)
{
    const QString agent = agentName(preparation);
    if (preparation.step == Step::finished)
        return QStringLiteral("%1 prepared the worktrees of %2").arg(agent, key);
    if (preparation.step == Step::failed)
        return QStringLiteral("%1 did not prepare all the worktrees of %2").arg(agent, key);
    // Every step other than finished and failed reads as work in progress, setting up included.
    return QStringLiteral("%1 prepares the worktrees of %2").arg(agent, key);
}

QList<PreparationView::Phase> PreparationView::phases(const WorktreePreparation &preparation, const QString &key)
{
    using State = StepLabel::State;
    // Also decides which phase a failure belongs to, since the failed step alone does not say how
    // far the run came.
    const bool chosen = !preparation.chosen.isEmpty();
    QStringList names;
    for (const QString &folder : preparation.chosen)
        names.append(folderName(folder));

    QList<Phase> phases;
    // Both start as done and the switch changes only what is not: choosing changes both, creating
    // changes the second, and setting up or finished leaves them as they are.
    State choose = State::done;
    State create = State::done;
    switch (preparation.step) {
    case Step::choosing:
        choose = State::running;
        create = State::waiting;
        break;
    case Step::creating:
        create = State::running;
        break;
    case Step::settingUp:
    case Step::finished:
        break;
    case Step::failed:
        // With "api" and "web" chosen, the choice succeeded and the creation gets the cross. With
        // nothing chosen, the choice itself failed and the creation never began, so it stays
        // waiting.
        choose = chosen ? State::done : State::failed;
        create = chosen ? State::failed : State::waiting;
        break;
    }
    phases.append({choose, chosen ? QStringLiteral("1 · Choose the repositories — ") + names.join(QStringLiteral(", "))
                                  : QStringLiteral("1 · Choose the repositories")});
    phases.append({create, QStringLiteral("2 · Create ") + TicketWorktrees::branch(key) + QStringLiteral(" and the worktrees")});
    // A preparation that sets nothing up lists two phases, not three, so callers must not count on
    // a fixed length.
    if (preparation.setsUp) {
        const bool failed = !preparation.setupFailed.isEmpty();
        const State setUp = preparation.step == Step::settingUp ? State::running : failed ? State::failed : State::done;
        phases.append({setUp, failed ? QStringLiteral("3 · Set up the worktrees — failed in ")
                                           + preparation.setupFailed.join(QStringLiteral(", "))
                                     : QStringLiteral("3 · Set up the worktrees")});
    }
    return phases;
}

PreparationView::PreparationView(const WorktreePreparation &preparation, const QString &key, std::function<void()> cancel,
                                 std::function<void()> retry, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("preparationView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(0);
    auto *heading = new ThemedLabel(title(preparation, key), MireloFont::semibold13(), &ChromeColors<QColor>::ink,
                                    true, this);
    heading->setObjectName(QStringLiteral("preparationTitle"));
    header->addWidget(heading, 1, Qt::AlignBaseline);
    header->addSpacing(12);
    if (preparation.isRunning()) {
        auto *stop = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 26, this);
        stop->setObjectName(QStringLiteral("cancelPreparation"));
        // Moving the callback is fine here: this branch runs at most once for a view, and nothing
        // reads the parameter afterwards.
        connect(stop, &QAbstractButton::clicked, this, [cancel = std::move(cancel)] {
            if (cancel)
                cancel();
        });
        header->addWidget(stop, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    auto *steps = new QHBoxLayout;
    steps->setSpacing(22);
    for (const Phase &phase : phases(preparation, key))
        steps->addWidget(new StepLabel(phase.state, phase.text, this), 0, Qt::AlignVCenter);
    // Takes the width left over, so the phases stay together at the left and are not spread across
    // the panel.
    steps->addStretch(1);
    column->addLayout(steps);

    // A running preparation gets the note and a failed one the banner with its retry; a finished
    // one gets neither and ends with the phases.
    if (preparation.isRunning()) {
        auto *note = new ThemedLabel(
            QStringLiteral("The agent's output shows below. The status of each repository shows under Repositories."),
            MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, this);
        note->setObjectName(QStringLiteral("preparationNote"));
        column->addWidget(note);
    } else if (preparation.step == Step::failed) {
        auto *banner = new ErrorBanner(agentName(preparation) + QStringLiteral(" did not finish"), preparation.failure,
                                       QStringLiteral("Try Again"), [retry = std::move(retry)] {
                                           if (retry)
                                               retry();
                                       },
                                       this);
        banner->setObjectName(QStringLiteral("preparationError"));
        // An agent's or git's failure can run to several lines: the banner spans the panel, whose
        // layout measures its wrapped lines at that width.
        banner->setMaximumWidth(QWIDGETSIZE_MAX);
        column->addWidget(banner);
    }
    followTheme(this);
}

void PreparationView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The last pixel row is the line between this panel and what lies below it. The layout's
    // bottom margin of 10 keeps the labels clear of it.
    painter.fillRect(QRectF(0, height() - 1, width(), 1), currentChrome().hairline);
}

#include "moc_WorktreePreparationViews.cpp"
