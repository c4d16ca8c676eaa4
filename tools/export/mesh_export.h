// Writing the baked figure models in formats other tools read.
#ifndef QUELLSPAN_TOOLS_EXPORT_MESH_EXPORT_H
#define QUELLSPAN_TOOLS_EXPORT_MESH_EXPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "figure/mesh_model.h"

// A model as modelling tools want it: each position once, each face once.
struct CleanMesh {
    std::string name;
    std::vector<float> positions;      // x y z per position
    std::vector<float> normals;        // x y z per face normal
    std::vector<int32_t> faces;        // three position indices per face
    std::vector<int32_t> faceNormals;  // one normal index per face
};

// Welds equal positions (in order of first use), drops triangles of zero area
// and the second winding of every face stored with both windings. The faces
// that stay keep their stored order, winding and normal.
CleanMesh MakeCleanMesh(const MeshModel& model);

// Wavefront OBJ of the records exactly as stored, one object per model:
// v line k is vertex k, vn line k is normal entry k, f lines in triangle order.
std::string ObjDump(const std::vector<const MeshModel*>& models);

// Wavefront OBJ of clean meshes, one object per mesh.
std::string ObjClean(const std::vector<CleanMesh>& meshes);

// Binary little-endian PLY of clean meshes, joined into one mesh in order.
std::string PlyClean(const std::vector<CleanMesh>& meshes);

#endif
