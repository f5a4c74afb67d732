/*
 * Shows a modal sheet that lists the sessions of one agent and joins the one the user picks. The
 * state is the shown agent, the last search's sessions or error, the label of the chosen session
 * and a flag for a running search. `find` is a coroutine that changes this state, `fillList`
 * rebuilds the rows from it and `refresh` sets the other widgets from it, so a change of state is
 * followed by these calls. Whatever runs past a `co_await` may find the form or the store gone and
 * checks a `QPointer` before it goes on.
 */
#include "agents/widgets/JoinAgentForm.h"

#include "agents/servers/CodexServer.h"
#include "agents/servers/OpencodeServer.h"
#include "core/Paths.h"
#include "ui/BoardChoices.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Symbols.h"
#include "ui/Theming.h"
#include "agents/widgets/SettingsBoxes.h"

#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>

namespace {

// Both the field's first text and its placeholder. A field the user empties still shows it in
// grey, but a search then reads the empty text, which `serverAddress` turns down.
const QString defaultAddress = QStringLiteral("http://127.0.0.1:4096");

// The pointer comes by value, so the coroutine keeps its own copy while it waits and needs nothing
// from the lambda that called it.
QCoro::Task<JoinAgentForm::Sessions> runningCodexThreads(QPointer<AgentsStore> agents)
{
    // No store, no finished discovery and no Codex among the installed agents all give an empty
    // list rather than an error.
    const std::optional<AgentPaths> installed = agents ? agents->installed() : std::nullopt;
    if (!installed || !installed->contains(AgentKind::codex))
        co_return QList<RunningSession>{};
    auto listing = CodexServer::loadedThreads(agents->shell(), installed->value(AgentKind::codex), {});
    const auto threads = co_await std::move(listing);
    if (!threads)
        co_return std::unexpected(threads.error());
    QList<RunningSession> sessions;
    for (const CodexLoadedThread &thread : *threads)
        sessions.append({AgentJoin::codex(thread.id), thread.title, thread.directory, thread.updated,
                         thread.working, std::nullopt});
    // The store may have been destroyed while the threads were listed, so the pointer is tested
    // again before its second use.
    if (!agents)
        co_return QList<RunningSession>{};
    co_return co_await agents->joinableSessions(std::move(sessions));
}

// One session of the list: its title and whether it works, then where it works and when it last changed.
QWidget *sessionRow(const RunningSession &session, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *lines = new QVBoxLayout(row);
    lines->setContentsMargins(6, 2, 6, 2);
    lines->setSpacing(2);
    auto *first = new QHBoxLayout;
    first->setSpacing(6);
    // Titles come from the agent: painted as plain text.
    first->addWidget(new ElidedLabel(session.title.isEmpty() ? QStringLiteral("Untitled session") : session.title,
                                     MireloFont::regular13(), &ChromeColors<QColor>::ink, Qt::ElideRight, row),
                     1);
    if (session.working)
        first->addWidget(new Chip(QStringLiteral("Working"), [] { return currentChrome().chips.context; }, false, row));
    lines->addLayout(first);
    // The directory is held as the file system's bytes, so it is decoded before it is shortened
    // and shown.
    QString where = Paths::abbreviatedPath(QFile::decodeName(session.directory)) + QStringLiteral(" · ")
                  + relativeTime(session.updated, QDateTime::currentDateTimeUtc());
    if (!session.repository)
        where += QStringLiteral(" · Not in a Git repository");
    // Cut on the left: in a narrow row the start of the path goes first, while the time and the
    // note about Git at the end stay readable.
    lines->addWidget(new ElidedLabel(where, MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::ink2, Qt::ElideLeft,
                                     row));
    return row;
}

} // namespace

