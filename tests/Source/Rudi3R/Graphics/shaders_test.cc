// Shader files, variations, programs, constant buffers and the device's shader selection and parameters, on a
// real context with the fixture shaders in shaders/Shaders/GLSL.

#include "glslopt_switch.h"
#include "graphics_fixture.h"

#include "Rudi3R/Graphics/ConstantBuffer.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Resource/ResourceCache.h"

#include <cstring>

using namespace Rudi3R;

namespace
{

// Follows shaders from source text to linked program and constant buffers. A test loads a fixture
// shader through the resource cache, or asks the device for a variation, and checks the objects
// returned, the shadow data or the recorded log lines. Tests that only load and split source text
// do without a device; the others call StartDevice before they use graphics_. The log and the
// optimizer switch are shared state, so the log is cleared before a step whose lines are counted,
// and the switch is reset for each test.
class ShaderFixture : public GraphicsFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the lines below already use context_.
        GraphicsFixture::SetUp();
        context_->RegisterSubsystem(new FileSystem(context_));
        cache_ = new ResourceCache(context_);
        context_->RegisterSubsystem(cache_);
        // A failed assertion here returns from SetUp, and the test framework then skips the test
        // body but still runs TearDown.
        ASSERT_TRUE(cache_->AddResourceDir(SHADER_FIXTURES, 0));
        // The switch outlives a single test, so a fail log or call count left by an earlier one
        // would otherwise carry over.
        GlslOpt() = GlslOptSwitch();
    }
    void TearDown() override
    {
        // This reference to the cache goes before the base tears down, so the fixture no longer
        // keeps cached shaders alive when the optimizer's live objects are counted at the end.
        cache_.Reset();
        GraphicsFixture::TearDown();
        EXPECT_EQ(0, GlslOpt().liveObjects);
    }

    // Takes a bare name: "Probe" is looked up as Shaders/GLSL/Probe.glsl under the fixture
    // directory. The result is null when loading fails, and callers get a plain pointer that they
    // must not delete.
    Shader* Load(const char* name) { return cache_->GetResource<Shader>(String("Shaders/GLSL/") + name + ".glsl"); }

    SharedPtr<ResourceCache> cache_;
};

// Copies into a std::string, which gives the tests find and substr and readable failure messages.
std::string Str(const String& s)
{
    return s.CString();
}

}

TEST_F(ShaderFixture, DefineTextsNormaliseToOneVariation)
{
    Shader* shader = Load("Probe");
    ASSERT_NE(nullptr, shader);
    // The first request creates the variation; the texts below differ from it only in order,
    // spacing and case, and must find the same object.
    ShaderVariation* first = shader->GetVariation(VS, "B A");
    for (const char* text : {"A B", "  A   B ", "b a", "B  A"})
        EXPECT_EQ(first, shader->GetVariation(VS, text)) << text;
    EXPECT_EQ("A B", Str(first->GetDefines()));
    EXPECT_EQ("Probe(A B)", Str(first->GetFullName()));
    // The stage is part of the identity, so equal defines for the pixel stage give another object.
    EXPECT_NE(first, shader->GetVariation(PS, "A B"));
    // Sorting does not remove duplicates: a repeated A makes a different variation. That gives
    // three in total: vertex "A B", pixel "A B" and vertex "A B A".
    EXPECT_NE(first, shader->GetVariation(VS, "A B A"));
    EXPECT_EQ(3u, shader->GetNumVariations());
}

TEST_F(ShaderFixture, LoadExpandsIncludesAndCommentsOutTheOtherStage)
{
    Shader* shader = Load("Probe");
    ASSERT_NE(nullptr, shader);
    std::string vs = Str(shader->GetSourceCode(VS));
    std::string ps = Str(shader->GetSourceCode(PS));
    EXPECT_NE(std::string::npos, vs.find("uniform CameraVS"));
    EXPECT_EQ(std::string::npos, vs.find("#include"));
    EXPECT_NE(std::string::npos, vs.find("void main()"));
    // The vertex function is renamed to main in its own stage's text, so its old name must be
    // gone.
    EXPECT_EQ(std::string::npos, vs.find("void VS("));
    // The pixel function with its nested braces is commented out as a whole.
    size_t open = vs.find("/*void PS()");
    ASSERT_NE(std::string::npos, open);
    size_t close = vs.find("*/", open);
    ASSERT_NE(std::string::npos, close);
    // The 24 characters before the comment end are the last statement, a newline and the closing
    // brace. Ending at an inner brace would leave other text here.
    EXPECT_EQ("    fragColor = color;\n}*/", vs.substr(close - 24, 26));
    EXPECT_NE(std::string::npos, ps.find("/*void VS()"));
    EXPECT_NE(std::string::npos, ps.find("void main()\n{\n    vec4 color"));
}

