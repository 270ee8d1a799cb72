// Render path records and their edits, the renderer's start, settings and viewport slots, and viewports with their
// pixel conversions against GLM's projection of the same camera.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"

#define GLM_FORCE_LEFT_HANDED
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

using namespace Rudi3R;

namespace
{

/// The first element of a document parsed from text.
struct Element
{
    // Parses the text into a document of its own. An XMLElement from Get() points into that
    // document, so the Element has to stay alive while the result is in use.
    Element(Context* context, const char* text) : file(new XMLFile(context))
    {
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor. The text is streamed so that a failing
        // case can be recognised.
        EXPECT_TRUE(file->FromString(text)) << text;
    }
    XMLElement Get() { return file->GetRoot(); }
    SharedPtr<XMLFile> file;
};

// Sets the tag and the type and leaves the rest of the command at its defaults. The tag tests rely
// on one of them: a new command starts enabled.
RenderPathCommand Tagged(const char* tag, RenderCommandType type = CMD_CLEAR)
{
    RenderPathCommand command;
    command.tag_ = tag;
    command.type_ = type;
    return command;
}

}

// Adds to the graphics fixture what a renderer needs: a file system, a resource cache on the asset
// directory and the registered graphics classes. It creates no renderer, so a test can work
// without one or call StartRenderer for a complete setup.
class RendererTest : public GraphicsFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, since the lines below build on the context it provides.
        GraphicsFixture::SetUp();
        context_->RegisterSubsystem(new FileSystem(context_));
        cache_ = new ResourceCache(context_);
        context_->RegisterSubsystem(cache_);
        cache_->AddResourceDir(RUDI3R_ASSETS, 0);
        // Registers the component classes by which scenes create cameras, lights and octrees. A
        // context without this call must register each class itself, as the bare context further
        // down does for Camera.
        RegisterGraphicsLibrary(context_);
    }

    /// The mask renderer's order: the renderer first, then the device's mode.
    Renderer* StartRenderer()
    {
        // A registered renderer initialises itself on the device's first screen mode, so it has to
        // exist before StartDevice sets that mode.
        Renderer* renderer = new Renderer(context_);
        context_->RegisterSubsystem(renderer);
        StartDevice();
        return renderer;
    }

    // Filled in by SetUp before each test body. The fixture never deletes it, as it is registered
    // with the context as a subsystem.
    ResourceCache* cache_ = nullptr;
};

// Pins the order in which Load applies the size attributes. In the first row size gives (1, 2),
// sizedivisor replaces it with (4, 4) and sets the divisor mode, and width then overwrites x
// alone, which leaves (8, 4) still in divisor mode.
TEST_F(RendererTest, RenderTargetAttributesApplyInOrder)
{
    struct
    {
        const char* xml;
        Vector2 size;
        RenderTargetSizeMode mode;
        // The old rtsizedivisor spelling warns when it is actually used. In the third row
        // sizedivisor is present and wins, so the old attribute is passed over without a warning.
        int warnings;
    } cases[] = {
        {"<rendertarget name='a' size='1 2' sizedivisor='4 4' width='8' />", Vector2(8, 4), SIZE_VIEWPORTDIVISOR, 0},
        {"<rendertarget name='a' rtsizedivisor='2 2' />", Vector2(2, 2), SIZE_VIEWPORTDIVISOR, 1},
        {"<rendertarget name='a' sizedivisor='3 3' rtsizedivisor='2 2' />", Vector2(3, 3), SIZE_VIEWPORTDIVISOR, 0},
        {"<rendertarget name='a' sizemultiplier='2 2' height='5' />", Vector2(2, 5), SIZE_VIEWPORTMULTIPLIER, 0},
        {"<rendertarget name='a' size='16 32' />", Vector2(16, 32), SIZE_ABSOLUTE, 0},
    };
    for (const auto& c : cases)
    {
        Element element(context_, c.xml);
        RenderTargetInfo info;
        // Forgets the log lines of earlier rows, so that the count below belongs to this row
        // alone.
        recorder_->Clear();
        info.Load(element.Get());
        EXPECT_EQ(c.size, info.size_) << c.xml;
        EXPECT_EQ(c.mode, info.sizeMode_) << c.xml;
        EXPECT_EQ(c.warnings, Count("WARNING: Deprecated rtsizedivisor mode used in rendertarget definition")) << c.xml;
        // None of the rows names a format, so this checks the RGB default.
        EXPECT_EQ(Graphics::GetRGBFormat(), info.format_) << c.xml;
    }
    // Absent attributes keep what the record held; the format is always set.
    RenderTargetInfo info;
    // These values differ from what Load would have to write, so the checks can tell a field that
    // was kept from one that was set. The format starts at 1 and must change, even though its
    // attribute is padded with spaces.
    info.enabled_ = false;
    info.format_ = 1;
    info.size_ = Vector2(9, 9);
    Element element(context_, "<rendertarget name='kept' format=' RGBA ' filter='true' />");
    info.Load(element.Get());
    EXPECT_FALSE(info.enabled_);
    EXPECT_TRUE(info.filtered_);
    EXPECT_EQ(Vector2(9, 9), info.size_);
    EXPECT_EQ(Graphics::GetRGBAFormat(), info.format_);
}

