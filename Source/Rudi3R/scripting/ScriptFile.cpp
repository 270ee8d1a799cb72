#include "Rudi3R/scripting/ScriptFile.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/scripting/Script.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Rudi3R
{

namespace
{

const char* const BYTE_CODE_ID = "ASBC";

/// After the library's stream: its length and its checksum, 32 bits each.
const unsigned BYTE_CODE_SEAL_SIZE = 8;

/// SDBM over the bytes (h = h * 65599 + byte), as the engine's files use.
unsigned ByteCodeChecksum(const unsigned char* data, unsigned size)
{
    unsigned checksum = 0;
    for (unsigned i = 0; i < size; ++i)
        checksum = SDBMHash(checksum, data[i]);
    return checksum;
}

/// Whether the bytes end in the seal of the bytes before it.
bool CheckByteCodeSeal(const unsigned char* data, unsigned size)
{
    if (size < BYTE_CODE_SEAL_SIZE)
        return false;
    unsigned streamSize = size - BYTE_CODE_SEAL_SIZE;
    MemoryBuffer seal(data + streamSize, BYTE_CODE_SEAL_SIZE);
    unsigned sealedSize = seal.ReadUInt();
    unsigned sealedChecksum = seal.ReadUInt();
    return sealedSize == streamSize && sealedChecksum == ByteCodeChecksum(data, streamSize);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

/// Whether a declaration is already in the form the caches keep (trimmed, with a parameter list), so the common
/// lookup needs no copy.
bool IsNormalised(const String& declaration)
{
    unsigned length = declaration.Length();
    return length && !IsBlank(declaration[0]) && !IsBlank(declaration[length - 1]) && declaration.Contains('(');
}

/// Trimmed of blanks and tabs; a bare name means "void name()".
String Normalise(const String& declaration)
{
    const char* text = declaration.CString();
    unsigned start = 0, end = declaration.Length();
    while (start < end && IsBlank(text[start]))
        ++start;
    while (end > start && IsBlank(text[end - 1]))
        --end;
    String trimmed = declaration.Substring(start, end - start);
    if (!trimmed.Contains('('))
        return "void " + trimmed + "()";
    return trimmed;
}

/// The cache key of a declaration: itself when already normalised (no copy on the common path), else the
/// normalised text kept in storage.
const String& NormalisedKey(const String& declaration, String& storage)
{
    if (IsNormalised(declaration))
        return declaration;
    storage = Normalise(declaration);
    return storage;
}

/// A float or double as an int, toward zero; out of range saturates, NaN gives 0.
int Truncate(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= (double)INT_MAX)
        return INT_MAX;
    if (value <= (double)INT_MIN)
        return INT_MIN;
    return (int)value;
}

int IntegerReading(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_INT: return value.GetInt();
    case VAR_FLOAT: return Truncate(value.GetFloat());
    case VAR_DOUBLE: return Truncate(value.GetDouble());
    default: return 0;
    }
}

float FloatReading(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_FLOAT: return value.GetFloat();
    case VAR_DOUBLE: return (float)value.GetDouble();
    case VAR_INT: return (float)value.GetInt();
    default: return 0.0f;
    }
}

/// The script type a value Variant holds and the address of its value; the name is null for Variants that hold
/// no script value type.
struct HeldValue
{
    const char* typeName;
    void* address;
};

template <class T> void* AddressOf(const T& value)
{
    return const_cast<T*>(&value);
}

HeldValue GetHeldValue(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_VECTOR2: return {"Vector2", AddressOf(value.GetVector2())};
    case VAR_VECTOR3: return {"Vector3", AddressOf(value.GetVector3())};
    case VAR_VECTOR4: return {"Vector4", AddressOf(value.GetVector4())};
    case VAR_QUATERNION: return {"Quaternion", AddressOf(value.GetQuaternion())};
    case VAR_COLOR: return {"Color", AddressOf(value.GetColor())};
    case VAR_STRING: return {"String", AddressOf(value.GetString())};
    case VAR_RESOURCEREF: return {"ResourceRef", AddressOf(value.GetResourceRef())};
    case VAR_RESOURCEREFLIST: return {"ResourceRefList", AddressOf(value.GetResourceRefList())};
    case VAR_VARIANTMAP: return {"VariantMap", AddressOf(value.GetVariantMap())};
    case VAR_INTRECT: return {"IntRect", AddressOf(value.GetIntRect())};
    case VAR_INTVECTOR2: return {"IntVector2", AddressOf(value.GetIntVector2())};
    case VAR_MATRIX3: return {"Matrix3", AddressOf(value.GetMatrix3())};
    case VAR_MATRIX3X4: return {"Matrix3x4", AddressOf(value.GetMatrix3x4())};
    case VAR_MATRIX4: return {"Matrix4", AddressOf(value.GetMatrix4())};
    default: return {nullptr, nullptr};
    }
}

