/*
 * Spreads scene loading over several frames. Each of three starters checks its input, clears the
 * scene, calls BeginAsyncLoading, loads the root and sets the number of children; for a
 * resources-only load it stops after BeginAsyncLoading. UpdateAsyncLoading, called from the
 * scene's Update, then fetches children through LoadAsyncChild and ends in FinishAsyncLoading. The
 * state between frames sits in asyncProgress_, while resolver_ collects stored IDs until
 * references can be linked. StopAsyncLoading drops a load, and the starters call it before they
 * read their input.
 */
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"

// Asynchronous scene loading: the scene's own record first, then root-level child records a few per update within
// a time budget, the update of those frames skipped.
namespace Rudi3R
{

bool Scene::LoadAsync(Deserializer* file, LoadMode mode)
{
    if (!file)
    {
        WriteLogMessage(LOG_ERROR, "Null file for async loading");
        return false;
    }
    StopAsyncLoading();

    bool isSceneFile = file->ReadFileID() == "USCN";
    // Tested before Clear, so a wrong file leaves the present scene as it was. A resources-only
    // request accepts other files and rewinds over the ID just read.
    if (!isSceneFile)
    {
        if (mode > LOAD_RESOURCES_ONLY)
        {
            WriteLogMessage(LOG_ERROR, (file->GetName() + " is not a valid scene file").CString());
            return false;
        }
        file->Seek(0);
    }
    if (mode > LOAD_RESOURCES_ONLY)
    {
        WriteLogMessage(LOG_INFO, ("Loading scene from " + file->GetName()).CString());
        // Clear calls StopAsyncLoading, so it has to come before BeginAsyncLoading, whose work it
        // would otherwise undo.
        Clear(true, true);
    }

    BeginAsyncLoading(file, mode);
    if (mode == LOAD_RESOURCES_ONLY)
    {
        WriteLogMessage(LOG_INFO, ("Preloading resources from " + file->GetName()).CString());
        return true;
    }

    if (file->GetRemaining() < 4)
    {
        WriteLogMessage(LOG_ERROR, ("Could not load " + GetTypeName() + ", stream not open or at end").CString());
        StopAsyncLoading();
        return false;
    }
    // Links the stored root ID to this scene, so references to it resolve here even when the
    // scene's own ID differs.
    resolver_.AddNode(file->ReadUInt(), this);
    // The children are left unread. The stream then stands at their count, and nothing else may
    // move it until the load ends.
    if (!Node::Load(*file, resolver_, false, false, REPLICATED))
    {
        StopAsyncLoading();
        return false;
    }
    // Every child record takes at least six bytes.
    unsigned total = file->IsEof() ? 0 : file->ReadVLE();
    if (file->IsEof() && total)
        total = 0;
    // The count is capped by what the stream can hold: with 60 bytes left, a count of 1000 becomes
    // 10.
    asyncProgress_.totalNodes_ = Min(total, file->GetRemaining() / 6);
    return true;
}

// The whole document is parsed here and later frames walk it in memory. The stream must still
// outlive the load, since FinishLoading receives it at the end.
bool Scene::LoadAsyncXML(Deserializer* file, LoadMode mode)
{
    if (!file)
    {
        WriteLogMessage(LOG_ERROR, "Null file for async loading");
        return false;
    }
    StopAsyncLoading();
    SharedPtr<XMLFile> xml(new XMLFile(context_));
    if (!xml->Load(*file))
        return false;
    if (mode > LOAD_RESOURCES_ONLY)
    {
        WriteLogMessage(LOG_INFO, ("Loading scene from " + file->GetName()).CString());
        Clear(true, true);
    }
    BeginAsyncLoading(file, mode);
    // Set after Clear, which would release it. A non-null pointer also makes LoadAsyncChild take
    // the XML branch.
    asyncProgress_.xmlFile_ = xml;
    if (mode == LOAD_RESOURCES_ONLY)
    {
        WriteLogMessage(LOG_INFO, ("Preloading resources from " + file->GetName()).CString());
        return true;
    }

    XMLElement rootElement = xml->GetRoot();
    resolver_.AddNode(rootElement.GetUInt("id"), this);
    if (!Node::LoadXML(rootElement, resolver_, false, false, REPLICATED))
    {
        StopAsyncLoading();
        return false;
    }
    asyncProgress_.xmlElement_ = rootElement.GetChild("node");
    for (XMLElement childElement = asyncProgress_.xmlElement_; childElement; childElement = childElement.GetNext("node"))
        ++asyncProgress_.totalNodes_;
    return true;
}

bool Scene::LoadAsyncJSON(Deserializer* file, LoadMode mode)
{
    if (!file)
    {
        WriteLogMessage(LOG_ERROR, "Null file for async loading");
        return false;
    }
    StopAsyncLoading();
    SharedPtr<JSONFile> json(new JSONFile(context_));
    if (!json->Load(*file))
        return false;
    if (mode > LOAD_RESOURCES_ONLY)
    {
        WriteLogMessage(LOG_INFO, ("Loading scene from " + file->GetName()).CString());
        Clear(true, true);
    }
    BeginAsyncLoading(file, mode);
    asyncProgress_.jsonFile_ = json;
    if (mode == LOAD_RESOURCES_ONLY)
    {
        WriteLogMessage(LOG_INFO, ("Preloading resources from " + file->GetName()).CString());
        return true;
    }

    const JSONValue& rootValue = json->GetRoot();
    resolver_.AddNode(rootValue.Get("id").GetUInt(), this);
    if (!Node::LoadJSON(rootValue, resolver_, false, false, REPLICATED))
    {
        StopAsyncLoading();
        return false;
    }
    asyncProgress_.totalNodes_ = rootValue.Get("children").GetArrayItems().Size();
    return true;
}

// Leaves the documents, the XML cursor and the resolver alone; it expects StopAsyncLoading to have
// emptied them.
void Scene::BeginAsyncLoading(Deserializer* file, LoadMode mode)
{
    asyncLoading_ = true;
    asyncProgress_.file_ = file;
    // A file (or any other counted stream) is kept alive for the load; other streams are the caller's to keep.
    asyncProgress_.fileHolder_ = dynamic_cast<RefCounted*>(file);
    asyncProgress_.mode_ = mode;
    asyncProgress_.loadedNodes_ = asyncProgress_.totalNodes_ = 0;
    asyncProgress_.loadedResources_ = asyncProgress_.totalResources_ = 0;
    asyncProgress_.jsonIndex_ = 0;
}

// When a load is broken off, the nodes already loaded stay in the scene, and the references
// between them are not linked, as the resolver is reset without resolving.
void Scene::StopAsyncLoading()
{
    asyncLoading_ = false;
    asyncProgress_.file_ = nullptr;
    asyncProgress_.fileHolder_.Reset();
    asyncProgress_.xmlFile_.Reset();
    asyncProgress_.jsonFile_.Reset();
    asyncProgress_.xmlElement_ = XMLElement::EMPTY;
    asyncProgress_.jsonIndex_ = 0;
    resolver_.Reset();
}

void Scene::SetAsyncLoadingMs(int ms)
{
    asyncLoadingMs_ = Max(ms, 1);
}

float Scene::GetAsyncProgress() const
{
    unsigned total = asyncProgress_.totalNodes_ + asyncProgress_.totalResources_;
    // Not loading counts as complete, and so does a total of 0, which also avoids dividing by
    // zero. With 3 of 12 nodes loaded the result is 0.25.
    if (!asyncLoading_ || !total)
        return 1.0f;
    return (float)(asyncProgress_.loadedNodes_ + asyncProgress_.loadedResources_) / (float)total;
}

void Scene::UpdateAsyncLoading()
{
    if (asyncProgress_.loadedResources_ < asyncProgress_.totalResources_)
        return;

    HiresTimer asyncLoadTimer;
    for (;;)
    {
        // Tested before each child, so an empty scene finishes on its first update. If the budget
        // runs out right after the last child, the finish moves to the next update.
        if (asyncProgress_.loadedNodes_ >= asyncProgress_.totalNodes_)
        {
            FinishAsyncLoading();
            return;
        }
        if (asyncProgress_.mode_ > LOAD_RESOURCES_ONLY && !LoadAsyncChild())
        {
            // The file ended before the count it gave: finish with what was loaded.
            asyncProgress_.totalNodes_ = asyncProgress_.loadedNodes_;
            continue;
        }
        ++asyncProgress_.loadedNodes_;
        // The default budget of 5 ms is 5000 microseconds. The time is read after a child is
        // loaded, so one large child can overrun it, but the load still moves on.
        if (asyncLoadTimer.GetUSec(false) >= asyncLoadingMs_ * 1000LL)
            break;
    }

    VariantMap& eventData = GetEventDataMap();
    eventData[AsyncLoadProgress::P_SCENE] = this;
    eventData[AsyncLoadProgress::P_PROGRESS] = GetAsyncProgress();
    eventData[AsyncLoadProgress::P_LOADEDNODES] = asyncProgress_.loadedNodes_;
    eventData[AsyncLoadProgress::P_TOTALNODES] = asyncProgress_.totalNodes_;
    eventData[AsyncLoadProgress::P_LOADEDRESOURCES] = asyncProgress_.loadedResources_;
    eventData[AsyncLoadProgress::P_TOTALRESOURCES] = asyncProgress_.totalResources_;
    SendEvent(E_ASYNCLOADPROGRESS, eventData);
}

bool Scene::LoadAsyncChild()
{
    if (asyncProgress_.xmlFile_)
    {
        XMLElement element = asyncProgress_.xmlElement_;
        if (!element)
            return false;
        unsigned nodeID = element.GetUInt("id");
        // The stored ID chooses the space, so a child saved as local stays local.
        Node* newNode = CreateChild(nodeID, nodeID > LAST_REPLICATED_ID ? LOCAL : REPLICATED);
        resolver_.AddNode(nodeID, newNode);
        newNode->LoadXML(element, resolver_, true, false, REPLICATED);
        asyncProgress_.xmlElement_ = element.GetNext("node");
        return true;
    }
    if (asyncProgress_.jsonFile_)
    {
        const JSONArray& children = asyncProgress_.jsonFile_->GetRoot().Get("children").GetArrayItems();
        if (asyncProgress_.jsonIndex_ >= children.Size())
            return false;
        // The index moves before loading, so a child that fails is not tried again.
        const JSONValue& childValue = children[asyncProgress_.jsonIndex_++];
        unsigned nodeID = childValue.Get("id").GetUInt();
        Node* newNode = CreateChild(nodeID, nodeID > LAST_REPLICATED_ID ? LOCAL : REPLICATED);
        resolver_.AddNode(nodeID, newNode);
        newNode->LoadJSON(childValue, resolver_, true, false, REPLICATED);
        return true;
    }
    Deserializer* file = asyncProgress_.file_;
    if (!file || file->GetRemaining() < 4)
        return false;
    unsigned nodeID = file->ReadUInt();
    Node* newNode = CreateChild(nodeID, nodeID > LAST_REPLICATED_ID ? LOCAL : REPLICATED);
    resolver_.AddNode(nodeID, newNode);
    // A child that fails is left as loaded; the next one follows, unless the file has ended.
    newNode->Load(*file, resolver_, true, false, REPLICATED);
    return true;
}

void Scene::FinishAsyncLoading()
{
    if (asyncProgress_.mode_ > LOAD_RESOURCES_ONLY)
    {
        // References may point to children loaded later, so they are linked once the whole tree
        // exists, and attributes are applied after that. FinishLoading needs file_, which
        // StopAsyncLoading clears.
        resolver_.Resolve();
        ApplyAttributes();
        FinishLoading(asyncProgress_.file_);
    }
    // Done before the event, so a handler sees IsAsyncLoading() false and can start another load
    // without this one undoing it.
    StopAsyncLoading();

    VariantMap& eventData = GetEventDataMap();
    eventData[AsyncLoadFinished::P_SCENE] = this;
    SendEvent(E_ASYNCLOADFINISHED, eventData);
}

}
