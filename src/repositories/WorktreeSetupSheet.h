// Edits a repository's worktree setup: the untracked files copied into each new worktree, the
// command that prepares it and the command that runs before it is deleted. The stored setup is read
// each time the sheet appears and written only by "Save".
#pragma once

#include "app/AppRecords.h"
#include "git/WorktreeSetup.h"
#include "repositories/RepositoriesSheet.h"

#include <QPlainTextEdit>

class WorktreeSetupStore;

// A plain-text field that grows with its lines, from 2 to 6, and scrolls beyond.
class SetupTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SetupTextEdit(const QString &placeholder, QWidget *parent = nullptr);
    // The lines the field is tall enough to show now.
    int shownLines() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The text's lines, wrapped ones counted, between 2 and 6.
    int wantedLines() const;
    void fitHeight();
};

class WorktreeSetupSheet : public RepositoriesSheet
{
    Q_OBJECT
public:
    static constexpr int minimumLines = 2;
    static constexpr int maximumLines = 6;

    WorktreeSetupSheet(WorktreeSetupStore &setups, LocalFolder repository, QWidget *parent);

    // The three texts as they are being edited.
    WorktreeSetup setup() const;
    SetupTextEdit *copyField() const { return m_copy; }
    SetupTextEdit *setupField() const { return m_setup; }
    SetupTextEdit *teardownField() const { return m_teardown; }
    StyledButton *saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void save();
    SetupTextEdit *addField(const QString &label, const QString &placeholder, const QString &help);

    WorktreeSetupStore &m_setups;
    LocalFolder m_repository;
    SetupTextEdit *m_copy;
    SetupTextEdit *m_setup;
    SetupTextEdit *m_teardown;
    StyledButton *m_save;
};
