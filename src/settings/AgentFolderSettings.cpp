// The Agents pane, with each found agent's default folder, and the Folders pane, with the current
// workspace's local folders. Both only show their store and change it through its operations.
#include "settings/SettingsPages.h"

#include "account/AccountStore.h"
#include "agents/AgentKind.h"
#include "agents/store/AgentsStore.h"
#include "app/AppStore.h"
#include "core/PathBytes.h"
#include "core/PathText.h"
#include "core/Paths.h"
#include "ui/BoundedText.h"
#include "ui/Boxes.h"
#include "ui/Buttons.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"
#include "ui/ThemeChoice.h"
#include "ui/FolderDialog.h"
#include "agents/widgets/JoinAgentForm.h"

#include <QFileInfo>
#include <QVBoxLayout>

namespace {

// Builds two settings panes as forms of rows and passes what the user clicks on to a store.
// Neither pane edits its own rows: a click changes the store, the store's signal returns over a
// queued connection, and rebuild() clears the form and lays it out again from the store. Rows
// therefore hold no state that must survive, and their handlers carry their own copy of the agent
// kind or folder they act on. Both panes look for each stored folder on disk during the rebuild
// and mark an absent one with the same chip.
bool exists(const QByteArray &path)
{
    return PathBytes::exists(path);
}

} // namespace

// The chip gets its colours as a function, so each call reads the theme of that moment instead of
// one fixed when the row was built.
QWidget *missingChip(QWidget *parent)
{
    auto *chip = new Chip(QStringLiteral("Missing"), [] { return ThemeChoice::shared().chrome().chips.context; }, false, parent);
    chip->setToolTip(QStringLiteral("This folder was moved or deleted."));
    chip->setObjectName(QStringLiteral("missing"));
    return chip;
}

// Folder questions go through the callable m_choose, set here to the folder dialog, so rebuild()
// depends only on a widget to open over and an answer to call back.
AgentSettings::AgentSettings(AgentsStore &agents, QWidget *parent)
    : QWidget(parent)
    , m_agents(agents)
    , m_choose([](QWidget *over, FolderAnswer answer) { chooseFolderDialog(over, std::move(answer)); })
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form must exist before the first rebuild(), which starts by clearing it.
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);
    // Queued: a row's own button changes the store, and the row must outlive its click.
    connect(&m_agents, &AgentsStore::discoveryChanged, this, &AgentSettings::rebuild, Qt::QueuedConnection);
    connect(&m_agents, &AgentsStore::settingsChanged, this, &AgentSettings::rebuild, Qt::QueuedConnection);
    // Runs before the discovery starts, so the pane already has its rows, or the "Looking for
    // agents…" text, while the search is under way.
    rebuild();
    // The first showing looks for the agents; after a discovery only "Find Agents Again" looks again.
    if (!m_agents.installed())
        m_agents.discoverAgents();
}

void AgentSettings::rebuild()
{
    // Everything below is made anew on each call, so no pointer to a row or button may be kept
    // across rebuilds.
    m_form->clear();
    FormSection *section = m_form->addSection(
        QStringLiteral("Default folders"),
        QStringLiteral("A click on an agent in the sidebar starts it in its default folder. Without one, the agent's "
                       "page asks for a folder each time."));
    // The order of these three cases matters. An error wins over the other two; an unset
    // installed() means no result yet; an empty list of kinds is a result with nothing in it.
    // Testing for the empty list first could report "no agent" during the first search.
    if (const std::optional<QString> &error = m_agents.discoveryError()) {
        // What the agent servers said, of any size.
        QWidget *text = BoundedText::wrapped(*error, MireloFont::regular13(), &ChromeColors<QColor>::danger);
        text->setObjectName(QStringLiteral("discoveryError"));
        auto *again = new StyledButton(QStringLiteral("Find Agents Again"), ButtonKind::secondary);
        // Read once, while the row is built; the button changes state only through the next
        // rebuild.
        again->setEnabled(!m_agents.discovering());
        // The connection ends with the pane, but the store is a separate object, so the guarded
        // pointer covers the case where it goes first.
        connect(again, &QAbstractButton::clicked, this, [agents = QPointer<AgentsStore>(&m_agents)] {
            if (agents)
                agents->discoverAgents();
        });
        section->addRow(rowOf({text, nullptr, again}));
    } else if (!m_agents.installed()) {
        section->addTextRow(QStringLiteral("Looking for agents…"), &ChromeColors<QColor>::muted);
    } else if (m_agents.installedKinds().isEmpty()) {
        section->addTextRow(QStringLiteral("Mirelo found no agent on this computer."), &ChromeColors<QColor>::muted);
    }
    // Not tied to the cases above: agents that are known keep their rows even when an error is
    // shown.
    for (AgentKind kind : m_agents.installedKinds()) {
        const QString name = agentKindDisplayName(kind);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("agent-") + agentKindRawValue(kind));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(8);
        line->addWidget(agentMark(agentKindRawValue(kind), 16, row));
        line->addWidget(new ThemedLabel(name, MireloFont::regular13(), &ChromeColors<QColor>::ink, false, row));
        line->addStretch(1);
        // An absent key means the agent has no default folder. The same lookup decides further
        // down whether the row gets a Remove button.
        const auto folder = m_agents.defaultFolders().constFind(kind);
        if (folder != m_agents.defaultFolders().cend()) {
            // The decoded text is for display only. The check on disk below uses the stored bytes,
            // because a folder name that is not valid UTF-8 would not survive the decoding.
            const QString path = QString::fromUtf8(*folder);
            // Eliding on the left keeps the end of a long path, the part that tells one folder
            // from another.
            auto *shown = new ElidedLabel(Paths::abbreviatedPath(path), MireloFont::mono(12), &ChromeColors<QColor>::muted,
                                          Qt::ElideLeft, row);
            shown->setMaximumWidth(220);
            line->addWidget(shown, 0);
            // A missing folder stays stored and keeps both its buttons; nothing is removed on the
            // user's behalf.
            if (!exists(*folder))
                line->addWidget(missingChip(row));
        } else {
            line->addWidget(new ThemedLabel(QStringLiteral("Asks each time"), MireloFont::regular13(), &ChromeColors<QColor>::muted, false, row));
        }
        auto *choose = new StyledButton(QStringLiteral("Choose…"), ButtonKind::secondary, 24, row);
        choose->setAccessibleName(QStringLiteral("Choose the Default Folder of ") + name);
        connect(choose, &QAbstractButton::clicked, this, [this, kind] {
            // The answer may come after the pane is gone, so the callback holds a guarded pointer
            // to the store and the kind, but not the pane.
            m_choose(this, [agents = QPointer<AgentsStore>(&m_agents), kind](std::optional<QByteArray> chosen) {
                // No value means that no folder was chosen, and the stored one then stays as it
                // is.
                if (!agents || !chosen)
                    return;
                // The map is read when the answer arrives, not when the button is clicked, so a
                // change made to another agent while the dialog was open is kept. The store takes
                // the whole map, hence copy, insert, set.
                QMap<AgentKind, QByteArray> folders = agents->defaultFolders();
                folders.insert(kind, *chosen);
                agents->setDefaultFolders(std::move(folders));
            });
        });
        line->addWidget(choose);
        if (folder != m_agents.defaultFolders().cend()) {
            auto *remove = new StyledButton(QStringLiteral("Remove"), ButtonKind::secondary, 24, row);
            remove->setAccessibleName(QStringLiteral("Remove the Default Folder of ") + name);
            connect(remove, &QAbstractButton::clicked, this, [this, kind] {
                // Works on a copy as well: the store learns of the removal only through
                // setDefaultFolders().
                QMap<AgentKind, QByteArray> folders = m_agents.defaultFolders();
                folders.remove(kind);
                m_agents.setDefaultFolders(std::move(folders));
            });
            line->addWidget(remove);
        }
        section->addRow(row);
    }
}

