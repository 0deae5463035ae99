#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TextDetector.h"

namespace tidlow {

/// Reads one line of text that TextDetector found: PaddleOCR's text recognition network (PP-OCRv4, the
/// Chinese and English model, which reads Latin letters in decorated and script faces over photographs)
/// run by OpenCV's DNN module.
///
/// Its files lie beside the detection network (see TextDetector.h): one network per input width
/// (text-recognition-160.onnx, -320, -640, -1280: OpenCV 4.6 runs each only at the width it was prepared for) and
/// the list of the characters it reads (text-recognition-keys.txt).
namespace TextLineReader {

/// Whether the recognition networks are installed.
bool available();

/// The reading of the line in `box` of an 8-bit RGB picture (row-major, three bytes a pixel): empty when the
/// line reads as nothing, nothing when the networks are missing or cannot run. Each calling thread keeps
/// networks of its own, loaded on first use.
std::optional<std::string> read(const std::vector<uint8_t>& rgb, int width, int height, const TextDetector::Box& box);

} // namespace TextLineReader
} // namespace tidlow
