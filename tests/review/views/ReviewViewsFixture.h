// The views of an open review in front of the fake server, drawn in a theme of the test's own.
#pragma once

#include "review/ReviewSessionFixture.h"
#include "support/Pictures.h"
#include "ui/ThemeChoice.h"

#include <QApplication>
#include <QKeyEvent>

class ReviewViewsFixture : public ReviewSessionFixture
{
protected:
    ReviewViewsFixture() { ThemeChoice::install(&theme); }
    ~ReviewViewsFixture() override { ThemeChoice::install(nullptr); }

    // Lets the layouts settle first, as they would on screen.
    static void picture(QWidget *widget, const QString &name)
    {
        QCoreApplication::processEvents();
        savePicture(widget, name);
    }

    ThemeChoice theme{&defaults};
};

using K = DiffLineKind;

// A block of `lines` numbered from `first` on both sides, as git would number them.
inline Block codeBlock(const QString &path, int index, QList<std::pair<DiffLineKind, QString>> lines, int first = 1)
{
    Block block;
    block.id = path + QLatin1Char('#') + QString::number(index);
    block.hunkHeader = QStringLiteral("@@ -%1 +%1 @@").arg(first);
    block.label = QStringLiteral("Change %1 of %2").arg(index).arg(path);
    int oldNumber = first;
    int newNumber = first;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto &[kind, text] = lines[i];
        DiffLine line{int(i), kind, std::nullopt, std::nullopt, text};
        if (kind != DiffLineKind::added)
            line.oldNumber = oldNumber++;
        if (kind != DiffLineKind::removed)
            line.newNumber = newNumber++;
        block.lines.append(line);
    }
    return block;
}

inline Block mechanical(Block block)
{
    block.judgment = Judgment{ChangeCategory::mechanicalOnly, 0.93, Confidence::high, 0.97, false,
                              QStringLiteral("m-1"), QStringLiteral("q-2")};
    return block;
}

inline FileChange fileOf(const QString &path, QList<Block> blocks)
{
    FileChange file;
    file.path = path;
    file.language = languageForPath(path);
    file.blocks = std::move(blocks);
    for (const Block &block : file.blocks) {
        for (const DiffLine &line : block.lines) {
            file.additions += line.kind == DiffLineKind::added ? 1 : 0;
            file.deletions += line.kind == DiffLineKind::removed ? 1 : 0;
        }
    }
    return file;
}

// Sends one key press to `widget` and tells whether it was taken.
inline bool press(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QString text = {})
{
    if (text.isEmpty() && key >= Qt::Key_A && key <= Qt::Key_Z)
        text = QChar(QLatin1Char(char('a' + (key - Qt::Key_A))));
    if (modifiers & Qt::ShiftModifier)
        text = text.toUpper();
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    event.setAccepted(false);
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}