// Covers the index rules of a single command. Setters accept an existing output or the next free
// one, up to four outputs, and ignore other indices; getters answer a bad index with a neutral
// value instead of failing.
TEST(RenderPathCommandTest, OutputsTexturesAndParameters)
{
    RenderPathCommand command;
    EXPECT_EQ(0u, command.GetNumOutputs());
    // Index 0 equals the current count, so the call appends an output. Its face, which was not
    // given, becomes the positive X one.
    command.SetOutputName(0, "first");
    ASSERT_EQ(1u, command.GetNumOutputs());
    EXPECT_EQ(FACE_POSITIVE_X, command.GetOutputFace(0));
    command.SetNumOutputs(2);
    // With two outputs present, index 2 is the next free slot and the call appends.
    command.SetOutput(2, "third", FACE_NEGATIVE_Z);
    EXPECT_EQ(3u, command.GetNumOutputs());
    EXPECT_EQ(FACE_NEGATIVE_Z, command.GetOutputFace(2));
    // With three outputs the next free slot is 3. Index 4 would leave a gap, so the call changes
    // nothing.
    command.SetOutput(4, "far", FACE_POSITIVE_Y);
    EXPECT_EQ(3u, command.GetNumOutputs());
    // Setting a face can append too. The new output then has an empty name.
    command.SetOutputFace(3, FACE_NEGATIVE_Y);
    EXPECT_EQ(4u, command.GetNumOutputs());
    EXPECT_EQ(String::EMPTY, command.GetOutputName(3));
    // Index 4 now equals the count, but four outputs is the limit, so this is ignored as well.
    command.SetOutput(4, "fifth", FACE_POSITIVE_Y);
    EXPECT_EQ(4u, command.GetNumOutputs());
    command.SetOutputName(0, "renamed");
    EXPECT_EQ(FACE_POSITIVE_X, command.GetOutputFace(0));
    // Reading past the end gives the default face and the empty string.
    EXPECT_EQ(FACE_POSITIVE_X, command.GetOutputFace(7));
    EXPECT_EQ(String::EMPTY, command.GetOutputName(7));
    // The count is clamped from 1 to 4, so 0 becomes 1. The largest unsigned value also ends at 1,
    // as -1 would, and not at the upper limit, whereas 9 further down ends at 4.
    for (unsigned num : {0u, 4294967295u, 1u})
    {
        command.SetNumOutputs(num);
        EXPECT_EQ(1u, command.GetNumOutputs()) << num;
    }
    // Shrinking drops outputs from the end, so output 0 has kept its name through all three calls.
    EXPECT_EQ(String("renamed"), command.GetOutputName(0));
    command.SetNumOutputs(9);
    EXPECT_EQ(4u, command.GetNumOutputs());

    command.SetTextureName(TU_SPECULAR, "spec");
    // Unit 16 lies past the last texture unit: the write is dropped and the read below returns the
    // empty string.
    command.SetTextureName((TextureUnit)16, "ignored");
    EXPECT_EQ(String("spec"), command.GetTextureName(TU_SPECULAR));
    EXPECT_EQ(String::EMPTY, command.GetTextureName((TextureUnit)16));

    command.SetShaderParameter("Offset", 1.5f);
    // Setting a name a second time replaces the value, so the map still holds one entry.
    command.SetShaderParameter("Offset", 2.5f);
    EXPECT_EQ(1u, command.shaderParameters_.Size());
    EXPECT_EQ(2.5f, command.GetShaderParameter("Offset").GetFloat());
    command.RemoveShaderParameter("Offset");
    EXPECT_EQ(VAR_NONE, command.GetShaderParameter("Offset").GetType());

    // A copy owns its own outputs and parameters.
    RenderPathCommand copy = command;
    copy.SetOutputName(0, "copy");
    EXPECT_EQ(String("renamed"), command.GetOutputName(0));
}

// Tags are compared in two ways. Enabling, toggling and removing ignore case, while
// GetCommandByTag wants the exact spelling. The tags blur, Blur and BLUR are mixed here to keep
// the two apart.
TEST(RenderPathTest, TagsMatchByOperation)
{
    SharedPtr<RenderPath> path(new RenderPath());
    RenderTargetInfo target;
    target.name_ = "blur";
    target.tag_ = "Blur";
    path->AddRenderTarget(target);
    path->AddCommand(Tagged("blur"));
    path->AddCommand(Tagged(""));
    path->AddCommand(Tagged("BLUR", CMD_QUAD));

    // Reaches the render target and both tagged commands in spite of the different case, and
    // leaves the untagged command alone.
    path->SetEnabled("bLuR", false);
    EXPECT_FALSE(path->renderTargets_[0].enabled_);
    EXPECT_FALSE(path->commands_[0].enabled_);
    EXPECT_TRUE(path->commands_[1].enabled_);
    EXPECT_FALSE(path->commands_[2].enabled_);
    // The empty tag is not a wildcard. It matches the untagged command, which is switched off,
    // while the first command stays as it was.
    path->ToggleEnabled("");
    EXPECT_FALSE(path->commands_[1].enabled_);
    EXPECT_FALSE(path->commands_[0].enabled_);

    // No command is spelled exactly like this; the render target is, but the lookup searches
    // commands. A match is returned as a pointer into commands_, so do not hold it across edits of
    // the list.
    EXPECT_EQ(nullptr, path->GetCommandByTag("Blur"));
    EXPECT_EQ(&path->commands_[2], path->GetCommandByTag("BLUR"));

    // Only commands that have the parameter take a new value.
    path->commands_[2].SetShaderParameter("Amount", 1.0f);
    path->SetShaderParameter("Amount", 3.0f);
    path->SetShaderParameter("Missing", 3.0f);
    EXPECT_EQ(3.0f, path->GetShaderParameter("Amount").GetFloat());
    EXPECT_EQ(VAR_NONE, path->GetShaderParameter("Missing").GetType());
    EXPECT_TRUE(path->commands_[0].shaderParameters_.Empty());

    // Taken before the removals to show that the clone has its own lists: it keeps three commands
    // and one target while the source loses both blur commands and its target.
    SharedPtr<RenderPath> clone = path->Clone();
    path->RemoveCommands("Blur");
    ASSERT_EQ(1u, path->GetNumCommands());
    EXPECT_EQ(3u, clone->GetNumCommands());
    path->RemoveRenderTargets("BLUR");
    EXPECT_EQ(0u, path->GetNumRenderTargets());
    EXPECT_EQ(1u, clone->GetNumRenderTargets());
    // The String argument selects the overload that takes text; the test below passes 5u to select
    // the one that takes an index. Case is ignored here too.
    clone->RemoveRenderTarget(String("BLUR"));
    EXPECT_EQ(0u, clone->GetNumRenderTargets());
}

