// The GL subset's open-addressed tables (platform/web/web_gl_tables.h) with
// the figure's own normals and corners: the hash spreads them as well as a
// random one would. Linear probing in a table of load a, with a hash that
// spreads the keys, looks at (1 + 1 / (1 - a)) / 2 slots per key on average
// to put in n keys one by one; a hash that sends keys to the same slots makes
// that grow. Every normal of the figure's tubes comes with its mirror image.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "figure/mesh_model.h"
#include "platform/web/web_gl_tables.h"

namespace {

using Item = std::vector<float>;

// Puts the distinct items into a table sized for them, as the subset sizes
// its tables, numbering them; returns the slots looked at per item.
double ProbesPerItem(const std::vector<Item>& items, double* load)
{
    NumberTable table;
    table.Reset(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        int32_t& slot = table.Slot(item.data(), item.size(), [&](int32_t number) { return items[number] == item; });
        EXPECT_EQ(slot, -1) << "item " << i << " is not new";
        slot = (int32_t)i;
    }
    // Each item is found again, under its own number.
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        EXPECT_EQ(table.Slot(item.data(), item.size(), [&](int32_t number) { return items[number] == item; }),
                  (int32_t)i);
    }
    *load = (double)items.size() / (double)table.size();
    return (double)table.probes / (2.0 * (double)items.size());
}

// The distinct normals of a model, by their bits.
std::vector<Item> Normals(const MeshModel& model)
{
    std::set<Item> seen;
    std::vector<Item> items;
    for (int32_t i = 0; i < model.normalCount; ++i) {
        Item n(model.normals + 3 * i, model.normals + 3 * i + 3);
        if (seen.insert(n).second) {
            items.push_back(n);
        }
    }
    return items;
}

// The distinct corners (position and normal) of a model's triangles, in the
// order it draws them, as the subset gathers them from glVertex3f.
std::vector<Item> Corners(const MeshModel& model)
{
    std::set<Item> seen;
    std::vector<Item> items;
    for (int32_t t = 0; t < model.triangleCount; ++t) {
        for (int k = 0; k < 3; ++k) {
            const float* v = model.vertices + 3 * model.triangles[t].vertexIndex[k];
            const float* n = model.normals + 3 * model.triangles[t].normalIndex[k];
            Item corner = {v[0], v[1], v[2], n[0], n[1], n[2]};
            if (seen.insert(corner).second) {
                items.push_back(corner);
            }
        }
    }
    return items;
}

// The six normals along the axes and the eight diagonals, each with its
// mirror image among them.
std::vector<Item> AxesAndDiagonals()
{
    std::vector<Item> items = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const float d = 0.57735027f;
    for (float x : {d, -d}) {
        for (float y : {d, -d}) {
            for (float z : {d, -d}) {
                items.push_back({x, y, z});
            }
        }
    }
    return items;
}

struct Case {
    std::string name;
    std::vector<Item> items;
};

TEST(GlTables, TheHashSpreadsTheFiguresNormalsAndCornersAsARandomOneWould)
{
    const std::vector<Case> cases = {
        {"the sphere model's normals", Normals(meshModel00)},
        {"the plane model's normals", Normals(meshModel01)},
        {"the sphere model's corners", Corners(meshModel00)},
        {"the plane model's corners", Corners(meshModel01)},
        {"normals along the axes and diagonals", AxesAndDiagonals()},
    };
    for (const Case& c : cases) {
        double load = 0.0;
        const double probes = ProbesPerItem(c.items, &load);
        const double spread = 0.5 * (1.0 + 1.0 / (1.0 - load));
        // Thousands of keys: within 15 % of a random hash's count. Fourteen:
        // chance alone moves the count a lot, so at most 2 (the old hash,
        // a multiply per word, looked at 4 slots per normal here, and at 2.0
        // and 2.9 for the models' normals).
        const double bound = c.items.size() >= 1000 ? 1.15 * spread : 2.0;
        EXPECT_LE(probes, bound) << c.name << ": " << c.items.size() << " items at load " << load;
        std::printf("%s: %zu items at load %.2f, %.3f slots looked at per item (a random hash: %.3f)\n", c.name.c_str(),
                    c.items.size(), load, probes, spread);
    }
}

}  // namespace
