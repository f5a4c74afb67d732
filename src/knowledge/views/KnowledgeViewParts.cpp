/*
 * Builds the small labels, marks and fills that the knowledge pages share, and converts folders,
 * providers and sidebar items to what those pages show. The fills keep a pointer to a member of
 * the chrome rather than a colour, and look it up at each paint. Headings and task marks reach
 * screen readers through one accessibility factory, installed when the first of them is built.
 * Turning a source into a sidebar item and back gives the same source, while a container or page
 * item is reduced to the source it carries.
 */
#include "knowledge/views/KnowledgeViewParts.h"

#include "account/AccountStore.h"
#include "api/schema/ConnectionLabels.h"
#include "ui/Marks.h"
#include "ui/MireloFont.h"

#include <QAccessibleWidget>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QUrl>

namespace {

// Screen readers name Qt's headings and check boxes by their interfaces' text, which a plain widget's
// interface takes from the accessible name.
class AccessibleMark : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    // A heading fails the cast and keeps the plain widget's state. A task mark is reported as
    // checkable but read-only, since it shows the state and takes no clicks to change it.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (const auto *task = qobject_cast<const TaskMark *>(widget())) {
            state.checkable = true;
            state.checked = task->isDone();
            state.readOnly = true;
        }
        return state;
    }
};

// The class name Qt passes is ignored: the casts also match subclasses. Null tells Qt that this
// factory does not serve the object, so it goes on to the others; an interface returned here is
// owned by Qt.
QAccessibleInterface *markAccessible(const QString &, QObject *object)
{
    if (auto *heading = qobject_cast<HeadingLabel *>(object))
        return new AccessibleMark(heading, QAccessible::Heading);
    if (auto *task = qobject_cast<TaskMark *>(object))
        return new AccessibleMark(task, QAccessible::CheckBox);
    return nullptr;
}

void installMarkAccessible()
{
    // A local static is initialised on the first call only, so every constructor can call this
    // without keeping track of who came first.
    static const bool installed = [] {
        QAccessible::installFactory(markAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

HeadingLabel::HeadingLabel(const QString &text, const QFont &font, int level, QWidget *parent)
    : ThemedLabel(text, font, &ChromeColors<QColor>::ink, true, parent)
    , m_level(level)
{
    installMarkAccessible();
    setAccessibleName(text);
    // Qt gives a heading's interface no level: the description says it.
    setAccessibleDescription(QStringLiteral("Heading level %1").arg(level));
}

TaskMark::TaskMark(bool done, const QString &item, const QFont &font, QWidget *parent)
    : ThemedLabel(done ? QStringLiteral("\u2611") : QStringLiteral("\u2610"), font, &ChromeColors<QColor>::muted, false, parent)
    , m_done(done)
{
    installMarkAccessible();
    // The visible text is only the box symbol, so the item's text has to be given as the name for
    // the reader to say which task it is.
    setAccessibleName(item);
}

QWidget *vaultMark(qreal size, QWidget *parent)
{
    auto *mark = new SymbolMark(QStringLiteral("books.vertical"), size, &ChromeColors<QColor>::muted, parent);
    // The mark is given no name of its own; on the vault card the folder's name stands right
    // beside it.
    mark->setAccessibleName(QString());
    return mark;
}

ThemeFill::ThemeFill(ChromeRole colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    followTheme(this);
}

void ThemeFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), currentChrome().*m_colour);
}

RoundedFill::RoundedFill(ChromeRole colour, qreal radius, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
    , m_radius(radius)
{
    followTheme(this);
}

void RoundedFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A transparent border of width 0 leaves the fill without an outline.
    paintBox(painter, QRectF(rect()), m_radius, BoxLook{currentChrome().*m_colour, Qt::transparent, 0});
}

ThemeFill *horizontalRule(ChromeRole colour, int height)
{
    // The rule has no parent yet: the caller must put it in a layout or give it one.
    auto *rule = new ThemeFill(colour);
    rule->setFixedHeight(height);
    rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return rule;
}

