// The graphics device: screen-mode rules on the window record, the force-GL2 and external-window rules, window
// notifications, frames, device loss and reset with GPU objects (including ones made from inside the registry's
// loops), the scratch pool, the format tables and the shared definitions.

#include "graphics_fixture.h"

#include "Rudi3R/Graphics/GPUObject.h"
#include "Rudi3R/Resource/Image.h"

#include "gl_loader.h"

using namespace Rudi3R;

namespace
{

// Records what the device tells it into a shared journal.
class JournalObject : public GPUObject
{
public:
    JournalObject(Graphics* graphics, std::vector<std::string>* journal, const std::string& name)
        : GPUObject(graphics), journal_(journal), name_(name)
    {
        // A non-zero name with no GL object behind it. It lets the device-loss test see
        // GetGPUObjectName() turn to 0.
        object_ = 7;
    }
    void OnDeviceLost() override
    {
        // Nothing in this class clears object_, so the base handler has to run for the name to be
        // forgotten on a loss.
        GPUObject::OnDeviceLost();
        journal_->push_back(name_ + " lost");
    }
    void OnDeviceReset() override
    {
        journal_->push_back(name_ + " reset");
        // Constructing an object here registers it while the device is still walking its registry.
        // The child's own spawnOnReset_ is false, so "a" makes "a+" and the chain ends there.
        if (spawnOnReset_)
            spawned_.reset(new JournalObject(GetGraphics(), journal_, name_ + "+"));
    }
    // Only journals the call. The name 7 belongs to no GL object, so there is nothing to delete.
    void Release() override { journal_->push_back(name_ + " release"); }

    // Not owned. The vector has to outlive the object, which is why the tests declare the journal
    // before the objects that write to it.
    std::vector<std::string>* journal_;
    std::string name_;
    bool spawnOnReset_ = false;
    // Owned by the parent, so resetting it, or destroying the parent, also takes the child out of
    // the device's registry.
    std::unique_ptr<JournalObject> spawned_;
};

}

TEST_F(GraphicsFixture, FirstModeTakesTheSizeFromTheWindowRecord)
{
    ASSERT_NE(nullptr, SharedGLHost());
    // Until a mode has been set the device counts as lost, and BeginFrame() refuses to start a
    // frame.
    EXPECT_FALSE(graphics_->BeginFrame());
    EXPECT_TRUE(graphics_->IsDeviceLost());

    graphics_->SetExternalWindow((void*)1);
    ASSERT_TRUE(graphics_->SetMode(320, 200));
    // The window record still holds 0x0, so that is the size logged and sent, not the 320x200
    // passed in.
    EXPECT_EQ(1, Count("INFO: Set screen mode 0x0 windowed"));
    // The order matters for the next checks: the recorder keeps only the data of the last event,
    // so lastData_ belongs to ScreenMode and not to DeviceReset.
    EXPECT_EQ((std::vector<std::string>{"DeviceReset", "ScreenMode"}), recorder_->events_);
    EXPECT_EQ(0, recorder_->lastData_[ScreenMode::P_WIDTH].GetInt());
    EXPECT_TRUE(recorder_->lastData_.Contains(ScreenMode::P_HIGHDPI));
    EXPECT_TRUE(graphics_->IsInitialized());
    EXPECT_FALSE(graphics_->IsDeviceLost());
    EXPECT_EQ("GL3", std::string(graphics_->GetApiName().CString()));

    // The owner writes the drawable size; the arguments are not the size.
    graphics_->GetWindow()->width_ = 640;
    graphics_->GetWindow()->height_ = 480;
    recorder_->Clear();
    ASSERT_TRUE(graphics_->SetMode(1, 1));
    EXPECT_EQ(640, graphics_->GetWidth());
    EXPECT_EQ(480, graphics_->GetHeight());
    EXPECT_EQ(IntRect(0, 0, 640, 480), graphics_->GetViewport());
    EXPECT_EQ(1, Count("INFO: Set screen mode 640x480 windowed"));
    // DeviceReset is missing this time because the device was not lost between the two calls.
    EXPECT_EQ(std::vector<std::string>{"ScreenMode"}, recorder_->events_);
}

