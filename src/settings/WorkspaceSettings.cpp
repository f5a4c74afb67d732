// The Workspace pane: the user's role, renaming (for owners and administrators), leaving, and deleting
// (for the owner) after typing the workspace's name.
#include "settings/SettingsPages.h"

#include "account/AccountStore.h"
#include "api/ServerError.h"
#include "connections/ConnectionsStore.h"
#include "core/Error.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QVBoxLayout>
#include <expected>

namespace {

// The name counts only together with a workspace ID. An empty result can mean signed out, in no
// workspace, or in a workspace without a name, so membership is tested by the ID instead.
std::optional<QString> workspaceName(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn && signedIn->workspaceID ? signedIn->workspaceName : std::nullopt;
}

std::optional<QString> workspaceID(const AccountStore &account)
{
    const Account *signedIn = account.account();
    return signedIn ? signedIn->workspaceID : std::nullopt;
}

} // namespace

// Asks the server for the user's role in the active workspace. Every failure ends as an empty
// role, which the pane treats like a plain member: no renaming and no deletion. The account must
// outlive the task.
QCoro::Task<std::optional<WorkspaceRole>> loadWorkspaceRole(AccountStore &account)
{
    auto asking = account.webRequest(QStringLiteral("organization/get-active-member"), QStringLiteral("api/auth"));
    const std::expected<WebBody, ServerError> answer = co_await std::move(asking);
    if (!answer)
        co_return std::nullopt;
    // A body that is not JSON gives an empty object and a missing "role" an undefined value, so
    // the one test below for a string covers both.
    const QJsonValue role = QJsonDocument::fromJson(answer->bytes).object().value(QLatin1StringView("role"));
    if (!role.isString())
        co_return std::nullopt;
    co_return SettingsTexts::roleFromText(role.toString());
}

WorkspaceSettings::WorkspaceSettings(AccountStore &account, ConnectionsStore &connections, QWidget *parent)
    : QWidget(parent)
    , m_account(account)
    , m_connections(connections)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);

    m_notIn = secondaryNote(QStringLiteral("You are not in a workspace. Choose or create one in the workspace menu at the "
                                           "top left of the window."));
    m_notIn->setFont(MireloFont::regular13());
    m_form->addLoose(m_notIn);

    m_roleSection = m_form->addSection();
    m_roleLine = m_roleSection->addTextRow(QString());

    m_nameSection = m_form->addSection(QStringLiteral("Name"));
    // The section holds both forms of the name, this editor and the plain text row further down;
    // showState() shows the one that fits the role.
    m_nameEditor = new QWidget;
    auto *editor = new QVBoxLayout(m_nameEditor);
    editor->setContentsMargins(0, 8, 0, 6);
    editor->setSpacing(6);
    m_nameField = new QLineEdit(m_nameEditor);
    m_nameField->setAccessibleName(QStringLiteral("Name"));
    m_nameField->setFont(MireloFont::regular13());
    themeControl(m_nameField);
    editor->addWidget(m_nameField);
    m_message = new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::good, true);
    // The message can hold an error text from the server, so it is drawn as it stands and never
    // read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_rename = new StyledButton(QStringLiteral("Rename"), ButtonKind::secondary, 24);
    editor->addWidget(rowOf({m_message, nullptr, m_rename}, m_nameEditor));
    m_nameSection->addRow(m_nameEditor);
    m_plainName = m_nameSection->addTextRow(QString());

    m_leaveSection = m_form->addSection(QStringLiteral("Leave"));
    m_leaveSection->addTextRow(QStringLiteral("Your account and your other workspaces stay."), &ChromeColors<QColor>::muted);
    m_leave = new StyledButton(QString(), ButtonKind::secondary, 24);
    m_leaveSection->addRow(rowOf({m_leave, nullptr}));

    m_deleteSection = m_form->addSection(QStringLiteral("Delete the workspace"));
    m_deleteSection->addTextRow(QStringLiteral("This deletes the workspace data: reviews, analyses, corrections and "
                                               "connections. Mirelo accounts stay."),
                                &ChromeColors<QColor>::muted);
    m_delete = new StyledButton(QString(), ButtonKind::secondary, 24);
    m_delete->setDangerLabel(true);
    m_deleteSection->addRow(rowOf({m_delete, nullptr}));

    // Each edit takes back the error tint of a refused name and works out anew whether Rename is
    // enabled.
    connect(m_nameField, &QLineEdit::textChanged, this, [this] {
        setNameRefused(false);
        showState();
    });
    connect(m_rename, &QAbstractButton::clicked, this, [this] { rename(); });
    connect(m_leave, &QAbstractButton::clicked, this, &WorkspaceSettings::openLeaveSheet);
    connect(m_delete, &QAbstractButton::clicked, this, &WorkspaceSettings::openDeleteSheet);
    connect(&m_account, &AccountStore::stateChanged, this, &WorkspaceSettings::follow);

    // follow() compares against these two values, so they are set before any later change of the
    // account can arrive.
    m_shownID = workspaceID(m_account);
    m_shownName = workspaceName(m_account);
    showState();
    // The task is not awaited: the pane appears at once, without a role, and is updated when the
    // answer comes.
    refresh();
}

