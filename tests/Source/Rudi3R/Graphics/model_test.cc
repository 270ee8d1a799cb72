// Skeletons (root rules, lookups, Define, resets), models built in code (setters, clone independence, Save refusing
// a model that would not load back) and model files: both identifiers of the one-triangle file, refusals with one
// ERROR naming the stream, the deferred path beside the direct one, and a file cut at every byte or with bytes
// changed, which loads or is refused, never read past. No GL: buffers without a device keep only their shadow data.

#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Node.h"
#include "error_lines.h"
#include "named_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

using Bytes = std::vector<unsigned char>;


// Copies the written bytes into a vector, so that files can be compared with ==, cut and altered
// after the buffer is gone.
Bytes BufferBytes(const VectorBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

/// The fields of the one-triangle file that the refusal cases change.
struct TriangleFile
{
    // Four characters are written without the terminating null. "UMDL" selects the older vertex
    // layout in WriteTriangle.
    const char* id = "UMD2";
    // The low byte holds the element type and the next one the semantic. The shift binds tighter
    // than the "|", so no brackets are needed.
    unsigned elementWord = TYPE_VECTOR3 | SEM_POSITION << 8u;
    unsigned vertexCount = 3;
    // This is merely the size the file claims. WriteTriangle writes three 16-bit indices whatever
    // stands here.
    unsigned indexSize = 2;
    unsigned primitive = TRIANGLE_LIST;
    // The file holds one vertex buffer and one index buffer, so 0 is the only valid reference for
    // either.
    unsigned vbRef = 0;
    unsigned ibRef = 0;
    bool centre = true;
    /// Every vertex the count claims present (zero), not only the triangle's three.
    bool allVertices = false;
};

// Writes the file field by field in the order the loader reads it: vertex buffers, index buffers,
// geometries, morphs, bones, bounding box, centres. With the defaults that makes 162 bytes. No
// value is checked, so a case can claim something the data does not hold.
Bytes WriteTriangle(const TriangleFile& f)
{
    VectorBuffer b;
    b.Write(f.id, 4);
    b.WriteUInt(1);
    b.WriteUInt(f.vertexCount);
    // The older layout describes a vertex with one mask word. The newer one writes an element
    // count and a word per element, which makes this file 4 bytes longer.
    if (strcmp(f.id, "UMDL") == 0)
        b.WriteUInt(MASK_POSITION);
    else
    {
        b.WriteUInt(1);
        b.WriteUInt(f.elementWord);
    }
    // These two zeros are the morph range, start and count, of the vertex buffer.
    b.WriteUInt(0);
    b.WriteUInt(0);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The 36 bytes of three vertices are written whatever count the header claims, so a larger
    // count points past the data unless the padding below is asked for.
    b.Write(positions, sizeof positions);
    // Pads with zero vertices of 12 bytes each. The count must be at least 3 here, since the
    // unsigned subtraction would otherwise wrap to a huge number.
    if (f.allVertices)
        b.Write(std::vector<char>((f.vertexCount - 3) * sizeof positions / 3).data(), (f.vertexCount - 3) * 12);
    b.WriteUInt(1);
    b.WriteUInt(3);
    b.WriteUInt(f.indexSize);
    const unsigned short indices[3] = {0, 1, 2};
    b.Write(indices, sizeof indices);
    // One geometry, no bone mapping entries, one LOD level; the level's distance, primitive type,
    // buffer references and index range follow.
    b.WriteUInt(1);
    b.WriteUInt(0);
    b.WriteUInt(1);
    b.WriteFloat(0.0f);
    b.WriteUInt(f.primitive);
    b.WriteUInt(f.vbRef);
    b.WriteUInt(f.ibRef);
    b.WriteUInt(0);
    b.WriteUInt(3);
    // No morphs and no bones: both sections consist of a zero count.
    b.WriteUInt(0);
    b.WriteUInt(0);
    b.WriteBoundingBox(BoundingBox(Vector3::ZERO, Vector3(1, 1, 0)));
    // The centre is the last section and may be left out; the file is then 150 bytes long and
    // still loads.
    if (f.centre)
        b.WriteVector3(Vector3(0.25f, 0.25f, 0.0f));
    return BufferBytes(b);
}

// Gives each test a new Context with captured errors, and helpers that turn models into bytes and
// back. The tests compare saved bytes, so one comparison covers every field that Save writes.
class ModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        Model::RegisterObject(context_);
    }

    // Returns the model even when the load fails, with the result in ok. The name given to the
    // stream is the one expected in the error messages.
    SharedPtr<Model> Load(const Bytes& bytes, bool* ok, const char* name = "Models/Test.mdl")
    {
        SharedPtr<Model> model(new Model(context_));
        NamedStream stream(bytes, name);
        *ok = model->Load(stream);
        return model;
    }

    // A failed save is reported as a test failure, but whatever was written is still returned.
    Bytes Save(const Model& model)
    {
        VectorBuffer out;
        EXPECT_TRUE(model.Save(out));
        return BufferBytes(out);
    }

    SharedPtr<VertexBuffer> MakeVertexBuffer(unsigned count, unsigned mask, float base)
    {
        SharedPtr<VertexBuffer> vb(new VertexBuffer(context_));
        // Without a device the shadow copy is the one place where the data is kept, and Save needs
        // it, so shadowing is switched on before there is data.
        vb->SetShadowed(true);
        vb->SetSize(count, mask);
        // The vertex size is in bytes, hence the division by 4: eight vertices with position and
        // normal take 24 bytes each, which gives 48 floats.
        std::vector<float> data(count * vb->GetVertexSize() / 4);
        // Every float differs from its neighbours, so data shifted or mixed between vertices
        // changes the saved bytes.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = base + 0.5f * i;
        vb->SetData(data.data());
        return vb;
    }

    /// Two vertex buffers with morph ranges, 32-bit indices, three geometries with levels and bone mappings, two
    /// morphs and a three-bone skeleton with collision masks 0 and 3.
    SharedPtr<Model> RichModel()
    {
        SharedPtr<Model> model(new Model(context_));
        Vector<SharedPtr<VertexBuffer>> vbs;
        vbs.Push(MakeVertexBuffer(8, MASK_POSITION | MASK_NORMAL, 1.0f));
        vbs.Push(MakeVertexBuffer(4, MASK_POSITION | MASK_TEXCOORD1, -2.0f));
        PODVector<unsigned> starts, counts;
        // Each buffer gets its own morph range: vertices 2 to 5 of the first, and all four of the
        // second.
        starts.Push(2);
        counts.Push(4);
        starts.Push(0);
        counts.Push(4);
        EXPECT_TRUE(model->SetVertexBuffers(vbs, starts, counts));
        SharedPtr<IndexBuffer> ib(new IndexBuffer(context_));
        ib->SetShadowed(true);
        ib->SetSize(12, true);
        // The last three indices, 0, 1 and 3, stay below 4 because geometry 2 uses them with the
        // second buffer, which has four vertices.
        const unsigned indices[12] = {0, 1, 2, 2, 3, 4, 5, 6, 7, 0, 1, 3};
        ib->SetData(indices);
        Vector<SharedPtr<IndexBuffer>> ibs;
        ibs.Push(ib);
        EXPECT_TRUE(model->SetIndexBuffers(ibs));
        model->SetNumGeometries(3);
        Vector<PODVector<unsigned>> mappings(3);
        for (unsigned g = 0; g < 3; ++g)
        {
            // Geometry g has g + 1 levels, so the three geometries cover one, two and three
            // levels.
            EXPECT_TRUE(model->SetNumGeometryLodLevels(g, g + 1));
            for (unsigned l = 0; l <= g; ++l)
            {
                SharedPtr<Geometry> geometry(new Geometry(context_));
                geometry->SetVertexBuffer(0, vbs[g == 2 ? 1 : 0]);
                geometry->SetIndexBuffer(ib);
                // Geometries 0 and 1 start at index 3 * l. Geometry 2 starts at 9 on every level,
                // since earlier ranges hold indices beyond its four vertices.
                geometry->SetDrawRange(TRIANGLE_LIST, g == 2 ? 9 : 3 * l, 3);
                geometry->SetLodDistance(10.0f * l);
                EXPECT_TRUE(model->SetGeometry(g, l, geometry));
            }
            // The mappings become {0, 2}, {1, 1} and {2, 0}, so that mappings exchanged between
            // geometries show up in the saved bytes.
            mappings[g].Push(g);
            mappings[g].Push(2 - g);
        }
        model->SetGeometryBoneMappings(mappings);
        Vector<ModelMorph> morphs(2);
        const unsigned masks[2] = {MASK_POSITION | MASK_NORMAL, MASK_POSITION | MASK_NORMAL | MASK_TANGENT};
        for (unsigned m = 0; m < 2; ++m)
        {
            morphs[m].name_ = m ? "Blink" : "Smile";
            // The hash is set by hand next to the name, because lookups by name go through it and
            // nothing here derives it from name_.
            morphs[m].nameHash_ = morphs[m].name_;
            VertexBufferMorph entry;
            entry.elementMask_ = masks[m];
            entry.vertexCount_ = 2;
            // The data size must agree with the vertex count times the record size for the mask;
            // Save refuses a morph whose records are too short.
            entry.dataSize_ = 2 * GetMorphRecordSize(masks[m]);
            entry.morphData_ = new unsigned char[entry.dataSize_];
            // The bytes are a plain pattern that differs between the two morphs. These tests save,
            // load and compare the records but do not apply them.
            for (unsigned i = 0; i < entry.dataSize_; ++i)
                entry.morphData_[i] = (unsigned char)(m * 31 + i);
            morphs[m].buffers_[m] = entry;
        }
        model->SetMorphs(morphs);
        Skeleton skeleton;
        for (unsigned i = 0; i < 3; ++i)
        {
            Bone bone;
            bone.name_ = "Bone" + String(i);
            bone.nameHash_ = bone.name_;
            // Bone 0 names itself as parent, which marks it as the root; bones 1 and 2 each hang
            // from the one before.
            bone.parentIndex_ = i ? i - 1 : 0;
            bone.initialPosition_ = Vector3((float)i, 1, 2);
            // Only bone 1 has a collision mask, so only its radius and box are written: 4 + 24 =
            // 28 bytes more than the other two take.
            bone.collisionMask_ = i == 1 ? 3 : 0;
            bone.radius_ = i == 1 ? 0.5f : 0.0f;
            if (i == 1)
                bone.boundingBox_ = BoundingBox(Vector3(-1, -1, -1), Vector3(1, 2, 3));
            skeleton.GetModifiableBones().Push(bone);
        }
        // The index is checked against the bones present, so it has to be set after they have been
        // added.
        skeleton.SetRootBoneIndex(0);
        model->SetSkeleton(skeleton);
        model->SetBoundingBox(BoundingBox(Vector3(-1, -2, -3), Vector3(4, 5, 6)));
        return model;
    }

    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
};

