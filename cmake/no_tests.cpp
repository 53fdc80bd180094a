// The program a test program's name stands for while the tests are off (BUILD_TESTING): never built.
int main() { return 0; }
