// The graphics helper methods through scripts: t_h_ functions run without a device, t_gl_ ones on a GL device. Each
// returns "key=value" rows that check_helpers.py predicts. Box.mdl, Boned.mdl and Morph.mdl come from the checker.

String Hit(const RayQueryResult&in r)
{
    return r.distance + "|" + r.position.x + "," + r.position.y + "," + r.position.z + "|" + r.normal.x + ","
        + r.normal.y + "," + r.normal.z + "|" + DrawableNode(r.drawable) + "|" + NodeName(r.node) + "|" + r.subObject;
}

String Names(Drawable@[]@ drawables)
{
    String[] names;
    for (uint i = 0; i < drawables.length; ++i)
        names.Push(DrawableNode(drawables[i]));
    names.Sort();
    return Join(names, ",");
}

String[]@ t_h_octree()
{
    String[] rows;
    rows.Push("noScene=" + (octree is null));
    rows.Push("noOctree=" + (octree is null) + "," + (HelperScene().octree is null));
    Octree@ tree = BoxScene("Box.mdl");
    rows.Push("found=" + (octree is tree) + "," + (HelperScene().octree is tree));
    Ray ray(Vector3(0.1f, 0.2f, 0.0f), Vector3(0.05f, -0.02f, 1.0f));
    RayQueryResult[]@ hits = tree.Raycast(ray);
    rows.Push("hits=" + hits.length);
    for (uint i = 0; i < hits.length; ++i)
        rows.Push("hit" + i + "=" + Hit(hits[i]));
    rows.Push("single=" + Hit(tree.RaycastSingle(ray)));
    rows.Push("boxLevel=" + tree.Raycast(ray, RAY_AABB).length + "," + tree.RaycastSingle(ray, RAY_AABB).distance);
    Ray away(Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    rows.Push("missAll=" + tree.Raycast(away).length);
    rows.Push("miss=" + Hit(tree.RaycastSingle(away)));
    rows.Push("short=" + tree.Raycast(ray, RAY_TRIANGLE, 8.0f).length + "," + tree.RaycastSingle(ray, RAY_TRIANGLE, 1.0f).distance);
    rows.Push("point=" + Names(tree.GetDrawables(Vector3(0.0f, 0.0f, 12.5f))));
    rows.Push("box=" + Names(tree.GetDrawables(BoundingBox(Vector3(-1.0f, -1.0f, 0.0f), Vector3(1.0f, 1.0f, 6.0f)))));
    rows.Push("sphere=" + Names(tree.GetDrawables(Sphere(Vector3(0.0f, 0.0f, 8.0f), 3.2f))));
    Frustum frustum;
    frustum.Define(60.0f, 1.0f, 1.0f, 0.1f, 8.0f, Matrix3x4(Vector3(0.0f, 0.0f, 0.0f), Quaternion(), 1.0f));
    rows.Push("frustum=" + Names(tree.GetDrawables(frustum)));
    rows.Push("all=" + Names(tree.GetAllDrawables()));
    rows.Push("noFlags=" + tree.GetAllDrawables(0).length + "," + tree.GetDrawables(Vector3(0.0f, 0.0f, 5.0f), 0).length);
    rows.Push("noView=" + tree.GetAllDrawables(DRAWABLE_ANY, 0).length);
    RayQueryResult kept = tree.RaycastSingle(ray);
    @hits = null;
    @tree = null;
    MoveOctreeToChild();
    rows.Push("onChild=" + (octree is null) + "," + (HelperScene().octree is null));
    DropHelperScene();
    // The kept result outlived its drawable and node.
    rows.Push("kept=" + Hit(kept));
    return rows;
}

String[]@ t_h_clones()
{
    String[] rows;
    Technique@ technique = PassTechnique();
    Technique@ same = technique.Clone("Same");
    Technique@ suffixed = technique.ClonePrefix("Suffixed", "_lit");
    rows.Push("techniques=" + same.refs + "," + suffixed.refs + "," + same.name + "," + suffixed.name);
    rows.Push("passNames=" + Join(technique.passNames, ",") + "|" + Join(same.passNames, ",") + "|"
        + Join(suffixed.passNames, ","));
    Pass@[]@ passes = technique.passes;
    rows.Push("passes=" + passes.length + "," + (passes[0] !is null) + "," + passes[0].refs);
    @passes = null;
    Material@ material = TestMaterial(technique);
    Material@ materialCopy = material.Clone("Copy");
    rows.Push("material=" + materialCopy.refs + "," + materialCopy.name + "," + Join(materialCopy.shaderParameterNames, ","));
    rows.Push("parameters=" + Join(material.shaderParameterNames, ","));
    rows.Push("entries=" + material.techniqueEntries[0].qualityLevel + "," + material.techniqueEntries[1].lodDistance
        + "," + (material.techniqueEntries[1].technique is technique));
    Animation@ animation = TestAnimation();
    Animation@ animationCopy = animation.Clone();
    rows.Push("animation=" + animationCopy.refs + "," + animationCopy.name.length + "," + animation.triggers[0].time
        + "," + animation.triggers[1].data.GetInt());
    ParticleEffect@ effect = TestEffect();
    ParticleEffect@ effectCopy = effect.Clone("Effect");
    rows.Push("effect=" + effectCopy.refs + "," + effectCopy.name);
    Model@ model = CachedModel("Box.mdl");
    Model@ modelCopy = model.Clone("BoxCopy");
    rows.Push("model=" + modelCopy.refs + "," + modelCopy.name);
    return rows;
}

void t_h_err_technique_entry()
{
    Material@ material = TestMaterial(PassTechnique());
    material.techniqueEntries[2];
}

void t_h_err_trigger()
{
    Animation@ animation = TestAnimation();
    animation.triggers[2];
}

String[]@ t_h_models()
{
    String[] rows;
    AnimatedModel@ animated = NewAnimatedModel();
    @animated.model = CachedModel("Morph.mdl");
    rows.Push("morphs=" + animated.morphNames[0] + "|" + animated.morphNames[1] + "|" + animated.morphNames[0xffffffff]);
    AnimatedModel@ boned = NewAnimatedModel();
    @boned.model = CachedModel("Boned.mdl");
    rows.Push("boneNodes=" + ChildCount(boned));
    // Through a StaticModel handle: redirected to the animated model's setter, bones and all; the same model
    // again does nothing.
    AnimatedModel@ redirected = NewAnimatedModel();
    StaticModel@ asStatic = redirected;
    @asStatic.model = CachedModel("Boned.mdl");
    @asStatic.model = CachedModel("Boned.mdl");
    rows.Push("redirected=" + (redirected.model is CachedModel("Boned.mdl")) + "," + ChildCount(redirected) + ","
        + redirected.numGeometries);
    AnimationState@ state = AnimationState(ComponentNode(boned), TestAnimation());
    state.boneWeights["Arm"] = 0.25f;
    state.boneWeights["Hand"] = 4.0f;
    rows.Push("weights=" + StateBoneWeight(state, "Arm") + "," + StateBoneWeight(state, "Hand") + "," + state.refs);
    state.boneWeights["Arm"] = 0.5f;
    rows.Push("notRecursive=" + StateBoneWeight(state, "Arm") + "," + StateBoneWeight(state, "Hand"));
    Viewport@ plain = Viewport();
    Camera@ camera = TestCamera();
    Viewport@ withCamera = Viewport(HelperScene(), camera);
    Viewport@ withRect = Viewport(HelperScene(), camera, IntRect(1, 2, 30, 40), RenderPath());
    rows.Push("viewports=" + ViewportInfo(plain) + "|" + ViewportInfo(withCamera) + "|" + ViewportInfo(withRect) + "|"
        + plain.refs);
    rows.Push("objNoFile=" + WriteDrawablesToOBJ(null, null, false, false));
    rows.Push("noDevice=" + (graphics is null) + "," + (renderer is null));
    // A texture the device never made: its read fails, and no unread image comes back.
    rows.Push("unreadable=" + ImageInfo(FormatTexture(RGBAFormat()).GetImage()));
    @state = null;
    @animated = null;
    @boned = null;
    @asStatic = null;
    @redirected = null;
    @camera = null;
    @plain = null;
    @withCamera = null;
    @withRect = null;
    DropHelperScene();
    return rows;
}

String[]@ t_gl_textures()
{
    String[] rows;
    rows.Push("device=" + (graphics !is null) + "," + (renderer !is null));
    Image@ image = LoadTexture("Pattern.png").GetImage();
    rows.Push("pattern=" + ImageInfo(image) + "," + SaveImage(image, "@OUT@/read.png"));
    rows.Push("depth=" + ImageInfo(FormatTexture(DepthFormat()).GetImage()));
    rows.Push("compressed=" + ImageInfo(FormatTexture(DxtFormat()).GetImage()));
    TextureCube@ cube = CubeTexture();
    Image@ face = cube.GetImage(FACE_NEGATIVE_Y);
    rows.Push("face=" + ImageInfo(face) + "," + SaveImage(face, "@OUT@/face.png"));
    rows.Push("badFace=" + ImageInfo(cube.GetImage(CubeMapFace(6))) + "," + ImageInfo(cube.GetImage(CubeMapFace(-1))));
    rows.Push("resolutions=" + graphics.resolutions.length + "," + (graphics.multiSampleLevels.length > 0));
    renderer.vsmShadowParameters = Vector2(0.25f, 0.75f);
    return rows;
}
