// Small shared controls: a segmented picker, a row of toolbar buttons, a compact toggle-like
// button, a filled badge, the clear button of a search field and a list line led by an em dash.
#pragma once

#include "ui/Buttons.h"

#include <QVariant>
#include <QWidget>

class QHBoxLayout;

struct SegmentOption
{
    QVariant value;
    QString label;
    // A symbol shown in place of the label; the label stays its tooltip and accessible name.
    QString symbol;
};

// A segmented picker on a rounded track. The selection belongs to the caller: the picker shows
// `selection()` and asks for a change through `selectionRequested`, which also sets it.
class CapsuleSegments : public QWidget
{
    Q_OBJECT
public:
    CapsuleSegments(const QString &title, QList<SegmentOption> options, QWidget *parent = nullptr);

    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant &value);
    QList<QAbstractButton *> segments() const { return m_segments; }

Q_SIGNALS:
    void selectionChanged(const QVariant &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<SegmentOption> m_options;
    QList<QAbstractButton *> m_segments;
    QVariant m_selection;
};

// A row of toolbar buttons, 2 apart, each at height 26.
class CapsuleGroup : public QWidget
{
    Q_OBJECT
public:
    explicit CapsuleGroup(QWidget *parent = nullptr);
    StyledButton *addButton(const QString &text, const QString &symbol = {});

private:
    QHBoxLayout *m_layout;
};

// A compact button showing an on or off state that the caller keeps.
class InlineButton : public QAbstractButton
{
    Q_OBJECT
public:
    InlineButton(const QString &title, const QString &symbol = {}, QWidget *parent = nullptr);
    bool isOn() const { return m_on; }
    void setOn(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    bool m_on = false;
};

// The round cross inside a search field that empties it: a `side` square holding the symbol at
// `symbolSize`, in the faint colour, never taking the focus from the field.
class ClearTextButton : public QAbstractButton
{
    Q_OBJECT
public:
    ClearTextButton(int side, qreal symbolSize, const QString &toolTip, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_symbolSize;
};

// A short filled badge of text in the accent colour; grows with its text, never truncates.
class ActionBadge : public QWidget
{
    Q_OBJECT
public:
    explicit ActionBadge(const QString &text, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

// One line of a list, led by an em dash; long text wraps under itself, not under the dash.
class DashLine : public QWidget
{
    Q_OBJECT
public:
    explicit DashLine(const QString &text, QWidget *parent = nullptr);
};
