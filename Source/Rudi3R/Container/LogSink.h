#pragma once

namespace Rudi3R
{

/// Engine log levels.
enum LogLevel
{
    LOG_RAW = -1,
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_WARNING = 2,
    LOG_ERROR = 3,
    LOG_NONE = 4,
};

/// Receives the messages that the containers and strings log. The engine's Log subsystem installs itself here;
/// until then messages go to standard error as "LEVEL: message".
using LogMessageHandler = void (*)(int level, const char* message);

/// Installs a handler (null restores the standard-error default) and returns the previous one.
LogMessageHandler SetLogMessageHandler(LogMessageHandler handler);
/// Passes a message to the installed handler.
void WriteLogMessage(int level, const char* message);

}
