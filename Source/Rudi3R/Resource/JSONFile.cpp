/*
 * Moves a JSON tree between streams and memory. Loading reads the source whole, then hands the
 * bytes to ParseJSONText, which swaps a finished tree into the root; saving runs the other way
 * through PrintJSONText. Text in memory takes the stream path too, by way of the inherited Load.
 */
#include "Rudi3R/Resource/JSONFile.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Resource/JSONText.h"

#include <memory>

namespace Rudi3R
{

JSONFile::JSONFile(Context* context) : Resource(context) {}

JSONFile::~JSONFile() {}

void JSONFile::RegisterObject(Context* context)
{
    context->RegisterFactory<JSONFile>();
}

bool JSONFile::BeginLoad(Deserializer& source)
{
    unsigned dataSize = source.GetSize();
    // An unnamed empty source passes this test and fails in the parser instead.
    if (!dataSize && !source.GetName().Empty())
    {
        WriteLogMessage(LOG_ERROR, ("Zero sized JSON data in " + source.GetName()).CString());
        return false;
    }

    std::unique_ptr<char[]> buffer(new char[dataSize + 1]);
    if (source.Read(buffer.get(), dataSize) != dataSize)
        return false;
    // Kept outside the length passed on, as ParseJSONText refuses a NUL within it: 10 bytes read
    // put the NUL at index 10.
    buffer[dataSize] = '\0';

    String error;
    if (!ParseJSONText(buffer.get(), dataSize, root_, error))
    {
        String message = "Could not parse JSON data from " + source.GetName();
        if (!error.Empty())
            message += " (" + error + ")";
        WriteLogMessage(LOG_ERROR, message.CString());
        return false;
    }

    // Counts the bytes of source text, not the size of the tree.
    SetMemoryUse(dataSize);
    return true;
}

bool JSONFile::Save(Serializer& dest) const
{
    return Save(dest, "\t");
}

bool JSONFile::Save(Serializer& dest, const String& indentation) const
{
    String text;
    String error;
    // Printing finishes before the first write, so a refused tree leaves dest untouched.
    if (!PrintJSONText(root_, indentation, text, error))
    {
        WriteLogMessage(LOG_ERROR, ("Could not save JSON data (" + error + ")").CString());
        return false;
    }
    // A short write returns false without a log line here.
    return dest.Write(text.CString(), text.Length()) == text.Length();
}

bool JSONFile::FromString(const String& source)
{
    if (source.Empty())
        return false;
    MemoryBuffer buffer(source.CString(), source.Length());
    return Load(buffer);
}

}
