// Loads the system's font configuration on a thread of its own from its making: the first text laid
// out otherwise waits while fontconfig parses its configuration files, a good part of a start, which
// can go on meanwhile. Destroying it waits for the loading to end.
#pragma once

#include <thread>

class FontConfigurationAhead
{
public:
    FontConfigurationAhead();

private:
    std::jthread m_loading;
};
