// Material files: the XML and JSON forms read through the resource cache (which form is tried first, fallbacks,
// vocabulary defaults, clamps, parameter types), saved back in their order and read again to the same material, and
// the texture kind a texture description declares. A graphics device object is registered (no GL is needed for
// the files), since without one a material reads nothing.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "error_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace Rudi3R;

namespace
{

// Gives each test a fresh context with a resource cache over the shipped assets and a temporary
// folder of its own. Tests write material text into that folder, load it through the cache and
// compare what the material holds or how it is saved again.
class MaterialFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        context_->RegisterSubsystem(new Graphics(context_));
        context_->RegisterSubsystem(new FileSystem(context_));
        cache_ = new ResourceCache(context_);
        context_->RegisterSubsystem(cache_);
        // mkdtemp() replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/material_file_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        folder_ = folder;
        ASSERT_TRUE(cache_->AddResourceDir(RUDI3R_ASSETS, 0));
        ASSERT_TRUE(cache_->AddResourceDir(folder_.c_str(), 1));
        Technique::RegisterObject(context_);
        Material::RegisterObject(context_);
    }
    // GoogleTest calls this even when an assertion in SetUp() failed. folder_ is assigned only
    // after mkdtemp() succeeded, so until then the command names no path.
    void TearDown() override { system(("rm -rf " + folder_).c_str()); }

    void Write(const char* name, const std::string& text)
    {
        // Binary mode and an explicit length keep the bytes exactly as given. A file of the same
        // name is replaced, which the loop over "n.json" relies on.
        FILE* f = fopen((folder_ + "/" + name).c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    SharedPtr<Material> LoadText(const char* name, const std::string& text, bool expectOk = true)
    {
        Write(name, text);
        // A temporary resource is not kept by the cache, so loading the same name again reads the
        // file anew instead of returning the earlier material.
        SharedPtr<Material> material = cache_->GetTempResource<Material>(name, false);
        // A mismatch is recorded but does not stop the test, and null is still returned. Callers
        // therefore assert the result before they use it.
        EXPECT_EQ(expectOk, material.NotNull()) << name;
        return material;
    }
    std::string SaveXML(const Material& material)
    {
        VectorBuffer out;
        EXPECT_TRUE(material.Save(out));
        // The length is passed explicitly, so the copy does not depend on a terminating zero in
        // the buffer.
        return std::string((const char*)out.GetData(), out.GetSize());
    }
    std::string SaveJSON(const Material& material)
    {
        SharedPtr<JSONFile> json(new JSONFile(context_));
        // Saving as JSON takes two steps: the material fills the root value, then the file turns
        // that value into text.
        EXPECT_TRUE(material.Save(json->GetRoot()));
        VectorBuffer out;
        EXPECT_TRUE(json->Save(out));
        return std::string((const char*)out.GetData(), out.GetSize());
    }

    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
    // Not owned here: the context keeps it as a subsystem, so the pointer is good only as long as
    // context_ is.
    ResourceCache* cache_ = nullptr;
    std::string folder_;
};

TEST_F(MaterialFileTest, FreshMaterialSavesInOrderAndReadsBack)
{
    SharedPtr<Material> fresh(new Material(context_));
    fresh->ResetToDefaults();
    std::string xml = SaveXML(*fresh);
    SharedPtr<XMLFile> doc(new XMLFile(context_));
    ASSERT_TRUE(doc->FromString(xml.c_str()));
    XMLElement root = doc->GetRoot();
    EXPECT_EQ(String("material"), root.GetName());
    std::vector<std::string> order;
    // GetNext() after the last child gives a null element, which converts to false and ends the
    // loop.
    for (XMLElement child = root.GetChild(); child; child = child.GetNext())
        order.push_back(child.GetName().CString());
    std::vector<std::string> expected = {"technique"};
    // The eight default shader parameters stand together between the technique and the cull mode.
    // Switches such as alphatocoverage, lineantialias and occlusion are not written for a fresh
    // material, so adding one to the output breaks this comparison.
    expected.insert(expected.end(), 8, "parameter");
    expected.insert(expected.end(), {"cull", "shadowcull", "fill", "depthbias", "renderorder"});
    EXPECT_EQ(expected, order);
    EXPECT_EQ(String("ccw"), root.GetChild("cull").GetAttribute("value"));
    EXPECT_EQ(String("ccw"), root.GetChild("shadowcull").GetAttribute("value"));
    EXPECT_EQ(String("solid"), root.GetChild("fill").GetAttribute("value"));
    EXPECT_EQ(String("0"), root.GetChild("depthbias").GetAttribute("constant"));
    EXPECT_EQ(String("0"), root.GetChild("depthbias").GetAttribute("slopescaled"));
    EXPECT_EQ(String("128"), root.GetChild("renderorder").GetAttribute("value"));

    SharedPtr<Material> again = LoadText("fresh.xml", xml);
    ASSERT_TRUE(again);
    // Comparing the whole text catches a lost value, a changed number format and a changed order
    // at once.
    EXPECT_EQ(xml, SaveXML(*again));
    EXPECT_EQ(fresh->GetShaderParameterHash(), again->GetShaderParameterHash());
    std::string json = SaveJSON(*again);
    // The JSON is written by the material that came from XML, so the defaults pass through both
    // forms one after the other.
    SharedPtr<Material> fromJson = LoadText("fresh.json", json);
    ASSERT_TRUE(fromJson);
    EXPECT_EQ(json, SaveJSON(*fromJson));
}

TEST_F(MaterialFileTest, VocabularyClampsAndParameterTypes)
{
    SharedPtr<Material> m = LoadText(
        "m.xml", "<material><parameter name=\"Flag\" value=\"true\"/><parameter name=\"Count\" type=\"Int\" "
                 "value=\"3\"/><parameter name=\"Pair\" value=\"0.5 0.5\"/><cull value=\"CW\"/><shadowcull "
                 "value=\"sideways\"/><fill value=\"Wireframe\"/><depthbias constant=\"2\" slopescaled=\"-20\"/>"
                 "<renderorder value=\"300\"/></material>");
    ASSERT_TRUE(m);
    // The file names no technique, and loading does not fill in a default one.
    EXPECT_EQ(0u, m->GetNumTechniques());
    // Without a type attribute the value's text decides: "true" becomes a bool and two numbers
    // become a Vector2. "Count" states its type and is read as an Int.
    EXPECT_EQ(Variant(true), m->GetShaderParameter("Flag"));
    EXPECT_EQ(Variant(3), m->GetShaderParameter("Count"));
    EXPECT_EQ(Variant(Vector2(0.5f, 0.5f)), m->GetShaderParameter("Pair"));
    EXPECT_EQ(CULL_CW, m->GetCullMode());
    // "sideways" is not a known word, so the mode falls back to counter-clockwise instead of
    // failing the load.
    EXPECT_EQ(CULL_CCW, m->GetShadowCullMode());
    EXPECT_EQ(FILL_WIREFRAME, m->GetFillMode());
    // Both biases are clamped: the constant 2 comes down to 1 and the slope-scaled -20 comes up to
    // -16.
    EXPECT_EQ(1.0f, m->GetDepthBias().constantBias_);
    EXPECT_EQ(-16.0f, m->GetDepthBias().slopeScaledBias_);
    // The render order keeps 8 bits, so 300 becomes 300 - 256 = 44.
    EXPECT_EQ(44, m->GetRenderOrder());
    std::string bools = SaveJSON(*m);
    // In JSON a bool parameter is saved as the string "true" and not as a JSON literal. This fits
    // the reader, which takes the type of an untyped parameter from its text.
    EXPECT_NE(std::string::npos, bools.find("\"Flag\": \"true\""));

    SharedPtr<Material> j = LoadText(
        "j.json", "{\"techniques\": [{\"name\": \"Techniques/NoTexture.xml\", \"quality\": 2.7, \"loddistance\": 5}],"
                  " \"shaderParameters\": {\"Num\": 4, \"Text\": \"1 2 3\", \"Typed\": {\"type\": \"Int\", "
                  "\"value\": \"9\"}}, \"renderorder\": 255, \"fill\": 3}");
    ASSERT_TRUE(j);
    ASSERT_EQ(1u, j->GetNumTechniques());
    // The fractional quality 2.7 is cut to 2, not rounded to 3.
    EXPECT_EQ(2, j->GetTechniqueEntry(0).qualityLevel_);
    EXPECT_EQ(5.0f, j->GetTechniqueEntry(0).lodDistance_);
    // A bare JSON number is not taken as a parameter. It has to be a string, like "Text", or an
    // object with type and value, like "Typed".
    EXPECT_TRUE(j->GetShaderParameter("Num").IsEmpty());
    EXPECT_EQ(Variant(Vector3(1, 2, 3)), j->GetShaderParameter("Text"));
    EXPECT_EQ(Variant(9), j->GetShaderParameter("Typed"));
    EXPECT_EQ(255, j->GetRenderOrder());
    // The fill mode is looked up by word, so the number 3 matches nothing and gives the default.
    EXPECT_EQ(FILL_SOLID, j->GetFillMode());

    // Numbers beyond any integer type: the quality saturates, the render order keeps the low 8 bits of the
    // truncated value (0 for a huge power of two's multiple, 255 for -1).
    struct
    {
        const char* quality;
        const char* order;
        int wantQuality;
        int wantOrder;
    } numbers[] = {
        {"1e20", "1e300", 2147483647, 0},
        {"-1e20", "-1", -2147483647 - 1, 255},
        {"\"high\"", "300.9", 0, 44},
        {"-0.5", "-257.5", 0, 255},
    };
    // Worked through: 300.9 is cut to 300, which leaves 44 after taking off 256, and -257.5 is cut
    // to -257, which becomes 255 after adding 512. A quality that is not a number counts as 0, and
    // so does -0.5 once cut.
    for (const auto& n : numbers)
    {
        SharedPtr<Material> huge =
            LoadText("n.json", std::string("{\"techniques\": [{\"name\": \"Techniques/NoTexture.xml\", \"quality\": ") +
                                   n.quality + "}], \"renderorder\": " + n.order + "}");
        ASSERT_TRUE(huge);
        ASSERT_EQ(1u, huge->GetNumTechniques());
        EXPECT_EQ(n.wantQuality, huge->GetTechniqueEntry(0).qualityLevel_) << n.quality;
        EXPECT_EQ(n.wantOrder, huge->GetRenderOrder()) << n.order;
    }

    SharedPtr<Material> arrayRoot = LoadText("a.json", "[1, 2]");
    // Valid JSON is enough for the load to succeed. A root that is not an object simply has no
    // keys to read, so the material ends up without techniques.
    ASSERT_TRUE(arrayRoot);
    EXPECT_EQ(0u, arrayRoot->GetNumTechniques());
}

TEST_F(MaterialFileTest, FormOrderFallbacksAndFailures)
{
    // An upper-case ".XML" is read as XML first; XML content under another name loads after the JSON attempt.
    EXPECT_TRUE(LoadText("upper.XML", "<material><cull value=\"none\"/></material>"));
    SharedPtr<Material> other = LoadText("other.mat", "<material><cull value=\"none\"/></material>");
    ASSERT_TRUE(other);
    EXPECT_EQ(CULL_NONE, other->GetCullMode());
    // The fallback works the other way round too: JSON content under an .xml name is read after
    // the XML attempt fails.
    EXPECT_TRUE(LoadText("json.xml", "{\"cull\": \"cw\"}"));
    // This text is neither XML nor JSON, so both attempts fail and LoadText() expects null.
    LoadText("broken.xml", "neither <", false);

    // An animated parameter comes back with its wrap mode and speed; a null element is refused.
    SharedPtr<Material> animated = LoadText(
        "anim.xml", "<material><parameter name=\"P\" value=\"1\"/><parameteranimation name=\"P\" wrapmode=\"Clamp\" "
                    "speed=\"2\"><keyframe time=\"0\" type=\"Float\" value=\"0\"/><keyframe time=\"1\" "
                    "type=\"Float\" value=\"1\"/></parameteranimation></material>");
    ASSERT_TRUE(animated);
    EXPECT_EQ(WM_CLAMP, animated->GetShaderParameterAnimationWrapMode("P"));
    EXPECT_EQ(2.0f, animated->GetShaderParameterAnimationSpeed("P"));
    std::string saved = SaveXML(*animated);
    SharedPtr<Material> reread = LoadText("anim2.xml", saved);
    ASSERT_TRUE(reread);
    // Equal texts show that the animation, with its keyframes, wrap mode and speed, survives
    // saving and loading.
    EXPECT_EQ(saved, SaveXML(*reread));
    SharedPtr<Material> direct(new Material(context_));
    // Earlier loads in this test may have logged errors, so the list is emptied to leave just the
    // line of the next call.
    errors_->clear();
    EXPECT_FALSE(direct->Load(XMLElement()));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Can not load material from null XML element"}), errors_->lines());
    XMLElement nothing;
    EXPECT_FALSE(direct->Save(nothing));
}

TEST_F(MaterialFileTest, TextureDescriptionsNameTheirKind)
{
    struct
    {
        const char* name;
        const char* text;
        // Null means that no type is expected, which the loop turns into the empty hash.
        const char* type;
    } cases[] = {
        {"cube.xml", "<cubemap><face name=\"a.png\"/></cubemap>", "TextureCube"},
        {"volume.xml", "<texture3d/>", "Texture3D"},
        {"array.xml", "< TextureArray/>", nullptr},
        {"array2.xml", "<TextureArray/>", "Texture2DArray"},
        {"plain.xml", "<texture/>", "Texture2D"},
        {"other.xml", "<sprite/>", nullptr},
        {"bad.xml", "<cubemap", nullptr},
    };
    for (const auto& c : cases)
    {
        Write(c.name, c.text);
        // The space in "< TextureArray/>" makes the tag malformed, so it gives the empty hash, the
        // same answer as for the unknown root "sprite" and the unclosed "cubemap".
        EXPECT_EQ(c.type ? StringHash(c.type) : StringHash(), ParseTextureTypeXml(cache_, c.name)) << c.name;
    }
    EXPECT_EQ(StringHash(), ParseTextureTypeXml(cache_, "missing.xml"));
    // cube.xml does exist by now, written by the loop above, so the empty result here comes from
    // the null cache alone.
    EXPECT_EQ(StringHash(), ParseTextureTypeXml(nullptr, "cube.xml"));
}


// Damaged files, cut at every byte and with bytes changed at random: each load either succeeds or fails, never
// harms the process, and what the material then holds saves, reloads and saves again to the same text.
TEST_F(MaterialFileTest, DamagedFilesLoadOrFailWithoutHarm)
{
    const std::string xml =
        "<material><technique name=\"Techniques/NoTexture.xml\" quality=\"1\" loddistance=\"20\"/>"
        "<texture unit=\"diffuse\" name=\"Textures/Ramp.png\"/>"
        "<parameter name=\"MatDiffColor\" value=\"1 0.5 0.25 1\"/><parameter name=\"N\" type=\"Int\" value=\"3\"/>"
        "<parameteranimation name=\"MatDiffColor\" wrapmode=\"Clamp\" speed=\"2\"><keyframe time=\"0\" "
        "type=\"Vector4\" value=\"0 0 0 1\"/><keyframe time=\"1\" type=\"Vector4\" value=\"1 1 1 1\"/>"
        "</parameteranimation><cull value=\"cw\"/><shadowcull value=\"none\"/><fill value=\"wireframe\"/>"
        "<depthbias constant=\"2\" slopescaled=\"-20\"/><alphatocoverage enable=\"true\"/>"
        "<lineantialias enable=\"true\"/><renderorder value=\"300\"/><occlusion enable=\"false\"/></material>";
    const std::string json =
        "{\"techniques\": [{\"name\": \"Techniques/NoTexture.xml\", \"quality\": 2, \"loddistance\": 7.5}],"
        " \"textures\": {\"diffuse\": \"Textures/Ramp.png\"},"
        " \"shaderParameters\": {\"MatSpecColor\": \"0 0 0 1\", \"Typed\": {\"type\": \"Int\", \"value\": \"9\"}},"
        " \"shaderParameterAnimations\": {\"MatSpecColor\": {\"wrapmode\": \"Loop\", \"speed\": 1, \"keyframes\": "
        "[{\"time\": 0, \"type\": \"Vector4\", \"value\": \"0 0 0 1\"}]}},"
        " \"cull\": \"none\", \"fill\": \"point\", \"depthbias\": {\"constant\": 0.5, \"slopescaled\": 1},"
        " \"renderorder\": 255, \"occlusion\": false}";
    // A fixed seed makes std::mt19937 give the same numbers on each run, so a failing text can be
    // reproduced.
    std::mt19937 random(23);
    size_t loaded = 0;
    size_t runs = 0;
    // The assertions inside return from this lambda only. After a failure the loops below go on
    // with the next text.
    auto attempt = [&](const std::string& text) {
        SharedPtr<Material> material(new Material(context_));
        MemoryBuffer source(text.data(), (unsigned)text.size());
        // Qualified to pick the base class's load from a stream, beside Material's own Load() for
        // an XML element. The text goes straight from memory to the material, without a file or
        // the cache.
        loaded += material->Resource::Load(source) ? 1 : 0;
        ++runs;
        // Saved whether or not the load succeeded: a refused file must also leave the material in
        // a state that can be written and read back.
        std::string saved = SaveXML(*material);
        SharedPtr<Material> again(new Material(context_));
        MemoryBuffer savedSource(saved.data(), (unsigned)saved.size());
        ASSERT_TRUE(again->Resource::Load(savedSource)) << text;
        ASSERT_EQ(saved, SaveXML(*again)) << text;
    };
    for (const std::string& whole : {xml, json})
    {
        SharedPtr<Material> intact(new Material(context_));
        MemoryBuffer source(whole.data(), (unsigned)whole.size());
        ASSERT_TRUE(intact->Resource::Load(source));
        EXPECT_EQ(1u, intact->GetNumTechniques());
        // The XML text sets "none" on the shadow cull mode and the JSON text on the cull mode, so
        // each form is checked where it differs from the default.
        EXPECT_EQ(CULL_NONE, whole == xml ? intact->GetShadowCullMode() : intact->GetCullMode());
        // Starts with the empty text and stops one byte short of the whole one, which has just
        // been loaded above.
        for (size_t cut = 0; cut < whole.size(); ++cut)
            attempt(whole.substr(0, cut));
        // Mostly characters with a meaning in XML or JSON, plus a zero byte and 0xff. Since this
        // is a list of characters and not a string literal, sizeof gives exactly their number,
        // with no terminator added.
        const char replacements[] = {'\0', '<', '>', '"', '{', '}', '[', ']', ',', ':', '-', '9', 'e', '\xff'};
        for (int round = 0; round < 400; ++round)
        {
            std::string text = whole;
            // Up to three bytes differ from the whole text: the same position may be drawn twice,
            // or a byte may be replaced by itself.
            for (int change = 0; change < 3; ++change)
                text[random() % text.size()] = replacements[random() % sizeof(replacements)];
            attempt(text);
        }
    }
    // Both forms are fully read when whole; most damaged texts are refused, some still parse.
    EXPECT_GT(loaded, 0u);
    EXPECT_LT(loaded, runs);
}

}