TEST_F(ShaderFixture, IncludeCyclesAndEscapesFailTheLoad)
{
    recorder_->Clear();
    EXPECT_EQ(nullptr, Load("Cycle"));
    int errors = 0;
    // Comparing find with 0 accepts the message only at the start of a line, and the sum demands
    // that one cycle is reported exactly once.
    for (const std::string& line : recorder_->lines_)
        errors += line.find("ERROR: Shader include cycle") == 0;
    EXPECT_EQ(1, errors);
    recorder_->Clear();
    EXPECT_EQ(nullptr, Load("Escape"));
    bool refused = false;
    // Any error line will do here; the wording of the refusal is not fixed by this test.
    for (const std::string& line : recorder_->lines_)
        refused |= line.rfind("ERROR: ", 0) == 0;
    EXPECT_TRUE(refused);
}

TEST_F(ShaderFixture, TextAssemblyRules)
{
    StartDevice();
    Shader* shader = Load("Probe");
    ASSERT_NE(nullptr, shader);
    // The equals sign must become a space, and the doubled space must not produce an empty define.
    ShaderVariation* vs = shader->GetVariation(VS, "NAME=VALUE  OTHER");
    ShaderVariation* ps = shader->GetVariation(PS, "");
    // Each row is a variation, the GL3 flag, a source and the full text expected. Without a
    // version in the source, GL3 adds 150 and the older mode adds none. A version found in the
    // source moves to the top and the text before it is dropped; only the number moves, so " core"
    // lands after the defines. A version that follows another directive is left where it is.
    // MAXBONES is 128 with GL3 and 64 without.
    struct
    {
        ShaderVariation* variation;
        bool gl3;
        const char* source;
        const char* expected;
    } cases[] = {
        {vs, true, "body", "#version 150\n#define COMPILEVS\n#define MAXBONES 128\n#define NAME VALUE \n#define OTHER \n"
                           "#define GL3\nbody"},
        {ps, false, "body", "#define COMPILEPS\n#define MAXBONES 64\nbody"},
        {ps, true, "// lead\n#version 130\nrest", "#version 130\n#define COMPILEPS\n#define MAXBONES 128\n"
                                                  "#define GL3\n\nrest"},
        {ps, false, "#version 130 core\nrest", "#version 130\n#define COMPILEPS\n#define MAXBONES 64\n core\nrest"},
        {ps, true, "#define X\n#version 330\n", "#version 150\n#define COMPILEPS\n#define MAXBONES 128\n#define GL3\n"
                                                "#define X\n#version 330\n"},
        {ps, true, "#version", "#version\n#define COMPILEPS\n#define MAXBONES 128\n#define GL3\n"},
    };
    // The flag is static and would affect later tests, so it is put back after the loop. The loop
    // uses EXPECT, not ASSERT, so a mismatch cannot return before that.
    bool saved = Graphics::gl3Support;
    for (const auto& c : cases)
    {
        Graphics::gl3Support = c.gl3;
        EXPECT_EQ(c.expected, Str(c.variation->AssembleSource(c.source))) << c.source;
    }
    Graphics::gl3Support = saved;
}

