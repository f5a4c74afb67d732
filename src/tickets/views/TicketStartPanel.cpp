/*
 * Builds the view that starts an agent session on a ticket, in two forms: with facts about the
 * ticket and a possible suggested step, or with agent cards when another agent is being added. The
 * constructor creates the lasting widgets once; after that the follow methods refill them from the
 * shared page state whenever its signals fire. A question goes from the field through send() to
 * the page's ask(), and comes back into the field if the page gives a reason for refusing it. The
 * box around the field does its own painting and moves its controls below the field when the width
 * runs short. A suggested step can appear only after offerSuggestion() has supplied the steps and
 * their runner.
 */
#include "tickets/views/TicketStartPanel.h"

#include "api/schema/ConnectionLabels.h"
#include "app/AppStore.h"
#include "core/Paths.h"
#include "tickets/TicketStepAdvisor.h"
#include "tickets/views/TicketActionBar.h"
#include "tickets/views/TicketAgentChoice.h"
#include "tickets/views/TicketPageState.h"
#include "tickets/views/TicketPageSteps.h"
#include "tickets/views/TicketRetire.h"
#include "tickets/views/TicketStepRuns.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ExternalLinks.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/PageStates.h"
#include "ui/PlainLabel.h"
#include "ui/StackingRow.h"
#include "ui/Theming.h"
#include "ui/YieldingScrollArea.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace v1 = mirelo::v1;

