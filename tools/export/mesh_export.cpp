// OBJ and PLY writers for the baked figure models.
#include "mesh_export.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace {

// Appends "x y z" with six digits after the point, the precision the tables hold.
void AppendTriple(std::string& out, const char* keyword, const float* xyz)
{
    char line[96];
    std::snprintf(line, sizeof line, "%s %.6f %.6f %.6f\n", keyword, xyz[0], xyz[1], xyz[2]);
    out += line;
}

// Appends an OBJ face with 1-based position and normal indices per corner.
void AppendFace(std::string& out, const int64_t vertex[3], const int64_t normal[3])
{
    // This holds the longest line: six numbers of up to 20 characters, three "//", the "f ", two
    // spaces and the newline make 131.
    char line[160];
    std::snprintf(line, sizeof line, "f %lld//%lld %lld//%lld %lld//%lld\n", static_cast<long long>(vertex[0]),
                  static_cast<long long>(normal[0]), static_cast<long long>(vertex[1]),
                  static_cast<long long>(normal[1]), static_cast<long long>(vertex[2]),
                  static_cast<long long>(normal[2]));
    out += line;
}

// Shifting takes the lowest byte first whatever the byte order of the machine: 258 becomes the
// bytes 2, 1, 0, 0.
void AppendLittleEndian32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

}  // namespace

