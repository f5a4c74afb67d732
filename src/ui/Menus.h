// The look of every menu: the interface font, and headings ("Scope", "Layout") set apart from the
// items and from the menu's edge, which the desktop's own style draws flush against the text.
#pragma once

class QMenu;

// Styles `menu` and the submenus it holds now; call it once the menu is filled.
void styleMenu(QMenu *menu);

// The room above a heading's text and below it, in logical pixels.
inline constexpr int menuHeadingSpaceAbove = 8;
inline constexpr int menuHeadingSpaceBelow = 3;
