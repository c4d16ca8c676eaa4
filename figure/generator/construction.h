// Builds the figure's two triangle meshes from the curves they follow.
//
// Each model is a row of thin tubes with an equilateral cross-section. The
// construction runs in double precision; stored values are rounded to six
// decimals and kept as integer millionths, so that equal stored values compare
// equal and print exactly.
#ifndef QUELLSPAN_FIGURE_GENERATOR_CONSTRUCTION_H
#define QUELLSPAN_FIGURE_GENERATOR_CONSTRUCTION_H

#include <stdint.h>

#include <string>
#include <vector>

// One coordinate triple in millionths: 1.5 is stored as 1500000.
struct StoredTriple {
    int64_t x, y, z;
};

struct BuiltTriangle {
    int32_t vertexIndex[3];
    int32_t normalIndex;  // the same for all three corners
};

struct BuiltModel {
    std::string name;
    std::vector<BuiltTriangle> triangles;
    std::vector<StoredTriple> vertices;
    std::vector<StoredTriple> normals;
};

// Model "0_1": a cross of two segments and a logarithmic spiral in the plane
// y = -1.
BuiltModel BuildPlaneModel();

// Model "0_0": the images of the plane curves on the unit sphere.
BuiltModel BuildSphereModel();

#endif
