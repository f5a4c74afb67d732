/*
 * Lays out the shortcut rows as a two-column grid inside a scroll area, and sizes the window so
 * that the whole list shows where the screen has room for it. The constructor builds the grid and
 * the note beneath it, then calls fitToScreen, which showEvent calls again because the window may
 * by then be on another screen. The width does not depend on the text: the content is contentWidth
 * wide, and only a scroll bar adds to that.
 */
#include "commands/KeyboardShortcutsView.h"

#include "ui/KeyText.h"
#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString keys(QKeyCombination combination)
{
    return keyText(QKeySequence(combination));
}

// The spaces around the slash are where the constructor lets a pair too long for its column wrap.
QString either(QKeyCombination first, QKeyCombination second)
{
    return keys(first) + QStringLiteral(" / ") + keys(second);
}

} // namespace

// Written by hand rather than read from the actions, so a shortcut changed in MireloCommands has
// to be changed here too. Search Everywhere is the exception: its row and its action share
// searchEverywhereKeys. The order here is the order on screen.
QList<ShortcutRow> defaultShortcutRows()
{
    constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    constexpr Qt::KeyboardModifiers ctrlMeta = Qt::ControlModifier | Qt::MetaModifier;
    return {
        {doubleShiftText() + QStringLiteral(" or ") + keys(searchEverywhereKeys),
         QStringLiteral("Search Everywhere")},
        {either(QKeyCombination(Qt::Key_Tab), Qt::ShiftModifier | Qt::Key_Tab),
         QStringLiteral("Next or previous scope of Search Everywhere")},
        {keys(ctrlShift | Qt::Key_A), QStringLiteral("Find an action")},
        {either(ctrlShift | Qt::Key_O, ctrlShift | Qt::Key_T), QStringLiteral("Go to a file or a ticket")},
        {keys(ctrlMeta | Qt::Key_S), QStringLiteral("Show or hide the panel")},
        {QStringLiteral("J / K"), QStringLiteral("Next or previous block")},
        {either(QKeyCombination(Qt::Key_F7), Qt::ShiftModifier | Qt::Key_F7),
         QStringLiteral("Next or previous block, from the menu")},
        {either(Qt::AltModifier | Qt::Key_Down, Qt::AltModifier | Qt::Key_Up), QStringLiteral("Next or previous file")},
        {QStringLiteral("E"), QStringLiteral("Expand or collapse the block")},
        {QStringLiteral("V"), QStringLiteral("Keep the block visible, or release it")},
        {QStringLiteral("R"), QStringLiteral("Mark the file as read, or unread")},
        {keys(Qt::ControlModifier | Qt::Key_I), QStringLiteral("Classification details")},
        {QStringLiteral("F"), QStringLiteral("Switch between Focused and Full Diff")},
        {either(Qt::ControlModifier | Qt::Key_1, Qt::ControlModifier | Qt::Key_2), QStringLiteral("Focused or Full Diff")},
        {either(ctrlAlt | Qt::Key_1, ctrlAlt | Qt::Key_2), QStringLiteral("Unified or side by side")},
        {keys(ctrlShift | Qt::Key_E), QStringLiteral("Expand every collapsed block, or collapse them again")},
        {keys(ctrlShift | Qt::Key_R), QStringLiteral("Analyze the new revision")},
        {keys(ctrlAlt | Qt::Key_I), QStringLiteral("Show or hide the inspector")},
        {keys(QKeyCombination(Qt::Key_Escape)), QStringLiteral("Close the inspector or the sheet")},
        {QStringLiteral("?"), QStringLiteral("This list")},
    };
}

