/*
 * Installs a handler that collects log lines and puts the earlier one back on destruction. The
 * handler receives no object pointer, so the lines live in one static vector that every LogCapture
 * shares, and constructing another empties it for all.
 */
#pragma once

#include "Rudi3R/Container/LogSink.h"

#include <string>
#include <vector>

/// Collects the engine's warnings and errors as "WARNING: text" and "ERROR: text" while it exists.
struct LogCapture
{
    LogCapture()
    {
        Lines().clear();
        previous_ = Rudi3R::SetLogMessageHandler(Capture);
    }
    ~LogCapture() { Rudi3R::SetLogMessageHandler(previous_); }

    const std::vector<std::string>& lines() const { return Lines(); }
    void clear() { Lines().clear(); }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Capture(int level, const char* message)
    {
        if (level >= Rudi3R::LOG_WARNING)
            Lines().push_back(std::string(level == Rudi3R::LOG_WARNING ? "WARNING: " : "ERROR: ") + message);
    }

    Rudi3R::LogMessageHandler previous_;
};
