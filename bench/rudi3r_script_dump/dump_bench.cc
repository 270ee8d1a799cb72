// What the script API dump's row rules cost over walking the registry at all, same run:
// - ours: Script::DumpAPI(C_HEADER) over the script subsystem's whole registration;
// - anchor: a plain walk of the same registry (types, methods, properties, enumerations, functions, variables)
//   that sorts each list of names with std::sort and writes them to the log one row a write, padded to the same
//   number of bytes as the dump.
// Goal: 1.5x at most (ratio 0.67 or above): the transforms of the rows are the difference.
//
//   rudi3r_script_dump_bench [--rounds N] [--filter TEXT]
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/scripting/Script.h"

#include <angelscript.h>

#include "pairs.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

/// Counts the bytes the log writes.
class ByteCount : public Object
{
    RUDI3R_OBJECT(ByteCount, Object)

public:
    explicit ByteCount(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(ByteCount, HandleLogMessage));
    }
    size_t bytes_ = 0;

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        bytes_ += eventData[LogMessage::P_MESSAGE].GetString().Length();
    }
};

struct Bench
{
    Bench()
    {
        Thread::SetMainThread();
        context_ = new Context();
        Log* log = new Log(context_.Get());
        log->SetLevel(LOG_NONE);
        log->SetQuiet(true);
        context_->RegisterSubsystem(log);
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        counter_ = new ByteCount(context_.Get());
        script_->DumpAPI(C_HEADER);
        dumpBytes_ = counter_->bytes_;
    }

    void WriteSorted(std::vector<std::string>& rows, size_t& written)
    {
        std::sort(rows.begin(), rows.end());
        for (const std::string& row : rows)
        {
            Log::WriteRaw(String(row.c_str(), (unsigned)row.size()) + ";\n", false);
            written += row.size() + 2;
        }
    }

    void PlainWalk()
    {
        asIScriptEngine* engine = script_->GetScriptEngine();
        size_t written = 0;
        std::vector<std::string> types;
        for (asUINT i = 0; i < engine->GetObjectTypeCount(); ++i)
            types.push_back(engine->GetObjectTypeByIndex(i)->GetName());
        std::sort(types.begin(), types.end());
        for (const std::string& name : types)
        {
            asITypeInfo* type = engine->GetTypeInfoByName(name.c_str());
            std::vector<std::string> members;
            for (asUINT i = 0; i < type->GetMethodCount(); ++i)
                members.push_back(type->GetMethodByIndex(i, true)->GetDeclaration(true, false, false));
            for (asUINT i = 0; i < type->GetPropertyCount(); ++i)
                members.push_back(type->GetPropertyDeclaration(i, false));
            WriteSorted(members, written);
        }
        std::vector<std::string> rows;
        for (asUINT i = 0; i < engine->GetEnumCount(); ++i)
        {
            asITypeInfo* type = engine->GetEnumByIndex(i);
            for (asUINT j = 0; j < type->GetEnumValueCount(); ++j)
                rows.push_back(type->GetEnumValueByIndex(j, nullptr));
        }
        for (asUINT i = 0; i < engine->GetGlobalFunctionCount(); ++i)
            rows.push_back(engine->GetGlobalFunctionByIndex(i)->GetDeclaration(true, false, false));
        for (asUINT i = 0; i < engine->GetGlobalPropertyCount(); ++i)
        {
            const char* name = nullptr;
            int typeId = 0;
            engine->GetGlobalPropertyByIndex(i, &name, nullptr, &typeId);
            rows.push_back(std::string(engine->GetTypeDeclaration(typeId, false)) + " " + name);
        }
        WriteSorted(rows, written);
        if (written < dumpBytes_)
            Log::WriteRaw(String(' ', (unsigned)(dumpBytes_ - written)), false);
    }

    SharedPtr<Context> context_;
    Script* script_;
    SharedPtr<ByteCount> counter_;
    size_t dumpBytes_ = 0;
};

Bench& Shared()
{
    static Bench bench;
    return bench;
}

}

int main(int argc, char** argv)
{
    using bench_pairs::BenchPair;
    bench_pairs::PairList pairs = {
        {"c_header", [] {
             printf("dump: %zu bytes\n", Shared().dumpBytes_);
             return BenchPair{"C_HEADER dump", 1, [] { Shared().script_->DumpAPI(C_HEADER); },
                              [] { Shared().PlainWalk(); }, "sorted walk writing as many bytes"};
         }},
    };
    return bench_pairs::RunPairs(argc, argv, pairs);
}
