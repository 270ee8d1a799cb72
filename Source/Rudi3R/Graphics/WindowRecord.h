#pragma once

// The engine's window: a record standing for the mask renderer's off-screen drawable. No native window is created,
// shown, pumped or swapped; the owner of the drawable writes its size here before setting the mode.

namespace Rudi3R
{

struct WindowRecord
{
    /// The external handle the record was created from.
    const void* handle_;
    /// Drawable size, 0 at creation.
    int width_;
    int height_;
};

/// The window stub: a new record {data, 0, 0}, owned by the caller; the flags are ignored.
WindowRecord* SDL_CreateWindowFrom(const void* data, unsigned flags);

}
