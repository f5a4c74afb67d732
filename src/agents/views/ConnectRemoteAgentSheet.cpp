/*
 * Gathers a machine's address in m_draft, asks that machine over SSH which agents it has, and
 * saves the chosen one. What the sheet shows and allows follows from m_looking, m_found, m_error
 * and the chosen kind, and refresh() works it out in one place, so code that changes one of these
 * must end by calling it. find() fills m_found and connectAgent() needs it; an edit of the address
 * in between discards it, so an answer is not saved with another machine's address.
 */
#include "agents/views/ConnectRemoteAgentSheet.h"

#include "agents/store/AgentsStore.h"
#include "ui/Buttons.h"
#include "ui/ConfirmSheet.h"
#include "ui/MireloFont.h"
#include "ui/Theming.h"
#include "agents/widgets/SettingsBoxes.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

ConnectRemoteAgentSheet::ConnectRemoteAgentSheet(AgentsStore &agents, QWidget *parent, Discover discover)
    : Sheet(parent)
    , m_agents(agents)
    , m_discover(std::move(discover))
{
    // An empty function tests false, so a caller that passes none gets the real lookup.
    if (!m_discover) {
        m_discover = [](RemoteAgent agent, CancellationToken cancellation) {
            return discoverRemoteAgents(std::move(agent), std::move(cancellation));
        };
    }
    setObjectName(QStringLiteral("connectRemoteAgentSheet"));
    setModal(true);
    setWindowTitle(QStringLiteral("Connect Remote Agent"));
    followTheme(this);
    auto *outer = new QVBoxLayout(this);
    // The left and right margins, 22 + 22 = 44, are what is taken off the content's width below,
    // leaving it 476.
    outer->setContentsMargins(22, 22, 22, 22);
    // The sheet takes the size its layout asks for, so it grows and shrinks as refresh() shows or
    // hides the picker and the messages, and the user cannot resize it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto *content = new QWidget(this);
    // 520 wide with the padding; the height follows what shows.
    content->setFixedWidth(520 - 44);
    outer->addWidget(content);
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);
    stack->addWidget(new ThemedLabel(QStringLiteral("Connect Remote Agent"), MireloFont::semibold15(),
                                     &ChromeColors<QColor>::ink, false, content));
    stack->addWidget(new ThemedLabel(QStringLiteral("Find an installed agent on another machine over SSH."),
                                     MireloFont::regular13(), &ChromeColors<QColor>::ink2, true, content));

    // One widget holds the six fields, so refresh() can disable them together during a lookup. It
    // and m_fields must exist before the first addField(), which uses both.
    m_form = new QWidget(content);
    m_fields = new QFormLayout(m_form);
    m_fields->setContentsMargins(0, 0, 0, 0);
    m_fields->setLabelAlignment(Qt::AlignLeft);
    m_fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_host = addField(QStringLiteral("Host or SSH alias"), QStringLiteral("my-server"), m_draft.host);
    m_user = addField(QStringLiteral("Username"), QStringLiteral("From SSH config"), m_draft.user);
    m_port = addField(QStringLiteral("Port"), QStringLiteral("From SSH config, or 22"), m_draft.port);
    m_identity = addField(QStringLiteral("Identity file"), QStringLiteral("Optional, e.g. ~/.ssh/id_ed25519"),
                          m_draft.identityFile);
    m_folder = addField(QStringLiteral("Remote folder"), QStringLiteral("~/code/project"), m_draft.directory);
    m_name = addField(QStringLiteral("Display name"), QStringLiteral("Optional"), m_draft.name);
    // What the host, user, port and identity file name is another machine or login: what was
    // found there no longer stands. The folder and the name change nothing of that.
    connect(m_host, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.host = text;
        addressEdited();
    });
    connect(m_user, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.user = text;
        addressEdited();
    });
    connect(m_port, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.port = text;
        addressEdited();
    });
    connect(m_identity, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_draft.identityFile = text;
        addressEdited();
    });
    connect(m_folder, &QLineEdit::textChanged, this, [this](const QString &text) { m_draft.directory = text; });
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString &text) { m_draft.name = text; });
    stack->addWidget(m_form);

    stack->addWidget(new ThemedLabel(QStringLiteral("Uses your SSH config and keys. For a new host, verify its "
                                                    "fingerprint and sign in with SSH in Terminal first."),
                                     MireloFont::regular12(), &ChromeColors<QColor>::muted, true, content));

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(8);
    m_findButton = new StyledButton(QStringLiteral("Find Remote Agents"), ButtonKind::secondary, 28, content);
    // The returned task is dropped on purpose of brevity here: a QCoro task starts at once and
    // runs on without its handle.
    connect(m_findButton, &QAbstractButton::clicked, this, [this] { find(); });
    findRow->addWidget(m_findButton, 0, Qt::AlignVCenter);
    m_spinner = new BusySpinner(content);
    findRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    findRow->addStretch(1);
    stack->addLayout(findRow);

    m_pickerRow = new QWidget(content);
    auto *pickerFields = new QFormLayout(m_pickerRow);
    pickerFields->setContentsMargins(0, 0, 0, 0);
    pickerFields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_picker = new QComboBox(m_pickerRow);
    m_picker->setObjectName(QStringLiteral("remoteAgentPicker"));
    m_picker->setFont(MireloFont::regular13());
    // activated comes from a choice by the user and not from a change of index in code, so
    // refilling the picker in refresh() does not lead back here.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_draft.kind = AgentKind(m_picker->itemData(index).toInt());
        refresh();
    });
    pickerFields->addRow(new ThemedLabel(QStringLiteral("Agent"), MireloFont::regular13(), &ChromeColors<QColor>::ink,
                                         false, m_pickerRow),
                         m_picker);
    stack->addWidget(m_pickerRow);
    m_nothingFound = new ThemedLabel(QString::fromLatin1(noAgentSentence), MireloFont::regular13(),
                                     &ChromeColors<QColor>::ink, true, content);
    stack->addWidget(m_nothingFound);
    // ssh's own error output can run long: the label keeps its last lines in view and can be copied.
    m_errorLabel = new ThemedLabel(QString(), MireloFont::regular12(), &ChromeColors<QColor>::danger, true, content);
    m_errorLabel->setObjectName(QStringLiteral("connectRemoteError"));
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorLabel->setMaximumHeight(QFontMetrics(MireloFont::regular12()).lineSpacing() * 5);
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    stack->addWidget(m_errorLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancelButton = new StyledButton(QStringLiteral("Cancel"), ButtonKind::secondary, 28, content);
    connect(m_cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);
    m_connectButton = new StyledButton(QStringLiteral("Connect"), ButtonKind::primary, 28, content);
    connect(m_connectButton, &QAbstractButton::clicked, this, &ConnectRemoteAgentSheet::connectAgent);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_connectButton);
    stack->addLayout(buttons);
    // Sets the first state: no spinner, picker or message, and Connect disabled until a lookup has
    // found something.
    refresh();
    setKeyButtons(m_connectButton, m_cancelButton);
}

