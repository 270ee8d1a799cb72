// The streams of the I/O script API: file modes and scan flags, the value type "VectorBuffer", the stream interfaces,
// files, named pipes, the buffer's own members, the variant's buffer members and whole-buffer compression.

#include "Rudi3R/scripting/IOAPI.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/Compression.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/NamedPipe.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

namespace
{

const unsigned SCAN_FILES_VALUE = SCAN_FILES;
const unsigned SCAN_DIRS_VALUE = SCAN_DIRS;
const unsigned SCAN_HIDDEN_VALUE = SCAN_HIDDEN;

/// The most one script read of a pipe asks for: a pipe has no size to bound the request by, and the bytes are
/// allocated before the read.
const unsigned MAX_PIPE_READ = 1u << 20;

/// A stream operation as a function taking the stream last, so that a stream type whose Serializer or Deserializer
/// part is not its first base still reaches that part, and virtual operations run the stream type's own code.
template <class T, auto Method> struct StreamCall;
template <class T, class B, class R, class... A, R (B::*Method)(A...)> struct StreamCall<T, Method>
{
    static R Call(A... arguments, T* stream) { return (stream->*Method)(arguments...); }
};
template <class T, class B, class R, class... A, R (B::*Method)(A...) const> struct StreamCall<T, Method>
{
    static R Call(A... arguments, T* stream) { return (stream->*Method)(arguments...); }
};

#define RUDI3R_WRITER(name) asFUNCTION((StreamCall<T, &Serializer::name>::Call))
#define RUDI3R_READER(name) asFUNCTION((StreamCall<T, &Deserializer::name>::Call))

/// How many of count bytes a read of the stream can deliver: what is left of a stream with a size, a bounded chunk
/// of a pipe. A script's huge count then allocates nothing it cannot fill.
unsigned ReadableCount(Deserializer* stream, unsigned count)
{
    if (dynamic_cast<NamedPipe*>(stream))
        return Min(count, MAX_PIPE_READ);
    return Min(count, stream->GetRemaining());
}

template <class T> unsigned SerializerWrite(CScriptArray* array, T* stream)
{
    unsigned count = array ? array->GetSize() : 0;
    if (!count)
        return 0;
    Serializer* serializer = stream;
    return serializer->Write(array->At(0), count);
}

/// The whole buffer, whatever its position, without a length in front.
template <class T> bool SerializerWriteVectorBuffer(const VectorBuffer& buffer, T* stream)
{
    unsigned size = buffer.GetSize();
    if (!size)
        return true;
    Serializer* serializer = stream;
    return serializer->Write(buffer.GetData(), size) == size;
}

template <class T> CScriptArray* DeserializerRead(unsigned count, T* stream)
{
    PODVector<unsigned char> bytes;
    Deserializer* deserializer = stream;
    unsigned wanted = count ? ReadableCount(deserializer, count) : 0;
    if (wanted)
    {
        bytes.Resize(wanted);
        bytes.Resize(deserializer->Read(bytes.Buffer(), wanted));
    }
    return VectorToArray(bytes, "Array<uint8>");
}

template <class T> VectorBuffer DeserializerReadVectorBuffer(unsigned count, T* stream)
{
    Deserializer* deserializer = stream;
    return VectorBuffer(*deserializer, ReadableCount(deserializer, count));
}

/// The 34 typed writes, in the order scripts know them.
template <class T> void RegisterSerializer(asIScriptEngine* engine, const char* className)
{
    auto method = [engine, className](const char* declaration, const asSFuncPtr& function) {
        engine->RegisterObjectMethod(className, declaration, function, asCALL_CDECL_OBJLAST);
    };
    method("uint Write(Array<uint8>@+)", asFUNCTION(SerializerWrite<T>));
    method("bool WriteInt(int)", RUDI3R_WRITER(WriteInt));
    method("bool WriteInt64(int64)", RUDI3R_WRITER(WriteInt64));
    method("bool WriteShort(int16)", RUDI3R_WRITER(WriteShort));
    method("bool WriteByte(int8)", RUDI3R_WRITER(WriteByte));
    method("bool WriteUInt(uint)", RUDI3R_WRITER(WriteUInt));
    method("bool WriteUInt64(uint64)", RUDI3R_WRITER(WriteUInt64));
    method("bool WriteUShort(uint16)", RUDI3R_WRITER(WriteUShort));
    method("bool WriteUByte(uint8)", RUDI3R_WRITER(WriteUByte));
    method("bool WriteBool(bool)", RUDI3R_WRITER(WriteBool));
    method("bool WriteFloat(float)", RUDI3R_WRITER(WriteFloat));
    method("bool WriteDouble(double)", RUDI3R_WRITER(WriteDouble));
    method("bool WriteIntRect(const IntRect&in)", RUDI3R_WRITER(WriteIntRect));
    method("bool WriteIntVector2(const IntVector2&in)", RUDI3R_WRITER(WriteIntVector2));
    method("bool WriteVector2(const Vector2&in)", RUDI3R_WRITER(WriteVector2));
    method("bool WriteVector3(const Vector3&in)", RUDI3R_WRITER(WriteVector3));
    method("bool WritePackedVector3(const Vector3&in, float)", RUDI3R_WRITER(WritePackedVector3));
    method("bool WriteVector4(const Vector4&in)", RUDI3R_WRITER(WriteVector4));
    method("bool WriteQuaternion(const Quaternion&in)", RUDI3R_WRITER(WriteQuaternion));
    method("bool WritePackedQuaternion(const Quaternion&in)", RUDI3R_WRITER(WritePackedQuaternion));
    method("bool WriteMatrix3(const Matrix3&in)", RUDI3R_WRITER(WriteMatrix3));
    method("bool WriteMatrix3x4(const Matrix3x4&in)", RUDI3R_WRITER(WriteMatrix3x4));
    method("bool WriteMatrix4(const Matrix4&in)", RUDI3R_WRITER(WriteMatrix4));
    method("bool WriteColor(const Color&in)", RUDI3R_WRITER(WriteColor));
    method("bool WriteBoundingBox(const BoundingBox&in)", RUDI3R_WRITER(WriteBoundingBox));
    method("bool WriteString(const String&in)", RUDI3R_WRITER(WriteString));
    method("bool WriteFileID(const String&in)", RUDI3R_WRITER(WriteFileID));
    method("bool WriteStringHash(const StringHash&in)", RUDI3R_WRITER(WriteStringHash));
    method("bool WriteVariant(const Variant&in)", RUDI3R_WRITER(WriteVariant));
    method("bool WriteVariantMap(const VariantMap&in)", RUDI3R_WRITER(WriteVariantMap));
    method("bool WriteVectorBuffer(const VectorBuffer&in)", asFUNCTION(SerializerWriteVectorBuffer<T>));
    method("bool WriteVLE(uint)", RUDI3R_WRITER(WriteVLE));
    method("bool WriteNetID(uint)", RUDI3R_WRITER(WriteNetID));
    method("bool WriteLine(const String&in)", RUDI3R_WRITER(WriteLine));
}

/// The 40 typed reads and stream properties, in the order scripts know them.
template <class T> void RegisterDeserializer(asIScriptEngine* engine, const char* className)
{
    auto method = [engine, className](const char* declaration, const asSFuncPtr& function) {
        engine->RegisterObjectMethod(className, declaration, function, asCALL_CDECL_OBJLAST);
    };
    using ReadVariantPlain = Variant (Deserializer::*)();
    method("Array<uint8>@ Read(uint)", asFUNCTION(DeserializerRead<T>));
    method("int ReadInt()", RUDI3R_READER(ReadInt));
    method("int64 ReadInt64()", RUDI3R_READER(ReadInt64));
    method("int16 ReadShort()", RUDI3R_READER(ReadShort));
    method("int8 ReadByte()", RUDI3R_READER(ReadByte));
    method("uint ReadUInt()", RUDI3R_READER(ReadUInt));
    method("uint64 ReadUInt64()", RUDI3R_READER(ReadUInt64));
    method("uint16 ReadUShort()", RUDI3R_READER(ReadUShort));
    method("uint8 ReadUByte()", RUDI3R_READER(ReadUByte));
    method("bool ReadBool()", RUDI3R_READER(ReadBool));
    method("float ReadFloat()", RUDI3R_READER(ReadFloat));
    method("double ReadDouble()", RUDI3R_READER(ReadDouble));
    method("IntRect ReadIntRect()", RUDI3R_READER(ReadIntRect));
    method("IntVector2 ReadIntVector2()", RUDI3R_READER(ReadIntVector2));
    method("Vector2 ReadVector2()", RUDI3R_READER(ReadVector2));
    method("Vector3 ReadVector3()", RUDI3R_READER(ReadVector3));
    method("Vector3 ReadPackedVector3(float)", RUDI3R_READER(ReadPackedVector3));
    method("Vector4 ReadVector4()", RUDI3R_READER(ReadVector4));
    method("Quaternion ReadQuaternion()", RUDI3R_READER(ReadQuaternion));
    method("Quaternion ReadPackedQuaternion()", RUDI3R_READER(ReadPackedQuaternion));
    method("Matrix3 ReadMatrix3()", RUDI3R_READER(ReadMatrix3));
    method("Matrix3x4 ReadMatrix3x4()", RUDI3R_READER(ReadMatrix3x4));
    method("Matrix4 ReadMatrix4()", RUDI3R_READER(ReadMatrix4));
    method("Color ReadColor()", RUDI3R_READER(ReadColor));
    method("BoundingBox ReadBoundingBox()", RUDI3R_READER(ReadBoundingBox));
    method("String ReadString()", RUDI3R_READER(ReadString));
    method("String ReadFileID()", RUDI3R_READER(ReadFileID));
    method("StringHash ReadStringHash()", RUDI3R_READER(ReadStringHash));
    method("Variant ReadVariant()",
           asFUNCTION((StreamCall<T, static_cast<ReadVariantPlain>(&Deserializer::ReadVariant)>::Call)));
    method("VariantMap ReadVariantMap()", RUDI3R_READER(ReadVariantMap));
    method("VectorBuffer ReadVectorBuffer(uint)", asFUNCTION(DeserializerReadVectorBuffer<T>));
    method("uint ReadVLE()", RUDI3R_READER(ReadVLE));
    method("uint ReadNetID()", RUDI3R_READER(ReadNetID));
    method("String ReadLine()", RUDI3R_READER(ReadLine));
    method("uint Seek(uint)", RUDI3R_READER(Seek));
    method("const String& get_name() const", RUDI3R_READER(GetName));
    method("uint get_checksum()", RUDI3R_READER(GetChecksum));
    method("uint get_position() const", RUDI3R_READER(GetPosition));
    method("uint get_size() const", RUDI3R_READER(GetSize));
    method("bool get_eof() const", RUDI3R_READER(IsEof));
}

#undef RUDI3R_WRITER
#undef RUDI3R_READER

/// A borrowed stream interface: the engine owns the object, the script's references count nothing.
void RegisterStreamInterface(asIScriptEngine* engine, const char* className)
{
    engine->RegisterObjectType(className, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(className, asBEHAVE_ADDREF, "void f()", asFUNCTION(FakeAddRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(className, asBEHAVE_RELEASE, "void f()", asFUNCTION(FakeReleaseRef),
                                    asCALL_CDECL_OBJLAST);
}

// Files.

File* ConstructFile()
{
    return ConstructObject<File>();
}

/// Opens only what the script may open; a refused or failed open still gives the file (closed).
bool FileOpen(const String& fileName, FileMode mode, File* file)
{
    ScriptAccess access = mode == FILE_READ ? SCRIPT_READ_FILE : SCRIPT_WRITE_FILE;
    if (!ScriptMayAccess(fileName, access))
    {
        file->Close();
        return false;
    }
    return file->Open(fileName, mode);
}

File* ConstructFileAndOpen(const String& fileName, FileMode mode)
{
    File* file = ConstructObject<File>();
    if (file)
        FileOpen(fileName, mode, file);
    return file;
}

// Named pipes.

NamedPipe* ConstructNamedPipe()
{
    return ConstructObject<NamedPipe>();
}

bool NamedPipeOpen(const String& pipeName, bool isServer, NamedPipe* pipe)
{
    if (!ScriptMayUseNamedPipe(pipeName))
    {
        pipe->Close();
        return false;
    }
    return pipe->Open(pipeName, isServer);
}

NamedPipe* ConstructNamedPipeAndOpen(const String& pipeName, bool isServer)
{
    NamedPipe* pipe = ConstructObject<NamedPipe>();
    if (pipe)
        NamedPipeOpen(pipeName, isServer, pipe);
    return pipe;
}

// Buffers. The script engine owns the memory; these construct and destroy in it.

void ConstructVectorBuffer(VectorBuffer* memory)
{
    if (memory)
        new (memory) VectorBuffer();
}

void ConstructVectorBufferCopy(const VectorBuffer& source, VectorBuffer* memory)
{
    if (memory)
        new (memory) VectorBuffer(source);
}

void ConstructVectorBufferFromStream(Deserializer* source, unsigned size, VectorBuffer* memory)
{
    if (!memory)
        return;
    if (source)
        new (memory) VectorBuffer(*source, ReadableCount(source, size));
    else
        new (memory) VectorBuffer();
}

void DestructVectorBuffer(VectorBuffer* buffer)
{
    buffer->~VectorBuffer();
}

void VectorBufferSetData(Deserializer* source, unsigned size, VectorBuffer* buffer)
{
    if (source)
        buffer->SetData(*source, ReadableCount(source, size));
}

unsigned char& VectorBufferAt(unsigned index, VectorBuffer* buffer)
{
    // What the script sees of a refused index never matters: the exception ends its call first.
    static unsigned char outOfBounds;
    if (index >= buffer->GetSize())
    {
        SetScriptException("Index out of bounds");
        return outOfBounds;
    }
    return buffer->GetModifiableData()[index];
}

void ConstructVariantVectorBuffer(const VectorBuffer& buffer, Variant* memory)
{
    if (!memory)
        return;
    new (memory) Variant();
    *memory = buffer;
}

void RegisterFile(asIScriptEngine* engine)
{
    RegisterObject<File>(engine, "File");
    engine->RegisterObjectBehaviour("File", asBEHAVE_FACTORY, "File@+ f()", asFUNCTION(ConstructFile), asCALL_CDECL);
    engine->RegisterObjectBehaviour("File", asBEHAVE_FACTORY, "File@+ f(const String&in, FileMode mode = FILE_READ)",
                                    asFUNCTION(ConstructFileAndOpen), asCALL_CDECL);
    engine->RegisterObjectMethod("File", "bool Open(const String&in, FileMode mode = FILE_READ)", asFUNCTION(FileOpen),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("File", "void Close()", asMETHOD(File, Close), asCALL_THISCALL);
    engine->RegisterObjectMethod("File", "FileMode get_mode() const", asMETHOD(File, GetMode), asCALL_THISCALL);
    engine->RegisterObjectMethod("File", "bool get_open()", asMETHOD(File, IsOpen), asCALL_THISCALL);
    engine->RegisterObjectMethod("File", "bool get_packaged()", asMETHOD(File, IsPackaged), asCALL_THISCALL);
    RegisterSerializer<File>(engine, "File");
    RegisterDeserializer<File>(engine, "File");
}

void RegisterNamedPipe(asIScriptEngine* engine)
{
    RegisterObject<NamedPipe>(engine, "NamedPipe");
    engine->RegisterObjectBehaviour("NamedPipe", asBEHAVE_FACTORY, "NamedPipe@+ f()", asFUNCTION(ConstructNamedPipe),
                                    asCALL_CDECL);
    engine->RegisterObjectBehaviour("NamedPipe", asBEHAVE_FACTORY, "NamedPipe@+ f(const String&in, bool)",
                                    asFUNCTION(ConstructNamedPipeAndOpen), asCALL_CDECL);
    engine->RegisterObjectMethod("NamedPipe", "bool Open(const String&in, bool)", asFUNCTION(NamedPipeOpen),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("NamedPipe", "void Close()", asMETHOD(NamedPipe, Close), asCALL_THISCALL);
    engine->RegisterObjectMethod("NamedPipe", "bool get_server() const", asMETHOD(NamedPipe, IsServer),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("NamedPipe", "bool get_open() const", asMETHOD(NamedPipe, IsOpen), asCALL_THISCALL);
    RegisterSerializer<NamedPipe>(engine, "NamedPipe");
    RegisterDeserializer<NamedPipe>(engine, "NamedPipe");
}

void RegisterVectorBufferMembers(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("VectorBuffer", asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructVectorBuffer),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("VectorBuffer", asBEHAVE_CONSTRUCT, "void f(const VectorBuffer&in)",
                                    asFUNCTION(ConstructVectorBufferCopy), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("VectorBuffer", asBEHAVE_CONSTRUCT, "void f(Deserializer@+, uint)",
                                    asFUNCTION(ConstructVectorBufferFromStream), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour("VectorBuffer", asBEHAVE_DESTRUCT, "void f()", asFUNCTION(DestructVectorBuffer),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VectorBuffer", "VectorBuffer& opAssign(const VectorBuffer&in)",
                                 asMETHODPR(VectorBuffer, operator=, (const VectorBuffer&), VectorBuffer&),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("VectorBuffer", "void SetData(Deserializer@+, uint)", asFUNCTION(VectorBufferSetData),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VectorBuffer", "void Clear()", asMETHOD(VectorBuffer, Clear), asCALL_THISCALL);
    engine->RegisterObjectMethod("VectorBuffer", "void Resize(uint)", asMETHOD(VectorBuffer, Resize), asCALL_THISCALL);
    engine->RegisterObjectMethod("VectorBuffer", "uint8 &opIndex(uint)", asFUNCTION(VectorBufferAt),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("VectorBuffer", "const uint8 &opIndex(uint) const", asFUNCTION(VectorBufferAt),
                                 asCALL_CDECL_OBJLAST);
    RegisterSerializer<VectorBuffer>(engine, "VectorBuffer");
    RegisterDeserializer<VectorBuffer>(engine, "VectorBuffer");
}

void RegisterVariantBuffer(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("Variant", asBEHAVE_CONSTRUCT, "void f(const VectorBuffer&in)",
                                    asFUNCTION(ConstructVariantVectorBuffer), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Variant", "Variant& opAssign(const VectorBuffer&in)",
                                 asMETHODPR(Variant, operator=, (const VectorBuffer&), Variant&), asCALL_THISCALL);
    engine->RegisterObjectMethod("Variant", "bool opEquals(const VectorBuffer&in) const",
                                 asMETHODPR(Variant, operator==, (const VectorBuffer&) const, bool), asCALL_THISCALL);
    engine->RegisterObjectMethod("Variant", "VectorBuffer GetBuffer() const", asMETHOD(Variant, GetVectorBuffer),
                                 asCALL_THISCALL);
}

}

void RegisterSerialization(asIScriptEngine* engine)
{
    engine->RegisterEnum("FileMode");
    engine->RegisterEnumValue("FileMode", "FILE_READ", FILE_READ);
    engine->RegisterEnumValue("FileMode", "FILE_WRITE", FILE_WRITE);
    engine->RegisterEnumValue("FileMode", "FILE_READWRITE", FILE_READWRITE);

    engine->RegisterGlobalProperty("const uint SCAN_FILES", const_cast<unsigned*>(&SCAN_FILES_VALUE));
    engine->RegisterGlobalProperty("const uint SCAN_DIRS", const_cast<unsigned*>(&SCAN_DIRS_VALUE));
    engine->RegisterGlobalProperty("const uint SCAN_HIDDEN", const_cast<unsigned*>(&SCAN_HIDDEN_VALUE));

    // Declared first: every stream's method sets name it. The assignment flag is left out as scripts have always
    // seen it; the operator itself is registered below.
    engine->RegisterObjectType("VectorBuffer", sizeof(VectorBuffer), asOBJ_VALUE | asOBJ_APP_CLASS_CDK);

    RegisterStreamInterface(engine, "Serializer");
    RegisterSerializer<Serializer>(engine, "Serializer");
    RegisterStreamInterface(engine, "Deserializer");
    RegisterDeserializer<Deserializer>(engine, "Deserializer");

    RegisterFile(engine);
    RegisterNamedPipe(engine);
    RegisterVectorBufferMembers(engine);

    RegisterVariantBuffer(engine);
    engine->RegisterGlobalFunction("VectorBuffer CompressVectorBuffer(VectorBuffer&in)",
                                   asFUNCTION(CompressVectorBuffer), asCALL_CDECL);
    engine->RegisterGlobalFunction("VectorBuffer DecompressVectorBuffer(VectorBuffer&in)",
                                   asFUNCTION(DecompressVectorBuffer), asCALL_CDECL);
}

}
