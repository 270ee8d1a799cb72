// The camera, texture, viewport and render-surface bindings as a mask script uses them, for
// check_graphics_textures.py (which fills in @OUT@, its scratch folder, and @CAMERA@, the camera check's numbers)
// through script_runner --graphics. Each t_ function returns "key=value" rows, or numbers; the t_rt_ ones render
// into textures during the frames that follow and save what they read back.

const Array<float> P = {@CAMERA@};
Scene@ keptScene;

String B(bool value)
{
    return value ? "true" : "false";
}

String Null(RefCounted@ object)
{
    return object is null ? "null" : "set";
}

String Null(RenderSurface@ surface)
{
    return surface is null ? "null" : "set";
}

Camera@ NewCamera(Scene@ scene, const String&in name)
{
    return scene.CreateChild(name).CreateComponent("Camera");
}

Array<String>@ t_camera_rules()
{
    @keptScene = Scene();
    Camera@ c = NewCamera(keptScene, "Rules");
    Array<String> rows;
    c.nearClip = 0;
    c.farClip = 0.005;
    rows.Push("clips=" + c.nearClip + "," + c.farClip);
    c.fov = -5;
    String fov = "" + c.fov;
    c.fov = 200;
    rows.Push("fov=" + fov + "," + c.fov);
    c.zoom = 0;
    c.lodBias = 0;
    rows.Push("zoomBias=" + c.zoom + "," + c.lodBias);
    c.autoAspectRatio = true;
    c.SetOrthoSize(Vector2(8, 4));
    rows.Push("orthoVector=" + c.orthoSize + "," + c.aspectRatio + "," + B(c.autoAspectRatio));
    c.autoAspectRatio = true;
    c.orthoSize = 3;
    rows.Push("orthoFloat=" + c.orthoSize + "," + c.aspectRatio + "," + B(c.autoAspectRatio));
    c.aspectRatio = 1.5;
    rows.Push("aspect=" + c.aspectRatio + "," + B(c.autoAspectRatio));
    c.viewOverrideFlags = VO_DISABLE_SHADOWS | VO_DISABLE_OCCLUSION;
    rows.Push("flags=" + c.viewOverrideFlags + "," + VO_NONE + " " + VO_LOW_MATERIAL_QUALITY + " " +
              VO_DISABLE_SHADOWS + " " + VO_DISABLE_OCCLUSION);
    c.orthographic = true;
    c.fillMode = FILL_WIREFRAME;
    c.viewMask = 0x0f;
    c.projectionOffset = Vector2(0.25, -0.5);
    rows.Push("state=" + B(c.orthographic) + "," + int(c.fillMode) + "," + c.viewMask + "," +
              c.projectionOffset.x + " " + c.projectionOffset.y);
    // The plane setters are const for scripts and still change the camera.
    const Camera@ readOnly = c;
    readOnly.reflectionPlane = Plane(Vector3(0, 1, 0), Vector3(0, 2, 0));
    readOnly.clipPlane = Plane(Vector3(1, 0, 0), Vector3(3, 0, 0));
    c.useReflection = true;
    c.useClipping = true;
    rows.Push("planes=" + c.reflectionPlane.normal.y + " " + c.reflectionPlane.d + "," + c.clipPlane.normal.x +
              " " + c.clipPlane.d + "," + B(c.useReflection) + "," + B(c.useClipping));
    Component@ component = c;
    Camera@ back = component;
    rows.Push("component=" + c.node.name + "," + B(back is c) + "," + c.typeName);
    return rows;
}

