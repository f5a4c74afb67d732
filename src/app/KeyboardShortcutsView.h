// The "Keyboard Shortcuts" window's content: the keys of the main window and what each does.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

struct ShortcutRow {
    QString keys;
    QString description;
};

// The keys as this desktop writes them: Ctrl where a Mac has Command, Alt for Option and Meta for Control.
QList<ShortcutRow> defaultShortcutRows();

class KeyboardShortcutsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 440;
    static constexpr auto note = "A single key acts only while the diff has focus, never in a text field.";

    explicit KeyboardShortcutsView(QList<ShortcutRow> rows = defaultShortcutRows(), QWidget *parent = nullptr);
};
