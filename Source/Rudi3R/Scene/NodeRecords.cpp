/*
 * Writes a node with its components and child nodes to a binary stream, an XML element or a JSON
 * value, and rebuilds the tree from them. Saving walks the tree depth first and leaves out
 * temporary objects. The loads without a resolver argument register the root under its stored ID,
 * run the matching LoadRecord method down the tree, then resolve references and apply attributes,
 * in that order. The loads that are given a resolver leave those last two steps to their caller. A
 * loader empties its node before it reads, so a load that fails midway leaves a partly filled
 * node, not the old content.
 */
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/SceneResolver.h"

// A node's records in scene files: binary, XML and JSON, with its components and children. Binary records come from
// files and so from anyone: every count and size is checked against the bytes left, a read past the end fails the
// load, and nesting is bounded.
namespace Rudi3R
{

namespace
{

/// The mode a loaded object takes: replicated only when asked for and it was stored as replicated.
CreateMode StoredMode(CreateMode mode, unsigned storedID)
{
    // FIRST_LOCAL_ID is itself on the local side: with mode REPLICATED, FIRST_LOCAL_ID - 1 stays
    // replicated and FIRST_LOCAL_ID becomes local.
    return mode == REPLICATED && storedID < FIRST_LOCAL_ID ? REPLICATED : LOCAL;
}

/// Reads a VLE count or size; false when the stream ends inside it, or for a value the bytes left cannot hold
/// (each element takes at least minBytes).
bool ReadCount(Deserializer& source, unsigned minBytes, unsigned& count)
{
    // Seven bits per byte, lowest part first, and a byte below 0x80 ends the value: 0xAC 0x02
    // gives 0x2C + (2 << 7) = 44 + 256 = 300. On false, count may hold a partial or oversized
    // value and must not be used.
    count = 0;
    for (unsigned i = 0, shift = 0; i < 4; ++i, shift += 7)
    {
        if (source.IsEof())
            return false;
        unsigned char byte = source.ReadUByte();
        // A fourth byte has no continuation flag and gives all its 8 bits, so a value has at most
        // 7 + 7 + 7 + 8 = 29 bits, or 0x1FFFFFFF.
        if (i == 3)
        {
            count |= (unsigned)byte << 21;
            break;
        }
        count |= (unsigned)(byte & 0x7f) << shift;
        if (byte < 0x80)
            break;
    }
    // Multiplied in 64 bits so that the product cannot wrap and slip through. A count of 10 with
    // minBytes 6 needs 60 bytes left; with 59 it is refused.
    return (unsigned long long)count * minBytes <= source.GetRemaining();
}

}

// The order is ID, attributes, component count, component blocks, child count, child records.
// LoadRecord reads the same order but expects its caller to have taken the ID, so a change of
// layout here also concerns Load and the child loop of LoadRecord.
bool Node::Save(Serializer& dest) const
{
    if (!dest.WriteUInt(id_))
        return false;
    if (!Animatable::Save(dest))
        return false;

    // The count must equal the number of blocks written below, so both have to skip by the same
    // IsTemporary test. One too many, and the loader would take the child count for a block size.
    if (!dest.WriteVLE(GetNumPersistentComponents()))
        return false;
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        Component* component = components_[i];
        if (component->IsTemporary())
            continue;
        // Saved to a buffer first because the size goes ahead of the data. That size lets the
        // loader step over a block it cannot use.
        VectorBuffer compBuffer;
        if (!component->Save(compBuffer))
            return false;
        if (!dest.WriteVLE(compBuffer.GetSize()) ||
            dest.Write(compBuffer.GetData(), compBuffer.GetSize()) != compBuffer.GetSize())
            return false;
    }

    if (!dest.WriteVLE(GetNumPersistentChildren()))
        return false;
    // Child records have no size prefix, so a loader finds the next one only by reading the
    // current one to its exact end.
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        Node* node = children_[i];
        if (!node->IsTemporary() && !node->Save(dest))
            return false;
    }
    return true;
}

bool Node::SaveXML(XMLElement& dest) const
{
    if (!dest.SetUInt("id", id_))
        return false;
    if (!Animatable::SaveXML(dest))
        return false;
    // XML stores no counts. LoadRecordXML walks the "component" and "node" elements until none is
    // left, so the names must match there.
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        Component* component = components_[i];
        if (component->IsTemporary())
            continue;
        XMLElement compElem = dest.CreateChild("component");
        if (!component->SaveXML(compElem))
            return false;
    }
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        Node* node = children_[i];
        if (node->IsTemporary())
            continue;
        XMLElement childElem = dest.CreateChild("node");
        if (!node->SaveXML(childElem))
            return false;
    }
    return true;
}

