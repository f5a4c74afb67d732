// The widths of the ticket page's three columns: a fixed sidebar, a middle column that takes what is
// left, and a details column whose width the user drags within what the page allows.
#pragma once

namespace TicketPageLayout {

inline constexpr double sidebarWidth = 250;
inline constexpr double gap = 6;
inline constexpr double contentMinimum = 360;
inline constexpr double detailsMinimum = 260;
inline constexpr double detailsMaximum = 1440;
inline constexpr double detailsDefault = 340;
// The gaps around the middle column and the drag handle together.
inline constexpr double reserved = 12;

// The least width that holds the columns side by side; a narrower page stacks them.
double sideBySideWidth(bool detailsShown);
// The widest the details column may be in a page `pageWidth` wide: never below 260 nor above 1440.
double maxDetails(double pageWidth);
// The width the details column takes: the stored width, drawn narrower when the page cannot fit it.
// The stored width itself stays as the user left it.
double detailsWidth(double pageWidth, double storedWidth);

} // namespace TicketPageLayout