TEST_F(ModelTest, SkeletonSectionRootRulesAndSizes)
{
    // On load a bone that is its own parent becomes the root, and the last such bone wins: parents
    // {0, 1} give root 1 and {0, 0, 2} give 2. With {1, 0} the bones name each other, so there is
    // no root.
    struct
    {
        std::vector<unsigned> parents;
        unsigned root;
    } cases[] = {{{0}, 0}, {{0, 1}, 1}, {{1, 0}, NO_ROOT_BONE}, {{0, 0, 2}, 2}};
    for (const auto& c : cases)
    {
        Skeleton skeleton;
        for (unsigned parent : c.parents)
        {
            Bone bone;
            bone.name_ = "ab";
            bone.parentIndex_ = parent;
            skeleton.GetModifiableBones().Push(bone);
        }
        VectorBuffer out;
        ASSERT_TRUE(skeleton.Save(out));
        // The section is a 4-byte count, then for each bone the 2 characters of its name and 94
        // further bytes. Three bones make 4 + 3 * 96 = 292.
        EXPECT_EQ(4u + c.parents.size() * (2 + 94), out.GetSize());
        // Writing left the position at the end, where a load would find no data.
        out.Seek(0);
        Skeleton loaded;
        ASSERT_TRUE(loaded.Load(out));
        EXPECT_EQ(c.root, loaded.GetRootBoneIndex());
        EXPECT_EQ(c.root == NO_ROOT_BONE, loaded.GetRootBone() == nullptr);
    }

    Skeleton skeleton;
    // The two bones show both record forms: the plain one has no collision mask, while the other
    // has a sphere and a box.
    Bone plain, shaped;
    plain.name_ = "Hip";
    shaped.name_ = "Head";
    shaped.parentIndex_ = 1;
    shaped.collisionMask_ = BONECOLLISION_SPHERE | BONECOLLISION_BOX;
    shaped.radius_ = 0.75f;
    shaped.boundingBox_ = BoundingBox(Vector3(-1, -2, -3), Vector3(1, 2, 3));
    shaped.initialRotation_ = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    skeleton.GetModifiableBones().Push(plain);
    skeleton.GetModifiableBones().Push(shaped);
    VectorBuffer out;
    skeleton.Save(out);
    // The shaped bone takes 28 bytes more, 4 for the radius and 24 for the box, giving 4 + 97 +
    // 126 = 227.
    EXPECT_EQ(4u + (3 + 94) + (4 + 94 + 28), out.GetSize());
    out.Seek(0);
    Skeleton loaded;
    ASSERT_TRUE(loaded.Load(out));
    ASSERT_EQ(2u, loaded.GetNumBones());
    // The shaped bone names itself as parent and comes last, so it is the root after loading.
    EXPECT_EQ(1u, loaded.GetRootBoneIndex());
    EXPECT_EQ(0.75f, loaded.GetBone(1u)->radius_);
    EXPECT_EQ(shaped.boundingBox_, loaded.GetBone(1u)->boundingBox_);
    EXPECT_EQ(shaped.initialRotation_, loaded.GetBone(1u)->initialRotation_);
    // No collision shape was stored for this bone, so the load leaves its box at the default.
    EXPECT_EQ(BoundingBox(), loaded.GetBone(0u)->boundingBox_);
    // The test did not set nameHash_ on the shaped bone, so the load derives it from the name.
    // Both the hash and the lookup ignore case.
    EXPECT_EQ(StringHash("head"), loaded.GetBone("HEAD")->nameHash_);
    EXPECT_EQ(nullptr, loaded.GetBone(2u));
    EXPECT_EQ(nullptr, loaded.GetBone("Tail"));

    // A stream already at its end gives an empty skeleton without a message; a short one is refused.
    errors_->clear();
    VectorBuffer empty;
    EXPECT_FALSE(loaded.Load(empty));
    EXPECT_EQ(0u, loaded.GetNumBones());
    EXPECT_TRUE(errors_->lines().empty());
    // Leaving off one byte is enough to refuse the whole section. The load also drops the bones it
    // had already read, so the skeleton ends up empty.
    Bytes cut(out.GetData(), out.GetData() + out.GetSize() - 1);
    NamedStream shortStream(cut, "Skel.bin");
    EXPECT_FALSE(loaded.Load(shortStream));
    EXPECT_EQ(0u, loaded.GetNumBones());
    ASSERT_EQ(1u, errors_->lines().size());
    // A position of 0 means the line starts with this text; the rest of the message is left open.
    EXPECT_EQ(0u, errors_->lines()[0].find("ERROR: Skel.bin is damaged"));

    errors_->clear();
    // The two bones have indices 0 and 1, so 2 is refused. The root was not set on this hand-built
    // skeleton and stays unset.
    skeleton.SetRootBoneIndex(2);
    EXPECT_EQ((std::vector<std::string>{"ERROR: Root bone index out of bounds"}), errors_->lines());
    EXPECT_EQ(NO_ROOT_BONE, skeleton.GetRootBoneIndex());
}

