#include "Rudi3R/Graphics/View.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Renderer.h"

namespace Rudi3R
{

View::View(Context* context)
    : Object(context), graphics_(GetSubsystem<Graphics>()), renderer_(GetSubsystem<Renderer>())
{
}

View::~View() = default;

}