/// The numbers camera_twin prints for the same inputs, in the same order.
Array<float>@ t_camera_numbers()
{
    Scene@ scene = Scene();
    Node@ node = scene.CreateChild("Twin");
    node.position = Vector3(P[0], P[1], P[2]);
    node.rotation = Quaternion(P[3], P[4], P[5], P[6]);
    Camera@ c = node.CreateComponent("Camera");
    c.fov = P[7];
    c.aspectRatio = P[8];
    c.nearClip = P[9];
    c.farClip = P[10];
    c.zoom = P[11];
    Array<float> numbers;
    Matrix4 projection = c.projection;
    numbers.Push(projection.m00); numbers.Push(projection.m01); numbers.Push(projection.m02); numbers.Push(projection.m03);
    numbers.Push(projection.m10); numbers.Push(projection.m11); numbers.Push(projection.m12); numbers.Push(projection.m13);
    numbers.Push(projection.m20); numbers.Push(projection.m21); numbers.Push(projection.m22); numbers.Push(projection.m23);
    numbers.Push(projection.m30); numbers.Push(projection.m31); numbers.Push(projection.m32); numbers.Push(projection.m33);
    Matrix3x4 view = c.view;
    numbers.Push(view.m00); numbers.Push(view.m01); numbers.Push(view.m02); numbers.Push(view.m03);
    numbers.Push(view.m10); numbers.Push(view.m11); numbers.Push(view.m12); numbers.Push(view.m13);
    numbers.Push(view.m20); numbers.Push(view.m21); numbers.Push(view.m22); numbers.Push(view.m23);
    Vector3 world(P[12], P[13], P[14]);
    Vector2 screen = c.WorldToScreenPoint(world);
    numbers.Push(screen.x); numbers.Push(screen.y);
    Vector3 point = c.ScreenToWorldPoint(Vector3(P[15], P[16], P[17]));
    numbers.Push(point.x); numbers.Push(point.y); numbers.Push(point.z);
    Ray ray = c.GetScreenRay(P[18], P[19]);
    numbers.Push(ray.origin.x); numbers.Push(ray.origin.y); numbers.Push(ray.origin.z);
    numbers.Push(ray.direction.x); numbers.Push(ray.direction.y); numbers.Push(ray.direction.z);
    numbers.Push(c.halfViewSize);
    numbers.Push(c.GetDistance(world));

    Viewport@ viewport = Viewport(scene, c, IntRect(int(P[20]), int(P[21]), int(P[22]), int(P[23])));
    Vector2 pixel = viewport.WorldToScreenPoint(world);
    numbers.Push(pixel.x); numbers.Push(pixel.y);
    Vector3 pixelPoint = viewport.ScreenToWorldPoint(int(P[24]), int(P[25]), P[26]);
    numbers.Push(pixelPoint.x); numbers.Push(pixelPoint.y); numbers.Push(pixelPoint.z);
    Ray pixelRay = viewport.GetScreenRay(int(P[24]), int(P[25]));
    numbers.Push(pixelRay.origin.x); numbers.Push(pixelRay.origin.y); numbers.Push(pixelRay.origin.z);
    numbers.Push(pixelRay.direction.x); numbers.Push(pixelRay.direction.y); numbers.Push(pixelRay.direction.z);
    return numbers;
}

Array<String>@ t_viewport_rules()
{
    Array<String> rows;
    Viewport@ empty = Viewport();
    rows.Push("empty=" + Null(empty.scene) + "," + Null(empty.camera) + "," + Null(empty.cullCamera) + "," +
              B(empty.drawDebug));
    Scene@ scene = Scene();
    Camera@ c = NewCamera(scene, "Main");
    Camera@ cull = NewCamera(scene, "Cull");
    Viewport@ v = Viewport(scene, c);
    RenderPath@ defaultPath = v.renderPath;
    @v.cullCamera = cull;
    v.rect = IntRect(1, 2, 30, 40);
    v.drawDebug = false;
    rows.Push("set=" + B(v.scene is scene) + "," + B(v.camera is c) + "," + B(v.cullCamera is cull) + "," +
              v.rect.left + " " + v.rect.top + " " + v.rect.right + " " + v.rect.bottom + "," + B(v.drawDebug) +
              "," + Null(defaultPath));
    v.SetRenderPath(cache.GetResource("XMLFile", "RenderPaths/Forward.xml"));
    rows.Push("pathFromFile=" + B(v.renderPath !is null && v.renderPath !is defaultPath));
    // Scenes and cameras are held weakly: dropped, they read null and the viewport stays usable.
    @c = null;
    @cull = null;
    @scene = null;
    rows.Push("dropped=" + Null(v.scene) + "," + Null(v.camera) + "," + Null(v.cullCamera) + "," +
              v.WorldToScreenPoint(Vector3(1, 2, 3)).x);
    return rows;
}