bool WorkspaceSettings::inWorkspace() const
{
    return workspaceID(m_account).has_value();
}

// Runs on every change of the account's state and sorts out three cases: another workspace starts
// the pane over and asks for the role again, a new name alone updates the field, and anything else
// only redraws the state.
void WorkspaceSettings::follow()
{
    const std::optional<QString> id = workspaceID(m_account);
    const std::optional<QString> name = workspaceName(m_account);
    if (id != m_shownID) {
        m_shownID = id;
        m_shownName = name;
        refresh();
        return;
    }
    if (name != m_shownName) {
        // A rename made elsewhere reaches the field, unless the user typed something else there.
        if (m_nameField->text() == m_shownName.value_or(QString())) {
            // Without the blocker, setting the text would run the handler for typing, although the
            // user typed nothing.
            const QSignalBlocker quiet(m_nameField);
            m_nameField->setText(name.value_or(QString()));
        }
        // Set only after the comparison above, which needs the old name. If "Acme" becomes "Apex",
        // a field still holding "Acme" follows, while one holding "Acme 2" keeps the user's text.
        m_shownName = name;
    }
    showState();
}

// Starts the pane over for the current workspace: the field gets its name, the message goes, and
// the role is fetched again. Without a workspace it stops before asking the server.
QCoro::Task<> WorkspaceSettings::refresh()
{
    {
        const QSignalBlocker quiet(m_nameField);
        m_nameField->setText(workspaceName(m_account).value_or(QString()));
    }
    m_message->clear();
    // The old role is dropped before the request, so an owner's delete section does not stay on
    // view for a workspace where the user may be only a member.
    m_role.reset();
    showState();
    if (!inWorkspace())
        co_return;
    // Copied before the wait, because the account can move to another workspace meanwhile and the
    // answer belongs to this one.
    const std::optional<QString> asked = workspaceID(m_account);
    // Choosing another pane deletes this widget while the request runs. The pointer then turns
    // null, and it has to be tested before any member is used, m_account included.
    const QPointer<WorkspaceSettings> self(this);
    auto loading = loadWorkspaceRole(m_account);
    const std::optional<WorkspaceRole> role = co_await std::move(loading);
    // The answer of a workspace the account has since left is dropped.
    if (!self || workspaceID(m_account) != asked)
        co_return;
    m_role = role;
    showState();
}

