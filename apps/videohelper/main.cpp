// tanvo-video-helper: the video player's playback process (README.md). With "--still=T"
// and a file it prints one still picture and ends.
#include "apps/videohelper/videohelper.hpp"

int main(int argc, char** argv) {
    return videohelper::run(argc, argv);
}
