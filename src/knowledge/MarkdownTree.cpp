#include "knowledge/MarkdownTree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <mutex>

namespace markdownTree {

namespace {

cmark_parser *newParser(Syntax syntax)
{
    if (syntax == Syntax::commonMarkWithPositions)
        return cmark_parser_new(CMARK_OPT_SOURCEPOS);
    // Registering the extensions touches cmark's global registry: once, whichever thread parses first.
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    for (const char *name : {"table", "strikethrough", "autolink"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    }
    return parser;
}

// Walks with cmark's iterator rather than a call a level: a note may nest thousands of quotes.
void visitNodes(cmark_node *root, const std::function<void(const QString &, bool)> &visit)
{
    cmark_iter *iterator = cmark_iter_new(root);
    // Links and images open around the current node: text within any of them is not plain.
    int openLinks = 0;
    cmark_event_type event;
    while ((event = cmark_iter_next(iterator)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iterator);
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
        case CMARK_NODE_HTML_BLOCK:
            visit(literal(node), openLinks == 0);
            break;
        case CMARK_NODE_CODE:
        case CMARK_NODE_CODE_BLOCK:
            visit(literal(node), false);
            break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE:
            openLinks += event == CMARK_EVENT_ENTER ? 1 : -1;
            break;
        default:
            break;
        }
    }
    cmark_iter_free(iterator);
}

} // namespace

Document::Document(const QString &markdown, Syntax syntax)
    : Document(markdown.toUtf8(), syntax)
{
}

Document::Document(const QByteArray &bytes, Syntax syntax)
{
    cmark_parser *parser = newParser(syntax);
    cmark_parser_feed(parser, bytes.constData(), size_t(bytes.size()));
    m_root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
}

Document::Document(const QByteArray &bytes, const CancellationToken *token)
{
    // The parser keeps its state between slices; a slice ending inside a line or a character is
    // taken up by the next.
    constexpr qsizetype slice = 65'536;
    cmark_parser *parser = newParser(Syntax::github);
    for (qsizetype from = 0; from < bytes.size(); from += slice) {
        if (token && token->isCancelled()) {
            cmark_parser_free(parser);
            return;
        }
        cmark_parser_feed(parser, bytes.constData() + from, size_t(std::min(slice, bytes.size() - from)));
    }
    if (!token || !token->isCancelled())
        m_root = cmark_parser_finish(parser);
    cmark_parser_free(parser);
}

Document::~Document()
{
    if (m_root)
        cmark_node_free(m_root);
}

QString typeName(cmark_node *node)
{
    return QString::fromLatin1(cmark_node_get_type_string(node));
}

QString literal(cmark_node *node)
{
    const char *text = cmark_node_get_literal(node);
    return text ? QString::fromUtf8(text) : QString();
}

void visitText(const QString &markdown, const CancellationToken *token,
               const std::function<void(const QString &, bool)> &visit)
{
    const Document document(markdown.toUtf8(), token);
    if (document.root())
        visitNodes(document.root(), visit);
}

} // namespace markdownTree
