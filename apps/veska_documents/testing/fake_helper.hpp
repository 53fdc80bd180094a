// A stand-in for tanvo-pdf-helper that speaks its framing: this test program run again with
// "--fake-helper MODE LOG". Every request line it reads is appended to LOG as it came.
//   echo   answers each line with status 0 and the line (without its LF) as the body
//   sizes  answers "size N" with status 7 and a body of N bytes (the header alone above 1 GiB)
//   die    ends at the first request without answering
//   short  answers with half a header and ends
//   hang   reads requests and never answers
#pragma once

#include <string>
#include <vector>

namespace veska_documents::doc_test {

// Serves the mode when the command line asks for it (and ends the process); else returns.
void fake_helper_mode(int argc, char** argv);
// The command that starts the fake in `mode`, logging to `log`.
std::vector<std::string> fake_helper(const std::string& mode, const std::string& log);
// The log's bytes.
std::string fake_log(const std::string& log);

}  // namespace veska_documents::doc_test
