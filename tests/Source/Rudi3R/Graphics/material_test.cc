// Shadow parameter clamps, techniques built in code and from files, material parameters, technique lists, textures,
// cloning and parameter animation driven by "Update" and by a scene's "AttributeAnimationUpdate". No GL needed.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include "error_lines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{


// Checks that Validate corrects fields in place and leaves values within range alone. These
// structs need no Context, so the test stands outside the fixture.
TEST(ShadowParametersTest, ValidateClampsEachField)
{
    // Each field leaves its range on a different side: 2 comes down to 1, -20 comes up to -16, and
    // a negative normal offset becomes 0.
    BiasParameters bias(2.0f, -20.0f, -1.0f);
    bias.Validate();
    EXPECT_EQ(1.0f, bias.constantBias_);
    EXPECT_EQ(-16.0f, bias.slopeScaledBias_);
    EXPECT_EQ(0.0f, bias.normalOffset_);
    // A constant bias of -0.5 comes back unchanged, so the lower limit of that field lies below
    // zero, unlike the normal offset's.
    BiasParameters inside(-0.5f, 3.0f, 0.25f);
    inside.Validate();
    EXPECT_EQ(-0.5f, inside.constantBias_);
    EXPECT_EQ(3.0f, inside.slopeScaledBias_);
    EXPECT_EQ(0.25f, inside.normalOffset_);

    // The arguments are four splits, the fade start and the bias auto adjust. Negative splits
    // become 0 while their neighbours stay. A fade start of 0 becomes 0.000001, so it is never
    // exactly zero after Validate. The last value, -7, passes through because Validate sets no
    // limit on it.
    CascadeParameters cascade(-1.0f, 10.0f, -3.0f, 40.0f, 0.0f, -7.0f);
    cascade.Validate();
    EXPECT_EQ(Vector4(0.0f, 10.0f, 0.0f, 40.0f), cascade.splits_);
    EXPECT_EQ(0.000001f, cascade.fadeStart_);
    EXPECT_EQ(-7.0f, cascade.biasAutoAdjust_);
    // This covers the upper end of the fade start: 5 comes down to 1.
    CascadeParameters late(1.0f, 2.0f, 3.0f, 4.0f, 5.0f);
    late.Validate();
    EXPECT_EQ(1.0f, late.fadeStart_);
    EXPECT_EQ(1.0f, CascadeParameters().biasAutoAdjust_);

    // Quantize is raised to 0.1 and the minimum view to 1.0. The NAN row matters because every
    // ordered comparison with NaN is false, so a clamp written the wrong way round would let it
    // through. The last row lies above both floors and must come back as it went in.
    struct
    {
        float quantize, minView, wantQuantize, wantMinView;
    } focusCases[] = {
        {NAN, 0.5f, 0.1f, 1.0f},
        {0.1f, 1.0f, 0.1f, 1.0f},
        {-3.0f, -2.0f, 0.1f, 1.0f},
        {0.5f, 3.0f, 0.5f, 3.0f},
    };
    for (const auto& c : focusCases)
    {
        // The flags are given as true, false, true, so a Validate that reset or swapped
        // neighbouring flags would show below.
        FocusParameters focus(true, false, true, c.quantize, c.minView);
        focus.Validate();
        EXPECT_EQ(c.wantQuantize, focus.quantize_) << c.quantize;
        EXPECT_EQ(c.wantMinView, focus.minView_) << c.minView;
        EXPECT_TRUE(focus.focus_ && !focus.nonUniform_ && focus.autoSize_);
    }
}

