/*
 * Formats messages and sends each to the console, the open log file and a "LogMessage" event, in
 * that order. The static writers find the current log through an atomic pointer, which the
 * constructor sets and the destructor clears. Calls from other threads end in a mutex-guarded
 * queue, and HandleEndFrame passes those records through the same writers on the main thread.
 */
#include "Rudi3R/IO/Log.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/ProcessUtils.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/File.h"

#include <atomic>
#include <cstdio>

namespace Rudi3R
{

RUDI3R_EVENT(E_ENDFRAME, EndFrame) {}

namespace
{

// Indexed by level, so the order must follow levels 0 to 3; Write turns other values away before
// it indexes.
const char* logLevelPrefixes[] = {"DEBUG", "INFO", "WARNING", "ERROR", nullptr};

// Read by any thread that writes a message; set and cleared on the main thread.
std::atomic<Log*> logInstance{nullptr};
std::atomic<bool> threadErrorDisplayed{false};

// What the containers and strings report reaches the log while one exists.
void WriteFromSink(int level, const char* message)
{
    Log::Write(level, String(message));
}

}

Log::Log(Context* context)
    : Object(context), level_(LOG_INFO), timeStamp_(true), inWrite_(false), quiet_(false), previousHandler_(nullptr)
{
    logInstance.store(this);
    previousHandler_ = SetLogMessageHandler(WriteFromSink);
    SubscribeToEvent(E_ENDFRAME, RUDI3R_HANDLER(Log, HandleEndFrame));
}

Log::~Log()
{
    logInstance.store(nullptr);
    // If the handler found at construction was already WriteFromSink, null is installed instead,
    // so the sink does not keep forwarding here after this log is gone.
    SetLogMessageHandler(previousHandler_ == WriteFromSink ? nullptr : previousHandler_);
}

void Log::Open(const String& fileName)
{
    if (fileName.Empty())
        return;
    if (logFile_ && logFile_->IsOpen())
    {
        if (logFile_->GetName() == fileName)
            return;
        Close();
    }

    logFile_ = new File(context_);
    if (logFile_->Open(fileName, FILE_WRITE))
        Write(LOG_INFO, "Opened log file " + fileName);
    else
    {
        // Dropped before the error is reported, so Write does not try to put that line into a file
        // that failed to open.
        logFile_.Reset();
        Write(LOG_ERROR, "Failed to create log file " + fileName);
    }
}

void Log::Close()
{
    if (logFile_ && logFile_->IsOpen())
    {
        logFile_->Close();
        logFile_.Reset();
    }
}

void Log::SetLevel(int level)
{
    // The cast lets one comparison catch both ends: -1 becomes 4294967295, which is above 4.
    if ((unsigned)level > (unsigned)LOG_NONE)
    {
        Write(LOG_ERROR, ToString("Attempted to set erroneous log level %d", level));
        return;
    }
    level_ = level;
}

void Log::Write(int level, const String& message)
{
    if (level == LOG_RAW)
    {
        WriteRaw(message, false);
        return;
    }
    if (level < LOG_DEBUG || level >= LOG_NONE)
        return;

    Log* log = logInstance.load();
    // Comes before the level test, so a queued message is filtered by the level in force when it
    // is replayed, and its time stamp shows the replay time.
    if (QueueOffMainThread(log, StoredLogMessage(message, level, false)))
        return;
    if (!log || log->level_ > level || log->inWrite_)
        return;

    String formattedMessage = logLevelPrefixes[level];
    formattedMessage += ": " + message;
    log->lastMessage_ = message;
    if (log->timeStamp_)
        formattedMessage = "[" + Time::GetTimeStamp() + "] " + formattedMessage;

    if (!log->quiet_)
        PrintLine(formattedMessage, level == LOG_ERROR);
    else if (level == LOG_ERROR)
        PrintLine(formattedMessage, true);

    if (log->logFile_)
    {
        log->logFile_->WriteLine(formattedMessage);
        log->logFile_->Flush();
    }

    // A handler of this event may log in turn; while the flag is set both writers return early on
    // the main thread, which prevents endless recursion.
    log->inWrite_ = true;
    VariantMap& eventData = log->GetEventDataMap();
    eventData[LogMessage::P_MESSAGE] = formattedMessage;
    eventData[LogMessage::P_LEVEL] = level;
    log->SendEvent(E_LOGMESSAGE, eventData);
    log->inWrite_ = false;
}

void Log::WriteRaw(const String& message, bool error)
{
    Log* log = logInstance.load();
    if (QueueOffMainThread(log, StoredLogMessage(message, LOG_RAW, error)))
        return;
    if (!log || log->inWrite_)
        return;

    log->lastMessage_ = message;
    if (!log->quiet_ || error)
    {
        FILE* out = error ? stderr : stdout;
        fwrite(message.CString(), 1, message.Length(), out);
        fflush(out);
    }

    if (log->logFile_)
    {
        log->logFile_->Write(message.CString(), message.Length());
        log->logFile_->Flush();
    }

    log->inWrite_ = true;
    VariantMap& eventData = log->GetEventDataMap();
    eventData[LogMessage::P_MESSAGE] = message;
    // Raw text carries no level of its own, so listeners get one derived from the error flag.
    eventData[LogMessage::P_LEVEL] = error ? LOG_ERROR : LOG_INFO;
    log->SendEvent(E_LOGMESSAGE, eventData);
    log->inWrite_ = false;
}

bool Log::QueueOffMainThread(Log* log, const StoredLogMessage& message)
{
    if (Thread::IsMainThread())
        return false;
    if (log)
    {
        MutexLock lock(log->logMutex_);
        log->threadMessages_.Push(message);
    }
    return true;
}

void Log::HandleEndFrame(StringHash eventType, VariantMap& eventData)
{
    if (!Thread::IsMainThread())
    {
        // The exchange returns the old value, so the notice is printed once. It goes straight to
        // standard error because Write would just queue it on this thread.
        if (!threadErrorDisplayed.exchange(true))
            fputs("Thread::mainThreadID is not setup correctly! Threaded log handling disabled\n", stderr);
        return;
    }

    // Held for the whole drain, so other threads wait to add messages. The writers called below do
    // not lock it again, since QueueOffMainThread returns first on the main thread.
    MutexLock lock(logMutex_);
    while (!threadMessages_.Empty())
    {
        // A copy: writing may queue nothing here (this is the main thread), but the record goes before it is used.
        StoredLogMessage stored = threadMessages_.Front();
        threadMessages_.PopFront();
        if (stored.level_ == LOG_RAW)
            WriteRaw(stored.message_, stored.error_);
        else
            Write(stored.level_, stored.message_);
    }
}

}
