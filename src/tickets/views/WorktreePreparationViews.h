// How a ticket's Prepare Worktrees run shows while it goes and after it ended: the sidebar's
// summary with one progress row per repository, and the panel above the preparing agent's output
// with the run's phases, its Cancel button and, after a failure, "Try Again". The views are drawn
// from the preparation they are given and keep nothing; the caller builds them again when the
// preparation changes and hands them their actions.
#pragma once

#include "tickets/workflow/WorktreePreparations.h"
#include "ui/ColorTheme.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

// One phase of a run: a mark for its state beside its one-line text.
class StepLabel : public QWidget
{
    Q_OBJECT
public:
    enum class State { waiting, running, done, failed };

    StepLabel(State state, const QString &text, QWidget *parent = nullptr);
    State state() const { return m_state; }
    QString text() const { return m_text; }

private:
    State m_state;
    QString m_text;
};

// One repository of a run: a dot in the colour of its last reported activity (an empty ring
// without one), its name, and what it is at.
class RepositoryProgressRow : public QWidget
{
    Q_OBJECT
public:
    struct Status {
        QString text;
        // Which chip style of the theme colours it; none for a repository with no activity.
        std::optional<ChipStyle ChipStyles<QColor>::*> style;

        // What the server's classified activity reads as.
        static Status forActivity(mirelo::v1::RepositoryActivity activity);
    };

    RepositoryProgressRow(const QString &name, Status status, QWidget *parent = nullptr);
    const Status &status() const { return m_status; }

private:
    Status m_status;
};

// The sidebar's summary of a run; the whole block is one button.
class PreparationSection : public QAbstractButton
{
    Q_OBJECT
public:
    PreparationSection(const WorktreePreparation &preparation, std::function<void()> action, QWidget *parent = nullptr);

    static QString title(const WorktreePreparation &preparation);
    // The repositories the rows stand for: the chosen ones, else those offered; none once finished.
    static QStringList rowFolders(const WorktreePreparation &preparation);
    static RepositoryProgressRow::Status status(const WorktreePreparation &preparation, const QString &folder);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The title wraps to a second line in a narrow sidebar.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_content;
};

// The panel above the agent that prepares the worktrees.
class PreparationView : public QWidget
{
    Q_OBJECT
public:
    struct Phase {
        StepLabel::State state;
        QString text;

        bool operator==(const Phase &) const = default;
    };

    PreparationView(const WorktreePreparation &preparation, const QString &key, std::function<void()> cancel,
                    std::function<void()> retry, QWidget *parent = nullptr);

    static QString title(const WorktreePreparation &preparation, const QString &key);
    static QList<Phase> phases(const WorktreePreparation &preparation, const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
};
