#include "Rudi3R/Resource/XMLFile.h"

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/TextEncoding.h"

#include <pugixml.hpp>

#include <cstring>
#include <memory>
#include <new>

namespace Rudi3R
{

namespace
{

/// pugixml's default: CDATA kept, references expanded, line ends normalised, attribute whitespace made spaces.
const unsigned PARSE_OPTIONS = 0x74;

/// Passes pugixml's output to a stream; a short write clears the success flag for good.
class XMLWriter : public pugi::xml_writer
{
public:
    explicit XMLWriter(Serializer& dest) : dest_(dest), success_(true) {}

    void write(const void* data, size_t size) override
    {
        if (dest_.Write(data, (unsigned)size) != size)
            success_ = false;
    }

    Serializer& dest_;
    bool success_;
};

/// Deepest nesting of elements a loaded document may have (the refusal names it). Indented text grows with depth
/// times node count, and engine code walks element trees by recursion, so hostile documents must not nest without
/// end.
const unsigned MAX_XML_DEPTH = 256;

/// Longest chain of inheritance followed; names spelled apart that still reach one file end here at the latest.
const unsigned MAX_INHERIT_DEPTH = 64;

/// The names of the XML files whose parents are being obtained right now, on the engine's one thread. A parent
/// already among them closes a cycle of inheritance, which would otherwise load without end.
HashSet<StringHash>& InheritingNow()
{
    static HashSet<StringHash> names;
    return names;
}

/// Joins a patch's text child onto a target text of the same kind (plain with plain, CDATA with CDATA), after
/// the target's text or, with prepend, before it. True when joined: the patch child is then not copied.
bool CombineText(const pugi::xml_node& patch, pugi::xml_node target, bool prepend)
{
    if (!patch || !target)
        return false;
    bool bothText = patch.type() == pugi::node_pcdata && target.type() == pugi::node_pcdata;
    bool bothCData = patch.type() == pugi::node_cdata && target.type() == pugi::node_cdata;
    if (!bothText && !bothCData)
        return false;
    String joined = prepend ? String(patch.value()) + target.value() : String(target.value()) + patch.value();
    target.set_value(joined.CString());
    return true;
}

void LogError(const String& message)
{
    WriteLogMessage(LOG_ERROR, message.CString());
}

/// Stops the library's own walk at the first node nested MAX_XML_DEPTH levels below the document's children.
class NestingWalker : public pugi::xml_tree_walker
{
public:
    bool for_each(pugi::xml_node&) override
    {
        tooDeep_ = depth() >= (int)MAX_XML_DEPTH;
        return !tooDeep_;
    }
    bool tooDeep_ = false;
};

bool NestingWithinLimit(pugi::xml_document& document)
{
    // The library walks the tree in a loop of its own, one virtual call per node.
    NestingWalker walker;
    document.traverse(walker);
    return !walker.tooDeep_;
}

}

XMLFile::XMLFile(Context* context) : Resource(context), document_(new pugi::xml_document()) {}

XMLFile::~XMLFile() {}

void XMLFile::RegisterObject(Context* context)
{
    context->RegisterFactory<XMLFile>();
}

bool XMLFile::BeginLoad(Deserializer& source)
{
    unsigned dataSize = source.GetSize();
    if (!dataSize && !source.GetName().Empty())
    {
        LogError("Zero sized XML data in " + source.GetName());
        return false;
    }

    // Read into a block of the parser's own allocator and handed over whole: what load_buffer does after copying
    // the text into such a block, without that copy.
    struct ParserBlock
    {
        void operator()(void* block) const { pugi::get_memory_deallocation_function()(block); }
    };
    std::unique_ptr<char, ParserBlock> buffer(
        static_cast<char*>(pugi::get_memory_allocation_function()(dataSize ? dataSize : 1)));
    if (!buffer)
        throw std::bad_alloc();
    if (source.Read(buffer.get(), dataSize) != dataSize)
        return false;

    // The parser copies bytes that are not UTF-8 into the tree as they are, and saving would then write text that
    // no XML reader takes. Checked before the parse, which works on the text in place.
    bool validUTF8 = IsValidUTF8(buffer.get(), dataSize);
    pugi::xml_parse_result result = dataSize
        ? document_->load_buffer_inplace_own(buffer.release(), dataSize, PARSE_OPTIONS, pugi::encoding_auto)
        : document_->load_buffer(buffer.get(), 0, PARSE_OPTIONS, pugi::encoding_auto);
    if (!result)
    {
        LogError("Could not parse XML data from " + source.GetName());
        document_->reset();
        return false;
    }
    const char* refusal = nullptr;
    if (result.encoding == pugi::encoding_utf8 && !validUTF8)
        refusal = " (not valid UTF-8)";
    else if (!NestingWithinLimit(*document_))
        refusal = " (nested deeper than 256 levels)";
    if (refusal)
    {
        LogError("Could not parse XML data from " + source.GetName() + refusal);
        document_->reset();
        return false;
    }
    String inherit = GetRoot().GetAttribute("inherit");
    if (inherit.Empty())
    {
        SetMemoryUse(dataSize);
        return true;
    }
    return Inherit(inherit, dataSize);
}

bool XMLFile::Inherit(const String& parentName, unsigned sourceSize)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    StringHash ownName = GetNameHash();
    StringHash parentKey(cache ? cache->SanitateResourceName(parentName) : parentName);
    HashSet<StringHash>& inheriting = InheritingNow();
    bool cycle = parentKey == ownName || inheriting.Contains(parentKey) || inheriting.Size() >= MAX_INHERIT_DEPTH;

