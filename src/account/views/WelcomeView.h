// The page shown when nothing in the sidebar is selected: it starts the user off with code, from
// folders on this machine, a first workspace or a code host, or the example review.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "ui/PageHeading.h"

#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

class AccountStore;
class QHBoxLayout;
class QLabel;
class StyledButton;
class ThemedLabel;

// One of the page's cards: a fixed width, and as tall as its wrapping lines need at that width.
class WelcomeCard : public QWidget
{
    Q_OBJECT
public:
    explicit WelcomeCard(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The card that takes dropped folders: it fills with the selection colour while a drag of files hovers.
class FolderDropCard : public WelcomeCard
{
    Q_OBJECT
public:
    explicit FolderDropCard(QWidget *parent = nullptr);
    bool targeted() const { return m_targeted; }

Q_SIGNALS:
    void folderDropped(const QUrl &folder);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setTargeted(bool targeted);

    bool m_targeted = false;
};

// The page asks the application and connections stores for what it cannot do itself through its signals;
// the window that shows it connects them, and hands it the connections store's list as it changes.
class WelcomeView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    enum class SecondCard { none, workspace, provider };

    explicit WelcomeView(AccountStore &account, QWidget *parent = nullptr);

    void setConnections(std::vector<mirelo::v1::Connection> connections);

    SecondCard secondCard() const { return m_secondCard; }
    QString subtitle() const;
    FolderDropCard *folderCard() const { return m_folderCard; }
    // Null while the workspace card is not shown.
    QLineEdit *workspaceField() const { return m_workspaceField; }
    StyledButton *createButton() const { return m_createButton; }
    bool creating() const { return m_creating; }
    const std::optional<QString> &workspaceError() const { return m_workspaceError; }
    PageHeading *pageHeading() override { return &m_heading; }

Q_SIGNALS:
    // The application store opens the example review.
    void exampleRequested();
    // The application store asks for one folder in an open panel and imports it, not for a review.
    void chooseFolderRequested();
    // The application store imports this folder, not for a review.
    void folderDropped(const QUrl &folder);
    // The connections store starts the connect flow of a code host.
    void connectRequested(mirelo::v1::Provider provider);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool providerConnected() const;
    void refresh();
    QWidget *buildWorkspaceCard();
    QWidget *buildProviderCard();
    void refreshCreateButton();
    void startCreating();
    QCoro::Task<> create();

    AccountStore &m_account;
    PageHeading m_heading;
    std::vector<mirelo::v1::Connection> m_connections;
    QString m_workspaceName;
    std::optional<QString> m_workspaceError;
    bool m_creating = false;

    SecondCard m_secondCard = SecondCard::none;
    QLabel *m_subtitle = nullptr;
    QHBoxLayout *m_cards;
    FolderDropCard *m_folderCard = nullptr;
    QWidget *m_second = nullptr;
    QLineEdit *m_workspaceField = nullptr;
    ThemedLabel *m_workspaceErrorLabel = nullptr;
    StyledButton *m_createButton = nullptr;
};
