// A private headless weston for the Wayland tests.
#include "tests/support/weston_session.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <tuple>
#include <stdexcept>
#include <thread>

namespace harness {

namespace {

// The constructor's wait for weston ends here by throwing; the loop normally leaves much earlier,
// once the socket and the log line are both there.
const Millis kStartLimit{30000};
const Millis kShotLimit{15000};
// A bare name, not a path: Wayland looks it up inside XDG_RUNTIME_DIR, so weston and its clients
// must be given the same folder, as the constructor and ClientEnv do.
const char kSocket[] = "quellspan-weston";

}  // namespace

Picture ReadPng(const std::string& path)
{
    // Stays empty until the whole image is decoded, so a failure at either step never returns a
    // size without its pixels.
    Picture p;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return p;
    // Must come after the header is read, which sets the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. Three bytes per pixel, rows packed: a 4 x 2 image takes
    // 24 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return p;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        p.pixels.push_back(Rgb{bytes[i], bytes[i + 1], bytes[i + 2]});
    return p;
}

Rect BoxOf(const Picture& p, Rgb colour)
{
    // Starts as an inside-out box, so the first match sets all four edges. Matches at (3, 5) and
    // (7, 6) give left 3, right 7, top 5, bottom 6, and so a box 5 wide and 2 high.
    int left = p.width, top = p.height, right = -1, bottom = -1;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) == colour) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    // right is still -1 only if no pixel matched.
    if (right < 0)
        return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

std::pair<Rgb, double> Commonest(const Picture& p, const Rect& r)
{
    // The map is ordered by red, then green, then blue, and max_element keeps the first of equals,
    // so a tie goes to the lowest colour and the result is repeatable.
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            Rgb c = p.At(x, y);
            ++counts[{c.r, c.g, c.b}];
        }
    auto best = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    // An empty rectangle counts nothing; returning here also avoids dividing by a zero area.
    if (best == counts.end())
        return {Rgb{}, 0.0};
    auto [red, green, blue] = best->first;
    return {Rgb{red, green, blue}, static_cast<double>(best->second) / (r.width * r.height)};
}

WestonSession::WestonSession(int width, int height, int scale, const std::string& workDir) : workDir_(workDir)
{
    // The runtime folder must exist before weston starts, since weston puts its socket there.
    runtime_ = std::make_unique<TempDir>("quellspan-weston-");
    runtimeDir_ = runtime_->Path();
    // The GL renderer (Mesa's llvmpipe) draws what the screenshooter reads:
    // the headless default draws nothing, and weston 10's pixman renderer
    // shows what Mesa's software EGL clients clear as white (weston's own
    // simple-egl too). --debug lets the screenshooter in. Newer westons name
    // the renderer with --renderer, older ones with --use-gl.
    RunResult help = Run({"weston", "--help"}, {}, Millis(10000), workDir);
    // The help text is searched in both output streams, so it does not matter which one a given
    // weston prints it to.
    const std::string renderer =
        (help.out + help.err).find("--renderer") != std::string::npos ? "--renderer=gl" : "--use-gl";
    std::vector<std::string> argv = {"weston",
                                     "--backend=headless-backend.so",
                                     renderer,
                                     "--no-config",
                                     "--debug",
                                     "--idle-time=0",
                                     std::string("--socket=") + kSocket,
                                     "--width=" + std::to_string(width),
                                     "--height=" + std::to_string(height),
                                     "--scale=" + std::to_string(scale)};
    std::vector<EnvSetting> env = {{"XDG_RUNTIME_DIR", runtimeDir_},
                                   {"WAYLAND_DISPLAY", std::nullopt},
                                   {"WAYLAND_SOCKET", std::nullopt},
                                   {"DISPLAY", std::nullopt},
                                   {"HOME", runtimeDir_}};
    // The log serves twice: the loop below reads it to see how far the start has come, and both
    // exceptions quote its tail.
    weston_ = std::make_unique<ChildProcess>(argv, env, workDir + "/weston.log");
    const std::string socket = runtimeDir_ + "/" + kSocket;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on each pass, so a weston that exits early is reported at once with its log
        // instead of after the full limit.
        if (!weston_->Running())
            throw std::runtime_error("weston ended at start: " + Tail(workDir + "/weston.log"));
        struct stat st;
        // The shell's client starting is the last step of weston's start.
        if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            ReadAll(workDir + "/weston.log").find("launching") != std::string::npos)
            return;
        std::this_thread::sleep_for(Millis(50));
    }
    throw std::runtime_error("weston did not come up: " + Tail(workDir + "/weston.log"));
}

// weston is stopped while its runtime folder still exists: runtime_ is destroyed only after this
// body has run.
WestonSession::~WestonSession()
{
    if (weston_)
        weston_->Stop(Millis(2000));
}

std::vector<EnvSetting> WestonSession::ClientEnv() const
{
    return {{"XDG_RUNTIME_DIR", runtimeDir_}, {"WAYLAND_DISPLAY", kSocket}, {"DISPLAY", std::nullopt}};
}

// Each call uses the next number (shot-1, shot-2, and so on), so earlier pictures stay in workDir_
// for a look after a failure.
Picture WestonSession::Screenshot()
{
    // The screenshooter writes into its working folder, under a name of its
    // own: a fresh folder holds only that file.
    const std::string dir = workDir_ + "/shot-" + std::to_string(++shots_);
    std::filesystem::create_directories(dir);
    // The folder travels as $0 rather than inside the command text, so spaces or quotes in it need
    // no escaping. exec puts the screenshooter in the shell's place, leaving one process for the
    // time limit to act on.
    RunResult r = Run({"sh", "-c", "cd \"$0\" && exec weston-screenshooter", dir}, ClientEnv(), kShotLimit, workDir_);
    if (!r.Succeeded())
        return Picture{};
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".png")
            return ReadPng(entry.path().string());
    return Picture{};
}

}  // namespace harness
