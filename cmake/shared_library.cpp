// Each of the desktop's shared libraries (tanvo_shared_library in cmake/tanvo.cmake) is its packages'
// archives linked whole; a library needs one source of its own.
