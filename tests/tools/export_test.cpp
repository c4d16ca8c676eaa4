// quellspan-export, run as users run it, and its clean-mesh builder on fixtures.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "figure/mesh_model.h"
#include "tests/tools/output_targets.h"
#include "tools/export/mesh_export.h"

namespace {

// Runs the export program through a shell, as a user would, and checks its exit code, messages,
// files and meshes against the mesh tables. The ExportProgram fixture gives each test a scratch
// directory; Export goes through Shell, which keeps its capture files there and deletes them, so
// that Entries shows just what the test and the export made. ParseObj turns OBJ text into objects
// for the comparisons. The rows of kOutputCases are run by one loop: arrange, export, check. The
// CleanMesh test calls the mesh builder directly, without the program. main sets the umask that
// the permission checks count on.
struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// Gives the whole file as bytes. A file that cannot be opened gives an empty string, the same as
// an empty file, so a caller that must tell them apart has to check for more than the content.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch directory per test, removed with everything in it afterwards.
class ExportProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to the literal, because mkdtemp writes the chosen name over
        // the six X's.
        char name[] = "/tmp/quellspan-export-test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Runs a shell command line with its output captured (or standard output
    // sent to `stdoutPath`), bounded in time.
    Result Shell(const std::string& commandLine, const std::string& stdoutPath = "")
    {
        // With stdoutPath given, nothing creates the "stdout" file in the scratch directory, so
        // result.out comes back empty and only exitCode and err tell what happened.
        std::string out = stdoutPath.empty() ? dir + "/stdout" : stdoutPath;
        // timeout ends a program that hangs after 60 seconds and then exits with 124, which shows
        // up as a wrong exit code instead of a test that never returns.
        std::string command = "timeout 60 " + commandLine + " >'" + out + "' 2>'" + dir + "/stderr'";
        int status = std::system(command.c_str());
        Result result;
        // system returns a wait status, not an exit code: exit code 2 has to be unpacked with
        // WEXITSTATUS. -1 stands for a shell that did not exit normally, and no expected code
        // equals it.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(dir + "/stdout");
        result.err = ReadFile(dir + "/stderr");
        // The captures must go before the test looks at the directory: the tests that compare
        // Entries with an exact list would otherwise find "stdout" and "stderr" in it.
        std::remove((dir + "/stdout").c_str());
        std::remove((dir + "/stderr").c_str());
        return result;
    }

    // arguments is shell text, split and unquoted by the shell, so a caller puts its paths in
    // single quotes.
    Result Export(const std::string& arguments) { return Shell(std::string(QS_EXPORT_PROGRAM) + " " + arguments); }

    // Names in the order readdir gives them, which is unspecified: sort before comparing more than
    // one. Names starting with a dot are listed too, so a hidden temporary file would be noticed.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    std::string dir;
};

// One object of an OBJ file, its lines as written.
struct ObjObject {
    std::vector<std::string> v, vn, f;
};

// Groups the lines by the last "o" line seen; lines before the first one land under the empty
// name. The map sorts its keys and merges objects of equal name, so the order list is what reveals
// a swapped or repeated object.
std::map<std::string, ObjObject> ParseObj(const std::string& text, std::vector<std::string>* order)
{
    std::map<std::string, ObjObject> objects;
    std::istringstream in(text);
    std::string line, current;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // "v 1 2 3" gives the keyword "v" and the rest "1 2 3". Each line needs a space after its
        // keyword, since substr throws when it starts beyond the end of the line.
        std::string keyword = line.substr(0, line.find(' '));
        std::string rest = line.substr(keyword.size() + 1);
        if (keyword == "o") {
            current = rest;
            order->push_back(rest);
        } else if (keyword == "v") {
            objects[current].v.push_back(rest);
        } else if (keyword == "vn") {
            objects[current].vn.push_back(rest);
        } else if (keyword == "f") {
            objects[current].f.push_back(rest);
        } else {
            // A failure is recorded but parsing goes on, so one run reports every kind of line
            // that does not belong in the output.
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    return objects;
}

// "x y z" with six digits after the point, as the tables hold them.
std::string SixDecimals(const float* xyz)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.6f %.6f %.6f", xyz[0], xyz[1], xyz[2]);
    return text;
}

