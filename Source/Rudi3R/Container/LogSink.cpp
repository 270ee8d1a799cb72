/*
 * Sends each message through one process-wide handler pointer, which is never null because the
 * standard-error writer stands in whenever no other is set.
 */
#include "Rudi3R/Container/LogSink.h"

#include <cstdio>

namespace Rudi3R
{

namespace
{

const char* const levelPrefixes[] = {"DEBUG", "INFO", "WARNING", "ERROR"};

void WriteToStandardError(int level, const char* message)
{
    // Levels outside the table, such as LOG_RAW (-1) and LOG_NONE (4), print as INFO.
    const char* prefix = level >= LOG_DEBUG && level <= LOG_ERROR ? levelPrefixes[level] : "INFO";
    fprintf(stderr, "%s: %s\n", prefix, message ? message : "");
}

LogMessageHandler currentHandler = WriteToStandardError;

}

LogMessageHandler SetLogMessageHandler(LogMessageHandler handler)
{
    LogMessageHandler previous = currentHandler;
    currentHandler = handler ? handler : WriteToStandardError;
    return previous;
}

void WriteLogMessage(int level, const char* message)
{
    currentHandler(level, message);
}

}