// Sends the field's text and reports the outcome beside the button. The new name is not copied
// into the pane here; showState() and follow() read it from the account.
QCoro::Task<> WorkspaceSettings::rename()
{
    const QPointer<WorkspaceSettings> self(this);
    auto renaming = m_account.workspaces().renameWorkspace(m_nameField->text());
    const std::expected<void, ServerError> renamed = co_await std::move(renaming);
    // The pane may have been deleted during the wait, so no member is touched before this test.
    if (!self)
        co_return;
    if (renamed) {
        m_message->setText(QStringLiteral("Saved."));
        m_message->setColourRole(&ChromeColors<QColor>::good);
    } else {
        m_message->setText(renamed.error().message);
        m_message->setColourRole(&ChromeColors<QColor>::danger);
        // Only the code "invalid" blames the name itself and tints the field. After other errors
        // the message stands alone and the text stays unmarked.
        setNameRefused(renamed.error().code == QLatin1StringView("invalid"));
    }
    showState();
}

void WorkspaceSettings::setNameRefused(bool refused)
{
    // This runs on every keystroke, so the style sheet is set only when the state really changes.
    if (m_nameRefused == refused)
        return;
    m_nameRefused = refused;
    const ChromeColors<QColor> &chrome = currentChrome();
    // The HexArgb form keeps the alpha of the theme's colours, which the default form of name()
    // would drop.
    m_nameField->setStyleSheet(refused ? QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 3px; }")
                                             .arg(chrome.inputErrorBackground.name(QColor::HexArgb),
                                                  chrome.inputErrorBorder.name(QColor::HexArgb))
                                       : QString());
}

// The one place that derives the widgets' state from the account, m_role and the field. It can be
// called at any time and has to run after each change of these. An owner gets the editor and the
// delete section, an administrator the editor alone, and a member or a user whose role is not
// known yet the plain name.
void WorkspaceSettings::showState()
{
    const bool in = inWorkspace();
    const std::optional<QString> name = workspaceName(m_account);
    const bool manager = m_role == WorkspaceRole::owner || m_role == WorkspaceRole::admin;
    m_notIn->setVisible(!in);
    m_roleSection->setVisible(in);
    m_nameSection->setVisible(in);
    m_leaveSection->setVisible(in);
    m_deleteSection->setVisible(in && m_role == WorkspaceRole::owner);
    m_roleLine->setText(SettingsTexts::roleLine(m_role, name));
    m_nameEditor->setVisible(manager);
    // The label's parent is hidden rather than the label, so what surrounds the text goes with it.
    m_plainName->parentWidget()->setVisible(!manager);
    m_plainName->setText(name.value_or(QString()));
    // Rename is off while the field says nothing new: with the name "Acme", typing "Acme " leaves
    // it off. Without a known name it is on whatever the field holds.
    m_rename->setEnabled(!(name && SettingsTexts::trimmedBlanks(m_nameField->text()) == *name));
    m_leave->setText(QStringLiteral("Leave %1…").arg(SettingsTexts::workspaceInTitle(name)));
    m_delete->setText(QStringLiteral("Delete %1…").arg(SettingsTexts::workspaceInTitle(name)));
    // The labels contain the workspace's name, so their width changes with it and the layout has
    // to ask for the size again.
    m_leave->updateGeometry();
    m_delete->updateGeometry();
}

void WorkspaceSettings::openLeaveSheet()
{
    const std::optional<QString> name = workspaceName(m_account);
    ConfirmRequest request;
    request.title = QStringLiteral("Leave %1?").arg(SettingsTexts::workspaceInText(name));
    request.changes = {QStringLiteral("You no longer see the reviews, connections and tickets of %1.")
                           .arg(SettingsTexts::workspaceInText(name))};
    request.stays = {QStringLiteral("Your Mirelo account and your other workspaces")};
    request.confirm = QStringLiteral("Leave");
    request.destructive = true;
    // The action captures the store, not the pane: the sheet belongs to the window and can outlast
    // this widget, while the stores outlive the window. The captured pointer is read only before
    // the wait.
    AccountStore *account = &m_account;
    request.perform = [account]() -> QCoro::Task<std::expected<void, Error>> {
        auto leaving = account->workspaces().leaveWorkspace();
        const std::expected<void, ServerError> left = co_await std::move(leaving);
        if (left)
            co_return {};
        // The server's mark for an owner who cannot leave is accepted in either field and replaced
        // by a sentence that says what to do first. Other errors show the server's message, or a
        // general one if it is empty.
        if (left.error().reason == QLatin1StringView("owner_must_transfer") || left.error().code == QLatin1StringView("owner_must_transfer"))
            co_return std::unexpected(Error{QStringLiteral("You own this workspace. Make another member its owner before you leave it.")});
        co_return std::unexpected(Error{left.error().message.isEmpty()
                                            ? QStringLiteral("Mirelo could not leave the workspace. Try again.")
                                            : left.error().message});
    };
    m_leaveSheet = new ConfirmSheet(std::move(request), window());
    // A closed sheet deletes itself, so each click builds a new one with the workspace's name at
    // that moment.
    m_leaveSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_leaveSheet->open();
}

