// Makes a test build of script_runner that has the scene script API over stand-ins for the script types this build
// does not have yet (nothing once the script subsystem registers the scene API itself).
#include "scene_api_standins.h"

#include "../../../../tools/script_runner/runner.h"

namespace
{

const bool installed = (script_runner::extraRegistrations = Rudi3R::RegisterSceneAPIOverStandIns, true);

}
