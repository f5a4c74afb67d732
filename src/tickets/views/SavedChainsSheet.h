/*
 * Keeps the state of a rename in plain members apart from the row widgets, so that rebuild can
 * replace the rows without losing it.
 */
#pragma once

#include "tickets/SavedChain.h"
#include "ui/Sheet.h"

#include <QPointer>
#include <QUuid>

#include <optional>

class QLineEdit;
class QVBoxLayout;
class ThemedLabel;
class TicketWorkflow;

// Lists the saved chains with their steps; renames them in place and deletes them after asking.
class SavedChainsSheet : public Sheet
{
    Q_OBJECT
public:
    explicit SavedChainsSheet(TicketWorkflow &workflow, QWidget *parent = nullptr);

    void startRename(const QUuid &id);
    void commitRename();
    void cancelRename();
    void askDelete(const SavedChain &chain);
    QLineEdit *renameField() const { return m_field; }
    bool renameFailed() const { return m_renameFailed; }
    QDialog *deleteSheet() const { return m_confirm; }

private:
    void rebuild();

    TicketWorkflow &m_workflow;
    QVBoxLayout *m_list;
    QWidget *m_listHolder;
    QWidget *m_listBox;
    QWidget *m_scroll;
    ThemedLabel *m_empty;
    // Empty while no row is being renamed.
    std::optional<QUuid> m_renaming;
    QString m_newName;
    bool m_renameFailed = false;
    // Guarded, because each rebuild deletes the row that holds the field.
    QPointer<QLineEdit> m_field;
    QPointer<QDialog> m_confirm;
};