// Gives each test its own Context with a log whose errors are captured, and helpers to load a
// technique from text, send a frame update and build a simple animation. GoogleTest makes a new
// fixture object for each test, so parameters, subscriptions and captured lines do not carry over.
class MaterialTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The context comes first because the log and the registrations below all take it.
        // StartQuietLog also fills log_, which Update later uses as its default sender.
        context_ = new Context();
        capture_ = StartQuietLog(context_, log_);
        Technique::RegisterObject(context_);
        Material::RegisterObject(context_);
    }

    // Builds a technique from XML text. It uses EXPECT because the ASSERT macros return without a
    // value and so cannot stand in a function that returns one; a failed load is reported but the
    // technique is still returned.
    SharedPtr<Technique> LoadTechnique(const char* text)
    {
        SharedPtr<Technique> tech(new Technique(context_));
        MemoryBuffer source(text, (unsigned)strlen(text));
        EXPECT_TRUE(tech->Load(source));
        return tech;
    }

    // Sends one E_UPDATE with the given time step in seconds. With no sender given the log sends
    // it, which is enough for a material without a scene, as that one does not listen to a
    // particular object.
    void Update(float timeStep, Object* sender = nullptr)
    {
        VariantMap& eventData = context_->GetEventDataMap();
        // Name lookup before "::" passes over functions, so this Update is the scope of the
        // event's parameters and not the method it stands in.
        eventData[Update::P_TIMESTEP] = timeStep;
        (sender ? sender : log_.Get())->SendEvent(E_UPDATE, eventData);
    }

    // Makes an animation that rises in a straight line from 0 to 1 over the given length, so its
    // value at time t is t / length. With Ramp(10), each second at speed 1 adds 0.1, which the
    // expected values below rely on.
    SharedPtr<ValueAnimation> Ramp(float length)
    {
        SharedPtr<ValueAnimation> animation(new ValueAnimation(context_));
        animation->SetKeyFrame(0.0f, 0.0f);
        animation->SetKeyFrame(length, 1.0f);
        return animation;
    }

    // Members are destroyed in reverse order of declaration, so the fixture lets go of the error
    // capture and the log before it lets go of the context.
    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> capture_;
};

// Covers how pass names map to numbers, then how a technique stores its passes under those
// numbers.
TEST_F(MaterialTest, PassesAndTheRegistry)
{
    // The number is held in a variable, not assumed to be 8: the registry is static, so names met
    // earlier in the same process may already have taken numbers.
    unsigned first = Technique::GetPassIndex("FreshPassName");
    EXPECT_GE(first, 8u);
    // Names are matched without regard to case, so the lower-case spelling finds the same entry
    // and uses up no number.
    EXPECT_EQ(first, Technique::GetPassIndex("freshpassname"));
    EXPECT_EQ(first + 1, Technique::GetPassIndex("FreshPassName2"));
    EXPECT_EQ(7u, Technique::shadowPassIndex);
    EXPECT_EQ(5u, Technique::litBasePassIndex);

    SharedPtr<Technique> tech(new Technique(context_));
    Pass* shadow = tech->CreatePass("Shadow");
    // Creating a pass that already exists returns the existing one, so the count below stays at 1.
    EXPECT_EQ(shadow, tech->CreatePass("shadow"));
    EXPECT_EQ(1u, tech->GetNumPasses());
    // GetPass takes the registered number, not the place in order of creation: the technique's
    // only pass is found at 7, and 0 is empty.
    EXPECT_EQ(nullptr, tech->GetPass(0u));
    EXPECT_EQ(shadow, tech->GetPass(7u));
    unsigned before = tech->GetMemoryUse();
    // A lookup never registers: the next new name still gets the next number.
    EXPECT_EQ(nullptr, tech->GetPass("NeverRegistered"));
    // The names FreshPassName and FreshPassName2 hold first and first + 1. Had the lookup above
    // registered its name, this would give first + 3 instead of first + 2.
    EXPECT_EQ(first + 2, Technique::GetPassIndex("FreshPassName3"));

    // A new pass takes its lighting mode from its name. A name without a rule of its own, such as
    // FreshPassName, starts unlit, as does the shadow pass.
    struct
    {
        const char* name;
        PassLightingMode lighting;
    } lightingCases[] = {{"base", LIGHTING_PERVERTEX},   {"deferred", LIGHTING_PERVERTEX},
                         {"litalpha", LIGHTING_PERPIXEL}, {"light", LIGHTING_PERPIXEL},
                         {"shadow", LIGHTING_UNLIT},      {"FreshPassName", LIGHTING_UNLIT}};
    // Five of the six names are new here; "shadow" returns the pass made above. The technique
    // therefore holds six passes after the loop.
    for (const auto& c : lightingCases)
        EXPECT_EQ(c.lighting, tech->CreatePass(c.name)->GetLightingMode()) << c.name;
    EXPECT_GT(tech->GetMemoryUse(), before);

    // Shader changes drop the loaded variations.
    Pass* base = tech->GetPass("BASE");
    // Three empty slots stand in for loaded variations. Changing the pixel shader defines must
    // clear the vertex shader list too, not just its own side.
    base->GetVertexShaders().Resize(3);
    base->SetPixelShaderDefines("X");
    EXPECT_TRUE(base->GetVertexShaders().Empty());

    tech->RemovePass("base");
    // Removing a name without a pass does nothing, so the six passes lose just "base" and five
    // remain.
    tech->RemovePass("NeverRegistered");
    EXPECT_FALSE(tech->HasPass("base"));
    EXPECT_EQ(5u, tech->GetNumPasses());
}

