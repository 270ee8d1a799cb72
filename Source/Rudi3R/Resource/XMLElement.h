#pragma once

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Math/Rect.h"

#include <memory>

namespace pugi
{
struct xml_node_struct;
class xpath_node;
class xpath_node_set;
class xpath_query;
class xpath_variable_set;
}

namespace Rudi3R
{

class XMLFile;
class XPathQuery;
class XPathResultSet;

/// A handle on one node of an XMLFile's document, or on one result of an XPath query (which may stand for an
/// attribute: then every attribute read and write acts on that attribute whatever name is given). It reads and
/// writes attributes in the engine's text forms and stores variants as nested elements. The file is held weakly:
/// once it is gone every operation fails quietly (false, empty, zero, null). An element whose node was removed from
/// the document must not be used again; nothing can detect that. An element taken from a result set shares the
/// set's node storage, so it stays usable after the set is gone. Used on the engine's thread only.
class XMLElement
{
public:
    XMLElement();
    XMLElement(XMLFile* file, pugi::xml_node_struct* node);
    XMLElement(XMLFile* file, const XPathResultSet* resultSet, const pugi::xpath_node* xpathNode, unsigned xpathResultIndex);
    XMLElement(const XMLElement& rhs);
    ~XMLElement();
    XMLElement& operator=(const XMLElement& rhs);

    bool IsNull() const { return !NotNull(); }
    bool NotNull() const;
    explicit operator bool() const { return NotNull(); }

    XMLFile* GetFile() const;
    /// The attribute's name for an attribute result, else the node's name.
    String GetName() const;
    /// The text of the first plain-text or CDATA child.
    String GetValue() const;
    /// Replaces the first plain-text child's value, or appends a plain-text child.
    bool SetValue(const String& value) { return SetValue(value.CString()); }
    bool SetValue(const char* value);
    unsigned GetNumAttributes() const;
    Vector<String> GetAttributeNames() const;

    // Navigation. An empty name takes the first child or next sibling node of any kind.
    bool HasChild(const String& name) const { return HasChild(name.CString()); }
    bool HasChild(const char* name) const;
    XMLElement GetChild(const String& name = String::EMPTY) const { return GetChild(name.CString()); }
    XMLElement GetChild(const char* name) const;
    XMLElement GetNext(const String& name = String::EMPTY) const { return GetNext(name.CString()); }
    XMLElement GetNext(const char* name) const;
    /// The root element's parent is the document node (non-null, empty name); the document's parent is null.
    XMLElement GetParent() const;

    // XPath selection with this element's node as context. Expressions that do not compile select nothing.
    XMLElement SelectSingle(const String& query, pugi::xpath_variable_set* variables = nullptr) const;
    XMLElement SelectSinglePrepared(const XPathQuery& query) const;
    XPathResultSet Select(const String& query, pugi::xpath_variable_set* variables = nullptr) const;
    XPathResultSet SelectPrepared(const XPathQuery& query) const;
    /// For an element taken from a result set: the set's next entry (advancing this element's own index), null
    /// past the end; null for any other element.
    XMLElement NextResult() const;

    // Editing.
    XMLElement CreateChild(const String& name) { return CreateChild(name.CString()); }
    XMLElement CreateChild(const char* name);
    /// Removes the element when it is a direct child of this one.
    bool RemoveChild(const XMLElement& element);
    bool RemoveChild(const String& name) { return RemoveChild(name.CString()); }
    bool RemoveChild(const char* name);
    /// Removes every child element of the name; an empty name removes every child node, text included.
    bool RemoveChildren(const String& name = String::EMPTY) { return RemoveChildren(name.CString()); }
    bool RemoveChildren(const char* name);
    bool RemoveAttribute(const String& name = String::EMPTY) { return RemoveAttribute(name.CString()); }
    bool RemoveAttribute(const char* name);
    /// Sets the value, appending the attribute after the others when it is new.
    bool SetAttribute(const String& name, const String& value) { return SetAttribute(name.CString(), value.CString()); }
    bool SetAttribute(const char* name, const char* value);
    /// Only on an attribute result: sets that attribute's value.
    bool SetAttribute(const String& value) { return SetAttribute(value.CString()); }
    bool SetAttribute(const char* value);

