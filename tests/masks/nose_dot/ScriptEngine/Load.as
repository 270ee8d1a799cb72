// The nose-dot mask: one red billboard of 10 pixels on the face node, moved to the tip of the nose by every
// "UpdateFacePOI" of the first face, so that where the mask engine places a mask's content can be measured on the
// frames it draws. Found before the assets' loader, as every mask's own Load.as is.

BillboardSet@ dot;

namespace MaskEngine
{

void LoadMask(String descFile)
{
    Node@ face = scene.GetChild("Face");
    if (face is null)
        return;
    @dot = face.CreateComponent("BillboardSet");
    Material@ red = Material();
    red.SetTechnique(0, cache.GetResource("Technique", "Techniques/NoTextureUnlitAlpha.xml"));
    red.shaderParameters["MatDiffColor"] = Variant(Color(1.0f, 0.0f, 0.0f, 1.0f));
    @dot.material = red;
    dot.numBillboards = 1;
    // Hidden until a face is seen.
    dot.billboards[0].enabled = false;
    dot.Commit();
    SubscribeToEvent("UpdateFacePOI", "HandleFacePoi");
}

void UnloadMask()
{
    @dot = null;
}

}

void HandleFacePoi(StringHash eventType, VariantMap& eventData)
{
    if (dot is null || eventData["NFace"].GetInt() != 0 || !eventData["Detected"].GetBool())
        return;
    VariantMap points = eventData["PoiMap"].GetVariantMap();
    Billboard@ billboard = dot.billboards[0];
    if (points.Contains("nose"))
    {
        // The face node is scaled to the face: the dot keeps its size in pixels.
        Vector3 scale = dot.node.worldScale;
        billboard.position = points["nose"].GetVector3();
        billboard.size = Vector2(5.0f / scale.x, 5.0f / scale.y);
        billboard.enabled = true;
    }
    else
        billboard.enabled = false;
    dot.Commit();
}
