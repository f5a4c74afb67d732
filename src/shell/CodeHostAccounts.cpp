#include "shell/CodeHostAccounts.h"

#include "moc_CodeHostAccounts.cpp"
