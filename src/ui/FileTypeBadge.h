// The coloured tag before a file's name, and the thin progress bar.
#pragma once

#include "ui/Theming.h"

#include <QWidget>

#include <optional>

class QVariantAnimation;

struct FileTypeStyle
{
    QString label;
    quint32 color;
    bool darkText;
    bool operator==(const FileTypeStyle &) const = default;
};

// The tag of a lower-case extension without its dot; none when the kind has no tag.
std::optional<FileTypeStyle> fileTypeStyle(const QString &extension);
// The part of the path's last component after its last dot, lower-cased; empty when there is none.
QString pathExtension(const QString &path);

// The tag's colours are the same in every theme; only the document symbol takes a theme colour.
class FileTypeBadge : public QWidget
{
    Q_OBJECT
public:
    explicit FileTypeBadge(const QString &path, QWidget *parent = nullptr);
    std::optional<FileTypeStyle> style() const { return m_style; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<FileTypeStyle> m_style;
};

// The fill's width for `value` of `total` in `available` points, kept within the track.
qreal progressFillWidth(qint64 value, qint64 total, qreal available);

// A thin track with a fill in proportion to value of total; a change of value while shown animates.
// Its width is the layout's, or the caller's fixed width.
class ProgressBar : public QWidget
{
    Q_OBJECT
public:
    struct Look
    {
        ChromeRole track = &ChromeColors<QColor>::hairlineSoft;
        ChromeRole fill = &ChromeColors<QColor>::primary;
        int height = 4;
        // Round ends; square ones otherwise.
        bool capsule = true;
    };

    explicit ProgressBar(QWidget *parent = nullptr);
    explicit ProgressBar(Look look, QWidget *parent = nullptr);
    void setProgress(qint64 value, qint64 total);
    // The fill as drawn now, between the old and the new width while a change animates.
    qreal shownFillWidth() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal fraction() const;

    Look m_look;
    qint64 m_value = 0;
    qint64 m_total = 0;
    QVariantAnimation *m_animation;
};
