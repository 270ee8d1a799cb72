/*
 * Gives scene tests a component whose public fields can be read straight after a load or an
 * instantiation. RegisterObject ties the ID fields and the brightness to attributes, so loading
 * writes into them and a test sees the stored number itself. The overridden hooks change nothing
 * in the scene; they only count or append to the log, in call order.
 */
#pragma once

// A test-only component with one attribute of each ID kind (node ID, component ID, node ID list), a Float, and a
// log of the hooks its node calls, by name.

#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"

#include <string>
#include <vector>

namespace probe
{

class Widget : public Rudi3R::Component
{
    RUDI3R_OBJECT(Widget, Rudi3R::Component)

public:
    explicit Widget(Rudi3R::Context* context) : Rudi3R::Component(context) {}
    static void RegisterObject(Rudi3R::Context* context)
    {
        using namespace Rudi3R;
        context->RegisterFactory<Widget>("Logic");
        RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
        RUDI3R_ATTRIBUTE("Target Node", VAR_INT, targetNode_, 0, AM_DEFAULT | AM_NODEID);
        RUDI3R_ATTRIBUTE("Target Component", VAR_INT, targetComponent_, 0, AM_DEFAULT | AM_COMPONENTID);
        RUDI3R_ATTRIBUTE("Node List", VAR_VARIANTVECTOR, nodeList_, Variant::emptyVariantVector,
                         AM_DEFAULT | AM_NODEIDVECTOR);
        RUDI3R_ATTRIBUTE("Brightness", VAR_FLOAT, brightness_, 1.0f, AM_DEFAULT);
    }

    void ApplyAttributes() override { ++applied; }
    void OnSetEnabled() override { hooks.push_back("OnSetEnabled"); }
    void OnMarkedDirty(Rudi3R::Node* node) override { hooks.push_back("OnMarkedDirty " + Name(node)); }
    void OnNodeSetEnabled(Rudi3R::Node* node) override { hooks.push_back("OnNodeSetEnabled " + Name(node)); }
    void OnNodeSet(Rudi3R::Node* node) override { hooks.push_back("OnNodeSet " + Name(node)); }

    // Keeps a null node loggable: OnNodeSet(nullptr) gives "OnNodeSet null".
    static std::string Name(Rudi3R::Node* node) { return node ? node->GetName().CString() : "null"; }

    // The initial values equal the registered defaults, so a new widget and a reset one hold the
    // same.
    int targetNode_ = 0;
    int targetComponent_ = 0;
    Rudi3R::VariantVector nodeList_;
    float brightness_ = 1.0f;
    int applied = 0;
    std::vector<std::string> hooks;
};

}