ThemedLabel *bodyText(const QString &text, ChromeRole colour)
{
    auto *label = new ThemedLabel(text, MireloFont::ui(13), colour, true);
    // Keeps a label of one line, or of none, from being lower than a 19-point line.
    label->setMinimumHeight(19);
    return label;
}

ThemedLabel *headingText(const QString &text, qreal size, ChromeRole colour)
{
    return new ThemedLabel(text, MireloFont::ui(size, QFont::DemiBold), colour, false);
}

QLabel *pathText(const QString &path)
{
    auto *label = new ThemedLabel(path, MireloFont::mono(12), &ChromeColors<QColor>::muted, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString folderName(const QUrl &folder)
{
    const QString path = QDir::cleanPath(folder.toLocalFile());
    // The path must be cleaned first: with its trailing slash, "/home/ada/Notes/" would have an
    // empty last section. The root "/" still has one, so the whole path is returned for it.
    const QString name = path.section(QLatin1Char('/'), -1);
    return name.isEmpty() ? path : name;
}

QString abbreviatedPath(const QUrl &folder)
{
    const QString path = QDir::cleanPath(folder.toLocalFile());
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    // The slash after the home folder keeps siblings out: with home "/home/ada",
    // "/home/adam/Notes" stays whole, while "/home/ada/Notes" loses its first 9 characters and
    // becomes "~/Notes". With home at "/", only "/" itself is shortened.
    if (home != QLatin1String("/") && path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

void emptyLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // A widget lives on until the event loop deletes it, so it is hidden now to keep it
            // from showing among the rebuilt items.
            widget->hide();
            widget->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // Deleting an inner layout does not delete the widgets it places, so they are taken
            // out first.
            emptyLayout(inner);
        }
        // takeAt() hands over ownership of the item. For a widget this frees only its layout item;
        // for an inner layout, the item is the layout itself.
        delete item;
    }
}

std::optional<Account> signedInAccount(const AccountStore &account)
{
    const Account *current = account.account();
    // Returns a copy, so the caller keeps no pointer into the store.
    return current ? std::optional(*current) : std::nullopt;
}

QString providerDisplayName(mirelo::v1::Provider provider)
{
    namespace v1 = mirelo::v1;
    // A provider added to the schema shows as "Provider" until it is listed here as well.
    switch (provider) {
    case v1::PROVIDER_GITHUB:
    case v1::PROVIDER_GITLAB:
    case v1::PROVIDER_BITBUCKET:
    case v1::PROVIDER_JIRA:
    case v1::PROVIDER_LINEAR:
    case v1::PROVIDER_CONFLUENCE:
    case v1::PROVIDER_NOTION:
    case v1::PROVIDER_SLACK:
        return ConnectionLabels::provider(provider);
    default:
        return QStringLiteral("Provider");
    }
}

std::optional<KnowledgeSource> knowledgeSourceOf(const SidebarItem &item)
{
    if (const auto *connection = item.as<SidebarItem::KnowledgeConnection>())
        return KnowledgeSource::ofConnection(connection->id);
    if (const auto *vault = item.as<SidebarItem::KnowledgeVault>())
        return KnowledgeSource::ofVault(vault->folder);
    if (const auto *container = item.as<SidebarItem::KnowledgeContainer>())
        return container->source;
    if (const auto *page = item.as<SidebarItem::KnowledgePage>())
        return page->source;
    return std::nullopt;
}

std::optional<KnowledgeSource> knowledgeSourceOf(const std::optional<SidebarItem> &item)
{
    // The dereference picks the overload for a plain item; passing the optional on would call this
    // function again without end.
    return item ? knowledgeSourceOf(*item) : std::nullopt;
}

SidebarItem sourceItem(const KnowledgeSource &source)
{
    if (const auto *connection = std::get_if<KnowledgeSource::Connection>(&source.value))
        return SidebarItem{SidebarItem::KnowledgeConnection{connection->id}};
    // Whatever is not a connection is taken for a vault: std::get throws if the source ever holds
    // a third kind.
    return SidebarItem{SidebarItem::KnowledgeVault{std::get<KnowledgeSource::Vault>(source.value).folder}};
}

#include "moc_KnowledgeViewParts.cpp"