Array<String>@ t_surface_rules()
{
    Array<String> rows;
    Texture2D@ target = Texture2D();
    target.SetSize(16, 8, GetRGBAFormat(), TEXTURE_RENDERTARGET);
    RenderSurface@ surface = target.renderSurface;
    rows.Push("new=" + int(surface.updateMode) + "," + surface.numViewports + "," + surface.width + "x" +
              surface.height + "," + int(surface.usage) + "," + B(surface.parentTexture is target) + "," +
              Null(surface.linkedRenderTarget) + "," + Null(surface.linkedDepthStencil));
    @surface.viewports[2] = Viewport();
    rows.Push("grown=" + surface.numViewports + "," + Null(surface.viewports[0]) + "," + Null(surface.viewports[2]) +
              "," + Null(surface.viewports[7]));
    // Slots stop at the renderer's limit: a script cannot make the list grow without bound.
    @surface.viewports[64] = Viewport();
    @surface.viewports[4000000000] = Viewport();
    surface.numViewports = 65;
    String refused = "" + surface.numViewports;
    @surface.viewports[63] = Viewport();
    rows.Push("limit=" + refused + "," + surface.numViewports + "," + Null(surface.viewports[63]));
    surface.numViewports = 1;
    rows.Push("shrunk=" + surface.numViewports);

    @surface.linkedRenderTarget = surface;
    @surface.linkedDepthStencil = surface;
    Texture2D@ other = Texture2D();
    other.SetSize(16, 8, GetRGBAFormat(), TEXTURE_RENDERTARGET);
    Texture2D@ depth = Texture2D();
    depth.SetSize(16, 8, GetDepthStencilFormat(), TEXTURE_DEPTHSTENCIL);
    String self = Null(surface.linkedRenderTarget) + "," + Null(surface.linkedDepthStencil);
    @depth.renderSurface.linkedRenderTarget = surface;
    @surface.linkedDepthStencil = depth.renderSurface;
    surface.updateMode = SURFACE_MANUALUPDATE;
    rows.Push("links=" + self + "," + B(surface.linkedDepthStencil is depth.renderSurface) + "," +
              B(depth.renderSurface.linkedRenderTarget is surface) + "," + int(surface.updateMode) + "," +
              int(depth.renderSurface.usage));
    @depth = null;
    rows.Push("linkGone=" + Null(surface.linkedDepthStencil));

    // A surface a script keeps outlives its texture and then has no parent.
    @target = null;
    rows.Push("orphan=" + Null(surface.parentTexture) + "," + surface.width + "," + surface.numViewports);
    other.SetSize(16, 8, GetRGBAFormat());
    rows.Push("static=" + Null(other.renderSurface));
    return rows;
}