/// Whether a script object may stand for a parameter of the declared script class or interface.
bool ScriptObjectFits(asIScriptObject* object, asITypeInfo* declared)
{
    asITypeInfo* type = object->GetObjectType();
    return type && declared && (type->DerivesFrom(declared) || type->Implements(declared));
}

}

int ByteCodeSerializer::Read(void*, asUINT)
{
    return 0;
}

int ByteCodeSerializer::Write(const void* ptr, asUINT size)
{
    if (!size)
        return 0;
    return dest_.Write(ptr, size) == size ? 0 : -1;
}

int ByteCodeDeserializer::Read(void* ptr, asUINT size)
{
    if (!size)
        return 0;
    unsigned read = source_.Read(ptr, size);
    if (read == size)
        return 0;
    // The library's reader goes on for a while after a failed read, using what it got: zeros read as empty
    // counts and null references, where left-over bytes would index its tables at random.
    memset(static_cast<unsigned char*>(ptr) + read, 0, size - read);
    return -1;
}

int ByteCodeDeserializer::Write(const void*, asUINT)
{
    return 0;
}

ScriptFile::ScriptFile(Context* context)
    : Resource(context), script_(GetSubsystem<Script>()), scriptModule_(nullptr), compiled_(false), subscribed_(false),
      nextDelayedCallId_(0), byteCodeSize_(0), moduleLookups_(0)
{
}

ScriptFile::~ScriptFile()
{
    ReleaseModule();
}

void ScriptFile::RegisterObject(Context* context)
{
    context->RegisterFactory<ScriptFile>();
}

bool ScriptFile::BeginLoad(Deserializer& source)
{
    ReleaseModule();
    byteCode_.Reset();
    byteCodeSize_ = 0;

    asIScriptEngine* engine = script_ ? script_->GetScriptEngine() : nullptr;
    if (engine)
    {
        MutexLock lock(script_->GetModuleMutex());
        scriptModule_ = engine->GetModule(GetName().CString(), asGM_ALWAYS_CREATE);
    }
    if (!scriptModule_)
    {
        Log::Write(LOG_ERROR, "Failed to create script module " + GetName());
        return false;
    }

    if (source.ReadFileID() == BYTE_CODE_ID)
    {
        // The library runs byte code as it finds it, so only the folders the engine ships its own scripts in may
        // provide it.
        if (!script_->IsTrustedByteCodeSource(source))
        {
            Log::Write(LOG_ERROR, "Refused byte code for script module " + GetName() + ": " + source.GetName() +
                                      " is not in a trusted byte-code folder");
            return false;
        }
        byteCodeSize_ = source.GetRemaining();
        byteCode_ = new unsigned char[byteCodeSize_ ? byteCodeSize_ : 1];
        // A stream that delivers fewer bytes than it announced leaves a shorter byte code, which the seal refuses.
        byteCodeSize_ = source.Read(byteCode_.Get(), byteCodeSize_);
        // The library's reader does not stop at a cut or damaged stream: it goes on with what it read and fails an
        // assertion of its own, so nothing reaches it that does not carry the seal SaveByteCode wrote.
        if (!CheckByteCodeSeal(byteCode_.Get(), byteCodeSize_))
        {
            Log::Write(LOG_ERROR, "Byte code of script module " + GetName() + " is cut short or damaged");
            byteCode_.Reset();
            byteCodeSize_ = 0;
            return false;
        }
        byteCodeSize_ -= BYTE_CODE_SEAL_SIZE;
        return true;
    }

    source.Seek(0);
    return AddScriptSection(engine, source);
}

