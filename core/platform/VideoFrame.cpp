#include "VideoFrame.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <libffmpegthumbnailer/videothumbnailerc.h>

namespace tidlow::VideoFrame {

std::optional<Picture> thumbnail(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize < 1) return std::nullopt;
    const std::unique_ptr<video_thumbnailer, decltype(&video_thumbnailer_destroy)> thumbnailer(
        video_thumbnailer_create(), &video_thumbnailer_destroy);
    const std::unique_ptr<image_data, decltype(&video_thumbnailer_destroy_image_data)> frame(
        video_thumbnailer_create_image_data(), &video_thumbnailer_destroy_image_data);
    if (!thumbnailer || !frame) return std::nullopt;
    thumbnailer->thumbnail_image_type = Rgb;
    thumbnailer->maintain_aspect_ratio = 1;
    video_thumbnailer_set_size(thumbnailer.get(), maxPixelSize, 0);
    // FFmpeg reads "name:rest" as a protocol; the "file:" prefix makes any path a plain file.
    const std::string input = "file:" + std::filesystem::absolute(file).string();
    if (video_thumbnailer_generate_thumbnail_to_buffer(thumbnailer.get(), input.c_str(), frame.get()) != 0)
        return std::nullopt;
    const int width = frame->image_data_width;
    const int height = frame->image_data_height;
    if (width < 1 || height < 1 || frame->image_data_size < width * height * 3) return std::nullopt;
    const std::vector<uint8_t> pixels(frame->image_data_ptr, frame->image_data_ptr + width * height * 3);
    return Picture::fromPixels(width, height, 3, pixels);
}

} // namespace tidlow::VideoFrame