ConnectRemoteAgentSheet::~ConnectRemoteAgentSheet()
{
    // However the sheet goes: the ssh of a lookup nobody waits for is stopped.
    m_lookup.cancel();
}

QLineEdit *ConnectRemoteAgentSheet::addField(const QString &label, const QString &placeholder, const QString &text)
{
    auto *field = new QLineEdit(text, m_form);
    field->setPlaceholderText(placeholder);
    field->setFont(MireloFont::regular13());
    m_fields->addRow(new ThemedLabel(label, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, m_form), field);
    return field;
}

// accept() and reject() both end here, so one override covers Connect, Cancel and Escape. A sheet
// deleted without being closed is covered by the destructor.
void ConnectRemoteAgentSheet::done(int result)
{
    m_lookup.cancel();
    QDialog::done(result);
}

void ConnectRemoteAgentSheet::addressEdited()
{
    // With nothing to discard, a keystroke costs no refresh. This also makes it harmless that
    // find() writes the trimmed text into the fields and so comes through here.
    if (!m_found && !m_error)
        return;
    m_found.reset();
    m_error.reset();
    refresh();
}

QCoro::Task<> ConnectRemoteAgentSheet::find()
{
    // One lookup at a time: a second request while one runs is ignored.
    if (m_looking)
        co_return;
    // Written back into the fields, so what is searched is what shows. White space and line ends
    // come with a host pasted from elsewhere; the identity file is a path and stays as typed.
    m_host->setText(m_host->text().trimmed());
    m_user->setText(m_user->text().trimmed());
    m_port->setText(m_port->text().trimmed());
    // Needed although the edits above may already have cleared both: setting a field to the text
    // it holds emits no signal, so a repeated search of the same address would keep the old
    // answer.
    m_found.reset();
    m_error.reset();
    m_looking = true;
    m_lookup.cancel();
    // The previous token has just been cancelled, so this lookup needs a new one.
    m_lookup = CancellationToken();
    // The coroutine keeps a copy, because after the wait it must ask about this lookup, and the
    // member may be gone with the sheet.
    const CancellationToken lookup = m_lookup;
    refresh();

    const QPointer<ConnectRemoteAgentSheet> self(this);
    // m_draft already holds the trimmed values, since a setText() that changes a field emits
    // textChanged and the handlers copy the text over.
    auto discovery = m_discover(m_draft, lookup);
    const std::expected<AgentPaths, AgentServerError> result = co_await std::move(discovery);
    // Must come before any use of a member: the sheet can be deleted while the lookup is awaited.
    if (!self)
        co_return;
    m_looking = false;
    // A cancelled lookup leaves neither an answer nor an error; the controls are just enabled
    // again.
    if (lookup.isCancelled()) {
        refresh();
        co_return;
    }
    if (result) {
        m_found = *result;
        // The kind chosen earlier is kept if this machine has it, otherwise the first found in the
        // order of allAgentKinds takes its place. If the kind is A and the machine has B and C,
        // with B listed first, it becomes B. With an empty answer the kind stays, and Connect
        // stays disabled.
        if (!m_found->contains(m_draft.kind)) {
            for (const AgentKind kind : allAgentKinds) {
                if (m_found->contains(kind)) {
                    m_draft.kind = kind;
                    break;
                }
            }
        }
    } else {
        m_error = result.error().message;
    }
    refresh();
}

