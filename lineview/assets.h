#pragma once

namespace rtu::lineview {

// The page's own files (lineview/page/), built into the program: a line PC fetches nothing
// from elsewhere.
extern const char* const kIndexHtml;
extern const char* const kLoginHtml;
extern const char* const kAppJs;
extern const char* const kAppCss;

} // namespace rtu::lineview
