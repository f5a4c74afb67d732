// A selection of text across the lines of a code view: where it was begun (the anchor) and where it
// reaches (the cursor), in lines and columns, with the cut of its text and its painting over a laid
// out line.
#pragma once

#include "ui/ColorTheme.h"

#include <QColor>
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QPainter;
class QTextLayout;

struct TextPosition
{
    int line = 0;
    int column = 0;
    auto operator<=>(const TextPosition &) const = default;
};

class TextSelection
{
public:
    // A press at `at`: starts a new selection there, or moves the end of the present one when
    // `extend` and there is one.
    void press(TextPosition at, bool extend);
    // Moves the end of the present selection; nothing without one.
    void moveTo(TextPosition at);
    void select(TextPosition from, TextPosition to);
    void clear() { m_anchor.reset(); m_cursor = {}; }

    // Begun, though possibly still empty.
    bool isActive() const { return m_anchor.has_value(); }
    bool isEmpty() const;
    // The start and the end, in the order of the text.
    std::pair<TextPosition, TextPosition> ordered() const;
    // The columns of `line`, whose text is `length` long, that the selection takes; none outside it.
    std::optional<std::pair<int, int>> columnsOf(int line, int length) const;

    // The selected part of each line, joined with "\n". `lineText` gives a line's text, or nothing
    // for a line that has none and is left out.
    QString text(const std::function<std::optional<QString>(int line)> &lineText) const;

    // Paints `color` over the columns [from, to) of `line`, laid out in `layout` at `origin`, blended
    // as the theme says. A line the selection only passes through, empty, still shows a little.
    void paint(QPainter &painter, const QTextLayout &layout, QPointF origin, int line, std::pair<int, int> columns,
               const QColor &color, SelectionBlend blend) const;

private:
    std::optional<TextPosition> m_anchor;
    TextPosition m_cursor;
};
