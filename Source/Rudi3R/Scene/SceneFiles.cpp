/*
 * Loads and saves whole scenes as binary, XML or JSON, and builds single nodes from stored records
 * inside a running scene. The stream loaders share one path: stop asynchronous loading, check or
 * parse the source, clear the scene, let Node read the content, then record the source's name and
 * checksum. The Instantiate variants leave the existing scene in place; they read the stored root
 * ID and meet in FinishInstance, which runs the format's own load step and then remaps IDs through
 * a SceneResolver.
 */
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneResolver.h"

// Whole scenes in files ("USCN", XML, JSON) and node records instantiated into a running scene.
namespace Rudi3R
{

// The old content survives a wrong file ID, but not a failure inside Node::Load, because Clear has
// run by then.
bool Scene::Load(Deserializer& source, bool setInstanceDefault)
{
    // Runs before the file ID is checked, so even a refused source ends a load in progress.
    StopAsyncLoading();
    // Refused before anything is cleared: a package or any other file is no scene.
    if (source.ReadFileID() != "USCN")
    {
        WriteLogMessage(LOG_ERROR, (source.GetName() + " is not a valid scene file").CString());
        return false;
    }
    WriteLogMessage(LOG_INFO, ("Loading scene from " + source.GetName()).CString());
    Clear(true, true);
    if (!Node::Load(source, setInstanceDefault))
        return false;
    FinishLoading(&source);
    return true;
}

bool Scene::Save(Serializer& dest) const
{
    if (!dest.WriteFileID("USCN"))
    {
        WriteLogMessage(LOG_ERROR, "Could not save scene, writing to stream failed");
        return false;
    }
    // A plain Serializer has no name to report, so the message appears only when the destination
    // is also a Deserializer.
    Deserializer* ptr = dynamic_cast<Deserializer*>(&dest);
    if (ptr)
        WriteLogMessage(LOG_INFO, ("Saving scene to " + ptr->GetName()).CString());
    if (!Node::Save(dest))
        return false;
    FinishSaving(&dest);
    return true;
}

// Unlike the stream overload, this one neither clears the scene nor touches fileName_ and
// checksum_; a caller who wants a fresh scene clears it first.
bool Scene::LoadXML(const XMLElement& source, bool setInstanceDefault)
{
    StopAsyncLoading();
    return Node::LoadXML(source, setInstanceDefault);
}

bool Scene::LoadJSON(const JSONValue& source, bool setInstanceDefault)
{
    StopAsyncLoading();
    return Node::LoadJSON(source, setInstanceDefault);
}

// Parsing comes before Clear, so a source that does not parse leaves the present nodes standing.
bool Scene::LoadXML(Deserializer& source)
{
    StopAsyncLoading();
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    if (!xml->Load(source))
        return false;
    WriteLogMessage(LOG_INFO, ("Loading scene from " + source.GetName()).CString());
    Clear(true, true);
    if (!Node::LoadXML(xml->GetRoot(), false))
        return false;
    FinishLoading(&source);
    return true;
}

bool Scene::LoadJSON(Deserializer& source)
{
    StopAsyncLoading();
    SharedPtr<JSONFile> json(new JSONFile(context_));
    if (!json->Load(source))
        return false;
    WriteLogMessage(LOG_INFO, ("Loading scene from " + source.GetName()).CString());
    Clear(true, true);
    if (!Node::LoadJSON(json->GetRoot(), false))
        return false;
    FinishLoading(&source);
    return true;
}

// The document is built in memory first, so nothing reaches the destination when collecting the
// scene fails.
bool Scene::SaveXML(Serializer& dest, const String& indentation) const
{
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    XMLElement rootElem = xml->CreateRoot("scene");
    if (!SaveXML(rootElem))
        return false;
    Deserializer* ptr = dynamic_cast<Deserializer*>(&dest);
    if (ptr)
        WriteLogMessage(LOG_INFO, ("Saving scene to " + ptr->GetName()).CString());
    if (!xml->Save(dest, indentation))
        return false;
    // Runs after the write, so the checksum is taken from a stream that already holds the scene.
    FinishSaving(&dest);
    return true;
}

bool Scene::SaveJSON(Serializer& dest, const String& indentation) const
{
    SharedPtr<JSONFile> json(new JSONFile(context_));
    if (!SaveJSON(json->GetRoot()))
        return false;
    Deserializer* ptr = dynamic_cast<Deserializer*>(&dest);
    if (ptr)
        WriteLogMessage(LOG_INFO, ("Saving scene to " + ptr->GetName()).CString());
    if (!json->Save(dest, indentation))
        return false;
    FinishSaving(&dest);
    return true;
}

Node* Scene::Instantiate(Deserializer& source, const Vector3& position, const Quaternion& rotation, CreateMode mode)
{
    // The stored root ID takes four bytes; a shorter source is turned away before a child is
    // created for it.
    if (source.GetRemaining() < 4)
        return nullptr;
    SceneResolver resolver;
    // Serves only as the resolver's key. If the record says 12 and the new node has ID 40,
    // component attributes that named node 12 are rewritten to 40.
    unsigned nodeID = source.ReadUInt();
    return FinishInstance(CreateChild(0, mode), nodeID, resolver, position, rotation,
                          [&](Node* node) { return node->Load(source, resolver, true, true, mode); });
}

Node* Scene::InstantiateXML(const XMLElement& source, const Vector3& position, const Quaternion& rotation,
                            CreateMode mode)
{
    SceneResolver resolver;
    unsigned nodeID = source.GetUInt("id");
    return FinishInstance(CreateChild(0, mode), nodeID, resolver, position, rotation,
                          [&](Node* node) { return node->LoadXML(source, resolver, true, true, mode); });
}

Node* Scene::InstantiateJSON(const JSONValue& source, const Vector3& position, const Quaternion& rotation,
                             CreateMode mode)
{
    SceneResolver resolver;
    unsigned nodeID = source.Get("id").GetUInt();
    return FinishInstance(CreateChild(0, mode), nodeID, resolver, position, rotation,
                          [&](Node* node) { return node->LoadJSON(source, resolver, true, true, mode); });
}

Node* Scene::InstantiateXML(Deserializer& source, const Vector3& position, const Quaternion& rotation,
                            CreateMode mode)
{
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    if (!xml->Load(source))
        return nullptr;
    return InstantiateXML(xml->GetRoot(), position, rotation, mode);
}

Node* Scene::InstantiateJSON(Deserializer& source, const Vector3& position, const Quaternion& rotation,
                             CreateMode mode)
{
    SharedPtr<JSONFile> json(new JSONFile(context_));
    if (!json->Load(source))
        return nullptr;
    return InstantiateJSON(json->GetRoot(), position, rotation, mode);
}

// Takes a node that is already a child of the scene, so a failed load has to remove it again. The
// load callback hides the format and must fill the same resolver that is passed here.
Node* Scene::FinishInstance(Node* node, unsigned storedID, SceneResolver& resolver, const Vector3& position,
                            const Quaternion& rotation, const std::function<bool(Node*)>& load)
{
    resolver.AddNode(storedID, node);
    if (!load(node))
    {
        node->Remove();
        return nullptr;
    }
    // Must precede ApplyAttributes, so that components act on the new IDs and not on those of the
    // record.
    resolver.Resolve();
    node->ApplyAttributes();
    // Comes last, so the caller's position and rotation replace whatever the record stored for the
    // root.
    node->SetTransform(position, rotation);
    return node;
}

void Scene::FinishLoading(Deserializer* source)
{
    if (!source)
        return;
    fileName_ = source->GetName();
    checksum_ = source->GetChecksum();
}

// Const, yet it updates the remembered name and checksum. A destination that cannot be read back
// leaves both as they were.
void Scene::FinishSaving(Serializer* dest) const
{
    Deserializer* ptr = dynamic_cast<Deserializer*>(dest);
    if (!ptr)
        return;
    fileName_ = ptr->GetName();
    checksum_ = ptr->GetChecksum();
}

}
