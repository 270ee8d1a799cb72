// The I/O script API's behaviours that a script sees for itself: each t_ function returns true when every check
// in it held; the t_err_ functions must end with the script exception. The other functions serve check_io.py.

uint8 ConstAt(const VectorBuffer&in b, uint index)
{
    return b[index];
}

bool t_buffer_index()
{
    VectorBuffer b;
    b.WriteUInt(0x04030201);
    uint before = b.position;
    b[0] = 9;
    return b[3] == 4 && ConstAt(b, 0) == 9 && b.position == before && b.size == 4;
}

void t_err_buffer_index_past_end()
{
    VectorBuffer b;
    b.WriteUInt(1);
    b[4] = 1;
}

void t_err_empty_buffer_index()
{
    VectorBuffer b;
    uint8 x = b[0];
}

bool t_read_write_edges()
{
    VectorBuffer b;
    Array<uint8> none;
    bool emptyWrite = b.Write(none) == 0 && b.position == 0 && b.size == 0;
    b.WriteUInt(7);
    b.WriteUShort(8);
    b.Seek(4);
    bool zeroRead = b.Read(0).length == 0 && b.position == 4;
    Array<uint8>@ rest = b.Read(100);
    bool shortRead = rest.length == 2 && rest[0] == 8 && b.eof;
    bool endRead = b.Read(5).length == 0;
    // A count no stream could fill allocates nothing it cannot fill.
    b.Seek(0);
    bool hugeRead = b.Read(4294967295).length == 6 && b.ReadVectorBuffer(4294967295).size == 0;
    return emptyWrite && zeroRead && shortRead && endRead && hugeRead;
}

bool t_buffer_copies_keep_position()
{
    VectorBuffer a;
    a.WriteInt(1);
    a.WriteInt(2);
    a.Seek(4);
    VectorBuffer copied(a);
    VectorBuffer assigned;
    assigned.WriteInt(5);
    assigned = a;
    VectorBuffer whole;
    whole.WriteVectorBuffer(a);
    return copied.position == 4 && copied.size == 8 && copied.ReadInt() == 2 && assigned.position == 4 &&
        assigned.ReadInt() == 2 && whole.size == 8 && a.position == 4;
}

bool t_buffer_from_null_stream()
{
    VectorBuffer a(null, 5);
    VectorBuffer b;
    b.WriteInt(3);
    b.SetData(null, 2);
    return a.size == 0 && a.position == 0 && b.size == 4 && b.position == 4;
}

bool t_buffer_clear_resize()
{
    VectorBuffer b;
    b.WriteInt(-1);
    b.Resize(2);
    bool cut = b.size == 2 && b.position == 2;
    b.Clear();
    return cut && b.size == 0 && b.position == 0 && b.name == "" && b.checksum == 0;
}

bool t_file_properties()
{
    File f;
    File missing("/nonexistent/folder/file.bin");
    return !f.open && !missing.open && missing.size == 0 && missing.mode == FILE_READ && !missing.packaged &&
        missing.refs == 1;
}

bool t_named_pipe_closed()
{
    NamedPipe p;
    return !p.open && !p.server && p.checksum == 0 && p.name == "";
}

bool t_compress_empty()
{
    VectorBuffer empty;
    VectorBuffer packed = CompressVectorBuffer(empty);
    return packed.size == 8 && packed.position == 0 && packed.ReadUInt() == 0 && packed.ReadUInt() == 0 &&
        DecompressVectorBuffer(packed).size == 0;
}

bool t_compress_round_trip()
{
    VectorBuffer source;
    for (int i = 0; i < 1000; ++i)
        source.WriteString("mask " + i);
    source.Seek(17);
    VectorBuffer packed = CompressVectorBuffer(source);
    VectorBuffer unpacked = DecompressVectorBuffer(packed);
    bool same = unpacked.size == source.size && unpacked.position == 0;
    source.Seek(0);
    for (uint i = 0; same && i < source.size; ++i)
        same = unpacked[i] == source[i];
    // The script's own buffer keeps its position: the functions work on copies.
    return same && packed.size < source.size && source.position == 0;
}

