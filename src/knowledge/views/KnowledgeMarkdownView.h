// Draws one parsed knowledge page as a column of blocks: headings, paragraphs, code, tables and
// rules, each with its list marker, quote bar and indentation, and the images the page embeds. The
// text is laid out from the parsed model by code; no outside markup is ever handed to a renderer.
// Every link the user follows leaves as `linkActivated`: the page view decides what it may open.
#pragma once

#include "core/Async.h"
#include "knowledge/KnowledgeMarkdown.h"
#include "knowledge/KnowledgeSource.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QTextDocument>
#include <QWidget>

#include <optional>

// One styled text of the page, wrapped to the width it is given; its links report their clicks.
class KnowledgeTextView : public QWidget
{
    Q_OBJECT
public:
    // Lines are at least `lineHeight` apart; 0 keeps the font's own spacing.
    KnowledgeTextView(KnowledgeMarkdown::StyledText text, QFont font, qreal lineHeight = 0,
                      Qt::Alignment alignment = Qt::AlignLeft, QWidget *parent = nullptr);

    QString text() const { return m_text.text; }
    const QFont &textFont() const { return m_font; }
    const QTextDocument &document() const { return m_document; }
    // The link under `point`, in this widget's coordinates; empty outside links.
    QString linkAt(const QPoint &point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void linkActivated(const QString &link);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // Builds the document afresh in the current theme's colours.
    void build();
    // Lays the document out at `width` unless it already is.
    void useWidth(qreal width) const;

    KnowledgeMarkdown::StyledText m_text;
    QFont m_font;
    qreal m_lineHeight;
    Qt::Alignment m_alignment;
    // Laid out again for every new width that is asked about.
    mutable QTextDocument m_document;
    // The heights of the widths asked about lately, and the natural size: both until the next build.
    mutable QHash<int, int> m_heights;
    mutable std::optional<QSize> m_hint;
    QString m_pressedLink;
};

// An image of the page: a vault's image file loaded off the main thread, a web or mail address shown
// as a link, or one line that says why it cannot be shown.
class KnowledgeImage : public QWidget
{
    Q_OBJECT
public:
    KnowledgeImage(KnowledgeSource source, QString pageID, QUrl url, QString alt, QWidget *parent = nullptr);
    ~KnowledgeImage() override;

    const QUrl &url() const { return m_url; }
    const std::optional<QImage> &image() const { return m_image; }
    const std::optional<QString> &failure() const { return m_failure; }
    // Shows another image; the one on screen stays until the new one has loaded.
    void setUrl(const QUrl &url);

    static constexpr int maximumHeight = 420;

Q_SIGNALS:
    void linkActivated(const QString &link);
    // The image or the failure changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> load(CancellationToken cancel);
    void rebuild();
    void fail(const CancellationToken &cancel);

    KnowledgeSource m_source;
    QString m_pageID;
    QUrl m_url;
    QString m_alt;
    std::optional<QImage> m_image;
    std::optional<QString> m_failure;
    std::optional<CancellationToken> m_loading;
};

class KnowledgeMarkdownView : public QWidget
{
    Q_OBJECT
public:
    KnowledgeMarkdownView(const KnowledgeMarkdown &markdown, KnowledgeSource source, QString pageID, QString title,
                          QWidget *parent = nullptr);

    // The block's anchor, else "block:" and its id.
    static QString blockIdentifier(const KnowledgeMarkdown::Block &block);
    // The widget of the block with this identifier; null when the page has none.
    QWidget *blockWidget(const QString &identifier) const { return m_blocks.value(identifier); }
    QStringList blockIdentifiers() const { return m_order; }

Q_SIGNALS:
    // A link in the text, or the link of an image with a web or mail address.
    void linkActivated(const QUrl &url);

private:
    QWidget *blockRow(const KnowledgeMarkdown::Block &block);
    QWidget *paragraph(const KnowledgeMarkdown::Paragraph &paragraph, const QFont &font, qreal lineHeight,
                       Qt::Alignment alignment = Qt::AlignLeft);
    QWidget *codeBox(const KnowledgeMarkdown::Block &block);
    QWidget *table(const KnowledgeMarkdown::Table &table);

    KnowledgeSource m_source;
    QString m_pageID;
    QHash<QString, QWidget *> m_blocks;
    QStringList m_order;
};