    // Attribute reading.
    bool HasAttribute(const String& name) const { return HasAttribute(name.CString()); }
    bool HasAttribute(const char* name) const;
    /// The value inside the document (empty when missing), valid until the attribute changes; null when invalid.
    const char* GetAttributeCString(const char* name) const;
    /// The attribute's value, or null when the element has no such attribute: one lookup where HasAttribute and a
    /// typed read would take two.
    const char* FindAttribute(const char* name) const;
    String GetAttribute(const String& name = String::EMPTY) const { return GetAttribute(name.CString()); }
    String GetAttribute(const char* name) const;
    String GetAttributeLower(const String& name) const { return GetAttribute(name).ToLower(); }
    String GetAttributeLower(const char* name) const { return GetAttribute(name).ToLower(); }
    String GetAttributeUpper(const String& name) const { return GetAttribute(name).ToUpper(); }
    String GetAttributeUpper(const char* name) const { return GetAttribute(name).ToUpper(); }

    // Typed attributes in the engine's text forms.
    bool SetBool(const String& name, bool value);
    bool SetInt(const String& name, int value);
    bool SetUInt(const String& name, unsigned value);
    bool SetFloat(const String& name, float value);
    bool SetDouble(const String& name, double value);
    bool SetVector2(const String& name, const Vector2& value);
    bool SetVector3(const String& name, const Vector3& value);
    bool SetVector4(const String& name, const Vector4& value);
    bool SetQuaternion(const String& name, const Quaternion& value);
    bool SetColor(const String& name, const Color& value);
    bool SetRect(const String& name, const Rect& value);
    bool SetIntRect(const String& name, const IntRect& value);
    bool SetIntVector2(const String& name, const IntVector2& value);
    bool SetMatrix3(const String& name, const Matrix3& value);
    bool SetMatrix3x4(const String& name, const Matrix3x4& value);
    bool SetMatrix4(const String& name, const Matrix4& value);
    /// Only for Float, vectors and matrices; false and nothing written for other types.
    bool SetVectorVariant(const String& name, const Variant& value);
    bool SetString(const String& name, const String& value) { return SetAttribute(name, value); }
    /// Each byte as a decimal number, separated by single spaces.
    bool SetBuffer(const String& name, const void* data, unsigned size);
    bool SetBuffer(const String& name, const PODVector<unsigned char>& value);
    /// "min", then "max" when that succeeded.
    bool SetBoundingBox(const BoundingBox& value);

    bool GetBool(const String& name) const;
    int GetInt(const String& name) const;
    unsigned GetUInt(const String& name) const;
    float GetFloat(const String& name) const;
    double GetDouble(const String& name) const;
    Vector2 GetVector2(const String& name) const;
    Vector3 GetVector3(const String& name) const;
    Vector4 GetVector4(const String& name) const;
    /// 1 to 4 elements, the missing components 0.
    Vector4 GetVector(const String& name) const;
    Quaternion GetQuaternion(const String& name) const;
    Color GetColor(const String& name) const;
    Rect GetRect(const String& name) const;
    IntRect GetIntRect(const String& name) const;
    IntVector2 GetIntVector2(const String& name) const;
    Matrix3 GetMatrix3(const String& name) const;
    Matrix3x4 GetMatrix3x4(const String& name) const;
    Matrix4 GetMatrix4(const String& name) const;
    /// By element count: 1 Float, 2-4 vectors, 9/12/16 matrices; empty otherwise.
    Variant GetVectorVariant(const String& name) const;
    PODVector<unsigned char> GetBuffer(const String& name) const;
    /// False and nothing written when dest is smaller than the number of bytes in the text.
    bool GetBuffer(const String& name, void* dest, unsigned size) const;
    BoundingBox GetBoundingBox() const;

    // Variants: "type" plus a value part ("value", or "variant" / "string" children).
    bool SetVariant(const Variant& value);
    bool SetVariantValue(const Variant& value);
    bool SetResourceRef(const ResourceRef& value);
    bool SetResourceRefList(const ResourceRefList& value);
    bool SetVariantVector(const VariantVector& value);
    /// Each entry as a "variant" child with "hash" (the key in decimal) before its type and value.
    bool SetVariantMap(const VariantMap& value);
    bool SetStringVector(const StringVector& value);
    Variant GetVariant() const;
    Variant GetVariantValue(VariantType type) const;
    ResourceRef GetResourceRef() const;
    ResourceRefList GetResourceRefList() const;
    VariantVector GetVariantVector() const;
    /// Keyed by the hash of "name" when present, else by "hash" in decimal; children with neither are skipped.
    VariantMap GetVariantMap() const;
    StringVector GetStringVector() const;