bool t_decompress_damaged()
{
    VectorBuffer source;
    for (int i = 0; i < 100; ++i)
        source.WriteString("abcabc");
    VectorBuffer packed = CompressVectorBuffer(source);
    VectorBuffer cut;
    cut.Write(packed.Read(packed.size - 3));
    VectorBuffer lying;
    lying.WriteUInt(0x7fffffff);
    lying.WriteUInt(3);
    lying.WriteUByte(1);
    return DecompressVectorBuffer(cut).size == 0 && DecompressVectorBuffer(lying).size == 0;
}

bool t_variant_buffer()
{
    VectorBuffer b;
    b.WriteUInt(0xdeadbeef);
    Variant v(b);
    Variant w;
    w = b;
    VectorBuffer back = v.GetBuffer();
    return v == b && w == b && back.size == 4 && back.position == 0 && back.ReadUInt() == 0xdeadbeef;
}

bool t_system_run_nothing()
{
    Array<String> arguments = {"-c", "true"};
    return fileSystem.SystemRun("/bin/sh", null) == -1 && fileSystem.SystemRunAsync("/bin/sh", null) == 4294967295 &&
        fileSystem.SystemRun("/bin/sh", arguments) == -1 && fileSystem.SystemCommand("true") == -1 &&
        !fileSystem.SystemOpen("/bin/sh", "");
}

bool t_path_functions()
{
    return GetExtension("Data/Mask.JSON") == ".json" && GetFileNameAndExtension("Data/Mask.JSON") == "Mask.JSON" &&
        GetPath("a/b/c.txt") == "a/b/" && GetFileName("a/b/c.txt") == "c" && ReplaceExtension("a.b", ".c") == "a.c" &&
        AddTrailingSlash("a\\b") == "a/b/" && RemoveTrailingSlash("a/") == "a" && GetParentPath("a/b/") == "a/" &&
        GetInternalPath("a\\b") == "a/b" && IsAbsolutePath("/x") && !IsAbsolutePath("x");
}

bool t_casts()
{
    File f;
    Object@ o = f;
    File@ back = o;
    Object@ l = log;
    File@ none = l;
    RefCounted@ r = f;
    File@ again = r;
    return back is f && none is null && again is f && o.typeName == "File" && log.typeName == "Log";
}

bool t_log_handles_share_the_log()
{
    Log@ a = log;
    int level = a.level;
    a.level = 7;
    bool refused = log.level == level;
    a.level = LOG_WARNING;
    bool shared = log.level == LOG_WARNING;
    a.level = level;
    log.Info("info line");
    return refused && shared && log.lastMessage == "info line";
}

// What the functions check_io.py calls leave for it.
bool compressed = false;
Array<String>@ entryNames;
bool attempted = false;

// Compresses input.bin into packed.bin and decompresses theirs.bin into unpacked.bin, both in dir.
void Compress(const String&in dir)
{
    File input(dir + "input.bin");
    VectorBuffer source = input.ReadVectorBuffer(input.size);
    File packed(dir + "packed.bin", FILE_WRITE);
    File theirs(dir + "theirs.bin");
    VectorBuffer block = theirs.ReadVectorBuffer(theirs.size);
    File unpacked(dir + "unpacked.bin", FILE_WRITE);
    compressed = packed.WriteVectorBuffer(CompressVectorBuffer(source)) &&
        unpacked.WriteVectorBuffer(DecompressVectorBuffer(block));
}

// The package's entry names in order, then its entry count and whether it is compressed.
void EntryNames(const String&in path)
{
    PackageFile package(path);
    Array<String>@ names = package.GetEntryNames();
    names.Push("" + package.numFiles);
    names.Push(package.compressed() ? "true" : "false");
    @entryNames = names;
}

void Inner()
{
    PrintCallStack();
}

void Outer()
{
    Inner();
}
