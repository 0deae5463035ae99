#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tidlow {

/// Finds where lines of text stand in a picture, without reading them: PaddleOCR's text detection network
/// (differentiable binarisation, PP-OCRv4) run by OpenCV's DNN module. It finds decorated text that a page
/// layout analysis misses: white letters outlined in black, shadowed or in script faces, over photographs.
///
/// The network is a file installed by scripts/install-deps into /usr/local/share/tidlow/models; when the
/// environment variable TIDLOW_TEXT_MODELS names a folder, that folder is used instead (tests, a build's own
/// copy). Without the file, `detect` answers nothing and callers read the picture without it.
namespace TextDetector {

/// A rectangle in pixels of the picture given to `detect`.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

/// One line of text.
struct Line {
    Box letters;  ///< where its letters stand: the line's size
    Box reading;  ///< the letters with the margin a recogniser reads them in
};

/// The folder holding the text networks, found once: the first of the search order that holds the detection
/// network. Nothing when none does (logged once).
std::optional<std::filesystem::path> modelFolder();

/// The text lines of an 8-bit RGB picture (row-major, three bytes a pixel), top to bottom and
/// left to right. Nothing when the network is missing or cannot run. Each calling thread keeps a network of
/// its own, loaded on its first call; each call runs on its caller's thread only.
std::optional<std::vector<Line>> detect(const std::vector<uint8_t>& rgb, int width, int height);

} // namespace TextDetector
} // namespace tidlow