TEST_F(GraphicsFixture, ModeRepeatsAndFlagRules)
{
    StartDevice();
    // Same size and flags, vsync alone, high DPI alone: silent.
    EXPECT_TRUE(graphics_->SetMode(640, 480));
    EXPECT_TRUE(graphics_->SetMode(640, 480, false, false, false, false, true, false, 1));
    EXPECT_TRUE(graphics_->GetVSync());
    EXPECT_TRUE(graphics_->SetMode(640, 480, false, false, false, true, true, false, 1));
    // The new high DPI flag is not stored when it is the only thing that differs: the call
    // succeeds, but the getter keeps the old value.
    EXPECT_FALSE(graphics_->GetHighDPI());
    EXPECT_TRUE(recorder_->lines_.empty());
    EXPECT_TRUE(recorder_->events_.empty());

    struct
    {
        int multiSample;
        int stored;
    } clamps[] = {{0, 1}, {-3, 1}, {40, 16}, {4, 4}};
    // The sample count is held between 1 and 16: 0 and -3 become 1, 40 becomes 16, and 4 is kept
    // as it is.
    for (const auto& c : clamps)
    {
        ASSERT_TRUE(graphics_->SetMode(640, 480, false, false, false, false, false, false, c.multiSample));
        EXPECT_EQ(c.stored, graphics_->GetMultiSample()) << c.multiSample;
    }
    EXPECT_EQ(1, Count("INFO: Set screen mode 640x480 windowed multisample 16"));

    // Fullscreen and borderless together is windowed, and neither is resizable.
    ASSERT_TRUE(graphics_->SetMode(640, 480, true, true, true, false, false, false, 1));
    EXPECT_FALSE(graphics_->GetFullscreen());
    EXPECT_TRUE(graphics_->GetBorderless());
    EXPECT_FALSE(graphics_->GetResizable());
    EXPECT_EQ("INFO: Set screen mode 640x480 windowed borderless", recorder_->lines_.back());
}

TEST_F(GraphicsFixture, WindowAndForceGL2RulesAfterTheFirstMode)
{
    // Forcing GL2 can be switched on and off freely here because no mode has been set yet.
    // StartDevice() clears the recorder at its end, so the two errors expected below come from the
    // calls after it.
    graphics_->SetForceGL2(true);
    graphics_->SetForceGL2(false);
    StartDevice();
    graphics_->SetExternalWindow((void*)2);
    graphics_->SetForceGL2(true);
    EXPECT_EQ((std::vector<std::string>{"ERROR: Window already opened, can not set external window",
                                        "ERROR: OpenGL 2 can only be forced before setting the initial screen mode"}),
              recorder_->lines_);
    // A refused call leaves the earlier value in place: the handle is still 1 and GL2 is still not
    // forced.
    EXPECT_EQ((void*)1, graphics_->GetExternalWindow());
    EXPECT_FALSE(graphics_->GetForceGL2());

    // Closing puts the device back to its state before the first mode, so GL2 may be forced again.
    graphics_->Close();
    EXPECT_FALSE(graphics_->IsInitialized());
    graphics_->SetForceGL2(true);
    EXPECT_TRUE(graphics_->GetForceGL2());
}

TEST_F(GraphicsFixture, ForcedGL2OnACoreContextLeavesTheDeviceLost)
{
    ASSERT_NE(nullptr, SharedGLHost());
    graphics_->SetForceGL2(true);
    graphics_->SetExternalWindow((void*)1);
    EXPECT_FALSE(graphics_->SetMode(0, 0));
    EXPECT_EQ(std::vector<std::string>{"ERROR: OpenGL 2.0 is required"}, recorder_->lines_);
    // The version check fails before any event is sent, so listeners hear neither DeviceReset nor
    // ScreenMode.
    EXPECT_TRUE(recorder_->events_.empty());
    EXPECT_TRUE(graphics_->IsDeviceLost());
    EXPECT_FALSE(graphics_->BeginFrame());
    Image image(context_.Get());
    EXPECT_FALSE(graphics_->TakeScreenShot(image));
    // The refusal is logged here, while the same request made before any SetMode() call fails
    // without a line, as NoWindowWithoutAnExternalHandle checks.
    EXPECT_EQ("ERROR: Can not take screenshot while device is lost", recorder_->lines_.back());
}

TEST_F(GraphicsFixture, NoWindowWithoutAnExternalHandle)
{
    Image image(context_.Get());
    EXPECT_FALSE(graphics_->TakeScreenShot(image));
    EXPECT_TRUE(recorder_->lines_.empty());
    // With no window there is no record to compare with, so both notifications are ignored.
    graphics_->OnWindowResized();
    graphics_->OnWindowMoved();
    EXPECT_TRUE(recorder_->events_.empty());

    EXPECT_FALSE(graphics_->SetMode(0, 0));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Could not create window, root cause: ''"}, recorder_->lines_);
    EXPECT_FALSE(graphics_->IsInitialized());
    // The setting is not kept while the device is uninitialised, so the getter still answers
    // false.
    graphics_->SetFlushGPU(true);
    EXPECT_FALSE(graphics_->GetFlushGPU());
}