// Checks each "x y z" field against the floats to the sixth decimal.
void ExpectTriple(const std::string& line, const float* xyz, const char* what, int index)
{
    std::istringstream in(line);
    for (int i = 0; i < 3; ++i) {
        std::string field;
        in >> field;
        size_t point = field.find('.');
        ASSERT_NE(point, std::string::npos) << what << " " << index;
        ASSERT_EQ(field.size() - point - 1, 6u) << what << " " << index << ": " << field;
        // 5e-7 is half a unit of the sixth decimal, so only the nearest value passes: 0.1234567
        // may be written 0.123457 (off by 3e-7) but not 0.123456 (off by 7e-7). A failed ASSERT
        // leaves just this function; the caller's loop goes on to the next line.
        ASSERT_NEAR(std::strtod(field.c_str(), nullptr), xyz[i], 5e-7) << what << " " << index;
    }
}

// In the order in which the export writes the objects. The running index bases in the dump test
// depend on that order.
const MeshModel* const kModels[] = {&meshModel00, &meshModel01};

TEST_F(ExportProgram, DefaultIsAFaithfulDumpOfTheRecords)
{
    Result r = Export("");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> order;
    std::map<std::string, ObjObject> objects = ParseObj(r.out, &order);
    ASSERT_EQ(order, (std::vector<std::string>{"0_0", "0_1"}));

    // OBJ indices start at 1 and run on through the whole file instead of restarting per object.
    // The second model's vertex 0 is therefore written as 1 + the first model's vertexCount, and
    // its normals are shifted likewise by normalCount.
    int vertexBase = 1, normalBase = 1;
    for (const MeshModel* m : kModels) {
        SCOPED_TRACE(m->name);
        const ObjObject& o = objects[m->name];
        ASSERT_EQ(o.v.size(), static_cast<size_t>(m->vertexCount));
        ASSERT_EQ(o.vn.size(), static_cast<size_t>(m->normalCount));
        ASSERT_EQ(o.f.size(), static_cast<size_t>(m->triangleCount));
        for (int k = 0; k < m->vertexCount; ++k)
            ExpectTriple(o.v[k], m->vertices + 3 * k, "v", k);
        for (int k = 0; k < m->normalCount; ++k)
            ExpectTriple(o.vn[k], m->normals + 3 * k, "vn", k);
        for (int t = 0; t < m->triangleCount; ++t) {
            const MeshTriangle& tri = m->triangles[t];
            char expected[160];
            std::snprintf(expected, sizeof expected, "%d//%d %d//%d %d//%d", vertexBase + tri.vertexIndex[0],
                          normalBase + tri.normalIndex[0], vertexBase + tri.vertexIndex[1],
                          normalBase + tri.normalIndex[1], vertexBase + tri.vertexIndex[2],
                          normalBase + tri.normalIndex[2]);
            ASSERT_EQ(o.f[t], expected) << "triangle " << t;
        }
        vertexBase += m->vertexCount;
        normalBase += m->normalCount;
    }

    // The first corner of "0_1" is vertex 1 of ring 1 of its first segment:
    // the ring centre on z = -x/2 plus the radius along the side of the plane.
    double x = 1.0 - 5.0 / 99.0;
    // The ring centre moves along (1, -1/2) in x and z; (1/2, 1) is perpendicular to that and has
    // length sqrt(1.25). Scaled to the radius 0.015 it is (0.5 * side, side) with side about
    // 0.013416, so the corner lies near x = 0.956203, z = -0.461331.
    double side = 0.015 / std::sqrt(1.25);
    std::istringstream first(objects["0_1"].v[0]);
    double vx, vy, vz;
    first >> vx >> vy >> vz;
    EXPECT_NEAR(vx, x + 0.5 * side, 1e-6);
    EXPECT_EQ(vy, -1.0);
    EXPECT_NEAR(vz, -x / 2 + side, 1e-6);
}

