// The drawable globals as the graphics registration entry leaves them: each Script reads the engine's values from
// copies of its own, so a script's assignment (the declarations are not const) changes neither another Script's
// values nor the engine constant; and the registration runs as step 12 without a message.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

struct ScriptHost
{
    ScriptHost() : context(new Context())
    {
        Thread::SetMainThread();
        context->RegisterSubsystem(new Log(context.Get()));
        script = new Script(context.Get());
        context->RegisterSubsystem(script);
    }

    unsigned Global(const char* name) const
    {
        asIScriptEngine* engine = script->GetScriptEngine();
        int index = engine->GetGlobalPropertyIndexByName(name);
        EXPECT_GE(index, 0) << name;
        void* address = nullptr;
        if (index >= 0)
            engine->GetGlobalPropertyByIndex(index, nullptr, nullptr, nullptr, nullptr, nullptr, &address);
        return address ? *static_cast<unsigned*>(address) : 0;
    }

    SharedPtr<Context> context;
    Script* script;
};

struct Expected
{
    const char* name;
    unsigned value;
};

const Expected GLOBALS[] = {
    {"DRAWABLE_GEOMETRY", 1u},   {"DRAWABLE_LIGHT", 2u},          {"DRAWABLE_ZONE", 4u},
    {"DRAWABLE_GEOMETRY2D", 8u}, {"DRAWABLE_ANY", 255u},          {"DEFAULT_VIEWMASK", 4294967295u},
    {"DEFAULT_LIGHTMASK", 4294967295u},
};

}

TEST(GraphicsEntry, AssignedGlobalsStayWithTheirScript)
{
    ScriptHost first;
    ASSERT_TRUE(first.script->Execute("DRAWABLE_ANY = 1; DEFAULT_VIEWMASK = 7;"));
    EXPECT_EQ(first.Global("DRAWABLE_ANY"), 1u);
    EXPECT_EQ(first.Global("DEFAULT_VIEWMASK"), 7u);
    // A second Script beside the first, and the engine's constants behind both.
    ScriptHost second;
    for (const Expected& global : GLOBALS)
        EXPECT_EQ(second.Global(global.name), global.value) << global.name;
    EXPECT_EQ(*static_cast<const volatile unsigned char*>(&DRAWABLE_ANY), 0xffu);
    EXPECT_EQ(*static_cast<const volatile unsigned*>(&DEFAULT_VIEWMASK), 0xffffffffu);
    EXPECT_TRUE(second.script->Execute("if (DRAWABLE_ANY != 255 || DEFAULT_LIGHTMASK != 4294967295) "
                                       "{ Array<int> a; a[1] = 0; }"));
}

TEST(GraphicsEntry, RunsAsTheTwelfthStep)
{
    ScriptHost host;
    bool found = false;
    for (unsigned i = 0; i < Script::NUM_REGISTRATION_STEPS; ++i)
    {
        const ScriptRegistrationStep& step = host.script->GetRegistrationSteps()[i];
        if (step.number_ == 12)
        {
            found = true;
            EXPECT_STREQ(step.name_, "RegisterGraphicsAPI");
            EXPECT_EQ(step.state_, SCRIPT_STEP_DONE);
            EXPECT_EQ(step.errors_, 0u);
        }
    }
    EXPECT_TRUE(found);
}