bool ScriptFile::AddScriptSection(asIScriptEngine* engine, Deserializer& source)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();

    unsigned size = source.GetSize();
    SharedArrayPtr<char> buffer(new char[size + 1]);
    char* text = buffer.Get();
    size = source.Read(text, size);
    // Tokenising stops at this zero whatever the source holds.
    text[size] = 0;

    Vector<String> includes;
    unsigned pos = 0;
    asUINT length = 0;
    // The token at pos, never reading past the text; every token is at least one character long.
    auto token = [&](unsigned at) {
        asETokenClass tokenClass = engine->ParseToken(text + at, size - at, &length);
        if (!length)
            length = 1;
        return tokenClass;
    };

    while (pos < size)
    {
        asETokenClass tokenClass = token(pos);
        if (tokenClass == asTC_COMMENT || tokenClass == asTC_WHITESPACE)
        {
            pos += length;
            continue;
        }

        if (text[pos] == '#')
        {
            unsigned start = pos;
            pos = start + 1;
            if (pos >= size)
                break;
            tokenClass = token(pos);
            if (tokenClass != asTC_IDENTIFIER || length != 7 || strncmp(text + pos, "include", 7) != 0)
                continue;
            pos += length;
            if (pos >= size)
                break;
            tokenClass = token(pos);
            if (tokenClass == asTC_WHITESPACE)
            {
                pos += length;
                if (pos >= size)
                    break;
                tokenClass = token(pos);
            }
            if (tokenClass != asTC_VALUE || length <= 2 || text[pos] != '"')
                continue;

            String name(text + pos + 1, length - 2);
            if (IsSafeScriptFileName(name) && cache && !cache->Exists(name))
            {
                // A name not found as given is looked for beside the file being loaded (not beside the includer).
                String besideMain = GetPath(GetName()) + name;
                if (cache->Exists(besideMain))
                    name = besideMain;
            }
            String key = name.ToLower();
            if (!includeFiles_.Contains(key))
            {
                includeFiles_.Insert(key);
                includes.Push(name);
            }
            // Blanked, so rows and columns of everything after it stay where they were.
            memset(text + start, ' ', pos + length - start);
            pos += length;
            continue;
        }

        // A statement: directives inside it or inside its block are not looked at.
        while (pos < size && text[pos] != ';' && text[pos] != '{')
        {
            token(pos);
            pos += length;
        }
        if (pos >= size)
            break;
        if (text[pos] == ';')
        {
            ++pos;
            continue;
        }
        ++pos;
        unsigned level = 1;
        while (pos < size && level)
        {
            tokenClass = token(pos);
            if (tokenClass == asTC_KEYWORD && length == 1)
            {
                if (text[pos] == '{')
                    ++level;
                else if (text[pos] == '}')
                    --level;
            }
            pos += length;
        }
    }

    for (const String& include : includes)
    {
        SharedPtr<File> file;
        if (IsSafeScriptFileName(include) && cache)
        {
            cache->StoreResourceDependency(this, include);
            file = cache->GetFile(include, true);
        }
        // A file found but refused when opened (a FIFO, a link out of the folder) fails the script like a missing one.
        if (!file || !file->IsOpen())
        {
            Log::Write(LOG_ERROR, "Could not process all the include directives in " + GetName() + ": missing " + include);
            return false;
        }
        if (!AddScriptSection(engine, *file))
            return false;
    }

    if (scriptModule_->AddScriptSection(source.GetName().CString(), text, size, 0) < 0)
    {
        Log::Write(LOG_ERROR, "Failed to add script section " + source.GetName());
        return false;
    }
    SetMemoryUse(GetMemoryUse() + size);
    return true;
}

bool ScriptFile::EndLoad()
{
    bool success = false;
    if (!scriptModule_)
        success = false;
    else if (byteCode_)
    {
        MemoryBuffer buffer(byteCode_.Get(), byteCodeSize_);
        ByteCodeDeserializer stream(buffer);
        if (scriptModule_->LoadByteCode(&stream, nullptr) >= 0)
        {
            Log::Write(LOG_INFO, "Loaded script module " + GetName() + " from bytecode");
            success = true;
        }
        else
            Log::Write(LOG_ERROR, "Failed to load byte code of script module " + GetName());
    }
    else if (scriptModule_->Build() >= 0)
    {
        Log::Write(LOG_INFO, "Compiled script module " + GetName());
        success = true;
    }
    else
        Log::Write(LOG_ERROR, "Failed to compile script module " + GetName());

    if (success)
    {
        scriptModule_->SetUserData(this);
        success = InitGlobalVariables();
        compiled_ = success;
    }
    byteCode_.Reset();
    byteCodeSize_ = 0;
    return success;
}