void ConnectRemoteAgentSheet::connectAgent()
{
    // The same condition that enables the button, repeated for direct calls. It also ensures that
    // the lookup of the executable below finds an entry.
    if (m_looking || !m_found || !m_found->contains(m_draft.kind))
        return;
    // Works on a copy, so the fields and the draft stay as typed if saving fails.
    RemoteAgent agent = m_draft;
    agent.executable = m_found->value(m_draft.kind);
    agent.name = m_draft.name.trimmed();
    // With no display name and the host "my-server", the name becomes the agent's own name
    // followed by " on my-server". A name of blanks counts as empty, as it was trimmed first.
    if (agent.name.isEmpty())
        agent.name = agentKindDisplayName(agent.kind) + QStringLiteral(" on ") + agent.host;
    // On failure m_found is kept, so the user can press Connect again without another search.
    if (const std::expected<void, QString> saved = m_agents.saveRemote(agent); !saved) {
        m_error = saved.error();
        refresh();
        return;
    }
    // Emitted while the sheet is still open; accept() then closes it through done().
    emit connected(agent.id);
    accept();
}

void ConnectRemoteAgentSheet::refresh()
{
    m_form->setEnabled(!m_looking);
    m_findButton->setEnabled(!m_looking);
    m_spinner->setVisible(m_looking);

    // m_found has three states: absent before an answer, empty when the machine has no agent, and
    // filled. The picker shows for the last, the sentence about nothing found for the second, and
    // neither for the first.
    const bool anyFound = m_found && !m_found->isEmpty();
    m_pickerRow->setVisible(anyFound);
    m_picker->setEnabled(!m_looking);
    {
        // Clearing and filling move the current index along the way. The blocker silences the
        // picker until the block ends, when the index is final.
        const QSignalBlocker quiet(m_picker);
        m_picker->clear();
        if (anyFound) {
            for (const AgentKind kind : allAgentKinds)
                if (m_found->contains(kind))
                    m_picker->addItem(agentMarkIcon(kind), agentKindDisplayName(kind), int(kind));
            // find() has moved the kind to one that was found, so the search by item data has a
            // match.
            m_picker->setCurrentIndex(m_picker->findData(int(m_draft.kind)));
        }
    }
    m_nothingFound->setVisible(m_found && m_found->isEmpty());
    m_errorLabel->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_connectButton->setEnabled(!m_looking && m_found && m_found->contains(m_draft.kind));
}

#include "moc_ConnectRemoteAgentSheet.cpp"
