// The resource script API's behaviours that a script sees for itself: each t_ function returns true when every
// check in it held; the t_err_ functions must end with the script exception "Index results of bounds". The other
// functions serve check_resource.py, leaving what they found in the globals below.

Array<String>@ found;
bool succeeded = false;

bool t_resource_factories()
{
    Image plain;
    Image named("Textures/Made.png");
    bool unloaded = plain.width == 0 && plain.height == 0 && plain.depth == 0 && named.name == "Textures/Made.png";
    bool notCached = cache.GetExistingResource("Image", "Textures/Made.png") is null;
    bool added = cache.AddManualResource(named);
    Resource@ back = cache.GetExistingResource("Image", "Textures/Made.png");
    Image@ asImage = back;
    XMLFile@ notXml = back;
    return unloaded && notCached && added && asImage is named && notXml is null && cache is resourceCache;
}

bool t_use_timer_while_shared()
{
    Image a;
    Image@ second = a;
    return a.useTimer == 0 && a.refs == 2;
}

bool t_image_sizes()
{
    Image volume;
    bool v = volume.SetSize(4, 4, 2, 3) && volume.width == 4 && volume.height == 4 && volume.depth == 2 &&
        volume.components == 3;
    Image flat;
    bool f = flat.SetSize(4, 4, 3) && flat.depth == 1 && flat.components == 3;
    flat.SetPixelInt(1, 2, 0xff0080ff);
    // Three components read back with a full alpha.
    bool pixel = flat.GetPixelInt(1, 2) == 0xff0080ff && !flat.compressed && flat.compressedFormat == CF_NONE;
    Image@ sub = flat.GetSubimage(IntRect(0, 0, 2, 2));
    return v && f && pixel && sub !is null && sub.width == 2 && !flat.SaveJPG("never.jpg", 90);
}

bool t_json_kinds()
{
    JSONValue fromTrue(true);
    JSONValue fromFloat(3.7f);
    JSONValue none;
    JSONValue object;
    object["a"] = 1;
    object["b"] = "x";
    JSONValue list;
    list.Push(JSONValue(1));
    Array<String>@ fields = object.GetFields();
    return fromTrue.GetInt() == 0 && fromFloat.GetInt() == 3 && none.valueType == JSON_NULL && object.size == 0 &&
        list.GetFields().length == 0 && fields.length == 2 && fields[0] == "a" && fields[1] == "b" &&
        object.GetFields()[1] == "b";
}

JSONValue ConstElement(const JSONValue&in value, uint index)
{
    return value[index];
}

bool t_json_array_edits()
{
    JSONValue a;
    a.Push(JSONValue(1));
    a.Push(JSONValue(2));
    a.Push(JSONValue(3));
    a.Erase(2, 5);
    bool kept = a.size == 3;
    a.Insert(10, JSONValue(4));
    bool appended = a.size == 4 && a[3].GetInt() == 4;
    JSONValue n(5);
    n.Push(JSONValue("x"));
    JSONValue s("text");
    JSONValue readOnly = ConstElement(s, 0);
    return kept && appended && n.size == 1 && n.isArray && s.isString && readOnly.isNull &&
        ConstElement(a, 1).GetInt() == 2;
}

void t_err_json_index_past_end()
{
    JSONValue a;
    a.Push(JSONValue(1));
    a[1] = 2;
}

void t_err_json_index_on_string()
{
    JSONValue s("text");
    s[0] = 1;
}

void t_err_json_const_index_past_end()
{
    JSONValue a;
    a.Resize(3);
    ConstElement(a, 3);
}

bool t_xml_roots_and_refs()
{
    XMLFile doc;
    XMLElement root = doc.CreateRoot("mask");
    XMLElement child = root.CreateChild("item");
    bool written = child.SetResourceRef("ignored", ResourceRef("Image", "Textures/a.png"));
    ResourceRef back = child.GetResourceRef();
    bool refs = written && back.name == "Textures/a.png" && back.type == StringHash("Image");
    Array<Variant>@ none = null;
    return doc.root.name == "mask" && doc.GetRoot().name == "mask" && doc.GetRoot("other").isNull &&
        doc.GetRoot("mask").notNull && refs && !child.SetVariantVector(none) && root.GetVariantVector().length == 0 &&
        XMLElement().GetAttributeNames().length == 0 && doc.ToString().Contains("\t<item");
}

bool t_xml_element_outlives_file()
{
    XMLFile@ doc = XMLFile();
    XMLElement root = doc.CreateRoot("gone");
    root.SetAttribute("a", "1");
    @doc = null;
    return root.isNull && root.GetAttribute("a") == "" && root.CreateChild("x").isNull && root.file is null;
}

