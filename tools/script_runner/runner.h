#pragma once

// Shared parts of script_runner: its options (a table of rows in main.cpp; each mode adds the rows it reads), the
// message log every engine of the runner writes to, and the calls and JSON output both modes use on a built module.

#include <angelscript.h>

#include "Rudi3R/Core/Context.h"

#include <cstdio>
#include <string>
#include <vector>

namespace script_runner
{

/// One --call and the --arg values that follow it.
struct CallRequest
{
    std::string declaration;
    /// "type:value" each.
    std::vector<std::string> arguments;
};

/// Everything the command line said. A mode that needs more adds fields here and rows to the option table.
struct RunnerOptions
{
    bool help = false;
    /// --batch came after another option (it must be the first and only one).
    bool batchMisplaced = false;
    bool bare = false;
    bool json = false;
    std::string file;
    std::string callAllPrefix;

    // The engine mode (engine_mode.cpp).
    bool libraryInfo = false;
    bool registrationReport = false;
    /// --registered (registered.cpp).
    bool registered = false;
    /// Script functions added to the module lines run in, in order.
    std::vector<std::string> defines;
    /// Lines run in order, each reported as "line N: true|false in X ms".
    std::vector<std::string> lines;
    std::string resourceDir;
    /// Folders registered with the file system before the script subsystem is made, and the scripts' scratch
    /// folder; either one holds scripts to the registered folders.
    std::vector<std::string> allowPaths;
    std::string scratchDir;
    /// Negative keeps the subsystem's default.
    int budgetMs = -1;
    /// A memory budget of this many MiB entered for the whole run, as the renderer enters one for a mask; 0: none.
    unsigned long long memoryMiB = 0;
    int maxCallStack = -1;
    /// Sent after the lines ran; the parameters ("key=type:value") are the plain arguments that follow it.
    std::string eventName;
    std::vector<std::string> eventParameters;
    /// Print the context's object categories as the context holds them (names and type names unsorted).
    bool listCategories = false;
    /// --graphics: "glx" or "egl" (graphics_host.cpp); empty: no graphics device.
    std::string graphics;

    // The script-file mode (script_file_mode.cpp): --file loaded as a script file resource.
    std::vector<CallRequest> calls;
    /// An --arg came before any --call.
    bool strayArgument = false;
    std::string saveByteCode;
    std::vector<std::string> byteCodeFolders;
    bool listSections = false;
    int maxNesting = -1;
    std::vector<std::string> createObjects;
    /// Frames sent after the lines, each with the time step (or the next of timeSteps, when given).
    int frames = 0;
    double timeStep = 1.0 / 30.0;
    std::vector<double> timeSteps;
    /// The script file's "Viewport@ Setup()" gives the renderer its viewport before the frames (viewport_mode.cpp).
    bool viewportFromSetup = false;
    /// After the frames: the last frame the device drew, as a PNG.
    std::string png;

    // The scene mode (scene_mode.cpp).
    bool scene = false;
    /// --scene FILE: loaded before anything runs, and the script subsystem's default scene.
    std::string sceneFile;
    /// "FILE:CLASS" each: a node of its own with a script instance of the class.
    std::vector<std::string> nodeScripts;
    /// The frame before whose update every instance is disabled, or enabled again (0: none).
    int disableAt = 0;
    int enableAt = 0;
    /// After the frames: print every instance's attributes; save the scene (.xml, .json, else binary).
    bool printAttributes = false;
    std::string saveScene;
    /// Before the frames: the scene is loaded from this file (its instances join the --node-script ones).
    std::string loadScene;

    // The API dump (dump_mode.cpp).
    /// DOXYGEN, C_HEADER or a number; empty: no dump.
    std::string dumpMode;
    std::string sourceTree;
    /// Folders the file system allows; none allows everything.
    std::vector<std::string> allowedPaths;
    /// "FRAME:NAME:PATH" each: before that frame's update the script file resource NAME is reloaded with PATH's
    /// text, as when the file is edited while the scene runs.
    std::vector<std::string> replaceFiles;
};

/// One command-line option: its name, the name of its value (null for a flag), a line of help and what it sets.
struct OptionRow
{
    const char* name;
    const char* valueName;
    const char* help;
    void (*apply)(RunnerOptions& options, const char* value);
};

/// Messages the script engine reported, split into those of registration and those of compiling.
struct MessageLog
{
    struct Message
    {
        std::string section;
        int row;
        int col;
        asEMsgType type;
        std::string text;
    };

    std::vector<Message> registration;
    std::vector<Message> compile;
    bool registering = true;
    bool echo = true;

