// Opening addresses that came from outside (the server, a tracker, a code host).
#pragma once

#include <QUrl>

class QString;

// Only web pages open in the browser: http or https with a host. Anything else (file:,
// custom schemes, javascript:) could make the desktop run or open something local.
bool isOpenableExternalUrl(const QUrl &url);

// `text` as an openable web address, or an empty address when it is none.
QUrl openableExternalUrl(const QString &text);
