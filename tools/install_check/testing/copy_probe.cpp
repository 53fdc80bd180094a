// A program that loads the desktop's library and holds a copy of one of its packages (sys/uri)
// besides: a second copy of that code in the process, which the install check finds
// (tests/check_test.cpp). Built for the tests only.
#include <cstdio>

#include "sys/uri/uri.hpp"

int main(int argc, char** argv) {
    std::puts(uri::file_uri(argc > 1 ? argv[1] : "/").c_str());
    return 0;
}
