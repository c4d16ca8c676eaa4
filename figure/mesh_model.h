// The record format of the baked triangle meshes and the routine that draws one.
#ifndef QUELLSPAN_FIGURE_MESH_MODEL_H
#define QUELLSPAN_FIGURE_MESH_MODEL_H

#include <stdint.h>

struct MeshTriangle {
    int32_t vertexIndex[3];  // into the model's vertices, in drawing order
    int32_t normalIndex[3];  // into the model's normals, same corner order
    int32_t extraIndex[3];   // -1 throughout
};

struct MeshModel {
    const char* name;
    const MeshTriangle* triangles;
    int32_t triangleCount;
    const float* vertices;  // vertexCount points, x y z each
    int32_t vertexCount;
    const float* normals;  // normalCount directions, x y z each
    int32_t normalCount;
    const void* extras;  // null in both models
    int32_t extraCount;  // 0 in both models
    int32_t reserved;    // 1 in both models
};

// The two models of the figure, baked in at build time: "0_0" holds the tubes
// on the sphere, "0_1" the tubes in the plane y = -1.
extern const MeshModel meshModel00;
extern const MeshModel meshModel01;

// Sends one model's triangles in immediate mode, a normal before every corner.
void DrawMeshModel(const MeshModel& model);

#endif
