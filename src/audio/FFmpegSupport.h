#pragma once

#include <QString>

extern "C" {
#include <libavutil/error.h>
}

#include <memory>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace quenla::ffmpeg {

// Keeps the libraries' console chatter (encoder statistics) down to errors. Safe to call often.
void quietLogs();

// The library's sentence for an error code.
QString errorText(int code);

struct FormatInputDeleter {
    void operator()(AVFormatContext *context) const;
};
struct FormatOutputDeleter {
    void operator()(AVFormatContext *context) const;
};
struct CodecDeleter {
    void operator()(AVCodecContext *context) const;
};
struct FrameDeleter {
    void operator()(AVFrame *frame) const;
};
struct PacketDeleter {
    void operator()(AVPacket *packet) const;
};
struct SwrDeleter {
    void operator()(SwrContext *context) const;
};

using InputContext = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using OutputContext = std::unique_ptr<AVFormatContext, FormatOutputDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Resampler = std::unique_ptr<SwrContext, SwrDeleter>;

} // namespace quenla::ffmpeg
