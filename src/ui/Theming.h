// What every kit view shares: the current theme's colours, repainting when they change, the
// rounded boxes with their inside borders, and labels whose colour is a theme role.
#pragma once

#include "ui/ColorTheme.h"

#include <QLabel>

#include <optional>
#include <string_view>
#include <vector>

class QPainter;
class QRectF;

using ChromeRole = QColor ChromeColors<QColor>::*;

const ChromeColors<QColor> &currentChrome();
const CodeColors<QColor> &currentCode();

// Repaints `widget` (and re-polishes its colours through `recolour`) whenever the theme or the
// appearance changes.
void followTheme(QWidget *widget, std::function<void()> recolour = {});

struct BoxLook
{
    QColor fill = Qt::transparent;
    QColor border = Qt::transparent;
    qreal borderWidth = 1;
    bool dashed = false;
};

// A rounded rectangle with its border drawn inside the edge, so the border never enlarges it.
void paintBox(QPainter &painter, const QRectF &rect, qreal radius, const BoxLook &look);

// Plain text in a theme colour; wraps when asked, else stays on one line at its natural width.
class ThemedLabel : public QLabel
{
    Q_OBJECT
public:
    ThemedLabel(const QString &text, const QFont &font, ChromeRole colour, bool wraps, QWidget *parent = nullptr);
    void setColourRole(ChromeRole colour);

    // QLabel's answer, kept for the last few widths asked: a layout asks the same widths again and
    // again while it settles, and each answer of QLabel lays the whole text out anew.
    int heightForWidth(int width) const override;

private:
    // What a height depends on besides the width; the kept heights go when any of it changes.
    struct Measure
    {
        QString text;
        QFont font;
        Qt::TextFormat format;
        Qt::Alignment alignment;
        bool wraps;
        int margin;
        int indent;
        QMargins contents;
        int dpi;
        bool operator==(const Measure &) const = default;
    };
    struct KeptHeight
    {
        int width;
        int height;
    };
    static constexpr std::size_t keptHeights = 4;

    void recolour();
    Measure measure() const;

    ChromeRole m_colour;
    mutable std::optional<Measure> m_measured;
    mutable std::vector<KeptHeight> m_heights;
};

// One line of text that is shortened with an ellipsis, at the end or in the middle, when too long.
// A text of more characters than any screen shows is measured and drawn only in the part that can
// show, with the ellipsis where the rest was left out.
class ElidedLabel : public QWidget
{
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const QFont &font, ChromeRole colour, Qt::TextElideMode mode,
                QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QString shownText() const;
    // The part of the text that is measured and elided: the whole text, unless it is longer than
    // any line can show.
    QString measuredText() const { return m_measured; }
    // The part of `text` that an elided line can show, with "…" where the rest is left out:
    // measuring a name or a title of megabytes would lay it out whole, only to drop all but its ends.
    static QString measuredPart(const QString &text, Qt::TextElideMode mode);
    // Outside text as a painted row shows and reads it in one line (a server's name, a language):
    // its measured part, with each direction control as a visible mark, so that it cannot show
    // other characters than those it holds. Text in UTF-8 is read only at the ends that can show.
    static QString shownLine(const QString &text, Qt::TextElideMode mode);
    static QString shownLine(std::string_view utf8, Qt::TextElideMode mode);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QString m_measured;
    ChromeRole m_colour;
    Qt::TextElideMode m_mode;
};
