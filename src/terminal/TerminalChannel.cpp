#include "terminal/TerminalChannel.h"

TerminalChannel::~TerminalChannel() = default;

#include "moc_TerminalChannel.cpp"