// Shows what each edit does with an index past the end: inserting appends, setting appends when
// the index equals the count and is otherwise ignored, and removing is ignored.
TEST(RenderPathTest, IndexEdits)
{
    SharedPtr<RenderPath> path(new RenderPath());
    for (const char* tag : {"a", "b", "c"})
        path->AddCommand(Tagged(tag));
    // There are three commands, so index 100 falls back to the end and the new one lands at index
    // 3.
    path->InsertCommand(100, Tagged("d"));
    ASSERT_EQ(4u, path->GetNumCommands());
    EXPECT_EQ(String("d"), path->commands_[3].tag_);
    path->InsertCommand(0, Tagged("first"));
    EXPECT_EQ(String("first"), path->commands_[0].tag_);
    // The list is now first, a, b, c, d. Index 5 equals the count and appends, after which 7 is
    // beyond the count of 6 and is dropped, and 0 overwrites the first entry in place.
    path->SetCommand(5, Tagged("appended"));
    path->SetCommand(7, Tagged("ignored"));
    path->SetCommand(0, Tagged("replaced"));
    ASSERT_EQ(6u, path->GetNumCommands());
    EXPECT_EQ(String("replaced"), path->commands_[0].tag_);
    EXPECT_EQ(String("appended"), path->commands_[5].tag_);
    path->RemoveCommand(9);
    // Removes a, so the later commands move down by one and b takes index 1.
    path->RemoveCommand(1);
    EXPECT_EQ(5u, path->GetNumCommands());
    EXPECT_EQ(String("b"), path->commands_[1].tag_);

    RenderTargetInfo target;
    // Render targets follow the same rule. Index 2 on an empty list is ignored, and index 0
    // appends.
    path->SetRenderTarget(2, target);
    EXPECT_EQ(0u, path->GetNumRenderTargets());
    path->SetRenderTarget(0, target);
    path->RemoveRenderTarget(5u);
    EXPECT_EQ(1u, path->GetNumRenderTargets());

    // A null file: Load empties the path, Append leaves it as it was.
    EXPECT_FALSE(path->Append(nullptr));
    EXPECT_EQ(5u, path->GetNumCommands());
    EXPECT_FALSE(path->Load(nullptr));
    EXPECT_EQ(0u, path->GetNumCommands());
    EXPECT_EQ(0u, path->GetNumRenderTargets());
}

