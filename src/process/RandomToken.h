#pragma once

#include <QString>

// A per-session secret for a child process: 64 lower-case hexadecimal digits
// from the system's secure generator.
QString makeRandomToken();
