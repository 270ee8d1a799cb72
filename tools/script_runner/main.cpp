// script_runner: runs script files against the script engine and reports each call.

#include "runner.h"

#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Math/Random.h"

#include <cstdlib>
#include <cstring>
#include <new>

using namespace script_runner;

namespace
{

// The one list of options: PrintUsage, FindOption and RunArguments all work from it, so a new
// option needs only a row here. A null value name makes a flag, a name in brackets a value that
// may be left out, any other name a required value. Only flags and bracketed rows can get a null
// value in their function, so the others use it unchecked.
const OptionRow OPTIONS[] = {
    {"--help", nullptr, "print this help", [](RunnerOptions& o, const char*) { o.help = true; }},
    {"--batch", "CASES OUT_DIR",
        "first and alone: run each line of CASES (a case's arguments, tab-separated) as a run of its own, its "
        "output in OUT_DIR/N.out and N.err and its exit status in N.status (N from 0)",
        [](RunnerOptions& o, const char*) { o.batchMisplaced = true; }},
    {"--bare", nullptr, "an engine with only the script containers (arrays, strings, dictionaries)",
        [](RunnerOptions& o, const char*) { o.bare = true; }},
    {"--file", "NAME", "the script file to build", [](RunnerOptions& o, const char* v) { o.file = v; }},
    {"--call-all", "PREFIX", "call every global function whose name starts with PREFIX, each on its own",
        [](RunnerOptions& o, const char* v) { o.callAllPrefix = v; }},
    {"--json", nullptr, "print the messages, calls and globals as JSON",
        [](RunnerOptions& o, const char*) { o.json = true; }},
    {"--library-info", nullptr, "print the script library's version and build options",
        [](RunnerOptions& o, const char*) { o.libraryInfo = true; }},
    {"--registration-report", nullptr, "print the script API registration steps in order, each done or pending",
        [](RunnerOptions& o, const char*) { o.registrationReport = true; }},
    {"--registered", nullptr, "print as JSON every type, function, property and enumeration the script engine holds",
        [](RunnerOptions& o, const char*) { o.registered = true; }},
    {"--define", "FUNCTION", "add a script function to the module lines run in (repeatable)",
        [](RunnerOptions& o, const char* v) { o.defines.push_back(v); }},
    {"--line", "STATEMENTS", "run a line with the script subsystem (repeatable; exit 1 if one fails)",
        [](RunnerOptions& o, const char* v) { o.lines.push_back(v); }},
    {"--resource-dir", "DIR", "a folder for the resource cache",
        [](RunnerOptions& o, const char* v) { o.resourceDir = v; }},
    {"--allow-path", "DIR", "register a folder with the file system's access check (repeatable)",
        [](RunnerOptions& o, const char* v) { o.allowPaths.push_back(v); }},
    {"--scratch-dir", "DIR", "the folder scripts may change files in (registered too)",
        [](RunnerOptions& o, const char* v) { o.scratchDir = v; }},
    {"--budget-ms", "MS", "the watchdog's time budget for a run (0: off)",
        [](RunnerOptions& o, const char* v) { o.budgetMs = atoi(v); }},
    {"--memory-mib", "N", "a memory budget of N MiB for the whole run, as a mask has (0: none, the default)",
        [](RunnerOptions& o, const char* v) { o.memoryMiB = strtoull(v, nullptr, 10); }},
    {"--max-call-stack", "N", "the script call-stack limit (0: none)",
        [](RunnerOptions& o, const char* v) { o.maxCallStack = atoi(v); }},
    {"--call", "DECLARATION", "with --file: run a function of the script file (repeatable; exit 1 if one fails)",
        [](RunnerOptions& o, const char* v) { o.calls.push_back({v, {}}); }},
    {"--arg", "TYPE:VALUE", "an argument of the last --call: string, int, float, double, bool, none, object, voidptr",
        [](RunnerOptions& o, const char* v) {
            // This function has no way to stop the parse, so it leaves a mark that RunArguments
            // turns into an error once the loop is over.
            if (o.calls.empty())
                o.strayArgument = true;
            else
                o.calls.back().arguments.push_back(v);
        }},
    {"--save-bytecode", "PATH", "with --file: write the compiled script file's byte code to PATH",
        [](RunnerOptions& o, const char* v) { o.saveByteCode = v; }},
    {"--bytecode-folder", "DIR", "a folder script byte code may load from (repeatable; none by default)",
        [](RunnerOptions& o, const char* v) { o.byteCodeFolders.push_back(v); }},
    {"--list-sections", nullptr, "with --file --json: the script section of each module function, in order",
        [](RunnerOptions& o, const char*) { o.listSections = true; }},
    {"--max-nesting", "N", "the nesting limit of script-file calls",
        [](RunnerOptions& o, const char* v) { o.maxNesting = atoi(v); }},
    {"--create-object", "CLASS", "with --file: create a script object of the class (repeatable)",
        [](RunnerOptions& o, const char* v) { o.createObjects.push_back(v); }},
    {"--frames", "N", "send N frames after the lines (Update, PostUpdate, RenderUpdate, PostRenderUpdate)",
        [](RunnerOptions& o, const char* v) { o.frames = atoi(v); }},
    {"--timestep", "SECONDS", "the time step of each frame (default 1/30)",
        [](RunnerOptions& o, const char* v) { o.timeStep = strtod(v, nullptr); }},
    {"--timesteps", "S1,S2,...", "one time step per frame, in order (sets --frames to their number)",
        [](RunnerOptions& o, const char* v) {
            // A repeated --timesteps replaces the earlier list instead of adding to it.
            o.timeSteps.clear();
            for (const char* p = v; *p;)
            {
                char* end = nullptr;
                o.timeSteps.push_back(strtod(p, &end));
                // For "0.1,0.2" strtod stops at the comma, p moves just past it, and the second
                // round ends at the terminator with two steps stored. An empty entry, as in
                // "0.1,,0.2", is stored as 0, while a comma at the very end adds nothing.
                p = *end == ',' ? end + 1 : end;
                // Without a comma p now equals end, so text left over here is not a separator.
                // Stopping keeps the loop from standing still: "0.1x" stores 0.1 and ends at the
                // x, and "abc" stores a single 0.
                if (end == p && *p)
                    break;
            }
            // Options apply in command-line order, so a --frames given later replaces this count.
            o.frames = (int)o.timeSteps.size();
        }},
    {"--seed", "N", "seed the engine's random generator before anything runs (particle emission draws from it)",
        [](RunnerOptions&, const char* v) { Rudi3R::SetRandomSeed((unsigned)strtoul(v, nullptr, 10)); }},
    {"--viewport-from-setup", nullptr,
        "with --file and a graphics device: the viewport the script's \"Viewport@ Setup()\" returns is drawn by the frames",
        [](RunnerOptions& o, const char*) { o.viewportFromSetup = true; }},
    {"--png", "OUT", "with a graphics device: write the last frame drawn as a PNG",
        [](RunnerOptions& o, const char* v) { o.png = v; }},
    {"--send-event", "NAME", "send an event after the lines; key=type:value arguments follow, then print them",
        [](RunnerOptions& o, const char* v) { o.eventName = v; }},
    {"--graphics", "[glx|egl]", "a graphics device and renderer on an off-screen GL context (glx: on DISPLAY, the default)",
        [](RunnerOptions& o, const char* v) { o.graphics = v ? v : "glx"; }},
    {"--categories", nullptr, "print \"categories \" and the context's object categories as JSON, in its own order",
        [](RunnerOptions& o, const char*) { o.listCategories = true; }},
    {"--scene", "[FILE]",
        "update a scene of --node-script instances for --frames frames; the scene FILE (.xml, .json, else binary) "
        "is loaded first and is the scripts' default scene, and --file's --call functions run before the frames",
        [](RunnerOptions& o, const char* v) {
            // The mode is set even when no file is named; v is null then and sceneFile keeps its
            // default.
            o.scene = true;
            if (v)
                o.sceneFile = v;
        }},
    {"--node-script", "FILE:CLASS", "with --scene: a node with a script instance of the class (repeatable)",
        [](RunnerOptions& o, const char* v) { o.nodeScripts.push_back(v); }},
    {"--disable-at", "FRAME", "with --scene: disable every instance before that frame's update",
        [](RunnerOptions& o, const char* v) { o.disableAt = atoi(v); }},
    {"--enable-at", "FRAME", "with --scene: enable every instance again before that frame's update",
        [](RunnerOptions& o, const char* v) { o.enableAt = atoi(v); }},
    {"--print-attributes", nullptr, "with --scene --json: every instance's attributes (name, type, mode, value)",
        [](RunnerOptions& o, const char*) { o.printAttributes = true; }},
    {"--save-scene", "PATH", "with --scene: save the scene after the frames (.xml, .json, else binary)",
        [](RunnerOptions& o, const char* v) { o.saveScene = v; }},
    {"--load-scene", "PATH", "with --scene: load the scene from PATH (.xml, .json, else binary) before the frames",
        [](RunnerOptions& o, const char* v) { o.loadScene = v; }},
    {"--dump-api", "MODE", "write the script API to standard output: DOXYGEN, C_HEADER (or the mode's number)",
        [](RunnerOptions& o, const char* v) { o.dumpMode = v; }},
    {"--source-tree", "DIR", "with --dump-api DOXYGEN: the tree whose Source/Rudi3R/ event headers are listed",
        [](RunnerOptions& o, const char* v) { o.sourceTree = v; }},
    {"--allowed-path", "DIR", "a folder the file system allows (repeatable; none allows every folder)",
        [](RunnerOptions& o, const char* v) { o.allowedPaths.push_back(v); }},
    {"--replace-file", "FRAME:NAME:PATH", "with --scene: before that frame, reload script file NAME from PATH (repeatable)",
        [](RunnerOptions& o, const char* v) { o.replaceFiles.push_back(v); }},
};

void PrintUsage(FILE* out)
{
    fprintf(out, "usage: script_runner");
    // A row without a value name picks the format with one %s. Its null valueName is still passed,
    // but printf ignores arguments beyond the format, so it is never read.
    for (const OptionRow& row : OPTIONS)
        fprintf(out, row.valueName ? " [%s %s]" : " [%s]", row.name, row.valueName);
    fprintf(out, "\n");
    for (const OptionRow& row : OPTIONS)
    {
        std::string left = row.name;
        if (row.valueName)
            left += std::string(" ") + row.valueName;
        // The width is a minimum: a longer left part is printed whole and pushes its help text to
        // the right.
        fprintf(out, "  %-20s %s\n", left.c_str(), row.help);
    }
}

// Matches the whole name, with no abbreviations and no "--name=value" form. Null means the word is
// not an option, and the caller decides whether it is an event argument or an error.
const OptionRow* FindOption(const char* name)
{
    for (const OptionRow& row : OPTIONS)
    {
        if (strcmp(row.name, name) == 0)
            return &row;
    }
    return nullptr;
}

// Declared ahead for RunArguments, which is defined before it.
int RunMode(const RunnerOptions& options);

/// One run of the runner: the options parsed, then the mode they ask for. Its value is the process's exit status.
int RunArguments(int argc, char** argv, bool inBatch)
{
    // The options are local to the run, so one batch case does not inherit those parsed for the
    // case before it.
    RunnerOptions options;
    // argv[0] is skipped, so a batch case must also have its first argument at index 1.
    for (int i = 1; i < argc; ++i)
    {
        const OptionRow* row = FindOption(argv[i]);
        // Once --send-event has set a name, words that are neither options nor start with two
        // dashes are collected as the event's arguments, even when other options stand between
        // them. An unknown word starting with "--" is still an error, so a misspelt option does
        // not pass as an argument.
        if (!row && !options.eventName.empty() && strncmp(argv[i], "--", 2) != 0)
        {
            options.eventParameters.push_back(argv[i]);
            continue;
        }
        if (!row)
        {
            fprintf(stderr, "script_runner: unknown option %s\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
        // Stays null for flags and for a bracketed value that was left out; the row's function has
        // to cope with that.
        const char* value = nullptr;
        // "[NAME]": a value that may be left out (the next argument is not one when it is an option).
        if (row->valueName && row->valueName[0] == '[')
        {
            // Only two dashes mark the next word as an option, so a value such as "-1" would still
            // be taken.
            if (i + 1 < argc && strncmp(argv[i + 1], "--", 2) != 0)
                value = argv[++i];
        }
        else if (row->valueName)
        {
            // A required value is taken whatever it looks like, even when it starts with "--";
            // only the end of the arguments counts as missing.
            if (i + 1 >= argc)
            {
                fprintf(stderr, "script_runner: %s needs %s\n", row->name, row->valueName);
                return 2;
            }
            value = argv[++i];
        }
        row->apply(options, value);
    }
    // These checks wait until all arguments are parsed and come before --help, so a misused option
    // gives status 2 even when help is asked for too.
    if (options.strayArgument)
    {
        fprintf(stderr, "script_runner: --arg belongs to a --call before it\n");
        return 2;
    }
    // main handles a leading --batch itself, so the table's row applies only when it stands later
    // or inside a batch case. The row takes just one word as its value; a second word after it
    // would already have ended the loop as an unknown option.
    if (options.batchMisplaced)
    {
        fprintf(stderr, "script_runner: --batch comes first, with CASES and OUT_DIR alone after it\n");
        return 2;
    }
    if (options.help)
    {
        PrintUsage(stdout);
        return 0;
    }
    if (inBatch && !options.graphics.empty())
    {
        // The off-screen GL context lives as long as the process: a case of its own would share it.
        fprintf(stderr, "script_runner: --graphics is not run in a batch\n");
        return 2;
    }
    // Shifting by 20 turns MiB into bytes: 64 becomes 67108864. The budget is declared before the
    // scope that points to it, so it is destroyed after it, and outside the try block so that the
    // handler can still ask it for its refusal.
    Rudi3R::MemoryBudget budget(options.memoryMiB << 20);
    // With 0 MiB the scope gets a null pointer, not a budget of zero bytes.
    Rudi3R::ScopedMemoryBudget budgetScope(options.memoryMiB ? &budget : nullptr);
    // Running out of memory gives status 3, apart from the 2 used for wrong arguments. The handler
    // prints the budget's own text if it refused an allocation, and a general message otherwise.
    try
    {
        return RunMode(options);
    }
    catch (const std::bad_alloc&)
    {
        // Scripts get a refusal as their exception; this is one outside any script call.
        fprintf(stderr, "script_runner: %s\n", budget.HasRefused() ? budget.GetRefusal() : "out of memory");
        return 3;
    }
}

// The order of the tests is the precedence when several modes are asked for: the first match runs
// and the rest are ignored, so --bare together with --scene runs the bare engine. With none of
// them set, RunEngine is the default.
int RunMode(const RunnerOptions& options)
{
    if (options.libraryInfo)
        return RunLibraryInfo();
    if (options.registered)
        return RunRegistered(options);
    if (!options.dumpMode.empty())
        return RunDumpAPI(options);
    if (options.bare)
        return RunBare(options);
    if (options.scene)
        return RunScene(options);
    return RunEngine(options);
}

// Gives RunBatch a plain function of argc and argv, with inBatch fixed to true so that
// RunArguments refuses --graphics.
int RunBatchCase(int argc, char** argv)
{
    return RunArguments(argc, argv, true);
}

}

// --batch is looked for before any option is parsed, because it replaces the normal run: RunBatch
// gets the two paths and calls RunBatchCase for the cases. Everything else is a single run, and
// the value returned is the process's exit status.
int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--batch") == 0)
    {
        // Four counts the program name, --batch, CASES and OUT_DIR, so extra options after them
        // are refused too.
        if (argc != 4)
        {
            fprintf(stderr, "script_runner: --batch comes first, with CASES and OUT_DIR alone after it\n");
            return 2;
        }
        return RunBatch(argv[2], argv[3], RunBatchCase);
    }
    return RunArguments(argc, argv, false);
}
