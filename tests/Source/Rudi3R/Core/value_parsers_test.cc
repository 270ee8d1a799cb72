// Text to math values: counting elements by spaces only, neutral values for too few, and every number read as the
// C library reads it (strtod / strtol from where the previous one stopped).
#include "Rudi3R/Core/ProcessUtils.h"
#include "Rudi3R/Core/ValueParsers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace Rudi3R;

TEST(ValueParsersTest, ElementRulesAndTheCLibrary)
{
    struct Case
    {
        const char* text;
        Vector3 expected;
    } cases[] = {
        {"1 2", Vector3::ZERO},
        {"  1   2   3  ", Vector3(1.0f, 2.0f, 3.0f)},
        {"1\t2\t3", Vector3::ZERO},          // one element: tabs separate nothing
        {"1 x 3", Vector3(1.0f, 0.0f, 0.0f)}, // a non-number stops everything after it
        {"1e3 -0x10 .5 9", Vector3(1000.0f, -16.0f, 0.5f)},
        {"inf nan 1e40", Vector3(INFINITY, NAN, INFINITY)},
        {nullptr, Vector3::ZERO},
    };
    for (const Case& c : cases)
    {
        Vector3 v = ToVector3(c.text);
        // The C library's own reading of the same text, one number after another.
        if (c.text && CountElements(c.text) >= 3)
        {
            const char* ptr = c.text;
            char* end;
            float expected[3];
            for (float& e : expected)
            {
                e = (float)strtod(ptr, &end);
                ptr = end;
            }
            EXPECT_EQ(0, memcmp(expected, v.Data(), sizeof expected)) << c.text;
        }
        EXPECT_EQ(c.expected.ToString(), v.ToString()) << (c.text ? c.text : "(null)");
    }

    EXPECT_EQ(Vector2::ZERO, ToVector2("1\t2"));
    EXPECT_EQ(Vector4(1.0f, 2.0f, 0.0f, 0.0f), ToVector4("1 2", true));
    EXPECT_EQ(Vector4::ZERO, ToVector4("1 2", false));
    EXPECT_EQ(Vector4(1.0f, 2.0f, 3.0f, 4.0f), ToVector4("1 2 3 4 5", false));
    EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 1.0f), ToColor("0.5 0.5 0.5"));
    EXPECT_EQ(Color::WHITE, ToColor("1 0"));
    EXPECT_EQ(Color(0.1f, 0.2f, 0.3f, 0.4f), ToColor("0.1 0.2 0.3 0.4"));
    EXPECT_TRUE(ToQuaternion("0 90 0").Equals(Quaternion(90.0f, Vector3::UP)));
    EXPECT_EQ(Quaternion::IDENTITY, ToQuaternion("1 0 0 0"));
    EXPECT_EQ(Quaternion::IDENTITY, ToQuaternion("1 0"));
    EXPECT_EQ(IntVector2(3, -4), ToIntVector2("3 -4"));
    EXPECT_EQ(IntVector2(3, 0), ToIntVector2("3.7 -4"));  // strtol stops at the '.', which then reads as 0
    EXPECT_EQ(IntRect(1, 2, 3, 4), ToIntRect("1 2 3 4"));
    EXPECT_EQ(Rect::ZERO, ToRect("1 2 3"));
    EXPECT_EQ(Rect(0.0f, 0.5f, 1.0f, 2.0f), ToRect("0 0.5 1 2"));
    EXPECT_EQ(Matrix3::ZERO, ToMatrix3("1 2 3"));
    EXPECT_EQ(Matrix3x4::IDENTITY, ToMatrix3x4("1 0 0 0 0 1 0 0 0 0 1 0"));
    EXPECT_EQ(Matrix4::IDENTITY, ToMatrix4(Matrix4::IDENTITY.ToString()));
    // Every text form reads back to the value it was written from.
    Matrix3x4 transform(Vector3(1.5f, -2.0f, 3.25f), Quaternion(30.0f, 40.0f, 50.0f), Vector3(2.0f, 1.0f, 0.5f));
    EXPECT_TRUE(ToMatrix3x4(transform.ToString()).Equals(transform) ||
                ToMatrix3x4(transform.ToString()).ToString() == transform.ToString());
}