bool Node::SaveJSON(JSONValue& dest) const
{
    dest.Set("id", JSONValue(id_));
    if (!Animatable::SaveJSON(dest))
        return false;

    JSONArray componentsArray;
    // An upper bound, since temporary components are counted here but skipped below.
    componentsArray.Reserve(components_.Size());
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        Component* component = components_[i];
        if (component->IsTemporary())
            continue;
        JSONValue compVal;
        if (!component->SaveJSON(compVal))
            return false;
        componentsArray.Push(compVal);
    }
    dest.Set("components", JSONValue(componentsArray));

    JSONArray childrenArray;
    childrenArray.Reserve(children_.Size());
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        Node* node = children_[i];
        if (node->IsTemporary())
            continue;
        JSONValue childVal;
        if (!node->SaveJSON(childVal))
            return false;
        childrenArray.Push(childVal);
    }
    dest.Set("children", JSONValue(childrenArray));
    return true;
}

bool Node::SaveXML(Serializer& dest, const String& indentation) const
{
    // The document is built in memory first, so dest receives nothing if a record fails to save.
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    XMLElement rootElem = xml->CreateRoot("node");
    if (!SaveXML(rootElem))
        return false;
    return xml->Save(dest, indentation);
}

bool Node::SaveJSON(Serializer& dest, const String& indentation) const
{
    SharedPtr<JSONFile> json(new JSONFile(context_));
    if (!SaveJSON(json->GetRoot()))
        return false;
    return json->Save(dest, indentation);
}

bool Node::Load(Deserializer& source, bool setInstanceDefault)
{
    // These 4 bytes are the root's ID, which has to be consumed before LoadRecord starts.
    if (source.GetRemaining() < 4)
    {
        WriteLogMessage(LOG_ERROR, ("Could not load " + GetTypeName() + ", stream not open or at end").CString());
        return false;
    }
    SceneResolver resolver;
    // The stored ID is just the key by which references in the stream find this node; the node
    // keeps the ID it has.
    resolver.AddNode(source.ReadUInt(), this);
    // Without rewriting, children ask for their stored IDs, though CreateChild still replaces one
    // that is taken in the scene.
    if (!Load(source, resolver, true, false, REPLICATED))
        return false;
    // A reference may name an object that comes later in the stream, so it can be resolved only
    // when the whole tree exists. Attributes are applied after that, when the references point to
    // the loaded objects.
    resolver.Resolve();
    ApplyAttributes();
    return true;
}

bool Node::LoadXML(const XMLElement& source, bool setInstanceDefault)
{
    SceneResolver resolver;
    resolver.AddNode(source.GetUInt("id"), this);
    if (!LoadXML(source, resolver, true, false, REPLICATED))
        return false;
    resolver.Resolve();
    ApplyAttributes();
    return true;
}

bool Node::LoadJSON(const JSONValue& source, bool setInstanceDefault)
{
    SceneResolver resolver;
    resolver.AddNode(source.Get("id").GetUInt(), this);
    if (!LoadJSON(source, resolver, true, false, REPLICATED))
        return false;
    resolver.Resolve();
    ApplyAttributes();
    return true;
}

// The caller must already have read this node's ID from source and added the node to the resolver.
bool Node::Load(Deserializer& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs, CreateMode mode)
{
    return LoadRecord(source, resolver, loadChildren, rewriteIDs, mode, 0);
}

bool Node::LoadXML(const XMLElement& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                   CreateMode mode)
{
    return LoadRecordXML(source, resolver, loadChildren, rewriteIDs, mode, 0);
}

bool Node::LoadJSON(const JSONValue& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                    CreateMode mode)
{
    return LoadRecordJSON(source, resolver, loadChildren, rewriteIDs, mode, 0);
}

// Bounds the recursion of the three loaders, whose stack use grows with each level. The node the
// load starts at has depth 0, so a chain of MAX_RECORD_DEPTH + 1 nodes still loads.
bool Node::CheckDepth(unsigned depth) const
{
    if (depth <= MAX_RECORD_DEPTH)
        return true;
    WriteLogMessage(LOG_ERROR, ("Could not load " + GetTypeName() + ", nodes nested deeper than " +
                                String(MAX_RECORD_DEPTH) + " levels")
                                   .CString());
    return false;
}

