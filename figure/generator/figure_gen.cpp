// figure_gen: writes the figure's two models as constant C++ tables.
//
//   figure_gen OUTPUT.cpp
//
// The file defines meshModel00 ("0_0") and meshModel01 ("0_1") as declared in
// figure/mesh_model.h. Every value is written with six digits after the point,
// so the compiler stores the nearest single-precision float. The file is
// written beside its final name and then renamed (tools/common/output_file.h),
// so an interrupted run never leaves half a table behind.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "construction.h"
#include "tools/common/output_file.h"

namespace {

// Appends a value held in millionths as a float literal, e.g. "-0.523810f".
void AppendFixed(std::string& out, int64_t millionths)
{
    char text[40];
    unsigned long long magnitude = millionths < 0 ? 0ULL - static_cast<unsigned long long>(millionths)
                                                  : static_cast<unsigned long long>(millionths);
    std::snprintf(text, sizeof text, "%s%llu.%06lluf", millionths < 0 ? "-" : "", magnitude / 1000000ULL,
                  magnitude % 1000000ULL);
    out += text;
}

// Appends one array of triples, one triple per line.
void AppendTriples(std::string& out, const char* name, const std::vector<StoredTriple>& triples)
{
    out += "const float ";
    out += name;
    out += "[] = {\n";
    for (const StoredTriple& t : triples) {
        out += "    ";
        AppendFixed(out, t.x);
        out += ", ";
        AppendFixed(out, t.y);
        out += ", ";
        AppendFixed(out, t.z);
        out += ",\n";
    }
    out += "};\n\n";
}

// Appends the triangle records; the extra indices are -1 throughout.
void AppendTriangles(std::string& out, const char* name, const std::vector<BuiltTriangle>& triangles)
{
    out += "const MeshTriangle ";
    out += name;
    out += "[] = {\n";
    char line[160];
    for (const BuiltTriangle& t : triangles) {
        std::snprintf(line, sizeof line, "    {{%d, %d, %d}, {%d, %d, %d}, {-1, -1, -1}},\n", t.vertexIndex[0],
                      t.vertexIndex[1], t.vertexIndex[2], t.normalIndex, t.normalIndex, t.normalIndex);
        out += line;
    }
    out += "};\n\n";
}

// Appends one model: its arrays inside the anonymous namespace, its record outside.
void AppendModel(std::string& arrays, std::string& records, const BuiltModel& model, const char* suffix)
{
    std::string triangles = std::string("kTriangles") + suffix;
    std::string vertices = std::string("kVertices") + suffix;
    std::string normals = std::string("kNormals") + suffix;
    AppendTriangles(arrays, triangles.c_str(), model.triangles);
    AppendTriples(arrays, vertices.c_str(), model.vertices);
    AppendTriples(arrays, normals.c_str(), model.normals);

    char record[512];
    std::snprintf(record, sizeof record,
                  "extern const MeshModel meshModel%s = {\"%s\", %s, %zu, %s, %zu, %s, %zu, nullptr, 0, 1};\n", suffix,
                  model.name.c_str(), triangles.c_str(), model.triangles.size(), vertices.c_str(),
                  model.vertices.size(), normals.c_str(), model.normals.size());
    records += record;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: figure_gen OUTPUT.cpp\n");
        return 2;
    }
    BuiltModel sphere = BuildSphereModel();
    BuiltModel plane = BuildPlaneModel();

    std::string arrays;
    std::string records;
    AppendModel(arrays, records, sphere, "00");
    AppendModel(arrays, records, plane, "01");

    std::string text =
        "// Written by figure_gen from the construction of the figure's tubes. Do not edit.\n"
        "// \"0_0\": " +
        std::to_string(sphere.triangles.size()) + " triangles, " + std::to_string(sphere.normals.size()) +
        " normals. \"0_1\": " + std::to_string(plane.triangles.size()) + " triangles, " +
        std::to_string(plane.normals.size()) +
        " normals.\n"
        "#include \"figure/mesh_model.h\"\n\n"
        "namespace {\n\n" +
        arrays + "}  // namespace\n\n" + records;

    std::string error;
    if (!WriteWholeOutputFile(argv[1], text, error)) {
        std::fprintf(stderr, "figure_gen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
