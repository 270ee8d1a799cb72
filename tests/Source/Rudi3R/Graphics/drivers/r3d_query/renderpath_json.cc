/*
 * Builds the JSON text of a loaded render path by plain string concatenation, keeping no state
 * between calls. The exported function walks the targets and then the commands in path order and
 * hands each entry to a helper that returns one complete object. Texts pass through a shared
 * escaping step, so names and shader defines cannot break the syntax.
 */
#include "renderpath_json.h"

#include "Rudi3R/Graphics/RenderPath.h"

#include <cstdio>

using namespace Rudi3R;

namespace
{

std::string Quote(const String& text)
{
    std::string out = "\"";
    for (unsigned i = 0; i < text.Length(); ++i)
    {
        // Without the cast a signed char would turn bytes from 0x80 up negative, and %04x would
        // print eight digits. Kept in 0..255, an escape is six characters plus the terminator and
        // fits the buffer.
        unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\')
            out += '\\', out += (char)c;
        else if (c < 0x20 || c >= 0x7f)
        {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
        else
            out += (char)c;
    }
    return out + "\"";
}

// Nine significant digits are enough to read back the exact float: 0.1f prints as 0.100000001.
std::string Number(double value)
{
    char text[32];
    snprintf(text, sizeof text, "%.9g", value);
    return text;
}

std::string Bool(bool value)
{
    return value ? "true" : "false";
}

std::string Target(const RenderTargetInfo& info)
{
    return "{\"name\": " + Quote(info.name_) + ", \"tag\": " + Quote(info.tag_) +
           ", \"format\": " + std::to_string(info.format_) + ", \"size\": [" + Number(info.size_.x_) + ", " +
           Number(info.size_.y_) + "], \"sizeMode\": " + std::to_string(info.sizeMode_) +
           ", \"enabled\": " + Bool(info.enabled_) + ", \"cubemap\": " + Bool(info.cubemap_) +
           ", \"filtered\": " + Bool(info.filtered_) + ", \"sRGB\": " + Bool(info.sRGB_) +
           ", \"persistent\": " + Bool(info.persistent_) + "}";
}

std::string Command(const RenderPathCommand& command)
{
    std::string textures;
    for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
    {
        if (command.textureNames_[unit].Empty())
            continue;
        // The comma depends on the text gathered so far, not on the unit number, because leading
        // units may be skipped: with only units 2 and 5 set, the list still starts without a
        // comma.
        textures += (textures.empty() ? "\"" : ", \"") + std::to_string(unit) + "\": " + Quote(command.textureNames_[unit]);
    }
    // Values are written as quoted text whatever their type, so a number or vector parameter also
    // arrives as a JSON string.
    std::string parameters;
    for (auto i = command.shaderParameters_.Begin(); i != command.shaderParameters_.End(); ++i)
        parameters += (parameters.empty() ? "\"" : ", \"") + std::to_string(i->first_.Value()) +
                      "\": " + Quote(i->second_.ToString());
    std::string outputs;
    for (const RenderPathOutput& output : command.outputs_)
        outputs += (outputs.empty() ? "[" : ", [") + Quote(output.name_) + ", " + std::to_string(output.face_) + "]";
    const Color& c = command.clearColor_;
    return "{\"tag\": " + Quote(command.tag_) + ", \"type\": " + std::to_string(command.type_) +
           ", \"sortMode\": " + std::to_string(command.sortMode_) + ", \"pass\": " + Quote(command.pass_) +
           ", \"metadata\": " + Quote(command.metadata_) + ", \"vs\": " + Quote(command.vertexShaderName_) +
           ", \"ps\": " + Quote(command.pixelShaderName_) + ", \"vsdefines\": " + Quote(command.vertexShaderDefines_) +
           ", \"psdefines\": " + Quote(command.pixelShaderDefines_) + ", \"textures\": {" + textures +
           "}, \"parameters\": {" + parameters + "}, \"outputs\": [" + outputs +
           "], \"depthStencil\": " + Quote(command.depthStencilName_) +
           ", \"clearFlags\": " + std::to_string(command.clearFlags_) + ", \"clearColor\": [" + Number(c.r_) + ", " +
           Number(c.g_) + ", " + Number(c.b_) + ", " + Number(c.a_) + "], \"clearDepth\": " +
           Number(command.clearDepth_) + ", \"clearStencil\": " + std::to_string(command.clearStencil_) +
           ", \"blendMode\": " + std::to_string(command.blendMode_) + ", \"enabled\": " + Bool(command.enabled_) +
           ", \"useFogColor\": " + Bool(command.useFogColor_) + ", \"markToStencil\": " + Bool(command.markToStencil_) +
           ", \"useLitBase\": " + Bool(command.useLitBase_) + ", \"vertexLights\": " + Bool(command.vertexLights_) +
           ", \"eventName\": " + Quote(command.eventName_) + "}";
}

}

// Here the index can decide the comma, since no entry is skipped. An empty list gives "[]".
std::string RenderPathJson(const RenderPath& path)
{
    std::string out = "{\"targets\": [";
    for (unsigned i = 0; i < path.renderTargets_.Size(); ++i)
        out += (i ? ",\n  " : "\n  ") + Target(path.renderTargets_[i]);
    out += "],\n\"commands\": [";
    for (unsigned i = 0; i < path.commands_.Size(); ++i)
        out += (i ? ",\n  " : "\n  ") + Command(path.commands_[i]);
    return out + "]}\n";
}