// One pass over the triangles does the welding and the dropping. Positions are entered before a
// triangle is judged, so those of a dropped triangle stay in the list, while normals are entered
// only for faces that are kept.
CleanMesh MakeCleanMesh(const MeshModel& model)
{
    CleanMesh mesh;
    mesh.name = model.name;
    // Positions weld only when all three floats compare equal; there is no tolerance. 0.0 and -0.0
    // compare equal, and the first one met is kept. NaN has no place in the map's order, so
    // coordinates must be numbers.
    std::map<std::tuple<float, float, float>, int32_t> weldedIndex;
    // Keyed by the stored index, not the value: two stored normals with the same numbers remain
    // two entries.
    std::map<int32_t, int32_t> normalIndex;
    std::set<std::tuple<int32_t, int32_t, int32_t>> facesSeen;

    for (int32_t t = 0; t < model.triangleCount; ++t) {
        const MeshTriangle& triangle = model.triangles[t];
        int32_t corner[3];
        double p[3][3];
        for (int k = 0; k < 3; ++k) {
            const float* v = model.vertices + 3 * triangle.vertexIndex[k];
            // The index offered is the one a new position would get: with 4 positions held, size()
            // is 12 and the offer is 4. If the position is known, emplace changes nothing and
            // hands back the earlier entry, so the corner takes the old index.
            auto inserted =
                weldedIndex.emplace(std::make_tuple(v[0], v[1], v[2]), static_cast<int32_t>(mesh.positions.size() / 3));
            if (inserted.second)
                mesh.positions.insert(mesh.positions.end(), v, v + 3);
            corner[k] = inserted.first->second;
            for (int i = 0; i < 3; ++i)
                p[k][i] = v[i];
        }
        double e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        double e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        // The cross product of two edges, whose length is twice the area. It is compared with
        // exactly zero, so a very thin triangle stays. The index comparisons catch welded corners
        // without relying on the products to cancel.
        double area[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        bool flat = (area[0] == 0.0 && area[1] == 0.0 && area[2] == 0.0) || corner[0] == corner[1] ||
                    corner[1] == corner[2] || corner[0] == corner[2];
        if (flat)
            continue;

        // The same three positions in either winding are one face.
        int32_t sorted[3] = {corner[0], corner[1], corner[2]};
        // Three compare-and-swap steps put the indices in order: 3, 2, 1 becomes 2, 3, 1, then 2,
        // 1, 3, then 1, 2, 3. The sorted copy serves only as the key; the face itself keeps its
        // stored winding, and the first one stored wins.
        if (sorted[0] > sorted[1])
            std::swap(sorted[0], sorted[1]);
        if (sorted[1] > sorted[2])
            std::swap(sorted[1], sorted[2]);
        if (sorted[0] > sorted[1])
            std::swap(sorted[0], sorted[1]);
        if (!facesSeen.insert(std::make_tuple(sorted[0], sorted[1], sorted[2])).second)
            continue;

        // The first corner's normal stands for the whole face; those of the other two corners are
        // not read.
        int32_t stored = triangle.normalIndex[0];
        auto inserted = normalIndex.emplace(stored, static_cast<int32_t>(mesh.normals.size() / 3));
        if (inserted.second)
            mesh.normals.insert(mesh.normals.end(), model.normals + 3 * stored, model.normals + 3 * stored + 3);
        // Both lists grow together, so faceNormals.size() is the face count and face f has its
        // corners at 3 * f to 3 * f + 2. ObjClean and PlyClean rely on this.
        mesh.faces.insert(mesh.faces.end(), corner, corner + 3);
        mesh.faceNormals.push_back(inserted.first->second);
    }
    return mesh;
}

std::string ObjDump(const std::vector<const MeshModel*>& models)
{
    std::string out = "# Quellspan figure, records as stored: v line k is vertex k, vn line k is normal k\n";
    int64_t vertexBase = 1, normalBase = 1;  // OBJ counts from 1 across the whole file
    for (const MeshModel* model : models) {
        out += "o ";
        out += model->name;
        out += "\n";
        for (int32_t i = 0; i < model->vertexCount; ++i)
            AppendTriple(out, "v", model->vertices + 3 * i);
        for (int32_t i = 0; i < model->normalCount; ++i)
            AppendTriple(out, "vn", model->normals + 3 * i);
        // Nothing is filtered here: triangles without area and faces stored in both windings are
        // written too.
        for (int32_t t = 0; t < model->triangleCount; ++t) {
            const MeshTriangle& triangle = model->triangles[t];
            int64_t vertex[3], normal[3];
            for (int k = 0; k < 3; ++k) {
                vertex[k] = vertexBase + triangle.vertexIndex[k];
                normal[k] = normalBase + triangle.normalIndex[k];
            }
            AppendFace(out, vertex, normal);
        }
        // Stored indices start from 0 in each model but OBJ numbers run on through the file. After
        // a first model with 10 vertices and 4 normals, vertex 0 of the second is written as 11
        // and its normal 0 as 5.
        vertexBase += model->vertexCount;
        normalBase += model->normalCount;
    }
    return out;
}

std::string ObjClean(const std::vector<CleanMesh>& meshes)
{
    std::string out = "# Quellspan figure, welded: each face once, zero-area triangles left out\n";
    int64_t vertexBase = 1, normalBase = 1;
    for (const CleanMesh& mesh : meshes) {
        out += "o " + mesh.name + "\n";
        for (size_t i = 0; i < mesh.positions.size(); i += 3)
            AppendTriple(out, "v", &mesh.positions[i]);
        for (size_t i = 0; i < mesh.normals.size(); i += 3)
            AppendTriple(out, "vn", &mesh.normals[i]);
        for (size_t f = 0; f < mesh.faceNormals.size(); ++f) {
            int64_t vertex[3], normal[3];
            for (int k = 0; k < 3; ++k) {
                vertex[k] = vertexBase + mesh.faces[3 * f + k];
                // A clean face has one normal, so all three corners name the same one.
                normal[k] = normalBase + mesh.faceNormals[f];
            }
            AppendFace(out, vertex, normal);
        }
        vertexBase += static_cast<int64_t>(mesh.positions.size() / 3);
        normalBase += static_cast<int64_t>(mesh.normals.size() / 3);
    }
    return out;
}

std::string PlyClean(const std::vector<CleanMesh>& meshes)
{
    // The header must give the totals before any data, so a first pass only counts. It also notes
    // where each mesh starts in the joined lists: with 10 and 6 positions, the second comment says
    // "vertices from 10, 6 vertices".
    size_t positionCount = 0, faceCount = 0;
    std::string comments;
    for (const CleanMesh& mesh : meshes) {
        size_t positions = mesh.positions.size() / 3, faces = mesh.faceNormals.size();
        comments += "comment object " + mesh.name + ": vertices from " + std::to_string(positionCount) + ", " +
                    std::to_string(positions) + " vertices, faces from " + std::to_string(faceCount) + ", " +
                    std::to_string(faces) + " faces\n";
        positionCount += positions;
        faceCount += faces;
    }
    std::string out = "ply\nformat binary_little_endian 1.0\ncomment Quellspan figure, welded\n" + comments +
                      "element vertex " + std::to_string(positionCount) +
                      "\nproperty float x\nproperty float y\nproperty float z\n"
                      "element face " +
                      std::to_string(faceCount) + "\nproperty list uchar int vertex_indices\nend_header\n";
    for (const CleanMesh& mesh : meshes)
        for (float value : mesh.positions) {
            // Copying the bytes gives the float's bit pattern without a pointer cast that would
            // break the aliasing rules.
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            AppendLittleEndian32(out, bits);
        }
    // PLY counts vertices from 0, so the base starts at 0, not at 1 as in the OBJ writers. The
    // meshes must be walked in the same order as for the positions above, or the indices would
    // point into the wrong mesh.
    uint32_t base = 0;
    for (const CleanMesh& mesh : meshes) {
        for (size_t f = 0; f < mesh.faceNormals.size(); ++f) {
            // The corner count is the raw byte 3, not the digit, as the header declares it uchar.
            // With three 32-bit indices a face takes 13 bytes.
            out += static_cast<char>(3);
            for (int k = 0; k < 3; ++k)
                AppendLittleEndian32(out, base + static_cast<uint32_t>(mesh.faces[3 * f + k]));
        }
        base += static_cast<uint32_t>(mesh.positions.size() / 3);
    }
    return out;
}
