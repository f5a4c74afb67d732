#include "account/PinsStore.h"

#include "moc_PinsStore.cpp"