TEST_F(GraphicsFixture, WindowNotificationsAndFrames)
{
    StartDevice();
    // The record has not changed since StartDevice(), so neither notification has anything to
    // report.
    graphics_->OnWindowResized();
    graphics_->OnWindowMoved();
    EXPECT_TRUE(recorder_->events_.empty());

    graphics_->GetWindow()->width_ = 320;
    graphics_->GetWindow()->height_ = 240;
    graphics_->OnWindowResized();
    EXPECT_EQ(320, graphics_->GetWidth());
    EXPECT_EQ(IntRect(0, 0, 320, 240), graphics_->GetViewport());
    // A resize notification logs its own DEBUG line and not the INFO line of SetMode(), although
    // both send ScreenMode.
    EXPECT_EQ(std::vector<std::string>{"DEBUG: Window was resized to 320x240"}, recorder_->lines_);
    EXPECT_EQ(std::vector<std::string>{"ScreenMode"}, recorder_->events_);
    // The ScreenMode event of a resize has no high DPI field, unlike the one SetMode() sends in
    // the first test. A handler has to check before reading it.
    EXPECT_FALSE(recorder_->lastData_.Contains(ScreenMode::P_HIGHDPI));

    // The size already matches: the frame does not re-mode.
    recorder_->Clear();
    ASSERT_TRUE(graphics_->BeginFrame());
    graphics_->EndFrame();
    EXPECT_EQ((std::vector<std::string>{"BeginRendering", "EndRendering"}), recorder_->events_);
    EXPECT_TRUE(recorder_->lines_.empty());

    // A size written into the record is taken up by the next frame.
    graphics_->GetWindow()->width_ = 200;
    graphics_->GetWindow()->height_ = 100;
    recorder_->Clear();
    ASSERT_TRUE(graphics_->BeginFrame());
    // The record's 200x100 differs from the device's 320x240, so the mode is set first and the
    // frame begins at the new size.
    EXPECT_EQ((std::vector<std::string>{"ScreenMode", "BeginRendering"}), recorder_->events_);
    EXPECT_EQ(1, Count("INFO: Set screen mode 200x100 windowed"));
    EXPECT_EQ(200, graphics_->GetWidth());
    // These are the states a frame starts with, so drawing code can rely on them after
    // BeginFrame().
    EXPECT_TRUE(graphics_->GetDepthWrite());
    EXPECT_EQ(CMP_LESSEQUAL, graphics_->GetDepthTest());
    EXPECT_EQ(CULL_CCW, graphics_->GetCullMode());
}

TEST_F(GraphicsFixture, DeviceLossAndResetReachEveryObjectInOrder)
{
    StartDevice();
    std::vector<std::string> journal;
    // Objects are told of loss, reset and release in the order they registered, so "a" comes
    // before "b" in the journals below.
    JournalObject a(graphics_, &journal, "a");
    JournalObject b(graphics_, &journal, "b");
    {
        // Its destructor runs at the closing brace and unregisters it. Two objects remain, and
        // "gone" appears in no later journal.
        JournalObject gone(graphics_, &journal, "gone");
    }
    EXPECT_EQ(2u, graphics_->GetNumGPUObjects());
    a.spawnOnReset_ = true;

    // The owner's context is kept; the device only forgets it.
    graphics_->Release(false, false);
    EXPECT_EQ((std::vector<std::string>{"a lost", "b lost"}), journal);
    EXPECT_EQ(0u, a.GetGPUObjectName());
    EXPECT_EQ(std::vector<std::string>{"DeviceLost"}, recorder_->events_);
    EXPECT_EQ(1, Count("INFO: OpenGL context lost"));
    EXPECT_TRUE(graphics_->IsDeviceLost());
    // Being lost and being uninitialised are separate states: the device still has its window but
    // cannot start a frame.
    EXPECT_TRUE(graphics_->IsInitialized());
    EXPECT_FALSE(graphics_->BeginFrame());

    // A mode with another size restores; the same size would return at once.
    journal.clear();
    recorder_->Clear();
    graphics_->GetWindow()->width_ = 320;
    graphics_->GetWindow()->height_ = 240;
    ASSERT_TRUE(graphics_->SetMode(320, 240));
    // The object made from inside the reset loop (under the recursive lock) is reset too.
    EXPECT_EQ((std::vector<std::string>{"a lost", "b lost", "a reset", "b reset", "a+ reset"}), journal);
    // The loss is announced again before the reset, although the device was already lost. A
    // handler of OnDeviceLost() or DeviceLost therefore has to bear two calls in a row.
    EXPECT_EQ((std::vector<std::string>{"DeviceLost", "DeviceReset", "ScreenMode"}), recorder_->events_);
    EXPECT_EQ(3u, graphics_->GetNumGPUObjects());
    EXPECT_FALSE(graphics_->IsDeviceLost());

    journal.clear();
    // Destroying "a+" first unregisters it, so Close() has only "a" and "b" left to release.
    a.spawned_.reset();
    graphics_->Close();
    // Closing calls Release() and not OnDeviceLost(). It also empties the registry while "a" and
    // "b" are still alive, so their destructors run later without being registered.
    EXPECT_EQ((std::vector<std::string>{"a release", "b release"}), journal);
    EXPECT_EQ(0u, graphics_->GetNumGPUObjects());
    EXPECT_EQ(0, Count("INFO: OpenGL context lost"));
}