JoinAgentForm::JoinAgentForm(AgentsStore &agents, AgentKind kind, QWidget *parent, CodexSessions codexSessions)
    : Sheet(parent)
    , m_agents(agents)
    , m_codexSessions(std::move(codexSessions))
    , m_kind(kind)
{
    // A caller may hand in its own source of Codex sessions; without one the form asks the store.
    // The lambda holds a `QPointer`, as the search it starts may outlast the store.
    if (!m_codexSessions) {
        QPointer<AgentsStore> store(&agents);
        m_codexSessions = [store] { return runningCodexThreads(store); };
    }
    setModal(true);
    setWindowTitle(QStringLiteral("Join a Session"));
    followTheme(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 22, 22, 22);
    // The sheet keeps to its content's size hint, so it grows and shrinks by itself when `refresh`
    // shows or hides parts, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    // 460 wide with the padding.
    content->setFixedWidth(416);
    outer->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    stack->addWidget(new ThemedLabel(QStringLiteral("Join a Session"), MireloFont::semibold15(), &ChromeColors<QColor>::ink,
                                     false, content));

    m_waiting = new QWidget(content);
    auto *waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->addWidget(new BusySpinner(m_waiting));
    waiting->addWidget(new ThemedLabel(QStringLiteral("Looking for agents…"), MireloFont::regular13(),
                                       &ChromeColors<QColor>::ink2, false, m_waiting));
    waiting->addStretch(1);
    stack->addWidget(m_waiting);

    m_noAgent = richLabel(inlineCode(QStringLiteral("Mirelo can join a session of Codex or opencode. Install one of them, "
                                                    "so that your shell finds the `codex` or `opencode` command.")),
                          MireloFont::regular13(), &ChromeColors<QColor>::ink2, content);
    stack->addWidget(m_noAgent);

    m_form = new QWidget(content);
    auto *formStack = new QVBoxLayout(m_form);
    formStack->setContentsMargins(0, 0, 0, 0);
    formStack->setSpacing(14);
    auto *fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignLeft);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto fieldLabel = [this](const QString &text) {
        return new ThemedLabel(text, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, m_form);
    };
    m_kindBox = new QComboBox(m_form);
    m_kindBox->setFont(MireloFont::regular13());
    // `activated` comes only from a choice by the user, so filling the box in code never ends up
    // in `setKind`. The item data holds the kind as an int, written in `refresh`.
    connect(m_kindBox, &QComboBox::activated, this, [this](int index) {
        setKind(AgentKind(m_kindBox->itemData(index).toInt()));
    });
    fields->addRow(fieldLabel(QStringLiteral("Agent")), m_kindBox);
    m_address = new QLineEdit(defaultAddress, m_form);
    m_address->setPlaceholderText(defaultAddress);
    m_address->setFont(MireloFont::regular13());
    // Connected once the field has its first text: `fieldsEdited` works on `m_list`, which is
    // built further down.
    connect(m_address, &QLineEdit::textChanged, this, &JoinAgentForm::fieldsEdited);
    // The label is kept in a member because `refresh` hides it together with its field while Codex
    // is shown.
    m_addressLabel = fieldLabel(QStringLiteral("Server"));
    fields->addRow(m_addressLabel, m_address);
    m_password = new QLineEdit(m_form);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("None"));
    m_password->setFont(MireloFont::regular13());
    connect(m_password, &QLineEdit::textChanged, this, &JoinAgentForm::fieldsEdited);
    m_passwordLabel = fieldLabel(QStringLiteral("Password"));
    fields->addRow(m_passwordLabel, m_password);
    formStack->addLayout(fields);

    auto *searchRow = new QHBoxLayout;
    m_description = richLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::ink2, m_form);
    searchRow->addWidget(m_description, 1, Qt::AlignVCenter);
    m_spinner = new BusySpinner(m_form);
    searchRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_findButton = new StyledButton(QStringLiteral("Refresh"), ButtonKind::secondary, 28, m_form);
    // The returned task can be dropped: a QCoro coroutine starts at once and runs to its end
    // without its task object.
    connect(m_findButton, &QAbstractButton::clicked, this, [this] { find(); });
    searchRow->addWidget(m_findButton, 0, Qt::AlignVCenter);
    formStack->addLayout(searchRow);

    m_feedback = new ThemedLabel(QString(), MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, m_form);
    formStack->addWidget(m_feedback);
    m_list = new QListWidget(m_form);
    m_list->setFixedHeight(180);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows as wide as the list, their texts shortened: nothing scrolls sideways to hide the time.
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    // The rows draw their texts in the theme's inks, which read on the selection colour, not on the
    // platform's strong highlight.
    const auto highlight = [list = m_list] {
        QPalette colours = list->palette();
        colours.setColor(QPalette::Highlight, currentChrome().selection);
        colours.setColor(QPalette::HighlightedText, currentChrome().ink);
        list->setPalette(colours);
    };
    highlight();
    followTheme(m_list, highlight);
    // The item is null when the list loses its current row, and that must not change the choice.
    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (item)
            choose(item->data(Qt::UserRole).toString());
    });
    formStack->addWidget(m_list);
    formStack->addWidget(new ThemedLabel(QStringLiteral("The Stream view shows what the agent changes after Mirelo joins. "
                                                        "The session keeps running when you leave it."),
                                         MireloFont::regular12(), &ChromeColors<QColor>::muted, true, m_form));
    stack->addWidget(m_form);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto *cancel = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28, content);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    m_joinButton = new StyledButton(QStringLiteral("Join"), ButtonKind::primary, 28, content);
    connect(m_joinButton, &QAbstractButton::clicked, this, &JoinAgentForm::join);
    buttons->addWidget(cancel);
    buttons->addWidget(m_joinButton);
    stack->addLayout(buttons);

    // The count known now is the baseline for `installedChanged`. It stays unset while discovery
    // has no result, so the first result differs from it even when it holds no agent.
    connect(&m_agents, &AgentsStore::discoveryChanged, this, &JoinAgentForm::installedChanged);
    if (m_agents.installed())
        m_installedCount = m_agents.installed()->size();
    // Comes after all widgets exist, since it fills and shows them, and for Codex it already
    // starts the first search.
    resetForKind();
    setKeyButtons(m_joinButton, nullptr);
}

