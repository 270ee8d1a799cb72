/*
 * Runs script functions and turns their outcomes, along with the engine's messages, into plain
 * records and JSON text. CallAll prepares and executes each matching function on one shared
 * context, and ReadCallResult copies the state, exception or result out of that context before it
 * is unprepared. The records then no longer depend on the context, so CallResultsJson can print
 * them later. Messages take a separate path: the callback stores them in a MessageLog, and
 * MessagesJson prints a list of them.
 */
#include "runner.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace script_runner
{

namespace
{

const char* MessageTypeName(asEMsgType type)
{
    switch (type)
    {
    case asMSGTYPE_ERROR: return "error";
    case asMSGTYPE_WARNING: return "warning";
    default: return "information";
    }
}

}

// param must be the MessageLog itself, as it is cast back unchecked. The registering flag at the
// time of the message decides which list it joins, so it has to be switched around the
// registration phase. A null section or text is stored as an empty string.
void MessageLog::Callback(const asSMessageInfo* msg, void* param)
{
    MessageLog* log = static_cast<MessageLog*>(param);
    Message message{msg->section ? msg->section : "", msg->row, msg->col, msg->type, msg->message ? msg->message : ""};
    (log->registering ? log->registration : log->compile).push_back(message);
    // Prints, for example, "test.as:12,5 text"; the message type is left out here and appears only
    // in the JSON.
    if (log->echo)
        fprintf(stderr, "%s:%d,%d %s\n", message.section.c_str(), message.row, message.col, message.text.c_str());
}

std::string MessagesJson(const std::vector<MessageLog::Message>& messages)
{
    std::string out = "[";
    for (size_t i = 0; i < messages.size(); ++i)
    {
        const MessageLog::Message& m = messages[i];
        out += i ? "," : "";
        out += "{\"section\":" + JsonString(m.section) + ",\"row\":" + std::to_string(m.row) + ",\"col\":"
            + std::to_string(m.col) + ",\"type\":" + JsonString(MessageTypeName(m.type)) + ",\"text\":"
            + JsonString(m.text) + "}";
    }
    return out + "]";
}

const char* StateName(asEContextState state)
{
    switch (state)
    {
    case asEXECUTION_FINISHED: return "finished";
    case asEXECUTION_SUSPENDED: return "suspended";
    case asEXECUTION_ABORTED: return "aborted";
    case asEXECUTION_EXCEPTION: return "exception";
    case asEXECUTION_PREPARED: return "prepared";
    case asEXECUTION_UNINITIALIZED: return "uninitialized";
    case asEXECUTION_ACTIVE: return "active";
    case asEXECUTION_ERROR: return "error";
    }
    // Reached for a state value that the switch does not list.
    return "unknown";
}

// Call this after Execute and before Unprepare, while ctx still holds the outcome. resultJson
// stays empty for a void function and for any state but finished.
CallResult ReadCallResult(asIScriptContext* ctx, asIScriptFunction* func)
{
    CallResult result;
    result.declaration = func->GetDeclaration(true, false, false);
    asIScriptEngine* engine = ctx->GetEngine();
    result.state = ctx->GetState();
    if (result.state == asEXECUTION_EXCEPTION)
    {
        result.exception = ctx->GetExceptionString() ? ctx->GetExceptionString() : "";
        if (asIScriptFunction* where = ctx->GetExceptionFunction())
            result.exceptionFunction = where->GetDeclaration(true, false, false);
        result.exceptionLine = ctx->GetExceptionLineNumber();
    }
    else if (result.state == asEXECUTION_FINISHED)
    {
        asDWORD flags = 0;
        int typeId = func->GetReturnTypeId(&flags);
        if (typeId != asTYPEID_VOID)
        {
            // Tested before the handle case: the return address already points at the slot that
            // holds the value, which is what ValueJson expects for handles as well.
            if (flags & asTM_INOUTREF)
            {
                // A reference result: the address of what it refers to.
                result.resultJson = ValueJson(engine, ctx->GetReturnAddress(), typeId);
            }
            else if (typeId & asTYPEID_OBJHANDLE)
            {
                // GetReturnObject gives the object a handle refers to, but ValueJson wants the
                // address of a slot with the handle in it, so the local variable serves as that
                // slot. A null handle prints as null.
                void* obj = ctx->GetReturnObject();
                result.resultJson = ValueJson(engine, &obj, typeId);
            }
            else if (typeId & asTYPEID_MASK_OBJECT)
                result.resultJson = ValueJson(engine, ctx->GetReturnObject(), typeId);
            else
                result.resultJson = ValueJson(engine, ctx->GetAddressOfReturnValue(), typeId);
        }
    }
    return result;
}

std::string CallResultsJson(const std::vector<CallResult>& calls)
{
    std::string out = "[";
    for (size_t i = 0; i < calls.size(); ++i)
    {
        const CallResult& c = calls[i];
        out += i ? "," : "";
        out += "{\"decl\":" + JsonString(c.declaration) + ",\"state\":" + JsonString(StateName(c.state));
        if (c.state == asEXECUTION_EXCEPTION)
            out += ",\"exception\":" + JsonString(c.exception) + ",\"function\":" + JsonString(c.exceptionFunction)
                + ",\"line\":" + std::to_string(c.exceptionLine);
        // Empty can only mean that there was no result, since even an empty script string is
        // stored as two quote characters.
        if (!c.resultJson.empty())
            out += ",\"result\":" + c.resultJson;
        out += "}";
    }
    return out + "]";
}

// Calls the functions in module order and skips those with parameters, as there are no arguments
// to give them. An empty prefix matches every name. A failing call is recorded and the next one
// still runs.
std::vector<CallResult> CallAll(asIScriptModule* module, asIScriptContext* ctx, const std::string& prefix)
{
    std::vector<CallResult> results;
    for (asUINT i = 0; i < module->GetFunctionCount(); ++i)
    {
        asIScriptFunction* func = module->GetFunctionByIndex(i);
        if (strncmp(func->GetName(), prefix.c_str(), prefix.size()) != 0 || func->GetParamCount() != 0)
            continue;
        CallResult result;
        result.declaration = func->GetDeclaration(true, false, false);
        if (ctx->Prepare(func) < 0)
        {
            result.state = asEXECUTION_ERROR;
            results.push_back(result);
            continue;
        }
        // The return code is not needed, because ReadCallResult takes the state from the context.
        ctx->Execute();
        result = ReadCallResult(ctx, func);
        // Comes after the result is read, since unpreparing lets go of the returned value; the
        // record keeps only text.
        ctx->Unprepare();
        results.push_back(result);
    }
    return results;
}

// Binary mode keeps the bytes as they are, line ends included. If the file does not open, text is
// left unchanged; an empty file succeeds with empty text.
bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

}