KeyboardShortcutsView::KeyboardShortcutsView(QList<ShortcutRow> rows, QWidget *parent)
    : QWidget(parent)
    , m_content(new QWidget)
    , m_scroller(new QScrollArea(this))
{
    setObjectName(QStringLiteral("keyboard-shortcuts"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto *shell = new QVBoxLayout(this);
    shell->setContentsMargins(0, 0, 0, 0);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroller->setWidget(m_content);
    // The window's own ground shows through, in every theme.
    m_scroller->setAutoFillBackground(false);
    m_scroller->viewport()->setAutoFillBackground(false);
    // setWidget turns this on for the widget it is given, so it has to be turned off after that
    // call, not before.
    m_content->setAutoFillBackground(false);
    shell->addWidget(m_scroller);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(7);
    const QFont keyFont = MireloFont::mono(12);
    const QFont descriptionFont = MireloFont::regular13();
    // Each row's two texts sit on one baseline: the smaller face starts lower by the difference of
    // the ascents. Top alignment, not the grid's baseline alignment, lets a description wrap within
    // its column instead of being cut at the width of its first line.
    const int lift = QFontMetrics(descriptionFont).ascent() - QFontMetrics(keyFont).ascent();
    // Three fifths of what the margins and the column gap leave: 440 - 44 - 18 is 378, and 378 * 3
    // / 5 is 226 in whole pixels, so a description keeps at least 152. The 22 and the 18 repeat
    // the margins and the spacing set above and must change with them.
    const int widestKeys = (contentWidth - 2 * 22 - 18) * 3 / 5;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QLabel *keyText = plainLabel(rows[i].keys);
        keyText->setFont(keyFont);
        keyText->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // A pair of keys too long for its column breaks after its "/" rather than leave its
        // description no room.
        if (QFontMetrics(keyFont).horizontalAdvance(rows[i].keys) > widestKeys) {
            keyText->setWordWrap(true);
            keyText->setFixedWidth(widestKeys);
        }
        // With ascents of 13 for the description and 11 for the keys, lift is 2 and the keys move
        // down by 2; were lift negative, the description would move down instead.
        keyText->setContentsMargins(0, std::max(lift, 0), 0, 0);
        QLabel *description = plainLabel(rows[i].description);
        description->setFont(descriptionFont);
        description->setWordWrap(true);
        description->setContentsMargins(0, std::max(-lift, 0), 0, 0);
        // The keys line up at their right edge.
        grid->addWidget(keyText, int(i), 0, Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(description, int(i), 1, Qt::AlignTop);
    }
    grid->setColumnStretch(1, 1);
    // Joining the column's layout is also what makes the rows' labels children of m_content.
    column->addLayout(grid);
    column->addWidget(new ThemedLabel(QString::fromUtf8(note), MireloFont::regular12(), &ChromeColors<QColor>::muted,
                                      true));
    column->addStretch(1);
    fitToScreen();
}

// With 900 pixels available, room is 852: a list 700 high gives a window of 440 by 700 without a
// bar, and one 1000 high gives a window 852 high, widened by the bar so that the bar covers none
// of the content. With no screen at all, room equals full and nothing scrolls.
void KeyboardShortcutsView::fitToScreen()
{
    // Wrapped descriptions make the list's height depend on its width, which is fixed.
    m_content->setFixedWidth(contentWidth);
    // The height below comes from the layout, so its pending changes are applied first.
    m_content->layout()->activate();
    const int full = m_content->heightForWidth(contentWidth);
    m_content->setFixedHeight(full);
    const QScreen *shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    // The window's frame and the desktop's panels take some of the screen's height.
    const int room = shownOn ? shownOn->availableGeometry().height() - 48 : full;
    const bool scrolls = full > room;
    m_scroller->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const int bar = scrolls ? m_scroller->verticalScrollBar()->sizeHint().width() : 0;
    setFixedSize(contentWidth + bar, std::min(full, room));
}

void KeyboardShortcutsView::showEvent(QShowEvent *event)
{
    fitToScreen();
    QWidget::showEvent(event);
}

void KeyboardShortcutsView::keyPressEvent(QKeyEvent *event)
{
    // As a dialog does: the list has nothing to confirm, so Escape closes it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        close();
    else
        QWidget::keyPressEvent(event);
}

#include "moc_KeyboardShortcutsView.cpp"
