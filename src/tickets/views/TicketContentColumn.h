// The ticket page's middle column: the item chosen in the sidebar. A tracked repository shows what
// the server found of the ticket there, a worktree its folder and branch, and the sessions show the
// tab strip over the open tab, or the start panel while the ticket has no tab or one more agent is
// being added. Before the ticket is read it stays empty; a failed first read shows a banner that
// tries again.
//
// A part is built again only when what it shows changes identity (another repository, another tab),
// so a tab's draft and scroll position survive every other change of the page.
#pragma once

#include <QWidget>

#include <optional>
#include <variant>

class AppStore;
class QVBoxLayout;
class TicketPageState;
class TicketPageSteps;
class TicketStepRuns;
class TicketSession;

class TicketContentColumn : public QWidget
{
    Q_OBJECT
public:
    // The start panel puts the suggested step of `steps` forward and runs it through `runs`.
    TicketContentColumn(TicketPageState &page, AppStore &store, TicketPageSteps *steps = nullptr,
                        TicketStepRuns *runs = nullptr, QWidget *parent = nullptr);

    // What the column shows now, by the first rule that applies; equal values keep the built view.
    struct Shown {
        enum class Kind { repository, worktree, localRun, sessions, startPanel, error, loading };
        Kind kind = Kind::loading;
        // The repository's provider and id, the worktree's folder, or the local run's id.
        QString identity;
        bool operator==(const Shown &) const = default;
    };
    Shown shown() const;
    QWidget *content() const { return m_content; }

private:
    void follow();
    QWidget *build(const Shown &shown);

    TicketPageState &m_page;
    AppStore &m_store;
    TicketPageSteps *m_steps;
    TicketStepRuns *m_runs;
    QVBoxLayout *m_layout;
    std::optional<Shown> m_shown;
    QWidget *m_content = nullptr;
};

// The open tab under the strip, or the start panel while adding; follows the tabs by identity.
class TicketSessionArea : public QWidget
{
    Q_OBJECT
public:
    TicketSessionArea(TicketPageState &page, AppStore &store, QWidget *parent = nullptr);

private:
    void follow();
    TicketPageState &m_page;
    AppStore &m_store;
    QVBoxLayout *m_layout;
    std::optional<std::variant<std::monostate, QString>> m_shown;
    QWidget *m_content = nullptr;
};
