// The searchable picker: a caller's button that opens a popover with a search field and a list of
// choices. Typing filters, the arrow keys and the pointer move a highlight, and a click or Return
// chooses: the popover closes first, then the selection changes.
#pragma once

#include "ui/Choice.h"

#include <QAbstractScrollArea>
#include <QFrame>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;

// The list of the popover, painted row by row; only the rows on screen are drawn.
class ChoiceList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ChoiceList(QWidget *parent = nullptr);

    void setRows(QList<Choice> rows, qint64 selection);
    const QList<Choice> &rows() const { return m_rows; }
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int index);
    // The row's rectangle in content coordinates, its header included.
    QRectF rowRect(int index) const;
    QRectF headerRect(int index) const;
    int rowAt(QPoint viewportPoint) const;

Q_SIGNALS:
    void chosen(qint64 id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Placed
    {
        qreal top;
        qreal headerHeight;
        qreal height;
    };
    void place();
    void ensureVisible(int index);

    QList<Choice> m_rows;
    std::vector<Placed> m_placed;
    qreal m_contentHeight = 0;
    qint64 m_selection = 0;
    int m_highlighted = 0;
};

// What the popover lists for a query as typed.
struct ChoiceRows
{
    QList<Choice> rows;
    // The id of the row with the check mark; an id no row has checks none.
    qint64 selection = 0;
};

// The popover's content: the search field, a divider, the list or why it is empty, and a note below.
class ChoiceSearch : public QWidget
{
    Q_OBJECT
public:
    struct Content
    {
        QString prompt;
        // Called with the field's text as typed at the start and after each change of it.
        std::function<ChoiceRows(const QString &query)> rows;
        // Shown in place of the list while it is empty.
        std::function<QString(const QString &query)> emptyMessage;
        // Below a divider under the list; none when empty.
        QString footnote;
        QSize size{380, 380};
    };

    explicit ChoiceSearch(Content content, QWidget *parent = nullptr);
    // The choices whose title or detail holds the query, or "Nothing matches “query”.".
    ChoiceSearch(const QString &prompt, QList<Choice> choices, qint64 selection, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    ChoiceList *list() const { return m_list; }
    QList<Choice> filtered() const { return m_list->rows(); }
    // The message while the list is empty, else empty.
    QString emptyMessage() const;
    QLabel *footnote() const { return m_footnote; }

Q_SIGNALS:
    void chosen(qint64 id);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refilter();

    Content m_content;
    QLineEdit *m_field;
    ChoiceList *m_list;
    QLabel *m_empty;
    QLabel *m_footnote = nullptr;
};

// Attaches the picker to a button the caller made and styled.
class ChoiceButton : public QObject
{
    Q_OBJECT
public:
    ChoiceButton(QAbstractButton *button, const QString &prompt, QList<Choice> choices, qint64 selection);

    qint64 selection() const { return m_selection; }
    void setSelection(qint64 id) { m_selection = id; }
    void setChoices(QList<Choice> choices) { m_choices = std::move(choices); }
    // The open popover, or none.
    ChoiceSearch *openSearch() const;
    void open();

Q_SIGNALS:
    void selectionChanged(qint64 id);

private:
    QPointer<QAbstractButton> m_button;
    QString m_prompt;
    QList<Choice> m_choices;
    qint64 m_selection;
    QPointer<QFrame> m_popover;
};