TEST_F(ModelTest, SkeletonDefineDropsNodesAndResetsSkipFrozenAndDeadOnes)
{
    // The bones' nodes are children of this one, which keeps them alive while the bones just point
    // at them.
    SharedPtr<Node> root(new Node(context_));
    Skeleton skeleton;
    for (unsigned i = 0; i < 3; ++i)
    {
        Bone bone;
        bone.parentIndex_ = 0;
        // The initial positions are x = 1, 2 and 3, while the new nodes sit at the origin, so it
        // is plain which nodes a reset has moved.
        bone.initialPosition_ = Vector3((float)i + 1, 0, 0);
        bone.initialScale_ = Vector3(2, 2, 2);
        bone.node_ = root->CreateChild();
        skeleton.GetModifiableBones().Push(bone);
    }
    // A bone that is not animated is left alone by both resets, as something else may be moving
    // its node.
    skeleton.GetBone(1u)->animated_ = false;
    // A plain copy still points at the same nodes, in contrast to Define, which takes the bones
    // without them.
    Skeleton copy = skeleton;
    EXPECT_EQ(skeleton.GetBone(0u)->node_.Get(), copy.GetBone(0u)->node_.Get());
    Skeleton defined;
    defined.Define(skeleton);
    EXPECT_EQ(3u, defined.GetNumBones());
    for (const Bone& bone : defined.GetBones())
        EXPECT_EQ(nullptr, bone.node_.Get());

    Node* frozen = skeleton.GetBone(1u)->node_;
    // Taking the child from its parent leaves bone 2 without a live node, and the resets have to
    // pass over it rather than follow the pointer.
    skeleton.GetBone(2u)->node_->Remove();
    skeleton.ResetSilent();
    Node* moved = skeleton.GetBone(0u)->node_;
    EXPECT_EQ(Vector3(1, 0, 0), moved->GetPosition());
    EXPECT_EQ(Vector3(2, 2, 2), moved->GetScale());
    // Its initial position is (2, 0, 0), so staying at the origin shows that the reset skipped it.
    EXPECT_EQ(Vector3::ZERO, frozen->GetPosition());
    moved->SetPosition(Vector3::ZERO);
    // Asking for the world transform brings it up to date and clears the dirty mark that
    // SetPosition left. Without this call IsDirty would be true below whatever Reset did.
    moved->GetWorldTransform();
    skeleton.Reset();
    EXPECT_EQ(Vector3(1, 0, 0), moved->GetPosition());
    EXPECT_TRUE(moved->IsDirty());
}

