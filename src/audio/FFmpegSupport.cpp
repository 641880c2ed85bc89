/*
 * Gives FFmpeg's C objects owners: each deleter calls the library's matching free function when
 * one of the header's unique_ptr aliases lets go, and two helpers limit logging and turn error
 * codes into text.
 */
#include "audio/FFmpegSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libavutil/log.h>
}

namespace quenla::ffmpeg {

void quietLogs()
{
    // The static's initialiser runs once, even when several threads arrive together.
    static const bool once = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    Q_UNUSED(once)
}

QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

void FormatInputDeleter::operator()(AVFormatContext *context) const
{
    avformat_close_input(&context);
}

void FormatOutputDeleter::operator()(AVFormatContext *context) const
{
    // Freeing the context does not close its I/O handle, so that goes first; formats flagged
    // AVFMT_NOFILE have none to close here.
    if (context && context->pb && !(context->oformat->flags & AVFMT_NOFILE))
        avio_closep(&context->pb);
    avformat_free_context(context);
}

void CodecDeleter::operator()(AVCodecContext *context) const
{
    avcodec_free_context(&context);
}

void FrameDeleter::operator()(AVFrame *frame) const
{
    av_frame_free(&frame);
}

void PacketDeleter::operator()(AVPacket *packet) const
{
    av_packet_free(&packet);
}

void SwrDeleter::operator()(SwrContext *context) const
{
    swr_free(&context);
}

} // namespace quenla::ffmpeg
