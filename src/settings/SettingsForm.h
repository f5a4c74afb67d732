// The grouped form every settings pane is: sections of rows on rounded boxes, each with an optional
// header above and an explanation below, in a column that scrolls over the page's colour.
#pragma once

#include "ui/Theming.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// An on-off switch; the caller keeps what it stands for and sets it back through setChecked.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString &accessibleName, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {32, 18}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One section: the box of rows with hairlines between them.
class FormSection : public QWidget
{
    Q_OBJECT
public:
    explicit FormSection(QWidget *parent = nullptr);

    // Adds a row to the box; returns it for chaining.
    QWidget *addRow(QWidget *row);
    // A row of `title` at the leading side and `value` at the trailing side.
    QWidget *addValueRow(const QString &title, const QString &value);
    // A row of text that wraps; `colour` is its theme role.
    ThemedLabel *addTextRow(const QString &text, ChromeRole colour = &ChromeColors<QColor>::ink);
    // A switch row: the label, then the switch at the trailing side.
    ToggleSwitch *addSwitchRow(const QString &label);
    void setHeader(const QString &header);
    void setFooter(const QString &footer);
    QLabel *header() const { return m_header; }
    QLabel *footer() const { return m_footer; }
    QWidget *box() const { return m_box; }
    QList<QWidget *> rows() const { return m_rows; }

private:
    QLabel *m_header;
    QLabel *m_footer;
    QWidget *m_box;
    QVBoxLayout *m_rowsLayout;
    QList<QWidget *> m_rows;
};

// The form: sections one below the other, in a plain scroll area.
class SettingsForm : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsForm(QWidget *parent = nullptr);

    FormSection *addSection(const QString &header = {}, const QString &footer = {});
    // A widget outside any section, such as the sentence of a page that has nothing to show.
    void addLoose(QWidget *widget);
    // Removes every section and loose widget.
    void clear();
    QScrollArea *scrollArea() const { return m_scroll; }

private:
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column;
};

// Gives a field or a picker the current theme's colours, now and whenever the theme changes; `clear`
// leaves its ground to whatever lies behind it.
void themeControl(QWidget *control, bool clear = false);

// Text in the secondary style at 12 points that wraps: explanations and notes.
ThemedLabel *secondaryNote(const QString &text, QWidget *parent = nullptr);
// A row of widgets with the given stretch positions; nullptr in `widgets` stands for a flexible space.
QWidget *rowOf(std::initializer_list<QWidget *> widgets, QWidget *parent = nullptr);