// Covers how attributes on the root element reach the passes, what a repeated load does, and how
// damaged text is handled.
TEST_F(MaterialTest, TechniqueFileReloadsAndRefusesBadXML)
{
    // The root's shader settings serve as defaults for each stage. The base pass names its own
    // pixel shader, so it does not take the root's "P", but it still takes vertex shader "A". The
    // alpha pass names no shader and takes both.
    SharedPtr<Technique> tech = LoadTechnique(
        "<technique vs=\"A\" psdefines=\"P\" desktop=\"yes\"><pass name=\"base\" ps=\"B\"/>"
        "<pass name=\"alpha\" blend=\"SUBTRACTALPHA\" lighting=\"PerPixel\" cull=\"CCW\"/></technique>");
    EXPECT_TRUE(tech->IsDesktop());
    Pass* base = tech->GetPass("base");
    // A missing pass stops the test here, before the pointer is used.
    ASSERT_TRUE(base);
    EXPECT_EQ(String(""), base->GetPixelShaderDefines());
    EXPECT_EQ(String("A"), base->GetVertexShader());
    Pass* alpha = tech->GetPass("alpha");
    EXPECT_EQ(BLEND_SUBTRACTALPHA, alpha->GetBlendMode());
    EXPECT_EQ(LIGHTING_PERPIXEL, alpha->GetLightingMode());
    EXPECT_EQ(CULL_CCW, alpha->GetCullMode());
    // The inherited defines arrive with a trailing space, which is part of the text, so comparing
    // with "P" alone would fail.
    EXPECT_EQ(String("P "), alpha->GetPixelShaderDefines());

    // A second load rebuilds every pass; broken XML fails the load.
    MemoryBuffer again("<t><pass name=\"shadow\"/></t>", 29);
    EXPECT_TRUE(tech->Load(again));
    // Both passes of the first load are gone. The root element here is called "t", so the load
    // does not depend on the root's name.
    EXPECT_EQ(Vector<String>({"shadow"}), tech->GetPassNames());
    // The texts are an empty one, a tag cut inside a pass, a tag cut inside the root, and a UTF-16
    // byte order mark followed by half a character.
    const char* cuts[] = {"", "<t><pass name=\"x\"", "<t", "\xff\xfe<"};
    for (const char* cut : cuts)
    {
        MemoryBuffer broken(cut, (unsigned)strlen(cut));
        // A new technique for each text makes the count of 0 below mean that the failed load left
        // no pass behind.
        SharedPtr<Technique> bad(new Technique(context_));
        EXPECT_FALSE(bad->Load(broken)) << cut;
        EXPECT_EQ(0u, bad->GetNumPasses());
    }

    // Every cut and a corrupted byte at every place: a load either fails or yields passes with registered numbers.
    const std::string text = "<technique vs=\"V\" vsdefines=\"A\"><pass name=\"base\" blend=\"add\" cull=\"cw\" "
                             "depthtest=\"equal\"/><pass name=\"alpha\" alphamask=\"1\"/></technique>";
    // The index stays below the size, so the complete text is not among the cuts, and substr(i +
    // 1) is valid even for the last byte, where it gives an empty string.
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Each position gives three texts: the part before it, the text with byte 0x01 there, and
        // the text with a quote there, which can end an attribute early or open a new one.
        for (const std::string& variant : {text.substr(0, i), text.substr(0, i) + '\x01' + text.substr(i + 1),
                                           text.substr(0, i) + '"' + text.substr(i + 1)})
        {
            MemoryBuffer source(variant.data(), (unsigned)variant.size());
            SharedPtr<Technique> tech(new Technique(context_));
            if (!tech->Load(source))
                continue;
            // A changed byte inside a name attribute can yield a different name. If such a text
            // loads, the pass must still be found under the name it reports.
            for (Pass* pass : tech->GetPasses())
                EXPECT_EQ(pass, tech->GetPass(pass->GetName())) << variant;
        }
    }
}

