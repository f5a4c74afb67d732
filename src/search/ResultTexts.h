// Small texts that several sources of search everywhere put into their results.
#pragma once

#include "app/SidebarItem.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>

class AppNavigation;

namespace ResultTexts {

// The standard form in upper case: "0F8FAD5B-D9CB-469F-A165-70867728950E".
QString uuid(const QUuid &id);
// The part after the last slash, a trailing slash ignored; the whole text without a slash.
QString lastComponent(const QString &path);

} // namespace ResultTexts

// What choosing a result that shows a page does.
std::function<void()> selecting(AppNavigation &navigation, SidebarItem item);