    SharedPtr<XMLFile> parent;
    if (cache && !cycle)
    {
        inheriting.Insert(ownName);
        if (GetAsyncLoadState() == ASYNC_DONE)
            parent = static_cast<XMLFile*>(cache->GetResource(XMLFile::GetTypeStatic(), parentName, true));
        else
            parent = StaticCast<XMLFile>(cache->GetTempResource(XMLFile::GetTypeStatic(), parentName, true));
        inheriting.Erase(ownName);
    }
    if (!parent)
    {
        LogError("Could not find inherited XML file: " + parentName);
        return false;
    }

    // The inheriting root's own name and attributes do not reach the result: only its children, as patches.
    std::unique_ptr<pugi::xml_document> patchDocument(new pugi::xml_document());
    patchDocument.swap(document_);
    document_->reset(*parent->document_);
    Patch(XMLElement(this, patchDocument->first_child().internal_object()));

    cache->StoreResourceDependency(this, parentName);
    SetMemoryUse(sourceSize + parent->GetMemoryUse());
    return true;
}

bool XMLFile::Save(Serializer& dest) const
{
    return Save(dest, "\t");
}

bool XMLFile::Save(Serializer& dest, const String& indentation) const
{
    XMLWriter writer(dest);
    document_->save(writer, indentation.CString(), pugi::format_default, pugi::encoding_auto);
    return writer.success_;
}

bool XMLFile::FromString(const String& source)
{
    if (source.Empty())
        return false;
    MemoryBuffer buffer(source.CString(), source.Length());
    return Load(buffer);
}

String XMLFile::ToString(const String& indentation) const
{
    VectorBuffer dest;
    Save(dest, indentation);
    return String((const char*)dest.GetData(), dest.GetSize());
}

XMLElement XMLFile::CreateRoot(const String& name)
{
    document_->reset();
    return XMLElement(this, document_->append_child(name.CString()).internal_object());
}

XMLElement XMLFile::GetRoot(const String& name)
{
    pugi::xml_node root = document_->first_child();
    if (root.empty())
        return XMLElement();
    if (!name.Empty() && name != root.name())
        return XMLElement();
    return XMLElement(this, root.internal_object());
}

void XMLFile::Patch(XMLFile* patchFile)
{
    if (patchFile)
        Patch(patchFile->GetRoot());
}

void XMLFile::Patch(XMLElement patchElement)
{
    pugi::xml_node patchRoot(patchElement.GetNode());
    if (!patchRoot)
        return;

    // Patches that live in this very document could remove or change themselves while they run: they are read
    // from a copy.
    pugi::xml_document copy;
    if (patchRoot.root() == *document_)
        patchRoot = copy.append_copy(patchRoot);

    for (pugi::xml_node patch = patchRoot.first_child(); patch; patch = patch.next_sibling())
    {
        pugi::xml_attribute sel = patch.attribute("sel");
        if (sel.empty())
        {
            LogError("XML Patch failed due to node not having a sel attribute.");
            continue;
        }

        pugi::xpath_node original;
        try
        {
            original = document_->select_node(sel.value());
        }
        catch (...)
        {
            // A selector that does not compile selects nothing.
        }
        if (!original)
        {
            LogError("XML Patch failed with bad select: " + String(sel.value()) + ".");
            continue;
        }

        if (strcmp(patch.name(), "add") == 0)
            PatchAdd(patch, original);
        else if (strcmp(patch.name(), "replace") == 0)
            PatchReplace(patch, original);
        else if (strcmp(patch.name(), "remove") == 0)
            PatchRemove(original);
        else
            LogError("XMLFiles used for patching should only use 'add', 'replace' or 'remove' elements.");
    }
}