// Follows the renderer from construction through the device's first mode, then looks at how the
// default render path is shared with viewports and replaced.
TEST_F(RendererTest, StartsOnTheFirstScreenMode)
{
    Renderer* renderer = new Renderer(context_);
    context_->RegisterSubsystem(renderer);
    EXPECT_FALSE(renderer->IsInitialized());
    EXPECT_EQ(nullptr, renderer->GetDefaultRenderPath());
    // None of these early settings survives. The shadow map size does not even change, and after
    // initialisation shadows are on again and there is one viewport, not the three that slot 2
    // would imply.
    renderer->SetDrawShadows(false);
    renderer->SetShadowMapSize(100);
    EXPECT_EQ(1024, renderer->GetShadowMapSize());
    renderer->SetViewport(2, new Viewport(context_));

    // StartDevice without forgetting the log.
    ASSERT_NE(nullptr, SharedGLHost());
    graphics_->SetExternalWindow((void*)1);
    // Must succeed before GetWindow() is dereferenced below, hence the fatal check.
    ASSERT_TRUE(graphics_->SetMode(0, 0));
    graphics_->GetWindow()->width_ = 640;
    graphics_->GetWindow()->height_ = 480;
    ASSERT_TRUE(graphics_->SetMode(640, 480));
    ASSERT_TRUE(renderer->IsInitialized());
    EXPECT_EQ(1, Count("INFO: Initialized renderer"));
    // Two SetMode calls: only the first initialises, the second marks the views for re-creation.
    EXPECT_TRUE(renderer->GetResetViews());
    EXPECT_TRUE(renderer->GetDrawShadows());
    EXPECT_TRUE(renderer->GetShadersDirty());
    EXPECT_EQ(1u, renderer->GetNumViewports());
    EXPECT_NE(nullptr, renderer->GetDefaultMaterial());
    ASSERT_NE(nullptr, renderer->GetDefaultRenderPath());
    EXPECT_EQ(4u, renderer->GetDefaultRenderPath()->GetNumCommands());
    ASSERT_NE(nullptr, renderer->GetDefaultTechnique());
    EXPECT_EQ(String("Techniques/NoTexture.xml"), renderer->GetDefaultTechnique()->GetName());

    // A default viewport holds the renderer's own path object.
    SharedPtr<Viewport> viewport(new Viewport(context_));
    EXPECT_EQ(renderer->GetDefaultRenderPath(), viewport->GetRenderPath());
    SharedPtr<RenderPath> custom(new RenderPath());
    viewport->SetRenderPath(custom);
    EXPECT_EQ(custom, viewport->GetRenderPath());
    // The cast chooses between the overloads, and they treat null differently. A null RenderPath
    // puts the viewport back on the renderer's default, while a null XMLFile leaves its current
    // path in place.
    viewport->SetRenderPath((RenderPath*)nullptr);
    EXPECT_EQ(renderer->GetDefaultRenderPath(), viewport->GetRenderPath());
    // A failed file keeps the current path, for the viewport and for the renderer's default.
    viewport->SetRenderPath((XMLFile*)nullptr);
    EXPECT_EQ(renderer->GetDefaultRenderPath(), viewport->GetRenderPath());
    RenderPath* before = renderer->GetDefaultRenderPath();
    // For the renderer's own default, null changes nothing in either overload, so a default path
    // remains available to viewports.
    renderer->SetDefaultRenderPath((XMLFile*)nullptr);
    renderer->SetDefaultRenderPath((RenderPath*)nullptr);
    EXPECT_EQ(before, renderer->GetDefaultRenderPath());
    renderer->SetDefaultRenderPath(cache_->GetResource<XMLFile>("RenderPaths/init_pass.xml"));
    // The viewport still holds the old path, so its address cannot have been reused and comparing
    // the pointers is reliable.
    EXPECT_NE(before, renderer->GetDefaultRenderPath());
    EXPECT_NE(nullptr, renderer->GetDefaultRenderPath()->GetCommandByTag("base"));
    // The viewport keeps the path it took.
    EXPECT_EQ(before, viewport->GetRenderPath());
}

