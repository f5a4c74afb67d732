// The six areas of the sidebar: the tool strip offers one button for each, and the panel lists the
// chosen one. The raw value is what the "sidebarArea" setting stores.
#pragma once

#include <QString>

#include <array>
#include <optional>

enum class SidebarArea { now, work, repositories, agents, knowledge, reviews };

// In the order of the strip.
inline constexpr std::array<SidebarArea, 6> allSidebarAreas{SidebarArea::now,    SidebarArea::work,
                                                            SidebarArea::repositories, SidebarArea::agents,
                                                            SidebarArea::knowledge,    SidebarArea::reviews};

QString rawValue(SidebarArea area);
// Exactly one of the six raw values, letter case included; anything else is no area.
std::optional<SidebarArea> sidebarAreaFromRaw(const QString &raw);
// "In progress", "Work", "Repositories", "Agents", "Knowledge base", "Reviews".
QString title(SidebarArea area);
QString symbolName(SidebarArea area);

struct SidebarItem;

// The area a page belongs to, by its case alone; none for a repository and the three workspace pages.
std::optional<SidebarArea> areaOf(const SidebarItem &item);
