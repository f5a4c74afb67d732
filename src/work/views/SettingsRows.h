// The rows of the work settings form: a title at the leading side and a control at the trailing
// side. `MultiPicker` chooses any number of values through a menu of tickable items, `ChoiceRow`
// one value through the searchable choice popover. Neither knows the work store: each shows what it
// is given and asks for a whole new selection through its signal.
#pragma once

#include "ui/Choice.h"

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class ChoiceButton;
class QLabel;
class QMenu;
class ThemedLabel;

struct PickerOption
{
    QString id;
    QString name;
    bool operator==(const PickerOption &) const = default;
};

namespace MultiPickerRules {

// "Any", the one option's name ("1 chosen" when the options no longer hold it), or "<n> chosen".
QString summary(const std::vector<PickerOption> &options, const QStringList &selection);
// Ticking appends the id; unticking removes every entry equal to it and keeps the others in order.
QStringList ticked(QStringList selection, const QString &id);
QStringList unticked(QStringList selection, const QString &id);

} // namespace MultiPickerRules

// The trailing control of a form row: its text, a dimmer detail and an up-down chevron, drawn
// without button chrome; the whole padded rectangle takes the click.
class RowChooser : public QAbstractButton
{
    Q_OBJECT
public:
    explicit RowChooser(QWidget *parent = nullptr);
    void setLabel(QString value, std::optional<QString> detail);
    const std::optional<QString> &detail() const { return m_detail; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::optional<QString> m_detail;
    bool m_hovering = false;
};

class MultiPicker : public QWidget
{
    Q_OBJECT
public:
    MultiPicker(const QString &title, QWidget *parent = nullptr);

    void setOptions(std::vector<PickerOption> options);
    void setSelection(QStringList selection);
    const QStringList &selection() const { return m_selection; }
    QString summary() const;
    // Built afresh each time it opens, so its ticks are those of the selection at that moment.
    QMenu *menu() const { return m_menu; }
    RowChooser *button() const { return m_button; }

signals:
    // The whole new list, once per change; the caller stores it and sets it back.
    void selectionRequested(const QStringList &selection);

protected:
    void changeEvent(QEvent *event) override;

private:
    void fillMenu();

    std::vector<PickerOption> m_options;
    QStringList m_selection;
    ThemedLabel *m_title;
    RowChooser *m_button;
    QMenu *m_menu;
};

class ChoiceRow : public QWidget
{
    Q_OBJECT
public:
    ChoiceRow(const QString &title, const QString &prompt, QWidget *parent = nullptr);

    // `value` and `detail` are the caller's: the row does not look them up among the choices.
    void show(QList<Choice> choices, qint64 selection, const QString &value, std::optional<QString> detail);
    RowChooser *button() const { return m_button; }
    ChoiceButton *chooser() const { return m_choice; }

signals:
    void selectionRequested(qint64 id);

private:
    RowChooser *m_button;
    ChoiceButton *m_choice;
};

// A row of the form: `title` at the leading side and `control` at the trailing side.
QWidget *formRow(const QString &title, QWidget *control, QWidget *parent = nullptr);
