// The query check's outside oracle: Bullet's dynamic AABB tree over the boxes read from standard input, answering
// frustum queries with btDbvt::collideKDOP (the same six planes) and box queries with btDbvt::collideTV.
//
//   in:  box ID minx miny minz maxx maxy maxz       (the boxes, then the queries)
//        frustum (nx ny nz d)x6
//        aabb minx miny minz maxx maxy maxz
//   out: one line per query: the ids found, ascending

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Collector : btDbvt::ICollide
{
    void Process(const btDbvtNode* leaf) override { ids.push_back((int)(intptr_t)leaf->data); }
    std::vector<int> ids;
};

void Print(Collector& found)
{
    std::sort(found.ids.begin(), found.ids.end());
    for (size_t i = 0; i < found.ids.size(); ++i)
        std::cout << (i ? " " : "") << found.ids[i];
    std::cout << "\n";
}

}

int main()
{
    btDbvt tree;
    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "box")
        {
            int id;
            float v[6];
            in >> id >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
            tree.insert(btDbvtVolume::FromMM(btVector3(v[0], v[1], v[2]), btVector3(v[3], v[4], v[5])),
                        (void*)(intptr_t)id);
        }
        else if (kind == "frustum")
        {
            btVector3 normals[6];
            btScalar offsets[6];
            for (int i = 0; i < 6; ++i)
            {
                float x, y, z, d;
                in >> x >> y >> z >> d;
                normals[i] = btVector3(x, y, z);
                offsets[i] = d;
            }
            Collector found;
            btDbvt::collideKDOP(tree.m_root, normals, offsets, 6, found);
            Print(found);
        }
        else if (kind == "aabb")
        {
            float v[6];
            in >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5];
            Collector found;
            tree.collideTV(tree.m_root,
                              btDbvtVolume::FromMM(btVector3(v[0], v[1], v[2]), btVector3(v[3], v[4], v[5])), found);
            Print(found);
        }
    }
    return 0;
}
