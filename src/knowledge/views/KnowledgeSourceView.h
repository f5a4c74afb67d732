// The page of one knowledge source: a cloud connection or a vault folder, at its top, inside one of
// its containers, or at one page. It decides whether the source can be read; when it can, it hands
// off to the browser or to the page reader, and when it cannot, it says why and what to do.
#pragma once

#include "knowledge/VaultReader.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "ui/PageHeading.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class KnowledgeSourceView : public QWidget, public HeadedPage
{
    Q_OBJECT
public:
    // What the page shows, in the order the cases are tried.
    enum class Shown { vaultGone, vaultMissing, loadFailed, connectionGone, loading, reader, reconnect };

    // `pageID` names the page to read; none browses the source or the selected container.
    KnowledgeSourceView(KnowledgeStores stores, KnowledgeSource source, std::optional<QString> pageID,
                        QWidget *parent = nullptr);

    PageHeading *pageHeading() override { return &m_heading; }
    Shown shown() const { return m_shown; }
    QWidget *content() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void choose();
    void followAccount();
    void showContent(Shown shown, QString key, QWidget *content);
    QWidget *reconnectPage(const mirelo::v1::Connection &connection);
    QWidget *missingVault(const KnowledgeVault &vault);

    KnowledgeStores m_stores;
    KnowledgeSource m_source;
    std::optional<QString> m_pageID;
    PageHeading m_heading;
    Shown m_shown = Shown::loading;
    // What the content was built for, so that a store change that keeps it leaves it alone.
    QString m_key;
    QPointer<QWidget> m_content;
    bool m_appeared = false;
    std::optional<std::optional<Account>> m_watchedAccount;
};
