// Drives the 3D engine's containers, strings, hashes and generator from text input so that scripts can compare
// the results with outside references (Python's dict and codecs, the C locale's sort).
//
//   rudi3r_check hashmap-replay FILE     replay map operations, print the containers' states at each "P"
//   rudi3r_check strhash                 per input line: StringHash value, String key hash, hash text
//   rudi3r_check rand SEED COUNT         the generator's draws and derived distributions
//   rudi3r_check sort                    input lines sorted with Sort
//   rudi3r_check sort-int-desc           input integers sorted with a comparison function, descending
//   rudi3r_check utf8-encode             per line a hex code point -> hex bytes
//   rudi3r_check utf8-decode             per line hex bytes -> hex code points
//   rudi3r_check locale NAME             number texts while the process runs in locale NAME
//   rudi3r_check lz4-pack IN OUT         IN as a compressed stream ([unpacked][packed][LZ4HC block])
//   rudi3r_check lz4-unpack IN OUT       a compressed stream back to its bytes
//   rudi3r_check stream-write OUT       per input line a typed value ("KIND text") written as a binary stream
//   rudi3r_check stream-copy IN OUT     per input line a KIND read from IN and written back into OUT
//   rudi3r_check cpus                    physical and logical CPU counts
//   rudi3r_check math                    per input line a math case ("KIND numbers..."), see math_cases.cc
//   rudi3r_check geom                    per input line a clip, ray or spline case, see geom_cases.cc
//   rudi3r_check octree SEED COUNT       seeded boxes filed, moved and queried, see octree_cases.cc
//   rudi3r_check query SEED COUNT        the point, sphere, box, frustum and all-content queries, see query_cases.cc
//   rudi3r_check zones FILE SEED COUNT   zones of a scene file: points' zones and gradients, see zone_cases.cc
//   files, packages and the log: see file_cases.cc; the file system and resource base: fs_cases.cc;
//   the resource cache: res_cases.cc
//   smoothed transforms and spline paths: path_cases.cc; OBJ export of drawables: obj_cases.cc
//   property lists, localization and the resource types' registration: plist_cases.cc
//   JSON files and values: see json_cases.cc; XML files: xml_cases.cc; serializable objects: scene_cases.cc
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Container/Str.h"
#include "Rudi3R/Core/ProcessUtils.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/IO/Compression.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Math/StringHash.h"
#include "Rudi3R/Math/Vector3.h"
#include "file_cases.h"
#include "fs_cases.h"
#include "json_cases.h"
#include "res_cases.h"
#include "scene_cases.h"
#include "geom_cases.h"
#include "math_cases.h"
#include "obj_cases.h"
#include "octree_cases.h"
#include "query_cases.h"
#include "zone_cases.h"
#include "path_cases.h"
#include "pipe_cases.h"
#include "plist_cases.h"
#include "stream_cases.h"
#include "xml_cases.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Rudi3R;

