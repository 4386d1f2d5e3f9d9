// The extraction helper: reads the text of one stored PDF or Word document under the limits
// it is given and writes it to its standard output (services/import/extraction_child.hpp).
// Started by the import for every such document, so a hostile file only ever stalls or crashes
// this process.
//
//   tellwick-extract CPU-SECONDS MEMORY-BYTES pdf|docx PARENT-PID   (the document on descriptor 3)
#include "services/import/extraction_helper.hpp"

int main(int argc, char** argv) { return tw::services::import::run_extraction_helper(argc, argv); }