// The context has no resource cache here, so the material starts with one technique entry whose
// technique is null.
TEST_F(MaterialTest, FreshMaterialDefaults)
{
    SharedPtr<Material> material(new Material(context_));
    EXPECT_EQ(1u, material->GetNumTechniques());
    EXPECT_EQ(nullptr, material->GetTechnique(0));
    EXPECT_EQ(0, material->GetTechniqueEntry(0).qualityLevel_);
    EXPECT_EQ(CULL_CCW, material->GetCullMode());
    EXPECT_EQ(CULL_CCW, material->GetShadowCullMode());
    EXPECT_EQ(FILL_SOLID, material->GetFillMode());
    EXPECT_EQ(128, material->GetRenderOrder());
    EXPECT_FALSE(material->GetSpecular());
    EXPECT_TRUE(material->GetTextures().Empty());
    // The eight default parameters are the base for later counts, such as the seven left once
    // MatSpecColor is removed.
    EXPECT_EQ(8u, material->GetShaderParameters().Size());
    EXPECT_EQ(Variant(0.5f), material->GetShaderParameter("roughness"));
    EXPECT_EQ(Variant::EMPTY, material->GetShaderParameter("Missing"));
    // Without a technique nothing writes depth.
    EXPECT_FALSE(material->GetOcclusion());
}

// Covers the two parsers for text from material files: texture unit names and shader parameter
// values.
TEST_F(MaterialTest, ParsingTables)
{
    // Names are trimmed and matched without case, and a unit can have several names. The results
    // fit texts of fewer than three characters being read as numbers held within the valid units:
    // 99 gives the last one, -5 the first, and "xy" reads as 0. "100" is long enough to count as a
    // name, and an unknown one.
    struct
    {
        const char* name;
        TextureUnit unit;
    } unitCases[] = {{" Diffuse ", TU_DIFFUSE}, {"ALBEDO", TU_DIFFUSE}, {"env", TU_ENVIRONMENT},
                     {"norm", TU_NORMAL},       {"Spec", TU_SPECULAR},  {"zone", TU_ZONE},
                     {"7", TU_CUSTOM2},         {"99", TU_ZONE},        {"-5", TU_DIFFUSE},
                     {"xy", TU_DIFFUSE},        {"", TU_DIFFUSE},       {"normals", MAX_TEXTURE_UNITS},
                     {"100", MAX_TEXTURE_UNITS}};
    for (const auto& c : unitCases)
        EXPECT_EQ(c.unit, ParseTextureUnitName(c.name)) << "'" << c.name << "'";
    // Just "normals" and "100" are reported, in table order; the short texts that are not numbers
    // pass without a message.
    EXPECT_EQ(2u, capture_->lines().size());
    EXPECT_EQ(std::string("ERROR: Unknown texture unit name normals"), capture_->lines()[0]);
    EXPECT_EQ(String("lightshape"), Material::GetTextureUnitName(TU_LIGHTSHAPE));
    EXPECT_EQ(String(""), Material::GetTextureUnitName(MAX_TEXTURE_UNITS));

    // The number of components chooses the type: one gives a float, two to four a vector, nine a
    // Matrix3. Five fits no type and gives an empty Variant, as does empty text. Words for true
    // and false are trimmed and matched without case.
    struct
    {
        const char* text;
        Variant value;
    } valueCases[] = {
        {"1 0 0", Vector3(1.0f, 0.0f, 0.0f)},
        {" True", true},
        {"off", false},
        {"yes", true},
        {"1 2 3 4 5", Variant()},
        {"", Variant()},
        {"0.5", 0.5f},
        {"1 2", Vector2(1.0f, 2.0f)},
        {"1 2 3 4", Vector4(1.0f, 2.0f, 3.0f, 4.0f)},
        {"1 0 0 0 1 0 0 0 1", Matrix3::IDENTITY},
    };
    for (const auto& c : valueCases)
        EXPECT_EQ(c.value, Material::ParseShaderParameterValue(c.text)) << "'" << c.text << "'";
}

