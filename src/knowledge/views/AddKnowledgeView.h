// Where the user adds knowledge bases: a vault or a folder of Markdown notes on this computer, and a
// Confluence site or a Notion workspace for the current workspace. The page does no work of its own:
// folders are searched and kept by the vault store, cloud connections start the connections store's
// connect flow; the page shows the search's progress, its result and the errors.
#pragma once

#include "account/Account.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "ui/PageHeading.h"

#include "mirelo/v1/connections.pb.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class StyledButton;

// Asks the user for a folder and hands it on; a cancelled choice hands nothing.
using FolderChooser = std::function<void(QWidget *over, std::function<void(QUrl)> chosen)>;
FolderChooser folderDialog();

// The three cards that add a knowledge base: Confluence, Notion and a vault.
class KnowledgeAddCards : public QWidget
{
    Q_OBJECT
public:
    KnowledgeAddCards(KnowledgeStores stores, FolderChooser chooser = folderDialog(), QWidget *parent = nullptr);

    // The card's note on whether the provider can be added now; empty when it can.
    static QString availability(const KnowledgeStores &stores, mirelo::v1::Provider provider);
    StyledButton *addButton(mirelo::v1::Provider provider) const;

private:
    void rebuild();

    KnowledgeStores m_stores;
    FolderChooser m_chooser;
    QVBoxLayout *m_grid;
};

class AddKnowledgeView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    AddKnowledgeView(KnowledgeStores stores, FolderChooser chooser = folderDialog(), QWidget *parent = nullptr);
    ~AddKnowledgeView() override;

    PageHeading *pageHeading() override { return &m_heading; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void followAccount();

    KnowledgeStores m_stores;
    FolderChooser m_chooser;
    PageHeading m_heading;
    QVBoxLayout *m_column;
    bool m_shown = false;
    std::optional<std::optional<Account>> m_refreshedFor;
};