bool Node::LoadRecord(Deserializer& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                      CreateMode mode, unsigned depth)
{
    if (!CheckDepth(depth))
        return false;
    // Clearing comes before reading so that loaded objects do not mix with old ones.
    RemoveChildren(true, true, true);
    RemoveComponents(true, true);

    if (!Animatable::Load(source, false))
        return false;

    const String truncated = "Could not load " + GetTypeName() + ", stream not open or at end";
    unsigned numComponents = 0;
    // A component record holds at least its size byte.
    if (!ReadCount(source, 1, numComponents))
    {
        WriteLogMessage(LOG_ERROR, truncated.CString());
        return false;
    }
    for (unsigned i = 0; i < numComponents; ++i)
    {
        unsigned size = 0;
        // A block starts with a 4-byte type hash and a 4-byte ID, so less than 8 is malformed; a
        // size of 20 leaves 12 bytes for the component's own data. As size cannot exceed the bytes
        // left, it also bounds the allocation below.
        if (!ReadCount(source, 1, size) || size < 8)
        {
            WriteLogMessage(LOG_ERROR, truncated.CString());
            return false;
        }
        PODVector<unsigned char> bytes(size);
        if (source.Read(bytes.Buffer(), size) != size)
        {
            WriteLogMessage(LOG_ERROR, truncated.CString());
            return false;
        }
        // The component reads from its own copy of the block, so it cannot run into the next
        // record.
        MemoryBuffer compBuffer(bytes);
        StringHash compType = compBuffer.ReadStringHash();
        unsigned compID = compBuffer.ReadUInt();
        // An ID of 0 asks the scene for a new one. The resolver is still given the stored ID,
        // which is what references in the stream use.
        Component* newComponent =
            SafeCreateComponent(String::EMPTY, compType, StoredMode(mode, compID), rewriteIDs ? 0 : compID);
        // Null when a known type cannot be created as a component. Its bytes are consumed already,
        // so the loop goes on with the next block.
        if (newComponent)
        {
            resolver.AddComponent(compID, newComponent);
            // A component that cannot read its block stays as created; the size prefix found the next record.
            newComponent->Load(compBuffer, false);
        }
    }

    // Returns with the child count and child records still unread in source.
    if (!loadChildren)
        return true;

    unsigned numChildren = 0;
    // A child record holds at least its ID and two counts.
    if (!ReadCount(source, 6, numChildren))
    {
        WriteLogMessage(LOG_ERROR, truncated.CString());
        return false;
    }
    for (unsigned i = 0; i < numChildren; ++i)
    {
        if (source.GetRemaining() < 4)
        {
            WriteLogMessage(LOG_ERROR, truncated.CString());
            return false;
        }
        unsigned nodeID = source.ReadUInt();
        // The child joins the tree before its record is read, so handlers of E_NODEADDED see it
        // without its attributes and components.
        Node* newNode = CreateChild(rewriteIDs ? 0 : nodeID, StoredMode(mode, nodeID));
        resolver.AddNode(nodeID, newNode);
        if (!newNode->LoadRecord(source, resolver, loadChildren, rewriteIDs, mode, depth + 1))
            return false;
    }
    return true;
}

bool Node::LoadRecordXML(const XMLElement& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                         CreateMode mode, unsigned depth)
{
    if (!CheckDepth(depth))
        return false;
    RemoveChildren(true, true, true);
    RemoveComponents(true, true);

    if (!Animatable::LoadXML(source, false))
        return false;

    for (XMLElement compElem = source.GetChild("component"); compElem; compElem = compElem.GetNext("component"))
    {
        String typeName = compElem.GetAttribute("type");
        unsigned compID = compElem.GetUInt("id");
        // XML and JSON store the type by name. The name is passed on beside its hash so that a
        // placeholder for an unknown type can keep it.
        Component* newComponent = SafeCreateComponent(typeName, StringHash(typeName), StoredMode(mode, compID),
                                                      rewriteIDs ? 0 : compID);
        if (newComponent)
        {
            resolver.AddComponent(compID, newComponent);
            // Unlike in the binary loader, a component that fails to load ends the whole load.
            if (!newComponent->LoadXML(compElem, false))
                return false;
        }
    }

    if (!loadChildren)
        return true;

    for (XMLElement childElem = source.GetChild("node"); childElem; childElem = childElem.GetNext("node"))
    {
        unsigned nodeID = childElem.GetUInt("id");
        Node* newNode = CreateChild(rewriteIDs ? 0 : nodeID, StoredMode(mode, nodeID));
        resolver.AddNode(nodeID, newNode);
        if (!newNode->LoadRecordXML(childElem, resolver, loadChildren, rewriteIDs, mode, depth + 1))
            return false;
    }
    return true;
}

bool Node::LoadRecordJSON(const JSONValue& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                          CreateMode mode, unsigned depth)
{
    if (!CheckDepth(depth))
        return false;
    RemoveChildren(true, true, true);
    RemoveComponents(true, true);

    if (!Animatable::LoadJSON(source, false))
        return false;

    const JSONArray& componentsArray = source.Get("components").GetArrayItems();
    for (unsigned i = 0; i < componentsArray.Size(); ++i)
    {
        const JSONValue& compVal = componentsArray[i];
        String typeName = compVal.Get("type").GetString();
        unsigned compID = compVal.Get("id").GetUInt();
        Component* newComponent = SafeCreateComponent(typeName, StringHash(typeName), StoredMode(mode, compID),
                                                      rewriteIDs ? 0 : compID);
        if (newComponent)
        {
            resolver.AddComponent(compID, newComponent);
            // A failure here ends the load, as in LoadRecordXML.
            if (!newComponent->LoadJSON(compVal, false))
                return false;
        }
    }

    if (!loadChildren)
        return true;

    const JSONArray& childrenArray = source.Get("children").GetArrayItems();
    for (unsigned i = 0; i < childrenArray.Size(); ++i)
    {
        const JSONValue& childVal = childrenArray[i];
        unsigned nodeID = childVal.Get("id").GetUInt();
        Node* newNode = CreateChild(rewriteIDs ? 0 : nodeID, StoredMode(mode, nodeID));
        resolver.AddNode(nodeID, newNode);
        // Depth grows per level, not per sibling: a thousand children of the root all load at
        // depth 1.
        if (!newNode->LoadRecordJSON(childVal, resolver, loadChildren, rewriteIDs, mode, depth + 1))
            return false;
    }
    return true;
}

}
