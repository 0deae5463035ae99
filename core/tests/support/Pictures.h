#pragma once
#include <filesystem>
#include <string>

#include <vips/vips8>

#include "platform/Picture.h"

namespace tidlow::test {

/// Pictures drawn by tests with libvips. Every image returned is 8-bit sRGB with three bands unless said.

/// Starts libvips (idempotent).
void startVips();

/// A picture of one colour.
vips::VImage uniformPicture(int width, int height, double grey);

/// Black text on white, drawn with the DejaVu Sans font at `pointSize` (about that many pixels a line),
/// wrapped to the picture's width less `x`, its top left corner at (x, y). `markup` is Pango markup.
vips::VImage textPicture(int width, int height, const std::string& markup, int pointSize, int x = 20, int y = 20);

/// A greeting card as chats pass them on: `words` in large white bold letters outlined in black, on a busy
/// photograph-like background (colour gradients under blotchy noise), centred.
vips::VImage outlinedTextPicture(int width, int height, const std::string& words, int pointSize);

/// The same pixels as a Picture, as the image layer would hand them over.
Picture toPicture(const vips::VImage& image);

/// Saves an image as a JPEG with the given EXIF orientation (1..8; 0 writes none).
void saveJpeg(const vips::VImage& image, const std::filesystem::path& file, int orientation = 0);

} // namespace tidlow::test