// Codex comes before opencode whatever order discovery has, so callers that fall back to the first
// entry land on Codex when both are installed. The list is empty both before discovery ends and
// when neither is installed; `refresh` tells the two apart by `installed()`.
QList<AgentKind> JoinAgentForm::joinableKinds(const AgentsStore &agents)
{
    QList<AgentKind> kinds;
    if (const std::optional<AgentPaths> &installed = agents.installed()) {
        for (const AgentKind kind : {AgentKind::codex, AgentKind::opencode})
            if (installed->contains(kind))
                kinds.append(kind);
    }
    return kinds;
}

std::optional<QUrl> JoinAgentForm::serverAddress(const QString &typed)
{
    // Only blanks and tabs: a line break inside what was pasted is no part of an address to forgive.
    qsizetype begin = 0;
    qsizetype end = typed.size();
    // The two loops close in on the text from both ends. For a blank, `a` and a tab, `begin` stops
    // at 1 and `end` at 2, which leaves `a`. For two blanks both stand at 2, the slice is empty
    // and the URL is invalid.
    while (begin < end && (typed[begin] == u' ' || typed[begin] == u'\t'))
        ++begin;
    while (end > begin && (typed[end - 1] == u' ' || typed[end - 1] == u'\t'))
        --end;
    const QUrl url(typed.sliced(begin, end - begin), QUrl::StrictMode);
    // Strict parsing repairs nothing, so a bare host name has no scheme and is refused. A user
    // name or password within the address is refused too; the password has its own field.
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https") || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return std::nullopt;
    return url;
}

void JoinAgentForm::setKind(AgentKind kind)
{
    // Picking the agent that already shows keeps its sessions and starts no new search.
    if (kind == m_kind)
        return;
    m_kind = kind;
    resetForKind();
}

void JoinAgentForm::choose(const QString &label)
{
    if (m_chosen == label)
        return;
    m_chosen = label;
    // The rows stay as they are, since only the choice changed; `refresh` brings the Join button
    // in line with it.
    refresh();
}

std::optional<RunningSession> JoinAgentForm::chosenSession() const
{
    // The choice is only a label, looked up in the latest result each time. A label that the
    // result no longer holds therefore counts as no choice, and Join is disabled.
    if (!m_found || !m_chosen)
        return std::nullopt;
    for (const RunningSession &session : *m_found)
        if (session.join.label == *m_chosen)
            return session;
    return std::nullopt;
}

void JoinAgentForm::resetForKind()
{
    m_found.reset();
    m_error.reset();
    m_chosen.reset();
    const QList<AgentKind> kinds = joinableKinds(m_agents);
    // With nothing to join the kind stays as it is, so a later discovery can still use it.
    if (!kinds.contains(m_kind) && !kinds.isEmpty())
        m_kind = kinds.first();
    fillList();
    refresh();
    // Codex needs no input, so its search starts by itself. opencode waits for the button, as the
    // user may first have to type an address or a password.
    if (m_kind == AgentKind::codex)
        find();
}