TEST_F(ShaderFixture, CompileOnceAndNeverRetryAFailure)
{
    StartDevice();
    ShaderVariation* vs = graphics_->GetShader(VS, "Broken", "");
    ShaderVariation* ps = graphics_->GetShader(PS, "Broken", "");
    ASSERT_NE(nullptr, ps);
    recorder_->Clear();
    // Selecting the pair compiles both stages: the vertex shader succeeds and the pixel shader
    // fails, so exactly two lines are logged and no program is linked.
    graphics_->SetShaders(vs, ps);
    ASSERT_EQ(2u, recorder_->lines_.size());
    EXPECT_EQ("DEBUG: Compiled vertex shader Broken()", recorder_->lines_[0]);
    EXPECT_EQ(0u, recorder_->lines_[1].find("ERROR: Failed to compile pixel shader Broken():\n"));
    // The heading alone is 48 characters with its newline, so a longer line shows that the
    // compiler's own message follows it.
    EXPECT_GT(recorder_->lines_[1].size(), 50u);
    EXPECT_EQ(nullptr, graphics_->GetShaderProgram());
    EXPECT_EQ(0u, ps->GetGPUObjectName());
    EXPECT_FALSE(ps->GetCompilerOutput().Empty());

    recorder_->Clear();
    // Clearing the selection first makes the next call a real change of shaders. Silence then
    // means that the failure is remembered and the good stage is not compiled again.
    graphics_->SetShaders(nullptr, nullptr);
    graphics_->SetShaders(vs, ps);
    EXPECT_TRUE(recorder_->lines_.empty());
    EXPECT_EQ(nullptr, graphics_->GetShaderProgram());

    // A reload clears the failure; the variation object stays.
    ps->Release();
    EXPECT_TRUE(ps->GetCompilerOutput().Empty());
    EXPECT_EQ(ps, graphics_->GetShader(PS, "Broken", ""));
    EXPECT_EQ(nullptr, graphics_->GetShader(PS, "Missing", ""));
    // The first request for a missing file may log, so the log is cleared after it; the repeated
    // request must be silent.
    recorder_->Clear();
    EXPECT_EQ(nullptr, graphics_->GetShader(PS, "Missing", ""));
    EXPECT_TRUE(recorder_->lines_.empty());
}

TEST_F(ShaderFixture, OptimizerFailureHasNoFallbackAndCanBeOptedOut)
{
    StartDevice();
    ShaderVariation* ps = graphics_->GetShader(PS, "Probe", "");
    GlslOpt().failLog = "no good";
    recorder_->Clear();
    EXPECT_FALSE(ps->Create());
    EXPECT_EQ("WARNING: Failed to optimize shader Probe(): no good", recorder_->lines_.at(0));
    EXPECT_EQ("no good", Str(ps->GetCompilerOutput()));
    EXPECT_EQ(0u, ps->GetGPUObjectName());

    // Sampled after the failed attempt, so the checks below count only later optimizer calls.
    unsigned calls = GlslOpt().optimizeCalls;
    ShaderVariation* bypass = graphics_->GetShader(PS, "Probe", "_DISABLE_GLSL_OPTIMIZER");
    // The fail log is still set, so success here is possible only if the define keeps the
    // optimizer out of the way.
    EXPECT_TRUE(bypass->Create());
    EXPECT_EQ(calls, GlslOpt().optimizeCalls);
    GlslOpt().failLog = nullptr;
    // Unlike selection through SetShaders, a direct Create tries again after a failure, and it
    // costs exactly one more optimizer call.
    EXPECT_TRUE(ps->Create());
    EXPECT_EQ(calls + 1, GlslOpt().optimizeCalls);
}

TEST_F(ShaderFixture, ProgramsFindBindingsByNamingRules)
{
    StartDevice();
    ShaderVariation* vs = graphics_->GetShader(VS, "Naming", "");
    ShaderVariation* ps = graphics_->GetShader(PS, "Naming", "");
    recorder_->Clear();
    graphics_->SetShaders(vs, ps);
    ShaderProgram* program = graphics_->GetShaderProgram();
    ASSERT_NE(nullptr, program);
    EXPECT_EQ(1, Count("WARNING: Found vertex attribute iWeirdInput with no known semantic in shader program "
                       "Naming() Naming()"));
    EXPECT_EQ(1, Count("WARNING: Skipping unrecognized uniform block Unknown in shader program Naming() Naming()"));
    EXPECT_EQ(1, Count("WARNING: Dropping uniform cLost of a skipped uniform block in shader program Naming() "
                       "Naming()"));
    EXPECT_EQ(1, Count("DEBUG: Linked vertex shader Naming() and pixel shader Naming()"));

    const HashMap<unsigned, unsigned>& attributes = program->GetVertexAttributes();
    struct
    {
        VertexElementSemantic semantic;
        unsigned index;
    } present[] = {{SEM_COLOR, 0}, {SEM_TEXCOORD, 1}, {SEM_BINORMAL, 0}};
    // A key holds the semantic in the low 16 bits and the index above them, so texture coordinate
    // 1 is SEM_TEXCOORD | 0x10000.
    for (const auto& p : present)
        EXPECT_TRUE(attributes.Contains(p.semantic | (p.index << 16))) << p.semantic << " " << p.index;
    EXPECT_FALSE(attributes.Contains(SEM_POSITION));
    EXPECT_FALSE(attributes.Contains(SEM_NORMAL));
    // Three entries and no more: the attribute with no known semantic was warned about and left
    // out of the map.
    EXPECT_EQ(3u, attributes.Size());

    EXPECT_TRUE(program->HasTextureUnit((TextureUnit)5));
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
        EXPECT_EQ(unit == 5, program->HasTextureUnit((TextureUnit)unit)) << unit;

    const SharedPtr<ConstantBuffer>* buffers = program->GetConstantBuffers();
    EXPECT_NE(nullptr, buffers[SP_CUSTOM].Get());
    EXPECT_NE(nullptr, buffers[SP_ZONE].Get());
    EXPECT_TRUE(program->HasParameter("Matrices"));
    // Matrices belongs to no constant buffer, while CustomValue points at the buffer of its block.
    EXPECT_EQ(nullptr, program->GetParameter("Matrices")->bufferPtr_);
    EXPECT_EQ(buffers[SP_CUSTOM].Get(), program->GetParameter("CustomValue")->bufferPtr_);
    EXPECT_FALSE(program->HasParameter("Lost"));
    // An array is known by its plain name, without an element suffix.
    EXPECT_FALSE(program->HasParameter("Matrices[1]"));
}

