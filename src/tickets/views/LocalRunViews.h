// A ticket's local runs on its page: the sidebar section that lists them, one row per run with its
// status, and the page of one run with its commands, its live terminal and the buttons that stop,
// remove and start it again. The views keep no state of their own: they follow each run's state
// and terminal, and act through the run and the ticket workflow.
#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class TicketWorkflow;
class LocalRun;
class QHBoxLayout;
class QVBoxLayout;

// The ring and fill of a run's status: filled green while it runs or stops, hollow with a ring
// once ended, the ring red when the commands failed.
class LocalRunDot : public QWidget
{
    Q_OBJECT
public:
    explicit LocalRunDot(LocalRun &run, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<LocalRun> m_run;
};

// "Local runs" and a row per run in start order; a click on a row calls `select` with the run's id.
class LocalRunsSection : public QWidget
{
    Q_OBJECT
public:
    LocalRunsSection(const QList<LocalRun *> &runs, std::optional<QUuid> selected, std::function<void(QUuid)> select,
                     QWidget *parent = nullptr);
};

// The page of one run.
class LocalRunView : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto stopLimit = std::chrono::seconds(5);

    LocalRunView(TicketWorkflow &workflow, LocalRun &run, QWidget *parent = nullptr);

private:
    void rebuildHeader();
    void rebuildTerminal();

    TicketWorkflow &m_workflow;
    QPointer<LocalRun> m_run;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    QWidget *m_slot = nullptr;
    QWidget *m_terminal = nullptr;
};
