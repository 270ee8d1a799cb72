// The debug renderer through scripts: the two lookups, and the lines the drawing methods queue (read back with the
// test build's DebugLines), checked by check_skeleton.py against its transcription of the line orders.

String[]@ t_debug_lookup()
{
    String[] rows;
    ResetTestScene();
    rows.Push("absent=" + (TestScene().debugRenderer is null) + "," + (debugRenderer is null));
    rows.Push("absentAgain=" + (TestScene().debugRenderer is null) + "," + (debugRenderer is null));
    AddTestDebugRenderer(true);
    rows.Push("onChild=" + (TestScene().debugRenderer is null) + "," + (debugRenderer is null));
    DebugRenderer@ own = AddTestDebugRenderer(false);
    rows.Push("onScene=" + (TestScene().debugRenderer is own) + "," + (debugRenderer is own));
    @own = null;
    DropTestScene();
    return rows;
}

String[]@ t_debug_shapes()
{
    String[] rows;
    ResetTestScene();
    DebugRenderer@ debug = AddTestDebugRenderer(false);
    debug.AddBoundingBox(BoundingBox(Vector3(-1.0f, -2.0f, -3.0f), Vector3(4.0f, 5.5f, 6.25f)), Color(1.0f, 0.0f, 0.0f));
    debug.AddBoundingBox(BoundingBox(Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f)),
        Color(0.0f, 1.0f, 0.0f, 0.5f), false);
    debug.AddSphere(Sphere(Vector3(1.0f, 2.0f, 3.0f), 2.5f), Color(0.25f, 0.5f, 0.75f));
    debug.AddSphere(Sphere(Vector3(-4.0f, 0.5f, 0.0f), 0.75f), Color(0.1f, 0.2f, 0.3f, 0.4f), false);
    rows.Push("depth=" + DebugLines(debug, true));
    rows.Push("noDepth=" + DebugLines(debug, false));
    @debug = null;
    DropTestScene();
    return rows;
}

String[]@ t_debug_defaults()
{
    String[] rows;
    ResetTestScene();
    Skeleton@ skeleton = LoadBonedModel("Boned.mdl");
    DebugRenderer@ debug = AddTestDebugRenderer(false);
    // The root bone's node sits at the origin unturned: three unit axes.
    debug.AddNode(skeleton.rootBone.node);
    debug.AddNode(null);
    rows.Push("node=" + DebugLines(debug, true));
    ResetTestScene();
    @debug = AddTestDebugRenderer(false);
    debug.AddCircle(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f), 1.0f, Color(1.0f, 1.0f, 1.0f));
    debug.AddCross(Vector3(0.0f, 0.0f, 0.0f), 1.0f, Color(1.0f, 1.0f, 1.0f));
    debug.AddQuad(Vector3(0.0f, 0.0f, 0.0f), 1.0f, 1.0f, Color(1.0f, 1.0f, 1.0f));
    debug.AddLine(Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), Color(1.0f, 1.0f, 1.0f));
    debug.AddTriangle(Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f),
        Color(1.0f, 1.0f, 1.0f));
    debug.AddSkeleton(null, Color(1.0f, 1.0f, 1.0f));
    rows.Push("counts=" + DebugLines(debug, true).Split(';').length + "," + DebugLines(debug, false).length);
    @debug = null;
    @skeleton = null;
    DropTestScene();
    return rows;
}