FolderSettings::FolderSettings(AppStore &app, AccountStore &account, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_account(account)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form = new SettingsForm(this);
    layout->addWidget(m_form);
    // Queued for the same reason as in the Agents pane: Remove changes the store from inside the
    // click of a button that the rebuild discards.
    connect(&m_app.folderStore(), &FolderStore::workspaceFoldersChanged, this, &FolderSettings::rebuild, Qt::QueuedConnection);
    // The account matters here because it decides whether Add… is enabled.
    connect(&m_account, &AccountStore::stateChanged, this, &FolderSettings::rebuild, Qt::QueuedConnection);
    rebuild();
}

void FolderSettings::rebuild()
{
    m_form->clear();
    FormSection *list = m_form->addSection(QStringLiteral("Local folders"));
    const QList<LocalFolder> folders = m_app.folderStore().folders();
    if (folders.isEmpty())
        list->addTextRow(QStringLiteral("No folders yet."), &ChromeColors<QColor>::muted);
    for (const LocalFolder &folder : folders) {
        const QString path = folder.path();
        // Serves only to split the path for display: "/home/me/shop" gives the name "shop" and the
        // parent "/home/me".
        const QFileInfo info(PathText::shown(path));
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(8);
        auto *name = new ThemedLabel(info.fileName(), MireloFont::mono(12), &ChromeColors<QColor>::ink, false, row);
        // Folder names are free text. Without this, a name that contains markup could be drawn as
        // rich text instead of as written.
        name->setTextFormat(Qt::PlainText);
        line->addWidget(name);
        auto *parentPath = new ElidedLabel(Paths::abbreviatedPath(info.path()), MireloFont::regular13(), &ChromeColors<QColor>::muted,
                                           Qt::ElideLeft, row);
        line->addWidget(parentPath, 1);
        // Checks the encoded form of the original path, not the shown text, which need not lead
        // back to the same file.
        if (!exists(PathText::encoded(path)))
            line->addWidget(missingChip(row));
        auto *remove = new StyledButton(QStringLiteral("Remove"), ButtonKind::secondary, 24, row);
        remove->setAccessibleName(QStringLiteral("Remove ") + info.fileName());
        // Captures the folder by value, since the list it comes from ends with this call while the
        // button lives on.
        connect(remove, &QAbstractButton::clicked, this, [this, folder] { m_app.folderStore().removeFolders({folder}); });
        line->addWidget(remove);
        list->addRow(row);
    }
    FormSection *adding = m_form->addSection();
    // m_add points to the button of the latest rebuild; the one before it went with the cleared
    // form.
    m_add = new StyledButton(QStringLiteral("Add…"), ButtonKind::secondary, 24);
    m_add->setEnabled(m_account.account() != nullptr);
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_app.folderStore().chooseFolders(false); });
    adding->addRow(rowOf({m_add, nullptr}));
    adding->addTextRow(QStringLiteral("Removing a folder removes it from Mirelo only. Nothing on disk changes."),
                       &ChromeColors<QColor>::muted);
}