TEST_F(GraphicsFixture, GPUObjectRegistry)
{
    std::vector<std::string> journal;
    std::unique_ptr<JournalObject> first(new JournalObject(graphics_, &journal, "first"));
    JournalObject second(graphics_, &journal, "second");
    JournalObject third(graphics_, &journal, "third");
    JournalObject stray(nullptr, &journal, "stray");
    EXPECT_EQ(nullptr, stray.GetGraphics());
    // Removing an object that was never registered has to leave the other three in place.
    graphics_->RemoveGPUObject(&stray);
    EXPECT_EQ(3u, graphics_->GetNumGPUObjects());
    first.reset();
    EXPECT_EQ(2u, graphics_->GetNumGPUObjects());

    // An object that outlives its device unregisters from nothing.
    std::unique_ptr<JournalObject> survivor(new JournalObject(graphics_, &journal, "survivor"));
    // Two references hold the device, the fixture's pointer and the context's subsystem entry.
    // Both have to go before GetGraphics() turns null for the objects still alive.
    graphics_.Reset();
    context_->RemoveSubsystem(Graphics::GetTypeStatic());
    EXPECT_EQ(nullptr, survivor->GetGraphics());
    survivor.reset();
}

TEST_F(GraphicsFixture, ScratchPool)
{
    // A request for 0 bytes gives null and adds no buffer, as the pool size of 2 below confirms.
    EXPECT_EQ(nullptr, graphics_->ReserveScratchBuffer(0));
    void* a = graphics_->ReserveScratchBuffer(100);
    void* b = graphics_->ReserveScratchBuffer(50);
    ASSERT_NE(a, b);
    EXPECT_EQ(2u, graphics_->GetScratchBuffers().Size());
    graphics_->FreeScratchBuffer(a);
    graphics_->FreeScratchBuffer(b);
    // 80 bytes fit the free buffer of 100 but not the one of 50, so "a" is lent again without a
    // log line.
    EXPECT_EQ(a, graphics_->ReserveScratchBuffer(80));
    // "a" is lent, so only the 50-byte buffer is free. It is too small and is enlarged in its
    // slot, which leaves the pool at two entries with 200 at index 1.
    void* c = graphics_->ReserveScratchBuffer(200);
    EXPECT_EQ(200u, graphics_->GetScratchBuffers()[1].size_);
    EXPECT_EQ((std::vector<std::string>{"DEBUG: Allocated scratch buffer with size 100",
                                        "DEBUG: Allocated scratch buffer with size 50",
                                        "DEBUG: Resized scratch buffer to size 200"}),
              recorder_->lines_);
    graphics_->FreeScratchBuffer(a);
    // The resized buffer must be returned through the new pointer: "b" was obtained before the
    // array was replaced.
    graphics_->FreeScratchBuffer(c);

    recorder_->Clear();
    graphics_->FreeScratchBuffer(nullptr);
    int notLent = 0;
    graphics_->FreeScratchBuffer(&notLent);
    ASSERT_EQ(1u, recorder_->lines_.size());
    char expected[64];
    // The cast to unsigned keeps the low 32 bits of the address, so on a 64-bit platform the
    // expected line shows only its lower half.
    snprintf(expected, sizeof expected, "WARNING: Reserved scratch buffer %08x not found", (unsigned)(size_t)&notLent);
    EXPECT_EQ(expected, recorder_->lines_[0]);

}