TEST_F(MaterialTest, ParametersSpecularAndHash)
{
    SharedPtr<Material> material(new Material(context_));
    // Specular depends on the colour components, so a fourth component of 5 alone does not switch
    // it on. The false row stands between true ones to show that the flag is worked out again at
    // each set.
    struct
    {
        Variant value;
        bool specular;
    } specularCases[] = {
        {Vector4(0.0f, 0.1f, 0.0f, 1.0f), true},
        {Vector4(0.0f, 0.0f, 0.0f, 5.0f), false},
        {Vector3(0.0f, 0.0f, 0.2f), true},
        {1.0f, true},
    };
    for (const auto& c : specularCases)
    {
        material->SetShaderParameter("matspeccolor", c.value);
        EXPECT_EQ(c.specular, material->GetSpecular());
    }
    // Removing the colour also clears the flag, which the last row above had left true.
    material->RemoveShaderParameter("MatSpecColor");
    EXPECT_FALSE(material->GetSpecular());
    EXPECT_EQ(7u, material->GetShaderParameters().Size());

    // A name set again keeps its place and takes the new text; the hash follows value and order.
    unsigned hash = material->GetShaderParameterHash();
    // The value equals the default, so the hash must not move although the name's spelling
    // changed. The hash therefore does not cover the letter case of names.
    material->SetShaderParameter("UOFFSET", Vector4(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(String("UOFFSET"), material->GetShaderParameters().Begin()->second_.name_);
    EXPECT_EQ(hash, material->GetShaderParameterHash());
    material->SetShaderParameter("Extra", 1.0f);
    unsigned withExtra = material->GetShaderParameterHash();
    EXPECT_NE(hash, withExtra);
    // Setting an empty Variant changes the value but keeps the parameter, which is why removing it
    // afterwards still lowers the memory use.
    material->SetShaderParameter("Extra", Variant());
    EXPECT_NE(withExtra, material->GetShaderParameterHash());
    unsigned memory = material->GetMemoryUse();
    material->RemoveShaderParameter("extra");
    // The hash returns to its earlier value, so it follows from the current parameters and not
    // from the history of changes.
    EXPECT_EQ(hash, material->GetShaderParameterHash());
    EXPECT_LT(material->GetMemoryUse(), memory);

    // Each row gives the factors for u and v and, in the last component, the shift. The rotation
    // turns about the centre of the tile: with 90 degrees and a repeat of 2, u becomes 2v and v
    // becomes 2 - 2u, so the centre (0.5, 0.5) lands on (1, 1). The second row shows that the
    // offset is added after the repeat: 0.25 stays 0.25 and is not doubled.
    struct
    {
        Vector2 offset;
        float rotation;
        Vector2 repeat;
        Vector4 u, v;
    } uvCases[] = {
        {Vector2(0.0f, 0.0f), 90.0f, Vector2(2.0f, 2.0f), Vector4(0, 2, 0, 0), Vector4(-2, 0, 0, 2)},
        {Vector2(0.25f, 0.5f), 0.0f, Vector2(2.0f, 3.0f), Vector4(2, 0, 0, 0.25f), Vector4(0, 3, 0, 0.5f)},
        {Vector2(0.0f, 0.0f), 0.0f, Vector2(1.0f, 1.0f), Vector4(1, 0, 0, 0), Vector4(0, 1, 0, 0)},
    };
    for (const auto& c : uvCases)
    {
        material->SetUVTransform(c.offset, c.rotation, c.repeat);
        // Equals allows a small tolerance, needed because the sine and cosine of 90 degrees need
        // not come out exact in floats.
        EXPECT_TRUE(material->GetShaderParameter("UOffset").GetVector4().Equals(c.u));
        EXPECT_TRUE(material->GetShaderParameter("VOffset").GetVector4().Equals(c.v));
    }
    // With no rotation or offset and a repeat of 1 the rows must equal the defaults exactly, as
    // the hash allows no tolerance.
    material->SetUVTransform(Vector2::ZERO, 0.0f, 1.0f);
    EXPECT_EQ(hash, material->GetShaderParameterHash());
}

TEST_F(MaterialTest, TechniqueListSortsOcclusionTexturesAndClone)
{
    // The three base passes differ in what counts for occlusion: A writes depth unmasked, B has an
    // alpha mask, and C does not write depth.
    SharedPtr<Technique> a = LoadTechnique("<t><pass name=\"base\"/></t>");
    SharedPtr<Technique> b = LoadTechnique("<t><pass name=\"base\" alphamask=\"true\"/></t>");
    SharedPtr<Technique> c = LoadTechnique("<t><pass name=\"base\" depthwrite=\"false\"/></t>");
    a->SetName("A");
    b->SetName("B");
    c->SetName("C");
    SharedPtr<Material> material(new Material(context_));
    // A material keeps at least one technique entry, so a request for 0 leaves 1.
    material->SetNumTechniques(0);
    EXPECT_EQ(1u, material->GetNumTechniques());
    material->SetNumTechniques(3);
    EXPECT_EQ(nullptr, material->GetTechnique(2));
    // The last two arguments are the quality level and the LOD distance. The entries are given in
    // the reverse of the sorted order, so a sort that did nothing would be noticed.
    material->SetTechnique(0, a, 0, 0.0f);
    material->SetTechnique(1, b, 0, 100.0f);
    material->SetTechnique(2, c, 2, 100.0f);
    // Index 3 is past the end; the call is ignored and does not grow the list.
    material->SetTechnique(3, a);
    EXPECT_EQ(3u, material->GetNumTechniques());
    EXPECT_TRUE(material->GetOcclusion());
    // Greater LOD distances come first, and equal ones are ordered by higher quality. C and B tie
    // at 100, so C with quality 2 leads B with 0, and A at distance 0 comes last.
    material->SortTechniques();
    EXPECT_EQ(c, material->GetTechnique(0));
    EXPECT_EQ(b, material->GetTechnique(1));
    EXPECT_EQ(a, material->GetTechnique(2));
    EXPECT_EQ(nullptr, material->GetTechnique(3));
    EXPECT_EQ(nullptr, material->GetTechniqueEntry(3).technique_);
    EXPECT_EQ(b->GetPass("base"), material->GetPass(1, "base"));
    EXPECT_EQ(nullptr, material->GetPass(9, "base"));
    // Only A's base pass writes depth unmasked.
    material->SetTechnique(2, nullptr);
    EXPECT_FALSE(material->GetOcclusion());

    SharedPtr<Texture2D> texture(new Texture2D(context_));
    material->SetTexture(TU_NORMAL, texture);
    // MAX_TEXTURE_UNITS is one past the last unit, so this call stores nothing and the count below
    // stays at 1.
    material->SetTexture(MAX_TEXTURE_UNITS, texture);
    EXPECT_EQ(texture, material->GetTexture(TU_NORMAL));
    EXPECT_EQ(1u, material->GetTextures().Size());

    // SetDepthBias applies the same limits as Validate, so out-of-range values do not reach the
    // material.
    material->SetDepthBias(BiasParameters(2.0f, -20.0f, -1.0f));
    EXPECT_EQ(1.0f, material->GetDepthBias().constantBias_);
    EXPECT_EQ(-16.0f, material->GetDepthBias().slopeScaledBias_);
    // These settings differ from a new material's defaults, so the clone can match them below only
    // by copying them.
    material->SetCullMode(CULL_NONE);
    material->SetShadowCullMode(CULL_CW);
    material->SetFillMode(FILL_WIREFRAME);
    material->SetRenderOrder(3);
    material->SetShaderParameter("MatSpecColor", Vector3(1.0f, 0.0f, 0.0f));
    material->SetShaderParameterAnimation("MatSpecColor", Ramp(1.0f));

    SharedPtr<Material> clone = material->Clone("Copy");
    EXPECT_EQ(String("Copy"), clone->GetName());
    EXPECT_EQ(c, clone->GetTechnique(0));
    EXPECT_EQ(nullptr, clone->GetTechnique(2));
    EXPECT_EQ(material->GetShaderParameterHash(), clone->GetShaderParameterHash());
    // The clone refers to the same texture object; the texture itself is not duplicated.
    EXPECT_EQ(texture, clone->GetTexture(TU_NORMAL));
    EXPECT_TRUE(clone->GetSpecular());
    EXPECT_FALSE(clone->GetOcclusion());
    EXPECT_EQ(CULL_NONE, clone->GetCullMode());
    EXPECT_EQ(CULL_CW, clone->GetShadowCullMode());
    EXPECT_EQ(FILL_WIREFRAME, clone->GetFillMode());
    EXPECT_EQ(3, clone->GetRenderOrder());
    // The depth bias and the animations are not carried over to a clone: the bias is back at 0,
    // and with no animation the clone has no reason to listen for updates.
    EXPECT_EQ(0.0f, clone->GetDepthBias().constantBias_);
    EXPECT_EQ(nullptr, clone->GetShaderParameterAnimation("MatSpecColor"));
    EXPECT_FALSE(clone->IsSubscribed());
}

TEST_F(MaterialTest, AnimationAttachReplaceAndSpeed)
{
    SharedPtr<Material> material(new Material(context_));
    material->SetName("Mat");
    SharedPtr<ValueAnimation> ramp = Ramp(10.0f);
    // An animation for a name the material lacks is refused with one error and must not start a
    // subscription.
    material->SetShaderParameterAnimation("Nothing", ramp);
    ASSERT_EQ(1u, capture_->lines().size());
    EXPECT_EQ(std::string("ERROR: Mat has no shader parameter: Nothing"), capture_->lines()[0]);
    EXPECT_FALSE(material->IsSubscribed());

    // Attaching raises a negative speed to 0, whereas the speed setter used further down accepts
    // -1 as given.
    material->SetShaderParameterAnimation("roughness", ramp, WM_CLAMP, -2.0f);
    EXPECT_EQ(0.0f, material->GetShaderParameterAnimationSpeed("Roughness"));
    EXPECT_EQ(WM_CLAMP, material->GetShaderParameterAnimationWrapMode("ROUGHNESS"));
    material->SetShaderParameterAnimationSpeed("Roughness", 1.0f);
    Update(2.0f);
    // The same animation again: only the wrap mode and speed change, the position stays.
    material->SetShaderParameterAnimation("Roughness", ramp, WM_LOOP, 2.0f);
    // The position was 2 after the first update. One second at speed 2 moves it to 4, so the ramp
    // of length 10 gives 0.4; a restart would have given 0.2.
    Update(1.0f);
    EXPECT_FLOAT_EQ(0.4f, material->GetShaderParameter("Roughness").GetFloat());
    material->SetShaderParameterAnimationSpeed("Roughness", -1.0f);
    EXPECT_EQ(-1.0f, material->GetShaderParameterAnimationSpeed("Roughness"));
    EXPECT_EQ(WM_LOOP, material->GetShaderParameterAnimationWrapMode("Roughness"));
    // Another animation object starts again from 0.
    material->SetShaderParameterAnimation("Roughness", Ramp(10.0f));
    // The new ramp has equal key frames, but the object differs, and that decides. From 0 at the
    // default speed of 1, one second gives 0.1.
    Update(1.0f);
    EXPECT_FLOAT_EQ(0.1f, material->GetShaderParameter("Roughness").GetFloat());

    // Removing the animation leaves the last value and stops listening.
    material->SetShaderParameterAnimation("Roughness", nullptr);
    EXPECT_FALSE(material->IsSubscribed());
    Update(1.0f);
    EXPECT_FLOAT_EQ(0.1f, material->GetShaderParameter("Roughness").GetFloat());
    EXPECT_EQ(nullptr, material->GetShaderParameterAnimationInfo("Roughness"));
    // With no animation attached the queries fall back to WM_LOOP and a speed of 0.
    EXPECT_EQ(WM_LOOP, material->GetShaderParameterAnimationWrapMode("Roughness"));
    EXPECT_EQ(0.0f, material->GetShaderParameterAnimationSpeed("Roughness"));
}

TEST_F(MaterialTest, AnimationFollowsTheScene)
{
    SharedPtr<Scene> scene(new Scene(context_));
    // The scene's own update would follow "Update": only its event counts here.
    scene->SetUpdateEnabled(false);
    SharedPtr<Material> material(new Material(context_));
    // With no scene set the material listens for "Update", and one second brings the value to 0.1.
    material->SetShaderParameterAnimation("Metallic", Ramp(10.0f));
    Update(1.0f);
    EXPECT_FLOAT_EQ(0.1f, material->GetShaderParameter("Metallic").GetFloat());

    // After SetScene only the scene's own update moves it; a Double time step counts too.
    material->SetScene(scene);
    EXPECT_EQ(scene, material->GetScene());
    // This event is now ignored: had the material kept both subscriptions, the value would be 0.2.
    Update(1.0f);
    EXPECT_FLOAT_EQ(0.1f, material->GetShaderParameter("Metallic").GetFloat());
    VariantMap& eventData = context_->GetEventDataMap();
    // Two seconds add 0.2 to the earlier 0.1. The literal is a double on purpose, so the Variant
    // holds another type than in Update.
    eventData[AttributeAnimationUpdate::P_TIMESTEP] = 2.0;
    scene->SendEvent(E_ATTRIBUTEANIMATIONUPDATE, eventData);
    EXPECT_FLOAT_EQ(0.3f, material->GetShaderParameter("Metallic").GetFloat());
    // The same event from another scene must not count, as the subscription is tied to the
    // material's own scene as sender.
    SharedPtr<Scene> other(new Scene(context_));
    eventData[AttributeAnimationUpdate::P_TIMESTEP] = 1.0f;
    other->SendEvent(E_ATTRIBUTEANIMATIONUPDATE, eventData);
    EXPECT_FLOAT_EQ(0.3f, material->GetShaderParameter("Metallic").GetFloat());

    // A scene gone: the next subscription falls back to "Update".
    scene.Reset();
    // The material does not keep its scene alive: once the test drops its pointer, GetScene reads
    // null.
    EXPECT_EQ(nullptr, material->GetScene());
    // Although the scene already reads as null, this call is needed to subscribe afresh; the next
    // second then takes 0.3 to 0.4.
    material->SetScene(nullptr);
    Update(1.0f);
    EXPECT_FLOAT_EQ(0.4f, material->GetShaderParameter("Metallic").GetFloat());
}

TEST_F(MaterialTest, OnceAnimationsEndInTheUpdateThatReachesTheEnd)
{
    SharedPtr<Material> material(new Material(context_));
    material->SetShaderParameterAnimation("Metallic", Ramp(0.5f), WM_ONCE);
    material->SetShaderParameterAnimation("Roughness", Ramp(10.0f), WM_LOOP);
    // Half a second is exactly the length of the Metallic ramp. The update that reaches the end
    // must both write the final value, exactly 1, and remove the animation.
    Update(0.5f);
    EXPECT_EQ(nullptr, material->GetShaderParameterAnimation("Metallic"));
    EXPECT_EQ(1.0f, material->GetShaderParameter("Metallic").GetFloat());
    // The looping Roughness animation still needs updates, so the subscription ends only when that
    // one is removed as well.
    EXPECT_TRUE(material->IsSubscribed());
    material->SetShaderParameterAnimation("Roughness", nullptr);
    EXPECT_FALSE(material->IsSubscribed());
}

TEST_F(MaterialTest, DefaultTechniqueComesFromTheCache)
{
    // The subsystems must be in place before the material is made, because its constructor looks
    // for the default technique then.
    context_->RegisterSubsystem(new FileSystem(context_));
    ResourceCache* cache = new ResourceCache(context_);
    context_->RegisterSubsystem(cache);
    ASSERT_TRUE(cache->AddResourceDir(RUDI3R_ASSETS, 0));
    SharedPtr<Material> material(new Material(context_));
    Technique* tech = material->GetTechnique(0);
    ASSERT_TRUE(tech);
    EXPECT_EQ(String("Techniques/NoTexture.xml"), tech->GetName());
    EXPECT_TRUE(tech->HasPass("base"));
    EXPECT_TRUE(material->GetOcclusion());
    SharedPtr<Material> other(new Material(context_));
    // The second material gets the same pointer, so the technique is shared through the cache and
    // not loaded again.
    EXPECT_EQ(tech, other->GetTechnique(0));
}

}