TEST(ProcessUtilsTest, ArgumentsPlatformAndConsole)
{
    const Vector<String>& args = ParseArguments("prog -a \"b c\" d");
    ASSERT_EQ(3u, args.Size());
    EXPECT_STREQ("-a", args[0].CString());
    EXPECT_STREQ("b c", args[1].CString());
    EXPECT_STREQ("d", args[2].CString());
    EXPECT_EQ(0u, ParseArguments("prog").Size());
    EXPECT_EQ(2u, ParseArguments(String("one two"), false).Size());
    char arg0[] = "prog", arg1[] = "with space", arg2[] = "x";
    char* argv[] = {arg0, arg1, arg2};
    const Vector<String>& fromArgv = ParseArguments(3, argv);
    ASSERT_EQ(2u, fromArgv.Size());
    EXPECT_STREQ("with space", fromArgv[0].CString());
    EXPECT_EQ(2u, GetArguments().Size());
    EXPECT_STREQ("Linux", GetPlatform().CString());
    SetMiniDumpDir("dumps\\crash ");
    EXPECT_STREQ("dumps/crash/", GetMiniDumpDir().CString());

    // Reading pending console input leaves standard input's flags as they were.
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    int savedStdin = dup(STDIN_FILENO);
    dup2(pipeFds[0], STDIN_FILENO);
    ASSERT_EQ(6, write(pipeFds[1], "hello\n", 6));
    int before = fcntl(STDIN_FILENO, F_GETFL);
    EXPECT_STREQ("hello", GetConsoleInput().CString());
    EXPECT_STREQ("", GetConsoleInput().CString());  // nothing pending: returns at once
    EXPECT_EQ(before, fcntl(STDIN_FILENO, F_GETFL));
    dup2(savedStdin, STDIN_FILENO);
    close(savedStdin);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// The CPU probe over made-up topology folders: present ranges, sibling lists as commas or as ranges.
TEST(ProcessUtilsTest, CpuTopologyProbe)
{
    char folderTemplate[] = "/tmp/rudi3r_cpuXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folderTemplate));
    std::string folder = folderTemplate;
    mkdir((folder + "/cpu0").c_str(), 0700);
    mkdir((folder + "/cpu0/topology").c_str(), 0700);
    struct Case
    {
        const char* present;
        const char* siblings;  // null: no topology file
        unsigned physical, logical;
    } cases[] = {
        {"0-7\n", "0-1\n", 4, 8},
        {"0-7\n", "0,4\n", 4, 8},
        {"0-15\n", "0-3\n", 4, 16},
        {"0-3\n", "0\n", 4, 4},
        {"0-3\n", nullptr, 4, 4},
        {"0\n", "0\n", 1, 1},
        {"1-3\n", "1-2\n", 1, 1},
        {"garbage", "0-1", 1, 1},
    };
    for (const Case& c : cases)
    {
        std::ofstream(folder + "/present") << c.present;
        std::string siblings = folder + "/cpu0/topology/thread_siblings_list";
        unlink(siblings.c_str());
        if (c.siblings)
            std::ofstream(siblings) << c.siblings;
        unsigned physical, logical;
        ProbeCpuCounts(folder.c_str(), physical, logical);
        EXPECT_EQ(c.physical, physical) << c.present << " / " << (c.siblings ? c.siblings : "none");
        EXPECT_EQ(c.logical, logical) << c.present;
    }
    unsigned physical, logical;
    ProbeCpuCounts((folder + "/missing").c_str(), physical, logical);
    EXPECT_EQ(1u, physical);
    EXPECT_EQ(1u, logical);
    system(("rm -rf " + folder).c_str());
}
