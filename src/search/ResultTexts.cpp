/*
 * Shared helpers for results: short texts, and the action that selects a sidebar item.
 */
#include "search/ResultTexts.h"

#include "shell/AppNavigation.h"

namespace ResultTexts {

QString uuid(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString lastComponent(const QString &path)
{
    QStringView text(path);
    if (text.endsWith(u'/') && text.size() > 1)
        text.chop(1);
    return text.mid(text.lastIndexOf(u'/') + 1).toString();
}

} // namespace ResultTexts

std::function<void()> selecting(AppNavigation &navigation, SidebarItem item)
{
    // The weak pointer turns the action into a no-op once the navigation is gone.
    return [navigation = QPointer<AppNavigation>(&navigation), item = std::move(item)] {
        if (navigation)
            navigation->setSelection(item);
    };
}