// Lists the values a started renderer begins with, then feeds out-of-range values to the setters
// and reads back the clamped results.
TEST_F(RendererTest, SettingsDefaultsAndClamps)
{
    Renderer* renderer = StartRenderer();
    EXPECT_FALSE(renderer->GetHDRRendering());
    EXPECT_TRUE(renderer->GetSpecularLighting());
    EXPECT_EQ(4, renderer->GetTextureAnisotropy());
    EXPECT_EQ(FILTER_TRILINEAR, renderer->GetTextureFilterMode());
    EXPECT_EQ(QUALITY_HIGH, renderer->GetTextureQuality());
    EXPECT_EQ(QUALITY_HIGH, renderer->GetMaterialQuality());
    EXPECT_EQ(1024, renderer->GetShadowMapSize());
    EXPECT_EQ(SHADOWQUALITY_PCF_16BIT, renderer->GetShadowQuality());
    EXPECT_EQ(1.0f, renderer->GetShadowSoftness());
    EXPECT_EQ(Vector2(0.0000001f, 0.2f), renderer->GetVSMShadowParameters());
    EXPECT_TRUE(renderer->GetReuseShadowMaps());
    EXPECT_EQ(1, renderer->GetMaxShadowMaps());
    EXPECT_TRUE(renderer->GetDynamicInstancing());
    EXPECT_EQ(0, renderer->GetNumExtraInstancingBufferElements());
    EXPECT_EQ(2, renderer->GetMinInstances());
    EXPECT_EQ(1000, renderer->GetMaxSortedInstances());
    EXPECT_EQ(5000, renderer->GetMaxOccluderTriangles());
    EXPECT_EQ(256, renderer->GetOcclusionBufferSize());
    EXPECT_EQ(0.025f, renderer->GetOccluderSizeThreshold());
    EXPECT_FALSE(renderer->GetThreadedOcclusion());
    EXPECT_EQ(1.0f, renderer->GetMobileShadowBiasMul());
    EXPECT_EQ(0.0f, renderer->GetMobileShadowBiasAdd());
    EXPECT_EQ(1.0f, renderer->GetMobileNormalOffsetMul());
    EXPECT_EQ(0u, renderer->GetNumViews());
    EXPECT_EQ(0u, renderer->GetNumPrimitives());
    EXPECT_EQ(0u, renderer->GetNumBatches());

    // Each row pairs a setter with the getter that shows its effect. A shadow map size is rounded
    // up to a power of two and kept within limits: 100 gives 128, 10 gives the minimum 64, and
    // 0x7fffffff gives the maximum. VSM parameters of (-1, 3) become (0, 1).
    struct
    {
        const char* what;
        std::function<void()> set;
        // Integer and boolean settings are returned as float too, so that one table can hold all
        // kinds.
        std::function<float()> get;
        float want;
    } cases[] = {
        {"shadow map 100", [=] { renderer->SetShadowMapSize(100); }, [=] { return renderer->GetShadowMapSize(); }, 128},
        {"shadow map 10", [=] { renderer->SetShadowMapSize(10); }, [=] { return renderer->GetShadowMapSize(); }, 64},
        {"shadow map huge", [=] { renderer->SetShadowMapSize(0x7fffffff); },
         [=] { return renderer->GetShadowMapSize(); }, MAX_SHADOW_MAP_SIZE},
        {"texture quality 7", [=] { renderer->SetTextureQuality(7); }, [=] { return renderer->GetTextureQuality(); }, 2},
        {"material quality -3", [=] { renderer->SetMaterialQuality(-3); },
         [=] { return renderer->GetMaterialQuality(); }, 0},
        {"material quality 20", [=] { renderer->SetMaterialQuality(20); },
         [=] { return renderer->GetMaterialQuality(); }, 15},
        {"anisotropy 0", [=] { renderer->SetTextureAnisotropy(0); }, [=] { return renderer->GetTextureAnisotropy(); }, 1},
        {"extra elements 9", [=] { renderer->SetNumExtraInstancingBufferElements(9); },
         [=] { return renderer->GetNumExtraInstancingBufferElements(); }, 4},
        {"vsm min variance -1", [=] { renderer->SetVSMShadowParameters(-1, 3); },
         [=] { return renderer->GetVSMShadowParameters().x_; }, 0},
        {"vsm bleeding 3", [=] { renderer->SetVSMShadowParameters(-1, 3); },
         [=] { return renderer->GetVSMShadowParameters().y_; }, 1},
        {"max shadow maps 0", [=] { renderer->SetMaxShadowMaps(0); }, [=] { return renderer->GetMaxShadowMaps(); }, 1},
        {"max shadow maps 3", [=] { renderer->SetMaxShadowMaps(3); }, [=] { return renderer->GetMaxShadowMaps(); }, 3},
        {"softness -1", [=] { renderer->SetShadowSoftness(-1); }, [=] { return renderer->GetShadowSoftness(); }, 0},
        {"min instances 0", [=] { renderer->SetMinInstances(0); }, [=] { return renderer->GetMinInstances(); }, 1},
        {"sorted instances -5", [=] { renderer->SetMaxSortedInstances(-5); },
         [=] { return renderer->GetMaxSortedInstances(); }, 0},
        {"occluder triangles -5", [=] { renderer->SetMaxOccluderTriangles(-5); },
         [=] { return renderer->GetMaxOccluderTriangles(); }, 0},
        {"occlusion buffer 0", [=] { renderer->SetOcclusionBufferSize(0); },
         [=] { return renderer->GetOcclusionBufferSize(); }, 1},
        {"occluder threshold -1", [=] { renderer->SetOccluderSizeThreshold(-1); },
         [=] { return renderer->GetOccluderSizeThreshold(); }, 0},
        {"dynamic instancing with the device's buffer", [=] { renderer->SetDynamicInstancing(true); },
         [=] { return (float)renderer->GetDynamicInstancing(); }, 1},
    };
    // The rows share one renderer and their changes add up, but each row sets the value it reads,
    // so the order does not matter.
    for (const auto& c : cases)
    {
        c.set();
        EXPECT_EQ(c.want, c.get()) << c.what;
    }

    // Material quality marks shaders and views; an unchanged value marks nothing.
    renderer->Update(0.0f);
    // A second renderer, which is not registered, gives this part flags that the table above has
    // not touched. The device already has its mode, so Initialize is called directly.
    SharedPtr<Renderer> fresh(new Renderer(context_));
    EXPECT_FALSE(fresh->GetResetViews());
    fresh->Initialize();
    // High is already the default, so this call changes nothing and must not mark the views.
    fresh->SetMaterialQuality(QUALITY_HIGH);
    EXPECT_FALSE(fresh->GetResetViews());
    fresh->SetMaterialQuality(QUALITY_LOW);
    EXPECT_TRUE(fresh->GetResetViews());
    // The device has hardware shadow comparison and a 24-bit format: a simple 24-bit request stays.
    fresh->SetShadowQuality(SHADOWQUALITY_SIMPLE_24BIT);
    // The expected value is worked out from the device's own abilities. If either one is missing,
    // the request falls back to 16-bit PCF.
    EXPECT_EQ(graphics_->GetHardwareShadowSupport() && graphics_->GetHiresShadowMapFormat()
                  ? SHADOWQUALITY_SIMPLE_24BIT
                  : SHADOWQUALITY_PCF_16BIT,
              fresh->GetShadowQuality());
}

