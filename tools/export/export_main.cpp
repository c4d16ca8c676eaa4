// quellspan-export: writes the figure's two models, "0_0" and "0_1", for other tools.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mesh_export.h"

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
    "  -o FILE          write to FILE instead of standard output\n"
    "  -h, --help       show this help\n";

// Prints the usage to standard error and gives the exit code of a bad call.
int BadUsage(const char* problem, const char* argument) {
    std::fprintf(stderr, "quellspan-export: %s%s\n\n%s", problem, argument, kUsage);
    return 2;
}

// Writes all of `text` to the descriptor, across short writes.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `text` to a temporary file beside `path` and renames it into place,
// so that a failure never leaves a partial file under the name asked for.
bool WriteFileReplacing(const std::string& path, const std::string& text) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0 && WriteAll(fd, text);
    int saved = errno;
    ok = (close(fd) == 0) && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) return true;
    saved = ok ? errno : saved;
    unlink(temporary.c_str());
    errno = saved;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool clean = false;
    bool ply = false;
    std::string output;  // empty: standard output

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
                if (i + 1 >= argc) return BadUsage("--format needs a value", "");
                format = argv[++i];
            } else {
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
            if (i + 1 >= argc) return BadUsage("-o needs a file name", "");
            output = argv[++i];
            if (output.empty()) return BadUsage("-o needs a file name", "");
        } else if (arg.rfind("--output=", 0) == 0) {
            output = arg.substr(9);
            if (output.empty()) return BadUsage("-o needs a file name", "");
        } else {
            return BadUsage(arg.size() > 1 && arg[0] == '-' ? "unknown option: " : "unexpected argument: ",
                            arg.c_str());
        }
    }

    const std::vector<const MeshModel*> models = {&meshModel00, &meshModel01};
    std::string text;
    if (clean || ply) {
        std::vector<CleanMesh> meshes;
        for (const MeshModel* model : models) meshes.push_back(MakeCleanMesh(*model));
        text = ply ? PlyClean(meshes) : ObjClean(meshes);
    } else {
        text = ObjDump(models);
    }

    if (output.empty() || output == "-") {
        if (!WriteAll(STDOUT_FILENO, text)) {
            std::fprintf(stderr, "quellspan-export: cannot write to standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (!WriteFileReplacing(output, text)) {
        std::fprintf(stderr, "quellspan-export: cannot write %s: %s\n", output.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