// Walks through the setters with good and bad arguments. Each refusal logs one line, and the
// complete list is compared at the end, so the order of the calls here matters.
TEST_F(ModelTest, SettersKeepTheirRules)
{
    errors_->clear();
    SharedPtr<Model> model(new Model(context_));
    // Reading a missing geometry or centre gives null or zero without logging anything; refused
    // setter calls do log.
    EXPECT_EQ(nullptr, model->GetGeometry(0, 0));
    EXPECT_EQ(Vector3::ZERO, model->GetGeometryCenter(0));
    EXPECT_FALSE(model->SetNumGeometryLodLevels(0, 1));
    model->SetNumGeometries(2);
    // New geometries start with one level and an empty bone mapping each.
    EXPECT_EQ(1u, model->GetNumGeometryLodLevels(1));
    EXPECT_EQ(2u, model->GetGeometryBoneMappings().Size());
    EXPECT_FALSE(model->SetNumGeometryLodLevels(0, 0));
    EXPECT_TRUE(model->SetNumGeometryLodLevels(0, 2));
    SharedPtr<Geometry> level1(new Geometry(context_));
    EXPECT_TRUE(model->SetGeometry(0, 1, level1));
    // A level past the end gives the last one: 5 is brought down to 1.
    EXPECT_EQ(level1.Get(), model->GetGeometry(0, 5));
    EXPECT_FALSE(model->SetGeometry(0, 2, level1));
    EXPECT_FALSE(model->SetGeometry(2, 0, level1));
    EXPECT_FALSE(model->SetGeometryCenter(2, Vector3::ONE));
    // Shrinking the list drops geometry 1 but keeps the two levels of geometry 0.
    model->SetNumGeometries(1);
    EXPECT_EQ(2u, model->GetNumGeometryLodLevels(0));

    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(MakeVertexBuffer(3, MASK_POSITION, 0));
    vbs.Push(SharedPtr<VertexBuffer>());
    SharedPtr<VertexBuffer> unshadowed(new VertexBuffer(context_));
    unshadowed->SetShadowed(false);
    vbs.Push(unshadowed);
    // One unusable entry refuses the whole list, and the model keeps what it had, here nothing.
    EXPECT_FALSE(model->SetVertexBuffers(vbs, PODVector<unsigned>(), PODVector<unsigned>()));
    EXPECT_EQ(0u, model->GetVertexBuffers().Size());
    vbs.Resize(2);
    vbs[1] = MakeVertexBuffer(3, MASK_POSITION, 0);
    // One value serves for two buffers: buffer 0 gets 7 and the missing entry reads as 0. An index
    // past the last buffer also gives 0.
    PODVector<unsigned> starts;
    starts.Push(7);
    EXPECT_TRUE(model->SetVertexBuffers(vbs, starts, starts));
    EXPECT_EQ(7u, model->GetMorphRangeStart(0));
    EXPECT_EQ(0u, model->GetMorphRangeStart(1));
    EXPECT_EQ(0u, model->GetMorphRangeCount(2));
    Vector<SharedPtr<IndexBuffer>> ibs(1);
    EXPECT_FALSE(model->SetIndexBuffers(ibs));

    Vector<ModelMorph> morphs(2);
    // Both morphs have the same name, and the lookup returns the first of them.
    morphs[0].name_ = "Twin";
    morphs[0].nameHash_ = "twin";
    morphs[1] = morphs[0];
    morphs[1].weight_ = 1.0f;
    model->SetMorphs(morphs);
    EXPECT_EQ(&model->GetMorphs()[0], model->GetMorph(String("TWIN")));
    EXPECT_EQ(nullptr, model->GetMorph(2u));

    // In order, these come from the level count before any geometry existed, the zero count, level
    // 2 of 2, geometry 2 as a target, its centre, the vertex buffers and the index buffers.
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR: Geometry index out of bounds", "ERROR: Zero LOD levels not allowed",
                  "ERROR: LOD level index out of bounds", "ERROR: Geometry index out of bounds",
                  "ERROR: Geometry index out of bounds", "ERROR: Null model vertex buffers specified",
                  "ERROR: Null model index buffers specified"}),
              errors_->lines());
}