TEST_F(GraphicsFixture, ScratchBuffersShrinkAfterSmallerFrames)
{
    // Shrinking: only unreserved buffers of at least 1 MiB and more than twice the frame's largest request.
    const unsigned big = 2 * 1024 * 1024;
    // 900 KiB is 921600 bytes, which is under 1 MiB. Twice that is 1843200, less than the 2097152
    // of the big buffer, so a frame with this as its largest request makes the big one shrink.
    const unsigned medium = 900 * 1024;
    void* first = graphics_->ReserveScratchBuffer(big);
    void* second = graphics_->ReserveScratchBuffer(medium);
    graphics_->FreeScratchBuffer(first);
    graphics_->FreeScratchBuffer(second);
    // The largest request so far was 2 MiB itself, and the buffer is not more than twice that, so
    // it stays. The cleanup also forgets this maximum, or the next one would not shrink anything.
    graphics_->CleanupScratchBuffers();
    ASSERT_EQ(2u, graphics_->GetScratchBuffers().Size());
    EXPECT_EQ(big, graphics_->GetScratchBuffers()[0].size_);

    // A frame whose largest request is 0.9 MiB: both buffers lent, then the 2 MiB one shrinks, the other stays.
    first = graphics_->ReserveScratchBuffer(medium);
    // Asked for while the first buffer is still lent, so that both entries of the pool are used in
    // this frame.
    second = graphics_->ReserveScratchBuffer(medium);
    graphics_->FreeScratchBuffer(first);
    graphics_->FreeScratchBuffer(second);
    graphics_->CleanupScratchBuffers();
    EXPECT_EQ(medium, graphics_->GetScratchBuffers()[0].size_);
    EXPECT_EQ(medium, graphics_->GetScratchBuffers()[1].size_);
    // Below 1 MiB nothing shrinks, even after a frame without requests.
    graphics_->CleanupScratchBuffers();
    EXPECT_EQ(medium, graphics_->GetScratchBuffers()[0].size_);
    EXPECT_NE(nullptr, graphics_->GetScratchBuffers()[0].data_.Get());
}

TEST_F(GraphicsFixture, LargeScratchBufferWithoutRequestsLosesItsArray)
{
    // Lent and returned at once, which leaves one free 2 MiB buffer in the pool.
    graphics_->FreeScratchBuffer(graphics_->ReserveScratchBuffer(2 * 1024 * 1024));
    graphics_->CleanupScratchBuffers();
    EXPECT_EQ(2u * 1024 * 1024, graphics_->GetScratchBuffers()[0].size_);
    // Nothing was requested since the previous cleanup, so the largest request is 0 and 2 MiB is
    // more than twice that. The entry stays in the pool with size 0 and no array.
    graphics_->CleanupScratchBuffers();
    EXPECT_EQ(0u, graphics_->GetScratchBuffers()[0].size_);
    EXPECT_EQ(nullptr, graphics_->GetScratchBuffers()[0].data_.Get());
}

TEST_F(GraphicsFixture, ScreenshotOfTheDefaultFramebuffer)
{
    StartDevice(64, 32);
    GLHost* host = SharedGLHost();
    // GL counts rows from the bottom, so this paints the lowest 8 of the 32 rows blue.
    host->ClearRect(0, 0, 64, 8, 0.0f, 0.0f, 1.0f, 1.0f);
    Image image(context_.Get());
    ASSERT_TRUE(graphics_->TakeScreenShot(image));
    // The image takes its size from the device's 64x32, not from the 640x480 surface behind it.
    ASSERT_EQ(64, image.GetWidth());
    ASSERT_EQ(32, image.GetHeight());
    ASSERT_EQ(3u, image.GetComponents());
    // The rows GL counts from the bottom are the image's last rows.
    const unsigned char* last = image.GetData() + (31 * 64) * 3;
    const unsigned char* first = image.GetData();
    EXPECT_EQ(255, last[2]);
    EXPECT_EQ(0, first[2]);
}

