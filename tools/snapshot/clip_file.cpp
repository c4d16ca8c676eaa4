/*
 * Turns a run of square RGB frames into an MP4, WebM or animated WebP clip and sends the bytes to
 * an OutputFile, which remains the caller's to commit or discard. StartClip picks the encoder by
 * format: AvClip drives FFmpeg and writes while frames arrive, WebpClip lets libwebp gather the
 * frames and writes once at the end. Frames go in through AddFrame in display order, and one call
 * of Finish closes the stream. Each encoder counts its frames to derive their times. Failures come
 * back as false or null, with the reason in the OutputFile's error.
 */
#include "tools/snapshot/clip_file.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// The encoders' settings. H.264: x264's default speed at a quality where the
// thin lines and the lit tubes show no blocks. VP9: libvpx's constant
// quality mode at a speed that keeps a 12 s clip within seconds per second.
// Lossy WebP: libwebp's default quality.
const char* const kX264Preset = "medium";
// The values are text because av_dict_set takes them so. For both codecs a lower crf means better
// quality and a larger file.
const char* const kX264Crf = "20";
const char* const kVp9Crf = "32";
const char* const kVp9Speed = "4";
const float kWebpQuality = 80.0f;
const int kWebpMethod = 4;

const int kAvioBufferSize = 1 << 16;

std::string AvErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// libavformat's output goes through the project's output writer, so that a
// clip lands under its name only when complete and a full disk is an error.
class AvClip : public ClipEncoder {
public:
    AvClip(OutputFile& file, const ClipSettings& settings) : file_(file), settings_(settings) {}

