// Opening addresses that came from outside (the server, a tracker, a code host).
#pragma once

class QString;
class QUrl;

// Only web pages open in the browser: http or https with a host. Anything else (file:,
// custom schemes, javascript:) could make the desktop run or open something local.
bool isOpenableExternalUrl(const QUrl &url);

// Opens `text` in the browser when it is an openable web address; returns whether it did.
bool openExternalUrl(const QString &text);
