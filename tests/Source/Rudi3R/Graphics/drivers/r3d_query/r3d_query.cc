// Queries of the 3D engine's pipeline records:
//
//   r3d-query renderpath FILE   the render path in the XML file FILE as the engine loads it, as one JSON object on
//                               standard output ("targets" and "commands", see renderpath_json.h); the engine's log
//                               lines go to standard error
//   r3d-query terrain --heightmap FILE --json [...]
//                               a terrain built from the height-map image without a GL device: its layout, draw
//                               ranges, heights at vertices, LOD errors and the levels patches pick for a camera
//                               (see terrain_json.cc)
//   r3d-query visible --scene FILE --json [--camera NAME] [--size WxH] [--resources DIR]
//                               one view's culling of the scene for one frame: visible boxes, zones, occluders, the
//                               lights with their lit geometries, shadow splits, shadow cameras and casters (see
//                               visible_json.cc; only in builds with the test-made GL context)
//
// Exits with 1 when the file cannot be read (or is larger than 16 MiB) or does not load, 2 on wrong arguments.

#include "renderpath_json.h"
#include "terrain_json.h"
#ifdef R3D_QUERY_VISIBLE
#include "visible_json.h"
#endif

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace
{

const long MAX_FILE_BYTES = 16 * 1024 * 1024;

/// Sends the log's non-error lines to standard error (the log itself writes only errors there when quiet), so that
/// standard output holds nothing but the JSON.
class LogToStderr : public Object
{
    RUDI3R_OBJECT(LogToStderr, Object)

public:
    explicit LogToStderr(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(LogToStderr, HandleLog));
    }

private:
    void HandleLog(StringHash, VariantMap& eventData)
    {
        if (eventData[LogMessage::P_LEVEL].GetInt() < LOG_ERROR)
            fprintf(stderr, "%s\n", eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
};

bool ReadWhole(const char* path, std::string& text)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return false;
    bool ok = fseek(file, 0, SEEK_END) == 0;
    long size = ok ? ftell(file) : -1;
    ok = size >= 0 && size <= MAX_FILE_BYTES && fseek(file, 0, SEEK_SET) == 0;
    if (ok)
    {
        text.resize((size_t)size);
        ok = fread(&text[0], 1, text.size(), file) == text.size();
    }
    fclose(file);
    return ok;
}

int RenderPathQuery(const char* path)
{
    SharedPtr<Context> context(new Context());
    SharedPtr<Log> log(new Log(context));
    context->RegisterSubsystem(log);
    log->SetTimeStamp(false);
    log->SetQuiet(true);
    SharedPtr<LogToStderr> forward(new LogToStderr(context));

    std::string text;
    if (!ReadWhole(path, text))
    {
        fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    SharedPtr<XMLFile> file(new XMLFile(context));
    SharedPtr<RenderPath> renderPath(new RenderPath());
    if (!file->FromString(String(text.data(), (unsigned)text.size())) || !renderPath->Load(file))
    {
        fprintf(stderr, "%s is no render path file\n", path);
        return 1;
    }
    fputs(RenderPathJson(*renderPath).c_str(), stdout);
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc == 3 && !strcmp(argv[1], "renderpath"))
        return RenderPathQuery(argv[2]);
    if (argc >= 2 && !strcmp(argv[1], "terrain"))
        return TerrainQuery(argc, argv);
#ifdef R3D_QUERY_VISIBLE
    if (argc >= 2 && !strcmp(argv[1], "visible"))
        return VisibleQuery(argc, argv);
#endif
    fprintf(stderr, "usage: %s renderpath FILE | terrain --heightmap FILE --json | visible --scene FILE --json\n", argv[0]);
    return 2;
}