    // Works after a Start that stopped anywhere: each pointer begins as null, and the FFmpeg calls
    // made without a check accept null. Nothing is written here, so a clip without Finish stays
    // incomplete.
    ~AvClip() override
    {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        if (format_ != nullptr) {
            // io_ belongs to this class, so it is detached before the muxer's context goes.
            format_->pb = nullptr;
            avformat_free_context(format_);
        }
        if (io_ != nullptr) {
            // libavformat may have replaced the buffer since Start, so the one io_ holds now is
            // freed. avio_context_free does not free it.
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    bool Start();
    bool AddFrame(const uint8_t* rgb) override;
    bool Finish() override;
    uint64_t BytesWritten() const override { return written_; }

private:
    // Records the first failure; a failed write has already said why.
    bool Fail(const std::string& what, int code)
    {
        SetOutputFileError(file_, what + ": " + AvErrorText(code));
        return false;
    }

    // Sends a frame (null to drain) and writes every packet the encoder gives.
    bool Encode(AVFrame* frame);

#if LIBAVFORMAT_VERSION_MAJOR >= 61
    // From libavformat 61 on, the callback takes const data; the signature has to match what
    // avio_alloc_context expects.
    static int Write(void* opaque, const uint8_t* data, int size)
#else
    static int Write(void* opaque, uint8_t* data, int size)
#endif
    {
        auto* self = static_cast<AvClip*>(opaque);
        if (!WriteOutputFile(self->file_, data, static_cast<size_t>(size))) {
            // FFmpeg learns only of a general I/O error; the true reason is already in
            // file_.error.
            return AVERROR(EIO);
        }
        self->written_ += static_cast<uint64_t>(size);
        return size;
    }

    // Moves within the output; MP4's muxer goes back to fill in sizes.
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<AvClip*>(opaque);
        // With AVSEEK_SIZE the muxer asks for the size of the output and nothing moves.
        if (whence & AVSEEK_SIZE) {
            struct stat info;
            return fstat(self->file_.fd, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
        }
        // AVSEEK_FORCE is FFmpeg's own flag and unknown to lseek, so it is masked out.
        const off_t at = lseek(self->file_.fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
        return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
    }

    // Held by reference: the OutputFile must outlive the encoder.
    OutputFile& file_;
    ClipSettings settings_;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    // Number of the next frame, which is also its time in ticks of 1 / fps.
    long next_ = 0;
    uint64_t written_ = 0;
};

// The order matters: the muxer tells whether the codec needs global headers, the opened codec
// describes the stream, and the header comes last, once the stream is complete. After a failure
// the object is only fit to be destroyed, which frees what was made so far.
bool AvClip::Start()
{
    // The encoders' notes (x264's statistics and the like) are not for the
    // user, nor their own error lines: errors come back as return codes.
    av_log_set_level(AV_LOG_QUIET);
    const bool mp4 = settings_.format == ClipFormat::kMp4;
    const char* const encoderName = mp4 ? "libx264" : "libvpx-vp9";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (encoder == nullptr) {
        SetOutputFileError(file_, std::string("this FFmpeg has no ") + encoderName + " encoder");
        return false;
    }
    int code = avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "webm", nullptr);
    if (code < 0) {
        return Fail("no muxer", code);
    }

    // Output through our writer. Seeking only where the output can: WebM to a
    // pipe is written as a stream, without its index.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferSize));
    // Moving by 0 changes nothing but fails on a pipe, which makes it a test.
    const bool seekable = lseek(file_.fd, 0, SEEK_CUR) >= 0;
    io_ = avio_alloc_context(buffer, kAvioBufferSize, 1, this, nullptr, Write, seekable ? Seek : nullptr);
    if (buffer == nullptr || io_ == nullptr) {
        // If io_ is null the destructor has no way to reach the buffer, so it is freed here. If
        // the buffer is the one missing, this does nothing.
        av_free(buffer);
        SetOutputFileError(file_, "out of memory");
        return false;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // faststart reads the finished file back by its name to move the index
    // to the front: the temporary file while it is one.
    const std::string& path = file_.temporary.empty() ? file_.target : file_.temporary;
    av_freep(&format_->url);
    // The "file:" prefix keeps a colon in the path from being taken for the end of a protocol
    // name. The string comes from FFmpeg's allocator because the muxer's context frees it.
    format_->url = av_strdup(("file:" + path).c_str());

    codec_ = avcodec_alloc_context3(encoder);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (codec_ == nullptr || frame_ == nullptr || packet_ == nullptr || format_->url == nullptr) {
        SetOutputFileError(file_, "out of memory");
        return false;
    }
    codec_->width = settings_.size;
    codec_->height = settings_.size;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so a frame's number serves as its time: at 30 fps, frame 45 is shown
    // at 1.5 s.
    codec_->time_base = AVRational{1, settings_.fps};
    codec_->framerate = AVRational{settings_.fps, 1};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    // What swscale's conversion below gives: BT.601 weights, video range.
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->thread_count = 0;
    // Containers with this flag keep the codec's setup data in the file header, not in the
    // packets. The codec has to know before it is opened.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
        codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (mp4) {
        av_dict_set(&options, "preset", kX264Preset, 0);
        av_dict_set(&options, "crf", kX264Crf, 0);
    } else {
        codec_->bit_rate = 0;  // constant quality alone
        av_dict_set(&options, "crf", kVp9Crf, 0);
        av_dict_set(&options, "deadline", "good", 0);
        av_dict_set(&options, "cpu-used", kVp9Speed, 0);
        av_dict_set(&options, "row-mt", "1", 0);
    }
    code = avcodec_open2(codec_, encoder, &options);
    // avcodec_open2 leaves the entries it did not use, so the dictionary is freed on success and
    // failure alike. That also makes the pointer null again, ready for the muxer's options below.
    av_dict_free(&options);
    if (code < 0) {
        return Fail(std::string("cannot start the ") + encoderName + " encoder", code);
    }

    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) {
        SetOutputFileError(file_, "out of memory");
        return false;
    }
    // Only a wish: avformat_write_header may choose another time base, which is why Encode
    // rescales each packet.
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;
    code = avcodec_parameters_from_context(stream_->codecpar, codec_);
    if (code < 0) {
        return Fail("cannot describe the stream", code);
    }

    frame_->format = codec_->pix_fmt;
    frame_->width = settings_.size;
    frame_->height = settings_.size;
    // The buffer's layout follows from the format, width and height, so those are set first.
    code = av_frame_get_buffer(frame_, 0);
    if (code < 0) {
        return Fail("cannot hold a frame", code);
    }
    // Both sizes are equal, so the picture is not scaled; only the two colour planes shrink, to
    // half the width and height.
    scaler_ = sws_getContext(settings_.size, settings_.size, AV_PIX_FMT_RGB24, settings_.size, settings_.size,
                             AV_PIX_FMT_YUV420P, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
        SetOutputFileError(file_, "cannot convert RGB to YUV 4:2:0");
        return false;
    }

    if (mp4) {
        av_dict_set(&options, "movflags", "+faststart", 0);
    }
    code = avformat_write_header(format_, &options);
    av_dict_free(&options);
    if (code < 0) {
        return Fail("cannot start the file", code);
    }
    return true;
}

// An encoder may hold frames back, so one call can yield no packet or several. Taking packets
// until none is left also makes room for the next frame.
bool AvClip::Encode(AVFrame* frame)
{
    int code = avcodec_send_frame(codec_, frame);
    if (code < 0) {
        return Fail("the encoder refused a frame", code);
    }
    for (;;) {
        code = avcodec_receive_packet(codec_, packet_);
        // EAGAIN means the encoder wants another frame, AVERROR_EOF that it is drained. Both end
        // the call well.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) {
            return true;
        }
        if (code < 0) {
            return Fail("the encoder failed", code);
        }
        // Every frame lasts one tick, the last one included.
        packet_->duration = 1;
        // Rescales the duration along with the times, so it must follow the line that sets it.
        // With a stream base of 1/1000, frame 45 at 30 fps goes from 45 to 1500 and its duration
        // from 1 to 33.
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        // This call takes over the packet's data and leaves packet_ blank, so it can be used again
        // without an unref.
        code = av_interleaved_write_frame(format_, packet_);
        if (code < 0) {
            return Fail("cannot write a frame", code);
        }
    }
}

bool AvClip::AddFrame(const uint8_t* rgb)
{
    // The encoder may still refer to the buffer of an earlier frame. This gives frame_ a buffer of
    // its own in that case; without it the conversion would overwrite a picture that waits to be
    // encoded.
    int code = av_frame_make_writable(frame_);
    if (code < 0) {
        return Fail("cannot hold a frame", code);
    }
    const uint8_t* const source[1] = {rgb};
    const int sourceStride[1] = {settings_.size * 3};
    sws_scale(scaler_, source, sourceStride, 0, settings_.size, frame_->data, frame_->linesize);
    frame_->pts = next_++;
    // A failed write can happen inside libavformat's buffering without Encode returning an error,
    // so the recorded error is checked as well.
    return Encode(frame_) && file_.error.empty();
}

bool AvClip::Finish()
{
    // Drains the frames held back; their packets must be in the file before the trailer.
    if (!Encode(nullptr)) {
        return false;
    }
    const int code = av_write_trailer(format_);
    // Pushes what is left in the buffer through Write. It returns nothing, so failures are looked
    // for in file_.error and io_->error below.
    avio_flush(io_);
    if (!file_.error.empty()) {
        return false;
    }
    if (code < 0) {
        return Fail("cannot finish the file", code);
    }
    // Catches I/O errors that left no text in file_.error, such as a failed seek.
    if (io_->error < 0) {
        return Fail("cannot finish the file", io_->error);
    }
    return true;
}

// Animated WebP: libwebp's animation encoder keeps the encoded frames and
// gives the whole file at the end, which then goes out in one piece.
class WebpClip : public ClipEncoder {
public:
    WebpClip(OutputFile& file, const ClipSettings& settings) : file_(file), settings_(settings) {}