TEST_F(ModelTest, TriangleLoadsFromBothIdentifiersAndSavesAsUmd2)
{
    TriangleFile umd2, umdl;
    umdl.id = "UMDL";
    Bytes modern = WriteTriangle(umd2), legacy = WriteTriangle(umdl);
    // The difference of 4 bytes is the element count, which the older layout does not have.
    EXPECT_EQ(162u, modern.size());
    EXPECT_EQ(158u, legacy.size());
    for (const Bytes& file : {modern, legacy})
    {
        bool ok = false;
        SharedPtr<Model> model = Load(file, &ok);
        ASSERT_TRUE(ok);
        // Both files must save to the same bytes as the newer one, so the older mask has to become
        // the same element list on load.
        EXPECT_EQ(modern, Save(*model));
        Geometry* geometry = model->GetGeometry(0, 0);
        ASSERT_NE(nullptr, geometry);
        EXPECT_EQ(3u, geometry->GetIndexCount());
        EXPECT_EQ(3u, geometry->GetVertexCount());
        EXPECT_EQ(2u, model->GetIndexBuffers()[0]->GetIndexSize());
        EXPECT_EQ(Vector3(0.25f, 0.25f, 0.0f), model->GetGeometryCenter(0));
        // Besides the objects themselves this counts 3 vertices of 12 bytes, 3 indices of 2 bytes
        // and a 12-byte centre for the one geometry.
        EXPECT_EQ(sizeof(Model) + sizeof(VertexBuffer) + 36 + sizeof(IndexBuffer) + 6 + sizeof(Geometry) + 12,
                  model->GetMemoryUse());
    }

    // Without the centre section the centre is zero, and the save writes it.
    TriangleFile noCentre;
    noCentre.centre = false;
    bool ok = false;
    SharedPtr<Model> model = Load(WriteTriangle(noCentre), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Vector3::ZERO, model->GetGeometryCenter(0));
    // The file read was 150 bytes long; the written centre brings it to 162.
    EXPECT_EQ(162u, Save(*model).size());
}

