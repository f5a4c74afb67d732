/*
 * Plain arithmetic on the header's constants; detailsWidth takes its cap from maxDetails.
 */
#include "tickets/views/TicketPageLayout.h"

#include <algorithm>

namespace TicketPageLayout {

double sideBySideWidth(bool detailsShown)
{
    // The reserved width already holds the gap: 616 without details, 882 with them.
    return sidebarWidth + gap + contentMinimum + (detailsShown ? reserved - gap + detailsMinimum : 0);
}

double maxDetails(double pageWidth)
{
    const double room = pageWidth - sidebarWidth - contentMinimum - reserved;
    return std::max(detailsMinimum, std::min(room, detailsMaximum));
}

double detailsWidth(double pageWidth, double storedWidth)
{
    return std::min(maxDetails(pageWidth), storedWidth);
}

} // namespace TicketPageLayout