namespace {

// The role is a pointer to a member of ChromeColors, so the label is given which colour to use and
// not a fixed colour value.
ThemedLabel *text(const QString &content, const QFont &font, ChromeRole role, QWidget *parent, bool wraps = true)
{
    auto *label = new ThemedLabel(content, font, role, wraps, parent);
    // QLabel guesses the format by default, so a repository name or an error that looks like HTML
    // would be rendered as markup. Plain text shows it as written.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Empties a layout so that its owner can fill it again. Widgets go through retireWidget(), nested
// layouts are emptied by recursion first, and the layout passed in at the top stays usable.
void retireLayout(QLayout *layout)
{
    // takeAt(0) removes the item it returns and gives null on an empty layout, so the loop ends by
    // itself and an empty layout is left as it is.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            retireWidget(widget);
        else if (QLayout *inner = item->layout())
            retireLayout(inner);
        // For a widget this frees only the layout's wrapper around it, not the widget. For a
        // nested layout the item is the layout object itself, emptied just above.
        delete item;
    }
}

// One labelled line of the facts card: the title in a column of its own with the content beside it,
// or the content under the title in a column too narrow for both.
QVBoxLayout *addFact(QVBoxLayout *facts, const QString &title, QWidget *parent)
{
    // The caller gets back an empty column and fills it after the row is already in the card. That
    // column belongs to holder, so its parentWidget() is the right parent for what goes in.
    auto *label = text(title, MireloFont::regular13(), &ChromeColors<QColor>::muted, parent, false);
    // The same fixed width for each title makes the contents of all facts start at one left edge.
    label->setFixedWidth(140);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *holder = new QWidget(parent);
    auto *content = new QVBoxLayout(holder);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(4);
    auto *row = new StackingRow(label, holder, 12, parent);
    row->setObjectName(QStringLiteral("ticketFact"));
    facts->addWidget(row);
    return content;
}

// Only exactly 1 takes the singular: 1 gives "1 branch", 2 gives "2 branches", and 0 would give "0
// branches".
QString countOf(int count, const QString &one, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// "1 open merge request, 2 branches"; empty when the repository has neither.
QString repositorySummary(const v1::TicketRepository &entry)
{
    // Each part is added only when its count is above zero, so the join leaves no stray comma. A
    // GitHub repository with 2 pull requests and no branch gives "2 open pull requests".
    QStringList parts;
    const bool gitLab = entry.repository().provider() == v1::PROVIDER_GITLAB;
    if (const int pulls = entry.pull_requests_size(); pulls > 0)
        parts << countOf(pulls, gitLab ? QStringLiteral("open merge request") : QStringLiteral("open pull request"),
                         gitLab ? QStringLiteral("open merge requests") : QStringLiteral("open pull requests"));
    if (const int branches = entry.branches_size(); branches > 0)
        parts << countOf(branches, QStringLiteral("branch"), QStringLiteral("branches"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Question box

TicketQuestionBox::TicketQuestionBox(QPlainTextEdit *field, QWidget *controls, QWidget *parent)
    : QFrame(parent)
    , m_field(field)
    , m_controls(controls)
    , m_grid(new QGridLayout(this))
{
    setObjectName(QStringLiteral("questionBox"));
    // The cursor is that of a text field because a press anywhere on the box's own area puts the
    // focus in the field.
    setMinimumHeight(56);
    setCursor(Qt::IBeamCursor);
    m_grid->setContentsMargins(16, 8, 8, 8);
    m_grid->setSpacing(8);
    m_grid->addWidget(field, 0, 0, Qt::AlignBottom);
    m_grid->setColumnStretch(0, 1);
    // The focus ring is painted by this box and not by the field, so the box has to hear of the
    // field's focus changes.
    field->installEventFilter(this);
    followTheme(this);
    // The controls are not in the grid until this call chooses their cell, so it must come after
    // the field and the margins are set.
    arrange();
}

void TicketQuestionBox::arrange()
{
    // The hint as the field draws it: inside its frame and its document's margin, with a pixel to spare.
    const int margin = int(std::ceil(m_field->document()->documentMargin()));
    // Worked example: a 150 pixel hint, a document margin of 4 and no frame need 150 + 8 + 0 + 1 =
    // 159. With controls 120 wide the room must be at least 279, and with 16 + 8 + 8 taken by
    // margins and spacing the box must be at least 311 wide.
    const int hint = m_field->fontMetrics().horizontalAdvance(m_field->placeholderText()) + 2 * margin
                     + 2 * m_field->frameWidth() + 1;
    const QMargins margins = m_grid->contentsMargins();
    const int room = width() - margins.left() - margins.right() - m_grid->horizontalSpacing();
    const bool beside = room >= hint + m_controls->sizeHint().width();
    // Runs on each resize, so the grid is touched only when the answer changes.
    if (m_beside == beside)
        return;
    m_beside = beside;
    // The controls leave their old cell before they get the new one. removeWidget() neither
    // deletes nor reparents them, so the same widget goes on to the other place.
    m_grid->removeWidget(m_controls);
    if (beside)
        m_grid->addWidget(m_controls, 0, 1, Qt::AlignBottom);
    else
        m_grid->addWidget(m_controls, 1, 0, Qt::AlignRight);
}

void TicketQuestionBox::resizeEvent(QResizeEvent *event)
{
    // The width decides whether the controls fit beside the field, so the choice is made again at
    // each new size.
    QFrame::resizeEvent(event);
    arrange();
}

void TicketQuestionBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChromeColors<QColor> &chrome = currentChrome();
    const bool focused = m_field->hasFocus();
    // The 3 pixels left free on each side hold the focus ring. The ring's corner radius of 15 is
    // the box's 12 plus those 3, which keeps both curves concentric.
    const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (focused) {
        QColor ring = chrome.accent;
        ring.setAlphaF(0.12);
        paintBox(painter, QRectF(rect()), 15, BoxLook{.fill = ring});
    }
    // Painted after the ring, so the field's fill covers the ring's middle and only its outer band
    // shows round the border.
    paintBox(painter, box, 12,
             BoxLook{.fill = chrome.field, .border = focused ? chrome.accent : chrome.controlBorder, .borderWidth = focused ? 1.5 : 1.0});
}

void TicketQuestionBox::mousePressEvent(QMouseEvent *event)
{
    // Presses on the padding around the field land here, and passing the focus on makes the whole
    // box act as the field.
    m_field->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}

bool TicketQuestionBox::eventFilter(QObject *watched, QEvent *event)
{
    // Asks only for a repaint and then hands the event on, so the field still handles its own
    // focus change.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QFrame::eventFilter(watched, event);
}

// Panel

TicketStartPanel::TicketStartPanel(TicketPageState &page, AppStore &store, bool adding, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
    , m_adding(adding)
{
    setObjectName(QStringLiteral("ticketStartPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new YieldingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, which lets the labels wrap and the question box
    // choose its arrangement.
    scroll->setWidgetResizable(true);
    // A column narrower than the panel's least width scrolls sideways rather than cut the question
    // box off; the facts stack so that the page's narrowest middle column needs no scrolling.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto *holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(20, 16, 20, 20);
    auto *content = new QWidget(holder);
    // Keeps the lines readable in a wide column; in a narrower one the content takes the width
    // there is.
    content->setMaximumWidth(760);
    holderRow->addWidget(content, 1, Qt::AlignTop);
    holderRow->addStretch(0);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(18);

    const QString key = page.key();
    // The two forms differ in what sits under the heading. With adding set, the cards choose the
    // agent and no facts column is made, which is why followFacts() tests for it.
    if (adding) {
        auto *header = new QVBoxLayout;
        header->setSpacing(4);
        header->addWidget(text(QStringLiteral("Add an agent to %1").arg(key), MireloFont::semibold20(), &ChromeColors<QColor>::ink, content));
        header->addWidget(text(QStringLiteral("The agent gets its own tab and its own conversation. It starts with the "
                                              "brief and reads only, until Implement."),
                               MireloFont::regular13(), &ChromeColors<QColor>::ink2, content));
        m_column->addLayout(header);
        m_cards = new TicketAgentCards(page, content);
        connect(m_cards, &TicketAgentCards::chosen, this, [this](const TicketAgent &agent) { m_page.setPicked(agent); });
        m_column->addWidget(m_cards);
    } else {
        m_column->addWidget(text(QStringLiteral("What next on %1").arg(key), MireloFont::semibold20(), &ChromeColors<QColor>::ink, content));
        auto *factsContent = new QWidget;
        m_factsColumn = new QVBoxLayout(factsContent);
        m_factsColumn->setContentsMargins(0, 0, 0, 0);
        m_factsColumn->setSpacing(12);
        m_facts = new PanelBox(QMargins(18, 16, 18, 16), factsContent, content);
        m_facts->setObjectName(QStringLiteral("ticketFacts"));
        m_column->addWidget(m_facts);
    }

    // The question area.
    m_questionArea = new QWidget(content);
    auto *questionColumn = new QVBoxLayout(m_questionArea);
    questionColumn->setContentsMargins(0, 0, 0, 0);
    questionColumn->setSpacing(10);
    m_question = new QPlainTextEdit(m_questionArea);
    m_question->setObjectName(QStringLiteral("question"));
    m_question->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control and does not put a tab character into the question.
    m_question->setTabChangesFocus(true);
    m_question->setFont(MireloFont::regular13());
    m_question->setAccessibleName(QStringLiteral("Question about %1").arg(key));
    m_question->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Together with the transparent style sheet this lets the fill painted by TicketQuestionBox
    // show through, so field and controls look like one box.
    m_question->viewport()->setAutoFillBackground(false);
    m_question->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    // The panel watches the field for Return, which sends, and for resizes, which can change how
    // many lines the text needs.
    m_question->installEventFilter(this);
    m_send = new StyledButton(QStringLiteral("Send  \u21B5"), ButtonKind::primary, 36);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setToolTip(QStringLiteral("Start the session with the brief and your question"));
    // The question field gives way in a narrow column; the button keeps its whole title.
    m_question->setMinimumWidth(48);
    m_send->setMinimumWidth(m_send->sizeHint().width());
    QWidget *controls = m_send;
    // The picker is made only here because an added agent is chosen on the cards above. Both ways
    // end in the page's setPicked().
    if (!adding) {
        m_picker = new TicketAgentPicker(page);
        connect(m_picker, &TicketAgentPicker::picked, this, [this](const TicketAgent &agent) { m_page.setPicked(agent); });
        // In a column too narrow for both, Send goes under the agent's name.
        controls = new StackingRow(m_picker, m_send, 8, m_questionArea);
    }
    m_box = new TicketQuestionBox(m_question, controls, m_questionArea);
    questionColumn->addWidget(m_box);
    m_reason = text(QString(), MireloFont::regular12(), &ChromeColors<QColor>::danger, m_questionArea);
    m_reason->setObjectName(QStringLiteral("askReason"));
    questionColumn->addWidget(m_reason);
    m_notes = new QVBoxLayout;
    m_notes->setSpacing(10);
    questionColumn->addLayout(m_notes);
    m_column->addWidget(m_questionArea);

    m_empty = new EmptyStateView(QStringLiteral("No agent for a ticket session"),
                                 QStringLiteral("Install Claude Code, Codex, opencode or Gemini CLI, or connect a remote "
                                                "Claude Code, Codex or opencode. Then refresh the Agents section."),
                                 {}, content);
    m_empty->setObjectName(QStringLiteral("noTicketAgent"));
    m_column->addWidget(m_empty);

    // The brief, folded until asked for.
    m_briefToggle = new StyledButton(QStringLiteral("\u25B8  The brief that starts the session"), ButtonKind::quiet, 26, content);
    m_briefToggle->setObjectName(QStringLiteral("briefToggle"));
    m_briefToggle->setAccessibleName(QStringLiteral("The brief that starts the session"));
    m_briefToggle->setCheckable(true);
    m_column->addWidget(m_briefToggle, 0, Qt::AlignLeft);
    m_brief = text(QString(), MireloFont::mono(12), &ChromeColors<QColor>::ink2, content);
    m_brief->setObjectName(QStringLiteral("brief"));
    // Lets the user select and copy the brief by mouse or keyboard, although it is a label and
    // cannot be edited.
    m_brief->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_brief->setContentsMargins(0, 6, 0, 0);
    m_brief->setVisible(false);
    m_column->addWidget(m_brief);
    // The triangle is part of the button's text, so the whole title is set again on each toggle.
    // The accessible name has no triangle and stays the same.
    connect(m_briefToggle, &QAbstractButton::toggled, this, [this](bool shown) {
        m_briefToggle->setText((shown ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"))
                               + QStringLiteral("  The brief that starts the session"));
        m_brief->setVisible(shown);
    });
    m_column->addStretch(1);

    connect(m_send, &QAbstractButton::clicked, this, &TicketStartPanel::send);
    connect(m_question, &QPlainTextEdit::textChanged, this, &TicketStartPanel::followQuestion);
    // One handler serves all these signals because the hint, the notes, the refusal reason and the
    // brief all depend on the agent or on what the page last answered.
    for (auto signal : {&TicketPageState::pickedChanged, &TicketPageState::draftsChanged})
        connect(&page, signal, this, &TicketStartPanel::followAgent);
    for (auto signal : {&AgentsStore::discoveryChanged, &AgentsStore::remotesChanged})
        connect(&page.agents(), signal, this, &TicketStartPanel::followAgent);
    // The facts and the brief are refreshed together so that the card and the text the agent would
    // start with do not drift apart.
    for (auto signal : {&TicketPageState::foundChanged, &TicketPageState::worktreesChanged, &TicketPageState::detailsChanged})
        connect(&page, signal, this, [this] {
            followFacts();
            followBrief();
        });
    connect(&store.folderStore(), &FolderStore::workspaceFoldersChanged, this, [this] {
        followFacts();
        followBrief();
    });
    // Signals report later changes only, so the first state is read here, once every widget that
    // these methods touch exists. followAgent() also fills the brief, and followQuestion()
    // disables Send while the field is empty.
    followFacts();
    followAgent();
    followQuestion();
}

// Two notes hold for every agent and at most one more is added. A local Claude Code gets 2, a
// local opencode or Gemini CLI gets 3, and without an agent the list is empty.
QStringList TicketStartPanel::notes() const
{
    const std::optional<TicketAgent> agent = m_page.agent();
    if (!agent)
        return {};
    const QString name = m_page.displayName(*agent);
    QStringList notes{
        QStringLiteral("The brief and the pages that %1 reads go to its model provider.").arg(name),
        QStringLiteral("%1 can use the web and your MCP servers, such as Chrome or computer use. These tools work outside "
                       "the sandbox, with your accounts.")
            .arg(name),
    };
    // Returns before the checks on the local kind, so a remote agent does not get a note about
    // commands or terminals on this computer. Without a known host the third note is left out.
    if (agent->remote) {
        if (const QString host = m_page.remoteHost(*agent); !host.isEmpty()) {
            notes << QStringLiteral("%1 runs on %2, where Mirelo cannot create worktrees or limit what the agent writes. "
                                    "In a ticket session, it can only investigate and answer questions.")
                         .arg(name, host);
        }
        return notes;
    }
    if (agent->local == AgentKind::opencode) {
        notes << QStringLiteral("opencode has no sandbox for commands. During Implement it asks before each command, but a "
                                "command that you approve can write outside the worktrees.");
    } else if (agent->local == AgentKind::gemini) {
        notes << QStringLiteral("Gemini CLI runs in its terminal, without the Mirelo tools. It reads in plan mode, and "
                                "Implement works only when the ticket has one worktree: its sandbox takes no second folder.");
    }
    return notes;
}

// The question area and the empty state exclude each other: exactly one of them is meant to show,
// depending on whether the page has an agent.
void TicketStartPanel::followAgent()
{
    const std::optional<TicketAgent> agent = m_page.agent();
    m_questionArea->setVisible(agent.has_value());
    m_empty->setVisible(!agent.has_value());
    if (m_cards)
        m_cards->setVisible(agent.has_value());
    const QString key = m_page.key();
    // The agent's name goes into the hint only when adding, where no picker stands next to the
    // field to show it.
    m_question->setPlaceholderText(m_adding && agent ? QStringLiteral("Ask %1 about %2\u2026").arg(m_page.displayName(*agent), key)
                                                     : QStringLiteral("Ask about %1\u2026").arg(key));
    // A new hint has a new width, and no resize event follows from that. Without this call the
    // controls could stay beside a field too narrow for the longer hint.
    m_box->arrange();
    // The notes are built anew each time, so the old boxes must go first or they would pile up
    // with each signal.
    retireLayout(m_notes);
    for (const QString &note : notes()) {
        auto *box = new NoteBox(note, m_questionArea);
        box->setObjectName(QStringLiteral("agentNote"));
        // A remote agent's name and host are the user's own words: never read as markup.
        if (auto *label = box->findChild<QLabel *>())
            label->setTextFormat(Qt::PlainText);
        m_notes->addWidget(box);
    }
    const std::optional<QString> &reason = m_page.askReason();
    m_reason->setText(reason.value_or(QString()));
    m_reason->setVisible(reason.has_value());
    // The brief is made for a particular agent, so a change of agent makes the shown text out of
    // date.
    followBrief();
}

// Rebuilds the whole card from the page's current state. In the adding form there is no card, and
// the signals that lead here do nothing to it.
void TicketStartPanel::followFacts()
{
    if (!m_factsColumn)
        return;
    retireLayout(m_factsColumn);
    QWidget *parent = m_factsColumn->parentWidget();
    const QString key = m_page.key();
    const auto muted = [parent](const QString &line) {
        return text(line, MireloFont::regular13(), &ChromeColors<QColor>::muted, parent);
    };
    m_factsColumn->addWidget(text(QStringLiteral("What Mirelo knows about %1").arg(key), MireloFont::ui(13, QFont::Medium),
                                  &ChromeColors<QColor>::ink, parent));

    QVBoxLayout *tracked = addFact(m_factsColumn, QStringLiteral("Tracked repositories"), parent);
    // A missing result and an empty one mean different things: missing shows the error, or
    // "Looking for them" while there is none, and empty says that no repository names the ticket.
    if (!m_page.found()) {
        tracked->addWidget(m_page.foundError() ? text(*m_page.foundError(), MireloFont::regular13(), &ChromeColors<QColor>::danger, parent)
                                               : muted(QStringLiteral("Looking for them\u2026")));
    } else if (m_page.found()->repositories().empty()) {
        tracked->addWidget(text(QStringLiteral("No tracked repository has a branch or an open pull request that names %1.").arg(key),
                                MireloFont::regular13(), &ChromeColors<QColor>::ink, parent));
    } else {
        // The name on a line of its own and what names the ticket under it, which then wraps as a
        // sentence rather than a word a line beside a long name.
        QWidget *holder = tracked->parentWidget();
        for (const v1::TicketRepository &entry : m_page.found()->repositories()) {
            auto *row = new QHBoxLayout;
            row->setSpacing(6);
            row->addWidget(providerMark(entry.repository().provider(), 12, holder));
            row->addWidget(text(QString::fromStdString(entry.repository().full_name()), MireloFont::mono(12),
                                &ChromeColors<QColor>::ink, holder, false), 1);
            tracked->addLayout(row);
            if (const QString summary = repositorySummary(entry); !summary.isEmpty()) {
                auto *counts = text(summary, MireloFont::regular13(), &ChromeColors<QColor>::muted, holder);
                counts->setObjectName(QStringLiteral("repositorySummary"));
                // The indent of 18 is the mark's 12 plus the row's spacing of 6, so the summary
                // starts under the name and not under the mark.
                counts->setContentsMargins(18, 0, 0, 0);
                tracked->addWidget(counts);
            }
        }
    }

    QVBoxLayout *worktrees = addFact(m_factsColumn, QStringLiteral("Worktrees"), parent);
    // As with the repositories, a missing list means that the search has not answered yet, and an
    // empty list means that it found nothing.
    if (!m_page.worktrees()) {
        worktrees->addWidget(muted(QStringLiteral("Looking for them\u2026")));
    } else if (m_page.worktrees()->isEmpty()) {
        worktrees->addWidget(text(QStringLiteral("No local repository has a worktree on feature/%1.").arg(key),
                                  MireloFont::regular13(), &ChromeColors<QColor>::ink, parent));
    } else {
        for (const TicketWorktree &worktree : *m_page.worktrees()) {
            // Only the last part of the repository's path is shown, so /src/app reads "app". The
            // tooltip gives the worktree's path, which tells two rows with the same name apart.
            auto *name = text(QFileInfo(worktree.repository).fileName(), MireloFont::mono(12), &ChromeColors<QColor>::ink, parent, false);
            name->setToolTip(plainToolTip(Paths::abbreviatedPath(worktree.path)));
            worktrees->addWidget(name);
        }
    }

    QVBoxLayout *local = addFact(m_factsColumn, QStringLiteral("Local repositories"), parent);
    const QStringList folders = m_page.localRepositories();
    auto *count = text(folders.isEmpty() ? QStringLiteral("None. Add your local repositories in the sidebar.")
                                         : QStringLiteral("%1 on this computer. The brief gives their paths.").arg(folders.size()),
                       MireloFont::regular13(), &ChromeColors<QColor>::ink, parent);
    // The line itself gives only the number of folders. Their names go into the tooltip, which is
    // left unset when there are none.
    QStringList names;
    for (const QString &folder : folders)
        names << QFileInfo(folder).fileName();
    if (!names.isEmpty())
        count->setToolTip(plainToolTip(names.join(QStringLiteral(", "))));
    local->addWidget(count);

    QVBoxLayout *knowledge = addFact(m_factsColumn, QStringLiteral("Knowledge pages"), parent);
    const QList<TicketBrief::Page> pages = m_page.knowledgePages();
    if (pages.isEmpty())
        knowledge->addWidget(text(QStringLiteral("The ticket links to no page of a connected Confluence or Notion site."),
                                  MireloFont::regular13(), &ChromeColors<QColor>::ink, parent));
    for (const TicketBrief::Page &page : pages) {
        auto *link = new LinkButton(page.title, parent);
        link->setObjectName(QStringLiteral("knowledgePage"));
        link->setToolTip(plainToolTip(page.url.toString(QUrl::FullyEncoded)));
        // The click comes long after this loop and its list are gone, so the handler keeps its own
        // copy of the address. The link is also the connection's context, which ends the
        // connection when the link is destroyed.
        const QUrl url = page.url;
        connect(link, &QAbstractButton::clicked, link, [link, url] { openExternalUrl(url.toString(QUrl::FullyEncoded), link); });
        knowledge->addWidget(link, 0, Qt::AlignLeft);
    }
}

void TicketStartPanel::followBrief()
{
    const std::optional<TicketAgent> agent = m_page.agent();
    // Without an agent the brief is made as for a local Claude Code, so the fold has text to show
    // even then.
    m_briefText = m_page.briefFor(agent.value_or(TicketAgent::of(AgentKind::claude)));
    m_brief->setText(m_briefText);
}

void TicketStartPanel::followQuestion()
{
    // The same trimmed test as in send(): a question of spaces or line breaks alone leaves the
    // button disabled.
    m_send->setEnabled(!m_question->toPlainText().trimmed().isEmpty());
    fitQuestion();
}

void TicketStartPanel::fitQuestion()
{
    // From one line up to four, then the field scrolls.
    const qreal lines = std::clamp(m_question->document()->documentLayout()->documentSize().height(), 1.0, 4.0);
    // The plain text layout reports its height in lines, hence the product with the line spacing.
    // With a spacing of 16 and a margin of 4, one line gives 16 + 8 + 20 = 44, and four or more
    // give 64 + 8 + 20 = 92.
    const int height = int(std::ceil(lines * m_question->fontMetrics().lineSpacing() + 2 * m_question->document()->documentMargin())) + 20;
    m_question->setFixedHeight(std::max(38, height));
}

void TicketStartPanel::send()
{
    const QString question = m_question->toPlainText().trimmed();
    // Needed although the button is disabled for an empty question, because Return in the field
    // calls this method directly.
    if (question.isEmpty())
        return;
    // The page gets the trimmed question, but a refusal must restore the field as the user left
    // it, with its spaces and line breaks. The text is therefore copied before the field is
    // cleared.
    const QString typed = m_question->toPlainText();
    m_question->clear();
    m_page.ask(question);
    // The page keeps a question it could not take, with its reason: it goes back into the field.
    if (m_page.askReason())
        m_question->setPlainText(typed);
}

bool TicketStartPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_question && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only Shift is tested, so Shift+Return reaches the field and starts a new line, while
        // Return with another modifier sends. Returning true keeps the field from also inserting a
        // line break.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    // A new width wraps the text differently and so changes its line count. Setting the height
    // raises a resize too, but a repeated call with an equal height changes nothing, so this
    // settles.
    if (watched == m_question && event->type() == QEvent::Resize)
        fitQuestion();
    return QWidget::eventFilter(watched, event);
}

void TicketStartPanel::offerSuggestion(TicketPageSteps &steps, TicketStepRuns &runs)
{
    // Takes effect once: later calls return here, so the signal is not connected twice and the
    // card is not rebuilt twice for one change. The adding form shows no suggestion.
    if (m_adding || m_steps)
        return;
    m_steps = &steps;
    m_runs = &runs;
    connect(&steps, &TicketPageSteps::stepsChanged, this, &TicketStartPanel::followSuggestion);
    // Shows a suggestion that is already known, since the signal reports only the next change.
    followSuggestion();
}

// Relies on m_steps being set, which offerSuggestion() does before it connects or calls this
// method.
void TicketStartPanel::followSuggestion()
{
    // The old card goes before any of the early returns below, so a suggestion that no longer
    // holds does not stay on the page.
    if (m_card) {
        retireWidget(m_card);
        m_card = nullptr;
    }
    const std::optional<TicketPageSteps::Steps> steps = m_steps->steps();
    const std::optional<TicketAgent> agent = m_page.agent();
    if (!steps || !agent)
        return;
    // Takes the first slot marked as suggested, in the order of the slots. If none is marked, the
    // panel stays without a card.
    const auto suggested = std::ranges::find(steps->stepSlots, TicketSlot::State::suggested, &TicketSlot::state);
    if (suggested == steps->stepSlots.end())
        return;
    const TicketStep step = suggested->step;
    // The guarded pointer turns null when the runs object is destroyed, and a click on a card that
    // is still there then does nothing.
    const QPointer<TicketStepRuns> runs(m_runs);
    // A copy for the click handler, as the local value ends with this method. The step then runs
    // with the same inputs that the card's title was made from.
    const TicketPageSteps::Steps builtWith = *steps;
    m_card = new TicketSuggestedCard(step, TicketSteps::suggestionTitle(step, steps->inputs, steps->suggestion.commentKind),
                                     suggested->reason, ticketStepSubtitle(step, m_page.displayName(*agent), m_page.key()),
                                     [runs, builtWith, step] {
                                         if (runs)
                                             runs->run(step, builtWith);
                                     });
    // Under the heading, above what Mirelo knows of the ticket.
    m_column->insertWidget(1, m_card);
}

#include "moc_TicketStartPanel.cpp"
