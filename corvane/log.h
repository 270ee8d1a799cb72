// The plug-in's diagnostic lines: "file:line: text" on standard output, or on
// standard error for failures. The host captures both.
#ifndef CORVANE_LOG_H_
#define CORVANE_LOG_H_

#include <cstdio>
#include <string>

#include "engine/printable.h"

// The file's own name, without the build's folders.
#ifdef __FILE_NAME__
#define CV_FILE __FILE_NAME__
#else
#define CV_FILE __FILE__
// Text from the page or a peer as it stands in one of these lines: control
// characters come out escaped, so no value can end a line and forge the next.
inline std::string CvText(const char* s) { return voip2::PrintableText(s ? s : ""); }
inline std::string CvText(const std::string& s) { return voip2::PrintableText(s); }

#endif

#define CV_OUT(fmt, ...) std::fprintf(stdout, "%s:%d: " fmt, CV_FILE, __LINE__, ##__VA_ARGS__)
#define CV_ERR(fmt, ...) std::fprintf(stderr, "%s:%d: " fmt, CV_FILE, __LINE__, ##__VA_ARGS__)

// Text from the page or a peer as it stands in one of these lines: control
// characters come out escaped, so no value can end a line and forge the next.
inline std::string CvText(const char* s) { return voip2::PrintableText(s ? s : ""); }
inline std::string CvText(const std::string& s) { return voip2::PrintableText(s); }

#endif
