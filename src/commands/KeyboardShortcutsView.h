// The "Keyboard Shortcuts" window's content: the keys of the main window and what each does.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;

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

    // The list at its full height; it scrolls when the screen is shorter.
    QWidget *content() const { return m_content; }
    QScrollArea *scroller() const { return m_scroller; }

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Takes the size of the content, no taller than the screen the window is on.
    void fitToScreen();

    QWidget *m_content;
    QScrollArea *m_scroller;
};
