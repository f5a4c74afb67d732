// Shared containers and small text pieces: tinted notice boxes, bordered panels, the sheet frame,
// note paragraphs, chips and section labels.
#pragma once

#include "review/model/ReviewModel.h"
#include "ui/ThemeChoice.h"
#include "ui/Theming.h"

#include <QMargins>
#include <QWidget>

#include <functional>

class QLayout;
class QPainter;
class QRectF;

// Deletes every item of `layout`, with the widgets and inner layouts it holds.
void clearLayout(QLayout *layout);

// A tinted notice around `content`, set 8 in from its container's sides and 6 below what is above.
class ToneBox : public QWidget
{
    Q_OBJECT
public:
    ToneBox(Tone tone, QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tone m_tone;
};

// A bordered panel on the surface colour, taking the width it is offered.
class PanelBox : public QWidget
{
    Q_OBJECT
public:
    PanelBox(const QMargins &insets, QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The frame of a modal sheet: a fixed width, padded content, the surface colour behind it all.
class SheetFrame : public QWidget
{
    Q_OBJECT
public:
    SheetFrame(int width, QWidget *content, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A tinted paragraph of explanation that grows to show every line.
class NoteBox : public QWidget
{
    Q_OBJECT
public:
    explicit NoteBox(const QString &text, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A full-width message on the note colour, or on the danger colour when it reports a failure.
class MessageBanner : public QWidget
{
    Q_OBJECT
public:
    MessageBanner(const QString &text, bool isError, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_error;
};

// The font of a chip's text, and the chip drawn into `rect` (19 high, its text's width and 12) by
// views that paint their rows themselves.
QFont chipFont(bool uppercase);
void paintChip(QPainter &painter, const QRectF &rect, const QString &shownText, const QFont &font,
               const ChipStyle &look);

// A small tag. Its style is read from the current theme each time it is drawn.
class Chip : public QWidget
{
    Q_OBJECT
public:
    Chip(const QString &text, std::function<ChipStyle()> style, bool uppercase, QWidget *parent = nullptr);
    QString shownText() const;
    ChipStyle style() const { return m_style(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    std::function<ChipStyle()> m_style;
    bool m_uppercase;
};

// The chip of a review block's display category.
class CategoryChip : public Chip
{
    Q_OBJECT
public:
    CategoryChip(const DisplayCategory &display, const std::optional<QString> &help, QWidget *parent = nullptr);
};

// The small upper-case heading above a group of rows.
class SectionLabel : public ThemedLabel
{
    Q_OBJECT
public:
    explicit SectionLabel(const QString &text, QWidget *parent = nullptr);
};
