// The parts of the texture base that are the same for every graphics API: settings, the parameter XML and the
// level arithmetic.

#include "Rudi3R/Graphics/Texture.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include <cstdio>

namespace Rudi3R
{

namespace
{

// Names in table order; anything else reads as the first for address modes and as FILTER_DEFAULT for filters.
const char* addressModeNames[] = {"wrap", "mirror", "clamp", "border"};
const char* filterModeNames[] = {"nearest", "bilinear", "trilinear", "anisotropic", "default"};

// Exact, case-sensitive match, so the callers pass lower-cased attributes. The index found is cast
// straight to an enum, so each name table has to stay in the order of its enum; a missing
// attribute takes the fallback like an unknown name.
int FindName(const String& value, const char** names, int count, int fallback)
{
    for (int i = 0; i < count; ++i)
    {
        if (value == names[i])
            return i;
    }
    return fallback;
}

}

Texture::Texture(Context* context)
    : Resource(context), GPUObject(context->GetSubsystem<Graphics>()), target_(0), format_(0),
      usage_(TEXTURE_STATIC), levels_(0), requestedLevels_(0), width_(0), height_(0), depth_(0),
      shadowCompare_(false), filterMode_(FILTER_DEFAULT), borderColor_(1.0f, 1.0f, 1.0f, 1.0f), sRGB_(false),
      parametersDirty_(true)
{
    for (TextureAddressMode& mode : addressModes_)
        mode = ADDRESS_WRAP;
    // The counts never rise from low to high quality; SetMipsToSkip keeps that order when one of
    // them changes.
    mipsToSkip_[QUALITY_LOW] = 2;
    mipsToSkip_[QUALITY_MEDIUM] = 1;
    mipsToSkip_[QUALITY_HIGH] = 0;
}

Texture::~Texture() = default;

// Reads width_, height_, depth_, format_ and requestedLevels_, so these must be set before the
// call.
bool Texture::TakeStorageBudget(unsigned count)
{
    // A full chain of mips adds a third; levels are not known before the texture is made.
    // Rows of compressed formats are rows of 4 x 4 blocks; the product is taken in 64 bits (16384 x 16384 floats
    // pass 4 GiB).
    const unsigned rows = IsCompressed() ? ((unsigned)height_ + 3) / 4 : (unsigned)height_;
    // A 256 x 256 texture with 4 bytes a pixel gives 1024 * 256 = 262144 bytes for level 0, and
    // 87381 more for the mips unless exactly one level was requested. A depth of 0 counts as one
    // slice.
    unsigned long long level = (unsigned long long)GetRowDataSize(width_) * rows * (unsigned)Max(depth_, 1);
    unsigned long long bytes = level * count + (requestedLevels_ == 1 ? 0 : level * count / 3);
    char what[96];
    snprintf(what, sizeof what, "a texture of %dx%d", width_, height_);
    return storageBudget_.Take(bytes, what);
}

void Texture::SetNumLevels(unsigned levels)
{
    // The comparison relies on the order of TextureUsage: usages after TEXTURE_RENDERTARGET are
    // held to one level whatever is asked. Only the usage at the time of this call counts. A
    // request of 0 stands for the full chain, as CheckMaxLevels reads it.
    requestedLevels_ = usage_ > TEXTURE_RENDERTARGET ? 1 : levels;
}

void Texture::SetFilterMode(TextureFilterMode mode)
{
    filterMode_ = mode;
    parametersDirty_ = true;
}

void Texture::SetAddressMode(TextureCoordinate coord, TextureAddressMode mode)
{
    // The cast turns a negative coordinate into a huge number, so one comparison rejects both ends
    // of the range.
    if ((unsigned)coord >= MAX_COORDS)
        return;
    addressModes_[coord] = mode;
    parametersDirty_ = true;
}

void Texture::SetShadowCompare(bool enable)
{
    shadowCompare_ = enable;
    parametersDirty_ = true;
}

void Texture::SetBorderColor(const Color& color)
{
    borderColor_ = color;
    parametersDirty_ = true;
}

void Texture::SetBackupTexture(Texture* texture)
{
    // The shared pointer keeps the backup alive while it is set here. It is no sampling parameter,
    // so nothing is marked dirty.
    backupTexture_ = texture;
}

void Texture::SetMipsToSkip(int quality, int toSkip)
{
    if (quality < QUALITY_LOW || quality > QUALITY_HIGH)
        return;
    mipsToSkip_[quality] = (unsigned)toSkip;
    // Caps each quality at the count of the one below it. From 2, 1, 0, setting low to 0 pulls
    // medium down to 0 as well, while setting high to 3 leaves it at 1, the count of medium. To
    // raise several counts, go from low to high.
    for (int i = 1; i <= QUALITY_HIGH; ++i)
    {
        if (mipsToSkip_[i] > mipsToSkip_[i - 1])
            mipsToSkip_[i] = mipsToSkip_[i - 1];
    }
}

int Texture::GetMipsToSkip(int quality) const
{
    return quality >= QUALITY_LOW && quality <= QUALITY_HIGH ? (int)mipsToSkip_[quality] : 0;
}

void Texture::SetParameters(XMLFile* file)
{
    if (!file)
        return;
    SetParameters(file->GetRoot());
}

void Texture::SetParameters(const XMLElement& element)
{
    // Children are applied in document order, so a later element overrides an earlier one of the
    // same kind; unknown names are passed over.
    for (XMLElement child = element.GetChild(); child; child = child.GetNext())
    {
        String name = child.GetName();
        if (name == "address")
        {
            String coord = child.GetAttributeLower("coord");
            // Only the first letter counts: u, v and w become 0, 1 and 2. The length test comes
            // first so that an empty attribute is not indexed.
            if (coord.Length() >= 1 && coord[0] >= 'u' && coord[0] <= 'w')
            {
                TextureCoordinate coordIndex = (TextureCoordinate)(coord[0] - 'u');
                String mode = child.GetAttributeLower("mode");
                SetAddressMode(coordIndex, (TextureAddressMode)FindName(mode, addressModeNames, MAX_ADDRESSMODES, 0));
            }
        }
        else if (name == "border")
            SetBorderColor(child.GetColor("color"));
        else if (name == "filter")
        {
            String mode = child.GetAttributeLower("mode");
            SetFilterMode((TextureFilterMode)FindName(mode, filterModeNames, MAX_FILTERMODES, FILTER_DEFAULT));
        }
        else if (name == "mipmap")
            SetNumLevels(child.GetBool("enable") ? 0 : 1);
        else if (name == "quality")
        {
            // A negative count reads as none; a huge one as more than any chain has.
            struct
            {
                const char* attribute;
                int quality;
            } counts[] = {{"low", QUALITY_LOW}, {"med", QUALITY_MEDIUM}, {"medium", QUALITY_MEDIUM},
                          {"high", QUALITY_HIGH}};
            // The table runs from low to high because SetMipsToSkip caps each count at the one
            // before. With the starting counts 2, 1, 0 and a file asking for 4, 3, 2, setting high
            // first would cut its 2 down to 1. When both spellings of medium are present, "medium"
            // is applied last and wins.
            for (const auto& count : counts)
            {
                if (child.HasAttribute(count.attribute))
                    SetMipsToSkip(count.quality, Clamp(child.GetInt(count.attribute), 0, (int)MAX_TEXTURE_MIPS_TO_SKIP));
            }
        }
        else if (name == "srgb")
            SetSRGB(child.GetBool("enable"));
    }
}

int Texture::GetLevelWidth(unsigned level) const
{
    if (level > levels_)
        return 0;
    // Each level halves the side, rounding down and stopping at 1: a width of 300 is 37 at level
    // 3.
    return Max(width_ >> level, 1);
}

int Texture::GetLevelHeight(unsigned level) const
{
    if (level > levels_)
        return 0;
    return Max(height_ >> level, 1);
}

int Texture::GetLevelDepth(unsigned level) const
{
    if (level > levels_)
        return 0;
    // A depth of 0 reads as 1 here.
    return Max(depth_ >> level, 1);
}

unsigned Texture::GetDataSize(int width, int height, int depth) const
{
    return depth * GetDataSize(width, height);
}

unsigned Texture::GetComponents() const
{
    if (!width_ || IsCompressed())
        return 0;
    // This is the number of bytes a pixel takes, which equals the channel count only for formats
    // with one byte per channel. The test above keeps a texture without a size from dividing by
    // zero.
    return GetRowDataSize(width_) / width_;
}

// Counts halvings until both sides are 1; a side that gets there first stays at 1. For 256 x 64
// that is 8 halvings and so 9 levels: a request of 0 or 12 returns 9, a request of 4 returns 4.
unsigned Texture::CheckMaxLevels(int width, int height, unsigned requestedLevels)
{
    unsigned maxLevels = 1;
    while (width > 1 || height > 1)
    {
        ++maxLevels;
        width = width > 1 ? (width >> 1) : 1;
        height = height > 1 ? (height >> 1) : 1;
    }
    return !requestedLevels || requestedLevels > maxLevels ? maxLevels : requestedLevels;
}

// The same count with depth as a third side, so the longest of the three decides: 16 x 16 x 64 has
// 7 levels.
unsigned Texture::CheckMaxLevels(int width, int height, int depth, unsigned requestedLevels)
{
    unsigned maxLevels = 1;
    while (width > 1 || height > 1 || depth > 1)
    {
        ++maxLevels;
        width = width > 1 ? (width >> 1) : 1;
        height = height > 1 ? (height >> 1) : 1;
        depth = depth > 1 ? (depth >> 1) : 1;
    }
    return !requestedLevels || requestedLevels > maxLevels ? maxLevels : requestedLevels;
}

void Texture::CheckTextureBudget(StringHash type)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (!cache)
        return;
    unsigned long long budget = cache->GetMemoryBudget(type);
    // A budget of 0 means no limit, and use equal to the budget is still accepted. The release is
    // asked for materials, not for the texture type that was measured.
    if (budget && cache->GetMemoryUse(type) > budget)
        cache->ReleaseResources(StringHash("Material"), false);
}

}