TEST(GraphicsDefsTest, FormatsAndDefinitions)
{
    // The flag is static and shared by every test in the program. The loop overwrites it, and
    // EXPECT_EQ does not leave the function, so the restore below is reached even after a
    // mismatch.
    bool saved = Graphics::gl3Support;
    struct
    {
        const char* name;
        bool gl3;
        unsigned format;
    } cases[] = {
        {" RGBA16F ", true, 0x881A}, {"", true, 0x1907}, {"nonsense", false, 0x1907}, {"depth", false, 0x1908},
        {"depth", true, 0x822E},     {"a", true, 0x8229}, {"a", false, 0x1906},       {"la", true, 0x822B},
        {"la", false, 0x190A},       {"l", false, 0x1909}, {"float", true, 0x822E},   {"d24s8", false, 0x88F0},
        {"HWDepth", true, 0x81A6},   {"rg16f", true, 0x822F}, {"rgba", false, 0x1908},
    };
    // Names are trimmed and matched without regard to case, as " RGBA16F " and "HWDepth" show. An
    // unknown name gives the same format as an empty one, and "depth", "a" and "la" depend on the
    // GL3 flag.
    for (const auto& c : cases)
    {
        Graphics::gl3Support = c.gl3;
        EXPECT_EQ(c.format, Graphics::GetFormat(String(c.name))) << c.name << " gl3 " << c.gl3;
    }
    Graphics::gl3Support = saved;

    EXPECT_EQ(TU_LIGHTRAMP, MAX_MATERIAL_TEXTURE_UNITS);
    EXPECT_EQ(TU_DIFFUSE, TU_ALBEDOBUFFER);
    EXPECT_EQ(0.33333334f, DOT_SCALE.x_);
    EXPECT_EQ(StringHash("FrameAspectRatio"), PSP_FRAMEASPECTRATIO);
    EXPECT_EQ(StringHash("LightMatricesPS"), PSP_LIGHTMATRICES);
    // Bytes per legacy vertex element, in table order. There must be an entry for each of the
    // MAX_LEGACY_VERTEX_ELEMENTS elements, or the loop reads past the end.
    unsigned sizes[] = {12, 12, 4, 8, 8, 12, 12, 16, 16, 4, 16, 16, 16, 4};
    for (unsigned i = 0; i < MAX_LEGACY_VERTEX_ELEMENTS; ++i)
        EXPECT_EQ(sizes[i], ELEMENT_TYPESIZES[LEGACY_VERTEXELEMENTS[i].type_]) << i;
    EXPECT_TRUE(LEGACY_VERTEXELEMENTS[10].perInstance_);
    EXPECT_EQ(6, LEGACY_VERTEXELEMENTS[12].index_);
}

TEST_F(GraphicsFixture, TextureUnitNamesAndCompressedFormats)
{
    EXPECT_EQ(TU_DIFFUSE, graphics_->GetTextureUnit("DiffCubeMap"));
    // Unit names are case-sensitive, and MAX_TEXTURE_UNITS is the answer for a name that is not
    // known.
    EXPECT_EQ(MAX_TEXTURE_UNITS, graphics_->GetTextureUnit("diffcubemap"));
    EXPECT_EQ(TU_ZONE, graphics_->GetTextureUnit("ZoneVolumeMap"));
    // Several names may lead to one unit, but the reverse lookup gives just one: "DiffCubeMap"
    // maps to TU_DIFFUSE, whose name comes back as "DiffMap".
    EXPECT_EQ("DiffMap", std::string(graphics_->GetTextureUnitName(TU_DIFFUSE).CString()));
    EXPECT_EQ("LightSpotMap", std::string(graphics_->GetTextureUnitName(TU_LIGHTSHAPE).CString()));
    EXPECT_TRUE(graphics_->GetTextureUnitName(TU_CUSTOM1).Empty());

    // Before a context nothing is supported; the GL3 path supports DXT.
    EXPECT_EQ(0u, graphics_->GetFormat(CF_DXT1));
    // Uncompressed RGBA needs no extension, so it has a format even before a context exists.
    EXPECT_EQ(unsigned(GL_RGBA), graphics_->GetFormat(CF_RGBA));
    StartDevice();
    EXPECT_EQ(0x83F1u, graphics_->GetFormat(CF_DXT1));
    EXPECT_EQ(0x83F3u, graphics_->GetFormat(CF_DXT5));
    EXPECT_EQ(0u, graphics_->GetFormat(CF_ETC1));
    EXPECT_EQ(0u, graphics_->GetFormat(CF_PVRTC_RGBA_4BPP));
    EXPECT_EQ(128u, Graphics::GetMaxBones());
}
