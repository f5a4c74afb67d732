// The table of a Jira ticket list: a header whose Status title sorts the list, one painted row per
// ticket that the search keeps, and a footer with the count and "Load More Tickets". Rows are
// painted, not built as widgets, because a board can hold thousands of tickets and the search
// narrows them on every keystroke.
#pragma once

#include "mirelo/v1/tickets.pb.h"
#include "ui/AccessibleRows.h"
#include "ui/ColorTheme.h"
#include "work/TicketSearch.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class BusySpinner;
class QLabel;
class QVBoxLayout;
class SectionLabel;
class StyledButton;
class ThemedLabel;
class WorkPinsStore;
class WorkStore;

// Which of the five epic styles (business, ok, uncertain, mixed, other) an epic key gets: the same
// key always the same colour.
int epicStyleIndex(const QString &key);

// The column widths that the header and every row share.
struct TicketColumns
{
    static constexpr int leading = 18;
    static constexpr int trailing = 12;
    static constexpr int gap = 12;
    static constexpr int status = 132;
    static constexpr int assignee = 150;
    // 84 points, or the widest phrase of the time since an update in the user's language.
    static int updated();
    static constexpr int pin = 36;
    // The title gives way first, down to what keeps a key and the start of its summary apart from the
    // next row's; then the status and the assignee share the narrowing down to their chips (the status
    // chip's start, the initials alone), and the time since an update goes last.
    static constexpr int leastTitle = 200;
    static constexpr int leastStatus = 64;
    static constexpr int leastAssignee = 22;
    // x and width of each of the five cells in a row `width` wide: title, status, assignee, updated, pin.
    static std::array<std::pair<int, int>, 5> cells(int width);
};

class TicketRows : public QWidget, public AccessibleRows
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 54;

    TicketRows(WorkPinsStore &pins, QWidget *parent = nullptr);

    // The rows show `tickets` at the positions `shown`, in that order.
    void setTickets(std::vector<mirelo::v1::Ticket> tickets, QString connection);
    void setShown(std::vector<qsizetype> shown);
    void setPreviewed(std::optional<QString> key);
    // The clock that the Updated column reads against; the tests fix it.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QStringList shownKeys() const;
    qsizetype shownCount() const { return qsizetype(m_shown.size()); }
    std::optional<QRect> rowRect(const QString &key) const;
    // The tooltip at `point`, as rich text that shows the tracker's text literally.
    QString toolTipAt(QPoint point) const;
    QSize sizeHint() const override;

    int accessibleRowCount() const override { return int(m_shown.size()); }
    QString accessibleRowName(int row) const override;
    QString accessibleRowHint(int) const override { return QStringLiteral("Shows the ticket in the preview"); }
    QRect accessibleRowRect(int row) const override;
    int accessibleCurrentRow() const override;
    bool accessibleRowsFocused() const override;
    // The widget whose focus means the arrow keys walk these rows (the scroll area around the
    // table): the rows show the focus ring and tell assistive technology while it has the focus.
    void setKeyboardOwner(QWidget *owner);

signals:
    void previewRequested(const QString &key);
    void openRequested(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    int rowAt(QPoint point) const;
    void paintRow(QPainter &painter, const ChromeColors<QColor> &chrome, int row, const QRect &rect, const QDateTime &now);

    WorkPinsStore &m_pins;
    std::vector<mirelo::v1::Ticket> m_tickets;
    std::vector<qsizetype> m_shown;
    QString m_connection;
    std::optional<QString> m_previewed;
    // The ticket whose summary the last press landed on: the preview it opens narrows the columns, so
    // the second click of a double-click may land outside the summary that the first one hit.
    std::optional<QString> m_pressedSummary;
    int m_hovered = -1;
    QPointer<QWidget> m_keyboardOwner;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
};

// A column title that sorts: an arrow shows the direction, and only on hover when unsorted.
class SortHeader : public QAbstractButton
{
    Q_OBJECT
public:
    SortHeader(const QString &title, QWidget *parent = nullptr);
    // None: not sorted by this column.
    void setAscending(std::optional<bool> ascending);
    std::optional<bool> ascending() const { return m_ascending; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_title;
    std::optional<bool> m_ascending;
    bool m_hovering = false;
};

// The table under the board bar: an optional lookup row (the list's), the no-match note or the
// header and rows, and the footer.
class TicketTable : public QWidget
{
    Q_OBJECT
public:
    TicketTable(WorkStore &work, WorkPinsStore &pins, QString connection, QWidget *parent = nullptr);

    // Shows the store's tickets narrowed by `query`; `projectKey` names the example in the no-match
    // note and `typedKey` the key that no loaded ticket has. `lookupRow` (may be null) goes on top.
    void show(const QString &query, const QString &projectKey, bool typedKey, QWidget *lookupRow);
    void setPreviewed(std::optional<QString> key) ;
    TicketRows *rows() const { return m_rows; }
    SortHeader *statusHeader() const { return m_status; }
    QString countLine() const;

signals:
    void previewRequested(const QString &key);
    void openRequested(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeHeader();
    void followTickets();
    void followStore();

    WorkStore &m_work;
    QString m_connection;
    QString m_query;
    TicketTexts m_texts;
    QVBoxLayout *m_column;
    QWidget *m_lookupRow = nullptr;
    QWidget *m_noMatch;
    ThemedLabel *m_noMatchTitle;
    ThemedLabel *m_noMatchMessage;
    QWidget *m_header;
    SortHeader *m_status;
    SectionLabel *m_assigneeTitle;
    SectionLabel *m_updatedTitle;
    TicketRows *m_rows;
    QWidget *m_footer;
    ThemedLabel *m_count;
    BusySpinner *m_spinner;
    StyledButton *m_loadMore;
};
