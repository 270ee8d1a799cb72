// The scene script API as only C++ sees it: what its functions give when no script runs (the array-building ones a
// null array, the attribute-description accessor past the end the empty description, without an exception to
// set), and the scene step waiting, unregistered, while the script types it names are missing.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/SceneAPI.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>
#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

struct SceneApiTest : ::testing::Test
{
    void SetUp() override
    {
        Thread::SetMainThread();
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        RegisterSceneLibrary(context_.Get());
    }

    SharedPtr<Context> context_;
};

TEST_F(SceneApiTest, NoScriptRunning)
{
    EXPECT_EQ(nullptr, GetObjectCategories());
    EXPECT_EQ(nullptr, GetObjectsByCategory("Scene"));

    SharedPtr<Node> node(new Node(context_.Get()));
    unsigned count = node->GetNumAttributes();
    ASSERT_GT(count, 0u);
    EXPECT_EQ(&node->GetAttributes()->At(count - 1), &SerializableGetAttributeInfo(count - 1, node));
    const AttributeInfo& missing = SerializableGetAttributeInfo(count, node);
    EXPECT_EQ(&noAttributeInfo, &missing);
    EXPECT_EQ(VAR_NONE, missing.type_);
    EXPECT_TRUE(missing.name_.Empty());
    EXPECT_EQ(AM_DEFAULT, missing.mode_);
    EXPECT_TRUE(missing.defaultValue_.IsEmpty());
    EXPECT_EQ(nullptr, missing.enumNames_);
}

TEST_F(SceneApiTest, StepWaitsForItsTypes)
{
    Script* script = new Script(context_.Get());
    context_->RegisterSubsystem(script);
    asIScriptEngine* engine = script->GetScriptEngine();
    bool ready = SceneAPITypesRegistered(engine);
    const ScriptRegistrationStep* steps = script->GetRegistrationSteps();
    for (unsigned i = 0; i < Script::NUM_REGISTRATION_STEPS; ++i)
    {
        if (String(steps[i].name_) != "RegisterSceneAPI")
            continue;
        EXPECT_EQ(ready ? SCRIPT_STEP_DONE : SCRIPT_STEP_PENDING, steps[i].state_);
        EXPECT_EQ(0u, steps[i].errors_);
    }
    EXPECT_EQ(ready, engine->GetTypeInfoByName("Node") != nullptr);
    EXPECT_EQ(ready, engine->GetTypeInfoByName("Serializable") != nullptr);
}

}
