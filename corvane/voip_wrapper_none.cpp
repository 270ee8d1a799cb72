// The build without an engine: no wrapper is ever made.
#include "corvane/voip_wrapper_seam.h"

VoipWrapper* newVoipWrapper(std::string&) { return nullptr; }

void deleteVoipWrapper(VoipWrapper*) {}
