#pragma once

// A memory stream over a byte vector with a name, as the resource cache's files have; the bytes must outlive it.

#include "Rudi3R/IO/MemoryBuffer.h"

#include <vector>

class NamedStream : public Rudi3R::MemoryBuffer
{
public:
    NamedStream(const std::vector<unsigned char>& bytes, const char* name)
        : Rudi3R::MemoryBuffer(bytes.empty() ? nullptr : (const void*)bytes.data(), (unsigned)bytes.size()),
          name_(name)
    {
    }
    const Rudi3R::String& GetName() const override { return name_; }

private:
    Rudi3R::String name_;
};
