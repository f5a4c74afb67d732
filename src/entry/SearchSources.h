// Where search everywhere finds its candidates: made afresh for each opening of the palette, over
// the application's stores, and gone with the palette.
#pragma once

#include <memory>

class MireloApp;
class SearchCandidates;

std::unique_ptr<SearchCandidates> searchCandidates(MireloApp &mirelo);
