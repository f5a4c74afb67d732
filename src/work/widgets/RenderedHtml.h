// Ticket descriptions and comment bodies arrive from the tracker as HTML. They are shown as text
// with only bold, italic, code and https links kept: images, colours, sizes, layout and every other
// link are dropped. The HTML is read by a QTextDocument that fetches nothing: an image, a
// background or a style sheet named by the tracker's HTML is never opened, not even a local file.
// Conversions are kept for the whole run (at most 256), so a ticket shown again shows at once.
#pragma once

#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

// One stretch of converted text with the same emphasis and link.
struct HtmlRun
{
    enum Emphasis : int { plain = 0, emphasized = 1, strong = 2, code = 4 };

    QString text;
    int emphasis = plain;
    // Empty, or an https address with a host.
    QUrl link;
    bool operator==(const HtmlRun &) const = default;
};

struct RenderedText
{
    std::vector<HtmlRun> runs;
    QString plainText() const;
    bool operator==(const RenderedText &) const = default;
};

// A document that answers every request for a resource with nothing, and notes what was asked.
class RefusingDocument : public QTextDocument
{
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;
    const QList<QUrl> &refused() const { return m_refused; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QList<QUrl> m_refused;
};

namespace RenderedHtml {

inline constexpr int cacheLimit = 256;

// Converts afresh, without the cache; `refused` receives the resources the HTML asked for.
RenderedText convert(const QString &html, QList<QUrl> *refused = nullptr);
// The conversion of `html` from the cache, converting and keeping it when it is not there. A full
// cache is emptied whole before a new conversion is kept. Main thread only.
const RenderedText &render(const QString &html);
const RenderedText *cached(const QString &html);
qsizetype cacheSize();
// How many conversions `render` has made in this run.
quint64 conversionCount();
// Tests start from an empty cache.
void clearCache();

} // namespace RenderedHtml

// Converted text on screen: 14-point text on 22-point lines that wraps to the width it is given and
// always shows in full. It can be selected with the mouse and copied; a click on a link opens it in
// the browser. Only the lines in view are painted.
class RenderedHtmlView : public QWidget
{
    Q_OBJECT
public:
    explicit RenderedHtmlView(const QString &html, QWidget *parent = nullptr);
    ~RenderedHtmlView() override;

    // Shows the cached conversion of `html` at once; otherwise keeps what it shows until the
    // conversion, made once the view is on screen, is done.
    void setHtml(const QString &html);
    const QString &html() const { return m_html; }
    const RenderedText &shown() const { return m_shown; }
    QString selectedText() const;
    // The link under a point, or an empty address.
    QUrl linkAt(QPoint point) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // A piece of the text: whole paragraphs, laid out on its own when it is on screen.
    struct Chunk
    {
        std::vector<HtmlRun> runs;
        // Where the piece starts in the whole text, and its length; a line break joins two pieces.
        int start = 0;
        int length = 0;
        // Each paragraph's width on one line, for the estimate of an unseen piece's height.
        std::vector<qreal> paragraphWidths;
        std::unique_ptr<QTextDocument> document;
        int laidWidth = -1;
        int height = 0;
    };

    void startConversion();
    void present(const RenderedText &text);
    void split();
    QTextDocument &documentOf(Chunk &chunk) const;
    int chunkHeight(const Chunk &chunk, int width) const;
    void layOut(Chunk &chunk, int width) const;
    int chunkAt(int y) const;
    int chunkTop(int index) const;
    int positionAt(QPoint point) const;
    void copy() const;

    QString m_html;
    RenderedText m_shown;
    QString m_plain;
    bool m_pending = false;
    quint64 m_generation = 0;
    mutable std::vector<Chunk> m_chunks;
    int m_anchor = 0;
    int m_position = 0;
    bool m_selecting = false;
    QPoint m_pressPoint;
};
