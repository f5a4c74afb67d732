// One result as a row of the palette: its mark, its title with the query's matches emphasised, its
// detail, chip and hint, on the selection colour when it is the chosen row. A plain value made afresh
// whenever the list paints; the list draws only the rows on screen.
#pragma once

#include "search/SearchResult.h"

#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

class ResultRow
{
public:
    static constexpr qreal height = 30;

    ResultRow(const SearchResult &result, const QString &query, bool chosen);

    // Where each piece goes in a row `width` wide; empty rectangles for pieces not shown. The title
    // keeps its room before the detail, and the chip and the hint are never cut.
    struct Pieces
    {
        QRectF mark;
        QRectF title;
        QRectF detail;
        QRectF chip;
        QRectF hint;
    };
    Pieces layout(qreal width) const;

    void paint(QPainter &painter, const QRectF &rect) const;
    // The title, detail, chip and hint that are not empty, joined with ", ".
    QString accessibleLabel() const;

    static QFont titleFont();
    static QFont matchFont();
    static QFont detailFont();
    static QFont hintFont();

private:
    void paintMark(QPainter &painter, const QRectF &rect) const;
    void paintTitle(QPainter &painter, const QRectF &rect) const;
    // The title's width with its matches in the heavier font.
    qreal titleWidth() const;
    QString chipText() const;

    const SearchResult &m_result;
    QString m_query;
    bool m_chosen;
};
