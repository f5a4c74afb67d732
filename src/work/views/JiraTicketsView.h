// The ticket list of a Jira work connection: it makes the work store hold this connection's list
// and shows what the store holds: a failure banner, the board picker while no readable board is
// chosen, else the board bar, the filters in force and the table (or its placeholder or empty
// state). Return in the search field opens or previews a ticket, and a typed key the list does not
// hold is looked up on the server. The page owns the preview: the list only asks for it.
#pragma once

#include "mirelo/v1/connections.pb.h"
#include "mirelo/v1/tickets.pb.h"
#include "work/WorkSettings.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>

#include <optional>

class BoardPicker;
class ChoiceButton;
class ChooserButton;
class StyledButton;
class FiltersButton;
class QLineEdit;
class QVBoxLayout;
class TicketSearchField;
class TicketTable;
class WorkPinsStore;
class WorkStore;
class WrapLayout;

// A list to make an automation of, as the page shows it now: the connection, a copy of its
// settings and the labels that describe it (the board, the sprint, the filters in force), with the
// words for how many tickets it matches.
struct ListToAutomate
{
    QString connection;
    WorkSettings settings;
    QStringList labels;
    QString matches;
    bool operator==(const ListToAutomate &) const = default;
};

class JiraTicketsView : public QWidget
{
    Q_OBJECT
public:
    // The lookup of a key that the loaded list does not hold.
    struct Lookup
    {
        enum class State { looking, notFound, failed };
        State state = State::looking;
        QString key;
        QString message;
        bool operator==(const Lookup &) const = default;
    };

    JiraTicketsView(WorkStore &work, WorkPinsStore &pins, mirelo::v1::Connection connection, QWidget *parent = nullptr);

    QString query() const;
    void setQuery(const QString &query);
    void setPreviewed(std::optional<QString> key);
    const std::optional<Lookup> &lookup() const { return m_lookup; }
    // The key that the query names and no loaded ticket has (compared exactly).
    std::optional<QString> typedKey() const;
    // Return in the search field.
    void submitSearch();
    void lookUp(const QString &key);
    // Reads the list of this connection: from a recent page unless `force`.
    QCoro::Task<> read(bool force);

    QLineEdit *searchField() const;
    TicketSearchField *searchBox() const { return m_search; }
    TicketTable *table() const { return m_table; }
    // The row of the previewed key in this view's coordinates, for scrolling it into sight.
    std::optional<QRect> rowRect(const QString &key) const;
    // The keys the table shows, in order: the ones the arrow keys walk.
    QStringList shownKeys() const;
    StyledButton *automateButton() const { return m_automate; }
    // The list that "Automate…" hands on; none while no board is chosen.
    std::optional<ListToAutomate> listToAutomate() const;
    // "More than 50 tickets match" while pages remain unread, else "1 ticket matches" or "12 tickets match".
    static QString matchesText(qsizetype count, bool morePages);

signals:
    void previewRequested(const QString &key);
    void openRequested(const QString &key);
    void workSettingsRequested(const QString &connectionID);
    void automateRequested(const ListToAutomate &list);

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Mode { none, placeholder, picker, bar };

    bool isCurrent() const;
    const mirelo::v1::Board *chosenBoard() const;
    QString projectKey() const;
    void follow();
    void followBanner();
    void followBar();
    void followFilters();
    void followContent();
    void followPins();
    void queryEdited();
    void apply(const WorkSettings &settings);
    QWidget *lookupRow(const QString &key);
    QWidget *emptyState();
    void replace(QWidget *&slot, QWidget *with, int index);

    WorkStore &m_work;
    WorkPinsStore &m_pins;
    mirelo::v1::Connection m_connection;
    QString m_connectionID;
    std::optional<QString> m_previewed;
    std::optional<Lookup> m_lookup;
    bool m_read = false;
    // Counts the store's new boards, so that a picker is rebuilt only for new ones.
    quint64 m_boardsVersion = 0;
    quint64 m_pickerVersion = 0;

    QVBoxLayout *m_column;
    QWidget *m_banner = nullptr;
    Mode m_mode = Mode::none;
    QWidget *m_body = nullptr;
    // The panel of the bar, the filters in force and the content; shown in the bar mode.
    QWidget *m_barPanel;
    QVBoxLayout *m_barColumn;

    // The bar and the list under it, kept while the board stays so the search keeps its focus.
    QWidget *m_bar;
    ChooserButton *m_boardButton;
    ChoiceButton *m_boardChoice;
    ChooserButton *m_sprintButton;
    ChoiceButton *m_sprintChoice;
    TicketSearchField *m_search;
    FiltersButton *m_filters;
    StyledButton *m_automate;
    QWidget *m_filterRow;
    WrapLayout *m_filterChips;
    QWidget *m_content = nullptr;
    TicketTable *m_table;
    QWidget *m_lookupRow = nullptr;
};