TEST_F(ModelTest, DamagedFilesAreRefusedWithOneErrorNamingTheStream)
{
    // Each row spoils one thing in an otherwise valid file; the row with both references wrong
    // shows which is checked first. The huge count of 0x40000000 vertices at 12 bytes each needs
    // 0x300000000 bytes, which would wrap to 0 in 32 bits, so the size has to be worked out in a
    // wider type or checked before multiplying.
    struct
    {
        const char* what;
        TriangleFile file;
        const char* error;
    } cases[] = {
        {"lower-case identifier", [] { TriangleFile f; f.id = "umd2"; return f; }(),
         "Models/Test.mdl is not a valid model file"},
        {"vertex buffer index checked first", [] { TriangleFile f; f.vbRef = 1; f.ibRef = 1; return f; }(),
         "Vertex buffer index out of bounds"},
        {"index buffer index", [] { TriangleFile f; f.ibRef = 1; return f; }(), "Index buffer index out of bounds"},
        {"index size 3", [] { TriangleFile f; f.indexSize = 3; return f; }(),
         "Models/Test.mdl is damaged: index size 3 is neither 2 nor 4"},
        {"index size 8", [] { TriangleFile f; f.indexSize = 8; return f; }(),
         "Models/Test.mdl is damaged: index size 8 is neither 2 nor 4"},
        {"element type 9", [] { TriangleFile f; f.elementWord = 9; return f; }(),
         "Models/Test.mdl is damaged: vertex element type 9 is unknown"},
        {"semantic 9", [] { TriangleFile f; f.elementWord = TYPE_VECTOR3 | 9u << 8u; return f; }(),
         "Models/Test.mdl is damaged: vertex element semantic 9 is unknown"},
        {"huge vertex count", [] { TriangleFile f; f.vertexCount = 0x40000000; return f; }(),
         "Models/Test.mdl is damaged: vertex data runs past the end of the data"},
        {"primitive type 6", [] { TriangleFile f; f.primitive = 6; return f; }(),
         "Models/Test.mdl is damaged: primitive type 6 is unknown"},
    };
    for (const auto& c : cases)
    {
        errors_->clear();
        // Starts as true, so the false expected below must come from the load.
        bool ok = true;
        Load(WriteTriangle(c.file), &ok);
        EXPECT_FALSE(ok) << c.what;
        // Comparing the whole list allows neither a second message nor a different one.
        EXPECT_EQ((std::vector<std::string>{std::string("ERROR: ") + c.error}), errors_->lines()) << c.what;
    }
}

