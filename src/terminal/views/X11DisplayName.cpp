// On its own, outside the unity build: Xlib's names (KeyPress, None...) are macros.
#include "terminal/views/X11DisplayName.h"

#include <X11/Xlib.h>

QByteArray x11DisplayName(const QNativeInterface::QX11Application &x11)
{
    if (Display *display = x11.display())
        return DisplayString(display);
    return qgetenv("DISPLAY");
}
