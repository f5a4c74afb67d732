// The card of one vault folder: whether the folder is still there, where it is, and the actions
// that show it in the file manager, open it in Obsidian (a failure of either shows over the window), and remove it after a confirmation. Removing
// drops the folder and its pinned pages from the application; files on disk are never touched.
#pragma once

#include "knowledge/VaultReader.h"
#include "knowledge/views/KnowledgeViewParts.h"
#include "ui/ConfirmSheet.h"

#include <QPointer>
#include <QWidget>

class QAbstractButton;

class KnowledgeVaultCard : public QWidget
{
    Q_OBJECT
public:
    KnowledgeVaultCard(KnowledgeStores stores, KnowledgeVault vault, QWidget *parent = nullptr);

    const KnowledgeVault &vault() const { return m_vault; }
    // The address that opens the folder in Obsidian; a "+" of the path is written "%2B".
    static QUrl obsidianAddress(const QUrl &folder);

    QAbstractButton *showButton() const { return m_show; }
    QAbstractButton *obsidianButton() const { return m_obsidian; }
    QAbstractButton *removeButton() const { return m_remove; }
    ConfirmSheet *openSheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void confirmRemoval();

    KnowledgeStores m_stores;
    KnowledgeVault m_vault;
    QAbstractButton *m_show;
    QAbstractButton *m_obsidian;
    QAbstractButton *m_remove;
    QPointer<ConfirmSheet> m_sheet;
};