bool ScriptFile::InitGlobalVariables()
{
    // The engine builds without running them, so that they run here in a watched context, as a call would.
    asIScriptContext* context = script_->GetScriptFileContext();
    if (!context)
        return false;
    script_->IncScriptNestingLevel();
    int result = scriptModule_->ResetGlobalVars(context);
    context->Unprepare();
    script_->DecScriptNestingLevel();
    if (result >= 0)
        return true;
    Log::Write(LOG_ERROR, "Failed to initialise the global variables of script module " + GetName());
    return false;
}

bool ScriptFile::SaveByteCode(Serializer& dest)
{
    if (!compiled_)
        return false;
    if (!dest.WriteFileID(BYTE_CODE_ID))
        return false;
    VectorBuffer byteCode;
    ByteCodeSerializer stream(byteCode);
    if (scriptModule_->SaveByteCode(&stream, true) < 0)
        return false;
    unsigned size = byteCode.GetSize();
    const unsigned char* data = byteCode.GetData();
    return dest.Write(data, size) == size && dest.WriteUInt(size) && dest.WriteUInt(ByteCodeChecksum(data, size));
}

asIScriptFunction* ScriptFile::GetFunction(const String& declaration)
{
    if (!compiled_)
        return nullptr;
    String storage;
    const String* key = &NormalisedKey(declaration, storage);
    auto i = functions_.Find(*key);
    if (i != functions_.End())
        return i->second_;
    ++moduleLookups_;
    asIScriptFunction* function = scriptModule_->GetFunctionByDecl(key->CString());
    functions_[*key] = function;
    return function;
}

asIScriptFunction* ScriptFile::GetMethod(asIScriptObject* object, const String& declaration)
{
    if (!compiled_ || !object)
        return nullptr;
    String storage;
    const String* key = &NormalisedKey(declaration, storage);
    asITypeInfo* type = object->GetObjectType();
    if (!type)
        return nullptr;
    HashMap<String, asIScriptFunction*>& methods = methods_[type];
    auto i = methods.Find(*key);
    if (i != methods.End())
        return i->second_;
    ++moduleLookups_;
    asIScriptFunction* method = type->GetMethodByDecl(key->CString(), true);
    methods[*key] = method;
    return method;
}

bool ScriptFile::Execute(const String& declaration, const VariantVector& parameters, bool unprepare,
                         ScriptCallOrigin origin)
{
    asIScriptFunction* function = GetFunction(declaration);
    if (!function)
    {
        Log::Write(LOG_ERROR, "Function " + declaration + " not found in " + GetName());
        return false;
    }
    return Run(nullptr, function, parameters, unprepare, origin);
}

bool ScriptFile::Execute(asIScriptFunction* function, const VariantVector& parameters, bool unprepare,
                         ScriptCallOrigin origin)
{
    if (!compiled_ || !function)
        return false;
    return Run(nullptr, function, parameters, unprepare, origin);
}

bool ScriptFile::Execute(asIScriptObject* object, const String& declaration, const VariantVector& parameters,
                         bool unprepare, ScriptCallOrigin origin)
{
    if (!object)
        return false;
    asIScriptFunction* method = GetMethod(object, declaration);
    if (!method)
    {
        asITypeInfo* type = object->GetObjectType();
        Log::Write(LOG_ERROR, "Method " + declaration + " not found in class " + String(type ? type->GetName() : ""));
        return false;
    }
    return Run(object, method, parameters, unprepare, origin);
}

bool ScriptFile::Execute(asIScriptObject* object, asIScriptFunction* method, const VariantVector& parameters,
                         bool unprepare, ScriptCallOrigin origin)
{
    if (!compiled_ || !object || !method)
        return false;
    return Run(object, method, parameters, unprepare, origin);
}

bool ScriptFile::Run(asIScriptObject* object, asIScriptFunction* function, const VariantVector& parameters,
                     bool unprepare, ScriptCallOrigin origin)
{
    asIScriptContext* context = script_->GetScriptFileContext();
    if (!context || context->Prepare(function) < 0)
        return false;
    if (object)
        context->SetObject(object);
    if (!SetParameters(context, function, parameters, origin))
    {
        context->Unprepare();
        return false;
    }
    // The function may make the cache drop this file (a reload, a release): it stays until the call is over.
    SharedPtr<ScriptFile> keep(Refs() ? this : nullptr);
    script_->IncScriptNestingLevel();
    int result = context->Execute();
    if (unprepare)
        context->Unprepare();
    script_->DecScriptNestingLevel();
    return result >= 0;
}

