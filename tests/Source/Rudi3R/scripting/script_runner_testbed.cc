// Makes a test build of script_runner register the binding testbed after the script subsystem's own API, so that
// --registered shows it as scripts get it.
#include "binding_testbed.h"

#include "../../../../tools/script_runner/runner.h"

namespace
{

void RegisterTestbed(Rudi3R::Context* context, asIScriptEngine* engine)
{
    binding_testbed::RegisterTestbedClasses(context);
    binding_testbed::RegisterTestbedScriptTypes(engine);
}

const bool installed = (script_runner::extraRegistrations = RegisterTestbed, true);

}