TEST_F(ExportProgram, CleanObjHasEachPositionAndFaceOnce)
{
    Result r = Export("--clean");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> order;
    std::map<std::string, ObjObject> objects = ParseObj(r.out, &order);
    ASSERT_EQ(order, (std::vector<std::string>{"0_0", "0_1"}));
    struct Case {
        const MeshModel* model;
        size_t positions, faces;
    } cases[] = {{&meshModel00, 1500, 2982}, {&meshModel01, 1200, 2382}};
    // Index of the object's first vertex in the file: 1 for the first model and 1501 for the
    // second, after 1500 positions.
    int base = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model->name);
        const ObjObject& o = objects[c.model->name];
        EXPECT_EQ(o.v.size(), c.positions);
        EXPECT_EQ(o.f.size(), c.faces);
        // Both sides are compared as six-decimal text, so positions equal to the sixth decimal
        // count as one. Equal sets mean that no position is lost or invented; the size check after
        // them means that none is written twice.
        std::set<std::string> stored, written(o.v.begin(), o.v.end());
        for (int k = 0; k < c.model->vertexCount; ++k)
            stored.insert(SixDecimals(c.model->vertices + 3 * k));
        EXPECT_EQ(written, stored);
        EXPECT_EQ(written.size(), o.v.size());

        std::set<std::tuple<int, int, int>> faces;
        for (const std::string& f : o.f) {
            int a, b, c2, na, nb, nc;
            ASSERT_EQ(std::sscanf(f.c_str(), "%d//%d %d//%d %d//%d", &a, &na, &b, &nb, &c2, &nc), 6) << f;
            // A face may use only vertices of its own object: 1 to 1500 in the first, 1501 to 2700
            // in the second (hi is exclusive).
            int lo = base, hi = base + static_cast<int>(o.v.size());
            ASSERT_TRUE(a >= lo && a < hi && b >= lo && b < hi && c2 >= lo && c2 < hi) << f;
            ASSERT_TRUE(a != b && b != c2 && a != c2) << f;
            // Sorting the corners drops the winding, so 1 2 3 and 1 3 2 have the same key and the
            // second of them is caught as a repeat.
            int s[3] = {a, b, c2};
            std::sort(s, s + 3);
            ASSERT_TRUE(faces.insert(std::make_tuple(s[0], s[1], s[2])).second) << "face repeats: " << f;
        }
        base += static_cast<int>(o.v.size());
    }
}

