// The fixed part of the animation check; the cases and the object animation's entries come from generated.as,
// written by the checker from its tables.
#include "generated.as"

String savePath;
Array<float> savedSamples;
Array<float> loadedSamples;
Array<String> categories;
Array<String> sceneObjects;
Array<String> lowerCaseObjects;
Array<String> logicObjects;
Array<String> geometryObjects;
Array<float> unknownSpeeds;
Array<int> unknownWrapModes;
bool unknownAnimationsNull = false;
bool keylessEmpty = false;
Array<float> keylessTimes;
Array<float> rekeyed;
Array<String> factoryNames;
Array<bool> factoryCached;
bool attributePastEnd = false;
String lastAttributeName;

void SetSavePath(const String&in path)
{
    savePath = path;
}

/// Every entry at nine times over and past its keys, as floats (a string key reads as its length).
void SampleEntries(ObjectAnimation@ o, Array<float>& samples)
{
    Array<String> names = {"Position", "Scale", "Name"};
    for (uint n = 0; n < names.length; ++n)
    {
        ValueAnimation@ a = o.GetAttributeAnimation(names[n]);
        for (int i = -1; i < 8; ++i)
        {
            Variant v = a.GetAnimationValue(i * 0.35f);
            if (v.type == VAR_VECTOR3)
                samples.Push(v.GetVector3().x + 10.0f * v.GetVector3().y + 100.0f * v.GetVector3().z);
            else if (v.type == VAR_STRING)
                samples.Push(v.GetString().length);
            else
                samples.Push(-1.0f);
        }
        samples.Push(o.speeds[names[n]]);
    }
}

void t_object_animation_saved_and_loaded()
{
    ObjectAnimation@ o = BuildObjectAnimation();
    SampleEntries(o, savedSamples);
    File@ output = File(savePath, FILE_WRITE);
    if (!o.Save(output))
        return;
    output.Close();
    ObjectAnimation@ loaded = ObjectAnimation();
    File@ input = File(savePath, FILE_READ);
    if (loaded.Load(input))
        SampleEntries(loaded, loadedSamples);
}

void t_categories()
{
    categories = GetObjectCategories();
    sceneObjects = GetObjectsByCategory("Scene");
    lowerCaseObjects = GetObjectsByCategory("scene");
    logicObjects = GetObjectsByCategory("Logic");
    geometryObjects = GetObjectsByCategory("Geometry");
}

void t_unknown_names()
{
    ObjectAnimation@ o = BuildObjectAnimation();
    unknownSpeeds.Push(o.speeds["Rotation"]);
    unknownSpeeds.Push(o.GetAttributeAnimationSpeed("position"));
    unknownWrapModes.Push(o.wrapModes["Rotation"]);
    unknownWrapModes.Push(o.GetAttributeAnimationWrapMode(""));
    unknownAnimationsNull = o.attributeAnimations["Rotation"] is null && o.GetAttributeAnimation("x") is null;
}

void t_keyless_and_rekeyed()
{
    ValueAnimation@ empty = ValueAnimation();
    keylessEmpty = empty.GetAnimationValue(0.5f).empty && empty.GetAnimationValue(-1e9f).empty;
    keylessTimes.Push(empty.GetBeginTime());
    keylessTimes.Push(empty.GetEndTime());

    ValueAnimation@ a = ValueAnimation();
    a.SetKeyFrame(0.0f, Variant(2.0f));
    a.SetKeyFrame(1.0f, Variant(4.0f));
    a.SetKeyFrame(0.0f, Variant(9.0f));
    rekeyed.Push(a.GetAnimationValue(0.0f).GetFloat());
    rekeyed.Push(a.GetAnimationValue(-1.0f).GetFloat());
    rekeyed.Push(a.GetEndTime());
}

void t_factories()
{
    ValueAnimation@ named = ValueAnimation("named");
    ObjectAnimation@ plain = ObjectAnimation();
    factoryNames.Push(named.name);
    factoryNames.Push(plain.name);
    factoryCached.Push(cache.GetExistingResource("ValueAnimation", "named") !is null);
    factoryCached.Push(cache.GetExistingResource("ObjectAnimation", "") !is null);
}

void t_attributes_past_end()
{
    Node@ n = Node();
    attributePastEnd = n.attributes[n.numAttributes].empty && n.attributes[1000].empty;
    lastAttributeName = n.attributeInfos[n.numAttributes - 1].name;
}

void t_attribute_info_past_end()
{
    Node@ n = Node();
    String name = n.attributeInfos[n.numAttributes].name;
    attributePastEnd = false;
}