TEST_F(ModelTest, VertexDataPastTheMemoryBudgetIsRefusedBeforeItIsHeld)
{
    // Every byte is present, so the bounded reader lets it through; the budget does not.
    TriangleFile big;
    // 100000 vertices of 12 bytes are 1,200,000 bytes, which is more than the limit of 1 << 20, or
    // 1,048,576.
    big.vertexCount = 100000;
    big.allVertices = true;
    // The file is built before the budget takes effect, so the budget meets the load and not the
    // preparation.
    const Bytes file = WriteTriangle(big);
    MemoryBudget budget(1 << 20);
    ScopedMemoryBudget scope(&budget);
    bool ok = true;
    Load(file, &ok);
    EXPECT_FALSE(ok);
    // The amount asked is 2,400,000 bytes, twice the vertex data itself, so a limit has to leave
    // room for that.
    EXPECT_NE(nullptr, strstr(budget.GetRefusal(), "Mask exceeds its memory budget: a GPU buffer of 100000 items of 12 "
                                                   "bytes asks 2400000 bytes"));
    // Only the last line is compared, because the refusal may have logged something before it.
    EXPECT_EQ("ERROR: Models/Test.mdl is damaged: vertex buffer 0 could not be made", errors_->lines().back());
    // Within the budget the same model loads.
    budget.SetLimit(8 << 20);
    Load(file, &ok);
    EXPECT_TRUE(ok);
}

TEST_F(ModelTest, RichModelRoundTripsAndSurvivesCutsAndChangedBytes)
{
    Bytes saved = Save(*RichModel());
    bool ok = false;
    SharedPtr<Model> model = Load(saved, &ok);
    ASSERT_TRUE(ok);
    // Byte equality after a load and a second save shows that nothing Save writes is lost or
    // changed on the way.
    EXPECT_EQ(saved, Save(*model));
    EXPECT_EQ(3u, model->GetNumGeometryLodLevels(2));
    EXPECT_EQ(4u, model->GetIndexBuffers()[0]->GetIndexSize());
    EXPECT_EQ(3u, model->GetSkeleton().GetNumBones());
    EXPECT_EQ(2u, model->GetMorphRangeStart(0));
    const ModelMorph* blink = model->GetMorph(String("blink"));
    ASSERT_NE(nullptr, blink);
    // The second morph covers position, normal and tangent: three vectors of 12 bytes and 4 bytes
    // for the vertex number make 40 per record.
    EXPECT_EQ(2u * 40u, blink->buffers_.Find(1)->second_.dataSize_);

    // A cut loads where the file may end (before the skeleton, before the box, between centres); any other cut gives
    // one error line.
    size_t centresStart = saved.size() - 36, boxStart = centresStart - 24;
    // The skeleton section is a 4-byte count, three bones with 5-character names and 94 bytes
    // each, and 28 bytes of collision shape for bone 1: 329 in all. A change to the bones in
    // RichModel has to be followed here.
    std::set<size_t> ends = {boxStart - (4 + 3 * (5 + 94) + 28), boxStart, centresStart, centresStart + 12,
                             centresStart + 24};
    // The complete file is not among the cuts; it was loaded above.
    for (size_t cut = 0; cut < saved.size(); ++cut)
    {
        errors_->clear();
        Bytes part(saved.begin(), saved.begin() + cut);
        Load(part, &ok);
        EXPECT_LE(errors_->lines().size(), 1u) << cut;
        EXPECT_EQ(ok, ends.count(cut) == 1) << cut;
        EXPECT_EQ(ok, errors_->lines().empty()) << cut;
    }

    // The fixed seed makes every run try the same files, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round)
    {
        Bytes changed = saved;
        // Up to four bytes change. Positions may coincide and a byte may draw its old value, so
        // some rounds can leave the file loadable, and both outcomes are accepted.
        for (int i = 0; i < 4; ++i)
            changed[random() % changed.size()] = (unsigned char)random();
        errors_->clear();
        Load(changed, &ok);
        // A refused load says why in one line; a loaded one reports only levels whose draw range it dropped.
        if (!ok)
        {
            EXPECT_EQ(1u, errors_->lines().size());
        }
        // For a refused load this walks an empty list, as its one line was checked above.
        for (const std::string& line : ok ? errors_->lines() : std::vector<std::string>())
            EXPECT_EQ(0u, line.find("ERROR: Illegal draw range")) << line;
    }
}

