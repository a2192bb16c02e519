#include "check/askplan.h"

#include "check/sha256.h"

namespace rtu::check {

const char* AskAnswerText(AskAnswer answer) {
    switch (answer) {
    case AskAnswer::Done:
        break;
    case AskAnswer::YesNo:
        return "yes-no";
    case AskAnswer::Value:
        return "value";
    }
    return "done";
}

std::vector<std::string> AskNames(const std::vector<AskStep>& asks) {
    std::vector<std::string> names;
    for (const AskStep& ask : asks) {
        names.push_back(ask.name);
    }
    return names;
}

std::string PictureKind(const std::string& bytes) {
    const std::string_view view = bytes;
    // A PNG's signature and its first chunk, the header; a JPEG's start and end of image.
    if (view.starts_with("\x89PNG\r\n\x1A\n") && view.size() >= 33 &&
        view.substr(12, 4) == "IHDR") {
        return "PNG";
    }
    if (view.starts_with("\xFF\xD8\xFF") && view.size() > 4 &&
        view.substr(0, view.find_last_not_of('\0') + 1).ends_with("\xFF\xD9")) {
        return "JPEG";
    }
    // An SVG is text: its root element comes after a prolog and comments, near the start.
    const std::string_view head = view.substr(0, 4096);
    const std::size_t root = head.find("<svg");
    if (root != std::string_view::npos && view.find("</svg>") != std::string_view::npos &&
        head.find('\0') == std::string_view::npos) {
        return "SVG";
    }
    return {};
}

std::string PlanVersion(const std::string& planText, const std::vector<AskStep>& asks) {
    std::string covered = planText;
    bool pictures = false;
    for (const AskStep& ask : asks) {
        if (ask.picture.empty()) {
            continue;
        }
        pictures = true;
        // Each picture by its name and its bytes' own digest: no picture's bytes can pass for
        // another's or for the plan's.
        covered += '\0';
        covered += ask.picture;
        covered += '\0';
        covered += Sha256Hex(ask.pictureBytes);
    }
    return pictures ? Sha256Hex(covered) : Sha256Hex(planText);
}

} // namespace rtu::check