namespace
{

bool ReadLine(FILE* file, std::string& line)
{
    line.clear();
    int c;
    while ((c = fgetc(file)) != EOF)
    {
        if (c == '\n')
            return true;
        line += (char)c;
    }
    return !line.empty();
}

unsigned FloatBits(float value)
{
    unsigned bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Three containers follow the same operations: a map keyed by text, a map keyed by number and a set of texts.
struct Replay
{
    HashMap<String, int> byText;
    HashMap<unsigned, int> byNumber;
    HashSet<String> keys;

    static String TextKey(unsigned key) { return String("k") + String(key); }

    void Insert(unsigned key, int value)
    {
        byText.InsertNode(TextKey(key), value);
        byNumber.InsertNode(key, value);
        keys.Insert(TextKey(key));
    }
    void Set(unsigned key, int value)
    {
        byText[TextKey(key)] = value;
        byNumber[key] = value;
        keys.Insert(TextKey(key));
    }
    void Touch(unsigned key)
    {
        (void)byText[TextKey(key)];
        (void)byNumber[key];
        keys.Insert(TextKey(key));
    }
    void Erase(unsigned key)
    {
        bool a = byText.Erase(TextKey(key));
        bool b = byNumber.Erase(key);
        bool c = keys.Erase(TextKey(key));
        printf("E %u %d %d %d\n", key, a, b, c);
    }
    void EraseOdd()
    {
        for (HashMap<String, int>::Iterator i = byText.Begin(); i != byText.End();)
        {
            if (i->second_ & 1)
            {
                keys.Erase(keys.Find(i->first_));
                i = byText.Erase(i);
            }
            else
                ++i;
        }
        for (HashMap<unsigned, int>::Iterator i = byNumber.Begin(); i != byNumber.End();)
            i = (i->second_ & 1) ? byNumber.Erase(i) : ++i;
    }
    void Clear()
    {
        byText.Clear();
        byNumber.Clear();
        keys.Clear();
    }
    void Copy()
    {
        HashMap<String, int> textCopy(byText);
        byText.Swap(textCopy);
        HashMap<unsigned, int> numberCopy(byNumber);
        byNumber.Swap(numberCopy);
        HashSet<String> keyCopy(keys);
        keys.Swap(keyCopy);
    }
    void Print()
    {
        printf("text %u %u", byText.Size(), byText.NumBuckets());
        for (HashMap<String, int>::ConstIterator i = byText.Begin(); i != byText.End(); ++i)
            printf(" %s=%d", i->first_.CString(), i->second_);
        printf("\nnumber %u %u", byNumber.Size(), byNumber.NumBuckets());
        for (HashMap<unsigned, int>::ConstIterator i = byNumber.Begin(); i != byNumber.End(); ++i)
            printf(" %u=%d", i->first_, i->second_);
        printf("\nset %u %u", keys.Size(), keys.NumBuckets());
        for (HashSet<String>::ConstIterator i = keys.Begin(); i != keys.End(); ++i)
            printf(" %s", i->CString());
        printf("\n");
    }
};

int HashMapReplay(const char* path)
{
    FILE* file = fopen(path, "rb");
    if (!file)
    {
        fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    Replay replay;
    std::string line;
    while (ReadLine(file, line))
    {
        char op = 0;
        unsigned key = 0;
        int value = 0;
        if (sscanf(line.c_str(), "%c %u %d", &op, &key, &value) < 1)
            continue;
        switch (op)
        {
        case 'I': replay.Insert(key, value); break;
        case 'S': replay.Set(key, value); break;
        case 'G': replay.Touch(key); break;
        case 'E': replay.Erase(key); break;
        case 'X': replay.EraseOdd(); break;
        case 'C': replay.Clear(); break;
        case 'Y': replay.Copy(); break;
        case 'P': replay.Print(); break;
        default:
            fprintf(stderr, "unknown operation %s\n", line.c_str());
            fclose(file);
            return 1;
        }
    }
    fclose(file);
    return 0;
}

int StrHash()
{
    std::string line;
    while (ReadLine(stdin, line))
    {
        String text(line.c_str());
        StringHash hash(text);
        printf("%u %u %s\n", hash.Value(), text.ToHash(), hash.ToString().CString());
    }
    return 0;
}

int RandomDraws(unsigned seed, int count)
{
    SetRandomSeed(seed);
    for (int i = 0; i < count; ++i)
    {
        int value = Rand();
        printf("R %d %u\n", value, GetRandomSeed());
    }
    for (int i = 0; i < count; ++i)
    {
        printf("F %08x", FloatBits(Random()));
        printf(" G %08x", FloatBits(Random(100.0f)));
        printf(" H %08x", FloatBits(Random(-5.0f, 5.0f)));
        printf(" I %d", Random(1000));
        printf(" J %d", Random(-50, 50));
        printf(" N %08x", FloatBits(RandStandardNormal()));
        printf(" M %08x\n", FloatBits(RandomNormal(-1.5f, 2.0f)));
    }
    return 0;
}

int SortLines()
{
    Vector<String> lines;
    std::string line;
    while (ReadLine(stdin, line))
        lines.Push(String(line.c_str()));
    Sort(lines.Begin(), lines.End());
    for (const String& sorted : lines)
        printf("%s\n", sorted.CString());
    return 0;
}

bool Descending(const long long& lhs, const long long& rhs)
{
    return lhs > rhs;
}

int SortIntsDescending()
{
    PODVector<long long> values;
    long long value;
    while (scanf("%lld", &value) == 1)
        values.Push(value);
    Sort(values.Begin(), values.End(), Descending);
    for (long long sorted : values)
        printf("%lld\n", sorted);
    return 0;
}

int Utf8Encode()
{
    std::string line;
    while (ReadLine(stdin, line))
    {
        unsigned code = (unsigned)strtoul(line.c_str(), nullptr, 16);
        String text;
        text.AppendUTF8(code);
        for (unsigned i = 0; i < text.Length(); ++i)
            printf("%02x", (unsigned char)text[i]);
        printf("\n");
    }
    return 0;
}

int Utf8Decode()
{
    std::string line;
    while (ReadLine(stdin, line))
    {
        std::string bytes;
        for (size_t i = 0; i + 1 < line.size(); i += 2)
            bytes += (char)strtoul(line.substr(i, 2).c_str(), nullptr, 16);
        String text(bytes.c_str(), (unsigned)bytes.size());
        unsigned offset = 0;
        bool first = true;
        while (offset < text.Length())
        {
            printf(first ? "%x" : " %x", text.NextUTF8Char(offset));
            first = false;
        }
        printf("|%u\n", text.LengthUTF8());
    }
    return 0;
}

int Lz4File(bool pack, const char* inPath, const char* outPath)
{
    FILE* in = fopen(inPath, "rb");
    if (!in)
        return 2;
    VectorBuffer data;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0)
        data.Write(chunk, (unsigned)got);
    fclose(in);
    VectorBuffer result = pack ? CompressVectorBuffer(data) : DecompressVectorBuffer(data);
    if (data.GetSize() && !result.GetSize())
    {
        fprintf(stderr, "%s failed\n", pack ? "compression" : "decompression");
        return 1;
    }
    FILE* out = fopen(outPath, "wb");
    if (!out)
        return 2;
    fwrite(result.GetData(), 1, result.GetSize(), out);
    fclose(out);
    return 0;
}

int LocaleTexts(const char* name)
{
    if (!setlocale(LC_ALL, name))
    {
        fprintf(stderr, "locale %s is not available\n", name);
        return 2;
    }
    char processLocale[64];
    snprintf(processLocale, sizeof processLocale, "%.2f", 2.5);
    printf("process %s\n", processLocale);
    printf("float %s\n", String(1234.5f).CString());
    printf("double %s\n", String(0.25).CString());
    printf("format %s\n", ToString("%f", 1.5).CString());
    printf("parse %s %s\n", String(ToFloat("0.75")).CString(), String(ToDouble("1.125")).CString());
    printf("vector %s\n", Vector3(1.5f, -2.0f, 1e-7f).ToString().CString());
    return 0;
}

}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: rudi3r_check COMMAND [ARGS]\n");
        return 1;
    }
    std::string command = argv[1];
    if (command == "hashmap-replay" && argc == 3)
        return HashMapReplay(argv[2]);
    if (command == "strhash")
        return StrHash();
    if (command == "rand" && argc == 4)
        return RandomDraws((unsigned)strtoul(argv[2], nullptr, 10), atoi(argv[3]));
    if (command == "sort")
        return SortLines();
    if (command == "sort-int-desc")
        return SortIntsDescending();
    if (command == "utf8-encode")
        return Utf8Encode();
    if (command == "utf8-decode")
        return Utf8Decode();
    if (command == "math")
        return MathCases();
    if ((command == "lz4-pack" || command == "lz4-unpack") && argc == 4)
        return Lz4File(command == "lz4-pack", argv[2], argv[3]);
    if (command == "stream-write" && argc == 3)
        return StreamWrite(argv[2]);
    if (command == "stream-copy" && argc == 4)
        return StreamCopy(argv[2], argv[3]);
    if (command == "cpus")
    {
        printf("%u %u\n", GetNumPhysicalCPUs(), GetNumLogicalCPUs());
        return 0;
    }
    if (command == "locale" && argc == 3)
        return LocaleTexts(argv[2]);
    int result = FileCases(argc, argv);
    if (result < 0)
        result = FileSystemCases(argc, argv);
    if (result < 0)
        result = ResourceCases(argc, argv);
    if (result < 0)
        result = JsonCases(argc, argv);
    if (result < 0)
        result = XmlCases(argc, argv);
    if (result < 0)
        result = SceneCases(argc, argv);
    if (result < 0)
        result = PipeCases(argc, argv);
    if (result < 0)
        result = GeomCases(argc, argv);
    if (result < 0)
        result = OctreeCases(argc, argv);
    if (result < 0)
        result = QueryCases(argc, argv);
    if (result < 0)
        result = ZoneCases(argc, argv);
    if (result < 0)
        result = PListCases(argc, argv);
    if (result < 0)
        result = PathCases(argc, argv);
    if (result < 0)
        result = ObjCases(argc, argv);
    if (result >= 0)
        return result;
    fprintf(stderr, "unknown command or arguments: %s\n", command.c_str());
    return 1;
}