// Checks the limits of the viewport slots and who keeps what alive: prepared views and the default
// render target are looked up by the renderer but not owned by it.
TEST_F(RendererTest, ViewportSlotsAndPreparedViews)
{
    Renderer* renderer = StartRenderer();
    // Drops the viewport that initialisation creates, so that the counts below start from zero.
    renderer->SetNumViewports(0);
    SharedPtr<Viewport> viewport(new Viewport(context_));
    // Setting slot 3 grows the list to four entries and leaves the earlier ones null.
    renderer->SetViewport(3, viewport);
    EXPECT_EQ(4u, renderer->GetNumViewports());
    EXPECT_EQ(viewport, renderer->GetViewport(3));
    EXPECT_EQ(nullptr, renderer->GetViewport(0));
    EXPECT_EQ(nullptr, renderer->GetViewport(10));
    recorder_->Clear();
    // The first index past the limit is refused. So is 0xffffffff, for which index + 1 would wrap
    // round to 0. Each refusal writes one log line, which gives the two lines expected below.
    renderer->SetViewport(MAX_RENDERER_VIEWPORTS, viewport);
    renderer->SetViewport(0xffffffff, viewport);
    EXPECT_EQ(4u, renderer->GetNumViewports());
    EXPECT_EQ(2u, recorder_->lines_.size());
    renderer->SetViewport(MAX_RENDERER_VIEWPORTS - 1, viewport);
    EXPECT_EQ(MAX_RENDERER_VIEWPORTS, renderer->GetNumViewports());

    // Prepared views: stored per culling camera while the view lives; the view stands for itself.
    SharedPtr<Scene> scene(new Scene(context_));
    Camera* camera = scene->CreateChild("camera")->CreateComponent<Camera>();
    viewport->AllocateView();
    SharedPtr<View> first(viewport->GetView());
    viewport->AllocateView();
    // The first view is still held by the shared pointer, so the second cannot have taken over its
    // address.
    EXPECT_NE(first, viewport->GetView());
    EXPECT_EQ(renderer, viewport->GetView()->GetRenderer());
    // Without a culling camera there is no key to store the view under, and the lookup for the
    // real camera still finds nothing.
    renderer->StorePreparedView(first, nullptr);
    EXPECT_EQ(nullptr, renderer->GetPreparedView(camera));
    renderer->StorePreparedView(first, camera);
    EXPECT_EQ(first, renderer->GetPreparedView(camera));
    EXPECT_EQ(first, renderer->GetActualView(first));
    EXPECT_EQ(nullptr, renderer->GetActualView(nullptr));
    // This was the last owner, because the viewport moved on to its second view. The view is
    // destroyed and the stored entry reads as null.
    first.Reset();
    EXPECT_EQ(nullptr, renderer->GetPreparedView(camera));

    // The default render target is held weakly.
    SharedPtr<Texture2D> target(new Texture2D(context_));
    // The render target usage is what gives the texture a render surface to pass on.
    target->SetSize(64, 64, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    renderer->SetDefaultRenderTarget(target->GetRenderSurface());
    EXPECT_EQ(target->GetRenderSurface(), renderer->GetDefaultRenderTarget());
    target.Reset();
    EXPECT_EQ(nullptr, renderer->GetDefaultRenderTarget());

    // No views this frame: the statistics are empty.
    renderer->Update(0.1f);
    EXPECT_EQ(0u, renderer->GetNumViews());
    EXPECT_EQ(0u, renderer->GetNumGeometries(false));
    EXPECT_EQ(0u, renderer->GetNumLights(true));
    EXPECT_EQ(0u, renderer->GetNumOccluders(true));

    // RenderUpdate starts the frame with the given time step.
    VariantMap& data = context_->GetEventDataMap();
    // 0.25 has an exact binary form, so the step survives the conversion from double to float and
    // can be compared for equality.
    data[RenderUpdate::P_TIMESTEP] = 0.25;
    renderer->SendEvent(E_RENDERUPDATE, data);
    EXPECT_EQ(0.25f, renderer->GetFrameInfo().timeStep_);
}

// A viewport has to answer with neutral values while its renderer, camera, scene or window is
// absent, and it must not keep scene objects alive.
TEST_F(RendererTest, ViewportWithoutRendererOrCamera)
{
    SharedPtr<Viewport> viewport(new Viewport(context_));
    EXPECT_EQ(nullptr, viewport->GetRenderPath());
    EXPECT_TRUE(viewport->GetDrawDebug());
    EXPECT_EQ(IntRect::ZERO, viewport->GetRect());
    Ray ray = viewport->GetScreenRay(10, 10);
    EXPECT_EQ(Vector3::ZERO, ray.origin_);
    EXPECT_EQ(Vector3::ZERO, ray.direction_);
    EXPECT_EQ(IntVector2::ZERO, viewport->WorldToScreenPoint(Vector3::ONE));
    EXPECT_EQ(Vector3::ZERO, viewport->ScreenToWorldPoint(1, 1, 1.0f));

    SharedPtr<Scene> scene(new Scene(context_));
    Node* node = scene->CreateChild("camera");
    Camera* camera = node->CreateComponent<Camera>();
    viewport->SetScene(scene);
    viewport->SetCamera(camera);
    viewport->SetCullCamera(camera);
    EXPECT_EQ(camera, viewport->GetCullCamera());
    // The scene owned the node and the node its camera, so both are gone now. The viewport's
    // references turn null instead of dangling.
    node->Remove();
    EXPECT_EQ(nullptr, viewport->GetCamera());
    EXPECT_EQ(nullptr, viewport->GetCullCamera());
    EXPECT_EQ(Vector3::ZERO, viewport->GetScreenRay(10, 10).direction_);
    scene.Reset();
    EXPECT_EQ(nullptr, viewport->GetScene());

    // A camera but no graphics subsystem and the zero rectangle: the window has no size; nothing breaks.
    SharedPtr<Context> bare(new Context());
    // This context has not gone through the fixture's registration. Without this line
    // CreateComponent could not make the camera, which the fatal check below guards against.
    Camera::RegisterObject(bare);
    SharedPtr<Scene> bareScene(new Scene(bare));
    Camera* bareCamera = bareScene->CreateChild("camera")->CreateComponent<Camera>();
    ASSERT_NE(nullptr, bareCamera);
    // No rectangle is given, so the viewport uses the window's size, and here there is no window
    // to ask.
    SharedPtr<Viewport> bareViewport(new Viewport(bare, bareScene, bareCamera));
    EXPECT_EQ(IntVector2::ZERO, bareViewport->WorldToScreenPoint(Vector3(0.0f, 0.0f, 5.0f)));
    // The results are not compared. The calls only have to return when the width and height are
    // zero.
    bareViewport->GetScreenRay(10, 10);
    bareViewport->ScreenToWorldPoint(10, 10, 1.0f);
}

// A drawable counts as in view when the frame number of its mark equals the renderer's current
// one. The test marks a light, lets the renderer reach that frame, and then moves one frame on.
TEST_F(RendererTest, InViewFollowsTheRenderersFrame)
{
    SharedPtr<Scene> scene(new Scene(context_));
    Camera* camera = scene->CreateChild("camera")->CreateComponent<Camera>();
    Camera* other = scene->CreateChild("other")->CreateComponent<Camera>();
    Light* light = scene->CreateChild("light")->CreateComponent<Light>();
    FrameInfo frame;
    // The frame number is left at its default, which is what the renderer's first frame below
    // matches.
    frame.camera_ = camera;
    light->MarkInView(frame);
    // Without a renderer nothing is in view.
    EXPECT_FALSE(light->IsInView());
    EXPECT_FALSE(light->IsInView(nullptr));

    Renderer* renderer = StartRenderer();
    // The renderer's frame number follows this subsystem: BeginFrame takes it from 0 to 1, and the
    // next Update picks that up.
    Time* time = new Time(context_);
    context_->RegisterSubsystem(time);
    renderer->Update(0.0f);
    EXPECT_TRUE(light->IsInView());
    EXPECT_TRUE(light->IsInView(nullptr));
    EXPECT_TRUE(light->IsInView(camera));
    // The frame matches, but this camera is not among those that saw the light.
    EXPECT_FALSE(light->IsInView(other));
    // One renderer frame later the mark is stale.
    time->BeginFrame(0.016f);
    renderer->Update(0.016f);
    EXPECT_EQ(1u, renderer->GetFrameInfo().frameNumber_);
    EXPECT_FALSE(light->IsInView());
    EXPECT_FALSE(light->IsInView(nullptr));
    // Seen as a shadow caster only: the frame matches, the camera list is empty.
    light->MarkInView(1u);
    // The form without an argument needs at least one recorded camera, whereas passing null asks
    // about the frame number alone. That is why the two answers differ here.
    EXPECT_FALSE(light->IsInView());
    EXPECT_TRUE(light->IsInView(nullptr));
    EXPECT_FALSE(light->IsInView(camera));
}

// Compares both directions, world to pixel and pixel to ray, with GLM for a moved and rotated
// camera, so that an error in an axis, a sign or an offset shows up.
TEST_F(RendererTest, ConversionsMatchGlm)
{
    StartRenderer();
    SharedPtr<Scene> scene(new Scene(context_));
    Node* node = scene->CreateChild("camera");
    node->SetPosition(Vector3(1.0f, 2.0f, -5.0f));
    node->SetRotation(Quaternion(10.0f, 20.0f, 0.0f));
    Camera* camera = node->CreateComponent<Camera>();
    camera->SetFov(45.0f);
    // The rectangle is square, 200 by 200 pixels, but the ratio is fixed at 4:3 here and in the
    // GLM projection, so both stretch the picture in the same way.
    camera->SetAspectRatio(4.0f / 3.0f);
    camera->SetNearClip(0.1f);
    camera->SetFarClip(100.0f);
    const IntRect rect(100, 50, 300, 250);
    SharedPtr<Viewport> viewport(new Viewport(context_, scene, camera, rect));

    // GLM's left-handed view of the same node: eye, a point ahead along +Z, up along +Y.
    Vector3 eye = node->GetWorldPosition();
    Vector3 ahead = eye + node->GetWorldDirection();
    Vector3 up = node->GetWorldUp();
    glm::mat4 view = glm::lookAtLH(glm::vec3(eye.x_, eye.y_, eye.z_), glm::vec3(ahead.x_, ahead.y_, ahead.z_),
                                   glm::vec3(up.x_, up.y_, up.z_));
    // GLM takes the vertical angle in radians, while the camera takes degrees. The NO variant maps
    // depth to -1 to 1, the range glm::project and glm::unProject use by default.
    glm::mat4 projection = glm::perspectiveLH_NO(glm::radians(45.0f), 4.0f / 3.0f, 0.1f, 100.0f);
    // glm::project counts y upward from the bottom of the viewport; the engine counts it downward from the top.
    const glm::vec4 glViewport(rect.left_, rect.top_, rect.Width(), rect.Height());

    // A fixed seed makes a failing index repeatable.
    SetRandomSeed(11);
    for (int i = 0; i < 100; ++i)
    {
        // Points in the camera's own space, always in front of it. Near ones may lie outside the
        // picture: at depth 2 half the visible height is 2 * tan(22.5 degrees), about 0.83, while
        // y goes up to 1.5. Both sides still project them without clipping.
        Vector3 local(Random(-2.0f, 2.0f), Random(-1.5f, 1.5f), Random(2.0f, 20.0f));
        Vector3 world = node->GetWorldTransform() * local;
        IntVector2 ours = viewport->WorldToScreenPoint(world);
        glm::vec3 projected = glm::project(glm::vec3(world.x_, world.y_, world.z_), view, projection, glViewport);
        // Mirrors y within the rectangle. Top plus bottom is 300, so GLM's 80 becomes 220.
        float mirroredY = (float)(rect.top_ + rect.bottom_) - projected.y;
        // One pixel of tolerance, because the engine returns whole pixels and GLM returns
        // fractions.
        EXPECT_NEAR(projected.x, (float)ours.x_, 1.0f) << i;
        EXPECT_NEAR(mirroredY, (float)ours.y_, 1.0f) << i;

        int x = (int)Random(100.0f, 300.0f), y = (int)Random(50.0f, 250.0f);
        Ray ray = viewport->GetScreenRay(x, y);
        float glY = (float)(rect.top_ + rect.bottom_) - (float)y;
        // Window depth 0 is the near plane and 1 the far plane. The two points span the line seen
        // through the pixel, and their normalised difference is the direction the ray should have.
        glm::vec3 nearPoint = glm::unProject(glm::vec3(x, glY, 0.0f), view, projection, glViewport);
        glm::vec3 farPoint = glm::unProject(glm::vec3(x, glY, 1.0f), view, projection, glViewport);
        glm::vec3 direction = glm::normalize(farPoint - nearPoint);
        EXPECT_NEAR(direction.x, ray.direction_.x_, 1e-4f) << i;
        EXPECT_NEAR(direction.y, ray.direction_.y_, 1e-4f) << i;
        EXPECT_NEAR(direction.z, ray.direction_.z_, 1e-4f) << i;
        // The ray starts on GLM's near plane point (or on its line).
        Vector3 toNear = Vector3(nearPoint.x, nearPoint.y, nearPoint.z) - ray.origin_;
        // The direction has unit length, so the length of the cross product is the distance of
        // GLM's near point from the ray's line. It does not depend on where along that line the
        // ray starts.
        EXPECT_LT(toNear.CrossProduct(ray.direction_).Length(), 1e-4f) << i;
    }

    // Exact pixel rules: the rectangle's centre asks for (0.5, 0.5); the zero rectangle uses the window.
    Ray centre = viewport->GetScreenRay(200, 150);
    Ray direct = camera->GetScreenRay(0.5f, 0.5f);
    EXPECT_EQ(direct.direction_, centre.direction_);
    viewport->SetRect(IntRect::ZERO);
    // The window is 640 by 480, so pixel (320, 240) is again (0.5, 0.5). The depth of 3 is handed
    // on unchanged.
    EXPECT_EQ(camera->ScreenToWorldPoint(Vector3(0.5f, 0.5f, 3.0f)), viewport->ScreenToWorldPoint(320, 240, 3.0f));
    // A point behind the camera projects outside any int range without undefined conversions.
    IntVector2 behind = viewport->WorldToScreenPoint(eye - node->GetWorldDirection() * 1e-30f);
    (void)behind;
}

// Checks derived values of a light, the chain of type information and the defaults of an octree.
// None of them needs a started renderer.
TEST_F(RendererTest, PipelineAccessors)
{
    SharedPtr<Scene> scene(new Scene(context_));
    Light* light = scene->CreateChild("light")->CreateComponent<Light>();
    light->SetColor(Color(1.0f, 0.5f, 0.25f, 0.0f));
    light->SetBrightness(2.0f);
    // Brightness scales red, green and blue, here doubling (1, 0.5, 0.25). Alpha comes out as 1
    // although the colour was given 0.
    EXPECT_EQ(Color(2.0f, 1.0f, 0.5f, 1.0f), light->GetEffectiveColor());
    EXPECT_FALSE(light->IsNegative());
    light->SetBrightness(-1.0f);
    light->SetSpecularIntensity(0.5f);
    // The sign of the brightness is dropped for specular: 0.5 times the size of -1 is 0.5.
    EXPECT_EQ(0.5f, light->GetEffectiveSpecularIntensity());
    EXPECT_TRUE(light->IsNegative());
    light->SetColor(Color::BLACK);
    // A negative brightness is not enough. Black scaled by -1 is still zero, so the light takes
    // nothing away.
    EXPECT_FALSE(light->IsNegative());

    const TypeInfo* info = Drawable::GetTypeInfoStatic();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(String("Drawable"), info->GetTypeName());
    // Each link of the chain is checked for null before the next line follows it, so a missing
    // base ends the test instead of crashing it.
    ASSERT_NE(nullptr, info->GetBaseTypeInfo());
    EXPECT_EQ(String("Component"), info->GetBaseTypeInfo()->GetTypeName());
    ASSERT_NE(nullptr, info->GetBaseTypeInfo()->GetBaseTypeInfo());
    EXPECT_EQ(String("Animatable"), info->GetBaseTypeInfo()->GetBaseTypeInfo()->GetTypeName());
    EXPECT_EQ(nullptr, Renderer::GetTypeInfoStatic()->GetBaseTypeInfo());
    EXPECT_EQ(String("Viewport"), Viewport::GetTypeNameStatic());

    Octree* octree = scene->CreateComponent<Octree>();
    EXPECT_EQ(octree->GetNumLevels(), 8u);
    // The two numbers apply to all three axes, so the default world is a cube from -1000 to 1000.
    EXPECT_EQ(octree->GetWorldBoundingBox(), BoundingBox(-1000.0f, 1000.0f));
}