void JoinAgentForm::installedChanged()
{
    const std::optional<AgentPaths> &installed = m_agents.installed();
    const std::optional<qsizetype> count = installed ? std::optional(installed->size()) : std::nullopt;
    // An unset count and a count of 0 differ here: when discovery ends with no agent, the code
    // goes on and `refresh` replaces the spinner with the advice to install one.
    if (count == m_installedCount) {
        refresh();
        return;
    }
    m_installedCount = count;
    const QList<AgentKind> kinds = joinableKinds(m_agents);
    // The agent shown must be one that can join; moving there starts its search as any change does.
    if (!kinds.isEmpty() && !kinds.contains(m_kind)) {
        m_kind = kinds.first();
        resetForKind();
        return;
    }
    refresh();
    // Sessions already listed are kept; only a form without a result searches now.
    if (m_kind == AgentKind::codex && !m_found)
        find();
}

void JoinAgentForm::fieldsEdited()
{
    // The error stays until the next search ends: it still tells what was wrong with the last one.
    m_found.reset();
    m_chosen.reset();
    fillList();
    refresh();
}

// Address and password are copies held by the coroutine, so edits in the fields during the search
// do not reach it.
QCoro::Task<JoinAgentForm::Sessions> JoinAgentForm::opencodeSessions(QUrl address, QString password)
{
    const QPointer<JoinAgentForm> self(this);
    auto listing = OpencodeServer::sessions(address, password, &m_network);
    const auto listed = co_await std::move(listing);
    if (!listed)
        co_return std::unexpected(listed.error());
    QList<RunningSession> sessions;
    for (const OpencodeServer::ListedSession &session : *listed) {
        sessions.append({AgentJoin::opencode(session.join), session.title, session.join.directory, session.updated,
                         session.working, std::nullopt});
    }
    // `m_agents` is reached through the form, so the form must still exist here.
    if (!self)
        co_return QList<RunningSession>{};
    co_return co_await m_agents.joinableSessions(std::move(sessions));
}

QCoro::Task<> JoinAgentForm::find()
{
    // One search at a time: a call during a running one does nothing.
    if (m_looking)
        co_return;
    const std::optional<AgentPaths> &installed = m_agents.installed();
    if (!installed || !installed->contains(m_kind))
        co_return;
    // What the search is for is noted before the first wait, to be compared with the form's state
    // once the answer is there.
    const QPointer<JoinAgentForm> self(this);
    const AgentKind kind = m_kind;
    const QString address = m_address->text();
    const QString password = m_password->text();
    m_looking = true;
    refresh();

    Sessions result;
    if (kind == AgentKind::codex) {
        auto listing = m_codexSessions();
        result = co_await std::move(listing);
    } else {
        const std::optional<QUrl> url = serverAddress(address);
        if (!url) {
            // The address is checked only when a search starts, so a half-typed one raises no
            // error. The flag is lowered before `refresh`, or the button would stay disabled and
            // the spinner would keep showing.
            m_error = QString::fromLatin1(addressSentence);
            m_looking = false;
            refresh();
            co_return;
        }
        auto listing = opencodeSessions(*url, password);
        result = co_await std::move(listing);
    }
    // No member may be touched between the wait and this test.
    if (!self)
        co_return;
    // Lowered for an outdated answer as well, so that the next search can start.
    m_looking = false;
    // A search for another agent, address or password answers a question nobody asks any more.
    if (kind != m_kind || address != m_address->text() || password != m_password->text()) {
        refresh();
        co_return;
    }
    if (result) {
        m_found = *result;
        m_error.reset();
        // Needs `m_found` set first, as `chosenSession` looks there. With B chosen, a result of A
        // and B keeps B, a result of A and C moves to A, and an empty one leaves no choice.
        if (!chosenSession())
            m_chosen = m_found->isEmpty() ? std::nullopt : std::optional(m_found->first().join.label);
    } else {
        m_found.reset();
        m_chosen.reset();
        m_error = result.error().message;
    }
    fillList();
    refresh();
}

void JoinAgentForm::join()
{
    const std::optional<RunningSession> chosen = chosenSession();
    if (!chosen)
        return;
    // None when discovery holds no program for the session's agent: the form stays as it is.
    AgentSession *session = m_agents.joinSession(*chosen);
    if (!session)
        return;
    // Receivers hear of the session before the sheet closes.
    emit joined(session->id());
    accept();
}