bool ScriptFile::SetParameters(asIScriptContext* context, asIScriptFunction* function, const VariantVector& parameters,
                               ScriptCallOrigin origin)
{
    asIScriptEngine* engine = context->GetEngine();
    unsigned numParameters = function->GetParamCount();
    for (unsigned i = 0; i < numParameters; ++i)
    {
        int typeId = 0;
        asDWORD flags = 0;
        function->GetParam(i, &typeId, &flags);
        bool isObject = (typeId & (asTYPEID_APPOBJECT | asTYPEID_SCRIPTOBJECT)) != 0;
        bool isHandle = (typeId & asTYPEID_OBJHANDLE) != 0;
        const Variant* value = i < parameters.Size() ? &parameters[i] : nullptr;
        // An object parameter left empty would reach the function as a null object it reads through.
        if (!value && (!isObject || isHandle))
            continue;

        void* object = nullptr;
        bool refused = !value;
        if (value && !isObject)
        {
            switch (typeId)
            {
            case asTYPEID_BOOL: context->SetArgByte(i, value->GetType() == VAR_BOOL && value->GetBool()); break;
            case asTYPEID_INT8:
            case asTYPEID_UINT8: context->SetArgByte(i, (asBYTE)IntegerReading(*value)); break;
            case asTYPEID_INT16:
            case asTYPEID_UINT16: context->SetArgWord(i, (asWORD)IntegerReading(*value)); break;
            case asTYPEID_INT32:
            case asTYPEID_UINT32: context->SetArgDWord(i, (asDWORD)IntegerReading(*value)); break;
            case asTYPEID_FLOAT: context->SetArgFloat(i, FloatReading(*value)); break;
            default: break;
            }
            continue;
        }
        else if (value)
        {
            asITypeInfo* declared = engine->GetTypeInfoById(typeId);
            VariantType type = value->GetType();
            if (type == VAR_NONE)
                refused = !isHandle;
            else if (type == VAR_VOIDPTR)
            {
                // The pointer says nothing of what it points to: only the engine's own callers know.
                object = value->GetVoidPtr();
                // A script object a script stored in the variant and that is gone since reads as null.
                if (object && script_->IsScriptObjectGone(object))
                    object = nullptr;
                // A script object a script stored in a variant never stands in for an engine object, whoever
                // passes the variant on (a delayed call a script queued runs from the engine).
                refused = origin != CALL_FROM_ENGINE || (!object && !isHandle) ||
                          (object && (typeId & asTYPEID_SCRIPTOBJECT) &&
                           !ScriptObjectFits(static_cast<asIScriptObject*>(object), declared)) ||
                          (object && !(typeId & asTYPEID_SCRIPTOBJECT) && script_->IsScriptObjectAlive(object));
            }
            else if (typeId & asTYPEID_SCRIPTOBJECT)
                refused = true;
            else if (type == VAR_PTR)
            {
                // Engine objects go only to parameters of their own class or a base of it.
                refused = !declared || !(declared->GetFlags() & asOBJ_REF);
                Object* engineObject = dynamic_cast<Object*>(value->GetPtr());
                if (!refused && engineObject && engineObject->IsInstanceOf(StringHash(declared->GetName())))
                    object = engineObject;
                refused = refused || (!object && !isHandle);
            }
            else
            {
                HeldValue held = GetHeldValue(*value);
                refused = !held.typeName || !declared || !(declared->GetFlags() & asOBJ_VALUE) ||
                          script_->GetObjectType(held.typeName) != declared;
                object = held.address;
            }
            if (!refused && type != VAR_NONE)
                context->SetArgObject(i, object);
        }
        if (refused)
        {
            // The library builds both texts in one buffer of its own.
            String declaration(function->GetDeclaration(true, true, false));
            String typeName(engine->GetTypeDeclaration(typeId, true));
            String given = value ? "a Variant of type " + value->GetTypeName() : String("nothing");
            Log::Write(LOG_ERROR, ToString("Script call of %s refused: argument %u takes %s, not %s", declaration.CString(),
                                           i, typeName.CString(), given.CString()));
            return false;
        }
    }
    return true;
}