// Loads in two steps, as a background loader does, and expects the same model as from a single
// Load.
TEST_F(ModelTest, DeferredLoadGivesTheDirectResult)
{
    Bytes saved = Save(*RichModel());
    SharedPtr<Model> model(new Model(context_));
    NamedStream stream(saved, "Deferred.mdl");
    // The state is set by hand because no loader is running. BeginLoad must see ASYNC_LOADING to
    // take the deferred path, and EndLoad then completes the model from what was read.
    model->SetAsyncLoadState(ASYNC_LOADING);
    ASSERT_TRUE(model->BeginLoad(stream));
    model->SetAsyncLoadState(ASYNC_DONE);
    ASSERT_TRUE(model->EndLoad());
    EXPECT_EQ(saved, Save(*model));
    bool ok = false;
    EXPECT_EQ(Load(saved, &ok)->GetMemoryUse(), model->GetMemoryUse());
    // Level 1 of geometry 1 starts at index 3 and has 3 indices, so the draw range set in EndLoad
    // ends at 6.
    EXPECT_EQ(6u, model->GetGeometry(1, 1)->GetIndexStart() + model->GetGeometry(1, 1)->GetIndexCount());
}

TEST_F(ModelTest, CloneSharesNothing)
{
    SharedPtr<Model> source = RichModel();
    // An arbitrary figure that shows the clone takes over the stored memory use and does not work
    // it out again.
    source->SetMemoryUse(1234);
    Bytes before = Save(*source);
    SharedPtr<Model> clone = source->Clone("Copy");
    EXPECT_EQ(String("Copy"), clone->GetName());
    EXPECT_EQ(1234u, clone->GetMemoryUse());
    EXPECT_EQ(before, Save(*clone));
    // Geometry 2 draws from the second vertex buffer, so this also checks that the clone's
    // reference leads to the matching buffer and not simply to the first.
    Geometry* cloned = clone->GetGeometry(2, 1);
    EXPECT_EQ(clone->GetVertexBuffers()[1].Get(), cloned->GetVertexBuffer(0));
    EXPECT_EQ(clone->GetIndexBuffers()[0].Get(), cloned->GetIndexBuffer());

    // Locks all eight vertices for writing; the first float was 1, so 99 is a real change.
    float* vertices = (float*)clone->GetVertexBuffers()[0]->Lock(0, 8);
    vertices[0] = 99.0f;
    clone->GetVertexBuffers()[0]->Unlock();
    // Byte 4 is the first one after the record's 4-byte vertex number. Flipping all its bits
    // changes it whatever it held, here from 4 to 251.
    clone->GetMorphs()[0].buffers_.Begin()->second_.morphData_[4] ^= 0xff;
    // The source still saves to its old bytes, so neither vertex data nor morph data is shared;
    // the next line confirms that the changes did reach the clone.
    EXPECT_EQ(before, Save(*source));
    EXPECT_NE(before, Save(*clone));

    // A model built only with SetGeometry lists no buffers, so its clone's geometry refers to none.
    SharedPtr<Model> face(new Model(context_));
    face->SetNumGeometries(1);
    face->SetGeometry(0, 0, source->GetGeometry(0, 0));
    SharedPtr<Model> faceClone = face->Clone();
    Geometry* faceCopy = faceClone->GetGeometry(0, 0);
    EXPECT_EQ(nullptr, faceCopy->GetVertexBuffer(0));
    EXPECT_EQ(nullptr, faceCopy->GetIndexBuffer());
}

TEST_F(ModelTest, SaveWritesNothingForAModelThatWouldNotLoadBack)
{
    // Each row makes one change that the setters accept but Save must refuse. The functions
    // capture nothing, so they convert to the plain function pointer in the struct.
    struct
    {
        const char* what;
        void (*breakIt)(Model& model);
    } cases[] = {
        {"null level", [](Model& m) { m.SetGeometry(1, 0, nullptr); }},
        {"unlisted buffer",
         [](Model& m) { m.GetGeometry(0, 0)->SetVertexBuffer(0, new VertexBuffer(m.GetContext())); }},
        {"bone mappings short", [](Model& m) { m.SetGeometryBoneMappings(Vector<PODVector<unsigned>>(1)); }},
        {"morph records short",
         [](Model& m) {
             Vector<ModelMorph> morphs = m.GetMorphs();
             // The data still holds two records of 28 bytes, 56 in all, while three would need 84.
             morphs[0].buffers_.Begin()->second_.vertexCount_ = 3;
             m.SetMorphs(morphs);
         }},
    };
    for (const auto& c : cases)
    {
        // Every case starts from a new model, so one kind of damage cannot hide behind another.
        SharedPtr<Model> model = RichModel();
        c.breakIt(*model);
        // Cleared after the change, so the count below covers messages from Save alone.
        errors_->clear();
        VectorBuffer out;
        EXPECT_FALSE(model->Save(out)) << c.what;
        // An empty output means that all checks come before the first write, so a refused save
        // leaves no partial file.
        EXPECT_EQ(0u, out.GetSize()) << c.what;
        EXPECT_EQ(1u, errors_->lines().size()) << c.what;
    }
}

}