bool t_xpath_queries()
{
    XMLFile doc;
    doc.FromString("<r><i v='1'/><i v='2'/><i v='3'/></r>");
    XPathResultSet three = doc.root.Select("i");
    XPathQuery query("i[@v > $min]", "min:Float");
    query.SetVariable("min", 1.5f);
    uint before = query.Evaluate(doc.root).size;
    query.query = "i[@v >= $min]";
    uint after = query.Evaluate(doc.root).size;
    XPathQuery empty;
    return three.size == 3 && three[3].isNull && three[0].nextResult.GetAttribute("v") == "2" && before == 2 &&
        after == 2 && query.query == "i[@v >= $min]" && doc.root.SelectPrepared(empty).empty &&
        doc.root.SelectSinglePrepared(empty).isNull;
}

bool t_localization_absent()
{
    return localization is null;
}

// Indexes a set that holds no result list: one error line, a null element.
void UnstoredResultSet()
{
    XPathResultSet none;
    succeeded = none[0].isNull;
}

// Two folders at priorities 5 and 1, then a document in the second that is first looked up, then loaded.
void CacheTable(const String&in five, const String&in one)
{
    bool added = cache.AddResourceDir(five, 5) && cache.AddResourceDir(one, 1);
    Array<String>@ dirs = cache.resourceDirs;
    bool notYet = cache.GetExistingResource("XMLFile", "doc.xml") is null;
    Resource@ loaded = cache.GetResource("XMLFile", "doc.xml");
    Resource@ existing = cache.GetExistingResource("XMLFile", "doc.xml");
    File@ file = cache.GetFile("doc.xml");
    bool fileOpen = file !is null && file.open && file.refs == 1;
    cache.searchPackagesFirst = true;
    bool setting = cache.seachPackagesFirst;
    @found = dirs;
    succeeded = added && notYet && loaded !is null && loaded is existing && fileOpen && setting;
}

// XPath over the document at path: for each query its count, the name and value of the first selected node, and
// its string value, one entry each.
void Queries(const String&in path, Array<String>@ queries)
{
    File source(path);
    XMLFile doc;
    doc.Load(source);
    Array<String> results;
    for (uint i = 0; i < queries.length; ++i)
    {
        XPathResultSet set = doc.root.Select(queries[i]);
        XMLElement first = doc.root.SelectSingle(queries[i]);
        XPathQuery query(queries[i]);
        results.Push("" + set.size);
        results.Push(first.name);
        results.Push(query.EvaluateToString(doc.root));
    }
    @found = results;
}

// Builds a tree and saves it to path with two spaces of indentation.
void SaveJSON(const String&in path)
{
    JSONFile file;
    file.GetRoot()["name"] = "mask";
    file.GetRoot()["count"] = 3;
    file.GetRoot()["ratio"] = 0.25;
    file.GetRoot()["on"] = true;
    file.GetRoot()["off"] = JSONValue();
    JSONValue list;
    list.Push(JSONValue(1));
    list.Push(JSONValue("two"));
    JSONValue inner;
    inner["z"] = -1.5f;
    list.Push(inner);
    file.GetRoot()["list"] = list;
    file.root["last"] = uint(4000000000);
    File results(path, FILE_WRITE);
    succeeded = file.Save(results, "  ");
}

// One entry per value, depth first in the document's order: "path|kind|text".
void Flatten(const JSONValue&in value, const String&in path, Array<String>@ entries)
{
    JSONValueType kind = value.valueType;
    String text;
    if (kind == JSON_BOOL)
        text = value.GetBool() ? "true" : "false";
    else if (kind == JSON_NUMBER)
        text = "" + value.GetDouble();
    else if (kind == JSON_STRING)
        text = value.GetString();
    entries.Push(path + "|" + int(kind) + "|" + text);
    if (kind == JSON_ARRAY)
    {
        for (uint i = 0; i < value.size; ++i)
            Flatten(ConstElement(value, i), path + "/" + i, entries);
    }
    else if (kind == JSON_OBJECT)
    {
        Array<String>@ fields = value.GetFields();
        for (uint i = 0; i < fields.length; ++i)
            Flatten(value.Get(fields[i]), path + "/" + fields[i], entries);
    }
}

// Reads the JSON file at path field by field.
void ReadJSON(const String&in path)
{
    File source(path);
    JSONFile file;
    succeeded = file.Load(source);
    Array<String> results;
    Flatten(file.root, "", results);
    @found = results;
}

// Loads the image at source and saves it as PNG, BMP and TGA under prefix.
void SaveImages(const String&in source, const String&in prefix)
{
    File input(source);
    Image image;
    succeeded = image.Load(input) && image.SavePNG(prefix + ".png") && image.SaveBMP(prefix + ".bmp") &&
        image.SaveTGA(prefix + ".tga");
}
