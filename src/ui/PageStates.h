// Every page's furniture: the header bar and the empty, error and loading boxes.
#pragma once

#include "ui/Buttons.h"

#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;

// A 38-point bar: the title (shortened when too long), an optional subtitle, the accessory at the end.
class IslandHeader : public QWidget
{
    Q_OBJECT
public:
    IslandHeader(const QString &title, const std::optional<QString> &subtitle = std::nullopt,
                 QWidget *accessory = nullptr, QWidget *parent = nullptr);
};

// What a page shows when it has nothing to list: at most 560 wide, on a bordered panel.
class EmptyStateView : public QWidget
{
    Q_OBJECT
public:
    EmptyStateView(const QString &title, const std::optional<QString> &message = std::nullopt,
                   QList<QWidget *> actions = {}, QWidget *parent = nullptr);

    // Pages centre the box in a column, which gives it its preferred width and asks its height for the
    // column's width: it prefers its widest and measures its wrapped text at the width it will really have.
    // The box has no layout of its own, since a layout would answer the column's question for the column's
    // width and not for the box's.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    QWidget *m_panel;
};

// What a page shows when loading failed, with one action button. Like the empty box it prefers its
// widest and measures its wrapped detail at the width it will really have.
class ErrorBanner : public QWidget
{
    Q_OBJECT
public:
    ErrorBanner(const QString &title, const QString &detail, const QString &actionTitle, std::function<void()> action,
                QWidget *parent = nullptr);
    StyledButton *actionButton() const { return m_button; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StyledButton *m_button;
};

// Still bars, one per width fraction, in a bordered box while a page loads.
class LoadingPlaceholder : public QWidget
{
    Q_OBJECT
public:
    explicit LoadingPlaceholder(QList<qreal> widths = {0.62, 0.88, 0.4}, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // The bar of row `index` in widget coordinates.
    QRectF barRect(int index) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<qreal> m_widths;
};

// The three state boxes are never wider than this.
inline constexpr int kStateBoxMaxWidth = 560;

// A page's room with `box`, one of the state boxes, in its middle, `inset` in from every side. The box
// takes the room's width up to its own greatest, and is centred by that bound, not by an alignment: an
// aligned box is given its preferred width while the column measures its height at the column's width,
// which cuts wrapped text.
QWidget *centredStateBox(QWidget *box, int inset = 24);
