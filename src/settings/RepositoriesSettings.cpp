// The Repositories pane: the workspace's tracked repositories by code host, untracking one, and the
// summary of what else the user's linked accounts can read.
#include "settings/SettingsPages.h"

#include "account/AccountStore.h"
#include "connections/ConnectionsStore.h"
#include "tracking/TrackChoice.h"
#include "tracking/views/WhyNotListedSheet.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/MireloFont.h"
#include "ui/StatusChips.h"

#include <QVBoxLayout>

namespace v1 = mirelo::v1;

namespace {

// Gives no ID both when nobody is signed in and when the account has no workspace, so
// followWorkspace sees no change between those two states.
std::optional<QString> workspaceIDOf(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

} // namespace

RepositoriesSettings::RepositoriesSettings(AccountStore &account, ConnectionsStore &connections, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
    , m_form(new SettingsForm(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_form);
    connect(&account, &AccountStore::stateChanged, this, &RepositoriesSettings::followWorkspace);
    connect(&connections, &ConnectionsStore::connectionsChanged, this, &RepositoriesSettings::rebuild);
    // A change to the tracked set also changes the summary. The first rebuild draws the new rows
    // with the last known m_readable, and loadReadable draws them again once the answer is in.
    connect(&connections, &ConnectionsStore::trackedChanged, this, [this] {
        rebuild();
        loadReadable();
    });
    // Recorded before the first load, so that followWorkspace has the workspace of that load to
    // compare with and doesn't start a second one for the same ID.
    m_workspace = workspaceIDOf(account);
    // Shows what the store holds already; reload then fills in the rest as its answers arrive.
    rebuild();
    reload();
}

RepositoriesSettings::~RepositoriesSettings()
{
    m_appearance.cancel();
}

// Redraws on each account change, because the sign-in state and the workspace name also show in
// the pane, but loads again only when the workspace ID differs.
void RepositoriesSettings::followWorkspace()
{
    rebuild();
    const std::optional<QString> workspace = workspaceIDOf(m_account);
    if (workspace == m_workspace)
        return;
    // Another workspace: the running load is dropped and a new one starts.
    m_workspace = workspace;
    m_appearance.cancel();
    // The fresh token has to be in place before reload, which copies it at its start. With the
    // cancelled one, the new load would drop its own result at the first check.
    m_appearance = CancellationToken();
    reload();
}

// Anything can happen to the pane during an await, so what is needed to check on it is copied into
// locals first and no member is touched after an await until those checks pass.
QCoro::Task<> RepositoriesSettings::reload()
{
    // A copy, because followWorkspace replaces the member. Reading m_appearance after an await
    // would give the new token, and the load for the old workspace would carry on.
    const CancellationToken cancel = m_appearance;
    const QPointer<RepositoriesSettings> alive(this);
    const QPointer<ConnectionsStore> connections(&m_connections);
    co_await m_connections.refresh();
    // Two different cases: the pane was destroyed, or it lives on but has moved to another
    // workspace.
    if (!alive || cancel.isCancelled())
        co_return;
    TrackedList::Readable readable = co_await TrackedList::loadReadable(connections);
    if (!alive || cancel.isCancelled())
        co_return;
    m_readable = std::move(readable);
    rebuild();
}

// The second half of reload without the store refresh, for callers that come after the store has
// changed or been refreshed: the trackedChanged handler and the callback of the explanation sheet.
QCoro::Task<> RepositoriesSettings::loadReadable()
{
    const QPointer<RepositoriesSettings> alive(this);
    TrackedList::Readable readable = co_await TrackedList::loadReadable(&m_connections);
    if (!alive)
        co_return;
    m_readable = std::move(readable);
    rebuild();
}

QString RepositoriesSettings::summary() const
{
    return TrackedList::summary(m_connections.tracked(), m_readable);
}

// Deletes the form's content and builds it anew from the stores and m_readable, so pointers to its
// sections, rows or buttons don't outlast a call. The two sheets are children of the pane, not of
// the form, and stay open through it.
void RepositoriesSettings::rebuild()
{
    m_form->clear();
    const Account *signedIn = m_account.account();
    if (!signedIn || !signedIn->workspaceID) {
        m_form->addSection()->addTextRow(QStringLiteral("Sign in and choose a workspace to track repositories."),
                                         &ChromeColors<QColor>::muted);
        return;
    }
    // The order of codeHosts is the order of the sections. A host without tracked rows still gets
    // its section, and sectionNote is told that it is empty.
    for (const v1::Provider provider : TrackChoice::codeHosts) {
        const std::optional<v1::Connection> connection = m_connections.connection(provider);
        const std::vector<v1::TrackedRepository> rows = TrackedList::rowsOf(provider, m_connections.tracked());
        FormSection *section = m_form->addSection(TrackedList::sectionTitle(provider, connection));
        if (const std::optional<QString> note =
                TrackedList::sectionNote(provider, connection, !rows.empty(), signedIn->workspaceName))
            section->addTextRow(*note, &ChromeColors<QColor>::muted);
        for (const v1::TrackedRepository &entry : rows) {
            const TrackedList::Status status = TrackedList::status(entry);
            // The cast gives both branches one type, which the conditional operator needs. The
            // chip gets a function for its colours rather than the colours themselves, so they can
            // be read again later.
            QWidget *shown = status.chip
                                 ? static_cast<QWidget *>(new Chip(status.text, [] { return currentChrome().chips.context; }, false))
                                 : new ThemedLabel(status.text, MireloFont::ui(12), &ChromeColors<QColor>::muted, false);
            auto *untrack = new StyledButton(QStringLiteral("Untrack…"), ButtonKind::secondary);
            // Made as a value of its own and copied into the click handler, since entry belongs to
            // a local vector that is gone when this function returns.
            const UntrackChoice choice{RepoKey{provider, QString::fromStdString(entry.repository().id())},
                                       QString::fromStdString(entry.repository().full_name())};
            connect(untrack, &QAbstractButton::clicked, this, [this, choice] { this->untrack(choice); });
            auto *row = new RepositoryRow(choice.name, std::nullopt, shown, untrack);
            row->setObjectName(QStringLiteral("trackedRow"));
            section->addRow(row);
        }
    }
    auto *why = new StyledButton(QStringLiteral("Why Is a Repository Missing?"), ButtonKind::secondary);
    auto *more = new StyledButton(QStringLiteral("Track More…"), ButtonKind::secondary);
    connect(why, &QAbstractButton::clicked, this, &RepositoriesSettings::explain);
    connect(more, &QAbstractButton::clicked, this, &RepositoriesSettings::trackMore);
    auto *line = secondaryNote(summary());
    line->setObjectName(QStringLiteral("trackedSummary"));
    m_form->addSection()->addRow(rowOf({line, nullptr, why, more}));
}

// One sheet at a time: a call while a sheet is open is ignored, even for another repository.
// Closing deletes the sheet, which sets the QPointer back to null and lets the next call through,
// so nothing has to reset it.
void RepositoriesSettings::untrack(const UntrackChoice &choice)
{
    if (m_untrackSheet)
        return;
    auto *sheet = new UntrackSheet(m_connections, choice, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_untrackSheet = sheet;
    // Returns at once instead of waiting for an answer; the outcome reaches this pane through the
    // store's signals.
    sheet->open();
}

void RepositoriesSettings::explain()
{
    if (m_whySheet)
        return;
    const QPointer<RepositoriesSettings> alive(this);
    const QPointer<ConnectionsStore> connections(&m_connections);
    // Refreshes the store first, so that loadReadable then asks with current connections. Each
    // step checks its own pointer, because the pane may go away while the refresh is running.
    auto *sheet = new WhyNotListedSheet(
        [alive, connections]() -> QCoro::Task<> {
            if (connections)
                co_await connections->refresh();
            if (alive)
                co_await alive->loadReadable();
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_whySheet = sheet;
    sheet->open();
}

void RepositoriesSettings::trackMore()
{
    m_connections.setFlow(FlowSteps::Track{});
    // The settings window belongs to the main window, which shows the sheet.
    if (QWidget *owner = window()->parentWidget()) {
        QWidget *main = owner->window();
        main->show();
        main->raise();
        main->activateWindow();
    }
}