Array<String>@ t_texture_rules()
{
    Array<String> rows;
    Texture2D@ t = Texture2D();
    rows.Push("unsized=" + B(t.SetSize(0, 4, GetRGBAFormat())) + "," + B(t.SetData(null)) + "," +
              Null(t.GetImage()));
    t.SetSize(64, 32, GetRGBAFormat());
    rows.Push("levels=" + t.levels + "," + t.levelWidth[1] + "x" + t.levelHeight[1] + "," +
              t.levelWidth[6] + "x" + t.levelHeight[6] + "," + t.levelWidth[8] + "x" + t.levelHeight[8]);
    t.mipsToSkip[0] = 2;
    t.mipsToSkip[3] = 1;
    rows.Push("mips=" + t.mipsToSkip[0] + "," + t.mipsToSkip[3] + "," + t.mipsToSkip[-1]);
    t.addressMode[COORD_V] = ADDRESS_MIRROR;
    t.addressMode[TextureCoordinate(7)] = ADDRESS_BORDER;
    rows.Push("address=" + int(t.addressMode[COORD_U]) + int(t.addressMode[COORD_V]) + int(t.addressMode[COORD_W]) +
              "," + int(t.addressMode[TextureCoordinate(7)]) + "," + int(t.addressMode[TextureCoordinate(-1)]));
    t.filterMode = FILTER_TRILINEAR;
    t.borderColor = Color(0.25, 0.5, 0.75, 1);
    t.sRGB = true;
    Texture2D@ backup = Texture2D();
    @t.backupTexture = backup;
    rows.Push("sampling=" + int(t.filterMode) + "," + t.borderColor.b + "," + B(t.sRGB) + "," +
              B(t.backupTexture is backup));
    rows.Push("format=" + B(t.format == GetFormat("rgba")) + "," + B(t.compressed) + "," + t.components + "," +
              int(t.usage) + "," + t.width + "x" + t.height);
    Texture@ base = t;
    Texture2D@ down = base;
    TextureCube@ wrong = base;
    Resource@ resource = t;
    rows.Push("casts=" + B(down is t) + "," + Null(wrong) + "," + B(resource is t) + "," + t.typeName);
    Texture@ plain = Texture("Named");
    rows.Push("base=" + plain.name + "," + plain.width + "," + GetMaxBones());
    return rows;
}

Image@ Load(const String&in name)
{
    return cache.GetResource("Image", name);
}

String Saved(Image@ image, const String&in name)
{
    if (image is null)
        return "null";
    return image.width + "x" + image.height + "x" + image.components + "," + B(image.SavePNG("@OUT@/" + name));
}

Array<String>@ t_gl_images()
{
    Array<String> rows;
    Texture2D@ t = Texture2D();
    bool sized = t.SetSize(64, 32, GetRGBAFormat());
    bool filled = t.SetData(Load("gradient.png"));
    rows.Push("gradient=" + B(sized) + "," + B(filled) + "," + Saved(t.GetImage(), "gradient_read.png"));
    Texture2D@ rgb = Texture2D();
    rgb.SetData(Load("rgb.png"));
    rows.Push("rgb=" + B(rgb.format == GetRGBFormat()) + "," + Saved(rgb.GetImage(), "rgb_read.png"));
    Texture2D@ floats = Texture2D();
    rows.Push("float=" + B(floats.SetSize(4, 4, GetRGBAFloat16Format())) + "," + Null(floats.GetImage()));

    TextureCube@ cube = TextureCube();
    cube.SetSize(8, GetRGBAFormat());
    String faces = "";
    for (int face = 0; face < 6; ++face)
        faces += B(cube.SetData(CubeMapFace(face), Load("face" + face + ".png")));
    rows.Push("cube=" + faces + "," + Saved(cube.GetImage(FACE_NEGATIVE_Z), "negz_read.png") + "," +
              Null(cube.GetImage(CubeMapFace(7))) + "," + B(cube.SetData(CubeMapFace(7), Load("face0.png"))));
    TextureCube@ cubeTarget = TextureCube();
    cubeTarget.SetSize(8, GetRGBAFormat(), TEXTURE_RENDERTARGET);
    rows.Push("cubeSurfaces=" + Null(cubeTarget.renderSurfaces[FACE_POSITIVE_Y]) + "," +
              Null(cubeTarget.renderSurfaces[CubeMapFace(7)]) + "," + Null(cube.renderSurfaces[FACE_POSITIVE_X]) +
              "," + B(cubeTarget.renderSurfaces[FACE_NEGATIVE_Z].parentTexture is cubeTarget));

    Texture2DArray@ layers = Texture2DArray();
    bool layered = layers.SetSize(2, 8, 8, GetRGBAFormat());
    rows.Push("array=" + B(layered) + "," + layers.layers + "," + B(layers.SetData(1, Load("face1.png"))) + "," +
              Null(layers.renderSurface));
    Texture3D@ volume = Texture3D();
    rows.Push("volume=" + B(volume.SetSize(4, 4, 4, GetRGBAFormat())) + "," + B(volume.SetData(null)) + "," +
              volume.width + "x" + volume.height);
    return rows;
}