    /// Message callback for asIScriptEngine::SetMessageCallback (asCALL_CDECL, this log as the object).
    static void Callback(const asSMessageInfo* msg, void* log);
};

/// What one call of a script function ended with.
struct CallResult
{
    std::string declaration;
    asEContextState state;
    std::string exception;
    std::string exceptionFunction;
    int exceptionLine = 0;
    std::string resultJson;
};

/// Runs every global function of the module whose name starts with the prefix, in declaration order, each in its
/// own call on the context. Functions that take parameters are not called.
std::vector<CallResult> CallAll(asIScriptModule* module, asIScriptContext* ctx, const std::string& prefix);
/// What the call that last ran on the context ended with: its state, exception and result (read while the context
/// is still prepared).
CallResult ReadCallResult(asIScriptContext* ctx, asIScriptFunction* func);
/// The results as a JSON list of {"decl", "state", ["exception", "function", "line"], ["result"]}.
std::string CallResultsJson(const std::vector<CallResult>& calls);

/// The JSON text of a script value at an address (the handle's address for handles), by its type id.
std::string ValueJson(asIScriptEngine* engine, const void* address, int typeId);
/// The JSON text of the module's global variables, as an object in declaration order.
std::string GlobalsJson(asIScriptModule* module);
/// A JSON string of bytes: printable ASCII as is, every other byte as \u00XX (so Latin-1 decoding gives the bytes).
std::string JsonString(const std::string& bytes);
const char* StateName(asEContextState state);
std::string MessagesJson(const std::vector<MessageLog::Message>& messages);

/// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string& text);

/// --batch: runs each line of the cases file (one run's arguments, separated by tabs) through runCase as a run of
/// its own: with its standard output and error in OUT_DIR/N.out and N.err, then its exit status in N.status, and
/// nothing the runner keeps between calls carried over (the random seed, the script-file and scene records). A
/// case that ends the process (a sanitizer report) leaves the later cases without a status. 0 when every case ran,
/// 2 when the cases file or the folder cannot be used.
int RunBatch(const char* casesPath, const char* outDir, int (*runCase)(int argc, char** argv));
/// The records the script-file and scene modes keep for their reports, emptied for the next run of the process.
void ResetFileRun();
void ResetSceneRun();

/// --bare: a script engine with only the containers registered.
int RunBare(const RunnerOptions& options);
/// --library-info: "version: V" and "options: O" of the script library.
int RunLibraryInfo();
/// Loads --file as a script file through the resource cache (served from "X.asc" when only that exists) and makes
/// it the default script file; then saves its byte code, creates objects and runs the calls, then with --call-all
/// every global function of the prefix without parameters, each as a script-file call of its own. Prints the JSON
/// report with --json. 0 when everything loaded and ran, 1 otherwise. The file stays loaded for the lines that follow.
int RunScriptFile(Rudi3R::Context* context, const RunnerOptions& options);
/// Sends --frames frames as the mask renderer does: Update (its TimeStep a double), PostUpdate, RenderUpdate and
/// PostRenderUpdate.
void RunFrames(Rudi3R::Context* context, const RunnerOptions& options);
/// --viewport-from-setup: calls the script file's "Viewport@ Setup()" and makes its viewport the renderer's first.
/// 0 when it did (or was not asked for), 1 when the script gave none, 2 without a graphics device.
int UseViewportFromSetup(Rudi3R::Context* context, const RunnerOptions& options);
/// --png: the device's back buffer written as a PNG, top row first. 0 when written (or not asked for), 1 when it
/// could not be, 2 without a graphics device.
int WriteFramePng(Rudi3R::Context* context, const RunnerOptions& options);
/// With --file --json: the report of the script file, its calls and its globals as they are now.
void PrintScriptFileReport(const RunnerOptions& options);

/// --scene: the --node-script instances in a scene (loaded from --scene FILE when given, then the scripts' default
/// scene) updated --frames times, after --file's calls; the trace, context probes and log problems as JSON with
/// --json. 0 when every instance made its object and every call ran, 1 otherwise, 2 for a bad request.
int RunScene(const RunnerOptions& options);
/// --graphics: Graphics and Renderer on an off-screen GL context of the mode ("glx" on the display DISPLAY names,
/// or "egl" surfaceless), registered with the context; false with a message on standard error when they cannot.
bool StartGraphics(Rudi3R::Context* context, const std::string& mode);
/// With a graphics device, each frame starts the time's frame before the frame events and draws the renderer's
/// views after them.
void BeginGraphicsFrame(Rudi3R::Context* context, double timeStep);
void DrawGraphicsFrame(Rudi3R::Context* context);
/// The engine mode: 0 when every line ran (Execute returned true), 1 when one did not, 2 for a bad request.
int RunEngine(const RunnerOptions& options);
/// --dump-api: the script API as the script subsystem dumps it (after extraRegistrations), alone on standard
/// output. 0 when it ran, 2 for a mode that is neither a name nor a number.
int RunDumpAPI(const RunnerOptions& options);
/// --registered: the script library's registry as JSON once the script subsystem (and extraRegistrations) ran.
int RunRegistered(const RunnerOptions& options);
/// Registrations a build of the runner adds after the script subsystem's own, seen by --registered and the engine
/// mode; none in the runner itself. A test build links a source that sets it at start-up.
extern void (*extraRegistrations)(Rudi3R::Context* context, asIScriptEngine* engine);

}