    ~WebpClip() override
    {
        if (encoder_ != nullptr) {
            WebPAnimEncoderDelete(encoder_);
        }
    }

    bool Start()
    {
        WebPAnimEncoderOptions options;
        if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config_)) {
            SetOutputFileError(file_, "this libwebp does not match its headers");
            return false;
        }
        options.anim_params.loop_count = 0;  // forever
        options.anim_params.bgcolor = 0xff000000;
        config_.lossless = settings_.lossless ? 1 : 0;
        // In lossless mode quality sets the effort spent on a smaller file, not the look of the
        // picture.
        config_.quality = settings_.lossless ? 75.0f : kWebpQuality;
        config_.method = kWebpMethod;
        if (!WebPValidateConfig(&config_)) {
            SetOutputFileError(file_, "libwebp refuses the settings");
            return false;
        }
        encoder_ = WebPAnimEncoderNew(settings_.size, settings_.size, &options);
        if (encoder_ == nullptr) {
            SetOutputFileError(file_, "out of memory");
            return false;
        }
        return true;
    }

    bool AddFrame(const uint8_t* rgb) override
    {
        WebPPicture picture;
        if (!WebPPictureInit(&picture)) {
            SetOutputFileError(file_, "this libwebp does not match its headers");
            return false;
        }
        // Must be set before the import, which then keeps the pixels as ARGB; a conversion to YUV
        // would lose colour even in lossless mode.
        picture.use_argb = 1;
        picture.width = settings_.size;
        picture.height = settings_.size;
        bool ok = WebPPictureImportRGB(&picture, rgb, settings_.size * 3) != 0;
        ok = ok && WebPAnimEncoderAdd(encoder_, &picture, Timestamp(next_), &config_) != 0;
        // Freed whether or not the frame was accepted, since the picture is made anew for each
        // call.
        WebPPictureFree(&picture);
        if (!ok) {
            SetOutputFileError(file_, std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
            return false;
        }
        next_++;
        return true;
    }

    bool Finish() override
    {
        WebPData data;
        WebPDataInit(&data);
        // The null frame only says when the last one ends. After 90 frames at 30 fps, the last
        // starts at 2967 ms and this gives 3000.
        if (!WebPAnimEncoderAdd(encoder_, nullptr, Timestamp(next_), nullptr) ||
            !WebPAnimEncoderAssemble(encoder_, &data)) {
            SetOutputFileError(file_, std::string("libwebp: ") + WebPAnimEncoderGetError(encoder_));
            WebPDataClear(&data);
            return false;
        }
        const bool ok = WriteOutputFile(file_, data.bytes, data.size);
        // BytesWritten stays 0 until the whole file has gone out here.
        written_ = ok ? data.size : 0;
        WebPDataClear(&data);
        return ok;
    }

    uint64_t BytesWritten() const override { return written_; }

private:
    // WebP counts in milliseconds: frame i starts at i / fps seconds, rounded.
    int Timestamp(long frame) const
    {
        // Adding half of fps rounds to the nearest millisecond: at 30 fps, frames 1, 2 and 3 start
        // at 33, 67 and 100. Each time is worked out from the frame number, so rounding does not
        // add up. fps must not be zero.
        return static_cast<int>((static_cast<int64_t>(frame) * 1000 + settings_.fps / 2) / settings_.fps);
    }

    OutputFile& file_;
    ClipSettings settings_;
    WebPAnimEncoder* encoder_ = nullptr;
    WebPConfig config_;
    long next_ = 0;
    uint64_t written_ = 0;
};

