// Handing outside addresses to the desktop's browser.
#pragma once

class QString;

// Opens `text` in the browser when it is an openable web address (http or https with a host);
// returns whether it did.
bool openExternalUrl(const QString &text);
