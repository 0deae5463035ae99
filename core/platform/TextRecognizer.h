#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Picture.h"

namespace tidlow {

/// Finds lines of text in a picture: PaddleOCR's detection network finds the lines and its recognition network
/// reads each (TextDetector, TextLineReader), so that decorated text over photographs is read too. Where those
/// networks are not installed, Tesseract with the installed English model (LSTM engine, fast model) finds and
/// reads the lines. Neither corrects words with a dictionary or a language model.
namespace TextRecognizer {

/// One line of text found in a picture.
struct Observation {
    std::optional<std::string> text;  ///< the line's best reading; nothing when the line has none
    // The line's box in picture coordinates normalised to 0..1, origin at the top left.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

/// Lines whose box is lower than this fraction of the picture's height are not reported.
inline constexpr double minimumTextHeight = 0.02;

/// Tells from the text read so far (the lines' readings joined by single spaces, in reading order) that the
/// caller needs no more of it.
using Enough = std::function<bool(std::string_view textSoFar)>;

/// The text lines of the picture in the recogniser's reading order. Empty when there is none or recognition
/// fails. Once `enough` says so, the lines after are still reported with their boxes but not read (no text),
/// which spares the most costly step. Each calling thread keeps recognisers of its own, made on its first
/// call, so calls may run on many threads at once; each call runs on its caller's thread only.
std::vector<Observation> recognize(const Picture& picture, const Enough& enough = {});

} // namespace TextRecognizer
} // namespace tidlow
