// quellspan-export: writes the figure's two models, "0_0" and "0_1", for other tools.
#include <cstdio>
#include <string>

#include "mesh_export.h"
#include "tools/common/output_file.h"

namespace {

const char kUsage[] =
    "usage: quellspan-export [--clean] [--format obj|ply] [-o FILE]\n"
    "\n"
    "Writes the figure's meshes \"0_0\" (on the sphere) and \"0_1\" (in the plane).\n"
    "\n"
    "  --clean          welded positions, each face once, no zero-area triangles\n"
    "                   (default: the records exactly as stored, one v and vn\n"
    "                   line per stored vertex and normal)\n"
    "  --format obj     Wavefront OBJ, one object per model (default)\n"
    "  --format ply     binary PLY of the clean meshes, joined into one\n"
    "  -o FILE          write to FILE; - (the default) is standard output\n"
    "  -h, --help       show this help\n";

// Prints the usage to standard error and gives the exit code of a bad call.
int BadUsage(const char* problem, const char* argument)
{
    // The two strings are printed back to back, so a problem that is followed by an argument ends
    // in its own space, as "unknown format: " does. Callers with nothing to quote pass an empty
    // argument.
    std::fprintf(stderr, "quellspan-export: %s%s\n\n%s", problem, argument, kUsage);
    return 2;
}

}  // namespace

// Exit codes: 0 for success or help, 1 when the output cannot be written, 2 for a bad call. The
// whole output is built in memory before its name is opened, so a bad call leaves an existing file
// alone.
int main(int argc, char** argv)
{
    bool clean = false;
    bool ply = false;
    std::string output = "-";  // standard output

    // Options are taken from left to right, and the last of a kind wins. Help ends the run at
    // once, so a bad option is reported only if it stands before it.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--clean") {
            clean = true;
        } else if (arg == "--format" || arg.rfind("--format=", 0) == 0) {
            std::string format;
            if (arg == "--format") {
                if (i + 1 >= argc)
                    return BadUsage("--format needs a value", "");
                // Stepping i here keeps the loop from reading the value as an option of its own.
                format = argv[++i];
            } else {
                // "--format=" is nine characters long, so "--format=ply" leaves "ply".
                format = arg.substr(9);
            }
            if (format == "obj") {
                ply = false;
            } else if (format == "ply") {
                ply = true;
            } else {
                return BadUsage("unknown format: ", format.c_str());
            }
        } else if (arg == "-o" || arg == "--output") {
            if (i + 1 >= argc)
                return BadUsage("-o needs a file name", "");
            output = argv[++i];
            if (output.empty())
                return BadUsage("-o needs a file name", "");
        } else if (arg.rfind("--output=", 0) == 0) {
            output = arg.substr(9);
            if (output.empty())
                return BadUsage("-o needs a file name", "");
        } else {
            // A lone "-" counts as an argument, not an option; standard output is asked for with
            // "-o -".
            return BadUsage(arg.size() > 1 && arg[0] == '-' ? "unknown option: " : "unexpected argument: ",
                            arg.c_str());
        }
    }

    const std::vector<const MeshModel*> models = {&meshModel00, &meshModel01};
    std::string text;
    // PLY is written from clean meshes only, so it takes this path even without --clean.
    if (clean || ply) {
        std::vector<CleanMesh> meshes;
        for (const MeshModel* model : models)
            meshes.push_back(MakeCleanMesh(*model));
        text = ply ? PlyClean(meshes) : ObjClean(meshes);
    } else {
        text = ObjDump(models);
    }

    std::string error;
    if (!WriteWholeOutputFile(output, text, error)) {
        std::fprintf(stderr, "quellspan-export: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
