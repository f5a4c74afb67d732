// Outside text of any size (a tool's draft, a command, an agent's failure): a preview of its first
// lines that lays out at once, and, on demand, the whole text in a read-only plain-text view that
// lays out only the lines scrolled into sight. A word-wrapped label over megabytes would hold the
// main thread for seconds.
#pragma once

#include "ui/Theming.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;

class BoundedText : public QWidget
{
    Q_OBJECT
public:
    struct Limits {
        // Lines of the preview, counted at line feeds.
        int lines = 8;
        // Characters of the preview in all; the line that reaches them is cut there.
        int characters = 2000;
    };

    BoundedText(QString text, const QFont &font, ChromeRole colour, Limits limits, QWidget *parent = nullptr);

    // The first lines of `text` within `limits`, with "…" where a line was cut; none when the whole
    // text is within them.
    static std::optional<QString> preview(QStringView text, Limits limits);
    // What the preview leaves out: "4.2 MB in 12,345 lines".
    static QString sizeText(QStringView text);

    // The preview, or the whole text while it is within the limits.
    QLabel *label() const { return m_label; }
    // The whole text, once shown; a second call keeps the view. A line longer than 10,000
    // characters shows broken into lines of that length.
    void showAll();
    // The height the whole text may take before it scrolls.
    void setWholeHeight(int height) { m_wholeHeight = height; }

private:
    QString m_text;
    QFont m_font;
    ChromeRole m_colour;
    QLabel *m_label;
    QWidget *m_more = nullptr;
    QPlainTextEdit *m_whole = nullptr;
    bool m_cut = false;
    int m_wholeHeight = 320;
};
