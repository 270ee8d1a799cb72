// Where the module gets its engine wrapper. Until the wrapper is built in,
// the module holds none, and every path works without it.
#ifndef CORVANE_VOIP_WRAPPER_SEAM_H_
#define CORVANE_VOIP_WRAPPER_SEAM_H_

#include <string>

class VoipWrapper;

// Creates the wrapper, which creates and starts the engine; null when there
// is no engine to start.
VoipWrapper* newVoipWrapper(std::string& dataFolder);
void deleteVoipWrapper(VoipWrapper* wrapper);

#endif