void XMLFile::PatchAdd(const pugi::xml_node& patch, pugi::xpath_node& original) const
{
    if (original.attribute())
    {
        LogError("XML Patch failed calling Add due to not selecting a node, " +
                                  String(original.attribute().name()) + " attribute was selected.");
        return;
    }

    const char* type = patch.attribute("type").value();
    if (!*type)
        AddNode(patch, original);
    else if (type[0] == '@')
        AddAttribute(patch, original);
}

void XMLFile::PatchReplace(const pugi::xml_node& patch, pugi::xpath_node& original) const
{
    if (original.attribute())
    {
        original.attribute().set_value(patch.child_value());
        return;
    }
    pugi::xml_node target = original.node();
    pugi::xml_node parent = target.parent();
    if (patch.first_child())
        parent.insert_copy_before(patch.first_child(), target);
    parent.remove_child(target);
}

void XMLFile::PatchRemove(const pugi::xpath_node& original) const
{
    if (original.attribute())
        original.parent().remove_attribute(original.attribute());
    else
        original.node().parent().remove_child(original.node());
}

void XMLFile::AddNode(const pugi::xml_node& patch, const pugi::xpath_node& original) const
{
    pugi::xml_node target = original.node();
    String pos = patch.attribute("pos").value();

    // The patch children to copy run from first to last; a text child joined onto a neighbour is dropped from
    // the run, and the only child is joined at most once.
    pugi::xml_node first = patch.first_child();
    pugi::xml_node last = patch.last_child();
    if (!first)
        return;
    auto joinFirst = [&](pugi::xml_node neighbour) {
        if (!CombineText(first, neighbour, false))
            return;
        if (first == last)
            first = last = pugi::xml_node();
        else
            first = first.next_sibling();
    };
    auto joinLast = [&](pugi::xml_node neighbour) {
        if (!last || !CombineText(last, neighbour, true))
            return;
        if (first == last)
            first = last = pugi::xml_node();
        else
            last = last.previous_sibling();
    };
    auto forEachCopied = [&](auto place) {
        if (!first)
            return;
        for (pugi::xml_node child = first;; child = child.next_sibling())
        {
            place(child);
            if (child == last)
                break;
        }
    };

    if (pos.Empty() || pos == "append")
    {
        joinFirst(target.last_child());
        forEachCopied([&](const pugi::xml_node& child) { target.append_copy(child); });
    }
    else if (pos == "prepend")
    {
        pugi::xml_node anchor = target.first_child();
        joinLast(anchor);
        forEachCopied([&](const pugi::xml_node& child) {
            if (anchor)
                target.insert_copy_before(child, anchor);
            else
                target.append_copy(child);
        });
    }
    else if (pos == "before")
    {
        joinFirst(target.previous_sibling());
        joinLast(target);
        pugi::xml_node parent = target.parent();
        forEachCopied([&](const pugi::xml_node& child) { parent.insert_copy_before(child, target); });
    }
    else if (pos == "after")
    {
        joinFirst(target);
        joinLast(target.next_sibling());
        pugi::xml_node parent = target.parent();
        pugi::xml_node anchor = target;
        forEachCopied([&](const pugi::xml_node& child) {
            pugi::xml_node copied = parent.insert_copy_after(child, anchor);
            if (copied)
                anchor = copied;
        });
    }
}

void XMLFile::AddAttribute(const pugi::xml_node& patch, const pugi::xpath_node& original) const
{
    const char* type = patch.attribute("type").value();
    pugi::xml_node text = patch.first_child();
    if (!text || text.type() != pugi::node_pcdata)
    {
        LogError("XML Patch failed calling Add due to attempting to add non text to an attribute for " +
                                  String(type) + ".");
        return;
    }
    // Appended even when the node has an attribute of that name: the earlier one stays first for lookups.
    original.node().append_attribute(type + 1).set_value(text.value());
}

}
