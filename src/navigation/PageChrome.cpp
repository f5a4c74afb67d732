/*
 * Stores what a page publishes as dynamic properties on the publishing widget and finds it again
 * by walking a widget tree. Publishing writes the property first and then emits one signal shared
 * by all widgets; the signal carries neither widget nor value, so a listener collects again from
 * its own root. Apart from that, it maps a workspace identifier to a palette colour.
 */
#include "navigation/PageChrome.h"

#include <QWidget>

#include <array>

namespace {

constexpr auto titleProperty = "mireloPageTitle";
constexpr auto statusProperty = "mireloPageStatus";

template<typename T>
void publish(QWidget *widget, const char *property, std::optional<T> value)
{
    // Setting an invalid QVariant removes the dynamic property, which is how fold() tells a
    // withdrawn value from an empty title.
    widget->setProperty(property, value ? QVariant::fromValue(*value) : QVariant());
    Q_EMIT PagePublications::instance().published();
}

template<typename T>
void fold(const QWidget *widget, const char *property, std::optional<T> &result)
{
    const QVariant value = widget->property(property);
    if (value.isValid())
        result = value.value<T>();
    for (const QObject *child : widget->children()) {
        if (child->isWidgetType())
            fold(static_cast<const QWidget *>(child), property, result);
    }
}

} // namespace

void publishPageTitle(QWidget *widget, std::optional<PageTitle> title)
{
    publish(widget, titleProperty, std::move(title));
}

void publishPageStatus(QWidget *widget, std::optional<PageStatus> status)
{
    publish(widget, statusProperty, std::move(status));
}

std::optional<PageTitle> collectPageTitle(const QWidget *root)
{
    std::optional<PageTitle> result;
    if (root)
        fold(root, titleProperty, result);
    return result;
}

std::optional<PageStatus> collectPageStatus(const QWidget *root)
{
    std::optional<PageStatus> result;
    if (root)
        fold(root, statusProperty, result);
    return result;
}

PagePublications &PagePublications::instance()
{
    static PagePublications publications;
    return publications;
}

QColor workspaceColor(const std::optional<QString> &workspaceID)
{
    static constexpr std::array<quint32, 8> palette{0x8060DB, 0x31827B, 0x3871E1, 0xCF7659,
                                                    0x338555, 0xC28013, 0xC54E58, 0xB5509F};
    std::size_t index = 2;
    if (workspaceID && !workspaceID->isEmpty()) {
        quint64 hash = 0xcbf29ce484222325ULL;
        for (const char byte : workspaceID->toUtf8()) {
            // Going through quint8 keeps a byte such as 0xC3 at 195; a signed char would extend to
            // a huge number and change the hash.
            hash ^= quint64(quint8(byte));
            hash *= 0x100000001b3ULL;
        }
        index = std::size_t(hash % 8);
    }
    return QColor::fromRgb(palette[index]);
}

#include "moc_PageChrome.cpp"
