// The page of an agent program of this computer that has no session yet: it starts one in a folder
// the user picks, can make that folder the agent's default so that a click on the agent starts
// there at once, opens the join form for agents whose running sessions can be joined, and lists
// the sessions of the agent that are open. What the user chose lives as long as the page.
#pragma once

#include "agents/AgentKind.h"
#include "core/Async.h"
#include "ui/PageHeading.h"

#include <QByteArray>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AgentsStore;
class BusySpinner;
class JoinAgentForm;
class QCheckBox;
class QComboBox;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;

class LocalAgentView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // Answers the chosen folder, or none when the user cancelled.
    using FolderAnswer = std::function<void(std::optional<QByteArray> folder)>;
    using FolderChooser = std::function<void(QWidget *parent, FolderAnswer answer)>;

    struct Places {
        // The workspace's folders in their stored order, read on every use.
        std::function<QList<QByteArray>()> workspaceFolders;
        // The folder of the window's selection when the page opened.
        std::optional<QByteArray> selectedFolder;
        // Asks the user for a folder; the system's folder dialog unless replaced.
        FolderChooser chooseFolder = &LocalAgentView::chooseFolder;
    };

    LocalAgentView(AgentsStore &agents, AgentKind kind, Places places, QWidget *parent = nullptr);
    ~LocalAgentView() override;

    PageHeading *pageHeading() override { return &m_heading; }

    // A window-modal dialog that chooses a folder, answering once it closes.
    static void chooseFolder(QWidget *parent, FolderAnswer answer);

    // The workspace folders that exist, then the chosen folder when none of them is it.
    QList<QByteArray> folders() const;
    const std::optional<QByteArray> &folder() const { return m_folder; }
    void setFolder(std::optional<QByteArray> folder);
    bool starting() const { return m_starting; }
    const std::optional<QString> &error() const { return m_error; }
    // Starts the agent in the chosen folder and asks the window to show the new session.
    QCoro::Task<> start();

    QComboBox *folderPicker() const { return m_picker; }
    StyledButton *startButton() const { return m_start; }
    StyledButton *chooseButton() const { return m_choose; }
    QCheckBox *dontAskBox() const { return m_dontAsk; }
    // Only for agents whose running sessions can be joined.
    StyledButton *joinButton() const { return m_join; }
    JoinAgentForm *joinForm() const { return m_joinForm; }
    // The texts shown on the page, in order, for the tests and pictures.
    QStringList shownTexts() const;
    // The "Open <folder>" buttons, one per session of this agent.
    QList<StyledButton *> sessionButtons() const { return m_sessionButtons; }

signals:
    // The window shows the session's page.
    void sessionRequested(const QUuid &id);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void chooseStartingFolder();
    void rebuild();
    void followFolder();
    void followStarting();
    void openJoinForm();

    QPointer<AgentsStore> m_agents;
    AgentKind m_kind;
    Places m_places;
    PageHeading m_heading;
    std::optional<QByteArray> m_folder;
    bool m_starting = false;
    bool m_dontAskChecked = false;
    std::optional<QString> m_error;
    // Cancelled when the page goes, so that a start still looking up the repository starts nothing.
    CancellationToken m_lifetime;

    QVBoxLayout *m_content;
    QComboBox *m_picker = nullptr;
    StyledButton *m_start = nullptr;
    StyledButton *m_choose = nullptr;
    QCheckBox *m_dontAsk = nullptr;
    StyledButton *m_join = nullptr;
    BusySpinner *m_spinner = nullptr;
    ThemedLabel *m_path = nullptr;
    ThemedLabel *m_errorLine = nullptr;
    QPointer<JoinAgentForm> m_joinForm;
    QList<StyledButton *> m_sessionButtons;
};
