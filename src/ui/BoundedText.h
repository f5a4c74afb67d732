// Outside text of any size (a tool's draft, a command, an agent's answer or failure): a preview of
// its first lines that lays out at once, and, on demand, the whole text in a read-only plain-text
// view that lays out only the lines scrolled into sight. A word-wrapped label over megabytes would
// hold the main thread for seconds.
#pragma once

#include "ui/Theming.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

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

    // What a view lays out as it is; a text past either limit shows as its preview.
    static constexpr Limits laidOutWhole{.lines = 200, .characters = 16000};
    // The preview of a long text where a view has room for more than a few lines.
    static constexpr Limits longPreview{.lines = 20, .characters = 4000};

    enum class Preview {
        // The label shows the preview, or the whole text while it is within `laidOutWhole`.
        label,
        // The view around draws the preview itself, as the transcript paints its rows: this shows only
        // the size line with "Show All", and then the whole text.
        drawnAround,
    };

    // A text within `whole` shows whole; a longer one shows its preview within `limits`.
    BoundedText(QString text, const QFont &font, ChromeRole colour, Limits limits, Preview preview = Preview::label,
                Limits whole = laidOutWhole, QWidget *parent = nullptr);

    // The first lines of `text` within `limits`, with "…" where a line was cut; none when the whole
    // text is within them.
    static std::optional<QString> preview(QStringView text, Limits limits);
    // Whether a view that lays out texts within `whole` shows `text` as its preview.
    static bool isLong(QStringView text, Limits whole = laidOutWhole);
    // For outside text that is set once: a word-wrapped plain-text label while the text is within
    // `laidOutWhole`, and a BoundedText with its preview within `longPreview` past that.
    static QWidget *wrapped(const QString &text, const QFont &font, ChromeRole colour, QWidget *parent = nullptr);
    // What `wrapped` shows of `text`, for the name a screen reader gives the view around it.
    static QString shownOf(const QString &text);
    // "312 bytes", "48 KB", "4.2 MB": the size a preview leaves out.
    static QString byteSize(qint64 bytes);

    // A new text. One that extends the text before, as an answer streaming in does, keeps the
    // preview as it was laid out: only the size line follows, and the whole text, once shown, takes
    // in the new end.
    void setText(QString text);

    // The preview, or the whole text while it is within `whole`; none when the view around draws
    // the preview.
    QLabel *label() const { return m_label; }
    // The whole text, once shown; a second call keeps the view. A line longer than 10,000
    // characters shows broken into lines of that length.
    void showAll();
    bool showsAll() const { return m_whole; }
    // The height the whole text may take before it scrolls.
    void setWholeHeight(int height) { m_wholeHeight = height; }

Q_SIGNALS:
    // The whole text took the place of the preview.
    void wholeShown();

private:
    // How far the size line has counted the text: a text that grows is counted only in its new end.
    struct Counted {
        qsizetype characters = 0;
        qsizetype bytes = 0;
        qsizetype lineFeeds = 0;
    };

    // What the preview leaves out: "4.2 MB in 12,345 lines".
    static QString sizeText(qsizetype bytes, qsizetype lineFeeds, bool endsInLineFeed);
    void countTheRest();
    void appendToWhole(QStringView end);

    QString m_text;
    Counted m_counted;
    QFont m_font;
    ChromeRole m_colour;
    Limits m_limits;
    Limits m_wholeLimits;
    QVBoxLayout *m_column;
    QLabel *m_label = nullptr;
    QWidget *m_more;
    QLabel *m_size;
    QPlainTextEdit *m_whole = nullptr;
    bool m_cut = false;
    int m_wholeHeight = 320;
};