TEST_F(ExportProgram, PlyHoldsTheCleanMeshes)
{
    Result r = Export("--format ply -o '" + dir + "/figure.ply'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    std::string ply = ReadFile(dir + "/figure.ply");
    size_t end = ply.find("end_header\n");
    ASSERT_NE(end, std::string::npos);
    std::string header = ply.substr(0, end);
    EXPECT_EQ(header.rfind("ply\nformat binary_little_endian 1.0\n", 0), 0u);
    EXPECT_NE(header.find("element vertex 2700\n"), std::string::npos) << header;
    EXPECT_NE(header.find("element face 5364\n"), std::string::npos) << header;
    // 11 is the length of "end_header\n"; the binary data starts right behind it.
    const char* body = ply.data() + end + 11;
    size_t bodySize = ply.size() - end - 11;
    // A vertex is three 4-byte floats (12 bytes), a face one count byte and three 4-byte indices
    // (13 bytes): 32400 + 69732 = 102132 bytes. This has to be an ASSERT, since the reads below
    // trust the size to stay inside the string.
    ASSERT_EQ(bodySize, 2700u * 12 + 5364u * 13);

    std::vector<CleanMesh> meshes = {MakeCleanMesh(meshModel00), MakeCleanMesh(meshModel01)};
    std::vector<float> positions(2700 * 3);
    std::memcpy(positions.data(), body, positions.size() * 4);  // the machine is little-endian too
    std::vector<float> expected = meshes[0].positions;
    expected.insert(expected.end(), meshes[1].positions.begin(), meshes[1].positions.end());
    EXPECT_EQ(positions, expected);
    const char* face = body + 2700 * 12;
    for (size_t f = 0; f < 5364; ++f, face += 13) {
        ASSERT_EQ(face[0], 3) << "face " << f;
        int32_t index[3];
        // The indices follow a single byte and so are not aligned for int32_t; they are copied out
        // instead of being read through a cast pointer.
        std::memcpy(index, face + 1, 12);
        bool first = f < 2982;
        const CleanMesh& mesh = meshes[first ? 0 : 1];
        size_t local = first ? f : f - 2982;
        // PLY indices start at 0 and both meshes share one vertex list, so the second mesh's
        // indices are shifted by the first one's 1500 vertices. Face 2982 of the file is face 0 of
        // the second mesh.
        int32_t base = first ? 0 : 1500;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(index[k], base + mesh.faces[3 * local + k]) << "face " << f;
    }
}

// A standard reader sees the triangles we meant: one face per side of each
// tube segment, and in the dump the stored triangles of zero area as well.
TEST_F(ExportProgram, AssimpReadsTheExports)
{
    std::string assimp = QS_ASSIMP_PROGRAM;
    // A missing assimp fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    ASSERT_EQ(assimp.find("NOTFOUND"), std::string::npos) << "assimp (assimp-utils) is needed for this test";
    struct Case {
        const char* arguments;
        const char* file;
        std::vector<std::string> meshLines;
    } cases[] = {
        {"--clean", "clean.obj", {"(0_0): [", "/ 0 / 2982 | triangle]", "(0_1): [", "/ 0 / 2382 | triangle]"}},
        {"--format ply", "clean.ply", {"0 (): [2700 / 0 / 5364 | triangle]"}},
        {"",
         "dump.obj",
         {"(0_0): [1500 / 0 / 5964 | line]", "/ 0 / 5964 | triangle]", "(0_1): [1200 / 0 / 4764 | line]",
          "/ 0 / 4764 | triangle]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = dir + "/" + c.file;
        ASSERT_EQ(Export(std::string(c.arguments) + " -o '" + path + "'").exitCode, 0);
        Result info = Shell(assimp + " info '" + path + "'");
        ASSERT_EQ(info.exitCode, 0) << info.err;
        size_t at = info.out.find("Meshes:  (name)");
        ASSERT_NE(at, std::string::npos) << info.out;
        // Each piece is looked for behind the end of the one before, which ties a count to the
        // mesh named ahead of it. The vertex count between "(0_0): [" and "/ 0 / 2982" is left
        // open. In the dump 5964 is 2 x 2982 and 4764 is 2 x 2382, as for faces stored in both
        // windings; the PLY has 2982 + 2382 = 5364 in one unnamed mesh.
        for (const std::string& piece : c.meshLines) {
            size_t found = info.out.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "no \"" << piece << "\" in\n" << info.out.substr(at);
            at = found + piece.size();
        }
    }
}

TEST_F(ExportProgram, FileOutputEqualsStandardOutputAndReplacesOldFiles)
{
    for (const char* arguments : {"", "--clean", "--format ply", "--format=ply"}) {
        SCOPED_TRACE(arguments);
        std::string path = dir + "/figure.out";
        std::ofstream(path) << "an older file\n";
        Result toFile = Export(std::string(arguments) + " -o '" + path + "'");
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
        EXPECT_EQ(toFile.out, "");
        Result toStdout = Export(arguments);
        ASSERT_EQ(toStdout.exitCode, 0);
        EXPECT_EQ(ReadFile(path), toStdout.out);
        EXPECT_EQ(Entries(), std::vector<std::string>{"figure.out"});  // no temporary left over
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // 0666 without the bits of umask 022 is 0644. A temporary file made with mkstemp's 0600
        // and renamed into place as it is would fail here.
        EXPECT_EQ(st.st_mode & 0777, 0644u);  // umask 022 set below
    }
}

TEST_F(ExportProgram, BadOptionsPrintUsageAndExit2)
{
    // Covers unknown options, an unknown format, options without their value, a bare file name,
    // and a bad option behind a good one, which must still stop the export before it writes
    // anything to standard output.
    for (const char* arguments : {"--bogus", "-x", "--format stl", "--format", "-o", "figure.obj", "--clean --clen"}) {
        SCOPED_TRACE(arguments);
        Result r = Export(arguments);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: quellspan-export"), std::string::npos) << r.err;
    }
    Result help = Export("--help");
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 matches only at the start of the text. Help that was asked for goes to
    // standard output with exit code 0, unlike the usage text after an error.
    EXPECT_EQ(help.out.rfind("usage: quellspan-export", 0), 0u);
    EXPECT_EQ(help.err, "");
}

TEST_F(ExportProgram, UnwritableOutputFailsWithoutPartialFile)
{
    ASSERT_EQ(mkdir((dir + "/a-directory").c_str(), 0755), 0);
    std::ofstream(dir + "/a-file") << "x";
    const std::string targets[] = {
        dir + "/missing/figure.obj",  // no such directory
        dir + "/a-file/figure.obj",   // a file where a directory should be
        dir + "/a-directory",         // a directory cannot be replaced by the export
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        Result r = Export("-o '" + target + "'");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("cannot write " + target), std::string::npos) << r.err;
        std::vector<std::string> entries = Entries();
        std::sort(entries.begin(), entries.end());
        // Neither a temporary file nor the missing directory may have appeared.
        EXPECT_EQ(entries, (std::vector<std::string>{"a-directory", "a-file"}));
    }
    // Opening /dev/full works and every write to it fails for lack of space, so the error can only
    // be seen by checking the writes or the final flush.
    Result full = Shell(std::string(QS_EXPORT_PROGRAM) + " -o -", "/dev/full");
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("cannot write to standard output"), std::string::npos) << full.err;
}

// Compares the text stored in the link without resolving it. readlink adds no terminating zero, so
// the string is built from the returned length; for anything but a link it returns -1 and the
// result is false.
bool IsSymlinkTo(const std::string& path, const std::string& target)
{
    char buffer[4096];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n >= 0 && std::string(buffer, static_cast<size_t>(n)) == target;
}

// What -o names, and what must hold of it afterwards.
struct OutputCase {
    const char* name;
    // Builds the situation in the scratch directory and gives the -o argument.
    std::string (*arrange)(const std::string& dir);
    bool written;  // else exit 1 with "cannot write NAME: No space left on device"
    // `expected` is the export as standard output has it, `received` what a
    // reader of the named pipe "pipe" got.
    void (*check)(const std::string& dir, const std::string& expected, const std::string& received);
    bool device = false;  // needs device nodes (DevicePath)
};

// The lambdas capture nothing, as they must to convert to plain function pointers; all they share
// is the scratch directory passed to both. Checks on devices look only at the node, because what
// was written there cannot be read back.
const OutputCase kOutputCases[] = {
    {"full device", [](const std::string& dir) { return MakeDevice(dir, "full", 1, 7); }, false,
     [](const std::string& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice(DevicePath(dir, "full"), 1, 7));
     },
     true},
    {"null device", [](const std::string& dir) { return MakeDevice(dir, "null", 1, 3); }, true,
     [](const std::string& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice(DevicePath(dir, "null"), 1, 3));
     },
     true},
    {"symlink to a full device",
     [](const std::string& dir) {
         std::string link = dir + "/figure.ply";
         // The check compares the link with DevicePath, so MakeDevice has to return that same
         // path.
         EXPECT_EQ(symlink(MakeDevice(dir, "full", 1, 7).c_str(), link.c_str()), 0);
         return link;
     },
     false,
     [](const std::string& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsSymlinkTo(dir + "/figure.ply", DevicePath(dir, "full")));
         EXPECT_TRUE(IsCharDevice(DevicePath(dir, "full"), 1, 7));
     },
     true},
    {"symlink to a file",
     [](const std::string& dir) {
         std::ofstream(dir + "/target.obj") << "an older file\n";
         // A relative target counts from the link's directory, not from the working directory of
         // the export, so a program that opened the bare link text would write somewhere else.
         EXPECT_EQ(symlink("target.obj", (dir + "/link.obj").c_str()), 0);
         return dir + "/link.obj";
     },
     true,
     [](const std::string& dir, const std::string& expected, const std::string&) {
         EXPECT_TRUE(IsSymlinkTo(dir + "/link.obj", "target.obj"));
         // A plain comparison in EXPECT_TRUE, so that a mismatch does not print two whole exports.
         EXPECT_TRUE(ReadFile(dir + "/target.obj") == expected);
     }},
    {"dangling symlink",
     [](const std::string& dir) {
         // The target does not exist yet: the export has to create new.obj next to the link, not
         // put a regular file in the link's place.
         EXPECT_EQ(symlink("new.obj", (dir + "/link.obj").c_str()), 0);
         return dir + "/link.obj";
     },
     true,
     [](const std::string& dir, const std::string& expected, const std::string&) {
         EXPECT_TRUE(IsSymlinkTo(dir + "/link.obj", "new.obj"));
         EXPECT_TRUE(ReadFile(dir + "/new.obj") == expected);
     }},
    {"named pipe with a reader",
     [](const std::string& dir) {
         EXPECT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
         return dir + "/pipe";
     },
     true,
     [](const std::string& dir, const std::string& expected, const std::string& received) {
         EXPECT_TRUE(received == expected)
             << "the reader got " << received.size() << " of " << expected.size() << " bytes";
         struct stat st;
         EXPECT_TRUE(lstat((dir + "/pipe").c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
     }},
    {"existing file with its own permissions",
     [](const std::string& dir) {
         std::ofstream(dir + "/figure.obj") << "an older file\n";
         // 0600 differs from the 0644 a new file gets under this umask, so replacing the file
         // without carrying its mode over would show.
         EXPECT_EQ(chmod((dir + "/figure.obj").c_str(), 0600), 0);
         return dir + "/figure.obj";
     },
     true,
     [](const std::string& dir, const std::string& expected, const std::string&) {
         EXPECT_TRUE(ReadFile(dir + "/figure.obj") == expected);
         struct stat st;
         ASSERT_EQ(stat((dir + "/figure.obj").c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 0777, 0600u);
     }},
};

// -o writes what the name stands for: a device or a pipe is written into, a
// link's target is written and the link stays; none is ever replaced by a
// regular file.
TEST_F(ExportProgram, OutputNeverReplacesWhatItNames)
{
    // Holds the reason why device nodes cannot be used here, or nothing if they can.
    const std::string noDevices = DevicesUnavailable(dir);
    for (const char* format : {"--format ply", "--clean"}) {
        const std::string expected = Export(format).out;
        // An empty export would make the content checks below pass with nothing written.
        ASSERT_FALSE(expected.empty());
        for (const OutputCase& c : kOutputCases) {
            if (c.device && !noDevices.empty())
                continue;
            SCOPED_TRACE(std::string(format) + ", " + c.name);
            ASSERT_EQ(std::system(("rm -rf '" + dir + "'/*").c_str()), 0);
            const std::string output = c.arrange(dir);
            std::unique_ptr<PipeReader> reader;
            struct stat st;
            // The reader has to be there before the export starts: opening a pipe for writing
            // normally blocks until someone opens it for reading, and the export would then sit
            // until the timeout.
            if (lstat((dir + "/pipe").c_str(), &st) == 0)
                reader = std::make_unique<PipeReader>(dir + "/pipe");
            Result r = Export(std::string(format) + " -o '" + output + "'");
            const std::string received = reader ? reader->Finish() : std::string();
            EXPECT_EQ(r.out, "");
            if (c.written) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(r.err, "");
            } else {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, "quellspan-export: cannot write " + output + ": No space left on device\n");
            }
            c.check(dir, expected, received);
        }
    }
    // Skipping comes last, so the rows without devices have run by now; a failure in one of them
    // still makes the test fail.
    if (!noDevices.empty()) {
        GTEST_SKIP() << "the rows that write into devices did not run: " << noDevices;
    }
}