// Render to texture: four targets of the same scene, drawn in the frames after the calls.
Texture2D@ always;
Texture2D@ wider;
Texture2D@ manual;
TextureCube@ cubeTarget;
Scene@ rtScene;
int frame = 0;

Texture2D@ Target(Camera@ camera, RenderSurfaceUpdateMode mode)
{
    Texture2D@ texture = Texture2D();
    texture.SetSize(128, 128, GetRGBAFormat(), TEXTURE_RENDERTARGET);
    @texture.renderSurface.viewports[0] = Viewport(rtScene, camera);
    texture.renderSurface.updateMode = mode;
    return texture;
}

Array<String>@ t_rt_setup()
{
    Array<String> rows;
    @rtScene = Scene();
    bool loaded = rtScene.LoadXML(cache.GetFile("Scenes/lit.xml"));
    Node@ cameraNode = rtScene.GetChild("Camera", true);
    Camera@ camera = cameraNode.GetComponent("Camera");
    // The negative control: the same view one degree wider.
    Node@ wideNode = rtScene.CreateChild("Wide");
    wideNode.position = cameraNode.position;
    wideNode.rotation = cameraNode.rotation;
    Camera@ wide = wideNode.CreateComponent("Camera");
    wide.nearClip = camera.nearClip;
    wide.farClip = camera.farClip;
    wide.fov = camera.fov + 1;
    @always = Target(camera, SURFACE_UPDATEALWAYS);
    @wider = Target(wide, SURFACE_UPDATEALWAYS);
    @manual = Target(camera, SURFACE_MANUALUPDATE);
    // A cube target renders the same view into one face.
    @cubeTarget = TextureCube();
    cubeTarget.SetSize(128, GetRGBAFormat(), TEXTURE_RENDERTARGET);
    @cubeTarget.renderSurfaces[FACE_POSITIVE_Z].viewports[0] = Viewport(rtScene, camera);
    cubeTarget.renderSurfaces[FACE_POSITIVE_Z].updateMode = SURFACE_UPDATEALWAYS;
    SubscribeToEvent("Update", "HandleUpdate");
    SubscribeToEvent("EndFrame", "HandleEndFrame");
    rows.Push("setup=" + B(loaded) + "," + B(always.renderSurface.viewports[0].camera is camera));
    return rows;
}

void HandleUpdate(StringHash eventType, VariantMap& eventData)
{
    ++frame;
    if (frame == 2)
        manual.renderSurface.QueueUpdate();
}

void HandleEndFrame(StringHash eventType, VariantMap& eventData)
{
    if (frame == 1)
    {
        always.GetImage().SavePNG("@OUT@/always.png");
        wider.GetImage().SavePNG("@OUT@/wider.png");
        manual.GetImage().SavePNG("@OUT@/manual1.png");
        cubeTarget.GetImage(FACE_POSITIVE_Z).SavePNG("@OUT@/cube.png");
    }
    else if (frame == 2)
    {
        manual.GetImage().SavePNG("@OUT@/manual2.png");
        // Dropping the scene leaves the targets' viewports without scene and camera: later frames skip them.
        @rtScene = null;
    }
}