bool EndsWith(const std::string& name, const char* ending)
{
    const size_t length = std::strlen(ending);
    // The length is checked first so that the pointer cannot fall before the start of the name.
    // Case is ignored: "CLIP.MP4" ends with ".mp4".
    return name.size() >= length && strcasecmp(name.c_str() + name.size() - length, ending) == 0;
}

}  // namespace

// On false, format is left as it was.
bool ClipFormatFromName(const std::string& name, ClipFormat& format)
{
    for (ClipFormat each : {ClipFormat::kMp4, ClipFormat::kWebm, ClipFormat::kWebp}) {
        if (EndsWith(name, ClipFormatExtension(each))) {
            format = each;
            return true;
        }
    }
    return false;
}

const char* ClipFormatExtension(ClipFormat format)
{
    switch (format) {
    case ClipFormat::kMp4: return ".mp4";
    case ClipFormat::kWebm: return ".webm";
    case ClipFormat::kWebp: return ".webp";
    }
    return "";
}

bool ClipNeedsSeekableOutput(ClipFormat format)
{
    // MP4's muxer goes back to fill in sizes, and AvClip gives it no Seek on an output that cannot
    // move.
    return format == ClipFormat::kMp4;
}

bool ClipNeedsEvenSize(ClipFormat format)
{
    // The FFmpeg formats are encoded as YUV 4:2:0, where one colour sample covers a block of 2 by
    // 2 pixels.
    return format != ClipFormat::kWebp;
}

std::unique_ptr<ClipEncoder> StartClip(OutputFile& file, const ClipSettings& settings)
{
    if (settings.format == ClipFormat::kWebp) {
        auto clip = std::make_unique<WebpClip>(file, settings);
        // If Start fails, the local pointer destroys the encoder on return and only the reason in
        // file.error remains.
        return clip->Start() ? std::move(clip) : nullptr;
    }
    auto clip = std::make_unique<AvClip>(file, settings);
    return clip->Start() ? std::move(clip) : nullptr;
}
