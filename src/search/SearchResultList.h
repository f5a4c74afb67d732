// The palette's list: section headings and result rows, painted row by row, only those on screen.
// Hovering a result row chooses it, clicking opens it.
#pragma once

#include "search/SearchRows.h"
#include "ui/AccessibleRows.h"

#include <QAbstractScrollArea>

class SearchResultList : public QAbstractScrollArea, public AccessibleRows
{
    Q_OBJECT
public:
    static constexpr int inset = 6;

    explicit SearchResultList(QWidget *parent = nullptr);

    void setRows(const SearchRows *rows, const QString &query, qsizetype chosen);
    // The row shown as chosen (an effective index); it is scrolled into view with the least movement.
    void setChosen(qsizetype chosen);
    qsizetype chosen() const { return m_chosen; }
    // In content coordinates.
    QRectF rowRect(qsizetype index) const;
    // -1 outside every row.
    qsizetype rowAt(QPoint viewportPoint) const;
    int contentHeight() const { return m_contentHeight; }

    int accessibleRowCount() const override { return m_rows ? int(m_rows->size()) : 0; }
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    int accessibleCurrentRow() const override { return int(m_chosen); }
    bool accessibleRowIsHeading(int row) const override;

Q_SIGNALS:
    void hovered(qsizetype index);
    void clicked(qsizetype index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void place();
    void paintHeading(QPainter &painter, const QRectF &rect, const SearchRow::Heading &heading, bool first) const;

    const SearchRows *m_rows = nullptr;
    QString m_query;
    qsizetype m_chosen = 0;
    // The top of each row and the end of the last, in content coordinates.
    std::vector<qreal> m_tops;
    int m_contentHeight = 0;
};
