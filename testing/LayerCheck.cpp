// Nothing to run: the program exists to be linked with one layer of the
// core whole and the layers below it, so that a call into a layer above
// fails the build (CMakeLists.txt).
int main() { return 0; }