// Builds the sheet around a field for the confirmation word. For a workspace named "Acme" both
// title and word use "Acme"; without a name the title reads "Delete the workspace?" and the word
// is "delete".
void WorkspaceSettings::openDeleteSheet()
{
    const std::optional<QString> name = workspaceName(m_account);
    const QString shown = SettingsTexts::workspaceInText(name);
    const QString word = SettingsTexts::deletionWord(name);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *prompt = new ThemedLabel(QStringLiteral("Type %1 to confirm").arg(word), MireloFont::regular12(),
                                   &ChromeColors<QColor>::ink, true, content);
    // The word can be a name chosen by users, so characters such as "<" must show as typed for the
    // user to copy them.
    prompt->setTextFormat(Qt::PlainText);
    column->addWidget(prompt);
    m_deleteField = new QLineEdit(content);
    m_deleteField->setPlaceholderText(word);
    m_deleteField->setAccessibleName(word);
    m_deleteField->setFont(MireloFont::regular13());
    themeControl(m_deleteField);
    column->addWidget(m_deleteField);

    ConfirmRequest request;
    request.title = QStringLiteral("Delete %1?").arg(shown);
    request.changes = {
        QStringLiteral("Every review, analysis, correction and reading position in %1 is deleted. This cannot be undone.").arg(shown),
        QStringLiteral("The provider connections, tracked repositories and pending invitations are removed."),
        QStringLiteral("No member can open %1 any more, on any device.").arg(shown),
    };
    request.stays = {
        QStringLiteral("Every member's Mirelo account and their other workspaces"),
        QStringLiteral("The Mirelo app or authorization at %1 stays installed. Remove it there if you no longer use it.")
            .arg(SettingsTexts::providersNamed(m_connections.connections())),
        QStringLiteral("Folders and clones on each computer"),
    };
    request.confirm = QStringLiteral("Delete Workspace");
    request.destructive = true;
    // The field starts empty and reports only changes, so the button has to begin disabled here;
    // the handler below enables it once the word matches.
    request.confirmDisabled = true;
    request.width = 480;
    request.content = content;
    AccountStore *account = &m_account;
    request.perform = [account]() -> QCoro::Task<std::expected<void, Error>> {
        auto deleting = account->workspaces().deleteWorkspace();
        const std::expected<void, ServerError> deleted = co_await std::move(deleting);
        if (deleted)
            co_return {};
        // Unlike leaving, every failure gets this one sentence, and the server's own message is
        // not shown.
        co_return std::unexpected(Error{QStringLiteral("Mirelo could not delete the workspace. Try again.")});
    };
    m_deleteSheet = new ConfirmSheet(std::move(request), window());
    m_deleteSheet->setAttribute(Qt::WA_DeleteOnClose);
    ConfirmSheet *sheet = m_deleteSheet;
    // The sheet is the context of the connection, so the handler ends with it and does not depend
    // on the pane. The name is captured as a copy: the typed text is compared with the word the
    // prompt shows, even if the workspace is renamed while the sheet is open.
    connect(m_deleteField, &QLineEdit::textChanged, sheet, [sheet, name](const QString &typed) {
        sheet->setConfirmDisabled(!SettingsTexts::deletionConfirmed(typed, name));
    });
    m_deleteSheet->open();
}
