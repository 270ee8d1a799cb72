// Drawables through their script type, run by check_graphics_drawable.py with --call-all t_: paths.as (written by
// the checker) names the scene file and the folder the exports go to.
#include "paths.as"

Scene@ boxes;

int refsBefore = 0;
int refsAfter = 0;
String castTypeName;
bool sameObject = false;
bool nodeCastNull = false;
bool nullCasts = false;
uint collected = 0;

Array<bool> exports;
bool emptyResult = true;
bool nullArrayResult = true;
bool nullFileResult = true;

Array<uint> globalsRead;
uint anyAfterAssignment = 0;

Scene@ Boxes()
{
    if (boxes is null)
    {
        @boxes = Scene();
        boxes.LoadXML(File(SCENE_PATH, FILE_READ));
    }
    return boxes;
}

void t_casts()
{
    Component@ c = Boxes().GetChild("Turned", true).GetComponent("StaticModel");
    refsBefore = c.refs;
    Drawable@ d = c;
    refsAfter = d.refs;
    castTypeName = d.typeName;
    Component@ back = d;
    sameObject = back is c;
    Serializable@ node = Boxes().GetChild("Turned", true);
    Drawable@ fromNode = node;
    nodeCastNull = fromNode is null;
    Component@ none = null;
    Drawable@ noDrawable = none;
    Component@ noComponent = noDrawable;
    nullCasts = noDrawable is null && noComponent is null;
}

/// Every static model of the scene as drawables, and a null element after them.
Array<Drawable@>@ Collected()
{
    Array<Component@>@ found = Boxes().GetComponents("StaticModel", true);
    Array<Drawable@> drawables;
    for (uint i = 0; i < found.length; ++i)
        drawables.Push(found[i]);
    collected = drawables.length;
    drawables.Push(null);
    return drawables;
}

bool Export(const String&in name, bool zUp, bool rightHanded)
{
    File@ file = File(OUT_DIR + name, FILE_WRITE);
    bool written = WriteDrawablesToOBJ(Collected(), file, zUp, rightHanded);
    file.Close();
    return written;
}

void t_export()
{
    exports.Push(Export("plain.obj", false, false));
    exports.Push(Export("zup.obj", true, false));
    exports.Push(Export("righthanded.obj", false, true));
}

void t_empty()
{
    Array<Drawable@> none;
    File@ empty = File(OUT_DIR + "empty.obj", FILE_WRITE);
    emptyResult = WriteDrawablesToOBJ(none, empty, false, false);
    empty.Close();
    File@ nullArray = File(OUT_DIR + "nullarray.obj", FILE_WRITE);
    nullArrayResult = WriteDrawablesToOBJ(null, nullArray, false, false, true);
    nullArray.Close();
    nullFileResult = WriteDrawablesToOBJ(Collected(), null, false, false);
}

void t_globals()
{
    for (uint pass = 0; pass < 2; ++pass)
    {
        globalsRead.Push(DRAWABLE_GEOMETRY);
        globalsRead.Push(DRAWABLE_LIGHT);
        globalsRead.Push(DRAWABLE_ZONE);
        globalsRead.Push(DRAWABLE_GEOMETRY2D);
        globalsRead.Push(DRAWABLE_ANY);
        globalsRead.Push(DEFAULT_VIEWMASK);
        globalsRead.Push(DEFAULT_LIGHTMASK);
    }
    DRAWABLE_ANY = 1;
    anyAfterAssignment = DRAWABLE_ANY;
}