asIScriptObject* ScriptFile::CreateObject(const String& className, bool useInterface)
{
    if (!compiled_)
        return nullptr;
    asIScriptContext* context = script_->GetScriptFileContext();
    if (!context)
        return nullptr;

    asITypeInfo* type = nullptr;
    if (useInterface)
    {
        asITypeInfo* interface = scriptModule_->GetTypeInfoByDecl(className.CString());
        if (!interface || !(interface->GetFlags() & asOBJ_SCRIPT_OBJECT) || interface->GetSize())
            return nullptr;
        for (asUINT i = 0; i < scriptModule_->GetObjectTypeCount() && !type; ++i)
        {
            // Interfaces are object types of the module too, and each implements itself.
            asITypeInfo* candidate = scriptModule_->GetObjectTypeByIndex(i);
            if (candidate->GetSize() && candidate->Implements(interface))
                type = candidate;
        }
    }
    else
        type = scriptModule_->GetTypeInfoByDecl(className.CString());
    if (!type)
        return nullptr;

    auto valid = validClasses_.Find(type);
    if (valid == validClasses_.End())
        valid = validClasses_.Insert(MakePair(type, type->Implements(scriptModule_->GetTypeInfoByDecl("ScriptObject"))));
    if (!valid->second_)
    {
        Log::Write(LOG_ERROR, ToString("Script class %s does not implement the ScriptObject interface", type->GetName()));
        return nullptr;
    }

    // The library reports the global namespace as "", which is no namespace at all.
    const char* space = type->GetNamespace();
    String qualified = space && *space ? String(space) + "::" + type->GetName() : String(type->GetName());
    asIScriptFunction* factory = type->GetFactoryByDecl((qualified + "@ " + qualified + "()").CString());
    if (!factory || context->Prepare(factory) < 0)
        return nullptr;
    // The constructor is script code like any call and timed as one, at the caller's nesting level.
    ScriptRunScope run(script_);
    asIScriptObject* object = nullptr;
    if (context->Execute() == asEXECUTION_FINISHED)
        object = *static_cast<asIScriptObject**>(context->GetAddressOfReturnValue());
    if (object)
        object->AddRef();
    return object;
}

void ScriptFile::ReleaseModule()
{
    if (!scriptModule_)
        return;
    includeFiles_.Clear();
    validClasses_.Clear();
    functions_.Clear();
    methods_.Clear();
    delayedCalls_.Clear();
    // Each invoker ends its subscriptions as it goes.
    eventInvokers_.Clear();

    scriptModule_->SetUserData(nullptr);
    asIScriptEngine* engine = scriptModule_->GetEngine();
    {
        // The destructors of its globals and of what the collector frees run in here, as one run of the watchdog.
        ScriptRunScope run(script_);
        {
            // Template instances the module made may go with it, and the type cache would keep their addresses.
            MutexLock lock(script_->GetModuleMutex());
            script_->ClearObjectTypeCache();
            // With automatic collection on, the discard runs a full cycle, whose time grows with the square of a
            // chain's length; the collection below is bounded instead.
            asPWORD automatic = engine->GetEngineProperty(asEP_AUTO_GARBAGE_COLLECT);
            engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, 0);
            engine->DiscardModule(GetName().CString());
            engine->SetEngineProperty(asEP_AUTO_GARBAGE_COLLECT, automatic);
        }
        // Script objects the module left in cycles hold engine objects until the collector frees them.
        script_->CollectGarbage();
    }

    scriptModule_ = nullptr;
    compiled_ = false;
    SetMemoryUse(0);
    if (ResourceCache* cache = GetSubsystem<ResourceCache>())
        cache->ResetDependencies(this);
}

bool IsSafeScriptFileName(const String& name)
{
    return !name.Empty() && name[0] != '/' && !IsAbsolutePath(name) && !name.Contains("..") && !name.Contains('\\');
}

ScriptFile* GetScriptContextFile()
{
    asIScriptContext* context = asGetActiveContext();
    asIScriptFunction* function = context ? context->GetFunction(0) : nullptr;
    if (!function)
        return nullptr;
    asIScriptEngine* engine = function->GetEngine();
    asIScriptModule* module = nullptr;
    if (function->GetModuleName())
        module = engine->GetModule(function->GetModuleName(), asGM_ONLY_IF_EXISTS);
    else
    {
        // A line is compiled into a module without becoming part of it, so the library names no module for it.
        Script* script = static_cast<Script*>(engine->GetUserData());
        if (script && context == script->GetImmediateContext())
            module = script->GetLineModule();
    }
    return module ? static_cast<ScriptFile*>(module->GetUserData()) : nullptr;
}

}
