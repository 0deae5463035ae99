#include "TextRecognizer.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <dlfcn.h>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include "TextDetector.h"
#include "TextLineReader.h"

namespace tidlow::TextRecognizer {
namespace {

// Debian builds Tesseract with OpenMP, and its LSTM then forks a team of threads for each line it reads.
// Pictures are already read in parallel, one per worker thread, so those teams would only oversubscribe the
// cores. Capping the nesting level of the calling thread at zero makes every OpenMP region run on the
// caller alone. The library is found at run time so that a Tesseract built without OpenMP needs nothing.
void keepOpenMPToThisThread() {
    using SetMaxActiveLevels = void (*)(int);
    if (auto set = reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set(0);
}

// Lines lower than this share of the picture's height are tried with Tesseract first, and its reading is kept
// when its mean word confidence (0 to 100) reaches the second value.
constexpr double plainPrintHeight = 0.05;
constexpr int trustedConfidence = 90;

bool isTall(int top, int bottom, int height) {
    return static_cast<double>(bottom - top) / height >= minimumTextHeight;
}

/// A line boxed in pixels, in the picture coordinates normalised to 0..1 that observations use.
Observation lineAt(int left, int top, int boxWidth, int boxHeight, int width, int height) {
    Observation line;
    line.x = static_cast<double>(left) / width;
    line.y = static_cast<double>(top) / height;
    line.width = static_cast<double>(boxWidth) / width;
    line.height = static_cast<double>(boxHeight) / height;
    return line;
}

class Recognizer {
public:
    Recognizer() {
        keepOpenMPToThisThread();
        // No dictionaries: words are read as written, never corrected towards English. The LSTM engine keeps
        // dictionaries of its own, loaded only when it searches with a ratings matrix (lstm_use_matrix); the
        // load_*_dawg switches cover the classic ones.
        const std::vector<std::string> names = {"lstm_use_matrix",   "load_system_dawg", "load_freq_dawg",
                                                "load_unambig_dawg", "load_punc_dawg",   "load_number_dawg",
                                                "load_bigram_dawg",  "debug_file"};
        const std::vector<std::string> values = {"0", "0", "0", "0", "0", "0", "0", "/dev/null"};
        // Initialisation reads shared parameters of the library: one thread at a time.
        static std::mutex initLock;
        std::lock_guard guard(initLock);
        ready_ = api_.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) == 0;
        if (ready_) api_.SetPageSegMode(tesseract::PSM_AUTO);
    }
    ~Recognizer() { api_.End(); }

    std::vector<Observation> recognize(const std::vector<uint8_t>& pixels, int width, int height) {
        std::vector<Observation> lines;
        if (!ready_) return lines;
        api_.SetImage(pixels.data(), width, height, 3, width * 3);
        // Pictures carry no trustworthy resolution; a fixed one keeps the library from guessing (and saying so).
        api_.SetSourceResolution(70);
        // Reading lines is what costs; when the layout holds no line tall enough to report (a phone screenshot
        // of small print, a photograph), nothing needs reading. The layout found here is reused by Recognize.
        if (hasTallTextLine(height) && api_.Recognize(nullptr) == 0) collectLines(width, height, lines);
        api_.Clear();
        return lines;
    }

    /// Tesseract's reading of one line found by the detector, as a single line of grey pixels, with its mean
    /// word confidence (0 to 100).
    std::optional<std::string> readLine(const std::vector<uint8_t>& pixels, int width, const TextDetector::Box& box,
                                        int& confidence) {
        confidence = 0;
        if (!ready_) return std::nullopt;
        std::vector<uint8_t> grey(static_cast<size_t>(box.width) * static_cast<size_t>(box.height));
        for (int y = 0; y < box.height; ++y) {
            const uint8_t* row = pixels.data() + (static_cast<size_t>(box.top + y) * width + box.left) * 3;
            for (int x = 0; x < box.width; ++x)
                grey[static_cast<size_t>(y) * box.width + x] =
                    static_cast<uint8_t>((row[x * 3] * 299 + row[x * 3 + 1] * 587 + row[x * 3 + 2] * 114) / 1000);
        }
        api_.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        api_.SetImage(grey.data(), box.width, box.height, 1, box.width);
        api_.SetSourceResolution(70);
        std::unique_ptr<char[]> text(api_.GetUTF8Text());
        confidence = api_.MeanTextConf();
        api_.Clear();
        api_.SetPageSegMode(tesseract::PSM_AUTO);
        if (!text) return std::nullopt;
        std::string reading(text.get());
        std::replace(reading.begin(), reading.end(), '\n', ' ');
        return reading;
    }

private:
    bool hasTallTextLine(int height) {
        std::unique_ptr<tesseract::PageIterator> it(api_.AnalyseLayout());
        if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return false;
        do {
            if (!PTIsTextType(it->BlockType())) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom) && isTall(top, bottom, height))
                return true;
        } while (it->Next(tesseract::RIL_TEXTLINE));
        return false;
    }

