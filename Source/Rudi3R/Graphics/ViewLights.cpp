// The view's light half: which visible geometries each visible light lights and, for shadowed lights, the shadow
// cameras of its splits, their fitting to the view, and each split's shadow casters.

#include "Rudi3R/Graphics/View.h"

#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Zone.h"

namespace Rudi3R
{

IntRect View::GetShadowMapViewport(Light* light, unsigned splitIndex, const IntVector2& shadowMapSize)
{
    int width = shadowMapSize.x_;
    int height = shadowMapSize.y_;
    int column = (int)(splitIndex & 1u);
    switch (light ? light->GetLightType() : LIGHT_DIRECTIONAL)
    {
    case LIGHT_SPOT:
        return IntRect(0, 0, width, height);
    case LIGHT_POINT:
    {
        int row = (int)(splitIndex / 2);
        return IntRect(column * width / 2, row * height / 3, (column + 1) * width / 2, (row + 1) * height / 3);
    }
    case LIGHT_DIRECTIONAL:
    {
        if (!light)
            break;
        unsigned splits = light->GetNumShadowSplits();
        if (splits == 1)
            return IntRect(0, 0, width, height);
        int index = (int)splitIndex;
        if (splits == 2)
            return IntRect(index * width / 2, 0, (index + 1) * width / 2, height);
        int row = (int)(splitIndex / 2);
        return IntRect(column * width / 2, row * height / 2, (column + 1) * width / 2, (row + 1) * height / 2);
    }
    }
    return IntRect::ZERO;
}

IntRect View::GetShadowMapViewport(Light* light, unsigned splitIndex, Texture2D* shadowMap)
{
    return GetShadowMapViewport(light, splitIndex,
                                shadowMap ? IntVector2(shadowMap->GetWidth(), shadowMap->GetHeight()) : IntVector2::ZERO);
}

unsigned View::GetLightMask(Drawable* drawable)
{
    Zone* zone = cameraZoneOverride_ || !drawable->GetZone() ? cameraZone_ : drawable->GetZone();
    return drawable->GetLightMask() & (zone ? zone->GetLightMask() : DEFAULT_LIGHTMASK);
}

unsigned View::GetShadowMask(Drawable* drawable)
{
    Zone* zone = cameraZoneOverride_ || !drawable->GetZone() ? cameraZone_ : drawable->GetZone();
    return drawable->GetShadowMask() & (zone ? zone->GetShadowMask() : DEFAULT_SHADOWMASK);
}

}