    pugi::xml_node_struct* GetNode() const { return node_; }
    const pugi::xpath_node* GetXPathNode() const { return xpathNode_; }
    /// The node storage of the result set this element came from, or null.
    const pugi::xpath_node_set* GetXPathResultNodes() const { return resultNodes_.get(); }
    unsigned GetXPathResultIndex() const { return xpathResultIndex_; }

    static const XMLElement EMPTY;

private:
    friend class XPathResultSet;

    XMLElement(XMLFile* file, const std::shared_ptr<pugi::xpath_node_set>& resultNodes, unsigned index);
    /// The file is alive and there is a node or an XPath node.
    bool IsValid() const;
    /// The XPath node's node when there is one, else the node.
    pugi::xml_node_struct* Target() const;
    bool IsAttributeResult() const;
    Variant GetVariantValue(VariantType type, unsigned depth) const;
    Variant GetVariant(unsigned depth) const;
    VariantVector GetVariantVector(unsigned depth) const;
    VariantMap GetVariantMap(unsigned depth) const;

    WeakPtr<XMLFile> file_;
    pugi::xml_node_struct* node_;
    /// Storage shared with the result set the element came from; null otherwise.
    std::shared_ptr<pugi::xpath_node_set> resultNodes_;
    /// Points into resultNodes_, or is owned by this element when resultNodes_ is null.
    pugi::xpath_node* xpathNode_;
    mutable unsigned xpathResultIndex_;
};

/// Nodes selected by an XPath query, in document order, handed out as elements. The node storage is shared with
/// copies of the set and with the elements taken from it.
class XPathResultSet
{
public:
    XPathResultSet();
    /// A copy of the nodes sorted into document order; a null set gives no node set.
    XPathResultSet(XMLFile* file, pugi::xpath_node_set* resultSet);
    XPathResultSet(const XPathResultSet& rhs);
    ~XPathResultSet();
    XPathResultSet& operator=(const XPathResultSet& rhs);

    /// Null past the end; without a node set an ERROR line and null.
    XMLElement operator[](unsigned index) const;
    XMLElement FirstResult() { return (*this)[0]; }
    unsigned Size() const;
    bool Empty() const;
    pugi::xpath_node_set* GetXPathNodeSet() const { return resultSet_.get(); }

private:
    friend class XMLElement;

    WeakPtr<XMLFile> file_;
    std::shared_ptr<pugi::xpath_node_set> resultSet_;
};

/// An XPath expression compiled once, with typed variables ("Bool", "Float", "String", "ResultSet") that later
/// evaluations see without compiling again. An expression that does not compile gives an empty compiled query:
/// false, NaN, the empty string and the empty set.
class XPathQuery
{
public:
    XPathQuery();
    /// SetQuery with binding.
    XPathQuery(const String& queryString, const String& variableString = String::EMPTY);
    ~XPathQuery();

    /// Declarations are "name:Type" separated by ','. A non-empty declaration text replaces every variable (and
    /// unbinds); an unknown type or a name declared twice with different types fails, leaving the query unbound
    /// with an empty text.
    bool SetQuery(const String& queryString, const String& variableString = String::EMPTY, bool bind = true);
    void Bind();
    bool SetVariable(const String& name, bool value);
    bool SetVariable(const String& name, float value);
    bool SetVariable(const String& name, const String& value);
    bool SetVariable(const char* name, const char* value);
    bool SetVariable(const String& name, const XPathResultSet& value);
    void Clear();

    bool EvaluateToBool(const XMLElement& element) const;
    float EvaluateToFloat(const XMLElement& element) const;
    String EvaluateToString(const XMLElement& element) const;
    XPathResultSet Evaluate(const XMLElement& element) const;

    const String& GetQuery() const { return queryString_; }
    pugi::xpath_query* GetXPathQuery() const { return query_.get(); }
    pugi::xpath_variable_set* GetXPathVariableSet() const { return variables_.get(); }

private:
    XPathQuery(const XPathQuery&) = delete;
    XPathQuery& operator=(const XPathQuery&) = delete;

    String queryString_;
    std::unique_ptr<pugi::xpath_query> query_;
    std::unique_ptr<pugi::xpath_variable_set> variables_;
};

}
