// XPath selection from elements, result sets and prepared queries. pugixml reports expressions that do not compile,
// and results that are not node sets, by throwing; every call into it is caught here and turned into the empty
// result, so nothing escapes to the engine or to scripts.
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Resource/XMLElement.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdio>

namespace Rudi3R
{

// The first match in document order becomes the result, and it may be an attribute as well as a
// node. An invalid element, no match and an expression that throws all give a null element.
XMLElement XMLElement::SelectSingle(const String& query, pugi::xpath_variable_set* variables) const
{
    if (!IsValid())
        return XMLElement();
    try
    {
        pugi::xpath_node result = pugi::xml_node(Target()).select_node(query.CString(), variables);
        if (!result)
            return XMLElement();
        return XMLElement(file_, nullptr, &result, 0);
    }
    catch (...)
    {
        return XMLElement();
    }
}

// The same path as SelectSingle with an expression already compiled. A query that is not bound has
// a null compiled form, which must be ruled out before it is dereferenced.
XMLElement XMLElement::SelectSinglePrepared(const XPathQuery& query) const
{
    if (!IsValid() || !query.GetXPathQuery())
        return XMLElement();
    try
    {
        pugi::xpath_node result = pugi::xml_node(Target()).select_node(*query.GetXPathQuery());
        if (!result)
            return XMLElement();
        return XMLElement(file_, nullptr, &result, 0);
    }
    catch (...)
    {
        return XMLElement();
    }
}

// The file travels with the set, so that elements taken from it by index can be built later. An
// expression such as count(item) yields a number, not nodes, and ends as an empty set.
XPathResultSet XMLElement::Select(const String& query, pugi::xpath_variable_set* variables) const
{
    if (!IsValid())
        return XPathResultSet();
    try
    {
        pugi::xpath_node_set result = pugi::xml_node(Target()).select_nodes(query.CString(), variables);
        return XPathResultSet(file_, &result);
    }
    catch (...)
    {
        return XPathResultSet();
    }
}

XPathResultSet XMLElement::SelectPrepared(const XPathQuery& query) const
{
    if (!IsValid() || !query.GetXPathQuery())
        return XPathResultSet();
    try
    {
        pugi::xpath_node_set result = pugi::xml_node(Target()).select_nodes(*query.GetXPathQuery());
        return XPathResultSet(file_, &result);
    }
    catch (...)
    {
        return XPathResultSet();
    }
}

// Advances the index of this element too, although the method is const. With three results, calls
// starting from index 0 give results 1 and 2, then a null element. Elements from SelectSingle
// carry no result set and so have no next result.
XMLElement XMLElement::NextResult() const
{
    if (!resultNodes_)
        return XMLElement();
    ++xpathResultIndex_;
    if (xpathResultIndex_ >= resultNodes_->size())
        return XMLElement();
    return XMLElement(file_, resultNodes_, xpathResultIndex_);
}

XPathResultSet::XPathResultSet() {}

// Copies the nodes, because the callers pass a set that is local to them, and sorts them so that
// index order is document order. A null argument leaves no set at all, which indexing reports
// differently from an empty one.
XPathResultSet::XPathResultSet(XMLFile* file, pugi::xpath_node_set* resultSet) : file_(file)
{
    if (!resultSet)
        return;
    resultSet_ = std::make_shared<pugi::xpath_node_set>(resultSet->begin(), resultSet->end());
    resultSet_->sort();
}

// Copies share one node set; the nodes are not copied again.
XPathResultSet::XPathResultSet(const XPathResultSet& rhs) : file_(rhs.file_), resultSet_(rhs.resultSet_) {}

XPathResultSet::~XPathResultSet() {}

XPathResultSet& XPathResultSet::operator=(const XPathResultSet& rhs)
{
    file_ = rhs.file_;
    resultSet_ = rhs.resultSet_;
    return *this;
}

// An object without a set logs an error, while an index past the end of an existing set quietly
// gives a null element: with three results, index 3 is null.
XMLElement XPathResultSet::operator[](unsigned index) const
{
    if (!resultSet_)
    {
        char message[192];
        snprintf(message, sizeof message,
                 "Could not return result at index: %u. Most probably this is caused by the XPathResultSet not being "
                 "stored in a lhs variable.",
                 index);
        WriteLogMessage(LOG_ERROR, message);
        return XMLElement();
    }
    if (index >= Size())
        return XMLElement();
    return XMLElement(file_, resultSet_, index);
}

unsigned XPathResultSet::Size() const
{
    return resultSet_ ? (unsigned)resultSet_->size() : 0;
}

bool XPathResultSet::Empty() const
{
    return resultSet_ ? resultSet_->empty() : true;
}

XPathQuery::XPathQuery() {}

// The outcome of SetQuery is dropped here. If a variable declaration is refused, the query stays
// unbound and its evaluations give their empty results.
XPathQuery::XPathQuery(const String& queryString, const String& variableString)
{
    SetQuery(queryString, variableString, true);
}

XPathQuery::~XPathQuery() {}

// Declarations look like "speed:Float,label:String" and are registered before compiling, since
// pugixml resolves variable names while it compiles. An empty variableString keeps the variables
// already present. True means the declarations were accepted, not that the expression compiled.
bool XPathQuery::SetQuery(const String& queryString, const String& variableString, bool bind)
{
    if (!variableString.Empty())
    {
        // A compiled query refers to the variables it was built with, so it is dropped together
        // with the old set.
        Clear();
        variables_.reset(new pugi::xpath_variable_set());

        static const struct
        {
            const char* name;
            pugi::xpath_value_type type;
        } types[] = {
            {"Bool", pugi::xpath_type_boolean},
            {"Float", pugi::xpath_type_number},
            {"String", pugi::xpath_type_string},
            {"ResultSet", pugi::xpath_type_node_set},
        };

        Vector<String> declarations = variableString.Split(',');
        for (unsigned i = 0; i < declarations.Size(); ++i)
        {
            Vector<String> pieces = declarations[i].Trimmed().Split(':');
            // A piece that does not split into exactly a name and a type is passed over, whereas
            // an unknown type name makes the whole call fail.
            if (pieces.Size() != 2)
                continue;
            const pugi::xpath_value_type* type = nullptr;
            for (const auto& entry : types)
            {
                if (pieces[1] == entry.name)
                    type = &entry.type;
            }
            if (!type)
                return false;
            try
            {
                // pugixml hands back the existing variable when name and type repeat, and null
                // when the type differs: "a:Float,a:Float" passes, "a:Float,a:Bool" fails.
                if (!variables_->add(pieces[0].CString(), *type))
                    return false;
            }
            catch (...)
            {
                return false;
            }
        }
    }

    queryString_ = queryString;
    if (bind)
        Bind();
    return true;
}

// Compiles the stored text against the current variables. It has to be called after SetQuery with
// bind false. Values set later are seen without compiling again, but a name absent from the set at
// this point does not compile.
void XPathQuery::Bind()
{
    query_.reset();
    try
    {
        query_.reset(new pugi::xpath_query(queryString_.CString(), variables_.get()));
    }
    catch (...)
    {
        // A text that does not compile leaves an empty compiled query: false, NaN, "" and the empty set.
        query_.reset(new pugi::xpath_query());
    }
}

// Creates the variable if the name is new. False means that the name already belongs to a variable
// of another type, as no conversion takes place.
bool XPathQuery::SetVariable(const String& name, bool value)
{
    if (!variables_)
        variables_.reset(new pugi::xpath_variable_set());
    return variables_->set(name.CString(), value);
}

// XPath numbers are doubles, so 0.1f is stored as about 0.1000000015 and may differ from a literal
// 0.1 in the expression.
bool XPathQuery::SetVariable(const String& name, float value)
{
    if (!variables_)
        variables_.reset(new pugi::xpath_variable_set());
    return variables_->set(name.CString(), (double)value);
}

bool XPathQuery::SetVariable(const String& name, const String& value)
{
    return SetVariable(name.CString(), value.CString());
}

bool XPathQuery::SetVariable(const char* name, const char* value)
{
    if (!variables_)
        variables_.reset(new pugi::xpath_variable_set());
    try
    {
        // Null pointers are passed as empty text. pugixml accepts no variable with an empty name,
        // so a null name returns false.
        return variables_->set(name ? name : "", value ? value : "");
    }
    catch (...)
    {
        return false;
    }
}

// The variable receives its own copy of the nodes. A result set that holds no node set is refused
// before any variable is created.
bool XPathQuery::SetVariable(const String& name, const XPathResultSet& value)
{
    if (!value.GetXPathNodeSet())
        return false;
    if (!variables_)
        variables_.reset(new pugi::xpath_variable_set());
    try
    {
        return variables_->set(name.CString(), *value.GetXPathNodeSet());
    }
    catch (...)
    {
        return false;
    }
}

void XPathQuery::Clear()
{
    queryString_.Clear();
    // The compiled query goes before the variables it points to.
    query_.reset();
    variables_.reset();
}

namespace
{

/// The context node of an evaluation: false when the query is unbound or the element cannot serve.
bool EvaluationContext(const pugi::xpath_query* query, const XMLElement& element, pugi::xml_node& context)
{
    if (!query)
        return false;
    if (element.GetXPathNode())
    {
        // An element that came from an XPath selection supplies its node from that result, so it
        // needs neither of the checks below.
        context = element.GetXPathNode()->node();
        return true;
    }
    if (!element.GetFile() || !element.GetNode())
        return false;
    context = pugi::xml_node(element.GetNode());
    return true;
}

}

bool XPathQuery::EvaluateToBool(const XMLElement& element) const
{
    pugi::xml_node context;
    if (!EvaluationContext(query_.get(), element, context))
        return false;
    try
    {
        return query_->evaluate_boolean(context);
    }
    catch (...)
    {
        return false;
    }
}

// Without a usable context the answer is 0, while an evaluation that throws gives NaN.
float XPathQuery::EvaluateToFloat(const XMLElement& element) const
{
    pugi::xml_node context;
    if (!EvaluationContext(query_.get(), element, context))
        return 0.0f;
    try
    {
        return (float)query_->evaluate_number(context);
    }
    catch (...)
    {
        return NAN;
    }
}

String XPathQuery::EvaluateToString(const XMLElement& element) const
{
    pugi::xml_node context;
    if (!EvaluationContext(query_.get(), element, context))
        return String::EMPTY;
    try
    {
        // The first call only measures, counting the terminator: "abc" gives 4, so the string is
        // resized to 3 and the second call fills it. A size of 1 is empty text and returns before
        // ret[0] is touched.
        size_t size = query_->evaluate_string(nullptr, 0, context);
        if (size <= 1)
            return String::EMPTY;
        String ret;
        ret.Resize((unsigned)(size - 1));
        query_->evaluate_string(&ret[0], size, context);
        return ret;
    }
    catch (...)
    {
        return String::EMPTY;
    }
}

XPathResultSet XPathQuery::Evaluate(const XMLElement& element) const
{
    pugi::xml_node context;
    if (!EvaluationContext(query_.get(), element, context))
        return XPathResultSet();
    try
    {
        pugi::xpath_node_set result = query_->evaluate_node_set(context);
        return XPathResultSet(element.GetFile(), &result);
    }
    catch (...)
    {
        // Not a node set.
        return XPathResultSet();
    }
}

}