QString JoinAgentForm::feedbackText() const
{
    // Gives the sentence as written, backticks included, and not the rich text in the label.
    // `isHidden` asks about the label's own state, so the answer holds even while the sheet is not
    // on screen.
    return m_feedback->isHidden() ? QString() : m_feedbackText;
}

void JoinAgentForm::fillList()
{
    // Clearing the list and setting its current row would otherwise report a change and call
    // `choose` in the middle of the rebuild. Here the selection follows `m_chosen`, not the other
    // way round.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    if (!m_found)
        return;
    for (const RunningSession &session : *m_found) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(Qt::UserRole, session.join.label);
        QWidget *row = sessionRow(session, m_list);
        // No width of its own: the list gives the row its viewport's width.
        item->setSizeHint(QSize(0, row->sizeHint().height()));
        m_list->setItemWidget(item, row);
        if (m_chosen == session.join.label)
            m_list->setCurrentItem(item);
    }
}

// Reads the state and starts no search, so it can be called after any change and as often as
// needed. It leaves the rows to `fillList`.
void JoinAgentForm::refresh()
{
    const std::optional<AgentPaths> &installed = m_agents.installed();
    const QList<AgentKind> kinds = joinableKinds(m_agents);
    // Exactly one of the three parts shows: the spinner before discovery ends, the advice when it
    // found neither agent, and the form otherwise.
    m_waiting->setVisible(!installed);
    m_noAgent->setVisible(installed && kinds.isEmpty());
    m_form->setVisible(!kinds.isEmpty());

    {
        const QSignalBlocker quiet(m_kindBox);
        m_kindBox->clear();
        for (const AgentKind kind : kinds)
            m_kindBox->addItem(agentMarkIcon(kind), agentKindDisplayName(kind), int(kind));
        // With no agent to join, `findData` gives -1 and the box shows no entry.
        m_kindBox->setCurrentIndex(m_kindBox->findData(int(m_kind)));
    }
    const bool opencode = m_kind == AgentKind::opencode;
    m_addressLabel->setVisible(opencode);
    m_address->setVisible(opencode);
    m_passwordLabel->setVisible(opencode);
    m_password->setVisible(opencode);
    m_description->setText(inlineCode(opencode ? QStringLiteral("The sessions of the `opencode serve` at this address.")
                                               : QStringLiteral("The Codex sessions that you started in a terminal.")));
    m_spinner->setVisible(m_looking);
    m_findButton->setText(opencode ? QStringLiteral("Find Sessions") : QStringLiteral("Refresh"));
    // The two captions differ in width, so the layout is told to ask for the button's size again.
    m_findButton->updateGeometry();
    m_findButton->setEnabled(!m_looking);

    // An error goes before an empty result. It also stays in view during the next search, as
    // `find` clears it only on success.
    if (m_error) {
        m_feedbackText = *m_error;
        // A failure's own sentence is shown as it came; only the form's own sentence marks code.
        if (m_feedbackText == QLatin1StringView(addressSentence)) {
            m_feedback->setTextFormat(Qt::RichText);
            m_feedback->setText(inlineCode(m_feedbackText));
        } else {
            m_feedback->setTextFormat(Qt::PlainText);
            m_feedback->setText(m_feedbackText);
        }
        m_feedback->setColourRole(&ChromeColors<QColor>::danger);
        m_feedback->show();
    } else if (m_found && m_found->isEmpty()) {
        m_feedbackText = opencode ? QStringLiteral("This server has no session.")
                                  : QStringLiteral("No Codex session runs. Start `codex` in a terminal, then click Refresh.");
        m_feedback->setTextFormat(Qt::RichText);
        m_feedback->setText(inlineCode(m_feedbackText));
        m_feedback->setColourRole(&ChromeColors<QColor>::ink2);
        m_feedback->show();
    } else {
        m_feedbackText.clear();
        m_feedback->clear();
        m_feedback->hide();
    }
    // Hidden without rows, so that the sentence above takes the place of an empty box.
    m_list->setVisible(m_found && !m_found->isEmpty());
    m_joinButton->setEnabled(chosenSession().has_value());
}

#include "moc_JoinAgentForm.cpp"
