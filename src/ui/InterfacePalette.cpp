/*
 * Maps review categories to chip styles and restyles inline code, reading the shared theme at each
 * call. Styles are returned by value and formats are written into the document, so neither follows
 * a later theme change: the caller has to ask again or style again.
 */
#include "ui/InterfacePalette.h"

#include "ui/ThemeChoice.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

ChipStyle chipStyle(ChangeCategory category)
{
    const ChipStyles<QColor> &chips = ThemeChoice::shared().chrome().chips;
    switch (category) {
    case ChangeCategory::businessBehavior: return chips.business;
    case ChangeCategory::otherBehavior: return chips.other;
    case ChangeCategory::mechanicalOnly: return chips.mechanical;
    case ChangeCategory::mixed: return chips.mixed;
    case ChangeCategory::insufficientContext: return chips.context;
    }
    // Reached only by a value outside the enumeration, which gets the look of insufficient
    // context.
    return chips.context;
}

ChipStyle chipStyle(const DisplayCategory &display)
{
    const ChipStyles<QColor> &chips = ThemeChoice::shared().chrome().chips;
    // Each alternative of the variant gives its own style; what is not named in a branch falls to
    // the last one and gets the style for none.
    return std::visit(
        [&](const auto &value) -> ChipStyle {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, DisplayCategory::Category>) {
                return chipStyle(value.category);
            } else if constexpr (std::is_same_v<T, DisplayCategory::Corrected>) {
                // A copy of the plain category's style, so setting the dash leaves the theme's own
                // entry alone.
                ChipStyle style = chipStyle(value.category);
                style.dashed = true;
                return style;
            } else if constexpr (std::is_same_v<T, DisplayCategory::Uncertain>) {
                return chips.uncertain;
            } else {
                return chips.none;
            }
        },
        display.value);
}

void styleInlineCode(QTextDocument &document, const QFont &font)
{
    struct Run
    {
        int start;
        int length;
    };
    // Collected first and styled afterwards, so styling never disturbs the walk.
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().fontFixedPitch())
                runs.push_back({fragment.position(), fragment.length()});
        }
    }
    QTextCharFormat code;
    // Takes over only the properties set explicitly on the font, so that merging does not reset
    // the others, such as bold or italic, to defaults.
    code.setFont(font, QTextCharFormat::FontPropertiesSpecifiedOnly);
    code.setFontFamilies({font.family()});
    // Keeps the runs recognisable by the test above when the document is styled again.
    code.setFontFixedPitch(true);
    code.setBackground(ThemeChoice::shared().chrome().strip);
    for (const Run &run : runs) {
        QTextCursor cursor(&document);
        cursor.setPosition(run.start);
        // Positions count from the start of the document, and formatting moves no text, so the
        // collected ones stay valid: start 12 and length 5 select 12 to 17.
        cursor.setPosition(run.start + run.length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(code);
    }
}
