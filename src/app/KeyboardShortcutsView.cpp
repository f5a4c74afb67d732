/*
 * Builds a fixed-width sheet that lists keyboard shortcuts beside what they do, with a note
 * underneath. defaultShortcutRows supplies the rows as finished text, and the view lays out
 * whatever rows it is given, so another list can be shown without changing the view.
 */
#include "app/KeyboardShortcutsView.h"

#include "ui/MireloFont.h"
#include "ui/PlainLabel.h"
#include "ui/Theming.h"

#include <QGridLayout>
#include <QKeySequence>
#include <QVBoxLayout>

namespace {

// Native text follows the platform's own way of writing keys, such as Ctrl+K, so it suits display
// and not storage.
QString keys(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::NativeText);
}

// Joins two alternatives in the order given, which has to match the wording of the row: for "Next
// or previous" the key for next comes first.
QString either(QKeyCombination first, QKeyCombination second)
{
    return keys(first) + QStringLiteral(" / ") + keys(second);
}

} // namespace

// The rows are text only and bind no key, so a row stays as it is when a binding changes elsewhere
// and has to be edited along with it. Their order here is their order on the sheet.
QList<ShortcutRow> defaultShortcutRows()
{
    // Modifiers shared by several rows; combining one with a key gives the QKeyCombination that
    // keys and either take.
    constexpr Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    constexpr Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    constexpr Qt::KeyboardModifiers ctrlMeta = Qt::ControlModifier | Qt::MetaModifier;
    // Shift is used here as a key of its own, not as a modifier, because the first row shows it
    // pressed twice.
    const QString shift = QKeySequence(Qt::Key_Shift).toString(QKeySequence::NativeText);
    return {
        {shift + QLatin1Char(' ') + shift + QStringLiteral(" or ") + keys(Qt::ControlModifier | Qt::Key_K),
         QStringLiteral("Search Everywhere")},
        {either(QKeyCombination(Qt::Key_Tab), Qt::ShiftModifier | Qt::Key_Tab),
         QStringLiteral("Next or previous scope of Search Everywhere")},
        {keys(ctrlShift | Qt::Key_A), QStringLiteral("Find an action")},
        {either(ctrlShift | Qt::Key_O, ctrlShift | Qt::Key_T), QStringLiteral("Go to a file or a ticket")},
        {keys(ctrlMeta | Qt::Key_S), QStringLiteral("Show or hide the panel")},
        {QStringLiteral("J / K"), QStringLiteral("Next or previous block")},
        {either(ctrlMeta | Qt::Key_Down, ctrlMeta | Qt::Key_Up), QStringLiteral("Next or previous block, from the menu")},
        {either(ctrlAlt | Qt::Key_Down, ctrlAlt | Qt::Key_Up), QStringLiteral("Next or previous file")},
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
{
    setObjectName(QStringLiteral("keyboard-shortcuts"));
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    // Only the width is fixed; the height is left to the layout, since it depends on the number of
    // rows and on how their descriptions wrap.
    setFixedWidth(contentWidth);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    // The grid and its labels start without a parent. Adding the grid to the column, which is
    // installed on this widget, makes the widget their owner.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(7);
    const QFont keyFont = MireloFont::mono(12);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QLabel *keyText = plainLabel(rows[i].keys);
        keyText->setFont(keyFont);
        QLabel *description = plainLabel(rows[i].description);
        description->setFont(MireloFont::regular13());
        // A long description takes more lines instead of asking for more than the fixed width.
        description->setWordWrap(true);
        // The keys line up at their right edge.
        grid->addWidget(keyText, int(i), 0, Qt::AlignRight | Qt::AlignBaseline);
        // Both cells align on the baseline, so the monospaced keys and the regular text sit level
        // although their fonts differ.
        grid->addWidget(description, int(i), 1, Qt::AlignLeft | Qt::AlignBaseline);
    }
    // The spare width goes to the descriptions, and the key column stays as wide as its longest
    // entry.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addWidget(new ThemedLabel(QString::fromUtf8(note), MireloFont::regular12(), &ChromeColors<QColor>::muted,
                                      true));
}

#include "moc_KeyboardShortcutsView.cpp"
