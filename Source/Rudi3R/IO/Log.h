#pragma once

#include "Rudi3R/Container/List.h"
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Mutex.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Core/StringUtils.h"

namespace Rudi3R
{

class File;

/// "LogMessage": sent by the log after every message it writes, with the full line and its level.
RUDI3R_EVENT(E_LOGMESSAGE, LogMessage)
{
    RUDI3R_PARAM(P_MESSAGE, Message);
    RUDI3R_PARAM(P_LEVEL, Level);
}

/// A message written on another thread, kept until the main thread's end of frame.
struct StoredLogMessage
{
    StoredLogMessage() : level_(0), error_(false) {}
    StoredLogMessage(const String& message, int level, bool error) : message_(message), level_(level), error_(error) {}

    String message_;
    /// LOG_RAW for raw text.
    int level_;
    /// For raw text: standard error instead of standard output.
    bool error_;
};

/// The engine's log subsystem: one per process at a time (the static entry points find it through a global), so
/// every engine class can report without holding it. A message goes to the console (errors to standard error), to
/// the log file when one is open (CR LF line ends, flushed per line) and out as "LogMessage". Owned by its context
/// as a subsystem. Console, file, event and last message belong to the engine's main thread; other threads may call
/// Write and WriteRaw, whose messages wait in a mutex-guarded queue until the main thread's "EndFrame". While it
/// exists it also receives what the containers and strings report (their sink otherwise prints to standard error).
class Log : public Object
{
    RUDI3R_OBJECT(Log, Object)

public:
    explicit Log(Context* context);
    ~Log() override;

    /// Opens (creates or truncates) the log file; the name already open keeps its file untouched.
    void Open(const String& fileName);
    void Close();
    /// 0 (LOG_DEBUG) to 4 (LOG_NONE); anything else is reported and ignored.
    void SetLevel(int level);
    void SetTimeStamp(bool enable) { timeStamp_ = enable; }
    /// Quiet: only errors reach the console.
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    int GetLevel() const { return level_; }
    bool GetTimeStamp() const { return timeStamp_; }
    bool IsQuiet() const { return quiet_; }
    /// The text of the last message written on the main thread, without time stamp or prefix.
    String GetLastMessage() const { return lastMessage_; }
    /// The open log file, or null.
    File* GetFile() const { return logFile_.Get(); }

    /// Writes a message at a level (LOG_RAW hands it to WriteRaw; other levels outside 0..3 are ignored).
    static void Write(int level, const String& message);
    /// Writes text as it is, whatever the level.
    static void WriteRaw(const String& message, bool error = false);

private:
    /// Off the main thread: keeps the message for the main thread's end of frame (dropped without a log) and
    /// returns true.
    static bool QueueOffMainThread(Log* log, const StoredLogMessage& message);
    /// Writes the messages other threads queued.
    void HandleEndFrame(StringHash eventType, VariantMap& eventData);

    Mutex logMutex_;
    List<StoredLogMessage> threadMessages_;
    SharedPtr<File> logFile_;
    String lastMessage_;
    int level_;
    bool timeStamp_;
    /// Set while "LogMessage" is being sent: what its handlers log is dropped.
    bool inWrite_;
    bool quiet_;
    /// The container sink that was installed before this log.
    LogMessageHandler previousHandler_;
};

}

#define RUDI3R_LOGDEBUG(message) Rudi3R::Log::Write(Rudi3R::LOG_DEBUG, message)
#define RUDI3R_LOGINFO(message) Rudi3R::Log::Write(Rudi3R::LOG_INFO, message)
#define RUDI3R_LOGWARNING(message) Rudi3R::Log::Write(Rudi3R::LOG_WARNING, message)
#define RUDI3R_LOGERROR(message) Rudi3R::Log::Write(Rudi3R::LOG_ERROR, message)
#define RUDI3R_LOGDEBUGF(format, ...) Rudi3R::Log::Write(Rudi3R::LOG_DEBUG, Rudi3R::ToString(format, ##__VA_ARGS__))
#define RUDI3R_LOGINFOF(format, ...) Rudi3R::Log::Write(Rudi3R::LOG_INFO, Rudi3R::ToString(format, ##__VA_ARGS__))
#define RUDI3R_LOGWARNINGF(format, ...) Rudi3R::Log::Write(Rudi3R::LOG_WARNING, Rudi3R::ToString(format, ##__VA_ARGS__))
#define RUDI3R_LOGERRORF(format, ...) Rudi3R::Log::Write(Rudi3R::LOG_ERROR, Rudi3R::ToString(format, ##__VA_ARGS__))