    void collectLines(int width, int height, std::vector<Observation>& lines) {
        std::unique_ptr<tesseract::ResultIterator> it(api_.GetIterator());
        if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return;
        do {
            // Picture regions and rules are walked as well; only text blocks hold lines of text.
            if (!PTIsTextType(it->BlockType())) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            Observation line = lineAt(left, top, right - left, bottom - top, width, height);
            if (!isTall(top, bottom, height)) continue;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (text) {
                std::string reading(text.get());
                // A line's text ends with the line break the library adds.
                while (!reading.empty() && (reading.back() == '\n' || reading.back() == ' ')) reading.pop_back();
                if (!reading.empty()) line.text = std::move(reading);
            }
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }

    tesseract::TessBaseAPI api_;
    bool ready_ = false;
};

/// Finds the lines with the detection network and reads each with the recognition network. Nothing when the
/// networks are not installed.
std::optional<std::vector<Observation>> recognizeWithNetworks(const std::vector<uint8_t>& pixels, int width,
                                                              int height, Recognizer& tesseract, const Enough& enough) {
    if (!TextLineReader::available()) return std::nullopt;
    const auto found = TextDetector::detect(pixels, width, height);
    if (!found) return std::nullopt;
    std::vector<Observation> lines;
    std::string textSoFar;
    bool readOn = true;
    for (const TextDetector::Line& detected : *found) {
        const TextDetector::Box& box = detected.letters;
        if (!isTall(box.top, box.top + box.height, height)) continue;
        Observation line = lineAt(box.left, box.top, box.width, box.height, width, height);
        if (!readOn) {
            lines.push_back(std::move(line));
            continue;
        }
        // Small lines are mostly plain print (a chat, a web page, a notice), which Tesseract reads at a fraction
        // of the network's cost; the network reads them when Tesseract is unsure, and always reads the large
        // lines, where decorated wishes stand.
        std::optional<std::string> reading;
        if (line.height < plainPrintHeight) {
            int confidence = 0;
            reading = tesseract.readLine(pixels, width, detected.reading, confidence);
            if (confidence < trustedConfidence) reading.reset();
        }
        if (!reading) reading = TextLineReader::read(pixels, width, height, detected.reading);
        if (reading) {
            const auto first = reading->find_first_not_of(' ');
            if (first != std::string::npos) line.text = reading->substr(first, reading->find_last_not_of(' ') - first + 1);
        }
        if (line.text && enough) {
            if (!textSoFar.empty()) textSoFar += ' ';
            textSoFar += *line.text;
            readOn = !enough(textSoFar);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

std::vector<Observation> recognize(const Picture& picture, const Enough& enough) {
    const int width = picture.width();
    const int height = picture.height();
    if (width <= 0 || height <= 0) return {};
    const std::vector<uint8_t> pixels = picture.rgb();
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3) return {};
    // One Tesseract per thread: an instance must never be used by two threads at once, and making one
    // (loading the model) costs far more than reading a picture.
    thread_local Recognizer recognizer;
    if (auto lines = recognizeWithNetworks(pixels, width, height, recognizer, enough)) return std::move(*lines);
    // Without the networks, Tesseract finds and reads the lines itself.
    return recognizer.recognize(pixels, width, height);
}

} // namespace tidlow::TextRecognizer
