#pragma once

// Collects the engine log's ERROR lines ("ERROR: text", with the log's time stamps off) while it exists.

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/IO/Log.h"

#include <string>
#include <vector>

class ErrorLines : public Rudi3R::Object
{
    RUDI3R_OBJECT(ErrorLines, Rudi3R::Object)

public:
    explicit ErrorLines(Rudi3R::Context* context) : Rudi3R::Object(context)
    {
        SubscribeToEvent(Rudi3R::E_LOGMESSAGE, RUDI3R_HANDLER(ErrorLines, HandleLog));
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    void HandleLog(Rudi3R::StringHash, Rudi3R::VariantMap& eventData)
    {
        using namespace Rudi3R;
        if (eventData[LogMessage::P_LEVEL].GetInt() == LOG_ERROR)
            lines_.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }

    std::vector<std::string> lines_;
};

/// Registers a quiet log without time stamps on the context (kept in log) and returns its error lines.
inline Rudi3R::SharedPtr<ErrorLines> StartQuietLog(Rudi3R::Context* context, Rudi3R::SharedPtr<Rudi3R::Log>& log)
{
    log = new Rudi3R::Log(context);
    context->RegisterSubsystem(log);
    log->SetQuiet(true);
    log->SetTimeStamp(false);
    return Rudi3R::SharedPtr<ErrorLines>(new ErrorLines(context));
}
