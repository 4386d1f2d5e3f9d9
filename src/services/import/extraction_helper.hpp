#pragma once
// The extraction helper's whole program, the only code that runs the PDF and Word libraries:
// kept apart from the caller's side, so no other program loads them.

namespace tw::services::import {

// `tellwick-extract CPU-SECONDS MEMORY-BYTES pdf|docx PARENT-PID`, the document open as its
// descriptor 3 (its command line, which every account may read, names no file). It ties its
// life to the caller's, limits itself, extracts in process and writes the framed answer to its
// standard output.
int run_extraction_helper(int argc, char** argv);

}  // namespace tw::services::import
