#pragma once

// Routes the protobuf runtime's diagnostics (for example a string field that is not valid
// UTF-8) to nowhere: the application writes no log, and a failed decode already reaches the
// caller as an error. Safe to call more than once and from any thread.
void installSilentProtobufLog();
