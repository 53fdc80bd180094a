// tanvo-pdf-helper: the document viewer's PDF engine. With "--probe FILE" it prints what it
// finds in one file; otherwise it answers requests on standard input until it ends.
#include <cstring>

#include "apps/pdfhelper/session.hpp"

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--probe") == 0) return pdfhelper::probe(argv[2]);
    return pdfhelper::serve();
}
