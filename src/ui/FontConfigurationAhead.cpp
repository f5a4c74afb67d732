#include "ui/FontConfigurationAhead.h"

#include <fontconfig/fontconfig.h>

// Qt's font database asks for the same configuration on the main thread later; fontconfig loads it once,
// whichever thread asks first.
FontConfigurationAhead::FontConfigurationAhead()
    : m_loading([] { FcInit(); })
{
}
