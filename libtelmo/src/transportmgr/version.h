// The version texts and capability bits an engine announces to its peers in
// transport messages.
#pragma once

#include <string>

namespace voip {

// "voip linux release version:0.0.0.0 date:" and the build's date and time
// ("Sep 26 2019 00:26:06", days below 10 padded with a space).
std::string GetVoipVersion();
// The client's version text, process-wide; empty until set. Any thread.
void SetAgentVersion(const char* version);
std::string GetAgentVersion();
// The capability bits this build announces: 3847 (0xF07).
unsigned GetSystemCaps();

}  // namespace voip
