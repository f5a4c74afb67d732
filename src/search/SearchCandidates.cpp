#include "search/SearchCandidates.h"

#include "moc_SearchCandidates.cpp"