TEST_F(ShaderFixture, ParametersReachTheirConstantBuffers)
{
    StartDevice();
    graphics_->SetShaders(graphics_->GetShader(VS, "Probe", "DIFFMAP"), graphics_->GetShader(PS, "Probe", "DIFFMAP"));
    ShaderProgram* program = graphics_->GetShaderProgram();
    ASSERT_NE(nullptr, program);
    // The array holds the vertex stage's groups first and the pixel stage's after them, hence the
    // offset here and none for the object group.
    ConstantBuffer* material = program->GetConstantBuffers()[SP_MATERIAL + MAX_SHADER_PARAMETER_GROUPS];
    ConstantBuffer* object = program->GetConstantBuffers()[SP_OBJECT];
    ASSERT_NE(nullptr, material);
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(16u, material->GetSize());
    EXPECT_TRUE(program->HasTextureUnit(TU_DIFFUSE));

    graphics_->SetShaderParameter(PSP_MATDIFFCOLOR, Color(0.2f, 0.4f, 0.6f, 1.0f));
    EXPECT_TRUE(material->IsDirty());
    float expected[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    EXPECT_EQ(0, memcmp(expected, material->GetShadowData(), 16));

    // A 3x4 matrix is sent as 4x4 rows with (0, 0, 0, 1) appended.
    Matrix3x4 model(Vector3(1, 2, 3), Quaternion::IDENTITY, Vector3::ONE);
    graphics_->SetShaderParameter(VSP_MODEL, model);
    // The rows are four floats wide, so the translation (1, 2, 3) ends up at 3, 7 and 11, and the
    // appended row starts at 12.
    const float* rows = reinterpret_cast<const float*>(object->GetShadowData());
    EXPECT_EQ(1.0f, rows[3]);
    EXPECT_EQ(2.0f, rows[7]);
    EXPECT_EQ(3.0f, rows[11]);
    EXPECT_EQ(0.0f, rows[12]);
    EXPECT_EQ(1.0f, rows[15]);

    // A clear is enough to send pending constants, which is seen by both dirty flags dropping.
    graphics_->Clear(CLEAR_COLOR);
    EXPECT_FALSE(material->IsDirty());
    EXPECT_FALSE(object->IsDirty());

    // Parameters the program lacks, and parameters without a program, are ignored.
    graphics_->SetShaderParameter("NoSuch", 1.0f);
    // One null stage drops both, so the vertex shader reads back as null as well.
    graphics_->SetShaders(graphics_->GetShader(VS, "Probe", "DIFFMAP"), nullptr);
    EXPECT_EQ(nullptr, graphics_->GetShaderProgram());
    EXPECT_EQ(nullptr, graphics_->GetVertexShader());
    graphics_->SetShaderParameter(PSP_MATDIFFCOLOR, Color::RED);
    EXPECT_FALSE(material->IsDirty());
}

TEST_F(ShaderFixture, ConstantBuffersAreSharedBySlotAndSize)
{
    StartDevice();
    ConstantBuffer* a = graphics_->GetOrCreateConstantBuffer(VS, 5, 64);
    // The stage makes no difference to sharing, while another size in the same slot gives another
    // buffer.
    EXPECT_EQ(a, graphics_->GetOrCreateConstantBuffer(PS, 5, 64));
    EXPECT_NE(a, graphics_->GetOrCreateConstantBuffer(VS, 5, 80));

    SharedPtr<ConstantBuffer> buffer(new ConstantBuffer(context_));
    recorder_->Clear();
    EXPECT_FALSE(buffer->SetSize(0));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Can not create zero-sized constant buffer"}, recorder_->lines_);
    ASSERT_TRUE(buffer->SetSize(20));
    // Sizes round up to a multiple of 16, so 20 becomes 32.
    EXPECT_EQ(32u, buffer->GetSize());
    double eight = 1.5;
    // 28 + 8 is 36, past the end at 32, so the write is refused and the buffer stays unchanged.
    buffer->SetParameter(28, 8, &eight);
    EXPECT_FALSE(buffer->IsDirty());
    // In 32 bits this offset plus 16 wraps round to 8, which would pass a plain end check; the
    // write must still be refused.
    buffer->SetParameter(0xFFFFFFF8u, 16, &eight);
    EXPECT_FALSE(buffer->IsDirty());
    // 24 + 8 ends exactly at 32, the last range that fits.
    buffer->SetParameter(24, 8, &eight);
    EXPECT_TRUE(buffer->IsDirty());
    buffer->Apply();
    EXPECT_FALSE(buffer->IsDirty());

    ASSERT_TRUE(buffer->SetSize(48));
    float fill[12];
    for (float& f : fill)
        f = 9.0f;
    // The filler shows which floats the array write leaves alone: each vector takes 16 bytes but
    // only 12 are written, so every fourth float stays 9.
    buffer->SetParameter(0, 48, fill);
    float vectors[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    buffer->SetVector3ArrayParameter(0, 3, vectors);
    const float* data = reinterpret_cast<const float*>(buffer->GetShadowData());
    float expected[12] = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9};
    EXPECT_EQ(0, memcmp(expected, data, sizeof expected));
    // Three vectors from offset 16 would need 64 of the 48 bytes. The whole write is refused, so
    // float 4 keeps its 4 instead of becoming 1.
    buffer->SetVector3ArrayParameter(16, 3, vectors);
    EXPECT_EQ(4.0f, data[4]);
}

TEST_F(ShaderFixture, ParameterSourcesAreTrackedPerGroup)
{
    StartDevice();
    ShaderVariation* vs = graphics_->GetShader(VS, "Probe", "");
    ShaderVariation* ps = graphics_->GetShader(PS, "Probe", "");
    ShaderVariation* vs2 = graphics_->GetShader(VS, "Probe", "VERTEXCOLOR");
    graphics_->SetShaders(vs, ps);
    // Only the addresses matter, as identities of a parameter source; the values are not used.
    int camera = 0, other = 0;
    graphics_->ClearParameterSources();
    EXPECT_TRUE(graphics_->NeedParameterUpdate(SP_CAMERA, &camera));
    // The same source twice in a row needs no update; a different one does, and becomes the
    // remembered source.
    EXPECT_FALSE(graphics_->NeedParameterUpdate(SP_CAMERA, &camera));
    EXPECT_TRUE(graphics_->NeedParameterUpdate(SP_CAMERA, &other));

    // Camera is served by both stages' buffers: tracked globally, so another program needs no update.
    graphics_->SetShaders(vs2, ps);
    EXPECT_FALSE(graphics_->NeedParameterUpdate(SP_CAMERA, &other));
    // Zone has no block in either stage: tracked per program.
    EXPECT_TRUE(graphics_->NeedParameterUpdate(SP_ZONE, &other));
    EXPECT_FALSE(graphics_->NeedParameterUpdate(SP_ZONE, &other));
    // Clearing forgets both kinds of tracking, so the same source counts as new for camera and
    // zone alike.
    graphics_->ClearParameterSources();
    EXPECT_TRUE(graphics_->NeedParameterUpdate(SP_CAMERA, &other));
    EXPECT_TRUE(graphics_->NeedParameterUpdate(SP_ZONE, &other));

    // Dropping the current vertex shader's programs leaves no program.
    graphics_->CleanupShaderPrograms(vs2);
    EXPECT_EQ(nullptr, graphics_->GetShaderProgram());
    // Without a program nothing needs updating, even though this source differs from the last one
    // remembered.
    EXPECT_FALSE(graphics_->NeedParameterUpdate(SP_CAMERA, &camera));
}
