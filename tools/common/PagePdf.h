#pragma once
// A page of the tools printed to PDF through headless Chromium (the page's own @page rules set the
// paper, the margins and the running footer), run without a shell on a private profile.
#include <string>

namespace kvtool {

// Prints the HTML page `htmlPath` to `pdfPath` (whole or not at all). Throws ToolError when
// Chromium is not installed or fails, with what it said.
void printPdf(const std::string& htmlPath, const std::string& pdfPath);

}  // namespace kvtool
