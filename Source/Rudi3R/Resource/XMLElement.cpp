/*
 * Reads and edits a pugixml document through light handles that refer either to a node or to an
 * XPath result, which may be a node or a single attribute. Most calls first check that the handle
 * is valid, then resolve it through Target() and let pugixml do the work. Typed getters and
 * setters convert between values and attribute text, so they all pass through GetAttribute and
 * SetAttribute. Variants build on those: simple values fit in one attribute, while vectors, maps
 * and string lists become child elements that are read back recursively. The file is referenced
 * weakly, so a handle does not keep its document alive.
 */
#include "Rudi3R/Resource/XMLElement.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Core/ValueParsers.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <pugixml.hpp>

#include <cstring>

namespace Rudi3R
{

const XMLElement XMLElement::EMPTY;

namespace
{

// A null pointer gives a null pugixml handle, on which reads return empty results and edits fail.
// The methods below rely on this instead of testing Target() themselves.
pugi::xml_node Node(pugi::xml_node_struct* node)
{
    return pugi::xml_node(node);
}

// pugixml compares and copies names and values as C strings without accepting null, so null
// arguments become empty strings first.
const char* NonNull(const char* text)
{
    return text ? text : "";
}

}

XMLElement::XMLElement() : node_(nullptr), xpathNode_(nullptr), xpathResultIndex_(0) {}

// The node may be null, as when a lookup finds nothing; the handle then tests as a null element
// although its file is known.
XMLElement::XMLElement(XMLFile* file, pugi::xml_node_struct* node)
    : file_(file), node_(node), xpathNode_(nullptr), xpathResultIndex_(0)
{
}

// With a live result set the handle shares ownership of the set and points into it. Without one it
// makes its own copy of the XPath node, which the destructor deletes. Whether resultNodes_ is set
// decides who owns xpathNode_ throughout this class.
XMLElement::XMLElement(XMLFile* file, const XPathResultSet* resultSet, const pugi::xpath_node* xpathNode,
                       unsigned xpathResultIndex)
    : file_(file), node_(nullptr), xpathNode_(nullptr), xpathResultIndex_(xpathResultIndex)
{
    if (resultSet && resultSet->resultSet_ && xpathNode)
    {
        resultNodes_ = resultSet->resultSet_;
        xpathNode_ = const_cast<pugi::xpath_node*>(xpathNode);
    }
    else if (xpathNode)
        xpathNode_ = new pugi::xpath_node(*xpathNode);
}

// The set must be non-null and the index within it, since both are used unchecked. The stored
// pointer stays good because resultNodes_ keeps the set alive.
XMLElement::XMLElement(XMLFile* file, const std::shared_ptr<pugi::xpath_node_set>& resultNodes, unsigned index)
    : file_(file), node_(nullptr), resultNodes_(resultNodes),
      xpathNode_(const_cast<pugi::xpath_node*>(&(*resultNodes)[index])), xpathResultIndex_(index)
{
}

// A node inside a shared set is shared by pointer, but an owned one is cloned; copying the pointer
// alone would make both destructors delete the same object.
XMLElement::XMLElement(const XMLElement& rhs)
    : file_(rhs.file_), node_(rhs.node_), resultNodes_(rhs.resultNodes_), xpathNode_(nullptr),
      xpathResultIndex_(rhs.xpathResultIndex_)
{
    if (resultNodes_)
        xpathNode_ = rhs.xpathNode_;
    else if (rhs.xpathNode_)
        xpathNode_ = new pugi::xpath_node(*rhs.xpathNode_);
}

XMLElement::~XMLElement()
{
    if (!resultNodes_)
        delete xpathNode_;
}

// The right-hand node is cloned before anything here is released, so a failed allocation leaves
// this handle unchanged.
XMLElement& XMLElement::operator=(const XMLElement& rhs)
{
    if (&rhs == this)
        return *this;
    pugi::xpath_node* xpathNode = rhs.xpathNode_;
    if (!rhs.resultNodes_ && xpathNode)
        xpathNode = new pugi::xpath_node(*xpathNode);
    // This must run before resultNodes_ is replaced, because the old value tells whether the old
    // xpathNode_ is owned.
    if (!resultNodes_)
        delete xpathNode_;
    file_ = rhs.file_;
    node_ = rhs.node_;
    resultNodes_ = rhs.resultNodes_;
    xpathNode_ = xpathNode;
    xpathResultIndex_ = rhs.xpathResultIndex_;
    return *this;
}

bool XMLElement::NotNull() const
{
    // A handle whose file is gone points into a freed document: it is a null element.
    return !file_.Expired() && (node_ || (xpathNode_ && (xpathNode_->node() || xpathNode_->attribute())));
}

// Weaker than NotNull(): an XPath result that holds neither a node nor an attribute still counts
// as valid here. The operations below can accept that because its Target() is null.
bool XMLElement::IsValid() const
{
    return !file_.Expired() && (node_ || xpathNode_);
}

// For an attribute result this is null, since pugixml's node() is empty when the XPath node holds
// an attribute. Node operations therefore find nothing on such a handle, and methods that support
// attributes test IsAttributeResult() first.
pugi::xml_node_struct* XMLElement::Target() const
{
    return xpathNode_ ? xpathNode_->node().internal_object() : node_;
}

bool XMLElement::IsAttributeResult() const
{
    return xpathNode_ && xpathNode_->attribute();
}

XMLFile* XMLElement::GetFile() const
{
    return file_.Get();
}

String XMLElement::GetName() const
{
    if ((file_.Expired() || !node_) && !xpathNode_)
        return String::EMPTY;
    if (IsAttributeResult())
        return String(xpathNode_->attribute().name());
    return String(Node(Target()).name());
}

// Returns the text of the first text or CDATA child, not the joined text of the whole subtree. An
// attribute result gives an empty string here; its text is read with GetAttribute().
String XMLElement::GetValue() const
{
    if (!IsValid())
        return String::EMPTY;
    return String(Node(Target()).child_value());
}

// Replaces the first plain text child in place and leaves other children alone, adding a text
// child at the end when there is none. On an attribute result the append yields a null node, whose
// set_value returns false.
bool XMLElement::SetValue(const char* value)
{
    if (!IsValid())
        return false;
    pugi::xml_node node = Node(Target());
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    {
        if (child.type() == pugi::node_pcdata)
            return child.set_value(NonNull(value));
    }
    return node.append_child(pugi::node_pcdata).set_value(NonNull(value));
}

unsigned XMLElement::GetNumAttributes() const
{
    if (!IsValid())
        return 0;
    unsigned count = 0;
    for (pugi::xml_attribute attribute = Node(Target()).first_attribute(); attribute; attribute = attribute.next_attribute())
        ++count;
    return count;
}

Vector<String> XMLElement::GetAttributeNames() const
{
    Vector<String> names;
    if (!IsValid())
        return names;
    for (pugi::xml_attribute attribute = Node(Target()).first_attribute(); attribute; attribute = attribute.next_attribute())
        names.Push(String(attribute.name()));
    return names;
}

bool XMLElement::HasChild(const char* name) const
{
    return IsValid() && Node(Target()).child(NonNull(name));
}

// A null or empty name selects the first child of whatever kind, which can be a text or comment
// node if the parser kept it. When nothing matches, the result is a null element, which is what
// ends the sibling loops further down.
XMLElement XMLElement::GetChild(const char* name) const
{
    if (!IsValid())
        return XMLElement();
    pugi::xml_node node = Node(Target());
    pugi::xml_node child = name && *name ? node.child(name) : node.first_child();
    return XMLElement(file_, child.internal_object());
}

// Only later siblings are searched, so starting from GetChild(name) and repeating GetNext(name)
// visits the matching children once each in document order.
XMLElement XMLElement::GetNext(const char* name) const
{
    if (!IsValid())
        return XMLElement();
    pugi::xml_node node = Node(Target());
    pugi::xml_node next = name && *name ? node.next_sibling(name) : node.next_sibling();
    return XMLElement(file_, next.internal_object());
}

// The parent of the root element is the document node itself, which is not null but has no name.
// An attribute result has no target node and so gives a null element, not the element that owns
// the attribute.
XMLElement XMLElement::GetParent() const
{
    if (!IsValid())
        return XMLElement();
    return XMLElement(file_, Node(Target()).parent().internal_object());
}

// The new element goes after the existing children. The result is null when the target cannot take
// children, which callers must check before filling it in.
XMLElement XMLElement::CreateChild(const char* name)
{
    if (!IsValid())
        return XMLElement();
    return XMLElement(file_, Node(Target()).append_child(NonNull(name)).internal_object());
}

// pugixml removes the element only if it is a direct child of this one, and returns false
// otherwise. Removal frees the node and its subtree, so handles to them must not be used
// afterwards; the check for an expired file does not detect that.
bool XMLElement::RemoveChild(const XMLElement& element)
{
    if (!IsValid() || !element.IsValid())
        return false;
    return Node(Target()).remove_child(Node(element.Target()));
}

// Removes the first child of that name only; RemoveChildren() removes them all.
bool XMLElement::RemoveChild(const char* name)
{
    if (!IsValid())
        return false;
    return Node(Target()).remove_child(NonNull(name));
}

bool XMLElement::RemoveChildren(const char* name)
{
    if ((file_.Expired() || !node_) && !xpathNode_)
        return false;
    pugi::xml_node node = Node(Target());
    if (!name || !*name)
    {
        // Each round looks up the first child again, because a removed child is freed and cannot
        // lead to its sibling.
        while (pugi::xml_node child = node.first_child())
            node.remove_child(child);
    }
    else
    {
        while (pugi::xml_node child = node.child(name))
            node.remove_child(child);
    }
    // Having nothing to remove is also a success, which lets the container setters clear old
    // entries on a newly created element.
    return true;
}

// On an attribute result the name is ignored and the matched attribute itself is removed. It has
// to go through the owning element, which parent() returns for an attribute's XPath node.
bool XMLElement::RemoveAttribute(const char* name)
{
    if (!IsValid())
        return false;
    if (IsAttributeResult())
    {
        pugi::xml_node parent = xpathNode_->parent();
        return parent.remove_attribute(xpathNode_->attribute());
    }
    return Node(Target()).remove_attribute(NonNull(name));
}

// On an attribute result the name is ignored and the matched attribute is overwritten. Otherwise
// an existing attribute keeps its place and gets the new value, and a missing one is appended. If
// the append fails, the attribute is null and set_value returns false.
bool XMLElement::SetAttribute(const char* name, const char* value)
{
    if (!IsValid())
        return false;
    if (IsAttributeResult())
        return xpathNode_->attribute().set_value(NonNull(value));
    pugi::xml_node node = Node(Target());
    pugi::xml_attribute attribute = node.attribute(NonNull(name));
    if (!attribute)
        attribute = node.append_attribute(NonNull(name));
    return attribute.set_value(NonNull(value));
}

bool XMLElement::SetAttribute(const char* value)
{
    // Only an attribute result has an attribute to set without a name; the file is not consulted.
    if (!IsAttributeResult())
        return false;
    return xpathNode_->attribute().set_value(NonNull(value));
}

// An attribute result has exactly one attribute, so the name is compared with that one and not
// looked up on its owner.
bool XMLElement::HasAttribute(const char* name) const
{
    if (!IsValid())
        return false;
    if (IsAttributeResult())
        return strcmp(xpathNode_->attribute().name(), NonNull(name)) == 0;
    return Node(Target()).attribute(NonNull(name));
}

// Returns null only for an invalid handle; a missing attribute gives an empty string, so this
// cannot tell missing from empty. An attribute result returns its value whatever name is asked
// for. The pointer refers to the document's own text and must not outlive a change to the
// attribute or the document.
const char* XMLElement::GetAttributeCString(const char* name) const
{
    if (!IsValid())
        return nullptr;
    if (IsAttributeResult())
        return xpathNode_->attribute().value();
    return Node(Target()).attribute(NonNull(name)).value();
}

// Unlike GetAttributeCString(), this returns null for a missing attribute and honours the name on
// an attribute result too, so an attribute present with an empty value can be recognised.
const char* XMLElement::FindAttribute(const char* name) const
{
    if (!IsValid())
        return nullptr;
    if (IsAttributeResult())
        return strcmp(xpathNode_->attribute().name(), NonNull(name)) == 0 ? xpathNode_->attribute().value() : nullptr;
    pugi::xml_attribute attribute = Node(Target()).attribute(NonNull(name));
    return attribute ? attribute.value() : nullptr;
}

String XMLElement::GetAttribute(const char* name) const
{
    return String(GetAttributeCString(name));
}

// This and the setters after it turn the value into text and leave validity checks, attribute
// results and the return value to SetAttribute().
bool XMLElement::SetBool(const String& name, bool value)
{
    return SetAttribute(name, value ? "true" : "false");
}

bool XMLElement::SetInt(const String& name, int value)
{
    return SetAttribute(name, String(value));
}

bool XMLElement::SetUInt(const String& name, unsigned value)
{
    return SetAttribute(name, String(value));
}

bool XMLElement::SetFloat(const String& name, float value)
{
    return SetAttribute(name, String(value));
}

bool XMLElement::SetDouble(const String& name, double value)
{
    return SetAttribute(name, String(value));
}

bool XMLElement::SetVector2(const String& name, const Vector2& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetVector3(const String& name, const Vector3& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetVector4(const String& name, const Vector4& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetQuaternion(const String& name, const Quaternion& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetColor(const String& name, const Color& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetRect(const String& name, const Rect& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetIntRect(const String& name, const IntRect& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetIntVector2(const String& name, const IntVector2& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetMatrix3(const String& name, const Matrix3& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetMatrix3x4(const String& name, const Matrix3x4& value)
{
    return SetAttribute(name, value.ToString());
}

bool XMLElement::SetMatrix4(const String& name, const Matrix4& value)
{
    return SetAttribute(name, value.ToString());
}

// Accepts only a float, a float vector or a matrix. Other types return false before an attribute
// is touched, so an earlier value stays in place.
bool XMLElement::SetVectorVariant(const String& name, const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_FLOAT:
    case VAR_VECTOR2:
    case VAR_VECTOR3:
    case VAR_VECTOR4:
    case VAR_MATRIX3:
    case VAR_MATRIX3X4:
    case VAR_MATRIX4: return SetAttribute(name, value.ToString());
    default: return false;
    }
}

// The bytes are stored as text by BufferToString(); GetBuffer() reverses this with
// StringToBuffer(), so the two must keep to the same format.
bool XMLElement::SetBuffer(const String& name, const void* data, unsigned size)
{
    String text;
    BufferToString(text, data, size);
    return SetAttribute(name, text);
}

bool XMLElement::SetBuffer(const String& name, const PODVector<unsigned char>& value)
{
    return SetBuffer(name, value.Buffer(), value.Size());
}

// Uses two attributes, "min" and "max", which GetBoundingBox() reads back. If the second write
// fails, the first has already been made.
bool XMLElement::SetBoundingBox(const BoundingBox& value)
{
    if (!SetVector3("min", value.min_))
        return false;
    return SetVector3("max", value.max_);
}

// The typed getters parse the attribute's text and report no errors of their own; a missing
// attribute is parsed as empty text. Callers who need to tell the two apart should ask
// HasAttribute() first.
bool XMLElement::GetBool(const String& name) const
{
    return ToBool(GetAttribute(name));
}

int XMLElement::GetInt(const String& name) const
{
    return ToInt(GetAttribute(name));
}

unsigned XMLElement::GetUInt(const String& name) const
{
    return ToUInt(GetAttribute(name));
}

float XMLElement::GetFloat(const String& name) const
{
    return ToFloat(GetAttribute(name));
}

double XMLElement::GetDouble(const String& name) const
{
    return ToDouble(GetAttribute(name));
}

Vector2 XMLElement::GetVector2(const String& name) const
{
    return ToVector2(GetAttribute(name));
}

Vector3 XMLElement::GetVector3(const String& name) const
{
    return ToVector3(GetAttribute(name));
}

Vector4 XMLElement::GetVector4(const String& name) const
{
    return ToVector4(GetAttribute(name));
}

Vector4 XMLElement::GetVector(const String& name) const
{
    return ToVector4(GetAttribute(name), true);
}

Quaternion XMLElement::GetQuaternion(const String& name) const
{
    return ToQuaternion(GetAttribute(name));
}

Color XMLElement::GetColor(const String& name) const
{
    return ToColor(GetAttribute(name));
}

Rect XMLElement::GetRect(const String& name) const
{
    return ToRect(GetAttribute(name));
}

IntRect XMLElement::GetIntRect(const String& name) const
{
    return ToIntRect(GetAttribute(name));
}

IntVector2 XMLElement::GetIntVector2(const String& name) const
{
    return ToIntVector2(GetAttribute(name));
}

Matrix3 XMLElement::GetMatrix3(const String& name) const
{
    return ToMatrix3(GetAttribute(name));
}

Matrix3x4 XMLElement::GetMatrix3x4(const String& name) const
{
    return ToMatrix3x4(GetAttribute(name));
}

Matrix4 XMLElement::GetMatrix4(const String& name) const
{
    return ToMatrix4(GetAttribute(name));
}

Variant XMLElement::GetVectorVariant(const String& name) const
{
    return ToVectorVariant(GetAttribute(name));
}

PODVector<unsigned char> XMLElement::GetBuffer(const String& name) const
{
    PODVector<unsigned char> bytes;
    StringToBuffer(bytes, GetAttribute(name));
    return bytes;
}

// The size is the capacity of dest. Data that does not fit is refused before a byte is copied,
// while shorter data succeeds and leaves the rest untouched: 4 decoded bytes with a size of 16
// leave the last 12 as they were. The length copied is not reported.
bool XMLElement::GetBuffer(const String& name, void* dest, unsigned size) const
{
    // Without this check an invalid handle would yield an empty buffer and be reported as a
    // success.
    if (!IsValid())
        return false;
    PODVector<unsigned char> bytes = GetBuffer(name);
    if (size < bytes.Size())
        return false;
    if (bytes.Size())
        memcpy(dest, bytes.Buffer(), bytes.Size());
    return true;
}

BoundingBox XMLElement::GetBoundingBox() const
{
    return BoundingBox(GetVector3("min"), GetVector3("max"));
}

// Writes the type's name beside the value, because GetVariant() needs it to choose how the value
// is parsed. SetVariantValue() alone suits callers who know the type when reading.
bool XMLElement::SetVariant(const Variant& value)
{
    if (!SetAttribute("type", value.GetTypeName()))
        return false;
    return SetVariantValue(value);
}

// Containers become child elements and the other types a single "value" attribute. The cases must
// match those in GetVariantValue(), or a written value would be looked for in the wrong place.
bool XMLElement::SetVariantValue(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_RESOURCEREF: return SetResourceRef(value.GetResourceRef());
    case VAR_RESOURCEREFLIST: return SetResourceRefList(value.GetResourceRefList());
    case VAR_VARIANTVECTOR: return SetVariantVector(value.GetVariantVector());
    case VAR_VARIANTMAP: return SetVariantMap(value.GetVariantMap());
    case VAR_STRINGVECTOR: return SetStringVector(value.GetStringVector());
    default: return SetAttribute("value", value.ToString());
    }
}

// The reference holds only a type identifier, so the file's context is needed to find the readable
// name. An Image named "A.png" is written as "Image;A.png". When there is no context, the part
// before the semicolon is empty.
bool XMLElement::SetResourceRef(const ResourceRef& value)
{
    XMLFile* file = file_.Get();
    if (!file || (!node_ && !xpathNode_))
        return false;
    Context* context = file->GetContext();
    String typeName = context ? context->GetTypeName(value.type_) : String::EMPTY;
    return SetAttribute("value", typeName + ";" + value.name_);
}

// The type name comes once, followed by each resource name after a semicolon, as in
// "Image;A.png;B.png". An empty list is written as the type name alone.
bool XMLElement::SetResourceRefList(const ResourceRefList& value)
{
    XMLFile* file = file_.Get();
    if (!file || (!node_ && !xpathNode_))
        return false;
    Context* context = file->GetContext();
    String text = context ? context->GetTypeName(value.type_) : String::EMPTY;
    for (unsigned i = 0; i < value.names_.Size(); ++i)
    {
        text += ";";
        text += value.names_[i];
    }
    return SetAttribute("value", text);
}

// Replaces the earlier "variant" children and keeps children of other names. Maps use the same
// child name, so one element can hold either a vector or a map, not both.
bool XMLElement::SetVariantVector(const VariantVector& value)
{
    if (!RemoveChildren("variant"))
        return false;
    for (unsigned i = 0; i < value.Size(); ++i)
    {
        XMLElement child = CreateChild("variant");
        if (!child)
            return false;
        child.SetVariant(value[i]);
    }
    return true;
}

// Keys are stored as numeric hashes, which is what the map holds. GetVariantMap() reads these and
// also takes a "name" attribute, which it hashes itself.
bool XMLElement::SetVariantMap(const VariantMap& value)
{
    if (!RemoveChildren("variant"))
        return false;
    for (VariantMap::ConstIterator it = value.Begin(); it != value.End(); ++it)
    {
        XMLElement child = CreateChild("variant");
        if (!child)
            return false;
        child.SetUInt("hash", it->first_.Value());
        child.SetVariant(it->second_);
    }
    return true;
}

// Each string gets its own child, so strings may contain semicolons or be empty without upsetting
// the list.
bool XMLElement::SetStringVector(const StringVector& value)
{
    if (!RemoveChildren("string"))
        return false;
    for (unsigned i = 0; i < value.Size(); ++i)
    {
        XMLElement child = CreateChild("string");
        if (!child)
            return false;
        child.SetAttribute("value", value[i]);
    }
    return true;
}

Variant XMLElement::GetVariant() const
{
    return GetVariant(0);
}

// The depth counts the containers already entered. It passes unchanged through here and
// GetVariantValue(), and the container readers add one for each child they read.
Variant XMLElement::GetVariant(unsigned depth) const
{
    return GetVariantValue(Variant::GetTypeFromName(GetAttribute("type")), depth);
}

Variant XMLElement::GetVariantValue(VariantType type) const
{
    return GetVariantValue(type, 0);
}

Variant XMLElement::GetVariantValue(VariantType type, unsigned depth) const
{
    switch (type)
    {
    case VAR_RESOURCEREF: return GetResourceRef();
    case VAR_RESOURCEREFLIST: return GetResourceRefList();
    case VAR_VARIANTVECTOR: return GetVariantVector(depth);
    case VAR_VARIANTMAP: return GetVariantMap(depth);
    case VAR_STRINGVECTOR: return GetStringVector();
    default:
    {
        Variant ret;
        ret.FromString(type, GetAttribute("value"));
        return ret;
    }
    }
}

ResourceRef XMLElement::GetResourceRef() const
{
    // Exactly two non-empty parts make a reference; the variant keeps the empty one otherwise.
    Variant ret = ResourceRef();
    ret.FromString(VAR_RESOURCEREF, GetAttribute("value"));
    return ret.GetResourceRef();
}

ResourceRefList XMLElement::GetResourceRefList() const
{
    Variant ret = ResourceRefList();
    ret.FromString(VAR_RESOURCEREFLIST, GetAttribute("value"));
    return ret.GetResourceRefList();
}

VariantVector XMLElement::GetVariantVector() const
{
    return GetVariantVector(0);
}

// At the depth limit the container is returned empty, so deeper content is dropped without an
// error while the levels above are still read.
VariantVector XMLElement::GetVariantVector(unsigned depth) const
{
    VariantVector ret;
    // Nested vectors and maps are read by recursion: a hostile file may not take the thread's stack.
    if (depth >= Deserializer::MAX_VARIANT_DEPTH)
        return ret;
    for (XMLElement child = GetChild("variant"); child; child = child.GetNext("variant"))
        ret.Push(child.GetVariant(depth + 1));
    return ret;
}

VariantMap XMLElement::GetVariantMap() const
{
    return GetVariantMap(0);
}

// The same depth limit applies as for vectors, since the two can be nested in each other.
VariantMap XMLElement::GetVariantMap(unsigned depth) const
{
    VariantMap ret;
    if (depth >= Deserializer::MAX_VARIANT_DEPTH)
        return ret;
    for (XMLElement child = GetChild("variant"); child; child = child.GetNext("variant"))
    {
        StringHash key;
        // A "name" takes precedence over a "hash" when both are present, and a child with neither
        // is skipped because it has no key.
        if (child.HasAttribute("name"))
            key = StringHash(child.GetAttribute("name"));
        else if (child.HasAttribute("hash"))
            key = StringHash(child.GetUInt("hash"));
        else
            continue;
        // When two children give the same key, the later one replaces the earlier.
        ret[key] = child.GetVariant(depth + 1);
    }
    return ret;
}

// A "string" child without a "value" attribute still adds an empty string, so the positions of the
// others do not shift.
StringVector XMLElement::GetStringVector() const
{
    StringVector ret;
    for (XMLElement child = GetChild("string"); child; child = child.GetNext("string"))
        ret.Push(child.GetAttribute("value"));
    return ret;
}

}