// "-o -" is standard output, wherever it leads.
TEST_F(ExportProgram, DashIsStandardOutput)
{
    Result plain = Export("--clean");
    Result dash = Export("--clean -o -");
    ASSERT_EQ(dash.exitCode, 0) << dash.err;
    EXPECT_TRUE(dash.out == plain.out);
    EXPECT_EQ(dash.err, "");

    const std::string noDevices = DevicesUnavailable(dir);
    if (!noDevices.empty()) {
        GTEST_SKIP() << "standard output on a full device not tried: " << noDevices;
    }
    const std::string full = MakeDevice(dir, "full", 1, 7);
    // The shell's redirection opens the existing node and leaves it in place, so the export's
    // standard output is the full device itself.
    Result onFull = Shell(std::string(QS_EXPORT_PROGRAM) + " --clean -o -", full);
    EXPECT_EQ(onFull.exitCode, 1);
    EXPECT_EQ(onFull.err, "quellspan-export: cannot write to standard output: No space left on device\n");
    EXPECT_TRUE(IsCharDevice(full, 1, 7));
}

// Fixture: two faces stored with both windings and zero-area partners, the
// second sharing an edge with the first at separately stored vertices.
TEST(CleanMesh, WeldsPositionsAndKeepsEachFaceOnce)
{
    const float vertices[] = {
        0, 0, 0, 1, 0, 0, 0, 1, 0,  // face A
        0, 0, 0, 0, 1, 0, 0, 0, 0,  // zero area
        0, 1, 0, 1, 0, 0, 0, 0, 0,  // face A, other winding
        1, 0, 0, 1, 1, 0, 0, 1, 0,  // face B, sharing the edge (1,0,0)-(0,1,0)
        1, 0, 0, 1, 0, 0, 1, 0, 0,  // a point
        0, 1, 0, 1, 1, 0, 1, 0, 0,  // face B, other winding
    };
    const float normals[] = {0, 0, 1, 0, 0, 0, 0, 0, -1};
    const MeshTriangle triangles[] = {
        {{0, 1, 2}, {0, 0, 0}, {-1, -1, -1}},    {{3, 4, 5}, {1, 1, 1}, {-1, -1, -1}},
        {{6, 7, 8}, {2, 2, 2}, {-1, -1, -1}},    {{9, 10, 11}, {0, 0, 0}, {-1, -1, -1}},
        {{12, 13, 14}, {1, 1, 1}, {-1, -1, -1}}, {{15, 16, 17}, {2, 2, 2}, {-1, -1, -1}},
    };
    MeshModel model = {"fixture", triangles, 6, vertices, 18, normals, 3, nullptr, 0, 1};
    CleanMesh mesh = MakeCleanMesh(model);
    EXPECT_EQ(mesh.name, "fixture");
    // The 18 stored vertices weld to four positions, numbered by first appearance: (0,0,0) is 0,
    // (1,0,0) is 1, (0,1,0) is 2 and (1,1,0), first met in face B, is 3.
    EXPECT_EQ(mesh.positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(mesh.faces, (std::vector<int32_t>{0, 1, 2, 1, 3, 2}));  // first windings, in order
    EXPECT_EQ(mesh.faceNormals, (std::vector<int32_t>{0, 0}));
    // Of the three stored normals only the first remains, as the zero-area triangles and the
    // second windings that used the others are gone.
    EXPECT_EQ(mesh.normals, (std::vector<float>{0, 0, 1}));

    std::string obj = ObjClean({mesh});
    EXPECT_NE(obj.find("o fixture\nv 0.000000 0.000000 0.000000\n"), std::string::npos) << obj;
    // The same faces counted from 1: 0 1 2 becomes 1 2 3, and 1 3 2 becomes 2 4 3, both with
    // normal 1.
    EXPECT_NE(obj.find("vn 0.000000 0.000000 1.000000\nf 1//1 2//1 3//1\nf 2//1 4//1 3//1\n"), std::string::npos)
        << obj;

    // Null tables with zero counts are a valid model and must give an empty mesh without being
    // read.
    MeshModel empty = {"empty", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, 1};
    CleanMesh none = MakeCleanMesh(empty);
    EXPECT_TRUE(none.positions.empty() && none.faces.empty());
}

}  // namespace

int main(int argc, char** argv)
{
    // Child processes inherit the umask, so the modes of exported files do not depend on the
    // setting of whoever runs the tests.
    umask(022);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
