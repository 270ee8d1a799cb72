#pragma once

/// Writes one typed value per input line ("KIND text") into the file OUT with the engine's binary stream writer.
int StreamWrite(const char* out);
/// Reads one typed value per input line ("KIND [max]") from IN with the stream reader and writes it back into OUT,
/// so a script can check that what the reader took in re-encodes to the same bytes.
int StreamCopy(const char* in, const char* out);
