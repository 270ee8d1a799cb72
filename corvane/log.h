// The plug-in's diagnostic lines: "file:line: text" on standard output, or on
// standard error for failures. The host captures both.
#ifndef CORVANE_LOG_H_
#define CORVANE_LOG_H_

#include <cstdio>

// The file's own name, without the build's folders.
#ifdef __FILE_NAME__
#define CV_FILE __FILE_NAME__
#else
#define CV_FILE __FILE__
#endif

#define CV_OUT(fmt, ...) std::fprintf(stdout, "%s:%d: " fmt, CV_FILE, __LINE__, ##__VA_ARGS__)
#define CV_ERR(fmt, ...) std::fprintf(stderr, "%s:%d: " fmt, CV_FILE, __LINE__, ##__VA_ARGS__)

#endif
