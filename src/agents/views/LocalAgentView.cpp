/*
 * Fills the start page of one agent kind on this computer, with a folder choice, a start button
 * and a button for each open session of that kind. rebuild() discards the whole column and builds
 * it anew when the store reports changed discovery, sessions or settings, so whatever must outlast
 * that, such as the chosen folder, the checkbox, a running start and its error, lives in members
 * and not in widgets. followFolder() and followStarting() copy those members into the widgets that
 * exist. start() runs as a coroutine and ends in sessionRequested or an error line.
 */
#include "agents/views/LocalAgentView.h"

#include "agents/store/AgentsStore.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "ui/FolderDialog.h"
#include "agents/widgets/JoinAgentForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int contentWidth = 560;

bool exists(const QByteArray &folder)
{
    // The stored bytes are decoded to a file name first. A path that names a file, or nothing,
    // counts as missing.
    return QFileInfo(QFile::decodeName(folder)).isDir();
}

ThemedLabel *paragraph(const QString &value, const QFont &font, ChromeRole colour)
{
    auto *label = new ThemedLabel(value, font, colour, true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

} // namespace

LocalAgentView::LocalAgentView(AgentsStore &agents, AgentKind kind, Places places, QWidget *parent)
    : QWidget(parent)
    , m_agents(&agents)
    , m_kind(kind)
    , m_places(std::move(places))
{
    setObjectName(QStringLiteral("localAgentView"));
    m_heading.setTitle(PageTitle{agentKindDisplayName(kind), QStringLiteral("On this computer")});

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the width of the viewport, so the paragraphs wrap and the page
    // scrolls only downwards in the usual case.
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    scroll->viewport()->setAutoFillBackground(false);
    auto *innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(32, 32, 32, 32);
    auto *column = new QWidget;
    column->setMaximumWidth(contentWidth);
    m_content = new QVBoxLayout(column);
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(18);
    innerLayout->addWidget(column, 1, Qt::AlignTop);
    innerLayout->addStretch(0);
    // setWidget() turns on background filling for the widget it takes, so turning it off works
    // only after this call.
    scroll->setWidget(inner);
    // The scroll area fills what it holds with the window's colour; the page's surface shows instead.
    inner->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // Runs before the first rebuild() so that the picker opens on this folder. The rebuilds that
    // follow leave m_folder alone.
    chooseStartingFolder();
    connect(&agents, &AgentsStore::discoveryChanged, this, &LocalAgentView::rebuild);
    connect(&agents, &AgentsStore::sessionsChanged, this, &LocalAgentView::rebuild);
    connect(&agents, &AgentsStore::settingsChanged, this, &LocalAgentView::rebuild);
    followTheme(this);
    rebuild();
}

LocalAgentView::~LocalAgentView()
{
    // start() holds a copy of this token and gives up after its wait once it is cancelled.
    m_lifetime.cancel();
}

void LocalAgentView::chooseFolder(QWidget *parent, FolderAnswer answer)
{
    chooseFolderDialog(parent, std::move(answer));
}

// Lists the workspace folders that still exist, then the chosen folder if it is not among them.
// The chosen one is not checked, so it is in the list even when it has gone. With workspaces /a
// and /b, where /b was deleted, and /c chosen, the result is /a, /c.
QList<QByteArray> LocalAgentView::folders() const
{
    QList<QByteArray> shown;
    if (m_places.workspaceFolders) {
        for (const QByteArray &folder : m_places.workspaceFolders()) {
            if (exists(folder))
                shown.append(folder);
        }
    }
    if (m_folder && !shown.contains(*m_folder))
        shown.append(*m_folder);
    return shown;
}

void LocalAgentView::chooseStartingFolder()
{
    // A folder already chosen is kept.
    if (m_folder || !m_agents)
        return;
    // The order of preference is the kind's default folder if it still exists, then the folder
    // selected elsewhere, then the first workspace folder. A deleted default is passed over here,
    // and rebuild() tells the user about it.
    if (const auto found = m_agents->defaultFolders().find(m_kind);
        found != m_agents->defaultFolders().end() && exists(*found)) {
        m_folder = *found;
        return;
    }
    if (m_places.selectedFolder) {
        m_folder = m_places.selectedFolder;
        return;
    }
    // No folder is chosen at this point, so folders() offers just the workspace ones. If there are
    // none, m_folder stays empty and Start stays disabled.
    if (const QList<QByteArray> offered = folders(); !offered.isEmpty())
        m_folder = offered.first();
}

void LocalAgentView::setFolder(std::optional<QByteArray> folder)
{
    // An unchanged folder needs no refill of the picker. An empty value is a valid argument and
    // clears the choice.
    if (m_folder == folder)
        return;
    m_folder = std::move(folder);
    followFolder();
}

void LocalAgentView::rebuild()
{
    // takeAt() hands over the layout item but not its widget, so both are disposed of separately;
    // a stretch has no widget. The widget is deleted later because the rebuild may have been set
    // off by a click on one of these buttons.
    while (QLayoutItem *item = m_content->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old widgets exist until the event loop deletes them, so the pointers are cleared by
    // hand. Those that are not built again stay null, which followFolder() and followStarting()
    // test for.
    m_picker = nullptr;
    m_start = nullptr;
    m_choose = nullptr;
    m_dontAsk = nullptr;
    m_join = nullptr;
    m_spinner = nullptr;
    m_path = nullptr;
    m_errorLine = nullptr;
    m_sessionButtons.clear();
    if (!m_agents)
        return;
    AgentsStore &agents = *m_agents;
    const QString name = agentKindDisplayName(m_kind);

    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(agentMark(agentKindRawValue(m_kind), 28));
    titleRow->addWidget(new ThemedLabel(name, MireloFont::semibold20(), &ChromeColors<QColor>::ink, false));
    titleRow->addStretch(1);
    m_content->addWidget(title);
    m_content->addWidget(paragraph(QStringLiteral("Choose a folder to start a session: a repository, or any other folder. "
                                             "The agent uses its existing login on this computer."),
                              MireloFont::regular13(), &ChromeColors<QColor>::ink2));

    // The else branch is taken both when the kind is not among the installed agents and when there
    // is no discovery result at all.
    if (agents.installed() && agents.installed()->contains(m_kind)) {
        if (const auto found = agents.defaultFolders().find(m_kind);
            found != agents.defaultFolders().end() && !exists(*found))
            m_content->addWidget(paragraph(QStringLiteral("The default folder of %1, %2, was moved or deleted. Choose another folder.")
                                          .arg(name, folderDisplayName(*found)),
                                      MireloFont::regular12(), &ChromeColors<QColor>::danger));

        auto *pickerRow = new QWidget;
        auto *pickerLayout = new QHBoxLayout(pickerRow);
        pickerLayout->setContentsMargins(0, 0, 0, 0);
        pickerLayout->setSpacing(8);
        auto *pickerLabel = new ThemedLabel(QStringLiteral("Folder"), MireloFont::regular13(), &ChromeColors<QColor>::ink, false);
        m_picker = new QComboBox;
        m_picker->setObjectName(QStringLiteral("folderPicker"));
        m_picker->setAccessibleName(QStringLiteral("Folder"));
        m_picker->setMinimumWidth(220);
        pickerLabel->setBuddy(m_picker);
        pickerLayout->addWidget(pickerLabel);
        pickerLayout->addWidget(m_picker, 1);
        m_content->addWidget(pickerRow);
        // activated reports choices by the user, so the refill in followFolder() does not come
        // back through this handler.
        connect(m_picker, &QComboBox::activated, this, [this](int index) {
            if (!m_picker)
                return;
            // The first entry, "Choose a folder", carries no data. Its value is invalid, and
            // picking it clears the folder.
            const QVariant value = m_picker->itemData(index);
            setFolder(value.isValid() ? std::optional(value.toByteArray()) : std::nullopt);
        });

        m_choose = new StyledButton(QStringLiteral("Choose Folder…"), ButtonKind::secondary);
        connect(m_choose, &QAbstractButton::clicked, this, [this] {
            // The answer can arrive after the page has gone, so the callback holds a guarded
            // pointer and not this.
            const QPointer<LocalAgentView> self(this);
            m_places.chooseFolder(window(), [self](std::optional<QByteArray> chosen) {
                if (!self || !chosen)
                    return;
                // A new folder makes the old error pointless. followStarting() has to be called as
                // well, because setFolder() does not touch the error line and returns early for
                // the same folder.
                self->m_error.reset();
                self->setFolder(std::move(chosen));
                self->followStarting();
            });
        });
        m_content->addWidget(m_choose, 0, Qt::AlignLeft);

        m_path = new ThemedLabel(QString(), MireloFont::mono(11, QFont::Medium), &ChromeColors<QColor>::muted, true);
        m_path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_content->addWidget(m_path);

        auto *startRow = new QWidget;
        auto *startLayout = new QHBoxLayout(startRow);
        startLayout->setContentsMargins(0, 0, 0, 0);
        startLayout->setSpacing(10);
        m_start = new StyledButton(QStringLiteral("Start %1").arg(name), ButtonKind::primary);
        m_start->setObjectName(QStringLiteral("startAgentButton"));
        connect(m_start, &QAbstractButton::clicked, this, [this] { start(); });
        startLayout->addWidget(m_start);
        m_dontAsk = new QCheckBox(QStringLiteral("Don't ask again"));
        // Restored from the member, as the checkbox itself is new after each rebuild. It is set
        // before the connect, so this does not run the handler.
        m_dontAsk->setChecked(m_dontAskChecked);
        connect(m_dontAsk, &QCheckBox::toggled, this, [this](bool on) { m_dontAskChecked = on; });
        startLayout->addWidget(m_dontAsk);
        // For other kinds m_join stays null.
        if (m_kind == AgentKind::codex || m_kind == AgentKind::opencode) {
            m_join = new StyledButton(QStringLiteral("Join Existing Session…"), ButtonKind::secondary);
            connect(m_join, &QAbstractButton::clicked, this, &LocalAgentView::openJoinForm);
            startLayout->addWidget(m_join);
        }
        m_spinner = new BusySpinner;
        startLayout->addWidget(m_spinner);
        startLayout->addStretch(1);
        m_content->addWidget(startRow);

        m_content->addWidget(paragraph(QStringLiteral("With Don't ask again, this folder becomes the default folder of %1: "
                                                 "a click on %1 starts it there. You can change this later in "
                                                 "Settings \u203A Agents.")
                                      .arg(name),
                                  MireloFont::regular12(), &ChromeColors<QColor>::muted));
    } else {
        m_content->addWidget(paragraph(QStringLiteral("%1 is no longer available. Refresh agent discovery after installing it.").arg(name),
                                  MireloFont::regular13(), &ChromeColors<QColor>::ink2));
        auto *refresh = new StyledButton(QStringLiteral("Refresh Agents"), ButtonKind::secondary);
        const QPointer<AgentsStore> store(m_agents);
        connect(refresh, &QAbstractButton::clicked, this, [store] {
            if (store)
                store->discoverAgents();
        });
        m_content->addWidget(refresh, 0, Qt::AlignLeft);
    }

    // Stands outside both branches, so an error can be shown whether or not the agent is
    // available. followStarting() fills or hides it below.
    m_errorLine = paragraph(QString(), MireloFont::regular13(), &ChromeColors<QColor>::danger);
    m_content->addWidget(m_errorLine);

    for (const AgentSession *session : agents.sessions()) {
        if (session->kind() != m_kind)
            continue;
        auto *open = new StyledButton(QStringLiteral("Open %1").arg(session->folderName()), ButtonKind::secondary);
        open->setObjectName(QStringLiteral("openSessionButton"));
        // The handler keeps the id and not the session, which may be gone by the time of the
        // click.
        const QUuid id = session->id();
        connect(open, &QAbstractButton::clicked, this, [this, id] { emit sessionRequested(id); });
        m_sessionButtons.append(open);
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        rowLayout->addWidget(agentMark(agentKindRawValue(m_kind), 16));
        rowLayout->addWidget(open);
        rowLayout->addStretch(1);
        m_content->addWidget(row);
    }
    m_content->addStretch(1);
    // The new widgets are still blank; these two calls fill them from the members and must come
    // after all of them are built.
    followFolder();
    followStarting();
}

void LocalAgentView::followFolder()
{
    if (m_picker) {
        m_picker->clear();
        m_picker->addItem(QStringLiteral("Choose a folder"));
        for (const QByteArray &folder : folders())
            m_picker->addItem(folderDisplayName(folder), folder);
        // Index 0 is the entry without a folder. With /a and /b listed and /b chosen, the index is
        // 2. The search has a match because folders() includes the chosen folder.
        m_picker->setCurrentIndex(m_folder ? m_picker->findData(*m_folder) : 0);
    }
    if (m_path) {
        m_path->setText(m_folder ? QFile::decodeName(*m_folder) : QString());
        m_path->setVisible(m_folder.has_value());
    }
    if (m_start)
        m_start->setEnabled(m_folder && !m_starting);
}

// Shows the running start and its error. The start button depends on the folder and on the start,
// so followFolder() sets it by the same condition.
void LocalAgentView::followStarting()
{
    if (m_start)
        m_start->setEnabled(m_folder && !m_starting);
    if (m_spinner)
        m_spinner->setVisible(m_starting);
    if (m_errorLine) {
        m_errorLine->setText(m_error.value_or(QString()));
        m_errorLine->setVisible(m_error.has_value());
    }
}

QCoro::Task<> LocalAgentView::start()
{
    // A second click while a start is running does nothing.
    if (!m_folder || m_starting)
        co_return;
    // Copied because the user can pick another folder during the wait; the session starts in the
    // one chosen at the click.
    const QByteArray folder = *m_folder;
    const AgentKind kind = m_kind;
    const CancellationToken lifetime = m_lifetime;
    const QPointer<LocalAgentView> self(this);
    m_starting = true;
    m_error.reset();
    followStarting();
    const auto repository = co_await AgentsStore::repositoryInfo(folder);
    // Comes before any member is used, as the page can be deleted during the wait.
    if (!self || lifetime.isCancelled())
        co_return;
    // Changes the member alone, so each way out below has to call followStarting() to stop the
    // spinner and enable the button.
    m_starting = false;
    if (!repository) {
        m_error = repository.error().message();
        followStarting();
        co_return;
    }
    AgentSession *session = m_agents ? m_agents->startSession(kind, folder, repository->root) : nullptr;
    // No session means that the store has gone or that it declined to start one; both give the
    // same sentence.
    if (!session) {
        m_error = QStringLiteral("Refresh agent discovery and try again.");
        followStarting();
        co_return;
    }
    // Read before the settings are written, because that can run other code, and the session
    // pointer is not used after it.
    const QUuid id = session->id();
    if (m_dontAskChecked) {
        // The whole map is written back with one entry set, so the default folders of other kinds
        // are kept.
        QMap<AgentKind, QByteArray> defaults = m_agents->defaultFolders();
        defaults.insert(kind, folder);
        m_agents->setDefaultFolders(std::move(defaults));
        // Writing the settings can set off handlers that delete this page, so it is checked again.
        if (!self)
            co_return;
    }
    followStarting();
    // Comes last, since a receiver that switches pages may delete this one.
    emit sessionRequested(id);
}

void LocalAgentView::openJoinForm()
{
    // One form at a time: a second click while m_joinForm is set does nothing.
    if (m_joinForm || !m_agents)
        return;
    m_joinForm = new JoinAgentForm(*m_agents, m_kind, this);
    m_joinForm->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_joinForm, &JoinAgentForm::joined, this, &LocalAgentView::sessionRequested);
    // open() returns at once and does not wait for an answer. The form deletes itself when it
    // closes, and its result arrives through joined.
    m_joinForm->open();
}

QStringList LocalAgentView::shownTexts() const
{
    QStringList texts;
    for (const QLabel *label : findChildren<QLabel *>()) {
        // Visibility is judged relative to the page, so this works while the page itself is not on
        // screen. Labels that rebuild() hid and that still await deletion are left out.
        if (label->isVisibleTo(this) && !label->text().isEmpty())
            texts.append(label->text());
    }
    return texts;
}

void LocalAgentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().surface);
}

#include "moc_LocalAgentView.cpp"
