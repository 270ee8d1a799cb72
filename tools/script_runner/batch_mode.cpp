// --batch: many runs of the runner in one process. A sanitizer build starts slowly and checks for leaks at exit;
// checkers that run hundreds of short cases pay that once, and a case that leaks still fails the batch (the leak
// check's status is the process's).

#include "runner.h"

#include "Rudi3R/Math/Random.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace script_runner
{

namespace
{

std::vector<std::string> SplitCase(const std::string& line)
{
    std::vector<std::string> arguments;
    if (line.empty())
        return arguments;
    size_t start = 0;
    while (start <= line.size())
    {
        size_t tab = line.find('\t', start);
        if (tab == std::string::npos)
            tab = line.size();
        arguments.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
    return arguments;
}

/// Points a standard descriptor at a new file; false (with errno set) when the file cannot be made.
bool RedirectTo(int descriptor, const std::string& path)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        return false;
    bool moved = dup2(file, descriptor) >= 0;
    close(file);
    return moved;
}

bool WriteStatus(const std::string& path, int status)
{
    FILE* file = fopen(path.c_str(), "w");
    if (!file)
        return false;
    fprintf(file, "%d\n", status);
    return fclose(file) == 0;
}

}

int RunBatch(const char* casesPath, const char* outDir, int (*runCase)(int argc, char** argv))
{
    std::string text;
    if (!ReadFile(casesPath, text))
    {
        fprintf(stderr, "script_runner: cannot read the cases file %s\n", casesPath);
        return 2;
    }
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    if (savedOut < 0 || savedErr < 0)
    {
        fprintf(stderr, "script_runner: cannot keep the standard output: %s\n", strerror(errno));
        return 2;
    }
    // The seed the process started with: a case that seeds the generator leaves the next one the sequence a fresh
    // process would draw.
    const unsigned startSeed = Rudi3R::GetRandomSeed();
    int caseNumber = 0;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::vector<std::string> arguments = SplitCase(text.substr(start, end - start));
        start = end + 1;

        const std::string base = std::string(outDir) + "/" + std::to_string(caseNumber);
        fflush(stdout);
        fflush(stderr);
        if (!RedirectTo(STDOUT_FILENO, base + ".out") || !RedirectTo(STDERR_FILENO, base + ".err"))
        {
            dup2(savedErr, STDERR_FILENO);
            fprintf(stderr, "script_runner: cannot write the output of case %d in %s: %s\n", caseNumber, outDir,
                    strerror(errno));
            return 2;
        }

        std::vector<char*> argv;
        static char programName[] = "script_runner";
        argv.push_back(programName);
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        Rudi3R::SetRandomSeed(startSeed);
        ResetFileRun();
        ResetSceneRun();
        const int status = runCase((int)argv.size() - 1, argv.data());
        ResetFileRun();
        ResetSceneRun();

        fflush(stdout);
        fflush(stderr);
        dup2(savedOut, STDOUT_FILENO);
        dup2(savedErr, STDERR_FILENO);
        if (!WriteStatus(base + ".status", status))
        {
            fprintf(stderr, "script_runner: cannot write the status of case %d in %s\n", caseNumber, outDir);
            return 2;
        }
        ++caseNumber;
    }
    close(savedOut);
    close(savedErr);
    return 0;
}

}
