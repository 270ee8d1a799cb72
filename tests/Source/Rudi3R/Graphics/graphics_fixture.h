#pragma once

// A context with a log at DEBUG level, a graphics device and a recorder of the device's events and of every log
// line, for the graphics tests. The GL context (EGL surfaceless pbuffer, 640 x 480, no X server) is made once per
// test program and stays current on the main thread.

#include "gl_host.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/GraphicsEvents.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class GraphicsRecorder : public Rudi3R::Object
{
    RUDI3R_OBJECT(GraphicsRecorder, Rudi3R::Object)

public:
    explicit GraphicsRecorder(Rudi3R::Context* context) : Object(context)
    {
        using namespace Rudi3R;
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(GraphicsRecorder, HandleLog));
        for (StringHash type : {E_SCREENMODE, E_WINDOWPOS, E_DEVICELOST, E_DEVICERESET, E_BEGINRENDERING,
                                E_ENDRENDERING})
            SubscribeToEvent(type, RUDI3R_HANDLER(GraphicsRecorder, HandleEvent));
    }
    void HandleLog(Rudi3R::StringHash, Rudi3R::VariantMap& eventData)
    {
        lines_.push_back(eventData[Rudi3R::LogMessage::P_MESSAGE].GetString().CString());
    }
    void HandleEvent(Rudi3R::StringHash type, Rudi3R::VariantMap& eventData)
    {
        events_.push_back(Rudi3R::EventNameRegistrar::GetEventName(type).CString());
        lastData_ = eventData;
    }
    void Clear()
    {
        lines_.clear();
        events_.clear();
        lastData_.Clear();
    }

    std::vector<std::string> lines_;
    std::vector<std::string> events_;
    Rudi3R::VariantMap lastData_;
};

/// The one GL context of the test program; null (with the reason printed) when it cannot be made.
inline GLHost* SharedGLHost()
{
    static GLHost* host = nullptr;
    static bool tried = false;
    if (!tried)
    {
        tried = true;
        GLHostOptions options;
        options.egl = true;
        host = new GLHost();
        if (!host->Create(options))
        {
            fprintf(stderr, "no GL context: %s\n", host->Error().c_str());
            delete host;
            host = nullptr;
        }
    }
    return host;
}

/// One rectangle upload a texture must refuse, with the single line it logs.
struct RectangleRefusal
{
    unsigned level;
    int x, y, w, h;
    const void* data;
    const char* message;
};

class GraphicsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        using namespace Rudi3R;
        Thread::SetMainThread();
        context_ = new Context();
        log_ = new Log(context_.Get());
        context_->RegisterSubsystem(log_);
        log_->SetLevel(LOG_DEBUG);
        log_->SetTimeStamp(false);
        log_->SetQuiet(true);
        graphics_ = new Graphics(context_.Get());
        context_->RegisterSubsystem(graphics_);
        recorder_ = new GraphicsRecorder(context_.Get());
    }
    void TearDown() override
    {
        recorder_.Reset();
        graphics_.Reset();
        log_.Reset();
        context_.Reset();
    }

    /// The mask renderer's start: external window, SetMode(0, 0), then the frame size written into the record.
    void StartDevice(int width = 640, int height = 480)
    {
        ASSERT_NE(nullptr, SharedGLHost());
        graphics_->SetExternalWindow((void*)1);
        ASSERT_TRUE(graphics_->SetMode(0, 0));
        graphics_->GetWindow()->width_ = width;
        graphics_->GetWindow()->height_ = height;
        ASSERT_TRUE(graphics_->SetMode(width, height));
        recorder_->Clear();
    }

    int Count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : recorder_->lines_)
            n += l == line;
        return n;
    }

    Rudi3R::SharedPtr<Rudi3R::Context> context_;
    Rudi3R::SharedPtr<Rudi3R::Log> log_;
    Rudi3R::SharedPtr<Rudi3R::Graphics> graphics_;
    Rudi3R::SharedPtr<GraphicsRecorder> recorder_;
};
