// A material with 30 parameters: one SetShaderParameter (which stores the value, then re-serializes the whole set
// for its hash and refreshes the memory use) beside a plain std::unordered_map insert of the same value plus the
// same h * 65599 hash over the same serialized bytes. Also counts the hash refreshes a batched change of all 30
// parameters makes (the hash is watched after every call; expected: one, at the end).

#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/IO/VectorBuffer.h"

#include <array>
#include <string>
#include <unordered_map>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned PARAMETERS = 30;

/// Opens the batched change that loaders use.
class BatchedMaterial : public Material
{
public:
    explicit BatchedMaterial(Context* context) : Material(context) {}
    void Begin() { SetBatchedParameterUpdate(true); }
    void End()
    {
        SetBatchedParameterUpdate(false);
        RefreshShaderParameterHash();
        RefreshMemoryUse();
    }
};

String ParameterName(unsigned i)
{
    return "Param" + String(i);
}

unsigned CountBatchedRefreshes(Context* context)
{
    SharedPtr<BatchedMaterial> material(new BatchedMaterial(context));
    unsigned refreshes = 0;
    unsigned hash = material->GetShaderParameterHash();
    material->Begin();
    for (unsigned i = 0; i < PARAMETERS; ++i)
    {
        material->SetShaderParameter(ParameterName(i), Vector4((float)i, 1.0f, 2.0f, 3.0f));
        refreshes += material->GetShaderParameterHash() != hash ? 1 : 0;
        hash = material->GetShaderParameterHash();
    }
    material->End();
    refreshes += material->GetShaderParameterHash() != hash ? 1 : 0;
    return refreshes;
}

}

int main(int argc, char** argv)
{
    SharedPtr<Context> context(new Context());
    printf("hash refreshes in a batched change of %u parameters: %u\n", PARAMETERS, CountBatchedRefreshes(context));

    SharedPtr<Material> material(new Material(context));
    for (unsigned i = 0; i < PARAMETERS - 8; ++i)
        material->SetShaderParameter(ParameterName(i), Vector4((float)i, 1.0f, 2.0f, 3.0f));

    // The anchor's bytes: the same records serialized once.
    VectorBuffer bytes;
    const HashMap<StringHash, MaterialShaderParameter>& parameters = material->GetShaderParameters();
    for (HashMap<StringHash, MaterialShaderParameter>::ConstIterator i = parameters.Begin(); i != parameters.End(); ++i)
    {
        bytes.WriteStringHash(i->first_);
        bytes.WriteVariant(i->second_.value_);
    }
    std::vector<unsigned char> data(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    std::unordered_map<std::string, std::array<float, 4>> plain;
    unsigned sink = 0;
    float counter = 0.0f;

    PairList pairs = {
        {"set", [&]() {
             return BenchPair{"SetShaderParameter (30 params)", 1,
                              [&]() {
                                  counter += 1.0f;
                                  material->SetShaderParameter("Param7", Vector4(counter, 1.0f, 2.0f, 3.0f));
                              },
                              [&]() {
                                  counter += 1.0f;
                                  plain["Param7"] = {counter, 1.0f, 2.0f, 3.0f};
                                  unsigned h = 0;
                                  for (unsigned char b : data)
                                      h = h * 65599 + b;
                                  sink += h;
                              },
                              "unordered_map insert + hash of the bytes"};
         }},
    };
    int result = RunPairs(argc, argv, pairs);
    if (sink == 1)
        printf("\n");
    return result;
}
