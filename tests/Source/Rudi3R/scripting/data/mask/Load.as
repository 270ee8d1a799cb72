// A mask's loader as the mask renderer runs it: the face node is the scene's, the mask's content goes under it,
// made by type name and set only through attributes.
namespace MaskEngine
{

void LoadMask(String folder)
{
    Node@ face = scene.GetChild("Face");
    Node@ blob = face.CreateChild("Blob");
    Component@ model = blob.CreateComponent("StaticModel");
    model.SetAttribute("Model", Variant(ResourceRef("Model", "Models/Box.mdl")));
    ResourceRefList materials;
    materials.type = StringHash("Material");
    materials.Resize(1);
    materials.names[0] = "Materials/Red.xml";
    model.SetAttribute("Material", Variant(materials));
}

}
